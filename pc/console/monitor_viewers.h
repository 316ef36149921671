// The monitor console's viewers, and the drawings they share.
//
// The door never waits for a viewer. Every socket is non-blocking; what a
// viewer's socket has not taken yet waits in its out, and a viewer that
// has not taken all of its last drawing is skipped until it has, then
// drawn whole again: its socket's buffer is its backlog. The screen is
// rendered once for all the viewers of a terminal size, and not at all
// while none of them is in step.
#pragma once

#include <sys/epoll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console/keys.h"
#include "pc/console/monitor_protocol.h"
#include "pc/console/render.h"

namespace pc {

class Video;

namespace monitor {

inline bool sameSize(TerminalSize a, TerminalSize b) { return a.rows == b.rows && a.columns == b.columns; }

// One connection to the monitor socket, from its first frame to its end.
struct Viewer {
  Viewer(int socket, int64_t now);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  std::size_t owed() const { return out.size() - sent; }
  // Past its first frame: a viewer attached, or a query answered.
  bool introduced() const { return decoder != nullptr || finished; }
  bool watching() const { return decoder != nullptr && !finished && !dead; }

  // Adds whole frames to what the viewer is owed. A drawing is added only
  // when the viewer owes nothing: else it gets no drawing until all it
  // owes has gone. Other frames are small and always added.
  void queue(std::string_view frames);
  // Sends what it is owed as far as its socket takes it now; false when
  // the connection has failed.
  bool sendOwed();

  int fd;
  int64_t connectedAt;
  FrameReader reader{Sender::viewer};
  std::unique_ptr<KeyDecoder> decoder;  // once attached
  TerminalSize size;
  std::string out;  // whole frames; out[0, sent) has gone
  std::size_t sent = 0;
  uint32_t events = EPOLLIN;  // what the epoll set waits for on it
  bool fresh = true;          // its next drawing is the whole screen
  bool behind = false;        // its drawing waits until out has gone
  bool typing = false;        // the role it was told
  bool told = false;          // whether it was told one
  bool finished = false;      // it is closed once out has gone
  bool dead = false;          // closed at the end of this look
  int64_t settleAt = -1;      // when a key sequence cut short is taken as it stands
};

// The renderings shared by the viewers of each terminal size.
class Drawings {
 public:
  // Brings every watching viewer that is not behind up to date with video:
  // each viewer given a frame is passed to send.
  void draw(const Video& video, std::list<Viewer>& viewers, const std::function<void(Viewer&)>& send);

 private:
  struct Drawing {
    TerminalSize size;
    ScreenRenderer renderer;
  };

  void fit(const std::list<Viewer>& viewers);
  void drawOne(Drawing& drawing, const Video& video, std::list<Viewer>& viewers,
               const std::function<void(Viewer&)>& send);

  std::vector<Drawing> drawings_;
};

}  // namespace monitor
}  // namespace pc
