// The call as a BBS's text drop file describes it, in the terms of the
// kit's own host files, and where its file carries what goes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/bridge/drop_file_lines.h"

namespace kit::bridge {

enum class DropFileFormat { door32Sys, doorSys, dorinfoDef };

struct BbsCall {
  DropFileFormat format = DropFileFormat::door32Sys;
  std::string userName, location, phone, lastDate, birthDate, comment;
  std::string boardName, sysopName;
  uint16_t securityLevel = 0;
  int16_t minutesLeft = 0;
  bool ansi = false;
  bool local = true;
  uint8_t comPort = 0;  // 1..8 for a call on a port
  uint8_t node = 0;
  int32_t connectRate = 0, lockedRate = 0;
  uint16_t screenLength = 24;
  uint16_t calls = 0;
  // The descriptor of the caller's line the BBS handed down; none when the
  // line is the COM port's (TESSEL_COMn) or the call is local.
  std::optional<int> lineHandle;
  // The lines (1-based) that take the level and time back; 0: none.
  std::size_t securityLine = 0, minutesLine = 0, secondsLine = 0;
};

// Each reader fills call from the file's text, or says what is wrong.
bool readDoor32Sys(std::string_view text, BbsCall& call, DropFileFault& fault);
bool readDoorSys(std::string_view text, BbsCall& call, DropFileFault& fault);
// node: what the file's name says (DORINFO<n>.DEF), as the file has none.
bool readDorinfoDef(std::string_view text, uint8_t node, BbsCall& call, DropFileFault& fault);

// The file's text with the caller's level and time as they are at the end
// of the call; every other byte as it was. Only a changed value is
// written, so a value the BBS wrote in its own way stays as it was.
std::string updatedDropFile(std::string_view text, const BbsCall& call, uint16_t securityLevel,
                            int16_t minutesLeft);

}  // namespace kit::bridge
