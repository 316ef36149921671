#include "pc/drivers/fossil.h"

#include <algorithm>
#include <string_view>

#include "pc/chips/memory.h"
#include "pc/drivers/fossil_interface.h"
#include "pc/lines/line.h"

namespace pc {
namespace {

using namespace fossil;

constexpr std::string_view kIdentification = "TESSEL machine FOSSIL driver 1.0";
constexpr uint8_t kDriverRevision = 1;
// The screen the information record describes: the text mode a program
// starts in.
constexpr uint8_t kScreenWidth = 80;
constexpr uint8_t kScreenHeight = 25;

// Stores the low byte first whatever the host's order: 4096 (1000h) becomes 00h, 10h.
void putWord(uint8_t* record, uint16_t at, uint16_t value) {
  record[at] = static_cast<uint8_t>(value);
  record[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Hands the count bytes of the caller's buffer at segment:offset to use,
// piece by piece where they lie in one run of memory: the offset wraps
// within the segment, the address at the megabyte.
template <typename Use>
void forEachPiece(uint16_t segment, uint16_t offset, uint16_t count, Use use) {
  while (count > 0) {
    const uint32_t at = linear(segment, offset) % kMemorySize;
    const auto piece = static_cast<uint16_t>(
        std::min<uint32_t>({count, 0x10000u - offset, kMemorySize - at}));
    use(realMemory() + at, piece);
    offset = static_cast<uint16_t>(offset + piece);
    count = static_cast<uint16_t>(count - piece);
  }
}

}  // namespace

FossilDriver::FossilDriver(LineSource lines, std::function<void()> waitAMoment,
                           uint16_t identificationSegment)
    : lines_(std::move(lines)),
      waitAMoment_(std::move(waitAMoment)),
      identificationSegment_(identificationSegment),
      ports_(kPorts, FossilPort(kInputSize, kOutputSize)) {
  for (std::size_t i = 0; i < kIdentification.size(); ++i)
    memoryByte(identificationSegment_, static_cast<uint16_t>(i)) = static_cast<uint8_t>(kIdentification[i]);
  // The information record gives only the address of the name, so this zero marks its end.
  memoryByte(identificationSegment_, static_cast<uint16_t>(kIdentification.size())) = 0;
}

// The calls a program makes for every byte on a quiet port (see
// FossilPort::quiet) are answered at once: a status poll from what the
// last settle left, a character with nothing ahead of it handed to the
// line as the settle would send it, a character waiting taken (the ones
// answerQuickly leaves: a take that settles or empties the input).
// Everything else is served in full.
void FossilDriver::callInFull(Registers& regs) {
  if (regs.dx < kPorts) {
    FossilPort& port = ports_[regs.dx];
    if (port.quiet()) {
      switch (regs.ah()) {
        case function::kStatus: regs.ax = port.quietStatus(); return;
        case function::kTransmitWaiting: {
          const uint16_t status = port.statusWithOneQueued();
          if (port.sendAtOnce(regs.al())) {
            regs.ax = status;
            return;
          }
          break;
        }
        case function::kTransmit:
          if (port.sendAtOnce(regs.al())) {
            regs.ax = 1;
            return;
          }
          break;
        case function::kReceiveWaiting:
          if (port.hasInput()) {
            regs.ax = port.takeQuietly();
            return;
          }
          break;
        default: break;
      }
    }
  }
  serve(regs);
}

// Each function does its work on the port; then the port settles (output
// to the line, input from it, the remote held or released) in one place.
void FossilDriver::serve(Registers& regs) {
  FossilPort* served = portFor(regs);
  if (served == nullptr) return;
  FossilPort& port = *served;
  switch (regs.ah()) {
    case function::kSetLine:
      port.setLineParameters(regs.al());
      regs.ax = port.status();
      break;
    case function::kTransmitWaiting:
      if (port.hasRoom() || waitUntil(port, &FossilPort::hasRoom)) {
        port.queue(regs.al());
        regs.ax = port.status();
      } else {
        regs.ax = static_cast<uint16_t>(port.status() | line_status::kTimedOut << 8);
      }
      break;
    case function::kReceiveWaiting:
      if (port.hasInput() || waitUntil(port, &FossilPort::hasInput)) {
        const uint8_t ch = port.take();
        regs.ax = static_cast<uint16_t>(port.lineStatus() << 8 | ch);
      } else {
        regs.ax = kNoCharacter;
      }
      break;
    case function::kStatus: regs.ax = port.status(); break;
    case function::kInitialise:
      port.start();
      regs.ax = kSignature;
      regs.bx = static_cast<uint16_t>(kRevision << 8 | kHighestFunction);
      break;
    case function::kDeinitialise: port.stop(); break;
    case function::kDtr: port.setDtr(regs.al() != 0); break;
    case function::kPurgeOutput: port.purgeOutput(); break;
    case function::kPurgeInput: port.purgeInput(); break;
    case function::kTransmit:
      if (port.hasRoom()) {
        port.queue(regs.al());
        regs.ax = 1;
      } else {
        regs.ax = 0;
      }
      break;
    case function::kPeek:
      regs.ax =
          port.hasInput() ? static_cast<uint16_t>(port.lineStatus() << 8 | port.next()) : kNoCharacter;
      break;
    case function::kFlowControl: port.setFlowControl(regs.al()); break;
    case function::kReadBlock: regs.ax = readBlock(port, regs); break;
    case function::kWriteBlock: regs.ax = writeBlock(port, regs); break;
    case function::kInformation: regs.ax = copyInformation(port, regs); break;
    default: return;  // not offered: nothing changes
  }
  port.settle();
}

// The port DX names when the driver serves it for the function: an active
// port, or for initialise one with a line (asked for at the first one).
FossilPort* FossilDriver::portFor(const Registers& regs) {
  if (regs.dx >= kPorts) return nullptr;
  FossilPort& port = ports_[regs.dx];
  if (regs.ah() != function::kInitialise) return port.active() ? &port : nullptr;
  if (port.line() == nullptr) {
    // A refusal attaches nothing, so the next initialise asks again; a port that has its line
    // skips the question.
    Line* line = lines_(regs.dx);
    if (line == nullptr) return nullptr;
    port.attach(*line);
  }
  return &port;
}

bool FossilDriver::waitUntil(FossilPort& port, bool (FossilPort::*ready)() const) {
  for (;;) {
    if ((port.*ready)()) return true;
    port.service();
    // Tested again before the carrier, because service() may just have brought a last byte or made
    // room on a line that has dropped. While the carrier holds, there is no limit on the wait.
    if ((port.*ready)()) return true;
    if (!port.carrier()) return false;
    waitAMoment_();
  }
}

uint16_t FossilDriver::readBlock(FossilPort& port, const Registers& regs) {
  const uint16_t count = std::min(regs.cx, port.input().size());
  forEachPiece(regs.es, regs.di, count, [&](uint8_t* bytes, uint16_t piece) { port.take(bytes, piece); });
  return count;
}

uint16_t FossilDriver::writeBlock(FossilPort& port, const Registers& regs) {
  const uint16_t count = std::min(regs.cx, port.output().room());
  forEachPiece(regs.es, regs.di, count, [&](const uint8_t* bytes, uint16_t piece) { port.queue(bytes, piece); });
  return count;
}

uint16_t FossilDriver::copyInformation(const FossilPort& port, const Registers& regs) const {
  uint8_t record[information::kLength] = {};
  putWord(record, information::kSize, information::kLength);
  record[information::kRevision] = kRevision;
  record[information::kDriverRevision] = kDriverRevision;
  putWord(record, information::kIdentification, 0);
  putWord(record, information::kIdentification + 2, identificationSegment_);
  putWord(record, information::kInputSize, port.input().capacity());
  putWord(record, information::kInputFree, port.input().room());
  putWord(record, information::kOutputSize, port.output().capacity());
  putWord(record, information::kOutputFree, port.output().room());
  record[information::kScreenWidth] = kScreenWidth;
  record[information::kScreenHeight] = kScreenHeight;
  record[information::kRate] = port.lineParameters();
  const uint16_t count = std::min<uint16_t>(regs.cx, information::kLength);
  for (uint16_t i = 0; i < count; ++i) memoryByte(regs.es, static_cast<uint16_t>(regs.di + i)) = record[i];
  return count;
}

bool FossilDriver::service() {
  // Collected over the loop rather than returned at once, so input on one port does not keep later
  // ports from being serviced.
  bool took = false;
  for (FossilPort& port : ports_)
    if (port.line() != nullptr && port.service()) took = true;
  return took;
}

bool FossilDriver::serviceDue() const {
  return std::any_of(ports_.begin(), ports_.end(),
                     [](const FossilPort& port) { return port.line() != nullptr && port.serviceDue(); });
}

void FossilDriver::addPollFds(std::vector<pollfd>& fds) const {
  for (const FossilPort& port : ports_) {
    if (port.line() == nullptr || port.line()->pollFd() < 0) continue;
    short events = port.line()->pollEvents();
    // Asking for POLLIN while the port takes no input would end the wait at once, since the unread
    // bytes stay ready.
    if (!port.wantsInput()) events = static_cast<short>(events & ~POLLIN);
    // poll() reports hang-ups and errors even for an entry with no events, so such an entry could
    // still end a wait.
    if (events != 0) fds.push_back(pollfd{port.line()->pollFd(), events, 0});
  }
}

void FossilDriver::flush() {
  for (FossilPort& port : ports_)
    if (port.line() != nullptr) port.flush();
}

}  // namespace pc
