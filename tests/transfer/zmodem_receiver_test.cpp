// The receiver through the kit's port layer on a real line from lrzsz's
// sz: the batch's limit over several files, and a write that fails in the
// middle of a file (the process's file size limit stands in for a full
// disk), which ends the batch with ZFERR and leaves nothing of the file.
#include "transfer/zmodem_receiver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "relay_runs.h"
#include "zmodem_link.h"

namespace {

using transfer::FileFate;

std::string randomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class ZmodemReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(transfer_test::kSz, X_OK) != 0) GTEST_SKIP() << "sz is not installed (tools/setup.sh installs it)";
    std::filesystem::create_directories(dir.file("out"));
    std::filesystem::create_directories(dir.file("in"));
  }
  // sz (its options first) sends the files of out/ named to the kit's
  // receiver in in/.
  uint16_t receive(const std::vector<std::string>& names, const transfer::ReceiveLimits& limits,
                   std::vector<transfer::OfferedFile>& offered, int& szExit,
                   const std::vector<std::string>& options = {}, uint16_t* errors = nullptr) {
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& name : names) args.push_back(dir.file("out/" + name));
    transfer_test::ZmodemLink link(dir.file("in"));
    if (!link.ready()) return 0xFFFF;
    link.startReceiver(transfer_test::kSz, args, dir.file("out"));
    const uint16_t outcome = link.receive(limits, offered, [](transfer::ReceiverRecord&) {});
    szExit = link.receiverExit();
    if (errors != nullptr) *errors = link.receiveErrors;
    return outcome;
  }
  std::vector<std::string> received() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("in")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  support::TempDir dir;
};

TEST_F(ZmodemReceiverTest, TheBatchLimitSkipsWhatWouldPassIt) {
  const std::string a = randomBytes(60000, 1), b = randomBytes(60000, 2), c = randomBytes(10000, 3);
  transfer::ReceiveLimits limits;
  limits.totalBytes = 100000;
  std::vector<transfer::OfferedFile> offered;
  int szExit = -1;
  dir.write("out/a.bin", a);
  dir.write("out/b.bin", b);
  dir.write("out/c.bin", c);
  EXPECT_EQ(receive({"a.bin", "b.bin", "c.bin"}, limits, offered, szExit), 0);
  EXPECT_NE(szExit, -1) << "sz ended";
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0].fate, FileFate::received);
  EXPECT_EQ(offered[1].fate, FileFate::skipped);
  EXPECT_EQ(offered[2].fate, FileFate::received);
  EXPECT_EQ(received(), (std::vector<std::string>{"A.BIN", "C.BIN"}));
  EXPECT_TRUE(dir.read("in/A.BIN") == a);
  EXPECT_TRUE(dir.read("in/C.BIN") == c);
}

// sz's largest subpackets, 8 KB, taken as they come: never refused, so
// that sz need not fall back to shorter ones.
TEST_F(ZmodemReceiverTest, EightKilobyteSubpacketsArriveWhole) {
  const std::string data = randomBytes(1 << 20, 5);
  dir.write("out/blocks.bin", data);
  std::vector<transfer::OfferedFile> offered;
  int szExit = -1;
  uint16_t errors = 0;
  EXPECT_EQ(receive({"blocks.bin"}, {}, offered, szExit, {"--try-8k"}, &errors), 0);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(szExit, 0);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].fate, FileFate::received);
  EXPECT_TRUE(dir.read("in/BLOCKS.BIN") == data);
}

TEST_F(ZmodemReceiverTest, AFailedWriteEndsTheBatchAndLeavesNothingOfTheFile) {
  const std::string big = randomBytes(400000, 4);
  // Writes past 128 KB fail, as on a full disk, for this process only.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 128 * 1024;
  dir.write("out/big.bin", big);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<transfer::OfferedFile> offered;
  int szExit = -1;
  const uint16_t outcome = receive({"big.bin"}, {}, offered, szExit);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(outcome, transfer::receiver_status::kWriteFailed);
  EXPECT_NE(szExit, -1) << "sz ended";
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].fate, FileFate::failed);
  EXPECT_EQ(received(), std::vector<std::string>{}) << "neither the file nor its partial file stays";
}

}  // namespace
