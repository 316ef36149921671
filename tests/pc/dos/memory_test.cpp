// The memory arena, the PSP and the environment block, through int 21h.
#include <vector>

#include "int21_fixture.h"
#include "pc/dos/memory_arena.h"

namespace {

namespace doserr = pc::doserr;
namespace mcb = pc::dos_detail::mcb;
using pc::Registers;

// Counted in paragraphs of 16 bytes, so the program block is 64 KB.
constexpr uint16_t kProgramParagraphs = 0x1000;

// A copy of one control block as read from memory. The memory it governs starts one paragraph
// later, at mcb + 1, and that is the segment the calls hand out and take.
struct Block {
  uint8_t type;
  uint16_t owner, size;
  uint16_t mcb;
};

// Tests the memory calls of int 21h by walking the chain of control blocks in the machine's
// memory. The chain starts with the environment, then the program, then one free block up to the
// top, and the tests carve their own blocks from that rest. Expected addresses follow from one
// rule: a block takes its size plus one paragraph for its control block.
class DosMemoryTest : public Int21Test {
 protected:
  void SetUp() override {
    writeFile("KELDMOR.EXE", "");
    pc::Dos::Config config =
        configFor({}, {path("KELDMOR.EXE"), "-N1", "/L"}, {"PATH=C:\\BIN", "COMSPEC=C:\\COMMAND.COM"});
    config.programParagraphs = kProgramParagraphs;
    install(std::move(config));
    psp_ = call(0x6200).bx;
  }

  // Function 52h returns a pointer in ES:BX, and the segment of the first control block is stored
  // in the word just before it.
  uint16_t firstMcb() {
    const Registers lists = call(0x5200);
    return word(lists.es, static_cast<uint16_t>(lists.bx - 2));
  }

  // The chain from the first block, as its control blocks say.
  std::vector<Block> chain() {
    std::vector<Block> blocks;
    // The bound of 100 blocks ends the walk even if a damaged size makes the chain run in a
    // circle.
    for (uint16_t at = firstMcb(); blocks.size() < 100;) {
      const Block block{byte(at, mcb::kType), word(at, mcb::kOwner), word(at, mcb::kSize), at};
      blocks.push_back(block);
      if (block.type != mcb::kMiddle) break;
      // The extra paragraph is the control block itself.
      at = static_cast<uint16_t>(at + block.size + 1);
    }
    return blocks;
  }

  // Takes the last block's size without looking at its owner, so it is the free memory only while
  // the last block is free.
  uint16_t freeParagraphs() { return chain().back().size; }

  uint16_t allocate(uint16_t paragraphs) {
    const Registers regs = call(0x4800, paragraphs);
    EXPECT_FALSE(regs.carry()) << paragraphs;
    return regs.ax;
  }

  uint16_t psp_ = 0;
};

TEST_F(DosMemoryTest, TheProgramStartsWithItsEnvironmentAndProgramBlocks) {
  const std::vector<Block> blocks = chain();
  ASSERT_EQ(blocks.size(), 3u);
  const uint16_t environment = word(psp_, 0x2C);
  EXPECT_EQ(blocks[0].mcb, environment - 1);
  EXPECT_EQ(blocks[0].owner, psp_);
  EXPECT_EQ(blocks[1].mcb, psp_ - 1);
  EXPECT_EQ(blocks[1].type, mcb::kMiddle);
  EXPECT_EQ(blocks[1].owner, psp_);
  EXPECT_EQ(blocks[1].size, kProgramParagraphs);
  EXPECT_EQ(blocks[2].type, mcb::kLast);
  // Owner 0 marks a free block.
  EXPECT_EQ(blocks[2].owner, 0);
  EXPECT_EQ(blocks[2].mcb + blocks[2].size + 1, pc::dos_detail::kTopOfMemory);
  for (const Block& block : {blocks[0], blocks[1]})
    EXPECT_EQ(pc::dos_detail::peekText(block.mcb, mcb::kName, 8), "KELDMOR");

  const std::string expected("PATH=C:\\BIN\0COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\KELDMOR.EXE\0", 51);
  std::string block;
  for (uint16_t i = 0; i < expected.size(); ++i) block += static_cast<char>(byte(environment, i));
  EXPECT_EQ(block, expected);
  EXPECT_EQ(blocks[0].size, (expected.size() + 15) / 16);

  const pc::ProgramImage& image = pc::dos().programImage();
  EXPECT_EQ(image.psp, psp_);
  EXPECT_EQ(image.environment, environment);
  EXPECT_EQ(image.paragraphs, kProgramParagraphs);
  // The PSP fills the first 0x10 paragraphs, 256 bytes, and the program's image follows it.
  EXPECT_EQ(image.loadSegment, psp_ + 0x10);
}

TEST_F(DosMemoryTest, ThePspHoldsTheHandleTableAndTheCommandTail) {
  // Words are stored low byte first, so these are the bytes CD 20, the instruction int 20h.
  EXPECT_EQ(word(psp_, 0x00), 0x20CD);
  // The first segment after the program's block, by which a program can tell how much memory it
  // has.
  EXPECT_EQ(word(psp_, 0x02), psp_ + kProgramParagraphs);
  const std::vector<uint8_t> handles = {0, 1, 2, 3, 4};
  for (uint16_t slot = 0; slot < 20; ++slot)
    EXPECT_EQ(byte(psp_, 0x18 + slot), slot < 5 ? handles[slot] : 0xFF) << slot;
  EXPECT_EQ(word(psp_, 0x32), 20);
  // Offset and then segment of a far pointer to the handle table, which here lies in the PSP
  // itself.
  EXPECT_EQ(word(psp_, 0x34), 0x18);
  EXPECT_EQ(word(psp_, 0x36), psp_);
  const std::string tail = " -N1 /L\r";
  // The length leaves out the closing carriage return: " -N1 /L" is 7 characters, and the text
  // starts right after the length byte.
  EXPECT_EQ(byte(psp_, 0x80), tail.size() - 1);
  for (uint16_t i = 0; i < tail.size(); ++i) EXPECT_EQ(byte(psp_, 0x81 + i), tail[i]) << i;
  // The first control block holds the first argument's name.
  EXPECT_EQ(pc::dos_detail::peekText(psp_, 0x5D, 11), "-N1        ");
}

TEST_F(DosMemoryTest, TheLargestBlockIsTheAnswerWhenMemoryRunsOut) {
  const uint16_t available = freeParagraphs();
  // More than the arena can hold, so the call must fail; BX then gives the largest block to be
  // had.
  Registers regs = call(0x4800, 0xFFFF);
  EXPECT_TRUE(regs.carry());
  EXPECT_EQ(regs.ax, doserr::kNotEnoughMemory);
  EXPECT_EQ(regs.bx, available);

  // Taking exactly that size uses the last block whole. No room is left for another control block,
  // so even one paragraph is refused and the largest free block is 0.
  const uint16_t all = allocate(available);
  EXPECT_EQ(all, chain().back().mcb + 1);
  EXPECT_EQ(chain().back().owner, psp_);
  regs = call(0x4800, 1);
  EXPECT_EQ(regs.ax, doserr::kNotEnoughMemory);
  EXPECT_EQ(regs.bx, 0);

  EXPECT_FALSE(call(0x4900, 0, 0, 0, all).carry());
  EXPECT_EQ(call(0x4800, 0xFFFF).bx, available);
}

TEST_F(DosMemoryTest, ResizeInPlaceTakesOnlyTheFreeBlocksAfter) {
  const uint16_t a = allocate(0x100);
  const uint16_t b = allocate(0x100);
  EXPECT_EQ(b, a + 0x101);

  EXPECT_FALSE(call(0x4A00, 0x80, 0, 0, a).carry());
  EXPECT_EQ(word(a - 1, mcb::kSize), 0x80);
  // Shrinking puts a new control block right after the 0x80 paragraphs kept. It takes one of those
  // given up, which leaves 0x100 - 0x80 - 1 = 0x7F free.
  EXPECT_EQ(word(a + 0x80, mcb::kOwner), 0);  // the rest is free
  EXPECT_EQ(word(a + 0x80, mcb::kSize), 0x7F);

  // Growing back takes in the free block and its control block: 0x80 + 1 + 0x7F = 0x100.
  EXPECT_FALSE(call(0x4A00, 0x100, 0, 0, a).carry());
  EXPECT_EQ(word(a - 1, mcb::kSize), 0x100);

  // One paragraph more would run into b. The refusal reports 0x100 as the most possible and
  // changes neither block.
  Registers regs = call(0x4A00, 0x101, 0, 0, a);
  EXPECT_TRUE(regs.carry());
  EXPECT_EQ(regs.ax, doserr::kNotEnoughMemory);
  EXPECT_EQ(regs.bx, 0x100);
  EXPECT_EQ(word(a - 1, mcb::kSize), 0x100);
  EXPECT_EQ(word(b - 1, mcb::kOwner), psp_);

  // With b gone, a grows over it and into the free rest.
  EXPECT_FALSE(call(0x4900, 0, 0, 0, b).carry());
  // A block grown to the top needs no control block after it, so its limit is simply the distance
  // from a.
  const uint16_t reach = static_cast<uint16_t>(pc::dos_detail::kTopOfMemory - a);
  regs = call(0x4A00, 0xFFFF, 0, 0, a);
  EXPECT_EQ(regs.ax, doserr::kNotEnoughMemory);
  EXPECT_EQ(regs.bx, reach);
  EXPECT_FALSE(call(0x4A00, 0x300, 0, 0, a).carry());
  EXPECT_EQ(chain().back().mcb, a + 0x300);
  // One paragraph of what is left goes to the new control block.
  EXPECT_EQ(chain().back().size, reach - 0x300 - 1);
}

TEST_F(DosMemoryTest, FreedNeighboursMergeIntoOneBlock) {
  const uint16_t a = allocate(0x100);
  const uint16_t b = allocate(0x100);
  const uint16_t c = allocate(0x100);
  // Freeing b before a makes the merge run forward, from a into the free block behind it.
  EXPECT_FALSE(call(0x4900, 0, 0, 0, b).carry());
  EXPECT_FALSE(call(0x4900, 0, 0, 0, a).carry());
  // First fit finds a and b as one block, a control block more.
  EXPECT_EQ(allocate(0x201), a);
  EXPECT_EQ(word(c - 1, mcb::kOwner), psp_);
  // The merged hole was exactly 0x100 + 1 + 0x100 = 0x201 paragraphs and is used up, so the next
  // block goes behind c.
  EXPECT_EQ(allocate(0x10), c + 0x101);
}

TEST_F(DosMemoryTest, BadBlocksAndADamagedChain) {
  const uint16_t a = allocate(0x100);
  struct Case {
    const char* name;
    uint16_t ax, bx, es;
  };
  // None of these segments is the start of a block, and the chain is sound, so the error is about
  // the block that was passed.
  const Case badBlocks[] = {
      {"free inside a block", 0x4900, 0, static_cast<uint16_t>(a + 1)},
      {"free of segment 0", 0x4900, 0, 0},
      {"free above the arena", 0x4900, 0, 0xB800},
      {"resize of no block", 0x4A00, 0x10, static_cast<uint16_t>(a + 2)},
  };
  for (const Case& c : badBlocks) {
    const Registers regs = call(c.ax, c.bx, 0, 0, c.es);
    EXPECT_TRUE(regs.carry()) << c.name;
    EXPECT_EQ(regs.ax, doserr::kInvalidBlock) << c.name;
  }

  // The same calls with valid arguments; an error can now come from the damaged chain alone.
  const Case calls[] = {
      {"allocate", 0x4800, 0x10, 0},
      {"free", 0x4900, 0, a},
      {"resize", 0x4A00, 0x10, a},
  };
  struct Damage {
    const char* name;
    uint16_t offset;
    uint8_t value;
  };
  // Sizes are stored low byte first, so kSize + 1 is the high byte. With 0xFF there the block
  // claims at least 0xFF00 paragraphs and ends beyond the top of memory.
  const Damage damages[] = {{"signature", mcb::kType, 'X'}, {"size past the top", mcb::kSize + 1, 0xFF}};
  for (const Damage& damage : damages) {
    // The environment's block comes first in the chain, so the damage lies ahead of a, the block
    // the calls name.
    const uint16_t environmentMcb = firstMcb();
    const uint8_t saved = byte(environmentMcb, damage.offset);
    pc::dos_detail::pokeByte(environmentMcb, damage.offset, damage.value);
    for (const Case& c : calls) {
      const Registers regs = call(c.ax, c.bx, 0, 0, c.es);
      EXPECT_TRUE(regs.carry()) << damage.name << ", " << c.name;
      EXPECT_EQ(regs.ax, doserr::kArenaTrashed) << damage.name << ", " << c.name;
    }
    pc::dos_detail::pokeByte(environmentMcb, damage.offset, damage.value);
    // The saved byte must be back before the next turn, which is meant to test its own damage and
    // nothing else.
    pc::dos_detail::pokeByte(environmentMcb, damage.offset, saved);
  }
  // With the chain repaired a can be freed, so the refused calls did not free it themselves.
  EXPECT_FALSE(call(0x4900, 0, 0, 0, a).carry());
}

}  // namespace
