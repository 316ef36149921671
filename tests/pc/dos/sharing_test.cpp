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
  // Returns only after the child has tried its open, so the caller can test against the claim at
  // once. The child reports its error through one pipe and then blocks on the other until the
  // destructor closes it.
  OtherProcessOpen(pc::Dos& dos, const std::string& path, uint8_t mode) {
    int result[2];
    int release[2];
    EXPECT_EQ(pipe(result), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(result[0]);
      // The child must drop its own copy of the write end, or its read below would never see end
      // of file and the destructor would wait forever.
      close(release[1]);
      const uint16_t error = dos.open(path, mode).error;
      ssize_t done = ::write(result[1], &error, sizeof error);
      char byte;
      done = ::read(release[0], &byte, 1);  // returns when the parent lets go
      // _exit skips the exit handlers and stream flushing that the child copied from the test
      // program, which would otherwise run twice.
      _exit(done < 0);
    }
    // With the parent's write end closed, a child that dies before reporting makes the read return
    // 0, which fails the check instead of hanging.
    close(result[1]);
    close(release[0]);
    release_ = release[1];
    EXPECT_EQ(::read(result[0], &error_, sizeof error_), static_cast<ssize_t>(sizeof error_));
    close(result[0]);
  }
  // Closing the pipe ends the child's read. Waiting for its exit ensures that its descriptors are
  // closed before the next open is tried.
  ~OtherProcessOpen() {
    close(release_);
    waitpid(pid_, nullptr, 0);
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

}  // namespace
