// The EMS driver against its interface, on a machine built with it: found
// as a program finds it, called through int 67h with a register block, its
// page frame read and written as machine memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"
#include "pc/io/io.h"

namespace {

constexpr uint32_t kPageSize = 16 * 1024;

struct Answer {
  uint8_t ah;
  uint16_t bx, dx;
};

class EmsTest : public ::testing::Test {
 protected:
  void start(uint32_t kilobytes) {
    pc::MachineConfig config = support::testMachineConfig();
    config.emsKilobytes = kilobytes;
    pc::resetMachine(config);
  }
  void SetUp() override { start(4096); }
  void TearDown() override { pc::shutDownMachine(); }

  static pc::Registers call(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    pc::Registers regs;
    regs.ax = static_cast<uint16_t>(function << 8 | al);
    regs.bx = bx;
    regs.dx = dx;
    pc::cpu().interrupt(0x67, regs);
    return regs;
  }
  static uint8_t ah(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    return call(function, al, bx, dx).ah();
  }
  // A new handle of that many pages; 0 when the allocation failed.
  static uint16_t allocate(uint16_t pages) {
    pc::Registers regs = call(0x43, 0, pages);
    EXPECT_EQ(regs.ah(), 0) << "allocating " << pages;
    return regs.ah() == 0 ? regs.dx : 0;
  }
  static uint8_t map(uint16_t handle, uint8_t physical, uint16_t logical) {
    return ah(0x44, physical, logical, handle);
  }
  // Unallocated and total pages.
  static std::pair<uint16_t, uint16_t> counts() {
    pc::Registers regs = call(0x42);
    EXPECT_EQ(regs.ah(), 0);
    return {regs.bx, regs.dx};
  }
  static uint8_t* framePage(int physical) {
    return pc::realMemory() + pc::linear(call(0x41).bx, static_cast<uint16_t>(physical * kPageSize));
  }
  // Fills a physical page with bytes that tell the page they were written
  // for apart from any other.
  static void fill(int physical, uint8_t tag) {
    for (uint32_t i = 0; i < kPageSize; ++i) framePage(physical)[i] = static_cast<uint8_t>(tag + i % 251);
  }
  static bool holds(int physical, uint8_t tag) {
    for (uint32_t i = 0; i < kPageSize; ++i)
      if (framePage(physical)[i] != static_cast<uint8_t>(tag + i % 251)) return false;
    return true;
  }
  static bool zeroed(int physical) {
    for (uint32_t i = 0; i < kPageSize; ++i)
      if (framePage(physical)[i] != 0) return false;
    return true;
  }
};

std::string_view nameAtVectorSegment() {
  const uint16_t segment = pc::cpu().vectorAddress(0x67).segment;
  return {reinterpret_cast<const char*>(pc::realMemory() + pc::linear(segment, 10)), 8};
}

TEST_F(EmsTest, ProgramFindsItByTheNameInItsVectorsSegment) {
  EXPECT_EQ(nameAtVectorSegment(), "EMMXXXX0");
  // The vector's address is where the driver is: a far call there is int 67h.
  pc::Registers regs;
  regs.ax = 0x4600;
  ASSERT_TRUE(pc::cpu().callFar(pc::cpu().vectorAddress(0x67), regs));
  EXPECT_EQ(regs.ax, 0x0040);
}

TEST_F(EmsTest, SizedZeroThereIsNoDriver) {
  start(0);
  EXPECT_NE(nameAtVectorSegment(), "EMMXXXX0");
  EXPECT_EQ(pc::cpu().vectorAddress(0x67), pc::FarAddress{});
  // Nothing answers int 67h: the registers come back as they went.
  pc::Registers regs = call(0x40, 0x12, 0x3456, 0x789A);
  EXPECT_EQ(regs.ax, 0x4012);
  EXPECT_EQ(regs.bx, 0x3456);
  EXPECT_EQ(regs.dx, 0x789A);
}

TEST_F(EmsTest, InformationFunctions) {
  pc::Registers regs = call(0x40);
  EXPECT_EQ(regs.ah(), 0) << "status";
  regs = call(0x46);
  EXPECT_EQ(regs.ax, 0x0040) << "version 4.0";
  regs = call(0x41);
  EXPECT_EQ(regs.ah(), 0);
  // The frame's 64 KB lie in the machine's memory above the 640 KB that
  // DOS gives programs, clear of the text screens.
  EXPECT_GE(regs.bx, 0xC000);
  EXPECT_LE(pc::linear(regs.bx, 0) + 4 * kPageSize, pc::kMemorySize);
  EXPECT_EQ(counts(), std::make_pair(uint16_t{256}, uint16_t{256}));
  start(32768);  // the largest the configuration takes
  EXPECT_EQ(counts(), std::make_pair(uint16_t{2048}, uint16_t{2048}));
}

TEST_F(EmsTest, AllocatesUntilThePagesRunOut) {
  const uint16_t first = allocate(100);
  EXPECT_EQ(counts().first, 156);
  const uint16_t second = allocate(156);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(counts(), std::make_pair(uint16_t{0}, uint16_t{256}));
  EXPECT_EQ(ah(0x43, 0, 1), 0x88) << "no page is left";
  EXPECT_EQ(ah(0x43, 0, 257), 0x87) << "more than the memory has";
  EXPECT_EQ(ah(0x43, 0, 0), 0x89) << "no pages";
  EXPECT_EQ(ah(0x45, 0, 0, first), 0);
  EXPECT_EQ(counts().first, 100);
  EXPECT_EQ(ah(0x43, 0, 101), 0x88);
  EXPECT_NE(allocate(100), 0);
  EXPECT_EQ(counts().first, 0);
}

TEST_F(EmsTest, AllocatesUntilTheHandlesRunOut) {
  // Handle 0 is the system's: programs get 254.
  uint16_t last = 0;
  for (int i = 0; i < 254; ++i) {
    last = allocate(1);
    ASSERT_NE(last, 0) << "handle " << i;
  }
  EXPECT_EQ(counts().first, 2);
  EXPECT_EQ(ah(0x43, 0, 1), 0x85);
  EXPECT_EQ(ah(0x45, 0, 0, last), 0);
  EXPECT_EQ(allocate(1), last);
}

TEST_F(EmsTest, WhatIsWrittenThroughTheFrameIsKeptAcrossMaps) {
  const uint16_t a = allocate(3);
  const uint16_t b = allocate(1);
  ASSERT_EQ(map(a, 0, 0), 0);
  EXPECT_TRUE(zeroed(0)) << "a new page is zeroed";
  fill(0, 'a');
  ASSERT_EQ(map(a, 0, 1), 0);
  EXPECT_TRUE(zeroed(0));
  fill(0, 'b');
  ASSERT_EQ(map(b, 1, 0), 0);
  fill(1, 'c');
  ASSERT_EQ(map(a, 3, 0), 0);
  EXPECT_TRUE(holds(3, 'a'));
  EXPECT_TRUE(holds(0, 'b')) << "mapping elsewhere leaves the other pages";
  EXPECT_TRUE(holds(1, 'c'));
  // The same page mapped again where it is: what was written since stays.
  framePage(3)[5] = 'X';
  ASSERT_EQ(map(a, 3, 0), 0);
  EXPECT_EQ(framePage(3)[5], 'X');
  framePage(3)[5] = static_cast<uint8_t>('a' + 5);
  // Moved to another physical page, the logical page brings its bytes.
  ASSERT_EQ(map(a, 2, 0), 0);
  EXPECT_TRUE(holds(2, 'a'));
  // Unmapped (FFFFh), a page keeps what was written, to the last byte.
  ASSERT_EQ(map(a, 3, 2), 0);
  fill(3, 'd');
  ASSERT_EQ(map(a, 3, 0xFFFF), 0);
  std::memset(framePage(3), 0, kPageSize);
  ASSERT_EQ(map(a, 0, 2), 0);
  EXPECT_TRUE(holds(0, 'd'));
  ASSERT_EQ(map(b, 0, 0), 0);
  EXPECT_TRUE(holds(0, 'c'));
  ASSERT_EQ(map(a, 0, 1), 0);
  EXPECT_TRUE(holds(0, 'b'));
}

TEST_F(EmsTest, FreedPagesAreGoneAndANewHandleStartsZeroed) {
  const uint16_t a = allocate(2);
  ASSERT_EQ(map(a, 0, 0), 0);
  fill(0, 'a');
  ASSERT_EQ(map(a, 1, 1), 0);
  fill(1, 'b');
  ASSERT_EQ(ah(0x45, 0, 0, a), 0);
  EXPECT_EQ(counts().first, 256);
  const uint16_t b = allocate(2);
  // The frame still shows the freed bytes, but they belong to nothing:
  // mapping the new handle's pages over them shows its own, zeroed.
  ASSERT_EQ(map(b, 0, 0), 0);
  EXPECT_TRUE(zeroed(0));
  ASSERT_EQ(map(b, 1, 1), 0);
  EXPECT_TRUE(zeroed(1));
}

TEST_F(EmsTest, Errors) {
  const uint16_t a = allocate(3);
  const uint16_t freed = allocate(1);
  ASSERT_EQ(ah(0x45, 0, 0, freed), 0);
  ASSERT_EQ(map(a, 0, 1), 0);
  fill(0, 'a');
  struct Case {
    const char* name;
    uint8_t function, al;
    uint16_t bx, dx;
    uint8_t error;
  };
  const Case cases[] = {
      {"map, handle never allocated", 0x44, 0, 0, 77, 0x83},
      {"map, handle freed", 0x44, 0, 0, freed, 0x83},
      {"map, handle past the last", 0x44, 0, 0, 255, 0x83},
      {"map, handle FFFFh", 0x44, 0, 0, 0xFFFF, 0x83},
      {"unmap, handle freed", 0x44, 0, 0xFFFF, freed, 0x83},
      {"free, handle freed", 0x45, 0, 0, freed, 0x83},
      {"free, handle FFFFh", 0x45, 0, 0, 0xFFFF, 0x83},
      {"map, logical page past the handle's", 0x44, 0, 3, a, 0x8A},
      {"map, logical page FFFEh", 0x44, 0, 0xFFFE, a, 0x8A},
      {"map, the system's handle has no pages", 0x44, 0, 0, 0, 0x8A},
      {"map, physical page 4", 0x44, 4, 0, a, 0x8B},
      {"map, physical page FFh", 0x44, 0xFF, 0, a, 0x8B},
      {"unmap, physical page 4", 0x44, 4, 0xFFFF, a, 0x8B},
      {"function 00h", 0x00, 0, 0, a, 0x84},
      {"function 3Fh", 0x3F, 0, 0, a, 0x84},
      {"function 47h", 0x47, 0, 0, a, 0x84},
      {"function FFh", 0xFF, 0, 0, a, 0x84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ah(c.function, c.al, c.bx, c.dx), c.error);
    // A refused call changes nothing: the mapped page and the counts.
    EXPECT_TRUE(holds(0, 'a'));
    EXPECT_EQ(counts().first, 253);
  }
  // The system's handle stays when freed, and a program's handles are
  // still good.
  EXPECT_EQ(ah(0x45, 0, 0, 0), 0);
  EXPECT_EQ(map(0, 0, 0), 0x8A);
  ASSERT_EQ(map(a, 1, 1), 0);
  EXPECT_TRUE(holds(1, 'a'));
}

}  // namespace
