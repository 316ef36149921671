// Drives, paths and current directories.
#include <unistd.h>

#include "dos_fixture.h"

namespace {

using pc::doserr::kInvalidDrive;
using pc::doserr::kPathNotFound;

class DosPathTest : public DosTest {
 protected:
  // Users.dat and USERS.DAT differ only in case, so the host file system must be case-sensitive
  // for both to exist. D: is mapped inside the tree that C: covers, and one file can therefore lie
  // below two drive roots.
  void SetUp() override {
    makeDirectory("Data/Sub");
    writeFile("Data/Users.dat", "mixed");
    writeFile("Data/USERS.DAT", "upper");
    writeFile("Data/notes.txt", "");
    makeDos({{'D', "ddrive/inner"}});
    writeFile("ddrive/inner/file.txt", "");
  }
};

TEST_F(DosPathTest, ResolvesDosPathsToHostPaths) {
  // Names match without regard to case and come back in the host's spelling.
  // DATA\.\SUB\..\NOTES.TXT goes to Data, stays, enters Data/Sub, returns to Data and ends at
  // Data/notes.txt. For D:, ".." stops at ddrive/inner, not at the scratch directory above it.
  const struct {
    const char* dosPath;
    std::string host;  // below the scratch directory
  } cases[] = {
      {"C:\\DATA\\USERS.DAT", "Data/USERS.DAT"},  // exact match preferred
      {"c:/data/Users.dat", "Data/Users.dat"},
      {"\\data\\NOTES.TXT", "Data/notes.txt"},
      {"\\DATA\\LOGONALL.BAT", "Data/LOGONALL.BAT"},  // a new name keeps its spelling
      {"DATA\\.\\SUB\\..\\NOTES.TXT", "Data/notes.txt"},
      {"\\..\\..\\DATA", "Data"},  // ".." stops at the root
      {"C:\\DATA\\..", ""},
      {"D:\\File.Txt", "ddrive/inner/file.txt"},
      {"D:FILE.TXT", "ddrive/inner/file.txt"},
      {"D:\\..\\FILE.TXT", "ddrive/inner/file.txt"},
      {"/Data/Sub", "Data/Sub"},  // a host absolute path is on C:
  };
  for (const auto& c : cases) {
    const pc::DosResult<std::string> host = dos().hostPath(c.dosPath);
    EXPECT_EQ(host.error, 0) << c.dosPath;
    // An empty host in the table stands for the scratch directory itself.
    EXPECT_EQ(host.value, c.host.empty() ? root_ : path(c.host)) << c.dosPath;
  }
}

// A missing last name is no error, since LOGONALL.BAT resolves above; the directories before it
// must exist.
TEST_F(DosPathTest, MissingDirectoriesAndDrivesAreErrors) {
  const struct {
    const char* dosPath;
    uint16_t error;
  } cases[] = {
      {"C:\\NOPE\\FILE.TXT", kPathNotFound},
      {"\\DATA\\NOTES.TXT\\X", kPathNotFound},  // a file is no directory
      {"E:\\FILE.TXT", kInvalidDrive},
      {"E:", kInvalidDrive},
  };
  for (const auto& c : cases) EXPECT_EQ(dos().hostPath(c.dosPath).error, c.error) << c.dosPath;
}

TEST_F(DosPathTest, HostRootIsDriveCWhenUnmapped) {
  pc::Dos::Config config;
  // One empty entry for each drive letter, so no drive has a host directory and C: falls back to
  // the host's root.
  config.drives.assign(26, "");
  pc::Dos host(config);
  const pc::DosResult<std::string> resolved = host.hostPath(root_ + "/DATA/NOTES.TXT");
  EXPECT_EQ(resolved.error, 0);
  EXPECT_EQ(resolved.value, path("Data/notes.txt"));
  EXPECT_EQ(host.dosPathOf("/etc/passwd"), "C:\\etc\\passwd");
}

TEST_F(DosPathTest, CurrentDirectoryStartsAtTheHostWorkingDirectory) {
  // getcwd ends the path with a zero byte, so c_str() below yields just the path and not the
  // padding.
  std::string previous(4096, '\0');
  ASSERT_NE(getcwd(previous.data(), previous.size()), nullptr);
  ASSERT_EQ(chdir(path("Data/Sub").c_str()), 0);
  // The working directory is taken when the Dos is made, so chdir must come first. It is put back
  // before the checks, which shows that the starting directory was remembered and is not read
  // again.
  makeDos({{'D', "ddrive"}});
  ASSERT_EQ(chdir(previous.c_str()), 0);

  // Drive numbers here count from 0 for A:, so 2 is C:. currentDirectory counts from 1, with 0 for
  // the current drive, so there 3 is C: and 4 is D:.
  EXPECT_EQ(dos().currentDrive(), 2);
  EXPECT_EQ(dos().currentDirectory(0).value, "Data\\Sub");
  EXPECT_EQ(dos().currentDirectory(4).value, "");
  EXPECT_EQ(dos().hostPath("X.TXT").value, path("Data/Sub/X.TXT"));
  EXPECT_EQ(dos().hostPath("..\\NOTES.TXT").value, path("Data/notes.txt"));
}

TEST_F(DosPathTest, ChangesDirectoriesPerDrive) {
  EXPECT_EQ(dos().currentDirectory(0).value, "");  // the working directory is not on C:
  EXPECT_EQ(dos().changeDirectory("data\\SUB"), 0);
  EXPECT_EQ(dos().currentDirectory(3).value, "Data\\Sub");
  EXPECT_EQ(dos().hostPath("FILE.TXT").value, path("Data/Sub/FILE.TXT"));
  EXPECT_EQ(dos().changeDirectory(".."), 0);
  EXPECT_EQ(dos().currentDirectory(0).value, "Data");

  // Another drive's directory changes without changing the current drive.
  makeDirectory("ddrive/inner/deep");
  EXPECT_EQ(dos().changeDirectory("D:DEEP"), 0);
  EXPECT_EQ(dos().currentDrive(), 2);
  EXPECT_EQ(dos().currentDirectory(4).value, "deep");
  EXPECT_EQ(dos().setCurrentDrive(3), 0);
  // A bare name uses the directory remembered for the new current drive, while C: keeps its own,
  // Data.
  EXPECT_EQ(dos().hostPath("F.TXT").value, path("ddrive/inner/deep/F.TXT"));
  EXPECT_EQ(dos().hostPath("C:NOTES.TXT").value, path("Data/notes.txt"));
  EXPECT_EQ(dos().hostPath("\\FILE.TXT").value, path("ddrive/inner/file.txt"));
}

TEST_F(DosPathTest, DriveAndDirectoryErrors) {
  // 4 is E:, which is unmapped, and 26 is one past Z:. Failed calls must leave the drive and
  // directory as they were, which the last two checks confirm.
  EXPECT_EQ(dos().setCurrentDrive(4), kInvalidDrive);
  EXPECT_EQ(dos().setCurrentDrive(26), kInvalidDrive);
  EXPECT_EQ(dos().currentDirectory(5).error, kInvalidDrive);
  EXPECT_EQ(dos().changeDirectory("E:\\"), kInvalidDrive);
  EXPECT_EQ(dos().changeDirectory("NOPE"), kPathNotFound);
  EXPECT_EQ(dos().changeDirectory("DATA\\NOTES.TXT"), kPathNotFound);
  EXPECT_EQ(dos().currentDrive(), 2);
  EXPECT_EQ(dos().currentDirectory(0).value, "");
}

TEST_F(DosPathTest, DosFormOfHostPaths) {
  makeDos({{'D', "ddrive"}});
  // A drive root matches whole path components only: ddriveX begins with the letters of ddrive but
  // belongs to C:.
  const struct {
    std::string host;
    const char* dosPath;
  } cases[] = {
      {path("Data/Users.dat"), "C:\\Data\\Users.dat"},
      {path("ddrive/x/y.txt"), "D:\\x\\y.txt"},  // the longest root wins
      {path("ddrive/"), "D:\\"},
      {path("ddriveX/z"), "C:\\ddriveX\\z"},
      {"/etc/passwd", ""},  // on no drive
  };
  for (const auto& c : cases) EXPECT_EQ(dos().dosPathOf(c.host), c.dosPath) << c.host;
}

}  // namespace
