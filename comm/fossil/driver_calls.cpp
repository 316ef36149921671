#include "comm/fossil/driver_calls.h"

#include <algorithm>
#include <cstring>

#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"

namespace comm::fossil {
namespace {

// The buffers the driver's block calls name lie in the program's own
// memory, where the driver can reach them: a piece of conventional memory
// that the machine and its drivers leave to the program, kept for these
// calls. The information record takes its start; a block write or read
// goes through it in pieces of its size, as large as the driver's buffers.
constexpr uint16_t kBufferSegment = 0x1000;
constexpr uint16_t kBufferOffset = 0;
constexpr uint16_t kRecordSize = 21;
constexpr uint16_t kBlockPiece = 4096;
constexpr uint8_t kUnfilled = 0xFF;

uint8_t* buffer() { return pc::realMemory() + pc::linear(kBufferSegment, kBufferOffset); }
uint16_t wordAt(uint16_t offset) {
  return static_cast<uint16_t>(buffer()[offset] | buffer()[offset + 1] << 8);
}

pc::Registers request(uint8_t function, uint16_t port, uint8_t al = 0) {
  pc::Registers regs;
  regs.setAh(function);
  regs.setAl(al);
  regs.dx = port;
  return regs;
}

}  // namespace

pc::Registers callDriver(uint8_t function, uint16_t port, uint8_t al) {
  pc::Registers regs = request(function, port, al);
  pc::cpu().interrupt(kInterrupt, regs);
  return regs;
}

// A block call on the buffer of count bytes.
pc::Registers callWithBuffer(uint8_t function, uint16_t port, uint16_t count) {
  pc::Registers regs = request(function, port);
  regs.cx = count;
  regs.es = kBufferSegment;
  regs.di = kBufferOffset;
  pc::cpu().interrupt(kInterrupt, regs);
  return regs;
}

uint16_t writeToDriver(uint16_t port, const uint8_t* bytes, uint16_t count) {
  uint16_t taken = 0;
  while (taken < count) {
    const auto piece = std::min<uint16_t>(static_cast<uint16_t>(count - taken), kBlockPiece);
    std::memcpy(buffer(), bytes + taken, piece);
    const uint16_t took = callWithBuffer(function::kWriteBlock, port, piece).ax;
    taken = static_cast<uint16_t>(taken + took);
    if (took < piece) break;
  }
  return taken;
}

uint16_t readFromDriver(uint16_t port, uint8_t* bytes, uint16_t count) {
  uint16_t given = 0;
  while (given < count) {
    const auto piece = std::min<uint16_t>(static_cast<uint16_t>(count - given), kBlockPiece);
    const uint16_t gave = std::min(callWithBuffer(function::kReadBlock, port, piece).ax, piece);
    std::memcpy(bytes + given, buffer(), gave);
    given = static_cast<uint16_t>(given + gave);
    if (gave < piece) break;
  }
  return given;
}

DriverInformation driverInformation(uint16_t port) {
  std::memset(buffer(), kUnfilled, kRecordSize);
  callWithBuffer(function::kInformation, port, kRecordSize);
  DriverInformation information;
  information.inputSize = wordAt(pc::fossil::information::kInputSize);
  information.inputFree = wordAt(pc::fossil::information::kInputFree);
  information.outputSize = wordAt(pc::fossil::information::kOutputSize);
  information.outputFree = wordAt(pc::fossil::information::kOutputFree);
  information.rate = buffer()[pc::fossil::information::kRate];
  return information;
}

}  // namespace comm::fossil
