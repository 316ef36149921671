// The in-memory line for tests: the test plays the peer and the modem, and
// scripts what the peer sends, and when the carrier drops, for local times
// of the machine's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/lines/line.h"

namespace pc {

class LoopbackLine : public Line {
 public:
  LoopbackLine() : Line(true) {}
  std::size_t read(uint8_t* buffer, std::size_t max) override;
  bool readable() override;
  std::size_t bufferedInput() const override { return unread(); }
  // The peer's bytes that are due; those scripted for later still come.
  void discardInput() override {
    applyDueEvents();
    fromPeer_.clear();
    readPosition_ = 0;
    noteStateChange();
  }
  // Applies the scripted events that are due on the machine's clock.
  void flush() override { applyDueEvents(); }
  void setLocalTimeSource(LocalTimeSource localTime) override { localTime_ = localTime; }
  std::optional<int64_t> nextEventAt() const override;
  std::size_t write(const uint8_t* data, std::size_t count) override;
  uint8_t modemLines() const override {
    using namespace modem_line;
    return static_cast<uint8_t>((carrier_ ? kDcd : 0) | (dsr_ ? kDsr : 0) | (ring_ ? kRi : 0) |
                                (cts_ && toPeer_.size() < outputLimit_ ? kCts : 0));
  }
  void setDtr(bool on) override;
  void setRts(bool on) override { rts_ = on; }
  void setLineSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) override;
  void sendBreak() override { ++breaks_; }

  // The peer's side.
  void peerSends(std::string_view bytes);
  // Scripted for a local time of the machine's clock: the bytes arrive, or
  // the carrier drops, once the clock has reached it.
  void peerSendsAt(int64_t atLocalMicros, std::string_view bytes);
  void dropCarrierAt(int64_t atLocalMicros);
  std::string takeSent();  // what the UART sent, removed
  const std::string& sent() const { return toPeer_; }
  std::size_t unread() const { return fromPeer_.size() - readPosition_; }
  void setCarrier(bool on) { setModemLine(carrier_, on); }
  void setCts(bool on) { setModemLine(cts_, on); }
  void setDsr(bool on) { setModemLine(dsr_, on); }
  void setRing(bool on) { setModemLine(ring_, on); }
  // How many sent bytes the peer holds before the line is full (CTS low).
  void setOutputLimit(std::size_t bytes) {
    outputLimit_ = bytes;
    noteStateChange();
  }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  int hangUps() const { return hangUps_; }
  int breaks() const { return breaks_; }
  uint32_t baud() const { return baud_; }

 private:
  struct Event {
    int64_t at;
    std::string bytes;  // sent by the peer; none: the carrier drops
    bool dropsCarrier;
  };
  void applyDueEvents();
  void setModemLine(bool& line, bool on) {
    line = on;
    noteStateChange();
  }
  // Until the board attaches the line, no scripted event is due.
  LocalTimeSource localTime_ = nullptr;
  std::vector<Event> events_;  // in the order they were scripted
  std::string fromPeer_;
  std::size_t readPosition_ = 0;
  std::string toPeer_;
  std::size_t outputLimit_ = static_cast<std::size_t>(-1);
  bool carrier_ = true, cts_ = true, dsr_ = true, ring_ = false;
  bool dtr_ = false, rts_ = false;
  int hangUps_ = 0, breaks_ = 0;
  uint32_t baud_ = 0;
};

}  // namespace pc
