// The call's trace: a time-stamped, readable account of what happened on the
// call, written to a host file the sysop names (TESSEL_TRACE). Every layer
// that traces (the lines, DOS, the port layer, the transfer, the kit) writes
// through here, so it sits at the bottom of the machine.
//
// Off, a layer pays one test of a byte per coarse event (a host read or
// write, a key, a frame), never per byte. On, the lines are built only then
// and collected in memory; they go to the file when the buffer fills, at most
// about once a second as the machine waits, and when the machine shuts down,
// so that the call's timing on the wire stays as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::trace {

// What a trace can hold; a sysop selects some or all of them.
enum class Topic : uint8_t { line, keys, port, transfer, dos };
inline constexpr std::string_view kTopicNames[] = {"line", "keys", "port", "transfer", "dos"};
inline constexpr int kTopicCount = static_cast<int>(std::size(kTopicNames));
static_assert(kTopicCount == static_cast<int>(Topic::dos) + 1, "every topic has its name");

// A set of topics, one bit each.
using Topics = uint8_t;
inline constexpr Topics topicBit(Topic topic) { return static_cast<Topics>(1u << static_cast<int>(topic)); }
inline constexpr Topics kAllTopics = (1u << kTopicCount) - 1;

// What TESSEL_TRACE asks for: the file and the topics.
struct Setting {
  std::string path;
  Topics topics = kAllTopics;
};

// "PATH" or "PATH,word,word..." (words from kTopicNames; none means all);
// nullopt with a message naming what is wrong.
std::optional<Setting> parseSetting(std::string_view text, std::string& error);

namespace detail {
extern Topics enabled;
}
// Whether the topic is being traced: one load and a test.
inline bool on(Topic topic) { return (detail::enabled & topicBit(topic)) != 0; }

// Opens the trace file (emptied) and starts tracing the setting's topics;
// a file that cannot be opened is reported to the sysop once, and the call
// goes on without a trace (false).
bool start(const Setting& setting);
// Adds one event of the topic: a line with the time stamp and the topic's
// name before text. A text with line breaks is indented after the first.
void write(Topic topic, std::string_view text);
// Writes out what has collected if the last write-out is a while ago; the
// machine calls it when it is about to wait.
void flushIfDue();
// Writes everything out and closes the file; tracing stops.
void stop();

// The machine's tick count, stamped beside the host time when set.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);

}  // namespace pc::trace
