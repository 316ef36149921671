#include "kit/console/hot_keys.h"

namespace kit {

// No hot keys yet: every local key goes on to the door.
bool handleSysopKey(uint8_t&) { return false; }

}  // namespace kit
