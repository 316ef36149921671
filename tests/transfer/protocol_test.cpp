/*
 * Exercises the file side of a transfer: opening a file, reading it in blocks through a read-ahead
 * buffer, finding files by mask, file CRCs and status calls. The fixture opens a port and sets up
 * a protocol on it; the tests write files into a temporary directory and read them back. A reader
 * sets filePosition before each readBlock, which works from that position, cuts the count to what
 * it got and returns whether the file ended there. Later tests move the position about, or disturb
 * the file handle, and check that the bytes still match.
 */
#include "transfer/protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "transfer/crc.h"
#include "uart_machine.h"

namespace {

using transfer::ProtocolHandle;

// The i / 251 term shifts the sequence every 251 bytes. Without it the content would repeat every
// 256 bytes and blocks of 1024 would all be alike, hiding a read from the wrong place; with it,
// byte 0 is 0 and byte 1024 is 4.
std::string pattern(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return content;
}

class ProtocolTest : public support::UartMachineTest {
 protected:
  // The protocol is tied to the port, so the port must be open first; TearDown goes the other way
  // and ends the protocol before the machine.
  void SetUp() override {
    attach(0);
    start();
    port = open();
    transfer::initProtocol(p, port);
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    transfer::doneProtocol(p);
    UartMachineTest::TearDown();
  }
  void openFile(const std::string& name, const std::string& content) {
    dir.write(name, content);
    p->fileName = name;
    transfer::openFileToSend(p);
    ASSERT_TRUE(p->fileOpen) << "status " << comm::getCommStatus();
  }
  struct Block {
    uint16_t count;
    bool last;
    bool operator==(const Block&) const = default;
  };
  // Reads blocks of 1024 from the start as a protocol does, until one ends the file.
  std::vector<Block> readAll(std::string& got) {
    std::vector<Block> blocks;
    uint8_t buffer[1024];
    // The limit of 100 blocks ends the loop if the end of file is never reported; the largest file
    // here needs 20.
    for (bool last = false; !last && blocks.size() < 100;) {
      // The count goes in as the size wanted and comes back as the size read, so it is set anew
      // for each block.
      uint16_t count = sizeof buffer;
      last = transfer::readBlock(p, buffer, count);
      blocks.push_back({count, last});
      got.append(reinterpret_cast<char*>(buffer), count);
      // readBlock leaves the position alone; moving it on is the caller's part.
      p->filePosition += count;
    }
    return blocks;
  }

  comm::PortRecord* port = nullptr;
  ProtocolHandle p = nullptr;
  std::array<char, transfer::kFileBufferSize> readBack{};
};

TEST_F(ProtocolTest, BlocksOfFilesOfEverySize) {
  auto full = [](int n) { return std::vector<Block>(static_cast<std::size_t>(n), Block{1024, false}); };
  auto then = [](std::vector<Block> blocks, Block b) {
    blocks.push_back(b);
    return blocks;
  };
  struct Case {
    std::size_t size;
    std::vector<Block> blocks;
  };
  // A file of 1024 bytes ends with its full block, because the read-ahead came back short and so
  // showed the end. At 8192 the read-ahead is exactly filled, and a ninth, empty block reports the
  // end. 20000 bytes make 19 full blocks and one of 544.
  for (const Case& c :
       {Case{0, {{0, true}}}, Case{1, {{1, true}}}, Case{1000, {{1000, true}}}, Case{1023, {{1023, true}}},
        Case{1024, {{1024, true}}}, Case{1025, {{1024, false}, {1, true}}},
        // A multiple of the read-ahead: its end is found by the read after it.
        Case{8192, then(full(8), {0, true})}, Case{16384, then(full(16), {0, true})},
        Case{20000, then(full(19), {544, true})}}) {
    std::string content = pattern(c.size);
    openFile("F" + std::to_string(c.size), content);
    std::string got;
    EXPECT_EQ(readAll(got), c.blocks) << c.size;
    EXPECT_EQ(got, content) << c.size;
    transfer::closeSentFile(p);
    EXPECT_FALSE(p->fileOpen);
    // The next file is opened on the same protocol and must be read from its start.
    p->filePosition = 0;
  }
}

// After 4096 bytes the position returns to 0, as when a receiver asks for a repeat, then jumps
// forward. At 11000 only 1000 of the 12000 bytes remain, so the count is cut and the block is the
// last.
TEST_F(ProtocolTest, GoingBackRefillsFromThere) {
  std::string content = pattern(12000);
  openFile("BACK", content);
  uint8_t buffer[1024];
  for (int i = 0; i < 4; ++i) {
    uint16_t count = 1024;
    transfer::readBlock(p, buffer, count);
    p->filePosition += count;
  }
  p->filePosition = 0;
  uint16_t count = 1024;
  EXPECT_FALSE(transfer::readBlock(p, buffer, count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), content.substr(0, 1024));
  p->filePosition = 11000;  // ahead of the buffer's window, to the end
  EXPECT_TRUE(transfer::readBlock(p, buffer, count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), content.substr(11000));
}

TEST_F(ProtocolTest, BeyondTheEndTheBufferHoldsFillBytesButNoCountCoversThem) {
  openFile("SHORT", pattern(1000));
  uint8_t buffer[1024];
  uint16_t count = 1024;
  EXPECT_TRUE(transfer::readBlock(p, buffer, count));
  EXPECT_EQ(count, 1000);
  for (std::size_t i = 1000; i < transfer::kFileBufferSize; ++i) ASSERT_EQ(p->fileBuffer[i], 0x1A) << i;
  // A receiver asking for a position past the end gets nothing.
  p->filePosition = 2000;
  // The first read cut the count to 1000, so it is set again.
  count = 1024;
  EXPECT_TRUE(transfer::readBlock(p, buffer, count));
  EXPECT_EQ(count, 0);
}

TEST_F(ProtocolTest, OpeningAFile) {
  openFile("SEND.TXT", pattern(3000));
  EXPECT_EQ(p->fileSize, 3000);
  EXPECT_EQ(p->bytesRemaining, 3000);
  EXPECT_NE(p->fileTime, 0u);
  transfer::closeSentFile(p);

  struct Case {
    const char* name;
    uint16_t status;
  };
  // These are DOS error codes: 2 for a file not found, which an empty name also gives, and 3 for a
  // path not found.
  for (const Case& c : {Case{"", 2}, Case{"MISSING.TXT", 2}, Case{"NODIR\\X.TXT", 3}}) {
    p->fileName = c.name;
    transfer::openFileToSend(p);
    EXPECT_FALSE(p->fileOpen) << c.name;
    EXPECT_EQ(comm::getCommStatus(), c.status) << c.name;
  }
}

TEST_F(ProtocolTest, FilesByMask) {
  std::filesystem::create_directory(dir.file("OUT"));
  dir.write("OUT/A.ZIP", "a");
  dir.write("OUT/B.TXT", "b");
  struct Case {
    const char* mask;
    std::vector<std::string> names;
    uint16_t endStatus;
  };
  // A search that found something ends with status 0. One that found nothing tells why: 9906 when
  // no file matches, 9905 when the directory is missing, 9916 when the mask is empty.
  for (const Case& c :
       {Case{"OUT\\*.ZIP", {"OUT\\A.ZIP"}, 0}, Case{"OUT\\*.*", {"OUT\\A.ZIP", "OUT\\B.TXT"}, 0},
        Case{"OUT\\*.EXE", {}, 9906}, Case{"NODIR\\*.*", {}, 9905}, Case{"", {}, 9916}}) {
    transfer::setFileMask(p, c.mask);
    // This makes the next call start a new search; the calls after it continue that search.
    p->findFirstPending = true;
    std::vector<std::string> names;
    transfer::FileNameText name;
    while (names.size() < 10 && p->nextFileFunc(p, name)) names.push_back(name.str());
    EXPECT_EQ(names, c.names) << c.mask;
    EXPECT_EQ(comm::getCommStatus(), c.endStatus) << c.mask;
  }
}

TEST_F(ProtocolTest, FileNameWithoutItsPath) {
  // The path ends at the last backslash or, without one, at the drive's colon.
  for (auto [full, bare] :
       {std::pair{"C:\\OUT\\A.ZIP", "A.ZIP"}, std::pair{"D:A.ZIP", "A.ZIP"}, std::pair{"A.ZIP", "A.ZIP"}}) {
    p->fileName = full;
    EXPECT_EQ(transfer::getFileName(p).str(), bare);
  }
}

TEST_F(ProtocolTest, FileCrcIsTheUncomplementedRegister) {
  std::string content = pattern(20000);
  dir.write("CRC.BIN", content);
  auto crcOf = [](std::string_view bytes) {
    uint32_t reg = 0xFFFFFFFF;
    for (char ch : bytes) reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
    return reg;
  };
  EXPECT_EQ(transfer::fileCrc32(p, "CRC.BIN", 0), crcOf(content));
  // The last argument limits the CRC to that many bytes from the start; 0 takes the whole file.
  EXPECT_EQ(transfer::fileCrc32(p, "CRC.BIN", 10000), crcOf(content.substr(0, 10000)));
  dir.write("CHECK", "123456789");
  // 0xCBF43926 is the usual CRC-32 of these nine digits, complemented at the end; the complement
  // here undoes that last step.
  EXPECT_EQ(transfer::fileCrc32(p, "CHECK", 0), ~0xCBF43926u);
  transfer::fileCrc32(p, "MISSING", 0);
  EXPECT_EQ(comm::getCommStatus(), 10002);
}

struct StatusCalls {
  std::vector<std::pair<bool, bool>> calls;
};
// The callback below captures nothing, so it records its calls in this variable at namespace
// scope, which the test clears first.
StatusCalls statusCalls;

TEST_F(ProtocolTest, StatusCallsNestAndKeepCommStatus) {
  statusCalls.calls.clear();
  transfer::setStatusProc(p, [](ProtocolHandle, bool starting, bool ending) {
    statusCalls.calls.emplace_back(starting, ending);
    comm::setCommStatus(1234);
  });
  comm::setCommStatus(77);
  // Only the outermost begin reports starting and only the matching end reports ending; the inner
  // pair shows up as plain updates. The third end has nothing left to close and makes no call, so
  // six calls give five records. The callback sets the status to 1234, yet 77 must remain.
  transfer::beginStatus(p);
  transfer::beginStatus(p);
  transfer::showStatus(p, false, false);
  transfer::endStatus(p);
  transfer::endStatus(p);
  transfer::endStatus(p);
  EXPECT_EQ(comm::getCommStatus(), 77);
  std::vector<std::pair<bool, bool>> want{
      {true, false}, {false, false}, {false, false}, {false, false}, {false, true}};
  EXPECT_EQ(statusCalls.calls, want);
}

// Bytes this process has read from the host (all its read calls).
uint64_t hostBytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(ProtocolTest, AFileReadStraightThroughIsReadFromTheHostOnce) {
  constexpr std::size_t kSize = 1 << 20;
  std::string content = pattern(kSize);
  openFile("BIG.BIN", content);
  uint64_t before = hostBytesRead();
  std::string got;
  uint8_t buffer[1024];
  // The size check stops a reader that never reports the end.
  for (bool last = false; !last && got.size() <= kSize;) {
    uint16_t count = sizeof buffer;
    last = transfer::readBlock(p, buffer, count);
    got.append(reinterpret_cast<char*>(buffer), count);
    p->filePosition += count;
  }
  uint64_t read = hostBytesRead() - before;
  // Comparing inside EXPECT_TRUE keeps a failure from printing both strings of a megabyte.
  EXPECT_TRUE(got == content);
  // Seeking before every refill would drop what DOS read ahead and read
  // the file eight times over.
  EXPECT_LT(read, 2 * kSize);
}

TEST_F(ProtocolTest, ReadsAtEveryKindOfPositionGiveTheFile) {
  std::string content = pattern(30000);
  openFile("JUMPS.BIN", content);
  struct Step {
    int32_t position;
    uint16_t count;
  };
  for (const Step& s : {Step{0, 1024}, Step{1024, 1024}, Step{2048, 8192}, Step{1500, 1024},  // back in the window
                        Step{9000, 4096}, Step{13096, 8192}, Step{21288, 8192},              // on to the end
                        Step{29000, 1024}, Step{4000, 512},                                  // back after it
                        Step{4512, 8192}, Step{20000, 1024}, Step{29999, 8}, Step{31000, 64}}) {
    p->filePosition = s.position;
    uint16_t count = s.count;
    transfer::readBlock(p, reinterpret_cast<uint8_t*>(readBack.data()), count);
    // The count expected is what lies between the position and the end: 8 bytes asked at 29999
    // give 1, and 64 at 31000 give 0.
    std::size_t want = s.position >= 30000 ? 0 : std::min<std::size_t>(s.count, 30000 - s.position);
    ASSERT_EQ(count, want) << s.position;
    // substr throws for a start beyond the end, so 31000 is brought down to 30000.
    EXPECT_TRUE(std::string_view(readBack.data(), count) == std::string_view(content).substr(std::min(s.position, 30000), want))
        << s.position;
  }
}

TEST_F(ProtocolTest, AFileLeftElsewhereByTheOpenHookIsReadFromItsStart) {
  std::string content = pattern(5000);
  dir.write("HOOKED", content);
  // An open of the caller's own, which asks the size and does not rewind.
  p->openSendProc = [](ProtocolHandle h) {
    auto opened = pc::dos().open("HOOKED", transfer::kSharedReadMode);
    h->file = opened.value;
    // Seeking to the end returns the size, 5000, and leaves the handle there. The first block is
    // right only if readBlock seeks back to position 0 itself.
    h->fileSize = static_cast<int32_t>(pc::dos().seek(opened.value, 0, 2).value);
    // Equal start and end mark the buffer as empty, so the first read has to go to the file.
    h->bufferStart = h->bufferEnd = h->lastReadPosition = 0;
    h->endOfFileSeen = false;
    h->fileOpen = opened.ok();
  };
  p->openSendProc(p);
  ASSERT_TRUE(p->fileOpen);
  uint16_t count = 1024;
  transfer::readBlock(p, reinterpret_cast<uint8_t*>(readBack.data()), count);
  EXPECT_TRUE(std::string_view(readBack.data(), count) == std::string_view(content).substr(0, 1024));
}

TEST_F(ProtocolTest, AfterAFailedReadTheNextReadsFromItsPosition) {
  std::string content = pattern(20000);
  openFile("FAILS.BIN", content);
  uint16_t count = 1024;
  transfer::readBlock(p, reinterpret_cast<uint8_t*>(readBack.data()), count);
  // Closing the handle behind the protocol's back makes the next real read fail. Position 8192 is
  // just past the first read-ahead, so the buffer cannot answer it.
  pc::dos().close(p->file);
  p->filePosition = 8192;
  // A failed read counts as the last block, with no bytes, and leaves the reason in the comm
  // status.
  EXPECT_TRUE(transfer::readBlock(p, reinterpret_cast<uint8_t*>(readBack.data()), count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(comm::getCommStatus(), pc::doserr::kInvalidHandle);
  // The caller opens the file again, which stands at its start.
  p->file = pc::dos().open("FAILS.BIN", transfer::kSharedReadMode).value;
  count = 1024;
  // The new handle stands at 0 while the position is still 8192, so the failure must not leave a
  // stale idea of where the handle is. Success gives bytes 8192 to 9215, well before the end at
  // 20000.
  EXPECT_FALSE(transfer::readBlock(p, reinterpret_cast<uint8_t*>(readBack.data()), count));
  EXPECT_TRUE(std::string_view(readBack.data(), count) == std::string_view(content).substr(8192, 1024));
}

}  // namespace
