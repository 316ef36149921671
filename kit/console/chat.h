// Chat between the sysop and the caller.
#pragma once

#include <cstdint>

namespace kit {

// Both sides type, each in its own colour, until either types Esc, which
// is left in key. The host's CHATSTART and CHATEND screens frame it.
void chat(uint8_t& key);

}  // namespace kit
