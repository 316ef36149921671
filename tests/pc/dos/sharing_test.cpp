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
    letGo();
    waitpid(pid_, nullptr, 0);
  }
  // Lets the other process close the file and end, without waiting for it.
  void letGo() {
    if (release_ >= 0) close(release_);
    release_ = -1;
  }
  uint16_t error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  // Not 0, so a report that never arrived cannot pass for a successful open.
  uint16_t error_ = 0xFFFF;
};

class DosShareTest : public DosTest {
 protected:
  void SetUp() override { writeFile("shared.dat", "shared"); }
  static constexpr const char* kFile = "C:\\SHARED.DAT";
};

constexpr uint16_t kRefused = doserr::kSharingViolation;

// Modes combine an access and a sharing value. The two results differ only in pairs with a
// compatibility open: kRead | kCompatibility against kReadWrite | kDenyNone is allowed in one
// process, but refused between two because the reader then denies writing.
struct SharingCase {
  uint8_t first;
  uint8_t second;
  // Of the second open while the first holds: in the same process, and in
  // another one.
  uint16_t error;
  uint16_t errorBetweenProcesses;
};

// The pairs that decide DOS sharing: what each has against what the other
// denies; compatibility mode denies nothing within a process, and between
// processes everything (with write access) or writing (reading only).
const SharingCase kSharingCases[] = {
    {kRead | kDenyNone, kRead | kDenyNone, 0, 0},
    {kReadWrite | kDenyNone, kReadWrite | kDenyNone, 0, 0},
    {kReadWrite | kDenyWrite, kRead | kDenyNone, 0, 0},  // a file being written is still read
    {kRead | kDenyWrite, kWrite | kDenyNone, kRefused, kRefused},
    {kRead | kDenyWrite, kRead | kDenyWrite, 0, 0},
    {kReadWrite | kDenyNone, kRead | kDenyWrite, kRefused, kRefused},
    {kRead | kDenyNone, kRead | kDenyRead, kRefused, kRefused},
    {kWrite | kDenyNone, kWrite | kDenyRead, 0, 0},
    {kWrite | kDenyRead, kRead | kDenyNone, kRefused, kRefused},
    {kWrite | kDenyRead, kWrite | kDenyNone, 0, 0},
    {kRead | kDenyAll, kRead | kDenyNone, kRefused, kRefused},
    {kRead | kDenyNone, kRead | kDenyAll, kRefused, kRefused},
    {kWrite | kDenyNone, kRead | kDenyAll, kRefused, kRefused},
    {kReadWrite | kCompatibility, kReadWrite | kCompatibility, 0, kRefused},  // two nodes creating one file
    {kRead | kCompatibility, kWrite | kCompatibility, 0, kRefused},
    {kReadWrite | kCompatibility, kRead | kCompatibility, 0, kRefused},
    {kRead | kCompatibility, kRead | kCompatibility, 0, 0},  // nodes reading one door's files
    {kReadWrite | kCompatibility, kRead | kDenyWrite, kRefused, kRefused},
    {kRead | kDenyWrite, kReadWrite | kCompatibility, kRefused, kRefused},
    {kRead | kCompatibility, kRead | kDenyWrite, 0, 0},
    {kRead | kCompatibility, kReadWrite | kDenyNone, 0, kRefused},
    {kRead | kDenyNone, kReadWrite | kCompatibility, 0, kRefused},
    {kReadWrite | kDenyNone, kRead | kCompatibility, 0, kRefused},
    {kRead | kDenyNone, kRead | kCompatibility, 0, 0},
};

// to_string takes the modes as integers, so the trace shows digits and not raw characters.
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
    // A second handle left open would keep its claim and could refuse the open that follows.
    if (second.ok()) dos().close(second.value);
    dos().close(first.value);
    // With the first closed, nothing stands in the way.
    const pc::DosResult<uint16_t> again = dos().open(kFile, c.second);
    // This also shows that a refused open leaves no claim: a leftover kRead | kDenyAll would
    // refuse the same mode here.
    EXPECT_EQ(again.error, 0);
    if (again.ok()) dos().close(again.value);
  }
}

TEST_F(DosShareTest, AgainstAnOpenInAnotherProcess) {
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(describe(c));
    // Lives for one round of the loop; its destructor ends the child, so the next pair starts with
    // the file unclaimed.
    OtherProcessOpen holder(dos(), kFile, c.first);
    ASSERT_EQ(holder.error(), 0);
    const pc::DosResult<uint16_t> second = dos().open(kFile, c.second);
    EXPECT_EQ(second.error, c.errorBetweenProcesses);
    if (second.ok()) dos().close(second.value);
  }
}

TEST_F(DosShareTest, AnotherProcessAgainstOurOpen) {
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(describe(c));
    const pc::DosResult<uint16_t> first = dos().open(kFile, c.first);
    ASSERT_EQ(first.error, 0);
    // The temporary lasts to the end of this statement, so its child is gone before the first
    // handle closes. The child is forked with a copy of a Dos that already holds the first open,
    // yet the rules between processes must apply: two kReadWrite | kCompatibility opens are
    // refused here, though one process may have both.
    EXPECT_EQ(OtherProcessOpen(dos(), kFile, c.second).error(), c.errorBetweenProcesses);
    dos().close(first.value);
  }
}

TEST_F(DosShareTest, ClaimsLastUntilTheLastDuplicateCloses) {
  // Both modes keep out a reader in another process: the first denies everything outright, the
  // second because a compatibility open with write access does so between processes.
  for (uint8_t mode : {kRead | kDenyAll, kReadWrite | kCompatibility}) {
    SCOPED_TRACE(mode);
    const uint16_t file = dos().open(kFile, mode).value;
    const uint16_t copy = dos().duplicate(file).value;
    EXPECT_EQ(dos().close(file), 0);
    EXPECT_EQ(OtherProcessOpen(dos(), kFile, kRead | kDenyNone).error(), doserr::kSharingViolation);
    EXPECT_EQ(dos().close(copy), 0);
    EXPECT_EQ(OtherProcessOpen(dos(), kFile, kRead | kDenyNone).error(), 0);
  }
}

// The process's claim is the sum of its open handles. While the writing one is open, other
// processes are refused even for reading; once it closes, the reading one still denies them
// writing, and after that nothing is denied.
TEST_F(DosShareTest, AProcessClaimsWhatItsOpensStillOpenClaim) {
  const pc::DosResult<uint16_t> writing = dos().open(kFile, kReadWrite | kCompatibility);
  const pc::DosResult<uint16_t> reading = dos().open(kFile, kRead | kCompatibility);
  ASSERT_TRUE(writing.ok() && reading.ok());
  EXPECT_EQ(OtherProcessOpen(dos(), kFile, kRead | kCompatibility).error(), doserr::kSharingViolation);
  EXPECT_EQ(dos().close(writing.value), 0);
  EXPECT_EQ(OtherProcessOpen(dos(), kFile, kRead | kCompatibility).error(), 0);
  EXPECT_EQ(OtherProcessOpen(dos(), kFile, kWrite | kCompatibility).error(), doserr::kSharingViolation);
  EXPECT_EQ(dos().close(reading.value), 0);
  EXPECT_EQ(OtherProcessOpen(dos(), kFile, kWrite | kCompatibility).error(), 0);
}

TEST_F(DosShareTest, RefusedCreateLeavesTheFileAlone) {
  OtherProcessOpen reader(dos(), kFile, kRead | kDenyWrite);
  ASSERT_EQ(reader.error(), 0);
  // The refusal has to come before the file is truncated, or its contents would be lost although
  // the call failed.
  EXPECT_EQ(dos().create(kFile, 0).error, doserr::kSharingViolation);
  EXPECT_EQ(readFile("shared.dat"), "shared");
}

TEST_F(DosShareTest, ReadOnlyFilesTakePart) {
  ASSERT_EQ(chmod(path("shared.dat").c_str(), 0444), 0);
  OtherProcessOpen reader(dos(), kFile, kRead | kDenyRead);
  ASSERT_EQ(reader.error(), 0);
  // The file's permissions allow this read, so the refusal comes from the other process's
  // kDenyRead.
  EXPECT_EQ(dos().open(kFile, kRead | kDenyNone).error, doserr::kSharingViolation);
  // The holder denies only reading and this open denies nothing, so sharing would let the writer
  // in; the error is that of the read-only file.
  EXPECT_EQ(dos().open(kFile, kWrite | kDenyNone).error, doserr::kAccessDenied);
}

// Another node lets go of the file a moment after the open is refused: the
// open gets it on a later try.
TEST_F(DosShareTest, AConflictThatClearsIsWaitedOut) {
  for (uint8_t mode : {kReadWrite | kDenyAll, kReadWrite | kCompatibility}) {
    SCOPED_TRACE(mode);
    OtherProcessOpen holder(dos(), kFile, mode);
    ASSERT_EQ(holder.error(), 0);
    holder.letGo();
    const pc::DosResult<uint16_t> opened = dos().open(kFile, kReadWrite | kDenyWrite);
    EXPECT_EQ(opened.error, 0);
    if (opened.ok()) dos().close(opened.value);
  }
}

// Two processes each hold one file and open the other's: neither waits for
// good, and both get the sharing violation.
TEST_F(DosShareTest, ProcessesWaitingForEachOthersFileBothGiveUp) {
  writeFile("other.dat", "other");
  const pc::DosResult<uint16_t> mine = dos().open(kFile, kReadWrite | kDenyAll);
  ASSERT_TRUE(mine.ok());
  int result[2], release[2];
  ASSERT_EQ(pipe(result), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    close(release[1]);
    const uint16_t holding = dos().open("C:\\OTHER.DAT", kReadWrite | kDenyAll).error;
    ssize_t done = ::write(result[1], &holding, sizeof holding);
    const uint16_t waited = dos().open(kFile, kReadWrite | kDenyNone).error;
    done = ::write(result[1], &waited, sizeof waited);
    char byte;
    done = ::read(release[0], &byte, 1);  // holds its file until the test is done
    _exit(done < 0);
  }
  close(result[1]);
  close(release[0]);
  uint16_t holding = 0xFFFF, waited = 0xFFFF;
  ASSERT_EQ(::read(result[0], &holding, sizeof holding), static_cast<ssize_t>(sizeof holding));
  ASSERT_EQ(holding, 0);
  EXPECT_EQ(dos().open("C:\\OTHER.DAT", kReadWrite | kDenyNone).error, doserr::kSharingViolation);
  EXPECT_EQ(::read(result[0], &waited, sizeof waited), static_cast<ssize_t>(sizeof waited));
  EXPECT_EQ(waited, doserr::kSharingViolation);
  close(result[0]);
  close(release[1]);
  waitpid(pid, nullptr, 0);
  dos().close(mine.value);
}

}  // namespace
