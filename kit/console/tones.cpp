#include "kit/console/tones.h"

#include "comm/tick_timer.h"
#include "pc/runtime/crt.h"

namespace kit {
namespace {

constexpr unsigned kClickHertz = 200;
constexpr uint16_t kClickMillis = 5;
constexpr int kSweepLowHertz = 2000;
constexpr int kSweepHighHertz = 4000;

}  // namespace

void sysopClick() {
  pc::Crt& crt = pc::crt();
  crt.sound(kClickHertz);
  comm::delayMs(kClickMillis);
  crt.noSound();
}

void markSweep(bool set) {
  pc::Crt& crt = pc::crt();
  const int step = set ? -1 : 1;
  const int last = set ? kSweepLowHertz : kSweepHighHertz;
  // Stopping at last + step includes the end pitch: a falling sweep sounds 4000 down to 2000 and
  // stops at 1999, 2001 steps in all.
  for (int hertz = set ? kSweepHighHertz : kSweepLowHertz; hertz != last + step; hertz += step) {
    crt.sound(static_cast<unsigned>(hertz));
    comm::delayMs(1);
  }
  crt.noSound();
}

}  // namespace kit
