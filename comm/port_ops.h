// The port operations the kit uses on an open port, whatever device layer
// drives it: waiting reads, delimited items, string and block writes,
// draining and flushing, modem lines and the option word.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "comm/port_record.h"
#include "comm/tick_timer.h"
#include "pc/runtime/text.h"

namespace comm {

// A set of the 256 character values: character k is bit k mod 8 of byte k div 8.
struct CharSet {
  std::array<uint8_t, 32> bits{};
  bool contains(uint8_t ch) const { return bits[ch / 8] & (1u << (ch % 8)); }
  void add(uint8_t ch) { bits[ch / 8] = static_cast<uint8_t>(bits[ch / 8] | (1u << (ch % 8))); }
  bool empty() const;
  // Adds the other case of each letter (and the neighbouring punctuation
  // pairs 64/96, 91/123 ...).
  void addCaseVariants();
};

bool checkTimeoutOrAbort(PortRecord* port, const TickTimer& timer);
void getCharWait(PortRecord* port, uint8_t& ch, uint16_t timeout);
void peekCharWait(PortRecord* port, uint8_t& ch, uint16_t index, uint16_t timeout);
void getDelimited(PortRecord* port, pc::Text& s, uint8_t maxLen, CharSet delimiters);
void getDelimitedWait(PortRecord* port, pc::Text& s, uint8_t maxLen, CharSet delimiters, uint16_t timeout);
bool itemBuffered(PortRecord* port, uint8_t maxLen, CharSet delimiters);
void waitForString(PortRecord* port, std::string_view target, uint16_t timeout);
void putString(PortRecord* port, std::string_view s);
void putBlock(PortRecord* port, const uint8_t* data, uint16_t length, uint16_t& sent);
// The received bytes that lie in one piece at the input ring's read
// position, to be read in place. Only the interrupt service adds to the
// ring, beyond them. On a port whose device keeps its own buffers, the
// layer's look-ahead, filled first from the device when empty (none where
// the layer keeps no look-ahead).
std::span<const uint8_t> inputInPlace(PortRecord* port);
// Takes count of those bytes as read: the last through the device's
// getChar, which releases held flow control and reports a receive error.
void skipInput(PortRecord* port, uint16_t count);
void drainOutput(PortRecord* port, uint16_t timeout);
void flushInput(PortRecord* port);
void flushOutput(PortRecord* port);
uint16_t inputCount(PortRecord* port);
uint16_t outputCount(PortRecord* port);
uint16_t outputFree(PortRecord* port);
// How many characters the output takes now: the ring's free places, or the
// count a FOSSIL driver gives for its buffer, whatever the port's options
// make outputFree report of it.
uint16_t outputRoom(PortRecord* port);
void enableHardwareFlow(PortRecord* port, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions);
void setDtr(PortRecord* port, bool on);
void setRts(PortRecord* port, bool on);
uint8_t takeModemStatus(PortRecord* port, uint8_t keepMask);
bool carrierDetected(PortRecord* port);
bool transmitterEmpty(PortRecord* port);
void setAbortFunction(PortRecord* port, AbortCheck check);
void setOptions(PortRecord* port, uint16_t bits);
void clearOptions(PortRecord* port, uint16_t bits);
bool optionsSet(PortRecord* port, uint16_t bits);

}  // namespace comm
