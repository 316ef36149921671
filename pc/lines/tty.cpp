// A serial terminal as the line: raw bytes, the UART's speed and framing
// through termios, the modem lines through ioctl.
//
// The kit does its own flow control (RTS/CTS through the UART model, XON/XOFF
// in its rings), so the terminal does none. The terminal ignores DCD for
// reading (CLOCAL) and keeps DTR when closed: carrier is the real DCD, and
// only dropping DTR hangs up, as the door decides. A terminal without modem
// lines (a pseudo-terminal handed down by the host) has carrier while it is
// open, and dropping DTR closes it.
#include "pc/lines/tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pc/lines/fd.h"

namespace pc {
namespace {

struct Speed {
  uint32_t baud;
  speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

speed_t nearestSpeed(uint32_t baud) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& speed : kSpeeds) {
    if (std::labs(static_cast<long>(speed.baud) - static_cast<long>(baud)) <
        std::labs(static_cast<long>(best->baud) - static_cast<long>(baud)))
      best = &speed;
  }
  return best->code;
}

tcflag_t characterSize(uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

tcflag_t parityFlags(uint8_t parity) {
  switch (parity) {
    case 1: return PARENB | PARODD;
    case 2: return PARENB;
#ifdef CMSPAR
    case 3: return PARENB | CMSPAR | PARODD;
    case 4: return PARENB | CMSPAR;
#endif
    default: return 0;
  }
}

termios rawLineMode(termios mode) {
  cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  mode.c_cflag &= ~(CRTSCTS | HUPCL);
  mode.c_iflag &= ~(IXOFF | IXANY);
  // One byte satisfies a read, so an empty non-blocking read says "nothing
  // yet" rather than "end of file".
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

class TtyLine final : public FdLine {
 public:
  TtyLine(int fd, bool owned, const termios& saved) : FdLine(fd, fd, owned), saved_(saved) {
    hasModemLines_ = ioctl(fd, TIOCMGET, &status_) == 0;
  }
  ~TtyLine() override { endLine(); }

  // The modem status is read again at each flush (the machine's poll points).
  void flush() override {
    FdLine::flush();
    if (hasModemLines_ && connected()) ioctl(inFd(), TIOCMGET, &status_);
    noteStateChange();
  }

  // The line's own state, and the terminal's modem lines where it has them.
  uint8_t modemLines() const override {
    using namespace modem_line;
    return static_cast<uint8_t>((connectionOpen() && modemLine(TIOCM_CD) ? kDcd : 0) |
                                (connectionOpen() && modemLine(TIOCM_DSR) ? kDsr : 0) |
                                (hasRoom() && modemLine(TIOCM_CTS) ? kCts : 0) |
                                (hasModemLines_ && (status_ & TIOCM_RI) != 0 ? kRi : 0));
  }

  void setDtr(bool on) override {
    setModemLine(TIOCM_DTR, on);
    FdLine::setDtr(on);
  }
  void setRts(bool on) override { setModemLine(TIOCM_RTS, on); }

  void setLineSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) override {
    termios mode{};
    if (!connected() || tcgetattr(inFd(), &mode) != 0) return;
    applyLineSettings(mode, baud, dataBits, parity, stopBits);
    tcsetattr(inFd(), TCSANOW, &mode);
  }

  void sendBreak() override {
    if (connected()) tcsendbreak(inFd(), 0);
  }

 protected:
  // With modem lines the dropped DTR is the hang-up and the terminal stays
  // open for the next call.
  void hangUp() override {
    if (!hasModemLines_) FdLine::hangUp();
  }
  // A terminal handed down gets its mode back.
  void restoreHostState() override {
    tcsetattr(inFd(), TCSANOW, &saved_);
    FdLine::restoreHostState();
  }

 private:
  // A line the terminal does not have reads as up.
  bool modemLine(int line) const { return !hasModemLines_ || (status_ & line) != 0; }
  void setModemLine(int line, bool on) {
    if (hasModemLines_ && connected()) ioctl(inFd(), on ? TIOCMBIS : TIOCMBIC, &line);
  }

  termios saved_;
  bool hasModemLines_ = false;
  int status_ = 0;
};

}  // namespace

void applyLineSettings(termios& mode, uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
  if (baud != 0) {
    cfsetispeed(&mode, nearestSpeed(baud));
    cfsetospeed(&mode, nearestSpeed(baud));
  }
  mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
  mode.c_cflag &= ~CMSPAR;
#endif
  mode.c_cflag |= characterSize(dataBits) | parityFlags(parity) | (stopBits == 2 ? CSTOPB : 0);
}

std::unique_ptr<Line> makeTtyLine(int fd, bool owned, std::string& error) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    error = std::string("not a terminal: ") + std::strerror(errno);
    return nullptr;
  }
  termios mode = rawLineMode(saved);
  tcsetattr(fd, TCSANOW, &mode);
  return std::make_unique<TtyLine>(fd, owned, saved);
}

std::unique_ptr<Line> openTtyLine(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto line = makeTtyLine(fd, true, error);
  if (line == nullptr) {
    close(fd);
    error = path + ": " + error;
  }
  return line;
}

}  // namespace pc
