// The PC speaker: channel 2 of the programmable interval timer makes the
// pitch (its count through the control port 43h and the data port 42h),
// and port 61h's two low bits let it through: bit 0 gates the timer,
// bit 1 passes its output to the speaker. It sounds while both are set,
// once a count has been programmed.
//
// The machine keeps a log of the tones played, for tests: each tone with
// its pitch and the delays the program sounded it through (how long it
// was meant to sound, also where nobody hears it and no time passes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

struct Tone {
  unsigned hertz;
  unsigned milliseconds;
  bool operator==(const Tone&) const = default;
};

class Speaker {
 public:
  // The timer's input clock.
  static constexpr uint32_t kTimerHertz = 1'193'182;
  static constexpr uint16_t kCount = 0x42, kControl = 0x43, kPortB = 0x61;
  // Port 61h's speaker bits.
  static constexpr uint8_t kGate = 0x01, kData = 0x02;
  // The log keeps the latest tones.
  static constexpr std::size_t kToneLog = 4096;

  static bool decodes(uint16_t port) { return port == kCount || port == kControl || port == kPortB; }
  // The count reads back as it was written (the timer's counting is not
  // modelled: nothing here reads it); port 61h as written.
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  bool sounding() const { return (portB_ & (kGate | kData)) == (kGate | kData) && counted_; }
  // The pitch of a count of 0 is the timer's lowest, as on the chip.
  unsigned hertz() const { return kTimerHertz / (count_ == 0 ? 0x10000u : count_); }
  // The program waits while the tone sounds.
  void soundedFor(unsigned milliseconds);
  const std::deque<Tone>& tones() const { return tones_; }

 private:
  // What the next data-port access reaches, as the control word chose.
  enum class Access : uint8_t { low, high, lowThenHigh };
  void noteSounding(bool was);

  uint16_t count_ = 0;
  bool counted_ = false;  // a whole count has been written
  uint8_t portB_ = 0;
  Access access_ = Access::lowThenHigh;
  bool highNext_ = false;  // the second byte of a low-then-high access
  std::deque<Tone> tones_;
};

namespace detail {
extern Speaker speakerInstance;
}
inline Speaker& speaker() { return detail::speakerInstance; }

}  // namespace pc
