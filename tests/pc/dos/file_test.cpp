// Handles, file operations, attributes and file times.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <set>

#include "dos_fixture.h"

namespace {

namespace doserr = pc::doserr;
namespace openmode = pc::openmode;
namespace attr = pc::attr;

// Checks DOS file calls by running them on a scratch directory and then looking at the host files,
// so most tests compare two views of one file: DOS names and handles on one side, host names,
// modes and descriptors on the other. Host files are often made in lower or mixed case and reached
// through upper-case DOS paths, which also exercises the name lookup. The helpers here work from a
// handle's current position, so a test has to seek first if it wants the file from its start.
class DosFileTest : public DosTest {
 protected:
  // Reads in pieces from the handle's current position until a read returns no bytes, which is how
  // DOS reports the end of a file. The handle is left at the end, and later seeks relative to the
  // position count on that.
  std::string readAll(uint16_t handle) {
    std::string text;
    char buffer[64];
    for (;;) {
      const pc::DosResult<uint16_t> got = dos().read(handle, buffer, sizeof buffer);
      EXPECT_EQ(got.error, 0);
      if (got.value == 0) return text;
      text.append(buffer, got.value);
    }
  }
  // The count of a DOS write is 16 bits, so text must stay below 65536 bytes. Empty text would not
  // be harmless: a write of no bytes cuts the file at the position.
  void write(uint16_t handle, const std::string& text) {
    const pc::DosResult<uint16_t> wrote =
        dos().write(handle, text.data(), static_cast<uint16_t>(text.size()));
    EXPECT_EQ(wrote.error, 0);
    EXPECT_EQ(wrote.value, text.size());
  }
};

TEST_F(DosFileTest, ReadWriteSeekAndTruncate) {
  const pc::DosResult<uint16_t> file = dos().create("NEW.DAT", 0);
  ASSERT_EQ(file.error, 0);
  EXPECT_GE(file.value, 5);  // after the standard handles
  write(file.value, "hello world");
  EXPECT_EQ(dos().seek(file.value, 0, 0).value, 0u);
  char buffer[5];
  EXPECT_EQ(dos().read(file.value, buffer, 5).value, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Five back from the end of 11 bytes is 6, the start of "world".
  EXPECT_EQ(dos().seek(file.value, -5, 2).value, 6u);
  EXPECT_EQ(readAll(file.value), "world");
  // Reading to the end left the position at 11, so six back gives 5, just after "hello".
  EXPECT_EQ(dos().seek(file.value, -6, 1).value, 5u);
  // Writing nothing cuts the file at the current position.
  EXPECT_EQ(dos().write(file.value, "", 0).error, 0);
  EXPECT_EQ(readFile("NEW.DAT"), "hello");

  // A position before the start is refused and the position stays.
  EXPECT_EQ(dos().seek(file.value, -6, 1).error, doserr::kInvalidFunction);
  EXPECT_EQ(dos().seek(file.value, -1, 0).error, doserr::kInvalidFunction);
  // Origins are 0 for the start, 1 for the position and 2 for the end; 3 is none of them.
  EXPECT_EQ(dos().seek(file.value, 0, 3).error, doserr::kInvalidFunction);
  // A move of nothing from the position reports it, showing that the refused seeks did not shift
  // it from 5.
  EXPECT_EQ(dos().seek(file.value, 0, 1).value, 5u);
  // Going past the end is allowed: the file has 5 bytes here and the position becomes 7.
  EXPECT_EQ(dos().seek(file.value, 2, 1).value, 7u);

  EXPECT_EQ(dos().close(file.value), 0);
  EXPECT_EQ(dos().close(file.value), doserr::kInvalidHandle);
  EXPECT_EQ(dos().read(file.value, buffer, 1).error, doserr::kInvalidHandle);
  EXPECT_EQ(dos().seek(file.value, 0, 0).error, doserr::kInvalidHandle);
}

TEST_F(DosFileTest, CreateTruncatesTheHostSpelling) {
  writeFile("Report.txt", "old contents");
  const pc::DosResult<uint16_t> file = dos().create("REPORT.TXT", 0);
  ASSERT_EQ(file.error, 0);
  EXPECT_EQ(readFile("Report.txt"), "");
  // The existing file was found regardless of case and emptied under its own spelling; a second
  // file differing only in case would split one DOS name over two host files.
  EXPECT_FALSE(exists("REPORT.TXT"));
  // With no match on the host, the file gets the spelling the program gave.
  EXPECT_EQ(dos().create("LOGONALL.BAT", 0).error, 0);
  EXPECT_TRUE(exists("LOGONALL.BAT"));
  EXPECT_EQ(dos().create("NOPE\\X.TXT", 0).error, doserr::kPathNotFound);
  makeDirectory("Dir");
  EXPECT_EQ(dos().create("DIR", 0).error, doserr::kAccessDenied);
}

TEST_F(DosFileTest, CreateNewMakesOnlyAFileThatIsNotThere) {
  writeFile("Wall.txt", "a line another node wrote\r\n");
  // The existence check also ignores case, and the refusal must leave the contents as they were.
  EXPECT_EQ(dos().createNew("WALL.TXT", 0).error, doserr::kFileExists);
  EXPECT_EQ(readFile("Wall.txt"), "a line another node wrote\r\n");
  const pc::DosResult<uint16_t> made = dos().createNew("NEW.TXT", 0);
  ASSERT_EQ(made.error, 0);
  EXPECT_EQ(dos().write(made.value, "x", 1).error, 0);
  EXPECT_EQ(dos().close(made.value), 0);
  EXPECT_EQ(readFile("NEW.TXT"), "x");
  EXPECT_EQ(dos().createNew("NOPE\\X.TXT", 0).error, doserr::kPathNotFound);
  makeDirectory("Dir");
  // A directory counts as an existing name here, while plain create reports access denied for it.
  EXPECT_EQ(dos().createNew("DIR", 0).error, doserr::kFileExists);
}

TEST_F(DosFileTest, OpenErrors) {
  writeFile("data.txt", "x");
  writeFile("locked.txt", "x");
  ASSERT_EQ(chmod(path("locked.txt").c_str(), 0444), 0);
  makeDirectory("Dir");
  // In a DOS open mode the low three bits select the access, with 0 to 2 defined, and bits 4 to 6
  // the sharing, with 0 to 4 defined. So 0x03 has a bad access and 0x50 a bad sharing mode, and
  // both fail although the file exists.
  const struct {
    const char* path;
    uint8_t mode;
    uint16_t error;
  } cases[] = {
      {"MISSING.TXT", openmode::kRead, doserr::kFileNotFound},
      {"NODIR\\DATA.TXT", openmode::kRead, doserr::kPathNotFound},
      {"DIR", openmode::kRead, doserr::kAccessDenied},
      {"LOCKED.TXT", openmode::kWrite, doserr::kAccessDenied},
      {"LOCKED.TXT", openmode::kReadWrite | openmode::kDenyNone, doserr::kAccessDenied},
      {"LOCKED.TXT", openmode::kRead, 0},
      {"DATA.TXT", 0x03, doserr::kInvalidAccess},
      {"DATA.TXT", 0x50, doserr::kInvalidAccess},
      {"DATA.TXT", openmode::kReadWrite | openmode::kDenyNone, 0},
  };
  for (const auto& c : cases) {
    const pc::DosResult<uint16_t> file = dos().open(c.path, c.mode);
    // The mode is widened to int because a uint8_t would be printed as a character.
    EXPECT_EQ(file.error, c.error) << c.path << " mode " << int{c.mode};
    if (file.ok()) dos().close(file.value);
  }
}

TEST_F(DosFileTest, HandlesKeepTheirAccess) {
  writeFile("data.txt", "abc");
  const uint16_t reader = dos().open("DATA.TXT", openmode::kRead).value;
  // Both opens use compatibility sharing, which lets opens within one process coexist.
  const uint16_t writer = dos().open("DATA.TXT", openmode::kWrite).value;
  char byte;
  EXPECT_EQ(dos().write(reader, "x", 1).error, doserr::kAccessDenied);
  EXPECT_EQ(dos().read(writer, &byte, 1).error, doserr::kAccessDenied);
  write(writer, "X");
  // The refused read and write moved nothing: the writer's byte lands at offset 0 and the reader
  // still starts there.
  EXPECT_EQ(readAll(reader), "Xbc");
  // A duplicate carries the access of its source, so it cannot be used to gain reading.
  EXPECT_EQ(dos().read(dos().duplicate(writer).value, &byte, 1).error, doserr::kAccessDenied);
}

TEST_F(DosFileTest, TwentyHandlesAProcess) {
  writeFile("data.txt", "x");
  std::vector<uint16_t> handles;
  for (;;) {
    const pc::DosResult<uint16_t> file =
        dos().open("DATA.TXT", openmode::kRead | openmode::kDenyNone);
    if (!file.ok()) {
      EXPECT_EQ(file.error, doserr::kTooManyOpenFiles);
      break;
    }
    handles.push_back(file.value);
  }
  EXPECT_EQ(handles.size(), 15u);  // 20 less the five standard handles
  // A duplicate takes a place in the same table of twenty as an open or a create does.
  EXPECT_EQ(dos().duplicate(handles[0]).error, doserr::kTooManyOpenFiles);
  EXPECT_EQ(dos().create("NEW.TXT", 0).error, doserr::kTooManyOpenFiles);
  EXPECT_EQ(dos().close(handles[3]), 0);
  // The place just closed is the only free one, so the next open has to return its number.
  EXPECT_EQ(dos().open("DATA.TXT", openmode::kRead).value, handles[3]);
}

TEST_F(DosFileTest, DuplicatesShareThePosition) {
  const uint16_t file = dos().create("OUT.TXT", 0).value;
  const pc::DosResult<uint16_t> copy = dos().duplicate(file);
  ASSERT_EQ(copy.error, 0);
  write(file, "abc");
  write(copy.value, "def");
  EXPECT_EQ(readFile("OUT.TXT"), "abcdef");
  // Close-on-exec has to hold for the duplicate's descriptor too, or a program started by exec
  // would inherit it.
  EXPECT_TRUE(fcntl(dos().hostFd(copy.value), F_GETFD) & FD_CLOEXEC);

  // The target's own file is closed; it then writes where the source does.
  const uint16_t other = dos().create("OTHER.TXT", 0).value;
  EXPECT_EQ(dos().forceDuplicate(file, other), 0);
  write(other, "g");
  EXPECT_EQ(readFile("OUT.TXT"), "abcdefg");
  EXPECT_EQ(readFile("OTHER.TXT"), "");
  // Duplicating a handle onto itself succeeds; closing the target first, as for two different
  // handles, would lose the file.
  EXPECT_EQ(dos().forceDuplicate(file, file), 0);
  // Handles run from 0 to 19, so 19 is in range but not open, while 20 in the next call lies
  // outside the table.
  EXPECT_EQ(dos().forceDuplicate(19, other), doserr::kInvalidHandle);
  EXPECT_EQ(dos().forceDuplicate(file, 20), doserr::kInvalidHandle);
  EXPECT_EQ(dos().duplicate(19).error, doserr::kInvalidHandle);
}

TEST_F(DosFileTest, StandardHandles) {
  for (uint16_t handle = 0; handle < 3; ++handle) EXPECT_EQ(dos().hostFd(handle), handle);
  char byte;
  // Handle 3 is at its end at once, and handle 4 accepts what is written to it.
  EXPECT_EQ(dos().read(3, &byte, 1).value, 0);
  EXPECT_EQ(dos().write(4, "x", 1).value, 1);
  EXPECT_EQ(dos().hostFd(19), -1);
  EXPECT_EQ(dos().hostFd(20), -1);

  // Closing a standard handle leaves the host's descriptor open.
  const uint16_t saved = dos().duplicate(2).value;
  EXPECT_EQ(dos().close(2), 0);
  EXPECT_EQ(dos().hostFd(2), -1);
  EXPECT_NE(fcntl(2, F_GETFD), -1);
  // The duplicate taken before the close still reaches the host's stream, so it can bring handle 2
  // back.
  EXPECT_EQ(dos().forceDuplicate(saved, 2), 0);
  EXPECT_NE(dos().hostFd(2), -1);
}

TEST_F(DosFileTest, RemoveAndRename) {
  writeFile("a.txt", "a");
  writeFile("b.txt", "b");
  writeFile("locked.txt", "");
  ASSERT_EQ(chmod(path("locked.txt").c_str(), 0444), 0);
  makeDirectory("Sub");
  EXPECT_EQ(dos().remove("MISSING.TXT"), doserr::kFileNotFound);
  EXPECT_EQ(dos().remove("NODIR\\A.TXT"), doserr::kPathNotFound);
  EXPECT_EQ(dos().remove("SUB"), doserr::kAccessDenied);
  EXPECT_EQ(dos().remove("LOCKED.TXT"), doserr::kAccessDenied);
  EXPECT_EQ(dos().remove("B.TXT"), 0);
  EXPECT_FALSE(exists("b.txt"));

  // Puts the target back, so that the rename below meets an existing file; DOS refuses that, where
  // a plain host rename would replace it.
  writeFile("b.txt", "b");
  EXPECT_EQ(dos().rename("A.TXT", "B.TXT"), doserr::kAccessDenied);
  EXPECT_EQ(dos().rename("MISSING.TXT", "C.TXT"), doserr::kFileNotFound);
  EXPECT_EQ(dos().rename("A.TXT", "NODIR\\C.TXT"), doserr::kPathNotFound);
  // A rename may move a file between directories. The directory is matched without regard to case,
  // while the new name keeps the spelling given.
  EXPECT_EQ(dos().rename("A.TXT", "sub\\C.TXT"), 0);
  EXPECT_EQ(readFile("Sub/C.TXT"), "a");
  EXPECT_FALSE(exists("a.txt"));
}

TEST_F(DosFileTest, Attributes) {
  writeFile("plain.txt", "");
  writeFile(".profile", "");
  writeFile("locked.txt", "");
  ASSERT_EQ(chmod(path("locked.txt").c_str(), 0444), 0);
  makeDirectory("Sub");
  // Attributes are derived from the host file: a leading dot gives hidden, missing write
  // permission gives read-only, and files carry archive while a directory has its own bit alone.
  const struct {
    const char* path;
    uint8_t attributes;
  } cases[] = {
      {"PLAIN.TXT", attr::kArchive},
      {".PROFILE", attr::kArchive | attr::kHidden},
      {"LOCKED.TXT", attr::kArchive | attr::kReadOnly},
      {"SUB", attr::kDirectory},
  };
  for (const auto& c : cases) {
    const pc::DosResult<uint8_t> got = dos().getAttributes(c.path);
    EXPECT_EQ(got.error, 0) << c.path;
    EXPECT_EQ(got.value, c.attributes) << c.path;
  }
  EXPECT_EQ(dos().getAttributes("MISSING").error, doserr::kFileNotFound);
}

TEST_F(DosFileTest, ReadOnlyAttributeRoundTrip) {
  writeFile("data.txt", "");
  EXPECT_EQ(dos().setAttributes("DATA.TXT", attr::kReadOnly | attr::kHidden), 0);
  // Hidden is accepted but not kept, since it comes from the host name, and archive shows although
  // it was not asked for.
  EXPECT_EQ(dos().getAttributes("DATA.TXT").value, attr::kReadOnly | attr::kArchive);
  EXPECT_EQ(dos().open("DATA.TXT", openmode::kReadWrite).error, doserr::kAccessDenied);
  EXPECT_EQ(dos().create("DATA.TXT", 0).error, doserr::kAccessDenied);
  EXPECT_EQ(dos().setAttributes("DATA.TXT", attr::kArchive), 0);
  EXPECT_EQ(dos().getAttributes("DATA.TXT").value, attr::kArchive);
  EXPECT_TRUE(dos().open("DATA.TXT", openmode::kReadWrite).ok());
  EXPECT_EQ(dos().setAttributes("MISSING", 0), doserr::kFileNotFound);

  // Created read-only: the new handle still writes.
  const pc::DosResult<uint16_t> file = dos().create("RO.TXT", attr::kReadOnly);
  ASSERT_EQ(file.error, 0);
  // Read-only governs later opens, not the handle that create returned.
  EXPECT_EQ(dos().write(file.value, "x", 1).value, 1);
  EXPECT_EQ(dos().getAttributes("RO.TXT").value, attr::kReadOnly | attr::kArchive);
}

TEST_F(DosFileTest, PackedDateAndTime) {
  // The year since 1980 sits above bit 9, the month above bit 5, the day below: 41 * 512 + 7 * 32
  // + 14 = 0x52EE.
  EXPECT_EQ(pc::packDosDate(2021, 7, 14), 0x52EE);
  // Seconds are stored halved, so 31 becomes 15: 13 * 2048 + 45 * 32 + 15 = 0x6DAF.
  EXPECT_EQ(pc::packDosTime(13, 45, 31), 0x6DAF);
  EXPECT_EQ(pc::packDosDate(1980, 1, 1), 0x0021);
}

TEST_F(DosFileTest, FileTimeRoundTrip) {
  const uint16_t file = dos().create("STAMP.TXT", 0).value;
  const uint16_t date = pc::packDosDate(2021, 7, 14);
  // An even second, because an odd one would not survive the two-second steps.
  const uint16_t time = pc::packDosTime(13, 45, 30);
  EXPECT_EQ(dos().setFileTime(file, date, time), 0);
  // The date is in the high word and the time in the low one.
  EXPECT_EQ(dos().getFileTime(file).value, uint32_t{date} << 16 | time);

  struct stat st;
  ASSERT_EQ(stat(path("STAMP.TXT").c_str(), &st), 0);
  struct tm local;
  ASSERT_NE(localtime_r(&st.st_mtime, &local), nullptr);
  // DOS stamps are local time. The C library counts years from 1900 and months from 0, so 121 and
  // 6 mean July 2021.
  EXPECT_EQ(local.tm_year, 121);
  EXPECT_EQ(local.tm_mon, 6);
  EXPECT_EQ(local.tm_mday, 14);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);

  // Host times before DOS's epoch show as its first day.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};
  // Leaves the access time alone and sets the modification time to one year after the Unix epoch,
  // in any time zone well before 1980.
  ASSERT_EQ(futimens(dos().hostFd(file), times), 0);
  EXPECT_EQ(dos().getFileTime(file).value, uint32_t{pc::packDosDate(1980, 1, 1)} << 16);
  EXPECT_EQ(dos().getFileTime(19).error, doserr::kInvalidHandle);
  EXPECT_EQ(dos().setFileTime(19, date, time), doserr::kInvalidHandle);
}

TEST_F(DosFileTest, CreateUniqueMakesNewNames) {
  makeDirectory("Temp");
  std::set<std::string> names;
  for (int i = 0; i < 10; ++i) {
    std::string name;
    // Alternates between a directory with and without its closing backslash; the name returned has
    // exactly one either way.
    const pc::DosResult<uint16_t> file =
        dos().createUnique(i % 2 ? "C:\\TEMP\\" : "C:\\TEMP", 0, name);
    ASSERT_EQ(file.error, 0);
    ASSERT_EQ(name.substr(0, 8), "C:\\TEMP\\");
    const std::string unique = name.substr(8);
    EXPECT_EQ(unique.size(), 8u);
    // Eight upper-case hexadecimal digits fill a DOS name without an extension.
    EXPECT_EQ(unique.find_first_not_of("0123456789ABCDEF"), std::string::npos) << unique;
    EXPECT_TRUE(exists("Temp/" + unique));
    names.insert(name);
    // Only the handle is given back; the file stays, so each later name has to differ from those
    // already there.
    dos().close(file.value);
  }
  EXPECT_EQ(names.size(), 10u);
  std::string name;
  EXPECT_EQ(dos().createUnique("C:\\NOPE\\", 0, name).error, doserr::kPathNotFound);
}

}  // namespace
