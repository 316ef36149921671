/*
 * Picks the place for a swap file: findSwapDirectory tries TMP, TEMP, the current directory and
 * then the root, and numberedSwapFile makes a free name in a given directory. The tests steer the
 * choice with environment entries and by taking away write permission on the host. Those
 * permissions are given back before the scratch directory is removed.
 */
#include "kit/shell/swap_directory.h"

#include "shell_fixture.h"

namespace {

class SwapDirectoryTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // LOCKED has to come before LOCKED/HERE, since mkdir makes one level.
    for (const char* folder : {"WORK", "TEMP", "LOCKED", "LOCKED/HERE"}) makeDirectory(folder);
    makeFiles({"A.FILE"});
    ASSERT_EQ(pc::dos().changeDirectory("C:\\WORK"), 0);
  }
  void TearDown() override {
    chmod(dir.file("LOCKED").c_str(), 0755);
    chmod(dir.file("LOCKED/HERE").c_str(), 0755);
    ShellTest::TearDown();
  }
};

TEST_F(SwapDirectoryTest, TakesTheFirstWritableDirectoryOfTmpTempHereAndTheRoot) {
  chmod(dir.file("LOCKED/HERE").c_str(), 0555);
  const struct {
    const char* tmp;
    const char* temp;
    const char* found;
  } cases[] = {
      {"C:\\TEMP", "", "C:\\TEMP\\"},         {"/temp/", "\\WORK", "C:\\TEMP\\"},
      {"", "\\TEMP", "C:\\TEMP\\"},           {"C:\\NONE", "C:\\A.FILE", "C:\\WORK\\"},
      {"", "C:\\LOCKED\\HERE", "C:\\WORK\\"},  // read-only: the current directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tmp) + " " + c.temp);
    kit::setEnvEntry(std::string("TMP=") + c.tmp);
    kit::setEnvEntry(std::string("TEMP=") + c.temp);
    pc::Text path;
    ASSERT_TRUE(kit::findSwapDirectory(path));
    EXPECT_EQ(path, c.found);
  }
  // The current directory read-only too: the root.
  ASSERT_EQ(pc::dos().changeDirectory("C:\\LOCKED\\HERE"), 0);
  // TMP is unset and TEMP still names the read-only directory from the last row, so the root is
  // what remains.
  pc::Text path;
  ASSERT_TRUE(kit::findSwapDirectory(path));
  EXPECT_EQ(path, "C:\\");
  chmod(dir.path().c_str(), 0555);
  EXPECT_FALSE(kit::findSwapDirectory(path));
  chmod(dir.path().c_str(), 0755);
}

TEST_F(SwapDirectoryTest, WithoutUniqueFilesTheNameCountsUpWhileItExists) {
  pc::Text name;
  ASSERT_TRUE(kit::numberedSwapFile("C:\\TEMP\\", name));
  EXPECT_EQ(name, "C:\\TEMP\\TESSEL.$$$");
  makeFiles({"TEMP/TESSEL.$$$", "TEMP/TESSEL.$$%"});
  ASSERT_TRUE(kit::numberedSwapFile("C:\\TEMP\\", name));
  // The last character counts up by its code: $, % and & are 24h, 25h and 26h.
  EXPECT_EQ(name, "C:\\TEMP\\TESSEL.$$&");
  // The name must fit the stub's record of 80 characters.
  EXPECT_FALSE(kit::numberedSwapFile("C:\\" + std::string(70, 'D') + "\\", name));
}

}  // namespace
