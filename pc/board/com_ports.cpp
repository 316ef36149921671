/*
 * Turns each COM port's setting into a UART on a line and carries bytes and interrupts between the
 * lines, the UARTs and the interrupt controllers. A setting is parsed and its line opened, then
 * attached; a line still waiting for its caller gets its UART at the first register access that
 * findPort resolves. After an access, a transmit or a service, at once or deferred, a change in
 * the UART's interrupt output is passed on to its IRQ, where a count merges the ports that share
 * one.
 */
#include "pc/board/com_ports.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <string>

#include "pc/chips/pic.h"
#include "pc/console/utf8_line.h"
#include "pc/lines/fd.h"
#include "pc/lines/line.h"
#include "pc/lines/make_line.h"

namespace pc {
namespace {

constexpr uint16_t kStandardBase[kComPortCount] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                                   0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kStandardIrq[kComPortCount] = {4, 3, 4, 3, 3, 3, 3, 3};
// The board's own IRQs: the timer, the keyboard and the cascade.
constexpr uint16_t kBoardIrqs = 0x0007;

bool parseNumber(std::string_view text, unsigned& value) {
  int radix = 10;
  // A bare "0x" stays decimal and is refused, since the parse stops at the x and must reach the
  // end of the text.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parseUartType(std::string_view text, UartType& type) {
  static constexpr struct {
    std::string_view name;
    UartType type;
  } kNames[] = {{"8250", UartType::k8250B},
                {"16450", UartType::k16450},
                {"16550", UartType::k16550},
                {"16550a", UartType::k16550A}};
  std::string name(text);
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const auto& entry : kNames) {
    if (name != entry.name) continue;
    type = entry.type;
    return true;
  }
  return false;
}

bool isPortItem(std::string_view item) {
  // An item refused here ends the port's items and stays in the line spec. The match is
  // case-sensitive, so "IRQ=5" is left to the line.
  return item.starts_with("uart=") || item.starts_with("base=") || item.starts_with("irq=") ||
         item == "utf8" || item == "txburst";
}

bool applyPortItem(std::string_view item, ComPortSettings& settings, std::string& error) {
  if (item == "utf8") {
    settings.utf8 = true;
    return true;
  }
  if (item == "txburst") {
    settings.transmitBurst = true;
    return true;
  }
  std::string_view text = item.substr(item.find('=') + 1);
  unsigned number = 0;
  if (item.starts_with("uart=")) {
    if (parseUartType(text, settings.uart)) return true;
    error = "uart must be 8250, 16450, 16550 or 16550a, not \"" + std::string(text) + "\"";
  } else if (item.starts_with("base=")) {
    // The upper limit leaves room for eight registers: 0xFFF8 + 7 is 0xFFFF.
    if (parseNumber(text, number) && number >= 0x100 && number <= 0xFFF8) {
      settings.base = static_cast<uint16_t>(number);
      return true;
    }
    error = "base must be an I/O address from 0x100 to 0xFFF8, not \"" + std::string(text) + "\"";
  } else {
    // driving_ is indexed by the IRQ and has 16 entries, hence the limit of 15.
    if (parseNumber(text, number) && number <= 15 && number != 2) {
      settings.irq = static_cast<uint8_t>(number);
      return true;
    }
    error = "irq must be 0..15 other than 2 (the cascade), not \"" + std::string(text) + "\"";
  }
  return false;
}

}  // namespace

bool parseComPort(std::string_view value, int index, ComPortSettings& settings, std::string& error) {
  settings = ComPortSettings{};
  settings.base = kStandardBase[index];
  settings.irq = kStandardIrq[index];
  // The port's items trail the line spec; taken from the right, each at
  // most once.
  std::vector<std::string_view> names;
  while (!value.empty()) {
    // For "tcp-listen:2323,raw,irq=5" the first round takes "irq=5"; the second meets "raw" and
    // stops, leaving "tcp-listen:2323,raw" as the line spec.
    std::size_t comma = value.rfind(',');
    std::size_t start = comma == std::string_view::npos ? 0 : comma + 1;
    std::string_view item = value.substr(start);
    if (!isPortItem(item)) break;
    std::size_t equals = item.find('=');
    // The name keeps its "=" but not the value, so "irq=3,irq=4" counts as a repeat.
    std::string_view name = equals == std::string_view::npos ? item : item.substr(0, equals + 1);
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      error = std::string(name) + " is given twice";
      return false;
    }
    names.push_back(name);
    if (!applyPortItem(item, settings, error)) return false;
    value = value.substr(0, start == 0 ? 0 : comma);
  }
  settings.lineSpec = value;
  return true;
}

void ComPorts::attach(int index, const ComPortSettings& settings, std::shared_ptr<Line> line) {
  Port& port = ports_[index];
  port.line = std::move(line);
  port.type = settings.uart;
  port.base = settings.base;
  port.irq = settings.irq;
  port.transmitBurst = settings.transmitBurst;
  if (port.line->answered()) fitUart(port);
}

bool ComPorts::transmitBurstAt(uint16_t base) const {
  for (const Port& port : ports_)
    if (port.line && port.base == base) return port.transmitBurst;
  return false;
}

void ComPorts::fitUart(Port& port) {
  port.uart.emplace(port.type, *port.line);
  port.uart->setAttention(shortcut_.gate, UartShortcut::outputBitOf(indexOf(port)),
                          UartShortcut::arrivedInputBitOf(indexOf(port)));
  // A line over host descriptors takes the transmitter's bytes straight
  // into its buffer, and the receiver takes what it holds straight.
  if (auto* fdLine = dynamic_cast<FdLine*>(port.line.get())) {
    port.uart->setOutputWindow(fdLine->outputWindow());
    port.uart->setInputWindow(&fdLine->inputWindow());
  }
}

ComPorts::~ComPorts() {
  // The shortcut lives outside this object and would otherwise still point at a UART inside ports_
  // once that is destroyed.
  shortcut_.uart = nullptr;
  shortcut_.base = UartShortcut::kNoBase;
}

ComPorts::Port* ComPorts::findPort(uint16_t address) {
  for (Port& port : ports_) {
    // The 16-bit subtraction wraps for an address below the base, so one comparison tests both
    // ends: with base 3F8h, 3FDh gives 5 and 3F7h gives FFFFh.
    if (!port.line || static_cast<uint16_t>(address - port.base) >= 8) continue;
    if (!port.uart && !answer(port)) return nullptr;
    // The shortcut and lastPort_ must change together: finishAccess follows the IRQ of lastPort_
    // after an access made the short way.
    shortcut_.uart = &*port.uart;
    shortcut_.base = port.base;
    shortcut_.portBit = bitOf(port);
    shortcut_.ownOutputAlone =
        AttentionGate::aboveCount(UartShortcut::outputBitOf(indexOf(port)) | AttentionGate::kClosed);
    return lastPort_ = &port;
  }
  return nullptr;
}

bool ComPorts::answer(Port& port) {
  // The port is gone while its line waits: a wait that a termination
  // request ends leaves no port for the exit procedures to wait on again.
  std::shared_ptr<Line> line = std::move(port.line);
  std::string error;
  if (!line->answer(error, wait_)) {
    // The local line is let go on this path and port.line stays null, so later accesses pass the
    // port by and the report comes once.
    report_("COM" + std::to_string(&port - ports_.data() + 1) + ": " + error);
    return false;
  }
  port.line = std::move(line);
  fitUart(port);
  return true;
}

void ComPorts::transmit(Pic& pic, bool followIrqs) {
  const auto holding =
      static_cast<unsigned>((shortcut_.gate.word & UartShortcut::kOutputHeld) >> UartShortcut::kOutputShift);
  // Lowered before the sends, so that a bit raised again during them is not wiped out.
  shortcut_.gate.lower(UartShortcut::kOutputHeld);
  // A byte the line does not take now waits for a service.
  for (unsigned left = holding; left != 0; left &= left - 1) {
    Port& port = ports_[std::countr_zero(left)];
    port.uart->transmit();
    if (followIrqs) followInterrupt(pic, port);
  }
  // Added to what is already behind, so that a second transmit before followHeldIrqs loses no
  // port.
  if (!followIrqs) shortcut_.irqsBehind |= static_cast<uint8_t>(holding);
}

void ComPorts::followHeldIrqs(Pic& pic) {
  for (unsigned behind = shortcut_.irqsBehind; behind != 0; behind &= behind - 1)
    followInterrupt(pic, ports_[std::countr_zero(behind)]);
  shortcut_.irqsBehind = 0;
}

bool ComPorts::service(Pic& pic) {
  bool took = false;
  for (Port& port : ports_) {
    if (!port.uart) continue;
    if (port.uart->service()) took = true;
    followInterrupt(pic, port);
  }
  return took;
}

void ComPorts::driveIrq(Pic& pic, Port& port) {
  // Call this only after interruptChanged: each call counts as one edge, and a call without one
  // would upset the count. With COM1 and COM3 both high on IRQ 4 the count is 2; when one falls it
  // is 1 and the line stays high.
  bool high = port.uart->followInterrupt();
  uint8_t& driving = driving_[port.irq];
  driving = static_cast<uint8_t>(high ? driving + 1 : driving - 1);
  pic.setLine(port.irq, driving != 0);
}

bool ComPorts::serviceDue() {
  for (Port& port : ports_)
    if (port.uart && port.uart->serviceDue()) return true;
  return false;
}

void ComPorts::addPollFds(std::vector<pollfd>& fds) const {
  for (const Port& port : ports_) {
    if (!port.uart || port.line->pollFd() < 0) continue;
    short events = port.line->pollEvents();
    // Waiting input that the UART does not take would end each poll at once, so the idle call
    // would not rest.
    if (!port.uart->wantsInput()) events = static_cast<short>(events & ~POLLIN);
    if (events != 0) fds.push_back(pollfd{port.line->pollFd(), events, 0});
  }
}

void notePolled(Line& line, const std::vector<pollfd>& fds) {
  const int fd = line.pollFd();
  if (fd < 0) return;
  auto polled = std::find_if(fds.begin(), fds.end(), [fd](const pollfd& entry) { return entry.fd == fd; });
  if (polled != fds.end()) line.notePolled(*polled);
}

void ComPorts::notePolled(const std::vector<pollfd>& fds) const {
  // The pc:: is needed, as the member of the same name hides the free function.
  for (const Port& port : ports_)
    if (port.uart) pc::notePolled(*port.line, fds);
}

uint64_t ComPorts::bytesMoved() const {
  uint64_t moved = 0;
  for (const Port& port : ports_)
    if (port.uart) moved += port.line->bytesMoved();
  return moved;
}

std::optional<int64_t> ComPorts::nextLineEventAt() const {
  std::optional<int64_t> next;
  for (const Port& port : ports_) {
    // Tests the line, not the UART, so the events of a line still waiting for its caller count
    // too.
    if (!port.line) continue;
    if (auto at = port.line->nextEventAt(); at && (!next || *at < *next)) next = at;
  }
  return next;
}

void ComPorts::noteUnmasked(uint16_t irqs) {
  if (toldUnwiredIrq_) return;
  uint16_t wired = 0;
  std::string wiring;
  for (std::size_t index = 0; index < ports_.size(); ++index) {
    if (!ports_[index].line) continue;
    wired |= static_cast<uint16_t>(1u << ports_[index].irq);
    wiring += (wiring.empty() ? "COM" : "; COM") + std::to_string(index + 1) + "'s drives IRQ " +
              std::to_string(ports_[index].irq);
  }
  // With ports on IRQ 4 and 3, wired is 0018h; unmasking IRQ 5 and the timer, 0021h, leaves 0020h.
  // The report names the lowest bit left, here 5.
  const uint16_t unwired = irqs & ~wired & ~kBoardIrqs;
  if (wired == 0 || unwired == 0) return;
  // Set only when something is reported, so that a matching unmask does not use up the one
  // message.
  toldUnwiredIrq_ = true;
  report_("IRQ " + std::to_string(std::countr_zero(unwired)) +
          " was unmasked, but no COM port's UART drives it (" + wiring +
          "): no interrupts will come from the port. The BBS's IRQ setting must match the port's "
          "wiring (irq= in TESSEL_COMn).");
}

bool ComPorts::usesFd(int fd) const {
  for (const Port& port : ports_)
    if (port.line && port.line->pollFd() == fd) return true;
  return false;
}

void ComPorts::flush() {
  for (Port& port : ports_) {
    // Bytes still in the UART have to reach the line before the line is flushed.
    if (port.uart) port.uart->transmit();
    if (port.line) port.line->flush();
  }
}

bool openComPort(const std::string& value, int index, ComPortSettings& settings, std::shared_ptr<Line>& line,
                 std::string& error) {
  if (!parseComPort(value, index, settings, error)) return false;
  // A line given by the caller is kept as it is: the setting is still parsed, but neither lineSpec
  // nor utf8 acts on that line here.
  if (line) return true;
  if (settings.lineSpec.empty()) {
    error = "no line is named";
    return false;
  }
  line = makeLine(settings.lineSpec, error);
  if (line && settings.utf8) line = makeUtf8Line(std::move(line));
  return line != nullptr;
}

}  // namespace pc
