// The frames made here, handed to a real ZMODEM receiver (lrzsz's rz): a
// whole one-file batch written to its input must give the file, its
// contents and its time, and rz's own answers must read as headers; so
// must the batch through a UTF-8 caller's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pc/console/utf8_line.h"
#include "process.h"
#include "transfer/file_time.h"
#include "transfer/zmodem.h"
#include "zmodem_line.h"

namespace {

namespace zm = transfer::zm;
namespace st = transfer::zmodem_status;

class ReceiverTest : public transfer_test::ZmodemLineTest {
 protected:
  std::string header(bool hex, uint8_t type, uint32_t value) {
    zm->txHeaderData = transfer::headerValue(value);
    hex ? transfer::sendHexHeader(*zm, type) : transfer::sendBinaryHeader(*zm, type);
    return sent();
  }
  std::string subpacket(const std::string& data, uint8_t end) {
    std::copy(data.begin(), data.end(), zm->dataBuffer.begin());
    zm->dataLength = static_cast<uint16_t>(data.size());
    zm->frameEnd = end;
    transfer::buildSubpacket(*zm, zm->dataBuffer.data(), zm->dataLength);
    transfer::sendSubpacket(*zm);
    return sent();
  }
};

// The batch as it goes to rz: as made, or through a caller's line with the
// UTF-8 option, whose translation must leave a transfer untouched.
enum class Wire { plain, utf8 };

class RzTest : public ReceiverTest, public ::testing::WithParamInterface<Wire> {};

INSTANTIATE_TEST_SUITE_P(Wires, RzTest, ::testing::Values(Wire::plain, Wire::utf8));

TEST_P(RzTest, RzTakesABatchOfOurFrames) {
  if (access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "rz is not installed (tools/setup.sh installs it)";
  // Bytes that must be escaped, and a carriage return after "@".
  const char kContent[] = "Hello\x18\x11\x13\x90\x91\x93\x7f\xff@\r\n end";
  const std::string content(kContent, sizeof kContent - 1);
  // 7 March 1995 17:30:04 as DOS keeps it.
  const uint32_t dosTime = uint32_t{15 << 9 | 3 << 5 | 7} << 16 | (17 << 11 | 30 << 5 | 2);
  const uint32_t unixTime = transfer::dosTimeToUnix(dosTime);

  zm->crc32Allowed = true;
  std::string batch = header(true, zm::kRqInit, 0);
  batch += header(false, zm::kFile, 0);
  std::string fileInfo = std::string("HELLO.TXT") + '\0' + std::to_string(content.size()) + " " +
                         transfer::octalText(unixTime) + " 0" + '\0';
  batch += subpacket(fileInfo, zm::kCrcW);
  batch += header(false, zm::kData, 0);
  batch += subpacket(content, zm::kCrcE);
  batch += header(false, zm::kEof, static_cast<uint32_t>(content.size()));
  batch += header(true, zm::kFin, 0);
  batch += "OO";
  if (GetParam() == Wire::utf8) {
    pc::Utf8Output output;
    std::string translated;
    for (char byte : batch) output.translate(static_cast<uint8_t>(byte), translated);
    EXPECT_FALSE(output.transferring()) << "the transfer is seen to end";
    batch = translated;
  }

  dir.write("batch.in", batch);
  std::string received = dir.file("received");
  ASSERT_EQ(mkdir(received.c_str(), 0755), 0);
  int in = ::open(dir.file("batch.in").c_str(), O_RDONLY);
  int out = ::open(dir.file("rz.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  support::BackgroundProcess rz("/usr/bin/rz", {"-q"}, received, {}, {}, in, out);
  int code = rz.wait();
  ::close(in);
  ::close(out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.read("received/HELLO.TXT"), content);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("received/HELLO.TXT").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint32_t>(st.st_mtime), unixTime);

  // rz's answers: ZRINIT, ZRPOS 0 for the file, ZRINIT after ZEOF, ZFIN.
  std::string answers = dir.read("rz.out");
  receive(answers);
  std::vector<std::pair<uint8_t, uint32_t>> frames;
  while (line().unread() > 0 || port->inCount > 0) {
    if (transfer::readHeader(*zm) != transfer::HeaderRead::complete) break;
    frames.emplace_back(zm->rxFrameType, transfer::headerValueOf(zm->rxHeaderData));
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().first, zm::kRInit);
  EXPECT_NE(std::find(frames.begin(), frames.end(), std::pair<uint8_t, uint32_t>{zm::kRPos, 0}),
            frames.end());
  EXPECT_EQ(frames.back().first, zm::kFin);
}

}  // namespace
