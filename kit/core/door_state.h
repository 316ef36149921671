// DoorState: the kit's global state for the call, one instance.
#pragma once

#include <cstdint>

#include "kit/core/host_records.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/text.h"

// The call's port and modem are the serial layer's; a door holds them by
// pointer and never looks inside.
namespace comm {
struct PortRecord;
struct ModemRecord;
}  // namespace comm

namespace kit {

struct DoorState {
  // Settings a door may change before kitStartUp.
  uint8_t nodeNumber = 0;
  uint8_t firstSwitchParameter = 1;
  uint8_t barTextColour = 0;
  uint8_t barHighlightColour = 4;
  uint8_t barBackColour = 15;
  uint8_t barPage = 0;
  bool barVisible = false;
  bool barHighlightOn = false;
  bool macrosEnabled = true;
  bool pipeCodesEnabled = true;
  bool atCodesEnabled = true;
  pc::ShortString<79> bbsDirectory;
  pc::Text aboutText;
  bool dropFileRead = false;
  bool configRead = false;
  // Set by reading the drop file: without one there is no allowance to watch.
  bool timeLimitChecking = false;
  bool tallScreen = false;
  bool monochrome = false;
  bool ansiEnabled = false;
  bool localMode = true;
  bool carrierChecking = true;
  bool quietMode = false;
  bool keyFromCaller = false;
  bool interceptRuntimeErrors = true;
  uint16_t inactivityTimeoutSeconds = 180;
  uint16_t inactivityWarnSeconds = 120;
  pc::ShortString<11> clearScreenSequence = "\x1B[2J";
  bool directScreenWrites = true;

  // Set during the run.
  DropFileRecord dropFile;
  HostConfigRecord hostConfig;
  ConferenceRecord conference;
  int16_t timeLimitMinutes = 0;
  uint16_t startHour = 0;
  uint16_t startMinute = 0;
  bool twoMinuteWarned = false;
  comm::PortRecord* callPort = nullptr;
  comm::ModemRecord* modem = nullptr;
  bool carrierSwitchGiven = false;  // -C: the carrier is never watched
  pc::ExitProcedure savedExitProcedure = nullptr;
  uint8_t savedTextAttribute = 0x07;
  uint8_t savedVideoMode = 3;
};

DoorState& doorState();
// Puts DoorState back to its initial values (part of the units' initialisation).
void resetDoorState();

}  // namespace kit
