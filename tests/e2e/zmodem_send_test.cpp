// Sending files to a real receiver: the built door runs in tmux as on the
// sysop's screen, the sysop presses Alt-Z and types a name or a mask, and
// lrzsz's rz, the caller's program, takes the files over raw TCP, telnet
// or a pseudo-terminal. The files must arrive whole with their times, and
// the door must go on with the call afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "caller_line.h"
#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "patience.h"
#include "process.h"
#include "tcp_port.h"
#include "timed_files.h"
#include "tmux_session.h"

namespace {

using support::kFirstFileTime;
using support::patterned;

using Clock = std::chrono::steady_clock;
using support::kPatience;

constexpr const char* kReceiver = "/usr/bin/rz";
// What the sender types to start the caller's receiver.
constexpr std::string_view kStartCommand = "rz\r";
// The name prompt takes what the keyboard buffer holds: typing goes in
// pieces no longer than this, each once the last shows.
constexpr std::size_t kTypedPiece = 8;

using support::CallerLine;
using support::kFossilDriverKind;
using support::kindName;
using support::LineKind;
using support::openPty;

// A file to send: its name in the send folder and its bytes.
struct SentFile {
  std::string name;
  std::string content;
};

// Bytes a ZMODEM line must escape or that a line could take for its own:
// ZDLE, XON and XOFF with and without the high bit, CR after "@", CR NUL,
// telnet's IAC, DEL, and what looks like the start of a header.
std::string lineSpecialBytes(std::size_t size) {
  static const std::string kPiece(
      "\x18\x11\x13\x91\x93\x98\x10\x90@\r\r\0\xff\xff\x7f\x0d\x8d**\x18"
      "B0\x18\x18\x18\x18\x18rz\r",
      30);
  std::string content;
  while (content.size() < size) content += kPiece;
  content.resize(size);
  return content;
}

std::vector<SentFile> filesToSend() {
  return {
      {"zero.bin", ""},
      {"one.bin", "x"},
      {"k1023.bin", patterned(1023, 1)},
      {"k1024.bin", patterned(1024, 2)},
      {"k1025.bin", patterned(1025, 3)},
      {"k8192.bin", patterned(8192, 4)},
      {"k24576.bin", patterned(3 * 8192, 5)},
      {"special.bin", lineSpecialBytes(20000)},
      {"big.bin", patterned(5 * 1024 * 1024, 6)},
  };
}

class ZmodemSendTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  std::string dropFile;

  void SetUp() override {
    if (access(kReceiver, X_OK) != 0) GTEST_SKIP() << "rz is not installed (tools/setup.sh installs it)";
    support::writeDoorSetup(dir, 60, true);
    dropFile = dir.read("bbs/PCEDOOR.DA0");
    mkdir(dir.file("send").c_str(), 0755);
  }

  // Writes the files into the send folder, each with its own time.
  void writeFiles(const std::vector<SentFile>& files) { support::writeTimedFiles(dir, "send", files); }

  // The door in tmux on the line, and the caller on it at the door's choice.
  struct Call {
    std::unique_ptr<support::TmuxSession> sysop;
    std::unique_ptr<CallerLine> caller;
  };
  Call startCall(LineKind kind) {
    std::string com1;
    const int port = support::freeTcpPort();
    const std::string link = dir.file("com1");
    std::string drop = dropFile;
    std::string fossil;
    switch (kind) {
      case LineKind::fossil:
        drop[kit::DropFileRecord::kPortDriver] = static_cast<char>(kFossilDriverKind);
        fossil = "TESSEL_FOSSIL=on ";
        [[fallthrough]];
      case LineKind::raw: com1 = "tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw"; break;
      case LineKind::telnet: com1 = "tcp-listen:127.0.0.1:" + std::to_string(port); break;
      case LineKind::pty: com1 = "pty:" + link; break;
    }
    dir.write("bbs/PCEDOOR.DA0", drop);
    // File times are the host's local times; in UTC they are the times rz sets.
    const std::string command = "cd " + dir.file("door") + " && PCEXPRESS=" + dir.file("bbs") +
                                " TZ=UTC TERM=tmux-256color " + fossil + "TESSEL_COM1=" + com1 + " " +
                                support::doorBinary() + "; echo EXIT=$?; exec sleep infinity";
    Call call;
    call.sysop = std::make_unique<support::TmuxSession>(command);
    const int fd = kind == LineKind::pty ? openPty(link) : support::connectToLoopback(port);
    call.caller = std::make_unique<CallerLine>(kind, fd);
    return call;
  }

  // The sysop's Alt-Z with the name typed at the prompt.
  static void askToSend(support::TmuxSession& sysop, const std::string& name) {
    sysop.press("M-z");
    ASSERT_TRUE(sysop.waitFor("Enter path & filename of the file to send")) << sysop.screen();
    for (std::size_t typed = 0; typed < name.size(); typed += kTypedPiece) {
      sysop.type(name.substr(typed, kTypedPiece));
      ASSERT_TRUE(sysop.waitFor("[" + name.substr(0, typed + kTypedPiece))) << sysop.screen();
    }
    sysop.press("Enter");
  }

  // Starts rz in folder once the sender has typed its start command after
  // from, the file protected by -p when there is one of its name already.
  std::unique_ptr<support::BackgroundProcess> startReceiver(CallerLine& caller, std::size_t from,
                                                            const std::string& folder) {
    mkdir(dir.file(folder).c_str(), 0755);
    if (!caller.waitFor(kStartCommand, from)) return nullptr;
    return caller.runPeer(kReceiver, dir.file(folder), {"-q", "-p"});
  }

  // The files in folder as sent, the first of them the index'th written.
  void expectReceived(const std::string& folder, const std::vector<SentFile>& files, int index = 0) {
    time_t when = kFirstFileTime + 2 * index;
    for (const SentFile& file : files) {
      SCOPED_TRACE(file.name);
      const std::string path = dir.file(folder + "/" + file.name);
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0) << "not received";
      EXPECT_TRUE(dir.read(folder + "/" + file.name) == file.content)
          << st.st_size << " bytes of " << file.content.size();
      EXPECT_EQ(st.st_mtime, when);
      when += 2;
    }
  }

  // The caller goes on with the door: Right chooses SLOW, Enter ends it.
  void finishCall(Call& call) {
    const std::size_t from = call.caller->received.size();
    call.caller->send("\x1B[C");
    ASSERT_TRUE(call.caller->waitFor("[SLOW]", from)) << "the caller is heard after the transfer";
    call.caller->send("\r");
    ASSERT_TRUE(call.sysop->waitFor("EXIT=0")) << call.sysop->screen();
    EXPECT_TRUE(call.caller->waitForHangUp());
    EXPECT_EQ(call.caller->received.find("DownLoading"), std::string::npos)
        << "the window is the sysop's only";
    EXPECT_EQ(dir.read("bbs/LOGONALL.BAT"), dir.read("door/KELD!MOR.SLW"));
    EXPECT_EQ(dir.read("bbs/PCEDOOR.DA0").size(), kit::DropFileRecord::kSize)
        << "the drop file is written back";
  }

  // A 64 MB file on its way to rz (in rz) over a line of that kind, its
  // first bytes arrived.
  static constexpr long kLargeFileSize = 64L * 1024 * 1024;
  std::unique_ptr<support::BackgroundProcess> rz;
  Call startLargeTransfer(LineKind kind) {
    writeFiles({{"huge.dat", std::string(kLargeFileSize, '\0')}});
    Call call = startCall(kind);
    EXPECT_TRUE(call.caller->connected());
    EXPECT_TRUE(call.caller->waitFor("[FAST]"));
    EXPECT_TRUE(call.sysop->waitFor("[FAST]")) << call.sysop->screen();
    const std::size_t from = call.caller->received.size();
    askToSend(*call.sysop, "..\\send\\huge.dat");
    rz = startReceiver(*call.caller, from, "got");
    if (rz == nullptr) {
      ADD_FAILURE() << "the sender never started rz\n" << call.sysop->screen();
      return call;
    }
    EXPECT_TRUE(call.sysop->waitFor("INTERNAL Z-MODEM TRANSFER WINDOW")) << call.sysop->screen();
    EXPECT_TRUE(support::waitUntil([&] { return largeFileReceived() > 0; })) << "the data flows";
    return call;
  }
  long largeFileReceived() const {
    struct stat st {};
    return stat(dir.file("got/huge.dat").c_str(), &st) == 0 ? st.st_size : 0;
  }
};

// Every size that matters to the blocks and the read-ahead, the bytes a
// line may take for its own, and a large file, in one batch by a mask; then
// a mask whose files rz partly has already, which it skips.
TEST_F(ZmodemSendTest, FilesArriveWholeWithTheirTimesOverEachLine) {
  const std::vector<SentFile> files = filesToSend();
  writeFiles(files);
  for (LineKind kind : {LineKind::raw, LineKind::telnet, LineKind::pty, LineKind::fossil}) {
    SCOPED_TRACE(kindName(kind));
    const std::string folder = std::string("got-") + std::to_string(static_cast<int>(kind));
    Call call = startCall(kind);
    ASSERT_TRUE(call.caller->connected());
    ASSERT_TRUE(call.caller->waitFor("[FAST]"));
    ASSERT_TRUE(call.sysop->waitFor("[FAST]")) << call.sysop->screen();

    std::size_t from = call.caller->received.size();
    askToSend(*call.sysop, "..\\send\\*.bin");
    auto rz = startReceiver(*call.caller, from, folder);
    ASSERT_NE(rz, nullptr) << "the sender never started rz\n" << call.sysop->screen();
    EXPECT_EQ(rz->wait(), 0);
    call.caller->receiverDone();
    expectReceived(folder, files);

    // rz keeps what it has (-p): the sender goes on with the next file.
    const std::string skipFolder = folder + "-skip";
    mkdir(dir.file(skipFolder).c_str(), 0755);
    dir.write(skipFolder + "/k1024.bin", "kept");
    from = call.caller->received.size();
    // Typed with the host's separator, which the machine's DOS takes too.
    askToSend(*call.sysop, "../send/k*.bin");
    rz = startReceiver(*call.caller, from, skipFolder);
    ASSERT_NE(rz, nullptr) << "the sender never started rz\n" << call.sysop->screen();
    EXPECT_EQ(rz->wait(), 0);
    call.caller->receiverDone();
    EXPECT_EQ(dir.read(skipFolder + "/k1024.bin"), "kept");
    expectReceived(skipFolder, {files[2]}, 2);
    expectReceived(skipFolder, {files[4], files[5], files[6]}, 4);

    ASSERT_TRUE(call.sysop->waitForGone("TRANSFER WINDOW")) << call.sysop->screen();
    EXPECT_NE(call.sysop->screen().find("[FAST]"), std::string::npos)
        << "the screen under the window is back";
    finishCall(call);
  }
}

// rz asking twice to go back to 0x4c00, as it does once the stream is
// broken off: hex headers, each with its CR, LF and XON.
const std::string kLateRequests = std::string("**\x18" "B0900004c00a3f1\r\x8a\x11") + "**\x18" "B0900004c00a3f1\r\x8a\x11";

// The sysop's Esc while a large file streams: the sender cancels, rz gives
// up, the window goes and the call goes on.
TEST_F(ZmodemSendTest, EscStopsTheTransferAndTheCallGoesOn) {
  Call call = startLargeTransfer(LineKind::telnet);
  ASSERT_FALSE(HasFailure());
  // What rz says after the Esc (its requests to go back, each with a CR)
  // reaches the door, which must not take it for the caller's keys.
  call.sysop->press("Escape");
  ASSERT_TRUE(call.sysop->waitForGone("TRANSFER WINDOW")) << call.sysop->screen();
  const int code = rz->wait();
  EXPECT_NE(code, 0) << "rz saw the transfer cancelled";
  EXPECT_NE(code, -1) << "rz ended by itself";
  call.caller->receiverDone();
  // Its last requests may come after the door has emptied its input, as
  // they would here from a receiver further away.
  call.caller->send(kLateRequests);
  EXPECT_LT(largeFileReceived(), kLargeFileSize);
  EXPECT_NE(call.sysop->screen().find("[FAST]"), std::string::npos) << "the screen under the window is back";
  finishCall(call);
}

// The caller hangs up while a large file streams: the transfer stops at
// once, not after the sender's time-outs, and the door ends the call as it
// does when the carrier goes.
TEST_F(ZmodemSendTest, ACallerWhoHangsUpEndsTheTransferAndTheCall) {
  Call call = startLargeTransfer(LineKind::raw);
  ASSERT_FALSE(HasFailure());
  rz.reset();
  call.caller->hangUp();
  ASSERT_TRUE(call.sysop->waitFor("EXIT=99")) << call.sysop->screen();
  EXPECT_NE(call.sysop->screen().find("No carrier"), std::string::npos) << call.sysop->screen();
  EXPECT_EQ(dir.read("bbs/PCEDOOR.DA0").size(), kit::DropFileRecord::kSize) << "the drop file is written back";
}

}  // namespace
