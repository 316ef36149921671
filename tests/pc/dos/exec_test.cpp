// Load and execute through int 21h: host programs behind DOS names, the
// host shell as the command processor, redirection through the standard
// handles, the environment block, and how the child ended.
#include "pc/dos/exec.h"

#include <sys/stat.h>

#include <csignal>

#include "int21_fixture.h"
#include "pc/host/termination.h"

namespace {

namespace doserr = pc::doserr;
using pc::Registers;

// Where the calls' texts and blocks go in the scratch segment.
constexpr uint16_t kTail = 0x100;
constexpr uint16_t kParameters = 0x200;
constexpr uint16_t kEnvironment = 0x300;  // a paragraph of the scratch segment

class DosExecTest : public Int21Test {
 protected:
  void SetUp() override { start("/bin/sh", "$p$g"); }

  void start(const std::string& shell, const std::string& prompt) {
    install(configFor({}, {}, {"SHELL=" + shell, "FOO=bar", "PROMPT=" + prompt, "PATH=C:\\BIN"}));
  }

  void script(const std::string& name, const std::string& body) {
    writeFile(name, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path(name).c_str(), 0755), 0);
  }

  // 4B00h with the program at DS:DX and the parameter block at ES:BX.
  Registers exec(const std::string& program, const std::string& tail, uint16_t environment = 0) {
    pc::dos_detail::pokeText(kScratch, 0, program);
    pc::dos_detail::pokeByte(kScratch, kTail, static_cast<uint8_t>(tail.size()));
    pc::dos_detail::pokeText(kScratch, kTail + 1, tail + "\r");
    pc::dos_detail::pokeWord(kScratch, kParameters, environment);
    pc::dos_detail::pokeWord(kScratch, kParameters + 2, kTail);
    pc::dos_detail::pokeWord(kScratch, kParameters + 4, kScratch);
    Registers regs;
    regs.ax = 0x4B00;
    regs.ds = regs.es = kScratch;
    regs.bx = kParameters;
    return call(regs);
  }

  // Puts the file on the standard handle, as a redirection does, and
  // returns the duplicate that saves the handle.
  uint16_t redirect(uint16_t standard, const std::string& name, bool input) {
    const Registers opened = input ? callWithPath(0x3D00, name) : callWithPath(0x3C00, name);
    EXPECT_FALSE(opened.carry()) << name;
    const uint16_t saved = call(0x4500, standard).ax;
    EXPECT_FALSE(call(0x4600, opened.ax, standard).carry());
    EXPECT_FALSE(call(0x3E00, opened.ax).carry());
    return saved;
  }
  void restore(uint16_t standard, uint16_t saved) {
    EXPECT_FALSE(call(0x4600, saved, standard).carry());
    EXPECT_FALSE(call(0x3E00, saved).carry());
  }

  // Runs the program with its output (and errors) in files; the
  // termination code, or the DOS error with 0x8000 added.
  uint16_t run(const std::string& program, const std::string& tail, const std::string& input = "",
               uint16_t environment = 0) {
    writeFile("IN.TXT", input);
    const uint16_t in = redirect(0, "C:\\IN.TXT", true);
    const uint16_t out = redirect(1, "C:\\OUT.TXT", false);
    const uint16_t err = redirect(2, "C:\\ERR.TXT", false);
    const Registers regs = exec(program, tail, environment);
    restore(2, err);
    restore(1, out);
    restore(0, in);
    if (regs.carry()) return static_cast<uint16_t>(0x8000 | regs.ax);
    return call(0x4D00).ax;
  }
};

TEST_F(DosExecTest, AHostProgramRunsBehindItsDosName) {
  script("prog",
         "read line\n"
         "printf 'args:%s|%s|%s\\n' \"$#\" \"$1\" \"$2\"\n"
         "printf 'in:%s\\n' \"$line\"\n"
         "printf 'cwd:%s\\n' \"$PWD\"\n"
         "printf 'err\\n' >&2\n"
         "exit 7\n");
  makeDirectory("work");
  EXPECT_FALSE(callWithPath(0x3B00, "WORK").carry());
  for (const char* name : {"C:\\PROG.COM", "..\\PROG.EXE"}) {
    EXPECT_EQ(run(name, " one \"two words\"", "hello\n"), 0x0007) << name;
    EXPECT_EQ(readFile("OUT.TXT"), "args:2|one|two words\nin:hello\ncwd:" + path("work") + "\n") << name;
    EXPECT_EQ(readFile("ERR.TXT"), "err\n") << name;
  }
  // The standard handles are the program's own again.
  for (uint16_t handle = 0; handle < 3; ++handle) EXPECT_EQ(byte(call(0x6200).bx, 0x18 + handle), handle);
}

// The program's own reads of a file run ahead of it on the host; a child
// given the file as its input still starts where the program stopped.
TEST_F(DosExecTest, AChildReadsOnWhereTheProgramsReadsStopped) {
  script("rest", "/bin/cat\nexit 0\n");
  writeFile("LINES.TXT", "first\nsecond\nthird\n");
  const uint16_t out = redirect(1, "C:\\OUT.TXT", false);
  const Registers opened = callWithPath(0x3D00, "C:\\LINES.TXT");
  ASSERT_FALSE(opened.carry());
  Registers read;
  read.ax = 0x3F00;
  read.bx = opened.ax;
  read.cx = 6;
  read.ds = kScratch;
  read.dx = kTail;
  ASSERT_EQ(call(read).ax, 6);
  const uint16_t saved = call(0x4500, 0).ax;
  ASSERT_FALSE(call(0x4600, opened.ax, 0).carry());
  const Registers ran = exec("C:\\REST.COM", "");
  restore(1, out);
  restore(0, saved);
  ASSERT_FALSE(ran.carry());
  EXPECT_EQ(readFile("OUT.TXT"), "second\nthird\n");
  EXPECT_FALSE(call(0x3E00, opened.ax).carry());
}

TEST_F(DosExecTest, TheChildGetsTheEnvironmentBlockAndOnlyTheStandardHandles) {
  script("show",
         "printf '%s|%s|%s|%s\\n' \"$ONLY\" \"$SECOND\" \"$FOO\" \"$PATH\"\n"
         "/bin/ls -l /proc/$$/fd/ | /bin/grep -c SECRET\nexit 0\n");
  writeFile("SECRET.DAT", "");
  const Registers secret = callWithPath(0x3D00, "SECRET.DAT");
  ASSERT_FALSE(secret.carry());
  // PATH in DOS form is the host's PATH for the child, the directories
  // that are there.
  makeDirectory("bin");
  const std::string block("ONLY=this\0SECOND=2\0PATH=C:\\BIN;;C:\\NONE;c:\\\0\0", 45);
  for (uint16_t i = 0; i < block.size(); ++i)
    pc::dos_detail::pokeByte(kScratch, kEnvironment + i, static_cast<uint8_t>(block[i]));
  const struct {
    const char* name;
    uint16_t environment;
    std::string output;
  } cases[] = {
      {"a block of its own", kScratch + kEnvironment / 16, "this|2||" + path("bin") + ":" + root_ + "\n0\n"},
      {"the program's environment", 0, "||bar|" + path("bin") + "\n0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("C:\\SHOW.COM", "", "", c.environment), 0) << c.name;
    EXPECT_EQ(readFile("OUT.TXT"), c.output) << c.name << readFile("ERR.TXT");
  }
  EXPECT_FALSE(call(0x3E00, secret.ax).carry());
}

TEST_F(DosExecTest, CommandProcessorIsTheHostShell) {
  writeFile("GREET.BAT", "echo batch:$1:$2\n");  // a batch file is a shell script
  const struct {
    const char* tail;
    const char* input;
    const char* output;
    uint16_t termination;
  } cases[] = {
      {" /C echo hello; exit 3", "", "hello\n", 3},        {" /E:1024 /c printf '%s' \"$FOO\"", "", "bar", 0},
      {" /C GREET.BAT one two", "", "batch:one:two\n", 0}, {" /C c:\\greet.bat x", "", "batch:x:\n", 0},
      {"", "echo \"$PS1\"\nexit 4\n", "${PWD}>\n", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("C:\\COMMAND.COM", c.tail, c.input), c.termination) << c.tail;
    EXPECT_EQ(readFile("OUT.TXT"), c.output) << c.tail;
  }
}

TEST_F(DosExecTest, ThePromptIsTheInteractiveShellsPrompt) {
  // Shells made interactive on a file for standard input, which print
  // their prompts on standard error.
  makeDirectory("posix");
  makeDirectory("bash");
  script("posix/sh", "exec /bin/sh -i \"$@\"\n");
  script("bash/bash", "exec /bin/bash \"$@\" -i\n");
  const char* prompt = "Type \"EXIT\" to return to TESSEL Version 2.66$_$p$g $$5 `x`";
  for (const char* shell : {"posix/sh", "bash/bash"}) {
    if (std::string(shell) == "bash/bash" && access("/bin/bash", X_OK) != 0) continue;
    start(path(shell), prompt);
    EXPECT_EQ(run("C:\\COMMAND.COM", "", "exit 0\n"), 0) << shell;
    const std::string expected = "Type \"EXIT\" to return to TESSEL Version 2.66\n" + root_ + "> $5 `x`";
    EXPECT_NE(readFile("ERR.TXT").find(expected), std::string::npos) << shell << ": " << readFile("ERR.TXT");
  }
}

TEST_F(DosExecTest, TerminationCodeSaysHowTheChildEnded) {
  const struct {
    const char* command;
    uint16_t termination;
  } cases[] = {
      {"exit 0", 0x0000},
      {"exit 255", 0x00FF},
      {"exit 256", 0x0000},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
      {"kill -INT $$", 0x0100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run("C:\\COMMAND.COM", std::string(" /C ") + c.command), c.termination) << c.command;
  EXPECT_EQ(call(0x4D00).ax, 0);  // given once
}

// What the terminal hooks saw: each call, and whether a child was running.
std::string terminalCalls;

TEST_F(DosExecTest, TheTerminalIsTheChildsWhileItRuns) {
  pc::Dos::Config config = configFor({}, {}, {"SHELL=/bin/sh"});
  config.childStarts = [] { terminalCalls += "leave "; };
  config.childEnded = [] { terminalCalls += "back "; };
  install(std::move(config));
  terminalCalls.clear();
  EXPECT_EQ(run("C:\\COMMAND.COM", " /C exit 5"), 5);
  EXPECT_EQ(terminalCalls, "leave back ");
  // A program that cannot start never takes the terminal.
  EXPECT_EQ(run("C:\\NONE.COM", ""), 0x8000 | doserr::kFileNotFound);
  EXPECT_EQ(terminalCalls, "leave back ");
}

TEST_F(DosExecTest, ATerminationRequestHangsUpTheChild) {
  // The machine's handler, as the program runner installs it.
  struct sigaction request {};
  struct sigaction saved {};
  request.sa_handler = pc::requestTermination;
  sigaction(SIGTERM, &request, &saved);
  // The child asks the machine to end, then waits far longer than any
  // loaded machine takes to hang it up; one that ignores the hang-up is
  // killed after the grace.
  const struct {
    const char* name;
    const char* body;
    int termination;
  } cases[] = {
      {"takes the hang-up", "kill -TERM $PPID\nexec /bin/sleep 60\n", 128 + SIGHUP},
      {"ignores it", "trap '' HUP\nkill -TERM $PPID\nexec /bin/sleep 60\n", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script("asker", c.body);
    EXPECT_EQ(run("C:\\ASKER.COM", ""), c.termination);
    EXPECT_TRUE(pc::terminationRequested());  // still there for the machine to take
    pc::clearTerminationRequest();
  }
  sigaction(SIGTERM, &saved, nullptr);
}

TEST_F(DosExecTest, ProgramsThatCannotRun) {
  script("noshebang", "");
  writeFile("noshebang", "echo no interpreter\n");
  writeFile("data", "not a program");
  writeFile("PLAIN.TXT", "");
  makeDirectory("dir");
  const struct {
    const char* program;
    uint16_t error;
  } cases[] = {
      {"C:\\NONE.COM", doserr::kFileNotFound},    {"C:\\NODIR\\X.COM", doserr::kPathNotFound},
      {"C:\\DATA.COM", doserr::kFileNotFound},    {"C:\\PLAIN.TXT", doserr::kAccessDenied},
      {"C:\\DIR", doserr::kAccessDenied},         {"C:\\NOSHEBANG.COM", doserr::kBadFormat},
      {"Q:\\COMMAND.COM", doserr::kInvalidDrive},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.program, ""), 0x8000 | c.error) << c.program;

  // With every paragraph of the arena taken, there is no memory for a child.
  const Registers largest = call(0x4800, 0xFFFF);
  const Registers all = call(0x4800, largest.bx);
  ASSERT_FALSE(all.carry());
  EXPECT_EQ(run("C:\\COMMAND.COM", " /C exit 0"), 0x8000 | doserr::kNotEnoughMemory);
  EXPECT_FALSE(call(0x4900, 0, 0, 0, all.ax).carry());
  EXPECT_EQ(run("C:\\COMMAND.COM", " /C exit 0"), 0);
  // and what exec took for the child it gave back.
  EXPECT_EQ(call(0x4800, 0xFFFF).bx, largest.bx);
}

TEST_F(DosExecTest, ProgramsAreFoundUnderTheirDosNamesOnly) {
  script("prog", "exit 0\n");
  for (const char* name : {"C:\\PROG.COM", "c:\\prog.exe", "C:\\COMMAND.COM"}) {
    const Registers regs = callWithPath(0x4300, name);
    EXPECT_FALSE(regs.carry()) << name;
    EXPECT_EQ(regs.cx & pc::attr::kDirectory, 0) << name;
  }
  EXPECT_EQ(callWithPath(0x4300, "C:\\PROG.BAT").ax, doserr::kFileNotFound);
  EXPECT_EQ(callWithPath(0x4300, "C:\\PROG.COM\\X").ax, doserr::kPathNotFound);

  // A search for the name finds it under that name; a wildcard does not.
  Registers regs = callWithPath(0x4E00, "C:\\PROG.COM", 0, pc::attr::kHidden | pc::attr::kSystem);
  ASSERT_FALSE(regs.carry());
  regs = call(0x2F00);
  EXPECT_EQ(pc::dos_detail::peekText(regs.es, regs.bx + 0x1E, 13), "PROG.COM");
  EXPECT_TRUE(callWithPath(0x4E00, "C:\\PROG.C?M").carry());

  // Creating the DOS name makes a file of its own: the program is untouched.
  regs = callWithPath(0x3C00, "C:\\PROG.COM");
  ASSERT_FALSE(regs.carry());
  EXPECT_FALSE(call(0x3E00, regs.ax).carry());
  EXPECT_TRUE(exists("PROG.COM"));
  EXPECT_EQ(readFile("prog"), "#!/bin/sh\nexit 0\n");
}

TEST(ShellPrompt, DosCodesForEachShell) {
  const struct {
    const char* shell;
    const char* prompt;
    const char* ps1;
  } cases[] = {
      {"/bin/sh", "$p$g", "${PWD}>"},
      {"/bin/sh", "$P$L$B$Q$$$_$N$x$", "${PWD}<|=\\$\nC"},
      {"/bin/sh", "a`b`$e$h", "a\\`b\\`\x1B\b"},
      {"/usr/bin/bash", "$p$g $$ \\ `", "${PWD}> \\\\$ \\\\\\\\ \\\\`"},
      {"/bin/zsh", "$p$g 100%", "%/> 100%%"},
      {"/bin/sh", "$v", "DOS Version 5.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::dos_detail::shellPrompt(c.prompt, c.shell), c.ps1) << c.prompt;
}

}  // namespace
