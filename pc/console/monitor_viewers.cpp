#include "pc/console/monitor_viewers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc::monitor {

Viewer::Viewer(int socket, int64_t now) : fd(socket), connectedAt(now) {}

Viewer::~Viewer() { ::close(fd); }

void Viewer::queue(std::string_view frames) {
  const bool drawing = static_cast<FrameType>(frames[0]) == FrameType::display;
  if (drawing && owed() > 0) {
    behind = true;
    return;
  }
  out += frames;
}

bool Viewer::sendOwed() {
  while (owed() > 0) {
    ssize_t n = ::send(fd, out.data() + sent, owed(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return false;
    }
  }
  if (owed() == 0) {
    out.clear();
    sent = 0;
    // Caught up: drawn whole at the next render.
    if (behind) {
      behind = false;
      fresh = true;
    }
  }
  return true;
}

namespace {

// Whether the next rendering for a terminal size goes to the viewer.
bool drawnWith(const Viewer& viewer, TerminalSize size) {
  return viewer.watching() && !viewer.behind && sameSize(viewer.size, size);
}

}  // namespace

void Drawings::draw(const Video& video, std::list<Viewer>& viewers,
                    const std::function<void(Viewer&)>& send) {
  fit(viewers);
  for (Drawing& drawing : drawings_) drawOne(drawing, video, viewers, send);
}

// A drawing for each terminal size a viewer watches with, and no more.
void Drawings::fit(const std::list<Viewer>& viewers) {
  std::erase_if(drawings_, [&](const Drawing& drawing) {
    return std::none_of(viewers.begin(), viewers.end(),
                        [&](const Viewer& v) { return v.watching() && sameSize(v.size, drawing.size); });
  });
  for (const Viewer& viewer : viewers) {
    if (!viewer.watching()) continue;
    if (std::none_of(drawings_.begin(), drawings_.end(),
                     [&](const Drawing& d) { return sameSize(d.size, viewer.size); }))
      drawings_.push_back({viewer.size, {}});
  }
}

// One rendering for the drawing's viewers that are not behind: the change
// for those in step, the whole screen for those that join.
void Drawings::drawOne(Drawing& drawing, const Video& video, std::list<Viewer>& viewers,
                       const std::function<void(Viewer&)>& send) {
  bool anyInStep = false, anyFresh = false;
  for (const Viewer& viewer : viewers) {
    if (drawnWith(viewer, drawing.size)) (viewer.fresh ? anyFresh : anyInStep) = true;
  }
  if (!anyInStep && !anyFresh) return;
  std::string change, whole;
  std::string_view update = drawing.renderer.render(video, drawing.size);
  if (anyInStep && !update.empty()) appendFrame(change, FrameType::display, update);
  if (anyFresh) appendFrame(whole, FrameType::display, drawing.renderer.wholeScreen(video, drawing.size));
  for (Viewer& viewer : viewers) {
    if (!drawnWith(viewer, drawing.size)) continue;
    const std::string& frame = viewer.fresh ? whole : change;
    viewer.fresh = false;
    if (frame.empty()) continue;
    viewer.queue(frame);
    send(viewer);
  }
}

}  // namespace pc::monitor
