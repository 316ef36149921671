// The local screen (kit/screen/): the sysop's view of the call, drawn
// through the machine's screen driver and video BIOS.
//
// The local ANSI terminal: shows on the local screen the text sent to the
// caller, carrying out the ANSI sequences in it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

void localWrite(std::string_view text);
void localPutChar(uint8_t ch);
// 400 Hz for 150 ms, then 300 Hz for 100 ms.
void localBell();
// The local-screen unit's initialisation: parser reset, SGR state off,
// saved cursor 1,1.
void initLocalScreen();

}  // namespace kit
