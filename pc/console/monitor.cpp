// The monitor console: the viewers that come to the listening socket, what
// they say, and the keyboard they share (monitor_viewers.h says how they
// are drawn without the door waiting for any of them). With nobody
// watching only the listening socket is in the idle wait, and drawing
// costs nothing.
//
// The machine waits on one descriptor per console: an epoll set of the
// listening socket and the viewers, which is readable while any of them
// has something for the console. The typist's keys go to the keyboard
// buffer as far as it has room; while some wait, its socket is left out
// of the set and keeps the rest.
#include "pc/console/monitor.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/console/keys.h"
#include "pc/console/monitor_protocol.h"
#include "pc/console/monitor_viewers.h"
#include "pc/console/render.h"
#include "pc/console/screen_text.h"

namespace pc {
namespace {

// Connections at once, viewers and those not yet past their first frame:
// a sysop's few terminals, with room for a listing running beside them.
constexpr std::size_t kMaxConnections = 32;
// A viewer sends its first frame (attach or query) as it connects: a
// connection silent this long is no viewer (a stuck tool, a probe) and
// only holds a place.
constexpr int64_t kIntroductionMillis = 3000;
// One read from a viewer; its frames are small.
constexpr std::size_t kReadSize = 16 * 1024;
constexpr int kEventsPerLook = 16;

using monitor::Viewer;

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class MonitorConsole final : public Console {
 public:
  MonitorConsole(std::shared_ptr<MonitorSocket> socket, std::string program)
      : socket_(std::move(socket)), program_(std::move(program)), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    watch(socket_->fd(), EPOLLIN, nullptr);
  }
  ~MonitorConsole() override { restore(); }

  int inputFd() const override { return epoll_; }
  bool keysWaiting() const override { return !ended_ && !typed_.empty(); }
  // A sequence to settle, or a silent connection to drop.
  int64_t millisToNextDue() const override {
    if (ended_) return -1;
    std::optional<int64_t> due;
    for (const Viewer& viewer : viewers_) {
      if (viewer.dead) continue;
      std::optional<int64_t> at;
      if (viewer.settleAt >= 0) at = viewer.settleAt;
      if (!viewer.introduced()) at = std::min(at.value_or(INT64_MAX), viewer.connectedAt + kIntroductionMillis);
      if (at && (!due || *at < *due)) due = at;
    }
    return due ? std::max<int64_t>(*due - nowMillis(), 0) : -1;
  }

  void takeInput(Keyboard& keyboard) override {
    if (ended_) return;
    pressTyped(keyboard);
    epoll_event events[kEventsPerLook];
    int count = epoll_wait(epoll_, events, kEventsPerLook, 0);
    for (int i = 0; i < count; ++i) {
      auto* viewer = static_cast<Viewer*>(events[i].data.ptr);
      if (viewer == nullptr) {
        acceptViewers();
        continue;
      }
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(*viewer);
      if ((events[i].events & EPOLLOUT) && !viewer->dead) send(*viewer);
    }
    settleKeys();
    dropStrangers();
    pressTyped(keyboard);
    dropDead();
  }

  void render(const Video& video) override {
    video_ = &video;  // for the listing
    if (viewers_.empty() || ended_) return;
    drawings_.draw(video, viewers_, [this](Viewer& viewer) { send(viewer); });
    dropDead();
  }

  void restore() override {
    if (ended_) return;
    ended_ = true;
    for (Viewer& viewer : viewers_) {
      std::string said;
      monitor::appendFrame(said, monitor::FrameType::end, "the door has ended\n");
      viewer.queue(said);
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

  // What the epoll set waits for on the viewer: its frames, unless it is
  // the typist and its keys wait for room, and room for what it is owed.
  void followEvents(Viewer& viewer) {
    if (viewer.dead) return;
    const bool held = viewer.typing && !typed_.empty();
    const uint32_t events = (held ? 0u : EPOLLIN) | (viewer.owed() > 0 ? EPOLLOUT : 0u);
    if (events == viewer.events) return;
    viewer.events = events;
    epoll_event event{};
    event.events = events;
    event.data.ptr = &viewer;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, viewer.fd, &event);
  }

  std::size_t connections() const {
    return static_cast<std::size_t>(
        std::count_if(viewers_.begin(), viewers_.end(), [](const Viewer& v) { return !v.dead; }));
  }

  void acceptViewers() {
    for (;;) {
      int fd = accept4(socket_->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (connections() >= kMaxConnections && !makeRoom()) {
        ::close(fd);
        continue;
      }
      Viewer& viewer = viewers_.emplace_back(fd, nowMillis());
      watch(fd, EPOLLIN, &viewer);
      // Most often its first frame has come already.
      readFrom(viewer);
    }
  }

  // With every place taken, the connection that has been silent longest
  // gives its place up: silent ones never keep a viewer out.
  bool makeRoom() {
    for (Viewer& viewer : viewers_) {
      if (viewer.dead || viewer.introduced()) continue;
      leave(viewer);
      return true;
    }
    return false;
  }

  void dropStrangers() {
    std::optional<int64_t> now;
    for (Viewer& viewer : viewers_) {
      if (viewer.dead || viewer.introduced()) continue;
      if (!now) now = nowMillis();
      if (*now - viewer.connectedAt >= kIntroductionMillis) leave(viewer);
    }
  }

  void readFrom(Viewer& viewer) {
    char buffer[kReadSize];
    ssize_t n = recv(viewer.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return leave(viewer);
    if (n < 0) return;
    if (!viewer.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) return leave(viewer);
    while (auto frame = viewer.reader.next()) {
      if (!take(viewer, *frame)) return leave(viewer);
    }
  }

  // False for a frame that ends the viewer's connection.
  bool take(Viewer& viewer, const monitor::Frame& frame) {
    if (viewer.finished) return true;  // a query answered: the rest is ignored
    using monitor::FrameType;
    if (!viewer.decoder) {
      if (frame.type == FrameType::query && monitor::parseQuery(frame.payload)) {
        std::string answer;
        monitor::appendFrame(answer, FrameType::info, info());
        viewer.queue(answer);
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
      if (!monitor::sameSize(*size, viewer.size)) viewer.fresh = true;  // drawn with another drawing now
      viewer.size = *size;
      return true;
    }
    if (frame.type != FrameType::keys || frame.payload.empty()) return false;
    if (viewer.typing) press(viewer.decoder->feed(frame.payload));
    viewer.settleAt = viewer.decoder->waiting() ? nowMillis() + viewer.decoder->waitMillis() : -1;
    return true;
  }

  // The typist's keys wait here for room in the keyboard buffer; the
  // viewer hears nothing of a full buffer.
  void press(const std::vector<Keystroke>& keys) { typed_.insert(typed_.end(), keys.begin(), keys.end()); }

  void pressTyped(Keyboard& keyboard) {
    while (!typed_.empty() && keyboard.push(typed_.front())) typed_.pop_front();
    for (Viewer& viewer : viewers_)
      if (viewer.typing) followEvents(viewer);
  }

  // A sequence the typist's terminal cut short (a lone ESC) is taken as it
  // stands once its time is up.
  void settleKeys() {
    for (Viewer& viewer : viewers_) {
      if (viewer.settleAt < 0 || nowMillis() < viewer.settleAt) continue;
      viewer.settleAt = -1;
      std::vector<Keystroke> keys = viewer.decoder->flush();
      if (viewer.typing) press(keys);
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
      viewer.queue(role);
      send(viewer);
    }
  }

  std::string info() const {
    std::string text = "program=" + program_ + "\npid=" + std::to_string(getpid()) + "\nviewers=" +
                       std::to_string(std::count_if(viewers_.begin(), viewers_.end(),
                                                    [](const Viewer& v) { return v.watching(); })) +
                       "\n";
    if (video_ != nullptr) {
      std::string screen = screenText(*video_);
      text += "screen=" + screen.substr(0, screen.find('\n')) + "\n";
    }
    return text;
  }

  // What the viewer is owed goes as far as its socket takes it; a query
  // answered is closed once its answer has gone.
  void send(Viewer& viewer) {
    if (!viewer.sendOwed() || (viewer.finished && viewer.owed() == 0)) return leave(viewer);
    followEvents(viewer);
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
  monitor::Drawings drawings_;
  std::deque<Keystroke> typed_;  // the typist's keys, waiting for room in the buffer
  const Video* video_ = nullptr;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Console> makeMonitorConsole(std::shared_ptr<MonitorSocket> socket, std::string program) {
  return std::make_unique<MonitorConsole>(std::move(socket), std::move(program));
}

}  // namespace pc
