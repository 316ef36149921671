/*
 * Wraps int 21h functions as plain calls: each fills a fresh register set, passes through one
 * shared helper and picks its answer out of the registers that come back. Where a call can fail,
 * the carry flag decides whether AX is an error or a result.
 */
#include "kit/shell/dos_calls.h"

namespace kit::dos21 {
namespace {

constexpr uint8_t kDos = 0x21;
// IOCTL 09h's answer: bit 12 of DX is set for a drive on the network.
constexpr uint16_t kRemoteDriveBit = 0x1000;
constexpr uint8_t kSkipLeadingSeparators = 0x01;

pc::Registers call(uint16_t ax, pc::Registers regs = {}) {
  regs.ax = ax;
  // Flags start clear so that a carry seen afterwards was set by the call and is not left over.
  regs.flags = 0;
  pc::cpu().interrupt(kDos, regs);
  return regs;
}

uint16_t errorOf(const pc::Registers& regs) { return regs.carry() ? regs.ax : 0; }

}  // namespace

uint16_t currentPsp() { return call(0x6200).bx; }

pc::FarAddress listOfLists() {
  const pc::Registers regs = call(0x5200);
  return {regs.es, regs.bx};
}

uint16_t resizeBlock(uint16_t segment, uint16_t paragraphs) {
  pc::Registers regs;
  regs.es = segment;
  regs.bx = paragraphs;
  return errorOf(call(0x4A00, regs));
}

uint16_t freeBlock(uint16_t segment) {
  pc::Registers regs;
  regs.es = segment;
  return errorOf(call(0x4900, regs));
}

bool isRemoteDrive(uint8_t drive) {
  pc::Registers regs;
  regs.bx = drive;
  regs = call(0x4409, regs);
  // A failed query counts as a local drive, because DX holds no answer then.
  return !regs.carry() && (regs.dx & kRemoteDriveBit);
}

uint16_t duplicateHandle(uint16_t handle, uint16_t& copy) {
  pc::Registers regs;
  regs.bx = handle;
  regs = call(0x4500, regs);
  // Copied even on failure, when AX is the error code; use copy only after a return of 0.
  copy = regs.ax;
  return errorOf(regs);
}

uint16_t forceDuplicate(uint16_t handle, uint16_t target) {
  pc::Registers regs;
  regs.bx = handle;
  regs.cx = target;
  return errorOf(call(0x4600, regs));
}

uint16_t closeHandle(uint16_t handle) {
  pc::Registers regs;
  regs.bx = handle;
  return errorOf(call(0x3E00, regs));
}

uint16_t execute(uint16_t pathSegment, uint16_t pathOffset, uint16_t blockSegment, uint16_t blockOffset,
                 uint16_t& flags) {
  pc::Registers regs;
  regs.ds = pathSegment;
  regs.dx = pathOffset;
  regs.es = blockSegment;
  regs.bx = blockOffset;
  regs = call(0x4B00, regs);
  flags = regs.flags;
  return errorOf(regs);
}

// DOS hands this code out once per child, so a second call does not repeat it.
uint16_t terminationCode() { return call(0x4D00).ax; }

uint16_t parseFileName(uint16_t segment, uint16_t nameOffset, uint16_t fcbOffset) {
  pc::Registers regs;
  // The name and the control block must lie in the same segment, as one value serves both DS and
  // ES.
  regs.ds = regs.es = segment;
  regs.si = nameOffset;
  regs.di = fcbOffset;
  return call(0x2900 | kSkipLeadingSeparators, regs).si;
}

}  // namespace kit::dos21
