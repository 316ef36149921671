#include "pc/host/trace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "pc/host/sysop_report.h"

namespace pc::trace {

namespace detail {
Topics enabled = 0;
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// Enough to hold a busy second of events; a fuller buffer goes out at once
// (one write to a local file).
constexpr std::size_t kBufferBytes = 256 * 1024;
// How long collected events may wait in memory before the machine's next
// wait writes them out: a trace read while the call goes on is this far
// behind at most, and the file sees one write a second or fewer.
constexpr auto kFlushInterval = std::chrono::seconds(1);
// Where an event's text starts: after the time stamps and the topic.
constexpr std::size_t kTextColumn = 32;

struct Trace {
  std::FILE* file = nullptr;
  std::string path;
  Clock::time_point startedAt;
  Clock::time_point flushedAt;
  TickSource ticks = nullptr;
  std::string line;  // the event being formatted, reused
};

Trace current;

void fail(const char* what) {
  reportToSysop("TESSEL_TRACE: cannot " + std::string(what) + " " + current.path + ": " +
                std::strerror(errno) + "; the call goes on without a trace");
  detail::enabled = 0;
  std::fclose(current.file);
  current.file = nullptr;
}

void flushNow() {
  if (std::fflush(current.file) != 0) return fail("write");
  current.flushedAt = Clock::now();
}

std::string startLine() {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  return std::string("# call trace, started ") + stamp +
         "; milliseconds since the start, t = the machine's tick count (18.2 a second)\n";
}

}  // namespace

std::optional<Setting> parseSetting(std::string_view text, std::string& error) {
  Setting setting;
  const std::size_t comma = text.find(',');
  setting.path = text.substr(0, comma);
  if (setting.path.empty()) {
    error = "TESSEL_TRACE must be PATH[,SELECTION], a file's path, not \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  if (comma == std::string_view::npos) return setting;
  setting.topics = 0;
  std::string_view rest = text.substr(comma + 1);
  for (;;) {
    const std::size_t end = rest.find(',');
    const std::string_view word = rest.substr(0, end);
    bool known = false;
    for (int topic = 0; topic < kTopicCount; ++topic) {
      if (kTopicNames[topic] != word) continue;
      setting.topics |= topicBit(static_cast<Topic>(topic));
      known = true;
    }
    if (!known) {
      error = "TESSEL_TRACE: \"" + std::string(word) + "\" is no part of a trace; a selection is words of ";
      for (int topic = 0; topic < kTopicCount; ++topic) {
        error += kTopicNames[topic];
        error += topic + 2 < kTopicCount ? ", " : topic + 2 == kTopicCount ? " and " : "";
      }
      error += " between commas";
      return std::nullopt;
    }
    if (end == std::string_view::npos) return setting;
    rest.remove_prefix(end + 1);
  }
}

bool start(const Setting& setting) {
  stop();
  current.path = setting.path;
  // Closed on exec: the programs the door runs have no business with it.
  // What the caller typed is in it, so it is for its owner's eyes alone.
  const int fd = ::open(setting.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  current.file = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (current.file == nullptr) {
    if (fd >= 0) ::close(fd);
    reportToSysop("TESSEL_TRACE: cannot open " + setting.path + ": " + std::strerror(errno) +
                  "; the call goes on without a trace");
    return false;
  }
  std::setvbuf(current.file, nullptr, _IOFBF, kBufferBytes);
  current.startedAt = current.flushedAt = Clock::now();
  detail::enabled = setting.topics;
  const std::string first = startLine();
  if (std::fwrite(first.data(), 1, first.size(), current.file) != first.size()) {
    fail("write");
    return false;
  }
  return true;
}

void write(Topic topic, std::string_view text) {
  if (current.file == nullptr) return;
  const auto now = Clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - current.startedAt).count();
  char stamp[64];  // wider than the column: a long call's stamp pushes the text on, never cut
  char ticks[16] = "";
  if (current.ticks != nullptr)
    std::snprintf(ticks, sizeof ticks, "t%u", static_cast<unsigned>(current.ticks()));
  std::snprintf(stamp, sizeof stamp, "%9lld.%03lld %-8s %-8s ", static_cast<long long>(micros / 1000),
                static_cast<long long>(micros % 1000), ticks, kTopicNames[static_cast<int>(topic)].data());
  std::string& line = current.line;
  line.assign(stamp);
  if (line.size() < kTextColumn) line.resize(kTextColumn, ' ');
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('\n', at);
    line.append(text.substr(at, end - at));
    line += '\n';
    if (end == std::string_view::npos) break;
    line.append(kTextColumn, ' ');
    at = end + 1;
  }
  if (std::fwrite(line.data(), 1, line.size(), current.file) != line.size()) return fail("write");
  if (now - current.flushedAt >= kFlushInterval) flushNow();
}

void flushIfDue() {
  if (current.file != nullptr && Clock::now() - current.flushedAt >= kFlushInterval) flushNow();
}

void stop() {
  detail::enabled = 0;
  if (current.file == nullptr) return;
  if (std::fflush(current.file) != 0) return fail("write");
  if (std::fclose(current.file) != 0) {
    current.file = nullptr;
    reportToSysop("TESSEL_TRACE: cannot write " + current.path + ": " + std::strerror(errno));
    return;
  }
  current.file = nullptr;
}

void setTickSource(TickSource source) { current.ticks = source; }

}  // namespace pc::trace
