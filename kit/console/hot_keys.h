// The sysop's console (kit/console/): what the sysop has at the local
// keyboard and screen beside the call, built on the kit's core; it reaches
// the key wait through the core's one hook for sysop keys.
//
// The sysop's hot keys at the local keyboard.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

// True when the key was a hot key and has been acted on; the key wait then
// starts afresh and the key does not reach the door. Chat leaves its last
// key (Esc) in key.
bool handleSysopKey(uint8_t& key);
// True while either Shift key is held, as the BIOS keyboard flags say.
bool isShiftDown();
// The hot keys' start-up, after the kit core's (initialiseUnits): the key
// wait hands them every local key from now on, and Alt-J runs the DOS shell.
void initHotKeys();

// What Alt-Z and Alt-J start: sending an existing file (or the files a
// DOS wildcard mask matches) to the caller, and a DOS shell (given the
// PROMPT entry of its environment). initHotKeys installs the transfer
// window's sender and the kit's DOS shell; tests put their own in place.
using FileSender = void (*)(std::string_view fileName);
using ShellRunner = void (*)(std::string_view promptEntry);
void setFileSender(FileSender sender);
void setShellRunner(ShellRunner runner);

}  // namespace kit
