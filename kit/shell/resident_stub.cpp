#include "kit/shell/resident_stub.h"

#include "kit/shell/arena.h"
#include "kit/shell/dos_calls.h"
#include "kit/shell/machine_memory.h"
#include "kit/shell/swap_layout.h"
#include "kit/shell/swap_medium.h"
#include "pc/runtime/runtime.h"

namespace kit {
namespace {

// The exit codes of a program that could not be read back: its memory is
// gone, so it ends at once. An XMS failure ends it with 0, as the host BBS
// then carries on as after a normal end.
constexpr int kLostMemoryExitCode = 255;
constexpr int kLostXmsMemoryExitCode = 0;
constexpr uint16_t kStandardHandles = 3;

[[noreturn]] void endWithMemoryLost(SwapStream& stream, int exitCode) {
  stream.release();
  pc::halt(exitCode);
}

// A medium that could not be read.
[[noreturn]] void endWithMediumLost(SwapStream& stream, const SwapInfo& info) {
  endWithMemoryLost(stream, info.method == swapmethod::kXms ? kLostXmsMemoryExitCode : kLostMemoryExitCode);
}

// The program's further blocks, in arena order, found before any is freed.
std::vector<uint16_t> furtherBlocks(const SwapInfo& info, uint16_t psp) {
  std::vector<uint16_t> blocks;
  const FurtherBlocks further{psp, info.programMcb, info.keptMcb};
  uint16_t at = info.firstExtraMcb;
  for (uint16_t n = 0; n < info.extraBlockCount && at != 0; ++n) {
    blocks.push_back(at);
    const std::optional<ControlBlock> next = further.after(at);
    at = next ? next->segment : 0;
  }
  return blocks;
}

void giveMemoryToDos(const SwapInfo& info, uint16_t psp, uint16_t keepParagraphs) {
  const std::vector<uint16_t> blocks = furtherBlocks(info, psp);
  dos21::resizeBlock(psp, keepParagraphs);
  for (const uint16_t mcb : blocks) {
    dos21::freeBlock(static_cast<uint16_t>(mcb + 1));
    if (mcb == info.envMcb) setMemoryWord(psp, psp::kEnvironmentSegment, 0);
  }
}

// Puts entries 5..10 back and the program's own standard handles, closing
// the duplicates that kept them.
void takeBackHandles(uint16_t psp) {
  copyToMemory(psp, psp::kJobFileTable + kFirstMovedEntry, memoryAt(psp, resident::kSavedEntries),
               kMovedEntries);
  for (uint16_t handle = 0; handle < kStandardHandles; ++handle) {
    const uint16_t saved =
        memoryWord(psp, static_cast<uint16_t>(resident::kSavedStandardHandles + 2 * handle));
    if (saved == kNotRedirected) continue;
    dos21::forceDuplicate(saved, handle);
    dos21::closeHandle(saved);
  }
}

// Reads the program back: the upper part of its own block, then each
// further block placed at its old segment with its old size.
void swapIn(uint16_t psp) {
  SwapInfo info = SwapInfo::load(psp, resident::kSwapInfo);
  SwapStream stream(info, psp, resident::kXmsMove);
  const BlockDescriptor program = BlockDescriptor::load(psp, resident::kDescriptor);
  if (dos21::resizeBlock(psp, program.blockSize) != 0) endWithMemoryLost(stream, kLostMemoryExitCode);
  if (!stream.startReading() || !stream.read(program.mcbSegment, program.startOffset, program.swapParagraphs))
    endWithMediumLost(stream, info);
  const std::optional<uint16_t> start = arenaStart();
  uint16_t from = start.value_or(info.programMcb);
  for (uint16_t after = program.blocksAfter; after != 0;) {
    if (!stream.read(psp, resident::kDescriptor, 1)) endWithMediumLost(stream, info);
    const BlockDescriptor block = BlockDescriptor::load(psp, resident::kDescriptor);
    if (!placeBlock(from, block.mcbSegment, block.blockSize, psp))
      endWithMemoryLost(stream, kLostMemoryExitCode);
    if (!stream.read(block.mcbSegment, block.startOffset, block.swapParagraphs))
      endWithMediumLost(stream, info);
    if (block.mcbSegment == info.envMcb)
      setMemoryWord(psp, psp::kEnvironmentSegment, static_cast<uint16_t>(info.envMcb + 1));
    from = block.mcbSegment;
    after = block.blocksAfter;
  }
  stream.release();
}

}  // namespace

uint16_t runResidentStub(uint16_t psp, uint16_t keepParagraphs, const std::vector<char>& environment) {
  copyToMemory(static_cast<uint16_t>(psp + kResidentParagraphs), 0, environment.data(),
               static_cast<uint32_t>(environment.size()));
  const SwapInfo info = SwapInfo::load(psp, resident::kSwapInfo);
  giveMemoryToDos(info, psp, keepParagraphs);
  uint16_t flags = 0;
  const uint16_t error = dos21::execute(psp, resident::kChildPath, psp, resident::kExecBlock, flags);
  setMemoryWord(psp, resident::kExecResult, error);
  setMemoryWord(psp, resident::kExecFlags, flags);
  takeBackHandles(psp);
  swapIn(psp);
  return error;
}

}  // namespace kit
