/*
 * Holds a single exit procedure, so one that replaces another must save it first.
 */
#include "pc/runtime/runtime.h"

namespace pc {
namespace {
ExitProcedure currentExitProcedure = nullptr;
}  // namespace

ExitProcedure exitProcedure() { return currentExitProcedure; }
void setExitProcedure(ExitProcedure procedure) { currentExitProcedure = procedure; }

}  // namespace pc
