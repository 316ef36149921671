// The logon-mode door: lets the caller choose a fast or a slow logon and
// writes the host's LOGONALL.BAT from the chosen template.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/runtime/text.h"

namespace door {

struct DoorConfig {
  pc::Text layout;        // "Y"/"y": choice on row 3; "N"/"n": on row 23
  int16_t minimumLevel;   // callers below it get the slow logon unasked
};

inline constexpr int kTemplateLines = 28;
inline constexpr std::string_view kConfigFile = ".\\KELD!MOR.CFG";
inline constexpr std::string_view kFastTemplate = ".\\KELD!MOR.FST";
inline constexpr std::string_view kSlowTemplate = ".\\KELD!MOR.SLW";
inline constexpr std::string_view kDisplayFile = ".\\KELD!MOR";

DoorConfig readDoorConfig();
void writeLogonBatch(std::string_view templateName);
// Shows the two labels, lets the caller choose, writes the batch file.
void chooseLogonMode(uint8_t row);
// The door's main program: runs from the units' initialisation to its end.
[[noreturn]] void logonModeMain();

}  // namespace door
