#include "pc/lines/fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "pc/host/trace.h"
#include "pc/host/trace_bytes.h"

namespace pc {
namespace {

// How long a line that is ending waits for the host to take more output.
constexpr int kDrainPatienceMillis = 2000;
// How long it waits in all: a peer that takes a byte now and then must not
// keep the node after the program has ended, and a few seconds let a caller
// who is reading at all take the program's last screen.
constexpr int kDrainLimitMillis = 5000;

void makeNonBlocking(int fd, int flags) {
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One host read or write of the caller's bytes, as the trace shows it.
void traceBytes(const char* direction, const uint8_t* data, std::size_t count, bool telnet) {
  std::string text = direction;
  text += std::to_string(count) + (count == 1 ? " byte  " : " bytes ");
  text += trace::describeBytes({reinterpret_cast<const char*>(data), count}, telnet);
  trace::write(trace::Topic::line, text);
}

}  // namespace

FdLine::FdLine(int inFd, int outFd, bool owned)
    : Line(true), inFd_(-1), outFd_(-1), owned_(owned), in_(kInputCapacity), out_(kOutputCapacity) {
  setOutEnd(0);
  dropInput();
  if (inFd >= 0) takeDescriptors(inFd, outFd);
}

void FdLine::takeDescriptors(int inFd, int outFd) {
  inFd_ = inFd;
  outFd_ = outFd;
  // Both are read before either changes: they may share one open file.
  savedInFlags_ = fcntl(inFd_, F_GETFL);
  savedOutFlags_ = fcntl(outFd_, F_GETFL);
  makeNonBlocking(inFd_, savedInFlags_);
  makeNonBlocking(outFd_, savedOutFlags_);
  openWindow();
}

std::size_t FdLine::read(uint8_t* buffer, std::size_t max) {
  if (!readable()) return 0;
  std::size_t n = std::min(max, input_.size());
  std::memcpy(buffer, input_.next, n);
  input_.next += n;
  noteStateChange();
  return n;
}

bool FdLine::readable() {
  if (input_.size() != 0) return true;
  if (!connected() || inputEnded_ || !hostMayHaveInput_) return false;
  dropInput();
  fillInput(in_.size());
  return input_.size() != 0;
}

std::size_t FdLine::fillInput(std::size_t most) {
  const std::size_t got = receive(in_.data(), std::min(most, in_.size()));
  input_.end = in_.data() + got;
  return got;
}

void FdLine::discardInput() {
  dropInput();
  if (!connected() || inputEnded_) return;
  // What the host holds now, and no more: a byte the peer sends from here
  // on is the caller's next key.
  int waiting = 0;
  if (ioctl(inFd_, FIONREAD, &waiting) != 0) return;
  for (auto left = static_cast<std::size_t>(waiting); left > 0;) {
    const std::size_t got = fillInput(left);
    dropInput();
    if (got == 0) break;
    left -= std::min(got, left);
  }
}

std::size_t FdLine::receive(uint8_t* buffer, std::size_t max) {
  // The input, its end and (for some lines) the caller's presence move here.
  noteStateChange();
  for (;;) {
    ssize_t n = hostRead(buffer, max);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      if (trace::on(trace::Topic::line)) [[unlikely]]
        traceBytes("<- ", buffer, static_cast<std::size_t>(n), speaksTelnet());
      hostBytes_ += static_cast<std::size_t>(n);
      // A read that did not fill the buffer took all the host had.
      if (static_cast<std::size_t>(n) < max) hostMayHaveInput_ = !toldByPolls_;
      return static_cast<std::size_t>(n);
    }
    // Nothing waiting, or the peer has closed (end of file, reset, hang-up).
    if (n == 0 || !wouldBlock(errno)) {
      if (trace::on(trace::Topic::line)) [[unlikely]]
        trace::write(trace::Topic::line, n == 0 ? "<- end of input: the caller's end has closed"
                                                : "<- read failed: " + std::string(std::strerror(errno)));
      inputEnded_ = true;
    } else {
      hostMayHaveInput_ = !toldByPolls_;
    }
    return 0;
  }
}

void FdLine::queueInput(const uint8_t* data, std::size_t count) {
  count = std::min(count, static_cast<std::size_t>(in_.data() + in_.size() - input_.end));
  std::memcpy(input_.end, data, count);
  input_.end += count;
  noteStateChange();
}

std::size_t FdLine::write(const uint8_t* data, std::size_t count) {
  // The UART's usual case, kept short: one byte for a line that sends bytes
  // as they are, with room left after it (so nothing needs flushing).
  if (count == 1 && window_.hasRoom()) {
    window_.put(*data);
    return 1;
  }
  if (discarding()) return count;
  std::size_t taken = queue(data, count);
  if (outputRoom() < bytesPerByte_) {
    flush();
    if (discarding()) return count;
    taken += queue(data + taken, count - taken);
  }
  return taken;
}

std::size_t FdLine::queue(const uint8_t* data, std::size_t count) {
  count = std::min(count, outputRoom());
  queueOutput(data, count);
  return count;
}

void FdLine::queueOutput(const uint8_t* data, std::size_t count) {
  if (out_.size() - outEnd() < count) makeRoom(count);
  std::memcpy(window_.next, data, count);
  setOutEnd(outEnd() + count);
}

void FdLine::makeRoom(std::size_t count) {
  std::size_t pending = pendingOutput();
  std::memmove(out_.data(), out_.data() + outHead_, pending);
  outHead_ = 0;
  if (out_.size() < pending + count) out_.resize(pending + count);
  setOutEnd(pending);
}

// Every change of the output buffer or of the connection comes here, and
// with it any change of carrier, DSR and CTS.
void FdLine::openWindow() {
  noteStateChange();
  window_.end = window_.next;
  if (bytesPerByte_ != 1 || discarding()) return;
  std::size_t limit = std::min(out_.size(), outHead_ + kOutputCapacity - 1);
  if (outEnd() < limit) window_.end = out_.data() + limit;
}

void FdLine::flush() {
  while (pendingOutput() > 0 && canSend()) {
    ssize_t n = hostWrite(out_.data() + outHead_, pendingOutput());
    if (n > 0) {
      if (trace::on(trace::Topic::line)) [[unlikely]]
        traceBytes("-> ", out_.data() + outHead_, static_cast<std::size_t>(n), speaksTelnet());
      hostBytes_ += static_cast<std::size_t>(n);
      outHead_ += static_cast<std::size_t>(n);
      if (outHead_ < outEnd()) break;  // the host is full for now
      dropOutput();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && wouldBlock(errno)) {
      break;
    } else {
      // The peer is gone (broken pipe, reset, hang-up): nothing queued can
      // reach it any more.
      if (trace::on(trace::Topic::line)) [[unlikely]]
        trace::write(trace::Topic::line, "-> write failed: " +
                                             std::string(n < 0 ? std::strerror(errno) : "nothing taken") +
                                             "; output dropped");
      outputFailed_ = true;
      dropOutput();
    }
  }
  if (hangingUp_ && (pendingOutput() == 0 || !canSend())) finishHangUp();
  openWindow();
}

ssize_t FdLine::hostRead(uint8_t* buffer, std::size_t max) { return ::read(inFd_, buffer, max); }

ssize_t FdLine::hostWrite(const uint8_t* data, std::size_t count) { return ::write(outFd_, data, count); }

void FdLine::setDtr(bool on) {
  bool wasOn = dtr_;
  dtr_ = on;
  if (wasOn && !on && connected()) hangUp();
}

void FdLine::hangUp() {
  // The caller is gone at once; what the UART already sent still leaves.
  hangingUp_ = true;
  openWindow();
  dropInput();
  flush();
}

void FdLine::finishHangUp() {
  hangingUp_ = false;
  // Others may go on using a descriptor handed down to the line.
  if (!owned_) restoreHostState();
  release();
  openWindow();
}

void FdLine::release() { closeDescriptors(); }

void FdLine::closeDescriptors() {
  if (inFd_ >= 0) close(inFd_);
  if (outFd_ >= 0 && outFd_ != inFd_) close(outFd_);
  forgetDescriptors();
  dropOutput();
  dropInput();
}

void FdLine::restoreHostState() {
  if (savedOutFlags_ >= 0) fcntl(outFd_, F_SETFL, savedOutFlags_);
  if (savedInFlags_ >= 0) fcntl(inFd_, F_SETFL, savedInFlags_);
}

void FdLine::drainOutput() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDrainLimitMillis);
  while (pendingOutput() > 0 && canSend()) {
    flush();
    if (pendingOutput() == 0 || !canSend()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd waiting{outFd_, POLLOUT, 0};
    int ready = poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left, kDrainPatienceMillis)));
    if (ready < 0 && errno == EINTR) continue;
    // Stop when the host took nothing for a while or cannot take more.
    if (ready <= 0 || (waiting.revents & POLLOUT) == 0) break;
  }
}

void FdLine::endLine() {
  drainOutput();
  if (hangingUp_) {
    finishHangUp();
  } else if (inFd_ >= 0 && owned_) {
    closeDescriptors();
  } else if (inFd_ >= 0) {
    restoreHostState();
    forgetDescriptors();
  }
}

int FdLine::pollFd() const {
  if (canSend() && pendingOutput() > 0) return outFd_;
  return (pollEvents() & POLLIN) != 0 ? inFd_ : -1;
}

void FdLine::notePolled(const pollfd& polled) {
  toldByPolls_ = true;
  // A poll that did not ask about the input tells nothing of it.
  if (polled.fd != inFd_ || (polled.events & POLLIN) == 0) {
    hostMayHaveInput_ = true;
    return;
  }
  // An end or an error is read as well: the read records it.
  hostMayHaveInput_ = (polled.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

short FdLine::pollEvents() const {
  bool input = connected() && !inputEnded_ && wantsInput();
  if (canSend() && pendingOutput() > 0)
    return static_cast<short>(POLLOUT | (input && outFd_ == inFd_ ? POLLIN : 0));
  return input ? POLLIN : 0;
}

}  // namespace pc
