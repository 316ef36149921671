/*
 * Answers the machine's int 14h calls with a FOSSIL driver and logs them for the test. The handler
 * is static and reaches its object through one shared pointer, so only one instance can be
 * resident at a time.
 */
#include "resident_fossil.h"

#include <gtest/gtest.h>

#include "pc/chips/clock.h"
#include "pc/io/io.h"

namespace support {
namespace {

constexpr uint8_t kVector = 0x14;
ResidentFossil* resident = nullptr;

}  // namespace

ResidentFossil::ResidentFossil(std::array<std::shared_ptr<pc::LoopbackLine>, 8> lines)
    : lines_(std::move(lines)),
      driver_([this](int port) -> pc::Line* { return lines_[port].get(); }, pc::idle,
              kFossilIdentificationSegment),
      previous_(pc::cpu().vector(kVector)) {
  for (const auto& line : lines_)
    if (line) line->setLocalTimeSource([] { return pc::clock().localMicros(); });
  resident = this;
  pc::cpu().setVector(kVector, entry);
}

ResidentFossil::~ResidentFossil() {
  pc::cpu().setVector(kVector, previous_);
  resident = nullptr;
}

pc::Registers ResidentFossil::lastCall(uint8_t function) const {
  // Searches from the newest call back. ADD_FAILURE does not stop the test, so a value is still
  // returned.
  for (auto call = calls_.rbegin(); call != calls_.rend(); ++call)
    if (call->ah() == function) return *call;
  ADD_FAILURE() << "no call of function " << int{function};
  return {};
}

void ResidentFossil::entry(pc::Registers& regs) {
  // Copied before the driver gets regs, so the log holds what the caller passed.
  resident->calls_.push_back(regs);
  resident->driver_.service();
  resident->driver_.call(regs);
}

}  // namespace support
