// Sharing modes between opens of one process and of several.
#include <sys/wait.h>
#include <unistd.h>

#include "dos_fixture.h"

namespace {

namespace doserr = pc::doserr;
using namespace pc::openmode;

// Another process opens the file and keeps it open until this is destroyed.
class OtherProcessOpen {
 public:
  OtherProcessOpen(pc::Dos& dos, const std::string& path, uint8_t mode) {
    int result[2];
    int release[2];
    EXPECT_EQ(pipe(result), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(result[0]);
      close(release[1]);
      const uint16_t error = dos.open(path, mode).error;
      ssize_t done = ::write(result[1], &error, sizeof error);
      char byte;
      done = ::read(release[0], &byte, 1);  // returns when the parent lets go
      _exit(done < 0);
    }
    close(result[1]);
    close(release[0]);
    release_ = release[1];
    EXPECT_EQ(::read(result[0], &error_, sizeof error_), static_cast<ssize_t>(sizeof error_));
    close(result[0]);
  }
  ~OtherProcessOpen() {
    close(release_);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  uint16_t error_ = 0xFFFF;
};

class DosShareTest : public DosTest {
 protected:
  void SetUp() override { writeFile("shared.dat", "shared"); }
  static constexpr const char* kFile = "C:\\SHARED.DAT";
};

struct SharingCase {
  uint8_t first;
  uint8_t second;
  uint16_t error;  // of the second open while the first holds
};

// The pairs that decide DOS sharing: what each has against what the other denies.
const SharingCase kSharingCases[] = {
    {kRead | kDenyNone, kRead | kDenyNone, 0},
    {kReadWrite | kDenyNone, kReadWrite | kDenyNone, 0},
    {kReadWrite | kDenyWrite, kRead | kDenyNone, 0},  // a file being written is still read
    {kRead | kDenyWrite, kWrite | kDenyNone, doserr::kSharingViolation},
    {kRead | kDenyWrite, kRead | kDenyWrite, 0},
    {kReadWrite | kDenyNone, kRead | kDenyWrite, doserr::kSharingViolation},
    {kRead | kDenyNone, kRead | kDenyRead, doserr::kSharingViolation},
    {kWrite | kDenyNone, kWrite | kDenyRead, 0},
    {kWrite | kDenyRead, kRead | kDenyNone, doserr::kSharingViolation},
    {kWrite | kDenyRead, kWrite | kDenyNone, 0},
    {kRead | kDenyAll, kRead | kDenyNone, doserr::kSharingViolation},
    {kRead | kDenyNone, kRead | kDenyAll, doserr::kSharingViolation},
    {kWrite | kDenyNone, kRead | kDenyAll, doserr::kSharingViolation},
    {kReadWrite | kCompatibility, kReadWrite | kCompatibility, 0},
    {kReadWrite | kCompatibility, kRead | kDenyWrite, doserr::kSharingViolation},
    {kRead | kDenyWrite, kReadWrite | kCompatibility, doserr::kSharingViolation},
    {kRead | kCompatibility, kRead | kDenyWrite, 0},
};

std::string describe(const SharingCase& c) {
  return "first " + std::to_string(c.first) + " second " + std::to_string(c.second);
}

TEST_F(DosShareTest, WithinOneProcess) {
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(describe(c));
    const pc::DosResult<uint16_t> first = dos().open(kFile, c.first);
    ASSERT_EQ(first.error, 0);
    const pc::DosResult<uint16_t> second = dos().open(kFile, c.second);
    EXPECT_EQ(second.error, c.error);
    if (second.ok()) dos().close(second.value);
    dos().close(first.value);
    // With the first closed, nothing stands in the way.
    const pc::DosResult<uint16_t> again = dos().open(kFile, c.second);
    EXPECT_EQ(again.error, 0);
    if (again.ok()) dos().close(again.value);
  }
}

TEST_F(DosShareTest, AgainstAnOpenInAnotherProcess) {
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(describe(c));
    OtherProcessOpen holder(dos(), kFile, c.first);
    ASSERT_EQ(holder.error(), 0);
    const pc::DosResult<uint16_t> second = dos().open(kFile, c.second);
    EXPECT_EQ(second.error, c.error);
    if (second.ok()) dos().close(second.value);
  }
}

TEST_F(DosShareTest, AnotherProcessAgainstOurOpen) {
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(describe(c));
    const pc::DosResult<uint16_t> first = dos().open(kFile, c.first);
    ASSERT_EQ(first.error, 0);
    EXPECT_EQ(OtherProcessOpen(dos(), kFile, c.second).error(), c.error);
    dos().close(first.value);
  }
}

TEST_F(DosShareTest, ClaimsLastUntilTheLastDuplicateCloses) {
  const uint16_t file = dos().open(kFile, kRead | kDenyAll).value;
  const uint16_t copy = dos().duplicate(file).value;
  EXPECT_EQ(dos().close(file), 0);
  EXPECT_EQ(OtherProcessOpen(dos(), kFile, kRead | kDenyNone).error(), doserr::kSharingViolation);
  EXPECT_EQ(dos().close(copy), 0);
  EXPECT_EQ(OtherProcessOpen(dos(), kFile, kRead | kDenyNone).error(), 0);
}

TEST_F(DosShareTest, RefusedCreateLeavesTheFileAlone) {
  OtherProcessOpen reader(dos(), kFile, kRead | kDenyWrite);
  ASSERT_EQ(reader.error(), 0);
  EXPECT_EQ(dos().create(kFile, 0).error, doserr::kSharingViolation);
  EXPECT_EQ(readFile("shared.dat"), "shared");
}

TEST_F(DosShareTest, ReadOnlyFilesTakePart) {
  ASSERT_EQ(chmod(path("shared.dat").c_str(), 0444), 0);
  OtherProcessOpen reader(dos(), kFile, kRead | kDenyRead);
  ASSERT_EQ(reader.error(), 0);
  EXPECT_EQ(dos().open(kFile, kRead | kDenyNone).error, doserr::kSharingViolation);
  EXPECT_EQ(dos().open(kFile, kWrite | kDenyNone).error, doserr::kAccessDenied);
}

}  // namespace
