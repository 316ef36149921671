// The monitor console and its socket, with viewers played by the test on
// real Unix sockets.
#include "pc/console/monitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "caller_terminal.h"
#include "patience.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/console/monitor_protocol.h"
#include "pc/console/render.h"
#include "pc/console/screen_text.h"
#include "pc/lines/line.h"

namespace {

using pc::monitor::Frame;
using pc::monitor::FrameType;

// Extended keys' scan codes and the shift flags of 0040:0017.
constexpr uint8_t kUpScan = 0x48;
constexpr uint8_t kEscScan = 0x01;
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;

// The lambda runs once, on the first call, when mkdtemp turns the X's of the pattern into a fresh
// directory. Later calls reuse that directory, so the same name gives the same path throughout the
// run.
std::string tempPath(const std::string& name) {
  static std::string dir = [] {
    char pattern[] = "/tmp/monitor-test-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir + "/" + name;
}

// Gives a connected descriptor that the caller must close, or -1 after closing its own. On a Unix
// stream socket, connect succeeds once the connection is queued, so success does not yet mean that
// the door has accepted the viewer.
int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte of sun_path is left alone, so the path stays
  // null-terminated even when it is cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A viewer as the test plays it: sends frames or raw bytes, reads the
// door's frames.
class TestViewer {
 public:
  explicit TestViewer(const std::string& path) : fd_(connectTo(path)) {}
  ~TestViewer() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // A door that has closed the connection takes nothing: no signal.
  void sendBytes(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void send(FrameType type, const std::string& payload) {
    std::string frame;
    pc::monitor::appendFrame(frame, type, payload);
    sendBytes(frame);
  }
  void attach(pc::TerminalSize size = {25, 80}) {
    send(FrameType::attach, pc::monitor::attachPayload("xterm"));
    send(FrameType::size, pc::monitor::sizePayload(size));
  }
  // Takes what has arrived, without waiting; false once the door closed it.
  bool take() {
    // Reads until the socket is empty (EAGAIN, true) or closed (0, false); any other error counts
    // as closed too. Frames that arrived before the close are kept in frames, and the query test
    // depends on that.
    char buffer[65536];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN;
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      while (auto frame = reader_.next()) frames.push_back(std::move(*frame));
    }
  }
  // Joins every display payload since the connection was made, as frames is not emptied here. To
  // see only what a change sent, a test notes the size first and looks past it.
  std::string display() const {
    std::string bytes;
    for (const Frame& frame : frames)
      if (frame.type == FrameType::display) bytes += frame.payload;
    return bytes;
  }
  // The latest role frame wins, and there is no value until one arrives. A payload of the single
  // byte 1 means that this viewer types; any other payload means that it watches.
  std::optional<bool> role() const {
    std::optional<bool> typing;
    for (const Frame& frame : frames)
      if (frame.type == FrameType::role) typing = frame.payload == std::string(1, '\1');
    return typing;
  }
  int fd() const { return fd_; }
  // The -1 keeps the destructor from closing the same number again, when it might already belong
  // to another socket.
  void leave() {
    close(fd_);
    fd_ = -1;
  }

  std::vector<Frame> frames;

 private:
  int fd_;
  pc::monitor::FrameReader reader_{pc::monitor::Sender::door};
};

class MonitorConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    path = tempPath("node" + std::to_string(++count) + ".sock");
    std::string error;
    socket = pc::MonitorSocket::open(path, error);
    ASSERT_NE(socket, nullptr) << error;
    // The console shares ownership of the socket with the fixture. The name given here comes back
    // as the "program" value when a viewer sends a query.
    console = pc::makeMonitorConsole(socket, "door");
    video.reset(pc::Adapter::vga);
    keyboard.reset();
    write("Hello", 0, 3, 0x1F);
  }

  // Puts one byte in each cell along a single row, without wrapping: "Hello" at column 0 fills
  // columns 0 to 4.
  void write(const std::string& text, int column, int row, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i)
      video.put(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  }
  // One pass of the machine: input taken, the screen drawn.
  void pass() {
    // The test plays both the door and its viewers on one thread, so the console gets its turn
    // only when a test calls this.
    console->takeInput(keyboard);
    console->render(video);
  }
  // Passes until done() holds; false when it never did.
  bool passUntil(const std::function<bool()>& done) {
    // Each try makes a pass before asking done(), which may therefore run many times. A condition
    // that consumes something, such as keys(), has to collect it outside the lambda.
    return support::waitUntil([&] {
      pass();
      return done();
    });
  }
  // Empties the keyboard, so keys that the caller does not keep are lost to later calls.
  std::vector<pc::Keystroke> keys() {
    std::vector<pc::Keystroke> taken;
    while (auto key = keyboard.pop()) taken.push_back(*key);
    return taken;
  }

  // Shared by all tests of the fixture in this process, so each one opens a socket path of its
  // own.
  static inline int count = 0;
  std::string path;
  std::shared_ptr<pc::MonitorSocket> socket;
  std::unique_ptr<pc::Console> console;
  pc::Video video;
  pc::Keyboard keyboard;
};

TEST_F(MonitorConsoleTest, AViewerSeesTheScreenAsTheTerminalDrawsItAndTheFirstOneTypes) {
  TestViewer first(path), second(path);
  first.attach();
  // The first viewer must have its role before the second attaches, or which of them types would
  // be left open. Here role() only asks whether a role has arrived; its value is checked below.
  ASSERT_TRUE(passUntil([&] { return first.take() && first.role() && !first.display().empty(); }));
  second.attach({24, 80});
  ASSERT_TRUE(passUntil([&] { return second.take() && second.role() && !second.display().empty(); }));
  EXPECT_EQ(first.role(), true);
  EXPECT_EQ(second.role(), false);
  // The same bytes as the sysop's terminal of that size gets.
  pc::ScreenRenderer full, banded;
  // The whole of what each viewer received is compared with a new renderer's first frame. This
  // holds only while the screen is unchanged since they attached, and it also shows that the
  // passes in between sent nothing more.
  EXPECT_EQ(first.display(), full.render(video, {25, 80}));
  EXPECT_EQ(second.display(), banded.render(video, {24, 80}));

  // A change reaches both as the change alone.
  write("X", 0, 3, 0x1F);
  std::string before = first.display();
  ASSERT_TRUE(passUntil([&] { return first.take() && first.display().size() > before.size(); }));
  std::string change = first.display().substr(before.size());
  EXPECT_NE(change.find('X'), std::string::npos);
  EXPECT_EQ(change.find("ello"), std::string::npos);

  // Shift+Up and F1 from the typist; the watcher's keys go nowhere.
  second.send(FrameType::keys, "w");
  // The watcher's key was sent first, so if it were let through it would show up as a wrong first
  // key or as a third one. The two sequences here make exactly two keystrokes.
  first.send(FrameType::keys, "\x1b[1;2A\x1bOP");
  std::vector<pc::Keystroke> typed;
  ASSERT_TRUE(passUntil([&] {
    for (const pc::Keystroke& key : keys()) typed.push_back(key);
    return typed.size() >= 2;
  }));
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].scanCode, kUpScan);
  EXPECT_NE(typed[0].shiftFlags & (kLeftShift | kRightShift), 0);
  EXPECT_EQ(typed[1].scanCode, 0x3B);  // F1

  // The typist leaves: the keyboard passes to the other viewer.
  first.leave();
  ASSERT_TRUE(passUntil([&] { return second.take() && second.role() == true; }));
  second.send(FrameType::keys, "\x1b");  // a lone ESC: Esc, once its time is up
  ASSERT_TRUE(passUntil([&] { return !keyboard.empty(); }));
  EXPECT_EQ(keyboard.pop()->scanCode, kEscScan);
}

// The idle call sleeps until the console's own work is due: a lone ESC to
// take as it stands, a silent connection to drop.
TEST_F(MonitorConsoleTest, TheConsoleTellsWhenItsOwnWorkIsDue) {
  TestViewer typist(path);
  typist.attach();
  ASSERT_TRUE(passUntil([&] { return typist.take() && typist.role() == true; }));
  EXPECT_EQ(console->millisToNextDue(), -1);
  typist.send(FrameType::keys, "\x1b");
  ASSERT_TRUE(passUntil([&] { return console->millisToNextDue() >= 0; }));
  EXPECT_TRUE(keyboard.empty());
  ASSERT_TRUE(passUntil([&] { return !keyboard.empty(); }));
  EXPECT_EQ(console->millisToNextDue(), -1);

  TestViewer silent(path);
  ASSERT_TRUE(passUntil([&] { return console->millisToNextDue() >= 0; }));
  EXPECT_LE(console->millisToNextDue(), 3000);
}

// The screen is rendered once for the viewers of a size: one that joins
// late is drawn whole, and the changes after it reach both terminals
// right, colours and cursor included.
TEST_F(MonitorConsoleTest, AViewerJoiningLateSharesTheDrawingAndShowsTheScreenRight) {
  TestViewer early(path), late(path);
  early.attach();
  ASSERT_TRUE(passUntil([&] { return early.take() && !early.display().empty(); }));
  write("first", 10, 10, 0x21);
  pass();
  late.attach();
  ASSERT_TRUE(passUntil([&] { return late.take() && !late.display().empty(); }));
  // The colour the early terminal was left in, on a row the late one
  // was drawn in another colour.
  write("second", 0, 20, 0x21);
  video.setCursor(3, 22);
  pass();
  write("third", 40, 24, 0x12);
  ASSERT_TRUE(passUntil([&] {
    early.take();
    late.take();
    return early.display().find("third") != std::string::npos &&
           late.display().find("third") != std::string::npos;
  }));
  for (TestViewer* viewer : {&early, &late}) {
    support::CallerTerminal terminal;
    terminal.receiveUtf8(viewer->display());
    EXPECT_EQ(terminal.screen(), pc::screenText(video).substr(0, terminal.screen().size()));
    for (auto [column, row, attr] : {std::tuple{10, 10, 0x21}, {0, 20, 0x21}, {40, 24, 0x12}})
      EXPECT_EQ(terminal.attributeAt(column, row), attr) << column << "," << row;
    EXPECT_EQ(terminal.cursorRow(), 23);
    EXPECT_EQ(terminal.cursorColumn(), 4);
  }
}

// A burst from the typist beyond the keyboard buffer waits for room: the
// program gets every key, in order.
TEST_F(MonitorConsoleTest, TheTypistsBurstWaitsForRoomInTheBuffer) {
  TestViewer typist(path);
  typist.attach();
  ASSERT_TRUE(passUntil([&] { return typist.take() && typist.role() == true; }));
  const std::string burst = "abcdefghijklmnopqrstuvwxyz0123456789";
  typist.send(FrameType::keys, burst);
  ASSERT_TRUE(passUntil([&] { return keyboard.full(); }));
  EXPECT_TRUE(console->keysWaiting());
  std::string typed;
  ASSERT_TRUE(passUntil([&] {
    if (auto key = keyboard.pop()) typed += static_cast<char>(key->character);
    return typed.size() >= burst.size();
  }));
  EXPECT_EQ(typed, burst);
  EXPECT_FALSE(console->keysWaiting());
}

TEST_F(MonitorConsoleTest, ABadViewerIsDroppedAndNobodyElse) {
  TestViewer good(path);
  good.attach();
  ASSERT_TRUE(passUntil([&] { return good.take() && !good.display().empty(); }));
  // A frame is a type letter, a four-byte length with the low byte first, and the payload. This
  // header announces 0x7fffffff bytes and nothing follows, so the door has to refuse it without
  // waiting for the payload.
  const std::string huge = std::string(1, 'K') + std::string("\xff\xff\xff\x7f", 4);
  // Bytes with embedded nulls need the explicit string length. In the last case 0x0c is 12: one
  // version byte and the 11 characters of the path. In the oversized one, 01 10 00 00 is 4097.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", "GET / HTTP/1.0\r\n\r\n"},
      {"keys before attaching", std::string("K\1\0\0\0a", 6)},
      {"a huge frame, refused by its header", huge},
      {"a frame just over the limit", std::string("K\x01\x10\0\0", 5) + std::string(4097, 'a')},
      {"another version", std::string("A\x06\0\0\0\x02xterm", 11)},
      {"an empty terminal type", std::string("A\x01\0\0\0\x01", 6)},
      {"a path for a terminal type", std::string("A\x0c\0\0\0\x01../../etc/x", 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer bad(path);
    bad.sendBytes(c.bytes);
    EXPECT_TRUE(passUntil([&] { return !bad.take(); })) << "still connected";
  }
  // An attached viewer sending a malformed size is dropped too.
  TestViewer sizeless(path);
  // A valid attach and size go first, so that the three-byte size after them is the only reason
  // for the drop.
  sizeless.attach();
  sizeless.send(FrameType::size, "abc");
  EXPECT_TRUE(passUntil([&] { return !sizeless.take(); }));

  write("still-here", 0, 5, 0x07);
  std::size_t before = good.display().size();
  ASSERT_TRUE(passUntil([&] { return good.take() && good.display().size() > before; }));
  EXPECT_NE(good.display().find("still-here"), std::string::npos);
  EXPECT_EQ(good.role(), true);
}

TEST_F(MonitorConsoleTest, ManyConnectionsAtOnceAreBoundedAndTheRestServed) {
  std::vector<std::unique_ptr<TestViewer>> crowd;
  for (int i = 0; i < 64; ++i) {
    crowd.push_back(std::make_unique<TestViewer>(path));
    // A pass after each connection gives the door its turn. A blocking connect to a full listening
    // queue would wait for room, and this same thread has to make it.
    pass();
  }
  int served = 0, refused = 0;
  for (auto& viewer : crowd) {
    if (!viewer->connected()) continue;
    viewer->attach();
  }
  ASSERT_TRUE(passUntil([&] {
    // Counted afresh on every try, since a viewer can go from waiting to served or refused. One
    // that is connected but has no display yet is in neither count, which keeps the wait going
    // until all 64 are settled.
    served = refused = 0;
    for (auto& viewer : crowd) {
      if (!viewer->connected() || !viewer->take())
        ++refused;
      else if (!viewer->display().empty())
        ++served;
    }
    return served + refused == static_cast<int>(crowd.size());
  }));
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
  // Those that left make room for new ones.
  crowd.clear();
  TestViewer late(path);
  late.attach();
  EXPECT_TRUE(passUntil([&] { return late.take() && !late.display().empty(); }));
}

TEST_F(MonitorConsoleTest, AViewerThatReadsNothingNeverHoldsTheDoorAndCatchesUpWithAFullScreen) {
  TestViewer stuck(path);
  int small = 4096;
  setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  stuck.attach();
  TestViewer other(path);
  other.attach();
  ASSERT_TRUE(passUntil([&] { return other.take() && !other.display().empty(); }));
  // Screens far beyond what the socket and the backlog hold: every render
  // returns (the test would hang otherwise), and the other viewer keeps up.
  for (int i = 0; i < 1000; ++i) {
    // The letter of every row moves on by one each frame, so all 2000 cells change and the
    // renderer cannot skip any. Row 0 is all A at i = 0 and all B at i = 1; the attribute wraps
    // after 255.
    for (int row = 0; row < 25; ++row)
      write(std::string(80, static_cast<char>('A' + (i + row) % 26)), 0, row, static_cast<uint8_t>(i));
    pass();
    other.take();
  }
  write("the-last-screen", 0, 12, 0x07);
  // The last loop frame left row 12 full of X, as (999 + 12) % 26 is 23. Every cell of the new
  // text therefore differs from what it replaces, and the text arrives as one unbroken run.
  ASSERT_TRUE(passUntil(
      [&] { return other.take() && other.display().find("the-last-screen") != std::string::npos; }));

  // Reading at last, it gets a whole screen drawn afresh, ending in the last one.
  const std::string fresh = "\x1b[0m\x1b[2J";
  // The very first frame also starts with this clear, at position 0, so only a later position
  // proves a second full redraw. If the door had dropped the viewer, take() would stay false and
  // the wait would fail.
  ASSERT_TRUE(passUntil([&] {
    if (!stuck.take()) return false;
    std::string shown = stuck.display();
    std::size_t redraw = shown.rfind(fresh);
    return redraw != std::string::npos && redraw > 0 &&
           shown.find("the-last-screen", redraw) != std::string::npos;
  }));
}

TEST_F(MonitorConsoleTest, AQueryIsAnsweredWithTheNodesInfoAndTheEndIsTold) {
  TestViewer watcher(path);
  watcher.attach();
  ASSERT_TRUE(passUntil([&] { return watcher.take() && !watcher.display().empty(); }));
  TestViewer lister(path);
  lister.send(FrameType::query, std::string(1, '\1'));
  // Waiting for the close ensures that everything the door had to send has been read, so the count
  // of one frame below is final.
  ASSERT_TRUE(passUntil([&] { return !lister.take(); })) << "closed once answered";
  ASSERT_EQ(lister.frames.size(), 1u);
  const std::string& info = lister.frames[0].payload;
  EXPECT_EQ(pc::monitor::infoValue(info, "program"), "door");
  EXPECT_EQ(pc::monitor::infoValue(info, "pid"), std::to_string(getpid()));
  // Only the attached watcher is counted, not the connection that asks.
  EXPECT_EQ(pc::monitor::infoValue(info, "viewers"), "1");

  // No pass follows, so the end frame and the close must come from the console's destruction
  // itself. The fixture still holds its share of the socket, yet the path must be gone.
  console.reset();
  EXPECT_FALSE(watcher.take());
  ASSERT_FALSE(watcher.frames.empty());
  EXPECT_EQ(watcher.frames.back().type, FrameType::end);
  struct stat status {};
  EXPECT_NE(lstat(path.c_str(), &status), 0) << "the socket's path goes with it";
}

// ----------------------------------------------------------- the socket

TEST(MonitorSocketTest, OnlyTheOwnerMayConnectAndOnlyAStaleSocketIsReplaced) {
  std::string error;
  const std::string path = tempPath("owner.sock");
  auto socket = pc::MonitorSocket::open(path, error);
  ASSERT_NE(socket, nullptr) << error;
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A live one is not taken over.
  EXPECT_EQ(pc::MonitorSocket::open(path, error), nullptr);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("another program"), std::string::npos) << error;

  // A stale one is: the door that made it ended without removing it.
  const std::string stale = tempPath("stale.sock");
  {
    // The :: is needed because the local variable named socket hides the function. Binding creates
    // the path and closing the descriptor leaves it behind with nobody listening, which is what
    // makes it stale.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  auto replaced = pc::MonitorSocket::open(stale, error);
  ASSERT_NE(replaced, nullptr) << error;
  TestViewer reaches(stale);
  EXPECT_TRUE(reaches.connected());

  // Anything else stays as it is.
  const std::string file = tempPath("notes.txt");
  // The temporary stream is destroyed at the end of this statement, so the text is in the file
  // before open looks at it.
  std::ofstream(file) << "keep me";
  EXPECT_EQ(pc::MonitorSocket::open(file, error), nullptr);
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_EQ(pc::MonitorSocket::open(tempPath("no/such/dir.sock"), error), nullptr);
  // On Linux sun_path holds 108 bytes, so a 200-character name cannot fit and must be refused
  // rather than cut to some other path.
  EXPECT_EQ(pc::MonitorSocket::open(tempPath(std::string(200, 'x')), error), nullptr);

  // Closing removes the path, but not what has taken its place.
  socket->close();
  EXPECT_NE(lstat(path.c_str(), &status), 0);
  // Destroying the object has to remove the path just as close() does.
  replaced.reset();
  EXPECT_NE(lstat(stale.c_str(), &status), 0);
  auto again = pc::MonitorSocket::open(path, error);
  ASSERT_NE(again, nullptr);
  // A regular file now stands at the path while again still holds its socket, so close() must not
  // go by the name alone.
  ASSERT_EQ(unlink(path.c_str()), 0);
  std::ofstream(path) << "someone else's";
  again->close();
  EXPECT_EQ(lstat(path.c_str(), &status), 0);
}

}  // namespace
