// A handle's reads of a regular file go through a host read-ahead: the
// program sees what reads at its own position would give, whatever else it
// does with the file and its handles.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "dos_fixture.h"

namespace {

namespace openmode = pc::openmode;

// A file well over one read-ahead, every byte telling its position.
std::string patterned(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

class ReadAheadTest : public DosTest {
 protected:
  void SetUp() override {
    content = patterned(150 * 1000);
    writeFile("BIG.TXT", content);
    const pc::DosResult<uint16_t> opened = dos().open("BIG.TXT", openmode::kRead | openmode::kDenyNone);
    ASSERT_EQ(opened.error, 0);
    handle = opened.value;
  }

  // Reads count bytes at the handle's position.
  std::string read(uint16_t from, uint16_t count) {
    std::string bytes(count, '\0');
    const pc::DosResult<uint16_t> got = dos().read(from, bytes.data(), count);
    EXPECT_EQ(got.error, 0);
    bytes.resize(got.value);
    return bytes;
  }
  uint32_t position(uint16_t of) { return dos().seek(of, 0, 1).value; }

  std::string content;
  uint16_t handle = 0;
};

TEST_F(ReadAheadTest, SmallReadsGiveTheFileAcrossReadAheadsToItsEnd) {
  std::string got;
  for (std::string part; !(part = read(handle, 128)).empty();) {
    ASSERT_LE(part.size(), 128u);
    if (part.size() < 128) {
      EXPECT_EQ(got.size() + part.size(), content.size()) << "short only at the end";
    }
    got += part;
  }
  EXPECT_EQ(got, content);
  // A read larger than what is held takes the rest from the host.
  ASSERT_EQ(dos().seek(handle, 65000, 0).value, 65000u);
  EXPECT_EQ(read(handle, 100), content.substr(65000, 100));
  EXPECT_EQ(read(handle, 60000), content.substr(65100, 60000));
}

TEST_F(ReadAheadTest, PositionIsTheProgramsForSeeksDuplicatesAndTheHostDescriptor) {
  EXPECT_EQ(read(handle, 128), content.substr(0, 128));
  EXPECT_EQ(position(handle), 128u);
  EXPECT_EQ(dos().seek(handle, -28, 1).value, 100u);
  EXPECT_EQ(read(handle, 10), content.substr(100, 10));
  EXPECT_EQ(dos().seek(handle, -10, 2).value, content.size() - 10);
  EXPECT_EQ(read(handle, 128), content.substr(content.size() - 10));
  ASSERT_EQ(dos().seek(handle, 1000, 0).value, 1000u);
  EXPECT_EQ(read(handle, 128), content.substr(1000, 128));

  // A duplicate shares the position, from where the program's reads left it.
  const pc::DosResult<uint16_t> copy = dos().duplicate(handle);
  ASSERT_EQ(copy.error, 0);
  EXPECT_EQ(read(copy.value, 50), content.substr(1128, 50));
  EXPECT_EQ(read(handle, 50), content.substr(1178, 50));
  EXPECT_EQ(read(copy.value, 50), content.substr(1228, 50));
  EXPECT_EQ(dos().close(copy.value), 0);
  EXPECT_EQ(read(handle, 22), content.substr(1278, 22));

  const pc::DosResult<uint16_t> other = dos().open("BIG.TXT", openmode::kRead | openmode::kDenyNone);
  ASSERT_EQ(other.error, 0);
  EXPECT_EQ(read(other.value, 128), content.substr(0, 128));
  EXPECT_EQ(lseek(dos().hostFd(other.value), 0, SEEK_CUR), 128);
  EXPECT_EQ(read(other.value, 128), content.substr(128, 128));
  EXPECT_EQ(lseek(dos().hostFd(other.value), 0, SEEK_CUR), 256);
}

TEST_F(ReadAheadTest, ReadsSeeWhatThisProgramAndOthersWrote) {
  EXPECT_EQ(read(handle, 128), content.substr(0, 128));
  const pc::DosResult<uint16_t> writer = dos().open("BIG.TXT", openmode::kReadWrite | openmode::kDenyNone);
  ASSERT_EQ(writer.error, 0);
  ASSERT_EQ(dos().seek(writer.value, 200, 0).value, 200u);
  ASSERT_EQ(dos().write(writer.value, "WRITTEN", 7).value, 7);
  EXPECT_EQ(read(handle, 128), content.substr(128, 72) + "WRITTEN" + content.substr(207, 49));

  // Another process's write shows once a tick of the clock has passed.
  const int outside = ::open(path("BIG.TXT").c_str(), O_WRONLY);
  ASSERT_GE(outside, 0);
  ASSERT_EQ(pwrite(outside, "OUTSIDE", 7, 300), 7);
  close(outside);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(read(handle, 100), content.substr(256, 44) + "OUTSIDE" + content.substr(307, 49));
}

}  // namespace
