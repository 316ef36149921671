#include "comm/comm_status.h"

#include <new>

namespace comm {

namespace detail {
uint16_t commStatus = status::kSuccess;
}  // namespace detail

bool allocBlock(void*& block, uint16_t size) {
  // The heap answers a request it cannot meet with no block, never by ending
  // the program: callers turn that into status 8.
  block = ::operator new(size, std::nothrow);
  return block != nullptr;
}

void freeBlock(void*& block, uint16_t /*size*/) {
  if (block != nullptr) ::operator delete(block);
  block = nullptr;
}

bool inRange(uint16_t value, uint16_t low, uint16_t high) { return low <= value && value <= high; }

}  // namespace comm
