// The monitor console.
//
// The door never waits for a viewer. Every socket is non-blocking; what a
// viewer has not taken yet waits in its own bounded backlog, and a viewer
// whose backlog would overflow is dropped from the drawing until it has
// taken what is there, then drawn whole again. With nobody watching only
// the listening socket is in the idle wait, and drawing costs nothing.
//
// The machine waits on one descriptor per console: an epoll set of the
// listening socket and the viewers, which is readable while any of them
// has something for the console.
#include "pc/console/monitor.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/console/keys.h"
#include "pc/console/monitor_protocol.h"
#include "pc/console/render.h"
#include "pc/console/screen_text.h"

namespace pc {
namespace {

// Connections at once, viewers and those not yet past their first frame:
// a sysop's few terminals, with room for a listing running beside them.
constexpr std::size_t kMaxConnections = 32;
// Connections a moment's burst may leave waiting to be taken.
constexpr int kListenBacklog = 16;
// What a viewer may owe: several full drawings of the largest screen. A
// viewer this far behind is sent nothing more until it has caught up.
constexpr std::size_t kViewerBacklog = 512 * 1024;
// One read from a viewer; its frames are small.
constexpr std::size_t kReadSize = 16 * 1024;
constexpr int kEventsPerLook = 16;

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Viewer {
  explicit Viewer(int socket) : fd(socket) {}
  ~Viewer() { ::close(fd); }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  std::size_t owed() const { return out.size() - sent; }

  int fd;
  monitor::FrameReader reader{monitor::Sender::viewer};
  std::unique_ptr<KeyDecoder> decoder;  // once attached
  TerminalSize size;
  ScreenRenderer renderer;
  std::string out;  // whole frames; out[0, sent) has gone
  std::size_t sent = 0;
  bool wantsOut = false;  // writability is in the epoll set
  bool behind = false;    // its drawing waits until out has gone
  bool typing = false;    // the role it was told
  bool told = false;      // whether it was told one
  bool finished = false;  // it is closed once out has gone
  bool dead = false;      // closed at the end of this look
  int64_t settleAt = -1;  // when a key sequence cut short is taken as it stands
};

class MonitorConsole final : public Console {
 public:
  MonitorConsole(std::shared_ptr<MonitorSocket> socket, std::string program)
      : socket_(std::move(socket)), program_(std::move(program)), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    watch(socket_->fd(), EPOLLIN, nullptr);
  }
  ~MonitorConsole() override { restore(); }

  int inputFd() const override { return epoll_; }

  void takeInput(Keyboard& keyboard) override {
    if (ended_) return;
    epoll_event events[kEventsPerLook];
    int count = epoll_wait(epoll_, events, kEventsPerLook, 0);
    for (int i = 0; i < count; ++i) {
      auto* viewer = static_cast<Viewer*>(events[i].data.ptr);
      if (viewer == nullptr) {
        acceptViewers();
        continue;
      }
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(*viewer, keyboard);
      if ((events[i].events & EPOLLOUT) && !viewer->dead) send(*viewer);
    }
    settleKeys(keyboard);
    dropDead();
  }

  void render(const Video& video) override {
    video_ = &video;  // for the drawing of viewers to come, and the listing
    if (viewers_.empty() || ended_) return;
    for (Viewer& viewer : viewers_) draw(viewer);
    dropDead();
  }

  void restore() override {
    if (ended_) return;
    ended_ = true;
    for (Viewer& viewer : viewers_) {
      std::string said;
      monitor::appendFrame(said, monitor::FrameType::end, "the door has ended\n");
      queue(viewer, said);
      send(viewer);
    }
    viewers_.clear();
    socket_->close();
    ::close(epoll_);
  }

 private:
  void watch(int fd, uint32_t events, Viewer* viewer) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = viewer;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  void acceptViewers() {
    for (;;) {
      int fd = accept4(socket_->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (viewers_.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      Viewer& viewer = viewers_.emplace_back(fd);
      watch(fd, EPOLLIN, &viewer);
    }
  }

  void readFrom(Viewer& viewer, Keyboard& keyboard) {
    char buffer[kReadSize];
    ssize_t n = recv(viewer.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return leave(viewer);
    if (n < 0) return;
    if (!viewer.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) return leave(viewer);
    while (auto frame = viewer.reader.next()) {
      if (!take(viewer, *frame, keyboard)) return leave(viewer);
    }
  }

  // False for a frame that ends the viewer's connection.
  bool take(Viewer& viewer, const monitor::Frame& frame, Keyboard& keyboard) {
    if (viewer.finished) return true;  // a query answered: the rest is ignored
    using monitor::FrameType;
    if (!viewer.decoder) {
      if (frame.type == FrameType::query && monitor::parseQuery(frame.payload)) {
        std::string answer;
        monitor::appendFrame(answer, FrameType::info, info());
        queue(viewer, answer);
        viewer.finished = true;
        send(viewer);
        return true;
      }
      std::optional<std::string> terminalType;
      if (frame.type != FrameType::attach || !(terminalType = monitor::parseAttach(frame.payload)))
        return false;
      // Drawn at the next render, by when its size has come too.
      viewer.decoder = std::make_unique<KeyDecoder>(*terminalType);
      passKeyboard();
      return true;
    }
    if (frame.type == FrameType::size) {
      std::optional<TerminalSize> size = monitor::parseSize(frame.payload);
      if (!size) return false;
      viewer.size = *size;
      return true;
    }
    if (frame.type != FrameType::keys || frame.payload.empty()) return false;
    if (viewer.typing) press(keyboard, viewer.decoder->feed(frame.payload));
    viewer.settleAt = viewer.decoder->waiting() ? nowMillis() + viewer.decoder->waitMillis() : -1;
    return true;
  }

  static void press(Keyboard& keyboard, const std::vector<Keystroke>& keys) {
    // A full buffer drops the key, as on the PC; the viewer hears no beep.
    for (const Keystroke& key : keys) keyboard.push(key);
  }

  // A sequence the typist's terminal cut short (a lone ESC) is taken as it
  // stands once its time is up.
  void settleKeys(Keyboard& keyboard) {
    for (Viewer& viewer : viewers_) {
      if (viewer.settleAt < 0 || nowMillis() < viewer.settleAt) continue;
      viewer.settleAt = -1;
      std::vector<Keystroke> keys = viewer.decoder->flush();
      if (viewer.typing) press(keyboard, keys);
    }
  }

  // The keyboard belongs to the viewer attached longest; each viewer whose
  // role changed is told.
  void passKeyboard() {
    bool given = false;
    for (Viewer& viewer : viewers_) {
      if (!viewer.decoder || viewer.dead) continue;
      const bool typing = !given;
      given = true;
      if (viewer.told && typing == viewer.typing) continue;
      viewer.typing = typing;
      viewer.told = true;
      std::string role;
      monitor::appendFrame(role, monitor::FrameType::role, std::string(1, typing ? '\1' : '\0'));
      queue(viewer, role);
      send(viewer);
    }
  }

  std::string info() const {
    std::string text = "program=" + program_ + "\npid=" + std::to_string(getpid()) + "\nviewers=" +
                       std::to_string(std::count_if(viewers_.begin(), viewers_.end(),
                                                    [](const Viewer& v) { return v.decoder != nullptr; })) +
                       "\n";
    if (video_ != nullptr) {
      std::string screen = screenText(*video_);
      text += "screen=" + screen.substr(0, screen.find('\n')) + "\n";
    }
    return text;
  }

  void draw(Viewer& viewer) {
    if (!viewer.decoder || viewer.behind || viewer.finished || viewer.dead) return;
    std::string_view update = viewer.renderer.render(*video_, viewer.size);
    if (update.empty()) return;
    std::string frame;
    monitor::appendFrame(frame, monitor::FrameType::display, update);
    queue(viewer, frame);
    send(viewer);
  }

  // Adds whole frames to what the viewer is owed; a viewer that would owe
  // more than its backlog keeps only the frame it is taking now, and gets
  // no drawing until that has gone.
  void queue(Viewer& viewer, std::string_view frames) {
    if (viewer.owed() + frames.size() <= kViewerBacklog) {
      viewer.out += frames;
      return;
    }
    viewer.out.resize(endOfFrameAt(viewer.out, viewer.sent));
    viewer.behind = true;
    viewer.renderer.invalidate();
  }

  // Where the frame holding offset at ends; at itself on a frame boundary.
  static std::size_t endOfFrameAt(const std::string& frames, std::size_t at) {
    std::size_t start = 0;
    while (start < at) {
      uint32_t length = 0;
      for (std::size_t i = 4; i >= 1; --i) length = length << 8 | static_cast<uint8_t>(frames[start + i]);
      start += monitor::kHeaderSize + length;
    }
    return start;
  }

  void send(Viewer& viewer) {
    while (viewer.owed() > 0) {
      ssize_t n =
          ::send(viewer.fd, viewer.out.data() + viewer.sent, viewer.owed(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        viewer.sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        return leave(viewer);
      }
    }
    if (viewer.owed() == 0) {
      viewer.out.clear();
      viewer.sent = 0;
      if (viewer.finished) return leave(viewer);
      if (viewer.behind) {
        viewer.behind = false;
        if (video_ != nullptr) draw(viewer);
        if (viewer.dead || viewer.owed() > 0) return;
      }
    }
    const bool wantsOut = viewer.owed() > 0;
    if (wantsOut == viewer.wantsOut) return;
    viewer.wantsOut = wantsOut;
    epoll_event event{};
    event.events = EPOLLIN | (wantsOut ? EPOLLOUT : 0u);
    event.data.ptr = &viewer;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, viewer.fd, &event);
  }

  // The viewer is closed at the end of the look; the keyboard passes on.
  void leave(Viewer& viewer) {
    if (viewer.dead) return;
    viewer.dead = true;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, viewer.fd, nullptr);
    if (viewer.typing) {
      viewer.typing = false;
      passKeyboard();
    }
  }

  void dropDead() {
    viewers_.remove_if([](const Viewer& viewer) { return viewer.dead; });
  }

  std::shared_ptr<MonitorSocket> socket_;
  std::string program_;
  int epoll_;
  std::list<Viewer> viewers_;  // in the order they came; a list keeps them in place
  const Video* video_ = nullptr;
  bool ended_ = false;
};

bool isOwnSocket(const struct stat& status) { return S_ISSOCK(status.st_mode) && status.st_uid == geteuid(); }

// Whether a listener answers at the socket address: a door that still runs.
// ECONNREFUSED is a socket nobody listens on any more.
bool answers(const sockaddr_un& address, int& failure) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  failure = errno;
  ::close(probe);
  return connected;
}

}  // namespace

std::shared_ptr<MonitorSocket> MonitorSocket::open(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "monitor socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
            " bytes long: \"" + path + "\"";
    return nullptr;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) {
    int failure = 0;
    if (!isOwnSocket(status)) {
      error = path + " exists and is not a socket of this user: not replaced";
      return nullptr;
    }
    if (answers(address, failure)) {
      error = path + ": another program serves its screen there";
      return nullptr;
    }
    if (failure != ECONNREFUSED) {
      error = path + ": cannot tell whether the socket there is in use: " + std::strerror(failure);
      return nullptr;
    }
    if (unlink(path.c_str()) != 0) {
      error = path + ": cannot remove the stale socket: " + std::strerror(errno);
      return nullptr;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Owner only from the start: the socket never exists with looser modes.
  const mode_t savedMask = umask(0177);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int failure = errno;
  umask(savedMask);
  if (!bound || listen(fd, kListenBacklog) != 0 || lstat(path.c_str(), &status) != 0) {
    error = "cannot listen for monitors at " + path + ": " + std::strerror(bound ? errno : failure);
    if (fd >= 0) ::close(fd);
    if (bound) unlink(path.c_str());
    return nullptr;
  }
  return std::shared_ptr<MonitorSocket>(new MonitorSocket(fd, path, status.st_dev, status.st_ino));
}

void MonitorSocket::close() {
  if (fd_ < 0) return;
  struct stat status {};
  if (lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
    unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::unique_ptr<Console> makeMonitorConsole(std::shared_ptr<MonitorSocket> socket, std::string program) {
  return std::make_unique<MonitorConsole>(std::move(socket), std::move(program));
}

}  // namespace pc
