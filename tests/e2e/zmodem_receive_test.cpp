// Receiving files from a real sender: a door built on the kit takes the
// caller's uploads, and lrzsz's sz, the caller's program, sends them over
// each kind of line. Files must arrive whole with their times under safe
// names in the door's folder, or not at all.
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "caller_line.h"
#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_port.h"
#include "timed_files.h"
#include "tmux_session.h"
#include "transfer/safe_name.h"

namespace {

using support::kFirstFileTime;
using support::patterned;

using support::CallerLine;
using support::LineKind;

constexpr const char* kSender = "/usr/bin/sz";

struct SentFile {
  std::string name;  // in the send folder, as sz offers it
  std::string content;
  std::string stored;  // the name it must land under
};

// The door's report of the upload, asked for with "R" (again while the
// door may still be dropping what the sender left) once the caller's
// program has ended; what came from from on.
bool reportArrives(CallerLine& caller, std::size_t from) {
  bool arrived = false;
  support::waitUntil(
      [&] {
        caller.send("R");
        arrived = caller.waitFor("UPLOAD ", from, std::chrono::milliseconds(200)) &&
                  caller.waitFor("\r\n", caller.received.find("UPLOAD ", from));
        return arrived;
      },
      support::kPatience, std::chrono::milliseconds(0));
  return arrived;
}

class ZmodemReceiveTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  std::string dropFile;

  void SetUp() override {
    if (access(kSender, X_OK) != 0) GTEST_SKIP() << "sz is not installed (tools/setup.sh installs it)";
    support::writeDoorSetup(dir, 60, true);
    dropFile = dir.read("bbs/PCEDOOR.DA0");
    mkdir(dir.file("send").c_str(), 0755);
  }

  // Writes the files into the send folder, each with its own time.
  void writeFiles(const std::vector<SentFile>& files) { support::writeTimedFiles(dir, "send", files); }

  struct Call {
    std::unique_ptr<support::BackgroundProcess> door;
    std::unique_ptr<CallerLine> caller;
  };
  // The receiving door on a line of that kind, settings ("NAME=value") added
  // to its environment, and the caller on the line once it asks for files.
  // The door receives into upload, which it makes.
  Call startCall(LineKind kind, const std::string& upload, const std::vector<std::string>& settings = {}) {
    mkdir(dir.file(upload).c_str(), 0755);
    folder_ = upload;
    const int port = support::freeTcpPort();
    const std::string link = dir.file("com1");
    std::string drop = dropFile;
    std::vector<std::string> env = settings;
    std::string com1;
    switch (kind) {
      case LineKind::fossil:
        drop[kit::DropFileRecord::kPortDriver] = static_cast<char>(support::kFossilDriverKind);
        env.push_back("TESSEL_FOSSIL=on");
        [[fallthrough]];
      case LineKind::raw: com1 = "tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw"; break;
      case LineKind::telnet: com1 = "tcp-listen:127.0.0.1:" + std::to_string(port); break;
      case LineKind::pty: com1 = "pty:" + link; break;
    }
    dir.write("bbs/PCEDOOR.DA0", drop);
    for (const std::string& item : {"PCEXPRESS=" + dir.file("bbs"), std::string("TZ=UTC"),
                                    std::string("TESSEL_CONSOLE=headless"), "TESSEL_COM1=" + com1,
                                    "RECEIVE_DIR=" + dir.file(upload)})
      env.push_back(item);
    Call call;
    call.door = std::make_unique<support::BackgroundProcess>(std::string(TESSEL_BIN_DIR) + "/receive_door",
                                                             std::vector<std::string>{}, dir.file("door"), env);
    const int fd = kind == LineKind::pty ? support::openPty(link) : support::connectToLoopback(port);
    call.caller = std::make_unique<CallerLine>(kind, fd);
    EXPECT_TRUE(call.caller->connected());
    EXPECT_TRUE(call.caller->waitFor("Start your upload now.")) << call.caller->received;
    return call;
  }

  // sz sends the files named (options first); its exit code, and the door's
  // report of the upload once it is over.
  int upload(Call& call, const std::vector<std::string>& arguments, std::string& report) {
    const std::size_t from = call.caller->received.size();
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto sz = call.caller->runPeer(kSender, dir.file("send"), args);
    const int code = sz->wait();
    call.caller->receiverDone();
    EXPECT_TRUE(reportArrives(*call.caller, from)) << call.caller->received.substr(from);
    report = call.caller->received.substr(from);
    return code;
  }

  // The caller's "Q" ends the call; the door ends well.
  void finishCall(Call& call) {
    call.caller->send("Q");
    EXPECT_EQ(call.door->wait(), 0);
  }

  // The upload folder holds exactly these files, each as sent with its time.
  void expectStored(const std::vector<SentFile>& files, int firstIndex = 0) {
    time_t when = kFirstFileTime + 2 * firstIndex;
    for (const SentFile& file : files) {
      SCOPED_TRACE(file.name);
      const std::string path = dir.file(folder_ + "/" + file.stored);
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0) << "not received as " << file.stored;
      EXPECT_TRUE(dir.read(folder_ + "/" + file.stored) == file.content)
          << st.st_size << " bytes of " << file.content.size();
      EXPECT_EQ(st.st_mtime, when);
      when += 2;
    }
  }
  // The names in the upload folder, and in the folder above it, sorted.
  std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> uploadFolder() { return namesIn(folder_); }

  std::string folder_;
};

std::vector<SentFile> batch() {
  return {
      {"zero.bin", "", "ZERO.BIN"},
      {"one.bin", "x", "ONE.BIN"},
      {"k8192.bin", patterned(8192, 4), "K8192.BIN"},
      {"special.bin", std::string("\x18\x11\x13\x91\x93\x10\x90@\r\x8d\x7f\xff**\x18" "B0", 18) + patterned(3000, 9),
       "SPECIAL.BIN"},
      {"mega.bin", patterned(1 << 20, 6), "MEGA.BIN"},
  };
}

std::vector<std::string> namesOf(const std::vector<SentFile>& files) {
  std::vector<std::string> names;
  for (const SentFile& file : files) names.push_back(file.name);
  return names;
}

// A batch of every size that matters, over each kind of line: each file
// whole, with its time, and the door told of each.
TEST_F(ZmodemReceiveTest, ABatchArrivesWholeWithItsTimesOverEachLine) {
  const std::vector<SentFile> files = batch();
  writeFiles(files);
  for (LineKind kind : {LineKind::raw, LineKind::telnet, LineKind::pty, LineKind::fossil}) {
    SCOPED_TRACE(support::kindName(kind));
    Call call = startCall(kind, "upload-" + std::to_string(static_cast<int>(kind)));
    std::string report;
    EXPECT_EQ(upload(call, namesOf(files), report), 0);
    expectStored(files);
    for (const SentFile& file : files)
      EXPECT_NE(report.find("FILE [" + file.stored + "] received " + std::to_string(file.content.size()) + " from 0"),
                std::string::npos)
          << report;
    EXPECT_NE(report.find("UPLOAD COMPLETE"), std::string::npos) << report;
    EXPECT_EQ(uploadFolder().size(), files.size()) << "nothing else is left in the folder";
    finishCall(call);
  }
}

// The call's trace names the upload's frames in order, both ways.
TEST_F(ZmodemReceiveTest, TheTraceNamesTheUploadsFramesInOrder) {
  const std::vector<SentFile> files = {{"one.bin", patterned(3000, 2), "ONE.BIN"}};
  writeFiles(files);
  Call call = startCall(LineKind::raw, "upload", {"TESSEL_TRACE=" + dir.file("trace.txt") + ",transfer"});
  std::string report;
  EXPECT_EQ(upload(call, namesOf(files), report), 0);
  finishCall(call);
  const std::string trace = dir.read("trace.txt");
  std::size_t at = 0;
  for (const char* event : {"<- ZRQINIT", "-> ZRINIT", "<- ZFILE", "<- ZFILE subpacket: name one.bin, size 3000",
                            "-> ZRPOS 0", "<- ZDATA at 0", "<- ZEOF 3000", "-> ZRINIT", "<- ZFIN", "-> ZFIN"}) {
    const std::size_t found = trace.find(event, at);
    ASSERT_NE(found, std::string::npos) << event << " after offset " << at << " in:\n" << trace;
    at = found + 1;
  }
}

// Names meant to reach outside the folder or to name a device, and names
// no file system should take, sent with their paths: each lands as a safe
// name in the folder, or is skipped, and nothing lands anywhere else. A
// file that is there already stays, and one over the door's limit is
// skipped without a trace.
TEST_F(ZmodemReceiveTest, OfferedNamesLandAsSafeNamesInTheFolderOrNotAtAll) {
  const std::string longFolder = std::string(99, 'd') + "/" + std::string(99, 'e') + "/" + std::string(99, 'f');
  std::filesystem::create_directories(dir.file("send/" + longFolder));
  mkdir(dir.file("send/here").c_str(), 0755);
  struct Case {
    std::string offered;  // as sz is told it, from send/here
    std::string onDisk;   // the file under send/
    std::string stored;   // "" for skipped
  };
  const std::vector<Case> cases = {
      {"../x", "x", "X"},
      {"../C:\\AUTOEXEC.BAT", "C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"../CON", "CON", "_CON"},
      {"../nul.txt", "nul.txt", "_NUL.TXT"},
      {"../" + longFolder + "/abcdefghijkl.longextension", longFolder + "/abcdefghijkl.longextension",
       "ABCDEFGH.LON"},
      {"../a\x01\x1b[2J.t\x07", "a\x01\x1b[2J.t\x07", "A___2J.T_"},
      {"../...", "...", ""},
      {"../keep.txt", "keep.txt", ""},
      {"../huge.bin", "huge.bin", ""},
  };
  std::vector<std::string> offered;
  for (const Case& c : cases) {
    dir.write("send/" + c.onDisk, c.onDisk == "huge.bin" ? patterned(300000, 1) : "content of " + c.onDisk);
    offered.push_back(c.offered);
  }
  Call call = startCall(LineKind::raw, "upload", {"RECEIVE_LARGEST=200000"});
  dir.write("upload/KEEP.TXT", "kept");
  std::string report;
  std::vector<std::string> args{"-f"};
  args.insert(args.end(), offered.begin(), offered.end());
  {
    const std::size_t from = call.caller->received.size();
    auto sz = call.caller->runPeer(kSender, dir.file("send/here"), args);
    sz->wait();
    call.caller->receiverDone();
    ASSERT_TRUE(reportArrives(*call.caller, from)) << call.caller->received.substr(from);
    report = call.caller->received.substr(from);
  }
  std::vector<std::string> expected{"KEEP.TXT"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    if (c.stored.empty()) continue;
    expected.push_back(c.stored);
    EXPECT_EQ(dir.read("upload/" + c.stored), "content of " + c.onDisk);
    EXPECT_NE(report.find("FILE [" + c.stored + "] received"), std::string::npos) << report;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn("upload"), expected);
  EXPECT_EQ(dir.read("upload/KEEP.TXT"), "kept");
  EXPECT_NE(report.find("FILE [KEEP.TXT] skipped"), std::string::npos) << report;
  EXPECT_NE(report.find("FILE [HUGE.BIN] skipped"), std::string::npos) << report;
  EXPECT_NE(report.find("FILE [] skipped"), std::string::npos) << report;
  for (const std::string& name : namesIn(""))
    EXPECT_TRUE(name == "bbs" || name == "door" || name == "send" || name == "upload") << name << " is outside";
  finishCall(call);
}

// A caller who hangs up in the middle keeps the partial file (the door
// allows resuming); the next call's sz -r continues it where it ended and
// the file arrives whole.
TEST_F(ZmodemReceiveTest, ABrokenUploadResumesAtThePartialLength) {
  constexpr std::size_t kSize = 24 << 20;
  const std::vector<SentFile> files = {{"resume.bin", patterned(kSize, 7), "RESUME.BIN"}};
  writeFiles(files);
  const std::string partial = "upload/" + transfer::partialName("RESUME.BIN").str();
  const auto partialSize = [&] {
    struct stat st {};
    return stat(dir.file(partial).c_str(), &st) == 0 ? st.st_size : 0;
  };
  {
    Call call = startCall(LineKind::raw, "upload", {"RECEIVE_RESUME=1"});
    auto sz = call.caller->runPeer(kSender, dir.file("send"), {"-q", "resume.bin"});
    ASSERT_TRUE(support::waitUntil([&] { return partialSize() > 0; })) << "the data flows";
    sz.reset();
    call.caller->hangUp();
    EXPECT_EQ(call.door->wait(), 99) << "the door ends as without carrier";
  }
  const off_t kept = partialSize();
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, static_cast<off_t>(kSize)) << "the cut came before the end";
  EXPECT_FALSE(dir.exists("upload/RESUME.BIN")) << "nothing under the real name";

  Call call = startCall(LineKind::raw, "upload", {"RECEIVE_RESUME=1"});
  std::string report;
  EXPECT_EQ(upload(call, {"-r", "resume.bin"}, report), 0);
  expectStored(files);
  const std::size_t at = report.find("FILE [RESUME.BIN] received " + std::to_string(kSize) + " from ");
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_EQ(std::stol(report.substr(report.find(" from ", at) + 6)), kept) << "resumed at the partial length";
  EXPECT_EQ(uploadFolder(), std::vector<std::string>{"RESUME.BIN"}) << "the partial file is gone";
  finishCall(call);
}

// A file of 64 MB, over raw TCP.
TEST_F(ZmodemReceiveTest, ALargeFileArrivesWhole) {
  const std::vector<SentFile> files = {{"large.bin", patterned(64 << 20, 8), "LARGE.BIN"}};
  writeFiles(files);
  Call call = startCall(LineKind::raw, "upload");
  std::string report;
  EXPECT_EQ(upload(call, {"large.bin"}, report), 0);
  expectStored(files);
  finishCall(call);
}

// The caller's terminal program cancels in the middle of a file, as its
// user asks: its sender stops and it sends the cancel sequence (CANs, then
// backspaces). The upload ends at once, not after the receiver's waits, and
// nothing stays of the file.
TEST_F(ZmodemReceiveTest, TheCallersCancelEndsTheUploadAtOnce) {
  const std::vector<SentFile> files = {{"cancel.bin", patterned(64 << 20, 10), "CANCEL.BIN"}};
  writeFiles(files);
  Call call = startCall(LineKind::telnet, "upload");
  const std::string partial = "upload/" + transfer::partialName("CANCEL.BIN").str();
  const std::size_t from = call.caller->received.size();
  auto sz = call.caller->runPeer(kSender, dir.file("send"), {"-q", "cancel.bin"});
  ASSERT_TRUE(support::waitUntil([&] { return dir.exists(partial); })) << "the data flows";
  sz.reset();
  call.caller->receiverDone();
  call.caller->send(std::string(8, '\x18') + std::string(10, '\b'));
  // A receiver that missed the cancel would wait for the quiet sender ten
  // times ten seconds, past the report's patience.
  ASSERT_TRUE(reportArrives(*call.caller, from)) << call.caller->received.substr(from);
  EXPECT_NE(call.caller->received.find("FILE [CANCEL.BIN] failed", from), std::string::npos);
  EXPECT_NE(call.caller->received.find("UPLOAD INCOMPLETE", from), std::string::npos);
  EXPECT_EQ(uploadFolder(), std::vector<std::string>{}) << "nothing stays of the file";
  finishCall(call);
}

// The sysop's screen while a file comes in: the window in its receiving
// words. Esc stops the upload: sz gives up, nothing stays of the file (the
// door allows no resume), the screen comes back and the call goes on.
TEST_F(ZmodemReceiveTest, TheWindowShowsTheUploadAndEscStopsIt) {
  const std::vector<SentFile> files = {{"window.bin", patterned(64 << 20, 9), "WINDOW.BIN"}};
  writeFiles(files);
  mkdir(dir.file("upload").c_str(), 0755);
  const int port = support::freeTcpPort();
  const std::string command = "cd " + dir.file("door") + " && PCEXPRESS=" + dir.file("bbs") +
                              " TZ=UTC TERM=tmux-256color RECEIVE_DIR=" + dir.file("upload") +
                              " TESSEL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw " +
                              TESSEL_BIN_DIR + "/receive_door; echo EXIT=$?; exec sleep infinity";
  support::TmuxSession sysop(command);
  CallerLine caller(LineKind::raw, support::connectToLoopback(port));
  ASSERT_TRUE(caller.waitFor("Start your upload now.")) << sysop.screen();
  const std::size_t from = caller.received.size();
  auto sz = caller.runPeer(kSender, dir.file("send"), {"-q", "window.bin"});
  ASSERT_TRUE(sysop.waitFor("[UpLoading]")) << sysop.screen();
  ASSERT_TRUE(sysop.waitFor("WINDOW.BIN")) << sysop.screen();
  EXPECT_NE(sysop.screen().find("Received"), std::string::npos) << sysop.screen();
  EXPECT_EQ(sysop.screen().find("Transferred"), std::string::npos) << sysop.screen();
  sysop.press("Escape");
  ASSERT_TRUE(sysop.waitForGone("TRANSFER WINDOW")) << sysop.screen();
  const int code = sz->wait();
  EXPECT_NE(code, 0) << "sz saw the upload cancelled";
  EXPECT_NE(code, -1) << "sz ended by itself";
  caller.receiverDone();
  ASSERT_TRUE(reportArrives(caller, from));
  ASSERT_TRUE(caller.waitFor("UPLOAD INCOMPLETE", from)) << caller.received.substr(from) << sysop.screen();
  EXPECT_NE(caller.received.find("FILE [WINDOW.BIN] failed", from), std::string::npos);
  EXPECT_EQ(namesIn("upload"), std::vector<std::string>{}) << "nothing stays of the file";
  caller.send("Q");
  EXPECT_TRUE(sysop.waitFor("EXIT=0")) << sysop.screen();
}

}  // namespace
