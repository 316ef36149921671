#include "comm/fossil/driver_calls.h"

#include <cstring>

#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"

namespace comm::fossil {
namespace {

// The buffer the driver fills with its information record lies in the
// program's own memory, where the driver can reach it: a paragraph of
// conventional memory that the machine and its drivers leave to the
// program, kept for this one use.
constexpr uint16_t kBufferSegment = 0x1000;
constexpr uint16_t kBufferOffset = 0;
constexpr uint16_t kBufferSize = 21;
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

DriverInformation driverInformation(uint16_t port) {
  std::memset(buffer(), kUnfilled, kBufferSize);
  pc::Registers regs = request(function::kInformation, port);
  regs.cx = kBufferSize;
  regs.es = kBufferSegment;
  regs.di = kBufferOffset;
  pc::cpu().interrupt(kInterrupt, regs);
  DriverInformation information;
  information.inputSize = wordAt(pc::fossil::information::kInputSize);
  information.inputFree = wordAt(pc::fossil::information::kInputFree);
  information.outputSize = wordAt(pc::fossil::information::kOutputSize);
  information.outputFree = wordAt(pc::fossil::information::kOutputFree);
  information.rate = buffer()[pc::fossil::information::kRate];
  return information;
}

}  // namespace comm::fossil
