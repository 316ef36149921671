#include "kit/core/error_report.h"

#include <string>

#include "kit/core/caller_io.h"
#include "kit/text/text_format.h"
#include "pc/host/program_path.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"

namespace kit {
namespace {

struct ErrorText {
  uint8_t number;
  std::string_view text;
};

constexpr ErrorText kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {32, "File sharing violation"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

// A negative count would turn into a huge length in the cast, so callers must pass zero or more.
std::string rule(char fill, int count) { return std::string(static_cast<std::size_t>(count), fill); }

}  // namespace

// Works by range, not from the table, so 7 is still a DOS ERROR although it has no text; 0 and 250
// to 255 belong to no range.
std::string_view errorKind(uint8_t n) {
  if (n >= 1 && n <= 99) return "DOS ERROR";
  if (n >= 100 && n <= 149) return "I/O ERROR";
  if (n >= 150 && n <= 199) return "CRITICAL ERROR";
  if (n >= 200 && n <= 249) return "FATAL ERROR";
  return "UNKNOWN ERROR";
}

std::string_view errorText(uint8_t n) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.number == n) return entry.text;
  return "Unkown.";
}

// For 101 the line reads "  I/O ERROR: Disk write error".
void describeError(uint8_t n) {
  pc::Text line = "  ";
  line += errorKind(n);
  line += ": ";
  line += errorText(n);
  sendLine(line);
}

void showRuntimeErrorScreen(uint8_t n) {
  const std::string& program = pc::programPath();
  setColour(7, 0);
  clearScreen();
  newLine();
  sendLine("  TESSEL has intercepted a run-time error!");
  newLine();
  sendLine("  Exception: Your computer has attempted to execute an invalid");
  sendLine("  instruction due to an error in one of your programs,");
  sendLine(pc::Text("  namely: ") + program);
  newLine();
  sendLine("  This is NOT a TESSEL error, but TESSEL is reporting the error so");
  sendLine("  you will know what program caused the error and so you can take");
  sendLine("  appropriate steps to prevent this same error from occuring again.");
  newLine();
  sendLine("  Please write down the information below and contact the publisher");
  sendLine(pc::Text("  of ") + program + " so they may correct the problem. ");
  sendLine("  It might also be a good idea to write down WHEN this error occures,");
  sendLine("  it may be valuable information for the programmer.");
  newLine();
  // The two pieces and the 21-character title make 7 + 21 + 37 = 65 columns, the width of the
  // closing rule below.
  sendLine("  " + rule('\xC4', 7) + "[ ERROR INFORMATION ]" + rule('\xC4', 37));
  describeError(n);
  sendLine("  " + rule('\xC4', 65));
  newLine();
}

void portFailure(std::string_view message, uint8_t code) {
  pc::Crt& crt = pc::crt();
  crt.write("\r\n");
  crt.write(message);
  crt.write("\a");
  crt.write("\r\n");
  crt.writeLine("Error code: " + std::to_string(code));
  // The error code also becomes the program's exit code.
  pc::halt(code);
}

}  // namespace kit
