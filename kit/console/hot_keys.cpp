#include "kit/console/hot_keys.h"

#include "kit/core/key_wait.h"

namespace kit {

// No hot keys yet: every local key goes on to the door.
bool handleSysopKey(uint8_t&) { return false; }

void initHotKeys() { setSysopKeyHandler(handleSysopKey); }

}  // namespace kit
