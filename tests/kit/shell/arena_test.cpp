/*
 * Writes a chain of DOS memory control blocks into emulated memory, asks kit::placeBlock for a
 * block at an exact segment, and reads the chain back to see how free memory was split or joined.
 * writeChain and readChain use the same Block record, so an expected arena is a plain list. The
 * chain is written anew for each case, because a successful placement changes it.
 */
#include "kit/shell/arena.h"

#include <cstring>

#include "pc/chips/memory.h"
#include "shell_fixture.h"

namespace {

// A small arena of its own in memory no one uses here: free 100h, free
// 50h, a block owned by 0BADh of 20h, and the last one free, 300h.
constexpr uint16_t kStart = 0x9000;
constexpr uint16_t kOwner = 0x0BAD, kDoor = 0x1234;

struct Block {
  char type;
  uint16_t owner, size;
  bool operator==(const Block&) const = default;
};

void writeChain(uint16_t segment, const std::vector<Block>& blocks) {
  for (const Block& block : blocks) {
    uint8_t* at = pc::realMemory() + pc::linear(segment, 0);
    at[0] = static_cast<uint8_t>(block.type);
    std::memcpy(at + 1, &block.owner, 2);
    std::memcpy(at + 3, &block.size, 2);
    // A control block takes one paragraph itself, so the next lies size + 1 further: 9000h with
    // size 100h is followed by 9101h.
    segment = static_cast<uint16_t>(segment + block.size + 1);
  }
}

std::vector<Block> readChain() {
  std::vector<Block> blocks;
  for (kit::ControlBlock block = kit::controlBlockAt(kStart); block.valid();
       block = kit::controlBlockAt(block.next())) {
    blocks.push_back({block.type, block.owner, block.size});
    // The last block has no successor, so the walk must stop here.
    if (block.last()) break;
  }
  return blocks;
}

class ArenaTest : public ShellTest {};

TEST_F(ArenaTest, PlacesABlockExactlyWhereItWasOutOfFreeMemory) {
  const std::vector<Block> arena = {{'M', 0, 0x100}, {'M', 0, 0x50}, {'M', kOwner, 0x20}, {'Z', 0, 0x300}};
  const struct {
    const char* name;
    // The target is the segment of the new control block, not of its data: 9011h leaves 10h
    // paragraphs before it, and a size of 20h leaves 9101h - 9032h - 1 = CEh behind it.
    uint16_t target, size;
    bool placed;
    std::vector<Block> after;
  } cases[] = {
      {"the whole free block",
       kStart,
       0x100,
       true,
       {{'M', kDoor, 0x100}, {'M', 0, 0x50}, {'M', kOwner, 0x20}, {'Z', 0, 0x300}}},
      {"inside a free block",
       kStart + 0x11,
       0x20,
       true,
       {{'M', 0, 0x10},
        {'M', kDoor, 0x20},
        {'M', 0, 0xCE},
        {'M', 0, 0x50},
        {'M', kOwner, 0x20},
        {'Z', 0, 0x300}}},
      {"over the next free block",
       kStart + 0x11,
       0x130,
       true,
       {{'M', 0, 0x10}, {'M', kDoor, 0x130}, {'M', 0, 0x0F}, {'M', kOwner, 0x20}, {'Z', 0, 0x300}}},
      {"in the last block",
       kStart + 0x200,
       0x10,
       true,
       {{'M', 0, 0x100},
        {'M', 0, 0x50},
        {'M', kOwner, 0x20},
        {'M', 0, 0x8C},
        {'M', kDoor, 0x10},
        {'Z', 0, 0x262}}},
      {"up to a taken block", kStart + 0x11, 0x200, false, {}},
      {"in a taken block", kStart + 0x160, 0x08, false, {}},
      {"past the arena", 0xA000, 0x08, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeChain(kStart, arena);
    EXPECT_EQ(kit::placeBlock(kStart, c.target, c.size, kDoor), c.placed);
    if (c.placed) {
      EXPECT_EQ(readChain(), c.after);
    }
  }
}

}  // namespace
