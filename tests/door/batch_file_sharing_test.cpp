// The door's batch file while another node holds it: the door waits a
// moment, then names the sharing violation on its error screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/logon_mode.h"
#include "host_files.h"
#include "machine_harness.h"
#include "pc/dos/dos.h"

namespace {

using support::crlfLines;

// Another node's program, with a DOS of its own on the directory, holding
// the file open with the mode given until this is destroyed.
class OtherNodeHolds {
 public:
  OtherNodeHolds(const std::string& directory, const std::string& dosName, uint8_t mode) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      pc::Dos::Config config;
      config.drives.assign(26, "");
      config.drives[2] = directory;
      pc::Dos dos(config);
      const char held = dos.open(dosName, mode).ok() ? 'y' : 'n';
      char byte;
      ssize_t done = ::write(ready[1], &held, 1);
      done = ::read(release[0], &byte, 1);  // returns when the test lets go
      _exit(done < 0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    held_ = held == 'y';
    close(ready[0]);
  }
  ~OtherNodeHolds() {
    close(release_);
    waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(BatchFileSharingTest, BatchFileHeldByAnotherNodeShowsTheSharingViolation) {
  support::TempDir dir;
  support::MachineRun run{dir.path()};
  support::writeDropFile(dir, 0, [](kit::DropFileRecord& record) {
    record.setSecurityLevel(100);
    record.setMinutesLeft(60);
    record.setFlagAt(kit::DropFileRecord::kLocal, true);
  });
  dir.write("KELD!MOR.CFG", crlfLines({"Y", "10"}));
  dir.write("KELD!MOR.FST", crlfLines({"FAST"}));
  dir.write("KELD!MOR.SLW", crlfLines({"SLOW"}));
  dir.write("LOGONALL.BAT", "the other node's\r\n");
  OtherNodeHolds other(dir.path(), "C:\\LOGONALL.BAT", pc::openmode::kReadWrite | pc::openmode::kDenyAll);
  ASSERT_TRUE(other.held());

  run.press(100, support::keys::kEnter);
  EXPECT_EQ(run.run([] { door::logonModeMain(); }), 0);
  const std::string screen = run.screen();
  EXPECT_NE(screen.find("TESSEL has intercepted a run-time error!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  DOS ERROR: File sharing violation"), std::string::npos) << screen;
  EXPECT_EQ(dir.read("LOGONALL.BAT"), "the other node's\r\n");
}

}  // namespace
