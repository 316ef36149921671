// The XMS driver against its interface, on a machine built with it: found
// through int 2Fh, its entry called far with a register block, and its
// moves between blocks and the machine's memory given by a move record in
// that memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"
#include "pc/io/io.h"

namespace {

// Where the test keeps the move record.
constexpr uint16_t kRecordSegment = 0x0900;
constexpr uint16_t kRecordOffset = 0x0010;

uint32_t farPointer(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) << 16 | offset;
}

class XmsTest : public ::testing::Test {
 protected:
  void start(uint32_t kilobytes) {
    pc::MachineConfig config = support::testMachineConfig();
    config.xmsKilobytes = kilobytes;
    pc::resetMachine(config);
  }
  void SetUp() override { start(4096); }
  void TearDown() override { pc::shutDownMachine(); }

  static pc::Registers multiplex(uint16_t ax) {
    pc::Registers regs;
    regs.ax = ax;
    pc::cpu().interrupt(0x2F, regs);
    return regs;
  }
  static pc::FarAddress entry() {
    pc::Registers regs = multiplex(0x4310);
    return {regs.es, regs.bx};
  }
  static pc::Registers call(uint8_t function, uint16_t dx = 0) {
    pc::Registers regs;
    regs.setAh(function);
    regs.dx = dx;
    regs.ds = kRecordSegment;
    regs.si = kRecordOffset;
    EXPECT_TRUE(pc::cpu().callFar(entry(), regs));
    return regs;
  }
  // A new handle of that many kilobytes; 0 when the allocation failed.
  static uint16_t allocate(uint16_t kilobytes) {
    pc::Registers regs = call(0x09, kilobytes);
    EXPECT_EQ(regs.ax, 1) << "allocating " << kilobytes << " KB, error " << int{regs.bl()};
    return regs.ax == 1 ? regs.dx : 0;
  }
  // AX and, when it is 0, BL.
  static std::pair<uint16_t, uint8_t> result(const pc::Registers& regs) {
    return {regs.ax, regs.ax == 0 ? regs.bl() : 0};
  }
  static std::pair<uint16_t, uint8_t> move(uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset,
                                           uint16_t destinationHandle, uint32_t destinationOffset) {
    uint8_t* record = pc::realMemory() + pc::linear(kRecordSegment, kRecordOffset);
    std::memcpy(record, &length, 4);
    std::memcpy(record + 4, &sourceHandle, 2);
    std::memcpy(record + 6, &sourceOffset, 4);
    std::memcpy(record + 10, &destinationHandle, 2);
    std::memcpy(record + 12, &destinationOffset, 4);
    return result(call(0x0B));
  }
  static uint8_t* memory(uint16_t segment, uint16_t offset) {
    return pc::realMemory() + pc::linear(segment, offset);
  }
  // Bytes that tell each position and each test pattern apart.
  static std::vector<uint8_t> pattern(std::size_t size, uint8_t tag) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(tag + i % 253 + i / 253);
    return bytes;
  }
  static std::vector<uint8_t> bytesAt(uint16_t segment, uint16_t offset, std::size_t size) {
    const uint8_t* start = memory(segment, offset);
    return {start, start + size};
  }
};

constexpr std::pair<uint16_t, uint8_t> kDone{1, 0};

TEST_F(XmsTest, ProgramFindsItsEntryThroughTheMultiplexInterrupt) {
  EXPECT_EQ(multiplex(0x4300).al(), 0x80);
  const pc::Registers version = call(0x00);
  EXPECT_EQ(version.ax, 0x0200);
  EXPECT_EQ(version.dx, 0) << "no high memory area";
}

TEST_F(XmsTest, OtherMultiplexCallsReachTheBios) {
  // The idle call is the BIOS's: it answers that the time slice was given up.
  EXPECT_EQ(multiplex(0x1680).ax, 0x1600);
  // Calls nobody serves come back as they went, those of the driver's own
  // number too.
  for (uint16_t ax : {0x4301, 0x4200, 0x0000}) {
    SCOPED_TRACE(ax);
    pc::Registers regs;
    regs.ax = ax;
    regs.bx = 0x1234, regs.es = 0x5678;
    pc::cpu().interrupt(0x2F, regs);
    EXPECT_EQ(regs.ax, ax);
    EXPECT_EQ(regs.bx, 0x1234);
    EXPECT_EQ(regs.es, 0x5678);
  }
}

TEST_F(XmsTest, SizedZeroThereIsNoDriver) {
  start(0);
  const pc::Registers check = multiplex(0x4300);
  EXPECT_EQ(check.ax, 0x4300);
  const pc::Registers address = multiplex(0x4310);
  pc::Registers regs;
  regs.ax = 0x0000;
  EXPECT_FALSE(pc::cpu().callFar({address.es, address.bx}, regs));
}

TEST_F(XmsTest, AllocatesUntilTheMemoryRunsOut) {
  pc::Registers free = call(0x08);
  EXPECT_EQ(free.ax, 4096);
  EXPECT_EQ(free.dx, 4096);
  EXPECT_EQ(free.bl(), 0);
  const uint16_t first = allocate(1000);
  free = call(0x08);
  EXPECT_EQ(free.ax, 3096) << "the largest block";
  EXPECT_EQ(free.dx, 3096) << "all that is free";
  const uint16_t second = allocate(3096);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  free = call(0x08);
  EXPECT_EQ(free.ax, 0);
  EXPECT_EQ(free.dx, 0);
  EXPECT_EQ(free.bl(), 0xA0);
  EXPECT_EQ(result(call(0x09, 1)), std::make_pair(uint16_t{0}, uint8_t{0xA0}));
  EXPECT_EQ(result(call(0x0A, first)), kDone);
  EXPECT_EQ(call(0x08).dx, 1000);
  EXPECT_EQ(result(call(0x09, 1001)), std::make_pair(uint16_t{0}, uint8_t{0xA0}));
  EXPECT_NE(allocate(1000), 0);
}

TEST_F(XmsTest, AllocatesUntilTheHandlesRunOut) {
  std::vector<uint16_t> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(allocate(i % 2));  // blocks of no memory are handles too
  EXPECT_EQ(std::count(handles.begin(), handles.end(), 0), 0);
  EXPECT_EQ(result(call(0x09, 1)), std::make_pair(uint16_t{0}, uint8_t{0xA1}));
  EXPECT_EQ(call(0x08).dx, 4096 - 16);
  EXPECT_EQ(result(call(0x0A, handles[7])), kDone);
  EXPECT_EQ(allocate(1), handles[7]);
}

TEST_F(XmsTest, FreeingWhatIsNotAllocatedFails) {
  const uint16_t handle = allocate(4);
  ASSERT_EQ(result(call(0x0A, handle)), kDone);
  for (uint16_t bad : {handle, uint16_t{0}, uint16_t{33}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(result(call(0x0A, bad)), std::make_pair(uint16_t{0}, uint8_t{0xA2}));
  }
  EXPECT_EQ(call(0x08).dx, 4096);
}

TEST_F(XmsTest, MovesBetweenBlocksAndMachineMemoryBothWays) {
  const uint16_t a = allocate(200);
  const uint16_t b = allocate(200);
  // More than a segment, from an address whose offset is not 0: the
  // record's far pointer is segment and offset, not a linear address.
  constexpr uint32_t kLength = 100000;
  const std::vector<uint8_t> bytes = pattern(kLength, 7);
  std::memcpy(memory(0x1234, 0x5678), bytes.data(), kLength);
  ASSERT_EQ(move(kLength, 0, farPointer(0x1234, 0x5678), a, 1000), kDone);
  std::memset(memory(0x1234, 0x5678), 0, kLength);
  ASSERT_EQ(move(kLength, a, 1000, b, 102400), kDone);
  ASSERT_EQ(move(kLength, b, 102400, 0, farPointer(0x4000, 0x0002)), kDone);
  EXPECT_EQ(bytesAt(0x4000, 0x0002, kLength), bytes);
  // Up to the last byte of a block.
  ASSERT_EQ(move(4, 0, farPointer(0x4000, 0x0002), b, 200 * 1024 - 4), kDone);
  ASSERT_EQ(move(4, b, 200 * 1024 - 4, 0, farPointer(0x5000, 0)), kDone);
  EXPECT_EQ(bytesAt(0x5000, 0, 4), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
  // Overlapping moves within a block, forward and back, and within the
  // machine's memory.
  ASSERT_EQ(move(1000, a, 1000, a, 1010), kDone);
  ASSERT_EQ(move(1000, a, 1010, a, 1004), kDone);
  ASSERT_EQ(move(1000, a, 1004, 0, farPointer(0x6000, 0)), kDone);
  EXPECT_EQ(bytesAt(0x6000, 0, 1000), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1000));
  ASSERT_EQ(move(1000, 0, farPointer(0x6000, 0), 0, farPointer(0x6000, 6)), kDone);
  EXPECT_EQ(bytesAt(0x6000, 6, 1000), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1000));
  // A move of nothing is done.
  EXPECT_EQ(move(0, a, 0, b, 0), kDone);
}

TEST_F(XmsTest, MoveErrors) {
  const uint16_t a = allocate(4);
  const uint16_t freed = allocate(4);
  ASSERT_EQ(result(call(0x0A, freed)), kDone);
  const std::vector<uint8_t> bytes = pattern(4096, 3);
  std::memcpy(memory(0x2000, 0), bytes.data(), bytes.size());
  ASSERT_EQ(move(4096, 0, farPointer(0x2000, 0), a, 0), kDone);
  struct Case {
    const char* name;
    uint32_t length;
    uint16_t sourceHandle;
    uint32_t sourceOffset;
    uint16_t destinationHandle;
    uint32_t destinationOffset;
    uint8_t error;
  };
  const uint32_t low = farPointer(0x3000, 0);
  const Case cases[] = {
      {"odd length", 3, a, 0, 0, low, 0xA7},
      {"source handle freed", 2, freed, 0, 0, low, 0xA3},
      {"source handle never allocated", 2, 9, 0, 0, low, 0xA3},
      {"source runs past its block", 4, a, 4096 - 2, 0, low, 0xA4},
      {"source offset past its block", 0, a, 4097, 0, low, 0xA4},
      {"source offset FFFFFFFEh", 2, a, 0xFFFFFFFE, 0, low, 0xA4},
      {"source runs past the first megabyte", 0x20, 0, farPointer(0xFFFF, 0xFFF0), a, 0, 0xA4},
      {"destination handle freed", 2, 0, low, freed, 0, 0xA5},
      {"destination handle FFFFh", 2, 0, low, 0xFFFF, 0, 0xA5},
      {"destination runs past its block", 4096 + 2, 0, low, a, 0, 0xA6},
      {"destination runs past the first megabyte", 0x20, a, 0, 0, farPointer(0xFFFF, 0xFFF0), 0xA6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(memory(0x3000, 0), 0x55, 8192);
    EXPECT_EQ(move(c.length, c.sourceHandle, c.sourceOffset, c.destinationHandle, c.destinationOffset),
              std::make_pair(uint16_t{0}, c.error));
    // Nothing was moved: not into the machine's memory, not into the block.
    EXPECT_EQ(bytesAt(0x3000, 0, 8192), std::vector<uint8_t>(8192, 0x55));
    ASSERT_EQ(move(4096, a, 0, 0, farPointer(0x3000, 0)), kDone);
    EXPECT_EQ(bytesAt(0x3000, 0, 4096), bytes);
  }
}

TEST_F(XmsTest, FunctionsItDoesNotOfferAreNotImplemented) {
  // The high memory area and the A20 line, locks, block information and
  // resizing, upper memory blocks.
  for (uint8_t function : {0x01, 0x02, 0x03, 0x05, 0x07, 0x0C, 0x0E, 0x0F, 0x10, 0x88, 0xFF}) {
    SCOPED_TRACE(function);
    pc::Registers regs = call(function, 0x0001);
    EXPECT_EQ(result(regs), std::make_pair(uint16_t{0}, uint8_t{0x80}));
  }
  EXPECT_EQ(call(0x08).dx, 4096);
}

}  // namespace
