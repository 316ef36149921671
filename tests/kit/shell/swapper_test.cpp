/*
 * Runs programs through the kit's swapper and checks what DOS sees while the door is swapped out
 * and what the door finds afterwards. The fixture fills the door's memory with a pattern,
 * snapshots its blocks and hooks interrupt 0x21. At the load call, lookAtLoad copies the resident
 * state and the swap medium into atLoad, may run whileAway to disturb the restore, and passes the
 * call on. The tests then compare atLoad, the result code and a new walk of the memory blocks with
 * what they expect. Expected sizes and snapshots must therefore be taken before the program is
 * executed.
 */
#include "kit/shell/swapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kit/shell/arena.h"
#include "kit/shell/command_runner.h"
#include "kit/shell/environment.h"
#include "kit/shell/swap_layout.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/board/program_runner.h"
#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"
#include "pc/dos/dos.h"
#include "pc/runtime/runtime.h"
#include "small_medium.h"

namespace {

uint8_t* at(uint16_t segment, uint16_t offset = 0) { return pc::realMemory() + pc::linear(segment, offset); }
std::string bytesAt(uint16_t segment, uint16_t offset, size_t count) {
  return std::string(reinterpret_cast<const char*>(at(segment, offset)), count);
}
// Puts the low byte first, as the PC stores words: bytes 0x34 0x12 read as 0x1234.
uint16_t wordAt(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(at(segment, offset)[0] | at(segment, offset)[1] << 8);
}

// Where the test copies XMS memory to look at it: the ROM area, which no
// one uses on the machine.
constexpr uint16_t kScratchSegment = 0xC000;
constexpr uint32_t kScratchBytes = 0x8000;
// Sizes of the further blocks, in paragraphs: one larger than a file piece
// and an EMS page, one small.
constexpr uint16_t kFirstBlockParagraphs = 0x0A21;
// The block of this size is freed again, which leaves a hole between the two further blocks, so a
// restore cannot treat them as one run of memory.
constexpr uint16_t kGapParagraphs = 0x0040;
constexpr uint16_t kSecondBlockParagraphs = 0x0013;

// What the swapper left for the child when DOS was asked to load it.
struct AtLoad {
  bool seen = false;
  kit::SwapInfo info;
  std::string medium;
  std::string handleTable;
  uint16_t environmentSegment = 0;
  std::string environment;  // the block at PSP + 88, as long as the kit's
  uint16_t programBlockSize = 0;
  std::vector<uint16_t> ownedBlocks;  // what the door still held
  std::string program;                // the path DOS was given
  std::string tail;                   // the command tail, without its length and CR
};
// The look and its settings live at file scope because the interrupt handler is a plain function
// that receives only the registers.
AtLoad atLoad;
// Set by a test before it executes a program; with 0 the copied environment stays empty.
size_t expectedEnvironmentSize = 0;
// How much of the medium the look collects. At 0 neither the EMS nor the XMS loop runs.
uint32_t expectedMediumBytes = 0;
// Runs at the load, after the look and before the child.
std::function<void()> whileAway;
// The handler that was at vector 0x21 before the hook; lookAtLoad ends by calling it, whatever the
// function.
pc::InterruptHandler dosServices = nullptr;

// Reads back the first bytes of the swapped data by the interface of the medium in use. A failing
// EMS or XMS call ends the loop early, so the result comes out short and the comparison in the
// test fails.
std::string mediumContents(const kit::SwapInfo& info, uint32_t bytes) {
  std::string medium;
  pc::Registers regs;
  if (info.method == kit::swapmethod::kEms) {
    for (uint16_t page = 0; medium.size() < bytes; ++page) {
      regs = {};
      regs.ax = 0x4401;  // into physical page 1: the swapper uses page 0
      regs.bx = page;
      regs.dx = info.swapHandle;
      pc::cpu().interrupt(0x67, regs);
      if (regs.ah() != 0) break;
      // Physical page 1 starts 0x4000 into the page frame, and each page holds 0x4000 bytes.
      medium += bytesAt(info.emsFrame, 0x4000, 0x4000);
    }
    // Logical page 0xFFFF unmaps physical page 1, so the look leaves no swap page visible there.
    regs = {};
    regs.ax = 0x4401;
    regs.bx = 0xFFFF;
    regs.dx = info.swapHandle;
    pc::cpu().interrupt(0x67, regs);
  } else if (info.method == kit::swapmethod::kXms) {
    // The move record at the scratch segment's start, the bytes after it.
    constexpr uint32_t kChunk = kScratchBytes - 16;
    // Each pass moves at most 0x7FF0 (32752) bytes; 50000 bytes would take one pass of 32752 and
    // one of 17248.
    for (uint32_t offset = 0; offset < bytes; offset += kChunk) {
      uint8_t* move = at(kScratchSegment);
      const uint32_t length = std::min(kChunk, bytes - offset);
      // A far pointer with the segment in the high word, here 0xC001:0000. The move record fills
      // exactly one paragraph, so the data can start at the next segment.
      const uint32_t target = uint32_t{kScratchSegment + 1} << 16;
      // The record holds the length, source handle, source offset, target handle and target
      // address. Target handle 0 means conventional memory, which is why the address is given as
      // segment and offset.
      std::memcpy(move, &length, 4);
      std::memcpy(move + 4, &info.swapHandle, 2);
      std::memcpy(move + 6, &offset, 4);
      std::memset(move + 10, 0, 2);
      std::memcpy(move + 12, &target, 4);
      // Clearing the registers also sets SI to 0, so DS:SI points at the record. The driver
      // reports success with AX = 1.
      regs = {};
      regs.ax = 0x0B00;
      regs.ds = kScratchSegment;
      if (!pc::cpu().callFar(info.xmsEntry, regs) || regs.ax != 1) break;
      medium += bytesAt(kScratchSegment + 1, 0, length);
    }
  } else if (info.method == kit::swapmethod::kFile) {
    std::ifstream in(pc::dos().hostPath(info.swapFileName).value, std::ios::binary);
    medium.assign(std::istreambuf_iterator<char>(in), {});
  }
  // EMS is read in whole pages, so whatever follows the swapped data in the last page is cut off.
  return medium.substr(0, bytes);
}

// Stands in for the DOS interrupt. Only function 0x4B, load and execute, is looked at: DS:DX
// points to the program's path and ES:BX to the parameter block. The current PSP is still the
// door's at that moment, so the resident data is read relative to it.
void lookAtLoad(pc::Registers& regs) {
  if (regs.ah() == 0x4B) {
    const uint16_t psp = pc::dos().currentPsp();
    atLoad.seen = true;
    atLoad.info = kit::SwapInfo::load(psp, kit::resident::kSwapInfo);
    atLoad.handleTable = bytesAt(psp, kit::psp::kJobFileTable, kit::psp::kJobFileTableSize);
    atLoad.environmentSegment = wordAt(regs.es, regs.bx);
    atLoad.environment = bytesAt(static_cast<uint16_t>(psp + 88), 0, expectedEnvironmentSize);
    // A memory control block sits one paragraph below the memory it describes, hence psp - 1.
    atLoad.programBlockSize = kit::controlBlockAt(static_cast<uint16_t>(psp - 1)).size;
    atLoad.program = reinterpret_cast<const char*>(at(regs.ds, regs.dx));
    // The parameter block starts with the environment segment, followed by the offset and segment
    // of the command tail. The tail itself begins with its length byte, so the text is read from
    // one byte further on.
    const uint16_t tailOffset = wordAt(regs.es, static_cast<uint16_t>(regs.bx + 2));
    const uint16_t tailSegment = wordAt(regs.es, static_cast<uint16_t>(regs.bx + 4));
    atLoad.tail = bytesAt(tailSegment, static_cast<uint16_t>(tailOffset + 1), *at(tailSegment, tailOffset));
    // A test may execute several programs, and each load must list just the blocks held at that
    // time.
    atLoad.ownedBlocks.clear();
    for (kit::ControlBlock block = kit::controlBlockAt(*kit::arenaStart()); block.valid();
         block = kit::controlBlockAt(block.next())) {
      if (block.owner == psp) atLoad.ownedBlocks.push_back(block.segment);
      if (block.last()) break;
    }
    atLoad.medium = mediumContents(atLoad.info, expectedMediumBytes);
    // Runs after the look, so it can use the handles and names in atLoad.info, and before DOS
    // starts the child.
    if (whileAway) whileAway();
  }
  dosServices(regs);
}

// Gives each test a scratch directory as C: and the host's root as D:, so that the PATH entries
// lead to the host's own programs. Machines are started by the tests themselves, as the memory
// sizes differ from case to case.
class SwapperTest : public ::testing::Test {
 protected:
  SwapperTest() : run(dir.path()) {
    run.config.drives[2] = dir.path();
    run.config.drives[3] = "/";
    run.config.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=D:\\USR\\BIN;D:\\BIN"};
    // File-scope state outlives a fixture; without the reset a test could see an earlier test's
    // load as its own.
    atLoad = {};
    whileAway = nullptr;
  }

  // A machine with EMS and XMS of these sizes (kilobytes, 0 for none),
  // the door's memory filled.
  void startMachine(uint32_t emsKilobytes, uint32_t xmsKilobytes) {
    run.config.emsKilobytes = emsKilobytes;
    run.config.xmsKilobytes = xmsKilobytes;
    run.startMachine();
    prepareDoor();
  }

  // Turns a started machine into a door worth swapping: initialises the shell, installs the load
  // hook, allocates two separate further blocks, fills the memory and takes the snapshot. It has
  // to run again for each new machine.
  void prepareDoor() {
    kit::initShell();
    psp = pc::dos().currentPsp();
    // Read before the vector is replaced; in the other order lookAtLoad would pass calls to itself
    // without end.
    dosServices = pc::cpu().vector(0x21);
    pc::cpu().setVector(0x21, lookAtLoad);
    const uint16_t first = pc::dos().allocateMemory(kFirstBlockParagraphs).value;
    const uint16_t gap = pc::dos().allocateMemory(kGapParagraphs).value;
    const uint16_t second = pc::dos().allocateMemory(kSecondBlockParagraphs).value;
    pc::dos().freeMemory(gap);
    further = {static_cast<uint16_t>(first - 1), static_cast<uint16_t>(second - 1)};
    // Every byte of the door's blocks different from its neighbours.
    uint32_t n = 0;
    // The counter runs on from block to block. The fill begins 16, 32, 49 and repeats after 2048
    // bytes, and a shift by one paragraph changes each byte by 6, so misplaced data shows.
    for (const auto& [segment, bytes] : doorBlocks()) {
      const kit::ControlBlock block = kit::controlBlockAt(segment);
      // In the program's block the first 0x590 bytes are spared: 16 for the control block and 88
      // paragraphs (0x580 bytes) from the PSP on, the part that stays resident. Other blocks are
      // filled from just after their control block.
      const uint16_t from = segment == psp - 1 ? 0x590 : 0x10;
      // The environment keeps its contents, as COMSPEC and PATH are still needed.
      if (segment == environmentMcb()) continue;
      for (uint32_t i = from; i < (block.size + 1u) * 16; ++i)
        at(segment)[i] = static_cast<uint8_t>(++n * 131 >> 3);
    }
    before = doorBlocks();
  }

  // The word at offset 0x2C of the PSP is the environment's segment; its control block is one
  // paragraph lower.
  uint16_t environmentMcb() const { return static_cast<uint16_t>(wordAt(psp, 0x2C) - 1); }

  // Follows the chain of control blocks and copies each block the door owns, control block
  // included. Comparing two results therefore checks segments, sizes, owners, order and contents
  // at once.
  std::vector<std::pair<uint16_t, std::string>> doorBlocks() const {
    std::vector<std::pair<uint16_t, std::string>> blocks;
    for (kit::ControlBlock block = kit::controlBlockAt(*kit::arenaStart()); block.valid();
         block = kit::controlBlockAt(block.next())) {
      if (block.owner == psp)
        blocks.emplace_back(block.segment, bytesAt(block.segment, 0, (block.size + 1u) * 16));
      if (block.last()) break;
    }
    return blocks;
  }

  // The medium for the blocks as they were before: the program block's
  // upper part, then every further block after its descriptor.
  std::string expectedMedium(bool environmentSwapped) const {
    // The program's block is handled apart: its first 0x590 bytes stay in memory and only the rest
    // goes to the medium, ahead of the others.
    std::vector<std::pair<uint16_t, std::string>> swapped;
    std::string medium;
    for (const auto& [segment, bytes] : before) {
      if (segment == psp - 1)
        medium = bytes.substr(0x590);
      else if (segment != environmentMcb() || environmentSwapped)
        swapped.emplace_back(segment, bytes);
    }
    for (size_t i = 0; i < swapped.size(); ++i) {
      const auto& [segment, bytes] = swapped[i];
      // The copy includes the control block, so one paragraph comes off: 0x140 bytes are 20
      // paragraphs, which gives size 0x13.
      const uint16_t size = static_cast<uint16_t>(bytes.size() / 16 - 1);
      // The last word counts the blocks still to come: with three swapped blocks it is 2, 1 and 0.
      // These ten bytes and the six below make one paragraph.
      const uint16_t words[] = {segment, size, 0, static_cast<uint16_t>(size + 1),
                                static_cast<uint16_t>(swapped.size() - 1 - i)};
      medium.append(reinterpret_cast<const char*>(words), sizeof words);
      // The descriptor's reserved bytes are what the program had there.
      medium += programBytes(0x2F3 + 10, 6);
      medium += bytes;
    }
    return medium;
  }

  // Bytes of the program's block as they were, from the PSP on.
  std::string programBytes(size_t offset, size_t count) const {
    for (const auto& [segment, bytes] : before) {
      // The 16 skips the control block, so that offsets count from the PSP.
      if (segment == psp - 1) return bytes.substr(16 + offset, count);
    }
    return "";
  }

  // Must stay ahead of run, which is constructed with this directory's path.
  support::TempDir dir;
  support::MachineRun run;
  uint16_t psp = 0;
  std::vector<uint16_t> further;
  std::vector<std::pair<uint16_t, std::string>> before;
};

// Goes through each medium and the fallbacks between them. With 64 KB of EMS and no XMS the door
// does not fit, so the file is used.
TEST_F(SwapperTest, EachMediumHoldsTheDoorByteForByteAndGivesItBack) {
  const struct {
    const char* name;
    uint32_t ems, xms;
    uint16_t flags;
    uint8_t method;
  } cases[] = {
      {"EMS", 4096, 4096, kit::kShellSwapFlags, kit::swapmethod::kEms},
      {"XMS", 0, 4096, kit::kShellSwapFlags, kit::swapmethod::kXms},
      {"XMS before EMS", 4096, 4096, kit::kShellSwapFlags | kit::swapflag::kXmsFirst, kit::swapmethod::kXms},
      {"file", 0, 0, kit::kShellSwapFlags, kit::swapmethod::kFile},
      {"EMS too small", 64, 0, kit::kShellSwapFlags, kit::swapmethod::kFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startMachine(c.ems, c.xms);
    kit::setEnvEntry("PROMPT=$p$g");
    // Taken after PROMPT is set, since the child gets the kit's changed copy. Its size also fixes
    // how much stays resident: 100 bytes would round up to 7 paragraphs, making 95 with the 88.
    expectedEnvironmentSize = kit::envBlock().size();
    const std::string medium = expectedMedium(true);
    expectedMediumBytes = static_cast<uint32_t>(medium.size());
    EXPECT_EQ(kit::execProgram("", "/C exit 3", c.flags, 0xFFFF, true), 0x0003);
    ASSERT_TRUE(atLoad.seen);
    EXPECT_EQ(atLoad.info.method, c.method);
    EXPECT_TRUE(atLoad.medium == medium) << atLoad.medium.size() << " bytes, not " << medium.size();
    // Only the resident paragraphs and the environment passed stay the door's.
    EXPECT_EQ(atLoad.programBlockSize, 88 + (expectedEnvironmentSize + 15) / 16);
    EXPECT_EQ(atLoad.ownedBlocks, std::vector<uint16_t>{static_cast<uint16_t>(psp - 1)});
    EXPECT_EQ(atLoad.environmentSegment, psp + 88);
    const std::vector<char> block = kit::envBlock();
    EXPECT_EQ(atLoad.environment, std::string(block.begin(), block.end()));
    // The first five handles are the standard ones; 0xFF in the other 15 marks them closed, so the
    // child does not inherit the door's files.
    EXPECT_EQ(atLoad.handleTable.substr(5), std::string(15, '\xFF'));
    // Back at the same segments with the same contents, the prefix included.
    EXPECT_TRUE(doorBlocks() == before);
    if (c.method == kit::swapmethod::kFile) {
      EXPECT_FALSE(pc::dos().getAttributes(atLoad.info.swapFileName).ok()) << "the swap file is deleted";
    }
    pc::shutDownMachine();
  }
}

}  // namespace

namespace {

// A high byte of 0 means the child ran, and the low byte is its exit code; a child killed by
// signal 9 gives 128 + 9 = 0x89. The other results have a nonzero high byte that tells the kinds
// of failure apart.
TEST_F(SwapperTest, EveryOutcomeHasItsResultCodeAndTheDoorIsAsBefore) {
  const struct {
    const char* name;
    const char* program;
    std::string tail;
    uint16_t flags;
    uint16_t result;
  } cases[] = {
      {"exit code", "", "/C exit 7", kit::kShellSwapFlags, 0x0007},
      {"killed by a signal", "", "/C kill -9 $$", kit::kShellSwapFlags, 0x0089},
      {"a program on the PATH", "TRUE", "", kit::kShellSwapFlags, 0x0000},
      {"not found", "NOSUCH", "", kit::kShellSwapFlags, 0x0200},
      {"no such directory", "\\NOWHERE\\PROG", "", kit::kShellSwapFlags, 0x0202},
      {"wildcards", "PROG*.EXE", "", kit::kShellSwapFlags, 0x0203},
      {"not a program", "DATA.EXE", "", kit::kShellSwapFlags, 0x0305},
      {"malformed redirection", "", "/C exit 0 >", kit::kShellSwapFlags, 0x0600},
      {"input file missing", "", "/C exit 0 <NOFILE.TXT", kit::kShellSwapFlags, 0x0602},
      {"no medium allowed", "", "/C exit 0", 0, 0x0101},
      {"EMS and XMS absent", "", "/C exit 0", kit::swapflag::kEms | kit::swapflag::kXms, 0x0101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startMachine(0, 0);
    dir.write("DATA.EXE", "not a program");
    const uint16_t keep = pc::dos().open("DATA.EXE", pc::openmode::kRead).value;
    // Opening the file changed the handle table inside the PSP, so the snapshot from startMachine
    // no longer fits.
    before = doorBlocks();
    EXPECT_EQ(kit::execProgram(c.program, c.tail, c.flags, 0xFFFF, false), c.result);
    EXPECT_TRUE(doorBlocks() == before);
    char first = 0;
    EXPECT_EQ(pc::dos().read(keep, &first, 1).value, 1) << "the door's open file is still open";
    EXPECT_EQ(first, 'n');
    EXPECT_TRUE(dir.exists("DATA.EXE"));
    pc::shutDownMachine();
  }
}

// The redirections are taken out of the command and apply to the whole line: the first cat copies
// IN.TXT to the end of LOG.TXT, while the second fails with status 1 and its message goes to
// ERR.TXT.
TEST_F(SwapperTest, RedirectedStreamsAreTheChildsAndTheDoorsHandlesComeBack) {
  startMachine(0, 4096);
  dir.write("IN.TXT", "from the door\n");
  dir.write("LOG.TXT", "earlier\n");
  const uint16_t open = pc::dos().create("KEEP.TXT", 0).value;
  // A handle past the five standard ones falls in the part of the table that is closed for the
  // child.
  ASSERT_GE(open, 5);
  pc::dos().write(open, "abc", 3);
  before = doorBlocks();
  EXPECT_EQ(kit::runShell("/bin/cat; /bin/cat NOFILE <IN.TXT >>LOG.TXT >&ERR.TXT"), 0x0001);
  EXPECT_EQ(dir.read("LOG.TXT"), "earlier\nfrom the door\n");
  EXPECT_NE(dir.read("ERR.TXT").find("NOFILE"), std::string::npos) << dir.read("ERR.TXT");
  EXPECT_EQ(kit::runShell("echo again >OUT.TXT"), 0);
  EXPECT_EQ(dir.read("OUT.TXT"), "again\n");
  EXPECT_TRUE(doorBlocks() == before);
  // Writing goes on after "abc", which shows that the handle and its file position survived both
  // children.
  pc::dos().write(open, "def", 3);
  pc::dos().close(open);
  EXPECT_EQ(dir.read("KEEP.TXT"), "abcdef");
}

// Each case disturbs the machine while the door is out. If the restore fails, execProgram does not
// return and the program ends with the listed code; 77 appears only when control comes back to the
// door.
TEST_F(SwapperTest, AFailedRestoreEndsTheProgram) {
  const struct {
    const char* name;
    uint32_t ems, xms;
    std::function<void()> sabotage;
    int exitCode;
  } cases[] = {
      {"EMS pages gone", 4096, 0,
       [] {
         pc::Registers regs;
         // EMS function 0x45 frees the pages behind the handle, so the swapped data is lost before
         // the restore.
         regs.ax = 0x4500;
         regs.dx = atLoad.info.swapHandle;
         pc::cpu().interrupt(0x67, regs);
       },
       255},
      {"XMS block gone", 0, 4096,
       [] {
         pc::Registers regs;
         // XMS function 0x0A frees the extended memory block in the same way.
         regs.ax = 0x0A00;
         regs.dx = atLoad.info.swapHandle;
         pc::cpu().callFar(atLoad.info.xmsEntry, regs);
       },
       0},
      {"swap file gone", 0, 0, [] { pc::dos().remove(atLoad.info.swapFileName); }, 255},
      {"a resident program where a block was", 0, 4096,
       [] { kit::placeBlock(*kit::arenaStart(), atLoad.info.firstExtraMcb, 1, 0x0BAD); }, 255},
      {"a resident program in memory the door does not need", 0, 4096,
       [] { kit::placeBlock(*kit::arenaStart(), 0x9000, 1, 0x0BAD); }, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run.config.emsKilobytes = c.ems;
    run.config.xmsKilobytes = c.xms;
    whileAway = c.sabotage;
    // The run starts its own machine, so the door is prepared inside the callback instead of
    // through startMachine.
    const int code = run.run([&] {
      prepareDoor();
      kit::execProgram("", "/C exit 0", kit::kShellSwapFlags, 0xFFFF, false);
      EXPECT_TRUE(doorBlocks() == before);
      pc::halt(77);
    });
    EXPECT_EQ(code, c.exitCode);
    EXPECT_TRUE(atLoad.seen);
  }
}

}  // namespace

namespace {

// COMSPEC carries a switch here. It must be split from the path DOS is given and placed before the
// command; a batch file is run through the processor with /c and its full path.
TEST_F(SwapperTest, TheCommandProcessorGetsItsSwitchesThenTheCommand) {
  run.config.environment = {"COMSPEC=C:\\COMMAND.COM /E:1024", "PATH=D:\\USR\\BIN;D:\\BIN"};
  startMachine(4096, 0);
  dir.write("PROG.BAT", "exit 5\n");
  const struct {
    const char* program;
    const char* tail;
    const char* processorTail;
    uint16_t result;
  } cases[] = {
      {"", "", "/E:1024 ", 0x0000},  // an interactive one, reading no input here
      {"", "/C exit 4", "/E:1024 /C exit 4", 0x0004},
      {"PROG", "one two", "/E:1024 /c C:\\PROG.BAT one two", 0x0005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processorTail);
    // The interactive processor would wait on the host's standard input. /dev/null gives it end of
    // file at once, and the saved descriptor is put back after the call.
    const int input = dup(0);
    freopen("/dev/null", "r", stdin);
    EXPECT_EQ(kit::execProgram(c.program, c.tail, kit::kShellSwapFlags, 0xFFFF, false), c.result);
    dup2(input, 0);
    close(input);
    EXPECT_EQ(atLoad.program, "C:\\COMMAND.COM");
    EXPECT_EQ(atLoad.tail, c.processorTail);
  }
}

// Without EMS, XMS or a writable directory there is nowhere to swap to, so the call fails before
// DOS is asked to load anything.
TEST_F(SwapperTest, WithNoMediumAtAllTheShellDoesNotRun) {
  startMachine(0, 0);
  chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(kit::runShell("exit 0"), 0x0101);
  chmod(dir.path().c_str(), 0755);
  EXPECT_FALSE(atLoad.seen);
  EXPECT_TRUE(doorBlocks() == before);
}

}  // namespace

namespace {

TEST_F(SwapperTest, AnEnvironmentLargerThanDosTakesIsNotPassed) {
  startMachine(4096, 0);
  // The 130 entries take 33170 bytes with their terminators, above the 32768 DOS allows. Emptying
  // V0 and V1, 254 bytes each, brings the total back under it.
  for (int n = 0; n < 130; ++n) kit::setEnvEntry("V" + std::to_string(n) + "=" + std::string(250, 'x'));
  EXPECT_EQ(kit::execProgram("", "/C exit 0", kit::kShellSwapFlags, 0xFFFF, true), 0x0400);
  EXPECT_FALSE(atLoad.seen);
  kit::setEnvEntry("V0=");
  kit::setEnvEntry("V1=");
  EXPECT_EQ(kit::execProgram("", "/C exit 0", kit::kShellSwapFlags, 0xFFFF, true), 0x0000);
}

}  // namespace

namespace {

TEST_F(SwapperTest, AFullSwapDirectoryIsPassedOverAndNothingIsLeftInIt) {
  const support::SmallMedium small(dir.file("SMALL"));
  // Only a really small file system can fill up during the swap, so without the mount there is
  // nothing to test.
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  startMachine(0, 0);
  kit::setEnvEntry("TMP=C:\\SMALL");
  EXPECT_EQ(kit::runShell("exit 0"), 0x0000);
  ASSERT_TRUE(atLoad.seen);
  EXPECT_EQ(atLoad.info.method, kit::swapmethod::kFile);
  EXPECT_EQ(atLoad.info.swapFileName.view().rfind("C:\\", 0), 0u) << atLoad.info.swapFileName.view();
  // TMP names the small directory, so a swap file elsewhere on C: shows that the swapper moved on
  // to another place.
  EXPECT_EQ(atLoad.info.swapFileName.view().find("SMALL"), std::string_view::npos)
      << atLoad.info.swapFileName.view();
  EXPECT_EQ(small.listing(), "");
  pc::shutDownMachine();

  // The current directory full too and the root read-only: no place.
  atLoad = {};
  startMachine(0, 0);
  kit::setEnvEntry("TMP=C:\\SMALL");
  ASSERT_EQ(pc::dos().changeDirectory("C:\\SMALL"), 0);
  chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(kit::runShell("exit 0"), 0x0101);
  chmod(dir.path().c_str(), 0755);
  EXPECT_FALSE(atLoad.seen);
  EXPECT_TRUE(doorBlocks() == before);
  EXPECT_EQ(small.listing(), "") << "nothing half-written is left";
}

}  // namespace
