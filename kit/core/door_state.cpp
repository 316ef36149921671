/*
 * Holds the one shared DoorState; a reset assigns in place, keeping references valid.
 */
#include "kit/core/door_state.h"

namespace kit {
namespace {
DoorState state;
}

DoorState& doorState() { return state; }
void resetDoorState() { state = DoorState{}; }

}  // namespace kit
