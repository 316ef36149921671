// The sender through the kit's port layer and the UART model on a real
// line, to lrzsz's rz: files arrive byte-identical with their times, a
// batch by mask, and rz skipping a file it already has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "zmodem_link.h"

namespace {

constexpr const char* kRz = "/usr/bin/rz";
// 3 February 2001 04:05:06 UTC: an even second, as DOS keeps times.
constexpr time_t kFileTime = 981173106;

// The standard fixes this generator's output, so a seed gives the same bytes in each run. The cast
// keeps the low eight bits.
std::string randomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

::testing::AssertionResult sameFile(const std::string& path, const std::string& want, time_t time) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return ::testing::AssertionFailure() << path << " did not arrive";
  std::string got;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) got.append(buffer, n);
  fclose(file);
  if (got != want) {
    // With both ends given, the search stops at the shorter of the two, so a file that is merely
    // cut short reports its own length as the first difference.
    auto [at, ignored] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return ::testing::AssertionFailure() << path << ": " << got.size() << " bytes of " << want.size()
                                         << ", the first difference at " << (at - got.begin());
  }
  struct stat st {};
  stat(path.c_str(), &st);
  if (st.st_mtime != time) return ::testing::AssertionFailure() << path << " has the time " << st.st_mtime;
  return ::testing::AssertionSuccess();
}

// Works in a temporary directory where out holds the files to send and in is where rz stores them.
// put dates each file kFileTime, so that the time on arrival can be compared exactly.
class RzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kRz, X_OK) != 0) GTEST_SKIP() << "rz is not installed (tools/setup.sh installs it)";
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("in").c_str(), 0755), 0);
  }
  void put(const std::string& name, const std::string& content) {
    dir.write("out/" + name, content);
    utimbuf times{kFileTime, kFileTime};
    utime(dir.file("out/" + name).c_str(), &times);
  }

  support::TempDir dir;
};

TEST_F(RzTest, ABatchOfEdgeSizesArrivesWhole) {
  std::vector<std::pair<std::string, std::string>> files;
  // The sizes lie on and around 1024 and on multiples of 8192, and the size also serves as the
  // seed.
  for (std::size_t size : {0, 1, 1023, 1024, 1025, 8192, 3 * 8192})
    files.emplace_back("S" + std::to_string(size) + ".DAT", randomBytes(size, static_cast<uint32_t>(size)));
  files.emplace_back("BIG.DAT", randomBytes(5 << 20, 5));
  // Every byte the line could take for itself, in runs and after "@".
  std::string special;
  // 14 is the number of bytes in the literal without its closing zero. As 1024 % 14 = 2, the
  // pattern starts at a different place in each of the four 1024-byte stretches.
  for (int i = 0; i < 4096; ++i) special += "\x18\x11\x13\x91\x93\x10\x90\x18\x18@\r\x8d\x7f\xff"[i % 14];
  files.emplace_back("ESCAPES.DAT", special);
  for (auto& [name, content] : files) put(name, content);

  transfer_test::ZmodemLink link(dir.file("out"));
  ASSERT_TRUE(link.ready());
  link.startReceiver(kRz, {"-q"}, dir.file("in"));
  std::vector<uint16_t> events;
  static std::vector<uint16_t>* log = nullptr;
  // The log callback captures nothing and reaches this run's events through the static pointer,
  // which has to be set before send starts.
  log = &events;
  EXPECT_EQ(link.send("*.DAT",
                      [](transfer::ZmodemRecord& zm) {
                        zm.protocol->logFileProc = [](transfer::ProtocolHandle, uint16_t event) {
                          log->push_back(event);
                        };
                      }),
            0);
  EXPECT_EQ(link.receiverExit(), 0);
  // Event 5 must come once for each file: seven sizes, BIG.DAT and ESCAPES.DAT make nine.
  EXPECT_EQ(std::count(events.begin(), events.end(), 5), static_cast<long>(files.size()));
  for (auto& [name, content] : files) {
    // The files arrive under lower-case names, so S1023.DAT is looked for as s1023.dat.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_TRUE(sameFile(dir.file("in/" + lower), content, kFileTime));
  }
}

TEST_F(RzTest, RzSkipsAFileItAlreadyHas) {
  put("OLD.TXT", "the sender's copy");
  put("NEW.TXT", "a new file");
  // rz's copy is newer than the sender's.
  dir.write("in/old.txt", "rz's copy");
  utimbuf newer{kFileTime + 1000, kFileTime + 1000};
  utime(dir.file("in/old.txt").c_str(), &newer);

  transfer_test::ZmodemLink link(dir.file("out"));
  ASSERT_TRUE(link.ready());
  link.startReceiver(kRz, {"-q"}, dir.file("in"));
  static std::vector<uint16_t> events;
  // The vector is static so that the callback can reach it, and would otherwise keep entries from
  // an earlier run in the same process.
  events.clear();
  EXPECT_EQ(link.send("*.TXT",
                      [](transfer::ZmodemRecord& zm) {
                        zm.protocol->logFileProc = [](transfer::ProtocolHandle, uint16_t event) {
                          events.push_back(event);
                        };
                      }),
            0);
  link.receiverExit();
  // Event 7 belongs to the file that rz skipped, OLD.TXT, and event 5 to the one it took, NEW.TXT.
  EXPECT_EQ(std::count(events.begin(), events.end(), 7), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), 5), 1);
  EXPECT_EQ(dir.read("in/old.txt"), "rz's copy");
  EXPECT_TRUE(sameFile(dir.file("in/new.txt"), "a new file", kFileTime));
}

}  // namespace
