// The sysop's console (kit/console/): what the sysop has at the local
// keyboard and screen beside the call, built on the kit's core; it reaches
// the key wait through the core's one hook for sysop keys.
//
// The sysop's hot keys at the local keyboard.
#pragma once

#include <cstdint>

namespace kit {

// True when the key was a hot key and has been acted on; the key wait then
// starts afresh and the key does not reach the door.
bool handleSysopKey(uint8_t& key);
// The hot keys' start-up, after the kit core's (initialiseUnits): the key
// wait hands them every local key from now on.
void initHotKeys();

}  // namespace kit
