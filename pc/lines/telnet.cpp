// The telnet protocol over a socket line.
//
// Data bytes 255 travel doubled; commands and subnegotiations are taken out
// of the input. The line offers to echo, to suppress go-ahead and binary
// transmission both ways, accepts those and refuses every other option (the
// option negotiation itself follows RFC 1143, so it never loops). While a
// direction is not binary, CR NUL stands for a bare CR: the peer's CR NUL
// arrives as CR, and a CR we send that is not followed by LF goes out as
// CR NUL. A subnegotiation is cut to what the parser buffers before the
// parser sees it, so that however long it runs none of it becomes data.
#include "pc/lines/telnet.h"

#include <cstddef>
// libtelnet.h needs size_t declared before it.
#include <libtelnet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/lines/socket.h"

namespace pc {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kNul = 0;

constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The most of a subnegotiation the parser is given: far more than any
// option's needs, and well within the parser's own buffer, past which it
// would read the rest as data.
constexpr std::size_t kLongestSubnegotiation = 4096;

// Follows the peer's bytes just far enough to see where subnegotiations run
// (IAC SB up to IAC SE, IAC IAC within them a data byte), and drops each
// one's bytes past kLongestSubnegotiation.
class SubnegotiationCut {
 public:
  // Copies what the parser is to see of in[0, count) to out, which has room
  // for count + 1 bytes (an IAC held from the last piece goes first);
  // returns how many that is.
  std::size_t filter(const uint8_t* in, std::size_t count, uint8_t* out);

 private:
  enum class State : uint8_t { data, command, option, inside, insideCommand };
  void command(uint8_t byte) {
    state_ = byte >= TELNET_WILL && byte <= TELNET_DONT ? State::option
             : byte == TELNET_SB                        ? State::inside
                                                        : State::data;
    length_ = 0;
  }

  State state_ = State::data;
  std::size_t length_ = 0;
};

std::size_t SubnegotiationCut::filter(const uint8_t* in, std::size_t count, uint8_t* out) {
  uint8_t* next = out;
  for (const uint8_t* end = in + count; in < end; ++in) {
    const uint8_t byte = *in;
    switch (state_) {
      case State::data:
        if (byte == TELNET_IAC) state_ = State::command;
        break;
      case State::command: command(byte); break;
      case State::option: state_ = State::data; break;
      case State::inside:
        // An IAC waits for the byte that says what it is.
        if (byte == TELNET_IAC) {
          state_ = State::insideCommand;
          continue;
        }
        if (length_ == kLongestSubnegotiation) continue;
        ++length_;
        break;
      case State::insideCommand:
        if (byte == TELNET_IAC) {
          state_ = State::inside;
          if (length_ == kLongestSubnegotiation) continue;
          ++length_;
        } else {
          // IAC SE ends it; any other command ends it too, and is one.
          command(byte == TELNET_SE ? TELNET_NOP : byte);
        }
        *next++ = TELNET_IAC;
        break;
    }
    *next++ = byte;
  }
  return static_cast<std::size_t>(next - out);
}

struct TelnetFree {
  void operator()(telnet_t* telnet) const { telnet_free(telnet); }
};

class TelnetLine final : public SocketLine {
 public:
  TelnetLine(int fd, bool owned) : SocketLine(fd, owned), raw_(kInputCapacity), cut_(kInputCapacity + 1) {
    // Data may double (IAC IAC, CR NUL) on its way out.
    setBytesPerByte(2);
    telnet_.reset(telnet_init(kOptions, onEvent, 0, this));
    telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_SGA);
    flush();
  }
  ~TelnetLine() override { endLine(); }

  void sendBreak() override {
    if (connected()) telnet_iac(telnet_.get(), TELNET_BREAK);
  }

 protected:
  // Answers to the peer's negotiation always go into the output buffer, so
  // it may run past its capacity; the line then reads no more until the
  // peer has taken them.
  bool wantsInput() const override { return SocketLine::wantsInput() && pendingOutput() <= kOutputCapacity; }
  bool speaksTelnet() const override { return true; }

  std::size_t fillInput(std::size_t most) override {
    if (pendingOutput() > kOutputCapacity) return 0;
    // Decoding never adds bytes, so one read's data fits the empty buffer.
    const std::size_t got = receive(raw_.data(), std::min(most, raw_.size()));
    const std::size_t n = subnegotiations_.filter(raw_.data(), got, cut_.data());
    telnet_recv(telnet_.get(), reinterpret_cast<const char*>(cut_.data()), n);
    return got;
  }

  std::size_t queue(const uint8_t* data, std::size_t count) override;

 private:
  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void deliver(const uint8_t* data, std::size_t count);
  void send(const uint8_t* data, std::size_t count) {
    telnet_send(telnet_.get(), reinterpret_cast<const char*>(data), count);
  }

  std::unique_ptr<telnet_t, TelnetFree> telnet_;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> cut_;  // raw_ as the parser is to see it
  SubnegotiationCut subnegotiations_;
  bool peerSendsBinary_ = false;
  bool weSendBinary_ = false;
  bool lastReceivedCr_ = false;
  bool lastSentCr_ = false;
};

void TelnetLine::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto& line = *static_cast<TelnetLine*>(self);
  auto bytes = [event] { return reinterpret_cast<const uint8_t*>(event->data.buffer); };
  switch (event->type) {
    case TELNET_EV_DATA: line.deliver(bytes(), event->data.size); break;
    case TELNET_EV_SEND: line.queueOutput(bytes(), event->data.size); break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) line.peerSendsBinary_ = event->type == TELNET_EV_WILL;
      break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) line.weSendBinary_ = event->type == TELNET_EV_DO;
      break;
    default:
      // Other commands, subnegotiations of refused options and the parser's
      // complaints about malformed input change nothing.
      break;
  }
}

void TelnetLine::deliver(const uint8_t* data, std::size_t count) {
  if (peerSendsBinary_) {
    lastReceivedCr_ = false;
    queueInput(data, count);
    return;
  }
  const uint8_t* end = data + count;
  if (lastReceivedCr_ && data < end) {
    if (*data == kNul) ++data;
    lastReceivedCr_ = false;
  }
  while (data < end) {
    const auto* cr =
        static_cast<const uint8_t*>(std::memchr(data, kCr, static_cast<std::size_t>(end - data)));
    const uint8_t* upTo = cr == nullptr ? end : cr + 1;
    queueInput(data, static_cast<std::size_t>(upTo - data));
    data = upTo;
    if (cr == nullptr) break;
    if (data == end)
      lastReceivedCr_ = true;
    else if (*data == kNul)
      ++data;
  }
}

std::size_t TelnetLine::queue(const uint8_t* data, std::size_t count) {
  static constexpr uint8_t nul = kNul;
  const std::size_t room = outputRoom();
  std::size_t used = 0, taken = 0, segment = 0;
  for (; taken < count; ++taken) {
    uint8_t byte = data[taken];
    bool nulFirst = !weSendBinary_ && lastSentCr_ && byte != kLf;
    std::size_t cost = 1 + (byte == TELNET_IAC) + nulFirst;
    if (used + cost > room) break;
    used += cost;
    if (nulFirst) {
      send(data + segment, taken - segment);
      send(&nul, 1);
      segment = taken;
    }
    lastSentCr_ = byte == kCr;
  }
  send(data + segment, taken - segment);
  return taken;
}

}  // namespace

std::unique_ptr<SocketLine> makeTelnetLine(int fd, bool owned) {
  return std::make_unique<TelnetLine>(fd, owned);
}

}  // namespace pc
