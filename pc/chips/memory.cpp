#include "pc/chips/memory.h"

namespace pc {
namespace detail {
// Static storage: pages the program never touches cost no host memory.
uint8_t memory[kMemorySize];
}  // namespace detail
}  // namespace pc
