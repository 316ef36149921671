// The bridge around a run: the BBS's file found or named, its line checked,
// the kit's files in a private scratch directory that PCEXPRESS names, and
// afterwards the BBS's file updated and the scratch directory gone.
#include "kit/bridge/bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/host_records.h"
#include "machine_harness.h"

namespace {

using kit::bridge::DropFileBridge;
using support::TempDir;

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // A value of nullopt unsets the name for the test. The old value is copied into a string before
  // the change, since the pointer from getenv need not outlive a setenv, and a name that was not
  // set is kept as nullopt so that it ends up unset again, not empty. List each name once: the
  // values go back in list order.
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> settings) {
    for (auto& [name, value] : settings) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // Scopes may nest. The one made last ends first, so an inner scope gives back the outer one's
  // value before the outer one restores its own.
  ~ScopedEnvironment() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A variable that is not set reads as "(unset)", which keeps it apart from an empty one and keeps
// a null pointer out of std::string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

std::string door32(const std::string& handle) {
  return "2\r\n" + handle + "\r\n115200\r\nBBS\r\n1\r\nMarla Quennet\r\nmarla\r\n100\r\n45\r\n1\r\n3\r\n";
}

// A file of the wrong size fails the test but does not stop it, so the copy is held to the smaller
// of the two sizes and never runs past the record.
kit::DropFileRecord recordIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kit::DropFileRecord record;
  EXPECT_EQ(bytes.size(), kit::DropFileRecord::kSize);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kit::DropFileRecord::kSize), record.bytes());
  return record;
}

void writeRecord(const std::string& path, const kit::DropFileRecord& record) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(record.bytes()), kit::DropFileRecord::kSize);
}

// The mask drops the file type bits, leaving a value to compare with 0700 or 0600. If stat fails,
// the zeroed status gives 0, which matches neither.
mode_t permissions(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 0777;
}

class BridgeTest : public ::testing::Test {
 protected:
  TempDir bbs;
  // Clears both variables so that the tests do not depend on the shell they run from. As start()
  // sets them too, this also undoes what a bridge leaves there once the test ends.
  ScopedEnvironment env{{{"PCEXPRESS", std::nullopt}, {"TESSEL_COM1", std::nullopt}}};
};

TEST_F(BridgeTest, ACallOnAHandedDownSocketRunsOnTheKitsFilesAndWritesBack) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  bbs.write("DOOR32.SYS", door32(std::to_string(pair[0])));
  const std::string original = bbs.read("DOOR32.SYS");
  // The switch is taken with a slash or a dash and in either case. start() removes it and its path
  // from the arguments, and leaves the rest in order.
  std::vector<std::string> arguments{"door", "-n3", "/f", bbs.file("DOOR32.SYS"), "-L"};
  std::string error;
  {
    DropFileBridge bridge;
    ASSERT_TRUE(bridge.start(arguments, error)) << error;
    EXPECT_EQ(arguments, (std::vector<std::string>{"door", "-n3", "-L"}))
        << "the kit sees its own switches only";
    EXPECT_EQ(environment("TESSEL_COM1"), "fd:" + std::to_string(pair[0]));
    const std::string scratch = environment("PCEXPRESS");
    EXPECT_EQ(permissions(scratch), 0700u);
    EXPECT_EQ(permissions(scratch + "/PCEDOOR.DA3"), 0600u) << "the node the kit reads";
    EXPECT_EQ(std::filesystem::file_size(scratch + "/EXPRESS.CF3"), kit::HostConfigRecord::kSize);
    kit::DropFileRecord record = recordIn(scratch + "/PCEDOOR.DA3");
    EXPECT_EQ(record.userName(), "Marla Quennet");
    EXPECT_FALSE(record.local());

    // The door's run: the sysop gave five levels and two minutes, and the
    // door wrote a batch file for the host.
    record.setSecurityLevel(105);
    record.setMinutesLeft(47);
    writeRecord(scratch + "/PCEDOOR.DA3", record);
    // The stream is a temporary, closed at the end of this statement, so the batch file is
    // complete on disk before finish() looks for it.
    std::ofstream(scratch + "/LOGONALL.BAT") << "FAST\r\n";
    EXPECT_EQ(bridge.finish(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(scratch));
  }
  std::string expected = original;
  // The seven characters replaced are "100", CR, LF and "45". Comparing the whole file shows that
  // the two values changed and every other byte stayed.
  expected.replace(expected.find("100\r\n45"), 7, "105\r\n47");
  EXPECT_EQ(bbs.read("DOOR32.SYS"), expected);
  EXPECT_EQ(bbs.read("LOGONALL.BAT"), "FAST\r\n");
  EXPECT_FALSE(bbs.exists("PCEDOOR.DA3")) << "the kit's files stay out of the BBS's directory";
  close(pair[0]);
  close(pair[1]);
}

TEST_F(BridgeTest, TheHandedDownLineKeepsThePortsOptionsTheSysopGave) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  bbs.write("DOOR32.SYS", door32(std::to_string(pair[0])));
  const std::string line = "fd:" + std::to_string(pair[0]);
  // The handle takes the place of whatever device was given, and the options after it stay, except
  // raw, which is dropped. So "fd:4,utf8,irq=5" keeps ",utf8,irq=5", while "tcp-listen:2323,raw"
  // leaves no option and no trailing comma. Options may also come without a device, with or
  // without a leading comma.
  const std::pair<std::string, std::string> cases[] = {
      {"utf8", line + ",utf8"},
      {",utf8", line + ",utf8"},
      {"fd:4,utf8,irq=5", line + ",utf8,irq=5"},
      {"tcp-listen:2323,raw,base=0x2f8", line + ",base=0x2f8"},
      {"tcp-listen:2323,raw", line},
  };
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    // Made before the bridge, and so restored after it is gone: the next case starts without the
    // line this one set.
    ScopedEnvironment sysop{{{"TESSEL_COM1", given}}};
    std::vector<std::string> arguments{"door", "-F", bbs.file("DOOR32.SYS")};
    std::string error;
    DropFileBridge bridge;
    ASSERT_TRUE(bridge.start(arguments, error)) << error;
    EXPECT_EQ(environment("TESSEL_COM1"), expected);
  }
  close(pair[0]);
  close(pair[1]);
}

TEST_F(BridgeTest, AnUnchangedCallLeavesTheBbsFileAloneAndTheScratchGoesWithTheBridge) {
  bbs.write("dorinfo1.def", "B\r\nO\r\nV\r\nCOM0\r\n0 BAUD\r\n0\r\nM\r\nQ\r\nX\r\n1\r\n 100\r\n45\r\n");
  // Sets the file's time to the clock's epoch, which a write during the test would replace. Equal
  // contents alone would not show that the file was left unwritten.
  std::filesystem::last_write_time(bbs.file("dorinfo1.def"), std::filesystem::file_time_type{});
  ScopedEnvironment host{{{"PCEXPRESS", bbs.path()}}};
  std::vector<std::string> arguments{"door"};
  std::string error, scratch;
  {
    DropFileBridge bridge;
    ASSERT_TRUE(bridge.start(arguments, error)) << error;
    ASSERT_TRUE(bridge.active()) << "found in the host directory, in any case";
    scratch = environment("PCEXPRESS");
    EXPECT_EQ(environment("TESSEL_COM1"), "(unset)") << "a local call has no line";
    EXPECT_TRUE(recordIn(scratch + "/PCEDOOR.DA0").local());
  }
  EXPECT_FALSE(std::filesystem::exists(scratch)) << "gone without finish too";
  EXPECT_EQ(std::filesystem::last_write_time(bbs.file("dorinfo1.def")), std::filesystem::file_time_type{});
}

TEST_F(BridgeTest, TheKitsOwnDropFileComesFirst) {
  bbs.write("DOOR.SYS", "COM0:\r\n");
  bbs.write("PCEDOOR.DA0", std::string(kit::DropFileRecord::kSize, '\0'));
  ScopedEnvironment host{{{"PCEXPRESS", bbs.path()}}};
  std::vector<std::string> arguments{"door"};
  std::string error;
  DropFileBridge bridge;
  // start() succeeds here although there is nothing to bridge; active() tells the two outcomes
  // apart.
  ASSERT_TRUE(bridge.start(arguments, error)) << error;
  EXPECT_FALSE(bridge.active());
  EXPECT_EQ(environment("PCEXPRESS"), bbs.path());
}

TEST(DropFileSourceTest, TheHostDirectoryIsSearchedInOrderForTheNode) {
  struct Case {
    std::vector<std::string> files;
    uint8_t node;
    std::string found;  // empty: none
  };
  // DOOR32.SYS goes before DOOR.SYS, and that before DORINFO<n>.DEF, whatever the case of the
  // names. Node 0 takes DORINFO1.DEF; node 3 does not settle for DORINFO4.DEF. The kit's own file
  // ends the search only for its own node: PCEDOOR.DA2 does so for node 2, not for node 0.
  const Case cases[] = {
      {{"door.sys", "DOOR32.SYS"}, 0, "DOOR32.SYS"},
      {{"DORINFO1.DEF", "Door.Sys"}, 0, "Door.Sys"},
      {{"DORINFO1.DEF", "DORINFO4.DEF"}, 4, "DORINFO4.DEF"},
      {{"DORINFO1.DEF", "DORINFO4.DEF"}, 0, "DORINFO1.DEF"},
      {{"DORINFO4.DEF"}, 3, ""},
      {{"DOOR32.SYS", "pcedoor.da2"}, 2, ""},
      {{"DOOR32.SYS", "PCEDOOR.DA2"}, 0, "DOOR32.SYS"},
  };
  for (const Case& c : cases) {
    // The braces turn the node into an int, as a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << c.files[0] << " node " << int{c.node});
    TempDir dir;
    for (const std::string& name : c.files) dir.write(name, "");
    auto source = kit::bridge::findInHostDirectory(dir.path(), c.node);
    ASSERT_EQ(source.has_value(), !c.found.empty());
    if (source) {
      EXPECT_EQ(source->path, dir.file(c.found));
    }
  }
}

TEST_F(BridgeTest, UnusableFilesAndLinesAreRefusedBeforeAnythingIsMade) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // A number just duplicated and closed is known not to be open, as long as nothing takes it again
  // and holds it until start() checks it.
  const int closed = dup(pipeEnds[0]);
  close(closed);
  bbs.write("DOOR32.SYS", door32(std::to_string(closed)));
  std::filesystem::create_directory(bbs.file("pipe"));
  // A pipe's end is open but is neither a socket nor a terminal, so it passes the first check on
  // the handle and is refused by the second.
  bbs.write("pipe/DOOR32.SYS", door32(std::to_string(pipeEnds[0])));
  std::filesystem::create_directory(bbs.file("short"));
  bbs.write("short/DOOR.SYS", "COM1:\r\n2400\r\n");
  bbs.write("CALLER.TXT", "");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-F", bbs.file("DOOR32.SYS")},
       bbs.file("DOOR32.SYS") + ", line 2: the line's handle " + std::to_string(closed) +
           " is not an open descriptor"},
      {{"-F", bbs.file("pipe/DOOR32.SYS")},
       bbs.file("pipe/DOOR32.SYS") + ", line 2: the line's handle " + std::to_string(pipeEnds[0]) +
           " is neither a socket nor a terminal"},
      {{"-F", bbs.file("short/DOOR.SYS")},
       bbs.file("short/DOOR.SYS") + ", line 3: missing: the file ends after 2 lines, and has 21"},
      {{"-F", bbs.file("CALLER.TXT")},
       bbs.file("CALLER.TXT") + ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF)"},
      {{"-F", bbs.file("DOOR.SYS")}, bbs.file("DOOR.SYS") + ": No such file or directory"},
      {{"-F", bbs.path()},
       bbs.path() + ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF)"},
      {{"-F"}, "-F needs the path of the BBS's drop file"},
      {{"-f", "A", "/F", "B"}, "/F is given twice"},
  };
  for (const auto& [extra, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> arguments{"door"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string error;
    DropFileBridge bridge;
    EXPECT_FALSE(bridge.start(arguments, error));
    EXPECT_EQ(error, message);
    EXPECT_FALSE(bridge.active());
    // Checked while the bridge still exists, so it is the failed start() that left the environment
    // alone, not the destructor that tidied up.
    EXPECT_EQ(environment("PCEXPRESS"), "(unset)");
    EXPECT_EQ(environment("TESSEL_COM1"), "(unset)");
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
