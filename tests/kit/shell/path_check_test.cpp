/*
 * Runs kit::checkPath over relative, absolute, malformed and over-long paths and compares its
 * result and the parts it fills in. The fixture makes the files and directories that the table
 * names, with C:\WORK current, so a result depends on what exists as well as on the spelling. A
 * negative result is an error; otherwise it is a set of bits, and the full path is compared too.
 */
#include "kit/shell/path_check.h"

#include "shell_fixture.h"

namespace {

using kit::PathParts;

class PathCheckTest : public ShellTest {
 protected:
  // The base SetUp comes first: it mounts the drives and makes the ddrive folder that D.TXT goes
  // into.
  void SetUp() override {
    ShellTest::SetUp();
    makeDirectory("WORK");
    makeDirectory("WORK/SUB");
    makeDirectory("LOCKED");
    makeFiles({"WORK/README.TXT", "WORK/TOOL", "ddrive/D.TXT"});
    chmod(dir.file("LOCKED").c_str(), 0555);
    ASSERT_EQ(pc::dos().changeDirectory("C:\\WORK"), 0);
  }
};

TEST_F(PathCheckTest, TakesPathsApartAndSaysWhatTheyName) {
  const struct {
    std::string path;
    bool treatDirAsFile;
    int16_t result;
    // Names are cut to eight characters and extensions to three, so LONGFILENAME.TEXT becomes
    // LONGFILE.TEX without an error.
    const char* fullPath;
  } cases[] = {
      {"README.TXT", false, 0x2000 | 0x20 | 0x04 | 0x02, "C:\\WORK\\README.TXT"},
      {"  readme.txt", false, 0x2000 | 0x20 | 0x04 | 0x02, "C:\\WORK\\readme.txt"},
      {"TOOL", false, 0x2000 | 0x20 | 0x04, "C:\\WORK\\TOOL"},
      {"NOTHERE.TXT", false, 0x04 | 0x02, "C:\\WORK\\NOTHERE.TXT"},
      {"*.TXT", false, 0x01 | 0x04 | 0x02, "C:\\WORK\\*.TXT"},
      {"LONGFILENAME.TEXT", false, 0x04 | 0x02, "C:\\WORK\\LONGFILE.TEX"},
      // A directory named as a file becomes the directory, unless asked not to.
      {"SUB", false, 0x1000 | 0x08, "C:\\WORK\\SUB\\"},
      {"SUB", true, 0x1000 | 0x20 | 0x04, "C:\\WORK\\SUB"},
      {"\\WORK\\..\\WORK\\SUB\\", false, 0x1000 | 0x08, "C:\\WORK\\SUB\\"},
      {"..", false, 0x1000 | 0x08, "C:\\"},
      {".\\", false, 0x1000 | 0x08, "C:\\WORK\\"},
      {"\\", false, 0x1000 | 0x08, "C:\\"},
      {"", false, 0x1000, "C:\\WORK\\"},
      {"/LOCKED", false, 0x1000 | 0x100 | 0x08, "C:\\LOCKED\\"},
      {"d:", false, 0x1000 | 0x10, "D:\\"},
      {"D:D.TXT", false, 0x2000 | 0x20 | 0x10 | 0x04 | 0x02, "D:\\D.TXT"},
      // Errors.
      {"E:FILE", false, -1, ""},
      {"\\NOWHERE\\FILE", false, -2, ""},
      {"A.B.C", false, -3, ""},
      {"...", false, -3, ""},
      {"1:FILE", false, -4, ""},
      {std::string(67, 'D') + "\\X", false, -5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PathParts parts;
    EXPECT_EQ(kit::checkPath(c.path, c.treatDirAsFile, parts), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(parts.fullPath, c.fullPath);
    }
  }
  // The current directory is where it was.
  EXPECT_EQ(pc::dos().currentDirectory(0).value, "WORK");
}

TEST_F(PathCheckTest, GivesThePartsSeparately) {
  PathParts parts;
  // The drive is filled in from the current one, and the directory comes back in upper case while
  // name and extension keep theirs.
  kit::checkPath("\\work\\readme.txt", false, parts);
  EXPECT_EQ(parts.drive, "C:");
  EXPECT_EQ(parts.directory, "\\WORK\\");
  EXPECT_EQ(parts.name, "readme");
  EXPECT_EQ(parts.extension, ".txt");
}

TEST_F(PathCheckTest, AnExistingFileIsNoDirectory) {
  EXPECT_TRUE(kit::isExistingFile("README.TXT"));
  EXPECT_FALSE(kit::isExistingFile("SUB"));
  EXPECT_FALSE(kit::isExistingFile("NOTHERE.TXT"));
}

}  // namespace
