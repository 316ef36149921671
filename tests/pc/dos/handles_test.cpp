// Handles through the PSP's job file table, creating files and the drive
// query, through int 21h.
#include <unistd.h>

#include "int21_fixture.h"

namespace {

namespace doserr = pc::doserr;
using pc::Registers;

// Checks handles as a program sees them, by int 21h calls and by the bytes of the job file table
// in its PSP. The helpers make a call and return what DOS leaves in the registers: carry set means
// failure, with the error code in AX. Several tests change the table in memory between calls, so
// they show that DOS reads it afresh and keeps no handle state apart from it.
class DosHandlesTest : public Int21Test {
 protected:
  // install must come first, as it sets up the interrupt that call goes through. Function 62h then
  // returns the PSP segment in BX.
  void SetUp() override {
    install(configFor());
    psp_ = call(0x6200).bx;
  }

  // The table starts at offset 0x18 of the PSP with one byte a handle. The byte names an open
  // file, and 0xFF marks a closed handle.
  uint8_t jft(uint16_t handle) { return byte(psp_, 0x18 + handle); }
  void setJft(uint16_t handle, uint8_t file) { pc::dos_detail::pokeByte(psp_, 0x18 + handle, file); }

  uint16_t create(const std::string& name) {
    const Registers regs = callWithPath(0x3C00, name);
    EXPECT_FALSE(regs.carry()) << name;
    return regs.ax;
  }
  // The text goes to offset 0x200, clear of the path that callWithPath puts at 0. Carry is left
  // unchecked so that callers can also test a refused write.
  Registers write(uint16_t handle, const std::string& text) {
    pc::dos_detail::pokeText(kScratch, 0x200, text);
    Registers regs;
    regs.ax = 0x4000;
    regs.bx = handle;
    regs.cx = static_cast<uint16_t>(text.size());
    regs.ds = kScratch;
    regs.dx = 0x200;
    return call(regs);
  }
  // Function 42h with AL = 1 and a distance of 0 moves nothing and returns the position, high word
  // in DX and low word in AX.
  uint32_t position(uint16_t handle) {
    const Registers regs = call(0x4201, handle);
    EXPECT_FALSE(regs.carry());
    return uint32_t{regs.dx} << 16 | regs.ax;
  }

  uint16_t psp_ = 0;
};

TEST_F(DosHandlesTest, DuplicatesNameOneOpenFileInTheJobFileTable) {
  const uint16_t file = create("A.TXT");
  EXPECT_EQ(file, 5);
  EXPECT_NE(jft(5), 0xFF);
  const Registers duplicate = call(0x4500, file);
  ASSERT_FALSE(duplicate.carry());
  EXPECT_EQ(duplicate.ax, 6);
  // Equal bytes mean one open file behind both handles, which is why they share a position and why
  // closing one leaves the other working.
  EXPECT_EQ(jft(6), jft(5));

  EXPECT_EQ(write(file, "abc").ax, 3);
  EXPECT_EQ(position(duplicate.ax), 3u);  // one file, one position
  EXPECT_FALSE(call(0x3E00, file).carry());
  EXPECT_EQ(jft(5), 0xFF);
  EXPECT_EQ(write(duplicate.ax, "de").ax, 2);  // still open through its duplicate
  EXPECT_EQ(readFile("A.TXT"), "abcde");

  // Forced onto standard output, which is saved and put back as the
  // swapper does around a child.
  const uint16_t savedOutput = call(0x4500, 1).ax;
  // Function 46h takes the source in BX and the target in CX, so handle 1 now writes to A.TXT at
  // the shared position.
  EXPECT_FALSE(call(0x4600, duplicate.ax, 1).carry());
  EXPECT_EQ(jft(1), jft(6));
  EXPECT_EQ(write(1, "f").ax, 1);
  EXPECT_FALSE(call(0x4600, savedOutput, 1).carry());
  // Restoring brings back the original file number, not a new one for the same output.
  EXPECT_EQ(jft(1), 1);
  EXPECT_FALSE(call(0x3E00, savedOutput).carry());
  EXPECT_FALSE(call(0x3E00, duplicate.ax).carry());
  EXPECT_EQ(readFile("A.TXT"), "abcdef");
  // The handle was closed two lines before, so closing it again fails.
  EXPECT_EQ(call(0x3E00, duplicate.ax).ax, doserr::kInvalidHandle);
}

TEST_F(DosHandlesTest, TheTableInMemoryDecides) {
  const uint16_t file = create("B.TXT");
  // The byte is kept because the file stays open while its handle is marked closed; writing the
  // byte back is the way to reach it again.
  const uint8_t entry = jft(file);
  // Marked closed in memory, the handle is gone; put back, it is there.
  setJft(file, 0xFF);
  Registers regs = write(file, "x");
  EXPECT_TRUE(regs.carry());
  EXPECT_EQ(regs.ax, doserr::kInvalidHandle);
  EXPECT_EQ(call(0x4500, 1).ax, file);  // the slot is free again
  // The duplicate of standard output now sits in this slot. It has to be closed before the saved
  // byte is put back over it.
  EXPECT_FALSE(call(0x3E00, file).carry());
  setJft(file, entry);
  EXPECT_EQ(write(file, "x").ax, 1);

  // The handle count bounds the table.
  pc::dos_detail::pokeWord(psp_, 0x32, 6);
  // A count of 6 leaves slots 0 to 5, taken by the five standard handles and B.TXT, so no slot is
  // free.
  regs = callWithPath(0x3C00, "C.TXT");
  EXPECT_EQ(regs.ax, doserr::kTooManyOpenFiles);
  // Slot 6 lies just outside the shortened table, so it is not accepted as a target either.
  EXPECT_EQ(call(0x4600, file, 6).ax, doserr::kInvalidHandle);
  pc::dos_detail::pokeWord(psp_, 0x32, 20);
  EXPECT_EQ(create("C.TXT"), 6);
  EXPECT_FALSE(call(0x4600, file, 7).carry());
  EXPECT_EQ(jft(7), entry);
}

TEST_F(DosHandlesTest, CreateAndCreateUnique) {
  writeFile("OLD.TXT", "old contents");
  const uint16_t old = create("OLD.TXT");
  EXPECT_EQ(readFile("OLD.TXT"), "");
  EXPECT_FALSE(call(0x3E00, old).carry());

  makeDirectory("swap");
  // Function 5Ah takes the directory at DS:DX and the attributes in CX.
  Registers regs = callWithPath(0x5A00, "C:\\SWAP\\", 0, pc::attr::kHidden);
  ASSERT_FALSE(regs.carry());
  // The full name is written back over the directory that was passed, at offset 0 of the scratch
  // segment.
  const std::string name = pc::dos_detail::peekText(kScratch, 0, 127);
  ASSERT_EQ(name.size(), std::string("C:\\SWAP\\").size() + 8);
  EXPECT_EQ(name.substr(0, 8), "C:\\SWAP\\");
  EXPECT_TRUE(exists("swap/" + name.substr(8)));
  EXPECT_EQ(write(regs.ax, "z").ax, 1);

  const struct {
    const char* directory;
    uint16_t error;
  } failures[] = {{"C:\\NOPE\\", doserr::kPathNotFound}, {"C:\\OLD.TXT\\", doserr::kPathNotFound}};
  // The first directory does not exist and the second is a plain file; both count as a missing
  // path.
  for (const auto& failure : failures) {
    regs = callWithPath(0x5A00, failure.directory);
    EXPECT_TRUE(regs.carry()) << failure.directory;
    EXPECT_EQ(regs.ax, failure.error) << failure.directory;
  }
}

TEST_F(DosHandlesTest, FileCallsKeepDosRegisterConventions) {
  EXPECT_EQ(call(0x3000).ax, 0x0005);  // 5.00: major in AL
  const uint16_t file = create("DATA.TXT");
  EXPECT_EQ(write(file, "hello world").ax, 11);

  Registers regs = call(0x4200, file, 0x0000, 0x0006);  // CX:DX from the start
  EXPECT_EQ(uint32_t{regs.dx} << 16 | regs.ax, 6u);
  regs.ax = 0x3F00;
  regs.bx = file;
  // Asks for more than is left: from position 6 of 11 bytes, 5 come back and carry stays clear.
  regs.cx = 16;
  regs.ds = kScratch;
  regs.dx = 0x400;
  regs = call(regs);
  ASSERT_FALSE(regs.carry());
  EXPECT_EQ(regs.ax, 5);
  EXPECT_EQ(pc::dos_detail::peekText(kScratch, 0x400, 5), "world");
  regs = call(0x4202, file, 0xFFFF, 0xFFFE);  // -2 from the end
  // CX:DX join to 0xFFFFFFFE, taken as a signed distance: 11 - 2 = 9.
  EXPECT_EQ(uint32_t{regs.dx} << 16 | regs.ax, 9u);

  const pc::DosResult<uint32_t> stamp = pc::dos().getFileTime(file);
  // The packed stamp comes back split, the date in DX and the time in CX.
  regs = call(0x5700, file);
  EXPECT_EQ(regs.dx, stamp.value >> 16);
  EXPECT_EQ(regs.cx, stamp.value & 0xFFFF);
  EXPECT_FALSE(call(0x3E00, file).carry());

  // Moving a file, and finding both through the DTA the program set.
  makeDirectory("sub");
  pc::dos_detail::pokeText(kScratch, 0x100, "SUB\\MOVED.TXT");
  regs.ax = 0x5600;
  // Function 56h takes the old name at DS:DX and the new one at ES:DI, so both segments must point
  // at the scratch buffers.
  regs.ds = regs.es = kScratch;
  regs.dx = 0;
  regs.di = 0x100;
  pc::dos_detail::pokeText(kScratch, 0, "DATA.TXT");
  EXPECT_FALSE(call(regs).carry());
  writeFile("sub/OTHER.TXT", "");
  // Sets the DTA to offset 0x500 of the scratch segment. Search results land there, clear of the
  // path at 0 that the later calls overwrite.
  regs = call(0x1A00, 0, 0, 0x500);
  // From here on names without a path refer to SUB, which the search and the two deletes below
  // rely on.
  EXPECT_FALSE(callWithPath(0x3B00, "SUB").carry());
  regs.ax = 0x4700;
  regs.dx = 0;
  regs.ds = kScratch;
  regs.si = 0x600;
  EXPECT_FALSE(call(regs).carry());
  EXPECT_EQ(pc::dos_detail::peekText(kScratch, 0x600, 64), "sub");  // as the host spells it
  std::vector<std::string> found;
  // 4Fh gets no pattern; it goes on from the state that 4Eh left in the DTA.
  for (regs = callWithPath(0x4E00, "*.TXT"); !regs.carry(); regs = call(0x4F00)) {
    // In the DTA the name starts at 0x1E, the low word of the size is at 0x1A and the attribute
    // byte at 0x15.
    found.push_back(pc::dos_detail::peekText(kScratch, 0x500 + 0x1E, 13) + " " +
                    std::to_string(word(kScratch, 0x500 + 0x1A)));
    EXPECT_EQ(byte(kScratch, 0x500 + 0x15), pc::attr::kArchive);
  }
  EXPECT_EQ(regs.ax, doserr::kNoMoreFiles);
  EXPECT_EQ(found, (std::vector<std::string>{"MOVED.TXT 11", "OTHER.TXT 0"}));

  EXPECT_FALSE(callWithPath(0x4100, "MOVED.TXT").carry());
  EXPECT_EQ(callWithPath(0x4100, "MOVED.TXT").ax, doserr::kFileNotFound);
  EXPECT_EQ(call(0x6C00).ax, doserr::kInvalidFunction);
}

TEST_F(DosHandlesTest, RemoteDriveQuery) {
  // Replaces the DOS that SetUp installed with one that also has a drive D. psp_ is not read
  // again, so it should not be used in this test.
  install(configFor({{'D', "d"}}));
  // Drive 0 is the current one and the others count from A = 1, so 3 is C and 4 is the D just
  // added. Drives A and Z are not there.
  const struct {
    uint8_t drive;
    bool carry;
    uint16_t result;
  } cases[] = {
      {0, false, 0},
      {3, false, 0},
      {4, false, 0},
      {1, true, doserr::kInvalidDrive},
      {26, true, doserr::kInvalidDrive},
  };
  for (const auto& c : cases) {
    const Registers regs = call(0x4409, c.drive);
    EXPECT_EQ(regs.carry(), c.carry) << int{c.drive};
    // A failed call leaves its code in AX, a successful one its answer in DX.
    EXPECT_EQ(c.carry ? regs.ax : regs.dx, c.result) << int{c.drive};
  }
}

TEST_F(DosHandlesTest, ParseFileNameFillsAControlBlock) {
  // "taken" is how far SI moves, including skipped blanks and separators: "  c:*.B?T" is 2 + 2 + 5
  // = 9. The "*" is filled out to eight "?", and AL = 1 reports wildcards. A drive that is not
  // there gives 0xFF, yet the name is still parsed.
  const struct {
    const char* text;
    uint8_t al;
    const char* block;  // drive digit, then name and extension
    uint16_t taken;
  } cases[] = {
      {" foo.txt bar", 0, "0FOO     TXT", 8},
      {"  c:*.B?T", 1, "3????????B?T", 9},
      {";,readme", 0, "0README     ", 8},
      {"q:x", 0xFF, "AX          ", 3},  // drive 17, which is not there
      {"", 0, "0           ", 0},
  };
  for (const auto& c : cases) {
    pc::dos_detail::pokeText(kScratch, 0x100, c.text);
    Registers regs;
    regs.ax = 0x2901;
    regs.ds = regs.es = kScratch;
    regs.si = 0x100;
    regs.di = 0x300;
    regs = call(regs);
    EXPECT_EQ(regs.al(), c.al) << c.text;
    EXPECT_EQ(regs.si, 0x100 + c.taken) << c.text;
    // The drive number is added to "0" to get one printable character: 3 shows as "3", and 17 goes
    // past the digits to "A".
    std::string block(1, static_cast<char>('0' + byte(kScratch, 0x300)));
    for (uint16_t i = 1; i < 12; ++i) block += static_cast<char>(byte(kScratch, 0x300 + i));
    EXPECT_EQ(block, c.block) << c.text;
  }
}

}  // namespace
