/*
 * Turns a run of bytes into readable trace text in one forward pass. Describer cuts the input into
 * tokens, each starting where the last one ended: printable bytes gather inside a pair of quotes,
 * while a control character, an ANSI sequence or a telnet command becomes a bracketed name. The
 * layout helpers at the end of the class track the output column and choose between a space and a
 * line break. Nothing is kept from one call to the next, so a sequence split over two calls shows
 * as two fragments.
 */
#include "pc/host/trace_bytes.h"

#include <cstdio>

namespace pc::trace {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

constexpr std::string_view kControlNames[32] = {"NUL", "SOH", "STX", "ETX",  "EOT", "ENQ", "ACK", "BEL",
                                                "BS",  "TAB", "LF",  "VT",   "FF",  "CR",  "SO",  "SI",
                                                "DLE", "XON", "DC2", "XOFF", "DC4", "NAK", "SYN", "ETB",
                                                "CAN", "EM",  "SUB", "ESC",  "FS",  "GS",  "RS",  "US"};

// Telnet's commands from 240 up, and the options a peer usually offers.
namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kWill = 251, kSb = 250, kSe = 240;
// Indexed by command - kSe, so the order matters: WILL, 251, is entry 251 - 240 = 11.
constexpr std::string_view kCommandNames[16] = {"SE", "NOP", "DM", "BRK",  "IP",   "AO", "AYT",  "EC",
                                                "EL", "GA",  "SB", "WILL", "WONT", "DO", "DONT", "IAC"};
struct Option {
  uint8_t code;
  std::string_view name;
};
constexpr Option kOptions[] = {
    {0, "BINARY"},        {1, "ECHO"},           {3, "SGA"},        {5, "STATUS"},
    {6, "TIMING-MARK"},   {24, "TERMINAL-TYPE"}, {31, "NAWS"},      {32, "TERMINAL-SPEED"},
    {33, "FLOW-CONTROL"}, {34, "LINEMODE"},      {35, "X-DISPLAY"}, {36, "ENVIRON"},
    {39, "NEW-ENVIRON"},  {42, "CHARSET"}};
std::string optionName(uint8_t code) {
  for (const Option& option : kOptions)
    if (option.code == code) return std::string(option.name);
  return "option " + std::to_string(code);
}
}  // namespace telnet

// What an ANSI control sequence does, from its parameters and final byte.
std::string_view sequenceMeaning(std::string_view parameters, char final) {
  switch (final) {
    case 'm': return "colour";
    case 'J':
      // A missing parameter takes the last branch, so ESC [ J and ESC [ 0 J read the same.
      return parameters == "2"   ? "erase screen"
             : parameters == "1" ? "erase to screen start"
                                 : "erase to screen end";
    case 'K':
      return parameters == "2"   ? "erase line"
             : parameters == "1" ? "erase to line start"
                                 : "erase to line end";
    case 'H':
    case 'f': return parameters.empty() ? "cursor home" : "cursor position";
    case 'A': return "cursor up";
    case 'B': return "cursor down";
    case 'C': return "cursor right";
    case 'D': return "cursor left";
    case 's': return "save cursor";
    case 'u': return "restore cursor";
    case 'n': return parameters == "6" ? "cursor position request" : "status request";
    case 'R': return "cursor position report";
    default: return "control sequence";
  }
}

// Serves one take() only: the result is moved out and the layout state is not reset.
class Describer {
 public:
  explicit Describer(bool telnet) : telnet_(telnet) {}

  std::string take(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) at = token(bytes, at);
    // Text that runs to the end of the input has no later token to close its quotes.
    closeText();
    return std::move(out_);
  }

 private:
  // Describes the token at bytes[at]; returns where the next starts.
  std::size_t token(std::string_view bytes, std::size_t at) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte >= 0x20 && byte < kDel) {
      textChar(static_cast<char>(byte));
      return at + 1;
    }
    // An ESC or IAC that is the last byte fails the length tests here and below and is shown
    // alone, as <ESC> or <xFF>; both handlers rely on bytes[at + 1] existing.
    if (byte == kEsc && at + 1 < bytes.size() && bytes[at + 1] == '[') return sequence(bytes, at);
    if (telnet_ && byte == telnet::kIac && at + 1 < bytes.size()) return telnetCommand(bytes, at);
    // The longest name, <XOFF>, needs seven characters with its terminator.
    char name[8];
    control_ = true;
    if (byte < 0x20)
      std::snprintf(name, sizeof name, "<%s>", kControlNames[byte].data());
    else if (byte == kDel)
      std::snprintf(name, sizeof name, "<DEL>");
    else
      std::snprintf(name, sizeof name, "<x%02X>", byte);
    put(name);
    return at + 1;
  }

  // ESC [ parameters (digits, ';', '?') and a final byte.
  std::size_t sequence(std::string_view bytes, std::size_t at) {
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?'))
      ++end;
    // Only the ESC is consumed on failure, so ESC [ 2 at the end of the input gives <ESC> "[2".
    if (end == bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7E) {
      put("<ESC>");  // cut off or malformed: the rest shows as it is
      return at + 1;
    }
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    put("<ESC>[" + std::string(parameters) + bytes[end] + " (" +
        std::string(sequenceMeaning(parameters, bytes[end])) + ")");
    return end + 1;
  }

  std::size_t telnetCommand(std::string_view bytes, std::size_t at) {
    const auto command = static_cast<uint8_t>(bytes[at + 1]);
    if (command == telnet::kIac) {
      put("<xFF>");  // a data byte 255, doubled on the wire
      return at + 2;
    }
    // Codes below 240 have no entry in the name table, and the subtraction below would go
    // negative.
    if (command < telnet::kSe) {
      put("<IAC " + std::to_string(command) + ">");
      return at + 2;
    }
    const std::string name(telnet::kCommandNames[command - telnet::kSe]);
    // A negotiation cut off before its option byte falls through to the bare name, such as <IAC
    // WILL>.
    if (command >= telnet::kWill && command <= telnet::kDont && at + 2 < bytes.size()) {
      put("<IAC " + name + " " + telnet::optionName(static_cast<uint8_t>(bytes[at + 2])) + ">");
      return at + 3;
    }
    if (command == telnet::kSb && at + 2 < bytes.size()) {
      const std::size_t end = bytes.find("\xFF\xF0", at + 3);
      // The payload starts at at + 3. For FF FA 18 01 FF F0 at 0, the end is found at 4, which
      // gives 4 - 0 - 3 = 1 byte. Without an end marker, the rest of the input counts as payload
      // and is consumed.
      const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
      std::string text = "<IAC SB " + telnet::optionName(static_cast<uint8_t>(bytes[at + 2])) + " (" +
                         std::to_string(stop - at - 3) + " bytes)";
      if (end == std::string_view::npos) {
        put(text + ">");
        return bytes.size();
      }
      put(text + " IAC SE>");
      return end + 2;
    }
    put("<IAC " + name + ">");
    return at + 2;
  }

  void textChar(char ch) {
    lastWasControl_ = false;
    if (!inText_) {
      separate(2);
      out_ += '"';
      inText_ = true;
    } else if (column_ + 2 > kBytesPerTraceLine) {
      // Room is kept for this character and the closing quote, so a full line of plain text is 94
      // characters and two quotes, 96 in all. An escaped character may run one over.
      closeText();
      newLine();
      out_ += '"';
      inText_ = true;
    }
    // Escaped so that a quote in the data cannot be taken for the end of the text.
    if (ch == '"' || ch == '\\') out_ += '\\';
    out_ += ch;
    column_ = out_.size() - lineStart_;
  }

  void closeText() {
    if (!inText_) return;
    out_ += '"';
    inText_ = false;
    column_ = out_.size() - lineStart_;
  }

  // A token; control characters in a row stand together (<CR><LF>).
  void put(std::string_view token) {
    closeText();
    if (control_ && lastWasControl_ && column_ + token.size() <= kBytesPerTraceLine)
      out_ += token;
    else {
      separate(token.size());
      out_ += token;
    }
    lastWasControl_ = control_;
    // token() sets the flag just before its put(), so it must be cleared here or the next sequence
    // or command would count as a control character.
    control_ = false;
    column_ = out_.size() - lineStart_;
  }

  // A space before the next token, or a new line where it would not fit.
  void separate(std::size_t more) {
    // Leaves column_ out of date after adding a space; the callers recompute it once they have
    // appended their own text. A token longer than a whole line is not split.
    if (column_ == 0) return;
    if (column_ + 1 + more > kBytesPerTraceLine)
      newLine();
    else
      out_ += ' ';
  }

  void newLine() {
    out_ += '\n';
    lineStart_ = out_.size();
    column_ = 0;
  }

  bool telnet_;
  bool inText_ = false;
  bool control_ = false;         // the token being put is a control character
  bool lastWasControl_ = false;  // and so was the one before
  std::string out_;
  // Offset in out_ where the current line begins; column_ is the distance from it to the end of
  // out_.
  std::size_t lineStart_ = 0;
  std::size_t column_ = 0;
};

}  // namespace

std::string describeBytes(std::string_view bytes, bool telnet) { return Describer(telnet).take(bytes); }

}  // namespace pc::trace
