// Reading a line description and building the line it names.
#include "pc/lines/make_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include "pc/lines/loopback.h"
#include "pc/lines/pty.h"
#include "pc/lines/socket.h"
#include "pc/lines/stdio_line.h"
#include "pc/lines/tcp.h"
#include "pc/lines/telnet.h"
#include "pc/lines/tty.h"

namespace pc {
namespace {

struct Address {
  std::string host;
  std::string port;
};

// The whole text must be one number in range: 80x stops the parse early and fails the end check,
// and a number too big for int fails the status check.
bool isNumber(std::string_view text, int low, int high, int& value) {
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && status == std::errc() && end == text.data() + text.size() && value >= low &&
         value <= high;
}

// [HOST:]PORT; an IPv6 host may stand in brackets.
bool parseAddress(std::string_view text, Address& address, std::string& error) {
  // Text without a colon, such as 5000, is all port and leaves the host empty.
  std::string_view host, port = text;
  if (text.starts_with('[')) {
    std::size_t close = text.find(']');
    // In [::1]:23 the bracket closes at 4, so the host is the three characters from 1 and the port
    // starts at 6. With nothing after the bracket, substr gives an empty string, which is refused
    // here too.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
      error = "bad address " + std::string(text);
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // The last colon splits, so ::1:23 without brackets still gives host ::1 and port 23.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int number = 0;
  if (!isNumber(port, 1, 65535, number)) {
    error = "bad port '" + std::string(port) + "'";
    return false;
  }
  address = {std::string(host), std::string(port)};
  return true;
}

// Splits "ADDRESS,OPTION..." and checks the options against the one known.
bool splitOptions(std::string_view text, std::string_view known, std::string_view& address, bool& set,
                  std::string& error) {
  std::size_t comma = text.find(',');
  address = text.substr(0, comma);
  set = false;
  while (comma != std::string_view::npos) {
    // Only this local view moves on; address keeps its own view of the text. A trailing comma
    // leaves an empty option, which is refused as unknown.
    text.remove_prefix(comma + 1);
    comma = text.find(',');
    std::string_view option = text.substr(0, comma);
    if (option != known) {
      error = "unknown option '" + std::string(option) + "'";
      return false;
    }
    if (set) {
      error = "option '" + std::string(option) + "' is given twice";
      return false;
    }
    set = true;
  }
  return true;
}

std::unique_ptr<Line> tcpLine(std::string_view rest, bool listening, std::string& error) {
  std::string_view addressText;
  bool option = false;
  Address address;
  // The options come off first, as parseAddress would take them for part of the port.
  if (!splitOptions(rest, listening ? "raw" : "telnet", addressText, option, error) ||
      !parseAddress(addressText, address, error))
    return nullptr;
  // The option has opposite senses: a listener speaks telnet unless raw is given, an outgoing
  // connection only if telnet is given. A listener may also leave out its host.
  if (listening) return listenForCaller(address.host, address.port, !option, error);
  if (address.host.empty()) {
    error = "no host";
    return nullptr;
  }
  return connectToPeer(address.host, address.port, option, error);
}

// A descriptor the host handed down: a socket is a raw connection, a
// terminal a serial line.
std::unique_ptr<Line> inheritedLine(std::string_view number, std::string& error) {
  int fd = -1;
  struct stat status {};
  // fstat fails on a descriptor that is not open, and otherwise gives the file type tested next.
  if (!isNumber(number, 0, 1 << 30, fd) || fstat(fd, &status) != 0) {
    error = "no open descriptor " + std::string(number);
    return nullptr;
  }
  // Passing false marks the descriptor as not owned, so the line closes it only on a hang-up.
  if (S_ISSOCK(status.st_mode)) return makeSocketLine(fd, false);
  if (isatty(fd)) return makeTtyLine(fd, false, error);
  error = "descriptor " + std::string(number) + " is neither a socket nor a terminal";
  return nullptr;
}

std::unique_ptr<Line> buildLine(std::string_view description, std::string& error) {
  // Only the first colon ends the kind: tcp:HOST:23 gives kind tcp and rest HOST:23.
  std::size_t colon = description.find(':');
  std::string_view kind = description.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : description.substr(colon + 1);
  // Tells pty from "pty:", which both have an empty rest; the first is accepted, the second is an
  // unknown line.
  bool hasRest = colon != std::string_view::npos;
  if (kind == "tcp-listen" && hasRest) return tcpLine(rest, true, error);
  if (kind == "tcp" && hasRest) return tcpLine(rest, false, error);
  if (kind == "fd" && hasRest) return inheritedLine(rest, error);
  if (kind == "tty" && !rest.empty()) return openTtyLine(std::string(rest), error);
  if (kind == "pty" && (!hasRest || !rest.empty())) return makePtyLine(std::string(rest), error);
  if (kind == "stdio" && !hasRest) return makeStdioLine(error);
  if (kind == "loopback" && !hasRest) return std::make_unique<LoopbackLine>();
  error = "unknown line";
  return nullptr;
}

}  // namespace

std::unique_ptr<Line> makeLine(std::string_view description, std::string& error) {
  std::unique_ptr<Line> line = buildLine(description, error);
  // Puts the description before the cause, so stdio:x reports "stdio:x: unknown line".
  if (line == nullptr) error = std::string(description) + ": " + error;
  return line;
}

}  // namespace pc
