/*
 * Looks programs up by name as a DOS command line does, and finds the command processor from
 * COMSPEC or, failing that, by search. findProgram replaces the text it is given with the path
 * found and leaves it alone on failure; findCommandProcessor keeps its find for comspecPath,
 * comspecArgs and the empty program name. That kept state and the environment copy have to be
 * reset between cases.
 */
#include "kit/shell/program_search.h"

#include "kit/shell/environment.h"
#include "shell_fixture.h"

namespace {

class ProgramSearchTest : public ShellTest {
 protected:
  void SetUp() override {
    // The PATH has an empty entry, a missing directory, forward slashes with a trailing one, and
    // an entry without a drive; paths found keep that spelling, as in c:/bin1/ONLY.BAT.
    startWith({"PATH=;C:\\NOPE;c:/bin1/;\\BIN2", "COMSPEC=C:\\DOS\\COMMAND.COM /E:1024 /P"});
    for (const char* folder : {"BIN1", "BIN2", "DOS", "HERE", "X"}) makeDirectory(folder);
    makeFiles({"BIN1/BOTH.EXE", "BIN1/ONLY.BAT", "BIN2/BOTH.COM", "BIN2/TOOL.EXE", "HERE/BOTH.EXE",
               "HERE/BOTH.COM", "HERE/BOTH.BAT", "HERE/SCRIPT.BAT", "X/PROG.EXE", "DOS/COMMAND.COM",
               "BIN2/COMMAND.COM"});
    makeDirectory("BIN1/DIR.EXE");
    ASSERT_EQ(pc::dos().changeDirectory("C:\\HERE"), 0);
  }
};

TEST_F(ProgramSearchTest, TriesComExeBatHereThenEachPathDirectory) {
  const struct {
    const char* given;
    int16_t kind;
    const char* path;
  } cases[] = {
      {"both", 1, "C:\\HERE\\both.COM"},
      {"SCRIPT", 2, "C:\\HERE\\SCRIPT.BAT"},
      {"script.bat", 2, "C:\\HERE\\script.bat"},
      {"BOTH.EXE", 1, "C:\\HERE\\BOTH.EXE"},
      {"ONLY", 2, "c:/bin1/ONLY.BAT"},
      {"TOOL", 1, "\\BIN2\\TOOL.EXE"},
      {"tool.exe", 1, "\\BIN2\\tool.exe"},
      // A directory is no program; a name with a directory is not searched for.
      {"DIR.EXE", 0, "DIR.EXE"},
      {"C:\\X\\PROG", 1, "C:\\X\\PROG.EXE"},
      {"\\HERE\\TOOL", 0, "\\HERE\\TOOL"},
      {"D:TOOL", 0, "D:TOOL"},
      {"NONE", 0, "NONE"},
      {"*.EXE", -3, "*.EXE"},
      {"C:\\X\\", -3, "C:\\X\\"},
      {"\\NOWHERE\\PROG", -2, "\\NOWHERE\\PROG"},
      {"", -7, ""},  // the command processor is not known yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    pc::Text path = c.given;
    EXPECT_EQ(kit::findProgram(path), c.kind);
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(ProgramSearchTest, TheCommandProcessorComesFromComspecWithItsSwitches) {
  kit::findCommandProcessor();
  EXPECT_EQ(kit::comspecPath(), "C:\\DOS\\COMMAND.COM");
  // The trailing blank lets a command be appended directly.
  EXPECT_EQ(kit::comspecArgs(), "/E:1024 /P ");
  pc::Text empty;
  EXPECT_EQ(kit::findProgram(empty), 3);
  // Found once and kept.
  kit::setEnvEntry("COMSPEC=C:\\OTHER.COM");
  kit::findCommandProcessor();
  EXPECT_EQ(kit::comspecPath(), "C:\\DOS\\COMMAND.COM");
}

TEST_F(ProgramSearchTest, WithoutAUsableComspecCommandComIsSearchedFor) {
  const struct {
    const char* comspec;
    const char* processor;
  } cases[] = {
      {"COMSPEC=C:\\NONE\\SHELL.COM /X", "\\BIN2\\COMMAND.COM"},
      {"COMSPEC=", "\\BIN2\\COMMAND.COM"},
      {"COMSPEC=  ;/Y", "\\BIN2\\COMMAND.COM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comspec);
    // Without both resets the previous case's COMSPEC or the processor already found would decide
    // this one.
    kit::resetEnvCopy();
    kit::resetCommandProcessor();
    kit::setEnvEntry(c.comspec);
    kit::findCommandProcessor();
    // HERE and BIN1 have no COMMAND.COM, so BIN2 is the first to match; the switches of the
    // unusable COMSPEC are dropped.
    EXPECT_EQ(kit::comspecPath(), c.processor);
    EXPECT_EQ(kit::comspecArgs(), "");
  }
  // With none on the PATH either, there is no command processor.
  kit::resetEnvCopy();
  kit::resetCommandProcessor();
  kit::setEnvEntry("COMSPEC=");
  kit::setEnvEntry("PATH=C:\\BIN1");
  kit::findCommandProcessor();
  EXPECT_EQ(kit::comspecPath(), "");
}

}  // namespace
