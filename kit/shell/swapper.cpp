#include "kit/shell/swapper.h"

#include <algorithm>
#include <array>

#include "kit/shell/arena.h"
#include "kit/shell/dos_calls.h"
#include "kit/shell/machine_memory.h"
#include "kit/shell/program_image.h"
#include "kit/shell/resident_stub.h"
#include "kit/shell/shell_results.h"
#include "kit/shell/swap_directory.h"
#include "kit/shell/swap_layout.h"
#include "kit/shell/swap_medium.h"
#include "pc/dos/dos.h"

namespace kit {
namespace {

// The child gets the prefix's own table of 20 handles, whatever table the
// program gave itself; of them it inherits input, output and error.
constexpr uint16_t kHandleCount = psp::kJobFileTableSize;
constexpr uint16_t kStandardHandles = 3;
// DOS keeps its five predefined handles at the start of the table.
constexpr uint16_t kPredefinedHandles = 5;
constexpr uint8_t kCr = 13;
// The most a command tail holds between its length byte and its CR.
constexpr size_t kMostTailCharacters = 126;
// The child's path fills its place in the resident area, zero included.
constexpr size_t kMostPathCharacters = resident::kChildTail - resident::kChildPath - 1;
// DOS from 3.33 on lets a program give itself a handle table of its own.
constexpr uint16_t kFirstDosWithOwnTables = 0x0321;
// DOS makes unique files (function 5Ah) from 3.0 on.
constexpr uint16_t kFirstDosWithUniqueFiles = 0x0300;
// Divide errors while the program is away land on the stub's IRET: the
// program's own handler is not in memory then.
constexpr uint8_t kDivideErrorVector = 0;

// With the bytes exchanged, versions compare as plain numbers: DOS 3.30 comes as 0x1E03 and
// becomes 0x031E, which is below 0x0321.
uint16_t dosVersion() {
  const uint16_t version = pc::dos().version();  // AL major, AH minor
  return static_cast<uint16_t>((version & 0xFF) << 8 | version >> 8);
}

// The stub's code must be past the resident paragraphs: otherwise copying
// it into the resident area would overwrite it.
bool layoutAllowsSwapping(uint16_t psp) {
  // Compared as linear addresses, since different segment:offset pairs can name the same byte.
  return pc::linear(stubSourceAddress().segment, stubSourceAddress().offset) >=
         pc::linear(static_cast<uint16_t>(psp + kResidentParagraphs), 0);
}

// Leaves the reason in info.method and returns the negative number prepareSwap promises for it.
int16_t failure(SwapInfo& info, uint8_t method) {
  info.method = method;
  return method == swapmethod::kLayoutError ? -2 : -1;
}

// The program's block as the stream starts with it.
BlockDescriptor programDescriptor(const SwapInfo& info) {
  // The size is read from the control block at each call. The resident paragraphs stay in memory
  // and are taken off: of a block of 1000 paragraphs with 88 resident, 912 go out.
  const ControlBlock block = controlBlockAt(info.programMcb);
  return {info.programMcb, block.size, kProgramSwapOffset,
          static_cast<uint16_t>(block.size - kResidentParagraphs), info.extraBlockCount};
}

// A further block goes out from offset 0 of its control block, so that paragraph is counted too: a
// block of 16 paragraphs takes 17.
BlockDescriptor furtherDescriptor(const ControlBlock& block, uint16_t blocksAfter) {
  return {block.segment, block.size, 0, static_cast<uint16_t>(block.size + 1), blocksAfter};
}

// Writes the program block's upper part, then each further block after its
// descriptor; 0 or the result code.
uint16_t swapOut(SwapInfo& info, SwapStream& stream, uint16_t psp) {
  const FurtherBlocks further{psp, info.programMcb, info.keptMcb};
  BlockDescriptor current = programDescriptor(info);
  // Zero means that no further block has been reached yet, so the walk starts at the first one
  // prepareSwap recorded.
  uint16_t walkedTo = 0;
  // Each descriptor precedes its block in the stream and says how many blocks still follow. With
  // two further blocks the stream is the program's part, a descriptor with 1 after it, the first
  // block, a descriptor with 0 after it, the second block. The program's part has no descriptor in
  // the stream; swapAndExec puts that one in the resident area.
  for (;;) {
    BlockDescriptor next;
    if (current.blocksAfter != 0) {
      const std::optional<ControlBlock> block =
          walkedTo == 0 ? std::optional<ControlBlock>(controlBlockAt(info.firstExtraMcb))
                        : further.after(walkedTo);
      // The chain is walked a second time here, after prepareSwap counted it. A chain that ends
      // early or a block that no longer qualifies stops the swap before a wrong block is written.
      if (!block || !block->valid() || !further.isFurther(*block)) return shellresult::kArenaDamaged;
      next = furtherDescriptor(*block, static_cast<uint16_t>(current.blocksAfter - 1));
      walkedTo = block->segment;
    }
    if (!stream.write(current.mcbSegment, current.startOffset, current.swapParagraphs))
      return shellresult::kSwapWriteFailed;
    if (current.blocksAfter == 0) return 0;
    // All descriptors pass through the same paragraph of the resident area, each overwriting the
    // one before once that is on the medium.
    next.store(psp, resident::kDescriptor);
    if (!stream.write(psp, resident::kDescriptor, 1)) return shellresult::kSwapWriteFailed;
    current = next;
  }
}

// The handle table as the child must find it: the prefix's own 20
// entries, only the standard ones open.
void setChildsHandleTable(uint16_t psp, bool dosWithOwnTables) {
  // The table, its size and its pointer are saved before anything below changes them;
  // restoreHandleTable needs all three.
  copyToMemory(psp, resident::kSavedJobFileTable, memoryAt(psp, psp::kJobFileTable), psp::kJobFileTableSize);
  setMemoryWord(psp, resident::kSavedHandleCount, memoryWord(psp, psp::kHandleCount));
  for (uint16_t at = 0; at < 4; at += 2)
    setMemoryWord(psp, static_cast<uint16_t>(resident::kSavedHandlePointer + at),
                  memoryWord(psp, static_cast<uint16_t>(psp::kHandleTablePointer + at)));
  setMemoryWord(psp, psp::kHandleCount, kHandleCount);
  const uint16_t tableOffset = memoryWord(psp, psp::kHandleTablePointer);
  const uint16_t tableSegment = memoryWord(psp, psp::kHandleTablePointer + 2);
  // When the program's table lies elsewhere, its five predefined entries are copied into the
  // prefix and the pointer is turned to that copy. Otherwise the prefix's table is already the one
  // in use.
  if (dosWithOwnTables && (tableSegment != psp || tableOffset != psp::kJobFileTable)) {
    copyToMemory(psp, psp::kJobFileTable, memoryAt(tableSegment, tableOffset), kPredefinedHandles);
    setMemoryWord(psp, psp::kHandleTablePointer, psp::kJobFileTable);
    setMemoryWord(psp, psp::kHandleTablePointer + 2, psp);
  }
  // Entries 5 to 19 are marked closed in the table only; the files behind them stay open, and the
  // saved table brings them back.
  std::fill_n(memoryAt(psp, psp::kJobFileTable + kPredefinedHandles), kHandleCount - kPredefinedHandles,
              kClosedEntry);
}

void restoreHandleTable(uint16_t psp) {
  copyToMemory(psp, psp::kJobFileTable, memoryAt(psp, resident::kSavedJobFileTable), psp::kJobFileTableSize);
  setMemoryWord(psp, psp::kHandleCount, memoryWord(psp, resident::kSavedHandleCount));
  for (uint16_t at = 0; at < 4; at += 2)
    setMemoryWord(psp, static_cast<uint16_t>(psp::kHandleTablePointer + at),
                  memoryWord(psp, static_cast<uint16_t>(resident::kSavedHandlePointer + at)));
}

// Points a standard handle at the named file, keeping a duplicate of what
// it was; 0 or the DOS error.
uint16_t redirectHandle(uint16_t handle, std::string_view name, uint16_t psp) {
  const uint16_t savedAt = static_cast<uint16_t>(resident::kSavedStandardHandles + 2 * handle);
  // Marked as not redirected first, so an early return leaves an entry that undoRedirections
  // skips.
  setMemoryWord(psp, savedAt, kNotRedirected);
  if (name.empty()) return 0;
  pc::Dos& dos = pc::dos();
  pc::DosResult<uint16_t> file;
  if (handle == 0) {
    file = dos.open(name, pc::openmode::kRead);
  } else if (name.front() == '>') {
    // A '>' still in front of the name asks for appending: an existing file is opened and moved to
    // its end, and one that cannot be opened is created.
    name.remove_prefix(1);
    file = dos.open(name, pc::openmode::kReadWrite);
    if (file.ok() && !dos.seek(file.value, 0, 2).ok()) {
      dos.close(file.value);
      file = {pc::doserr::kAccessDenied};
    }
    if (!file.ok()) file = dos.create(name, 0);
  } else {
    file = dos.create(name, 0);
  }
  if (!file.ok()) return file.error;
  uint16_t copy = 0;
  // The duplicate keeps the old file reachable while the standard handle is turned to the new one.
  // After that the new file's first handle is no longer needed.
  uint16_t error = dos21::duplicateHandle(handle, copy);
  if (error == 0) error = dos21::forceDuplicate(file.value, handle);
  dos21::closeHandle(file.value);
  if (error != 0) return error;
  // Recorded only after the handle was switched, so undoing touches just what changed.
  setMemoryWord(psp, savedAt, copy);
  return 0;
}

// done is the number of handles completed, counted from 0: when handle 2 fails, done is 2 and
// handles 0 and 1 are put back.
void undoRedirections(uint16_t psp, uint16_t done) {
  for (uint16_t handle = 0; handle < done; ++handle) {
    const uint16_t saved =
        memoryWord(psp, static_cast<uint16_t>(resident::kSavedStandardHandles + 2 * handle));
    if (saved == kNotRedirected) continue;
    dos21::forceDuplicate(saved, handle);
    dos21::closeHandle(saved);
  }
}

// The load-and-execute parameter block, the control blocks parsed from the
// tail, the tail and the path; returns the paragraphs the stub keeps.
uint16_t buildExecBlock(uint16_t psp, const SwapRequest& request) {
  // With its length byte and CR, a tail of 126 characters fills exactly 128 bytes; longer ones are
  // cut.
  const std::string_view tail = request.tail.substr(0, kMostTailCharacters);
  *memoryAt(psp, resident::kChildTail) = static_cast<uint8_t>(tail.size());
  copyToMemory(psp, resident::kChildTail + 1, tail.data(), static_cast<uint32_t>(tail.size()));
  *memoryAt(psp, static_cast<uint16_t>(resident::kChildTail + 1 + tail.size())) = kCr;
  setMemoryText(psp, resident::kChildPath, request.program.substr(0, kMostPathCharacters));
  for (const uint16_t fcb : {resident::kFirstFcb, resident::kSecondFcb}) {
    *memoryAt(psp, fcb) = 0;
    // Drive 0 and eleven blanks make an empty control block, the state it keeps when the tail
    // names no file.
    std::fill_n(memoryAt(psp, fcb + 1), 11, ' ');
  }
  // The tail must be in memory by now, as DOS parses it there. The second parse begins where the
  // first one stopped.
  const uint16_t afterFirst = dos21::parseFileName(psp, resident::kChildTail + 1, resident::kFirstFcb);
  dos21::parseFileName(psp, afterFirst, resident::kSecondFcb);
  const bool passesEnvironment = !request.environment.empty();
  const uint16_t block = resident::kExecBlock;
  // Environment segment 0 makes DOS give the child a copy of the parent's environment. A block of
  // its own is to lie directly after the resident paragraphs.
  setMemoryWord(psp, block, passesEnvironment ? static_cast<uint16_t>(psp + kResidentParagraphs) : 0);
  // Three far pointers, offset before segment, follow the environment word: the tail, then the two
  // file control blocks.
  const std::array<uint16_t, 6> pointers = {resident::kChildTail, psp, resident::kFirstFcb, psp,
                                            resident::kSecondFcb, psp};
  for (size_t i = 0; i < pointers.size(); ++i)
    setMemoryWord(psp, static_cast<uint16_t>(block + 2 + 2 * i), pointers[i]);
  // The own tail of the program, empty, for the time it is away.
  *memoryAt(psp, resident::kOwnTail) = 0;
  *memoryAt(psp, resident::kOwnTail + 1) = kCr;
  // Bytes are rounded up to words and words to paragraphs of eight: 100 bytes are 50 words, and
  // (50 + 7) / 8 gives 7 paragraphs.
  const auto words = static_cast<uint32_t>((request.environment.size() + 1) / 2);
  return static_cast<uint16_t>(kResidentParagraphs + (passesEnvironment ? (words + 7) / 8 : 0));
}

void ignoreDivideError(pc::Registers&) {}

}  // namespace

uint16_t swapDecision(uint16_t flags, const SwapRequest& request) {
  std::vector<pc::Text> swapFiles;
  if (flags & swapflag::kFile) {
    const bool unique = dosVersion() >= kFirstDosWithUniqueFiles;
    if (unique) flags |= swapflag::kUniqueFile;
    for (const pc::Text& directory : swapDirectories()) {
      pc::Text swapFile = directory;
      if (unique || numberedSwapFile(directory, swapFile)) swapFiles.push_back(swapFile);
    }
    if (swapFiles.empty()) flags &= static_cast<uint16_t>(~(swapflag::kFile | swapflag::kUniqueFile));
  }
  if (request.environment.empty()) flags |= swapflag::kKeepEnvironment;
  SwapInfo info;
  const int16_t prepared = prepareSwap(flags, swapFiles, info);
  if (prepared < 0) return static_cast<uint16_t>(0x100 - prepared);
  return swapAndExec(info, request);
}

int16_t prepareSwap(uint16_t flags, const std::vector<pc::Text>& swapFiles, SwapInfo& info) {
  const uint16_t psp = dos21::currentPsp();
  info.programMcb = static_cast<uint16_t>(psp - 1);
  info.envMcb = static_cast<uint16_t>(memoryWord(psp, psp::kEnvironmentSegment) - 1);
  info.keptMcb = (flags & swapflag::kKeepEnvironment) ? info.envMcb : 0;
  if (!layoutAllowsSwapping(psp)) return failure(info, swapmethod::kLayoutError);
  const std::optional<uint16_t> start = arenaStart();
  if (!start) return failure(info, swapmethod::kLayoutError);

  const FurtherBlocks further{psp, info.programMcb, info.keptMcb};
  uint32_t total = controlBlockAt(info.programMcb).size - kResidentParagraphs;
  for (ControlBlock block = controlBlockAt(*start); block.valid(); block = controlBlockAt(block.next())) {
    if (further.isFurther(block)) {
      if (info.extraBlockCount++ == 0) info.firstExtraMcb = block.segment;
      total += block.size + kBlockOverheadParagraphs;
    }
    if (block.last()) break;
  }

  const bool xmsFirst = flags & swapflag::kXmsFirst;
  const uint16_t order[] = {xmsFirst ? swapflag::kXms : swapflag::kEms,
                            xmsFirst ? swapflag::kEms : swapflag::kXms, swapflag::kFile};
  const auto prepareFileInSomePlace = [&] {
    return std::any_of(swapFiles.begin(), swapFiles.end(),
                       [&](const pc::Text& swapFile) { return prepareFile(info, total, flags, swapFile); });
  };
  for (const uint16_t medium : order) {
    if (!(flags & medium)) continue;
    const bool prepared = medium == swapflag::kEms   ? prepareEms(info, total)
                          : medium == swapflag::kXms ? prepareXms(info, total)
                                                     : prepareFileInSomePlace();
    if (prepared) return info.method;
  }
  return failure(info, swapmethod::kNothingPrepared);
}

uint16_t swapAndExec(SwapInfo& info, const SwapRequest& request) {
  const uint16_t psp = dos21::currentPsp();
  const bool dosWithOwnTables = dosVersion() >= kFirstDosWithOwnTables;
  if (!layoutAllowsSwapping(psp)) return shellresult::kLayoutError;
  if (info.method != swapmethod::kEms && info.method != swapmethod::kXms && info.method != swapmethod::kFile)
    return shellresult::kBadMethod;
  // Copied before swapOut, which already writes descriptors into the resident area.
  std::array<uint8_t, resident::kSavedTo - resident::kSavedFrom> savedPrefix;
  copyFromMemory(psp, resident::kSavedFrom, savedPrefix.data(), savedPrefix.size());
  auto putPrefixBack = [&] {
    copyToMemory(psp, resident::kSavedFrom, savedPrefix.data(), savedPrefix.size());
  };

  SwapStream stream(info, psp, resident::kXmsMove);
  uint16_t result = swapOut(info, stream, psp);
  if (result == 0 && !stream.endWriting()) result = shellresult::kSwapWriteFailed;
  // No handle or vector has been changed at this point, so the medium and the prefix are all there
  // is to put back.
  if (result != 0) {
    stream.release();
    putPrefixBack();
    return result;
  }
  copyToMemory(psp, resident::kStubCode, memoryAt(stubSourceAddress().segment, stubSourceAddress().offset),
               resident::kStubCodeSize);
  // The routine that reads the blocks back depends on the method, so only the one for the chosen
  // medium is copied.
  copyToMemory(psp, resident::kSwapInRoutine,
               memoryAt(swapInSourceAddress(info.method).segment, swapInSourceAddress(info.method).offset),
               resident::kSwapInRoutineSize);
  // This replaces the last descriptor swapOut left there. Reading back begins with the program's
  // part, and its descriptor is not in the stream.
  programDescriptor(info).store(psp, resident::kDescriptor);
  // The stream works on this same info by reference, so it is stored only after endWriting is done
  // with it.
  info.store(psp, resident::kSwapInfo);

  setChildsHandleTable(psp, dosWithOwnTables);
  for (uint16_t handle = 0; handle < kStandardHandles; ++handle) {
    const uint16_t error = redirectHandle(handle, request.redirections[handle], psp);
    if (error == 0) continue;
    // The order counts: the duplicates are valid only in the table the child was to get, and both
    // undoing steps read saved values from the resident area, so the prefix is put back after
    // them.
    undoRedirections(psp, handle);
    restoreHandleTable(psp);
    putPrefixBack();
    stream.release();
    return static_cast<uint16_t>(shellresult::kRedirection + error);
  }
  // Done after the redirections, so that duplicates opened in this range are saved as well and the
  // child finds their entries closed.
  copyToMemory(psp, resident::kSavedEntries, memoryAt(psp, psp::kJobFileTable + kFirstMovedEntry),
               kMovedEntries);
  std::fill_n(memoryAt(psp, psp::kJobFileTable + kFirstMovedEntry), kMovedEntries, kClosedEntry);

  const uint16_t keep = buildExecBlock(psp, request);
  pc::Cpu& cpu = pc::cpu();
  const pc::InterruptHandler divideError = cpu.vector(kDivideErrorVector);
  const pc::FarAddress divideErrorAt = cpu.vectorAddress(kDivideErrorVector);
  // The old vector is also left in the resident area, offset first as in the interrupt table.
  setMemoryWord(psp, resident::kSavedVector0, divideErrorAt.offset);
  setMemoryWord(psp, resident::kSavedVector0 + 2, divideErrorAt.segment);
  cpu.setVector(kDivideErrorVector, ignoreDivideError);
  const uint16_t loadError = runResidentStub(psp, keep, request.environment);
  cpu.setVector(kDivideErrorVector, divideError);
  restoreHandleTable(psp);
  putPrefixBack();
  // Load errors are moved up by kLoadRefused to tell them from the child's own termination code,
  // which is asked for only when the load succeeded.
  return loadError != 0 ? static_cast<uint16_t>(shellresult::kLoadRefused + loadError)
                        : dos21::terminationCode();
}

}  // namespace kit
