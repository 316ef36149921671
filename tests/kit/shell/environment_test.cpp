/*
 * Checks that environment look-ups read the program's own DOS environment until the first real
 * change, and a private copy after it. The tests edit through setEnvEntry, look up with
 * getEnvValue and compare envBlock byte for byte. startWith drops the copy before each test, so no
 * edit carries over.
 */
#include "kit/shell/environment.h"

#include "shell_fixture.h"

namespace {

using namespace std::string_literals;

class EnvironmentTest : public ShellTest {
 protected:
  void SetUp() override { startWith({"PATH=C:\\BIN", "prompt=$g", "COMSPEC=C:\\COMMAND.COM"}); }
};

std::string blockOf(const std::vector<char>& block) { return std::string(block.begin(), block.end()); }

TEST_F(EnvironmentTest, ReadsTheProgramsEnvironmentUntilTheFirstChange) {
  EXPECT_FALSE(kit::envCopyExists());
  EXPECT_EQ(kit::getEnvValue("path"), "C:\\BIN");
  EXPECT_EQ(kit::getEnvValue("PROMPT"), "$g");
  // A name must match whole: PAT is a mere prefix of PATH.
  EXPECT_EQ(kit::getEnvValue("PAT"), "");
  EXPECT_TRUE(kit::envBlock().empty());
  kit::setEnvEntry("no equals sign");
  EXPECT_FALSE(kit::envCopyExists());
}

TEST_F(EnvironmentTest, EditsTheCopyInPlace) {
  const struct {
    const char* entry;
    const char* name;
    const char* value;
  } cases[] = {
      {"prompt=$p$g", "PROMPT", "$p$g"},  // the name is upper-cased, the value kept
      {"Path=c:\\dos;c:\\bin", "path", "c:\\dos;c:\\bin"},
      {"TMP=C:\\TEMP", "tmp", "C:\\TEMP"},  // a new variable goes last
      {"COMSPEC=", "COMSPEC", ""},          // an empty value removes it
      {"a=b=c", "A", "b=c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    kit::setEnvEntry(c.entry);
    EXPECT_EQ(kit::getEnvValue(c.name), c.value);
  }
  EXPECT_TRUE(kit::envCopyExists());
  const std::string block = blockOf(kit::envBlock());
  // PATH and PROMPT keep their places, COMSPEC is gone, and the new names follow in order. The s
  // suffix keeps the embedded zero bytes; the second one at the end closes the block.
  EXPECT_EQ(block, "PATH=c:\\dos;c:\\bin\0PROMPT=$p$g\0TMP=C:\\TEMP\0A=b=c\0\0"s);
  // The program's own environment is left as it was.
  EXPECT_EQ(pc::dos().getEnv("PROMPT").value_or(""), "$g");
}

TEST_F(EnvironmentTest, ARemovedVariableIsGoneFromTheBlockAndFromLookUps) {
  kit::setEnvEntry("PROMPT=");
  EXPECT_EQ(kit::getEnvValue("PROMPT"), "");
  EXPECT_EQ(blockOf(kit::envBlock()), "PATH=C:\\BIN\0COMSPEC=C:\\COMMAND.COM\0\0"s);
  for (const char* entry : {"PATH=", "COMSPEC="}) kit::setEnvEntry(entry);
  EXPECT_TRUE(kit::envBlock().empty());
}

}  // namespace
