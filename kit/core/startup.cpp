/*
 * Sets the door's shared state up in a fixed order and puts the machine back when the program
 * ends. kitStartUp first saves the screen state and hooks in kitExitProcedure, then reads the
 * switches twice with the host files between the passes, and last chooses between local mode and
 * opening the caller's port. Everything read goes into doorState(), where the exit procedure later
 * finds what to write back, close and restore.
 */
#include "kit/core/startup.h"

#include <string>

#include "comm/modem.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/error_report.h"
#include "kit/core/host_files.h"
#include "kit/core/key_wait.h"
#include "kit/core/port_startup.h"
#include "kit/text/shared_files.h"
#include "kit/text/text_format.h"
#include "pc/bios/data_area.h"
#include "pc/chips/video.h"
#include "pc/dos/dos.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"

namespace kit {
namespace {

// Lets the last output reach the caller and closes the port, leaving the
// line up (the port start-up cleared the option that would drop it).
void closeCallPort() {
  DoorState& state = doorState();
  // startCallPort sets the port to null before its checks, so an exit over a refused port number
  // comes here with nothing to close.
  if (state.callPort != nullptr) {
    constexpr uint16_t kDrainTicks = 10;
    if (comm::carrierDetected(state.callPort) && !comm::transmitterEmpty(state.callPort))
      comm::drainOutput(state.callPort, kDrainTicks);
    comm::flushInput(state.callPort);
    comm::deviceLayer().closePort(state.callPort);
  }
  state.carrierChecking = false;
  comm::doneModem(state.modem);
}

// Puts the saved procedure back first, so that a failure in the later steps does not enter this
// one again.
void kitExitProcedure() {
  DoorState& state = doorState();
  pc::setExitProcedure(state.savedExitProcedure);
  // Must come before any further output: from here a caller who has stopped reading can hold the
  // exit for about two seconds at most, not for good.
  markCallEnding();
  // Goes into the record before writeBackHostFiles; with -T the host's own figure stays.
  if (state.dropFileRead && state.timeLimitChecking) state.dropFile.setMinutesLeft(minutesLeft());
  writeBackHostFiles();
  if (state.interceptRuntimeErrors && pc::pendingRunError() != 0) {
    showRuntimeErrorScreen(pc::pendingRunError());
    pc::setExitCode(0);
    pc::clearRunError();
  }
  if (!state.localMode) closeCallPort();
  setFileOpenMode(2);
  pc::Crt& crt = pc::crt();
  // The tall screen keeps the mode number: it is left as well.
  if (pc::video().mode() != state.savedVideoMode || state.tallScreen) crt.textMode(state.savedVideoMode);
  // Set after textMode, so that a change of mode cannot override it.
  crt.textAttr = state.savedTextAttribute;
}

// An unset variable leaves the directory empty, with no separator added; "C:\BBS" becomes
// "C:\BBS\".
void readBbsDirectory() {
  DoorState& state = doorState();
  std::string directory = pc::dos().getEnv("PCEXPRESS").value_or("");
  // A trailing "/" separates as well as "\" does.
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') directory += '\\';
  state.bbsDirectory = directory;
}

// Takes the one character after the letter: "-N5" gives node 5, while "-N12", four characters
// long, ends the program with error 2.
void readNodeSwitch(const pc::Text& parameter) {
  if (parameter.size() > 3) abnormalTermination("", 2);
  doorState().nodeNumber = static_cast<uint8_t>(textToInt(parameter.substr(2, 1)));
}

}  // namespace

// The view stays valid because the string is static; its length is 1 + 25 + 29 + 25 = 80.
std::string_view kitRuleLine() {
  static const std::string line =
      " " + std::string(25, '\xC4') + "[ TESSEL 2.66 (c) 1993-1995 ]" + std::string(25, '\xC4');
  return line;
}

void kitStartUp() {
  DoorState& state = doorState();
  state.savedExitProcedure = pc::exitProcedure();
  pc::setExitProcedure(kitExitProcedure);
  state.savedTextAttribute = pc::crt().textAttr;
  state.savedVideoMode = pc::peekByte(pc::bda::kSegment, pc::bda::kVideoMode);
  if (state.savedVideoMode == pc::kModeMono) state.monochrome = true;

  readSwitches(1);
  pc::crt().directVideo = state.directScreenWrites;
  readBbsDirectory();
  readDropFile();
  readHostConfig();
  // Runs after the host files are read, so that -A, -C, -L and -T have the last word.
  readSwitches(2);

  if (state.monochrome) {
    state.barBackColour = 15;
    state.barTextColour = 0;
    state.barHighlightColour = 0;
  }
  // The port number comes from the drop file and its overrides from the configuration, so without
  // both no port is opened.
  if (!state.dropFileRead || !state.configRead) {
    state.localMode = true;
    state.carrierChecking = false;
  }
  if (state.localMode)
    state.carrierChecking = false;
  else
    startCallPort();
  if (!state.configRead) fillDefaultColours();
}

// Each pass walks all the parameters and passes over letters it does not handle, so an unknown
// letter is ignored; only a malformed parameter, such as "x" or a lone "-", is an error.
void readSwitches(int pass) {
  DoorState& state = doorState();
  pc::Dos& dos = pc::dos();
  for (int i = state.firstSwitchParameter; i <= dos.paramCount(); ++i) {
    pc::Text parameter = dos.paramStr(i);
    if (parameter.size() < 2 || (parameter[0] != '/' && parameter[0] != '-')) abnormalTermination("", 1);
    char letter = upperText(parameter.substr(1, 1))[0];
    if (pass == 1) {
      switch (letter) {
        // Needs no break, as showSwitchHelp does not return.
        case '?': showSwitchHelp();
        case 'D': state.directScreenWrites = false; break;
        case 'N': readNodeSwitch(parameter); break;
        case 'Q': state.quietMode = true; break;
        default: break;
      }
    } else {
      switch (letter) {
        case 'A': state.ansiEnabled = false; break;
        case 'C':
          state.carrierChecking = false;
          // startCallPort sets carrierChecking afresh from this flag; without it -C would be lost
          // there.
          state.carrierSwitchGiven = true;
          break;
        case 'L': state.localMode = true; break;
        case 'T': state.timeLimitChecking = false; break;
        default: break;
      }
    }
  }
}

void showSwitchHelp() {
  pc::Crt& crt = pc::crt();
  const char* lines[] = {
      "",
      " Valid command line switches for all doors written with TESSEL Version 2.66",
      "",
      " -A  Force no ANSI color switch",
      " -C  Force no carrier checking switch",
      " -D  Force no direct screen writes switch",
      " -L  Force local mode switch",
      " -N  Node number switch",
      " -T  Time limit override switch",
      " -Q  Local quiet mode switch",
      " -?  This help screen switch",
      "",
  };
  for (const char* line : lines) crt.writeLine(line);
  crt.writeLine(kitRuleLine());
  pc::halt(0);
}

// The kind is printed, picks the explanation and becomes the exit code.
void abnormalTermination(std::string_view text, uint8_t kind) {
  pc::Crt& crt = pc::crt();
  crt.write("\r\n");
  crt.writeLine("TESSEL 2.66: Abnormal termination.");
  crt.write("ERROR #" + std::to_string(kind) + " ");
  if (!text.empty()) crt.writeLine(text);
  switch (kind) {
    case 1: crt.writeLine("Unknown or incorrect argument on command line."); break;
    case 2: crt.writeLine("Invalid or missing value in -N:x. \"x\" should be 0..9"); break;
    default: crt.writeLine(""); break;
  }
  crt.write("\r\n");
  crt.writeLine("Use /? or -? for help with command line switches...");
  crt.write("\r\n");
  pc::halt(kind);
}

}  // namespace kit
