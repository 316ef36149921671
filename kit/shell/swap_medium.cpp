/*
 * Reserves room in EMS, XMS or a file, and moves paragraphs of conventional memory to it and back.
 * A prepare function that succeeds records the medium's handle and method in SwapInfo, and
 * SwapStream picks its transfer by that method. The stream is sequential: each transfer goes on
 * where the last one ended, so data must be read back in the order it was written. The calls run
 * prepare, write, endWriting, startReading, read and at last release, which gives the medium up
 * with its contents.
 */
#include "kit/shell/swap_medium.h"

#include <algorithm>
#include <cstring>

#include "kit/shell/dos_calls.h"
#include "kit/shell/machine_memory.h"
#include "kit/shell/swap_layout.h"
#include "pc/dos/dos.h"

namespace kit {
namespace {

constexpr uint32_t kParagraph = 16;

// EMS: the driver's name where its vector's segment starts its header; the
// oldest version with the calls used here; pages of 16 KB through the
// frame's first physical page.
constexpr uint8_t kEmsInterrupt = 0x67;
constexpr uint16_t kEmsNameOffset = 10;
constexpr std::string_view kEmsName = "EMMXXXX0";
constexpr uint8_t kEmsLeastVersion = 0x30;
constexpr uint32_t kEmsPageParagraphs = 1024;
constexpr uint8_t kEmsPhysicalPage = 0;
// Given as the logical page, this makes the map call unmap the physical page instead.
constexpr uint16_t kEmsUnmap = 0xFFFF;
namespace emsfunction {
constexpr uint8_t kStatus = 0x40, kPageFrame = 0x41, kAllocate = 0x43, kMap = 0x44, kFree = 0x45,
                  kVersion = 0x46;
}  // namespace emsfunction

// XMS: found through the multiplex interrupt; blocks in kilobytes of 64
// paragraphs; the entry answers AX 1 for success.
constexpr uint8_t kMultiplex = 0x2F;
constexpr uint8_t kXmsInstalled = 0x80;
constexpr uint32_t kKilobyteParagraphs = 64;
constexpr uint16_t kXmsSuccess = 1;
constexpr uint16_t kXmsInstallationCheck = 0x4300, kXmsEntryAddress = 0x4310;
namespace xmsfunction {
constexpr uint8_t kAllocate = 0x09, kFree = 0x0A, kMove = 0x0B;
}  // namespace xmsfunction
// The move record: length, source handle and offset, destination handle
// and offset; handle 0 is conventional memory at a segment:offset.
namespace xmsmove {
constexpr uint16_t kLength = 0, kSourceHandle = 4, kSourceOffset = 6, kDestinationHandle = 10,
                   kDestinationOffset = 12;
constexpr uint16_t kConventionalMemory = 0;
}  // namespace xmsmove

// The swap file moves 32 KB per DOS call; a rest below 36 KB goes in one
// call, so that no call moves only a few paragraphs.
constexpr uint32_t kFilePieceParagraphs = 2048;
constexpr uint32_t kFileLastPieceBelow = 2304;
constexpr uint16_t kNoFile = 0xFFFF;

// The function number goes in AH and the status comes back there, 0 for success.
pc::Registers ems(uint8_t function, pc::Registers regs = {}) {
  regs.setAh(function);
  pc::cpu().interrupt(kEmsInterrupt, regs);
  return regs;
}

// Looks for the name in memory instead of calling the interrupt, whose vector need not lead to an
// EMS driver when none is loaded.
bool emsPresent() {
  const uint16_t segment = pc::cpu().vectorAddress(kEmsInterrupt).segment;
  return std::memcmp(memoryAt(segment, kEmsNameOffset), kEmsName.data(), kEmsName.size()) == 0;
}

bool mapEmsPage(uint16_t handle, uint16_t logical) {
  pc::Registers regs;
  regs.setAl(kEmsPhysicalPage);
  regs.bx = logical;
  regs.dx = handle;
  return ems(emsfunction::kMap, regs).ah() == 0;
}

// A far call that could not be made leaves AX 0, so callers see it as a failed request and need
// only one test.
pc::Registers xms(const SwapInfo& info, uint8_t function, pc::Registers regs = {}) {
  regs.setAh(function);
  if (!pc::cpu().callFar(info.xmsEntry, regs)) regs.ax = 0;
  return regs;
}

// Low word first, as the processor stores a 32-bit value.
void putLong(uint16_t segment, uint16_t offset, uint32_t value) {
  setMemoryWord(segment, offset, static_cast<uint16_t>(value));
  setMemoryWord(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}

// The far address of a linear one, as an XMS move record takes it.
uint32_t farPointerOf(uint32_t linear) { return (linear >> 4) << 16 | (linear & 0x0F); }

// 1 for A:, 3 for "c:\swap", and 0 for a path that names no drive.
uint8_t driveOf(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  const char letter = path[0] >= 'a' && path[0] <= 'z' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
  return static_cast<uint8_t>(letter - 'A' + 1);
}

void discardFile(const std::string& name, uint16_t handle) {
  pc::dos().close(handle);
  pc::dos().remove(name);
}

}  // namespace

// Allocation comes last, so an earlier refusal leaves nothing to free, and info is filled only
// once the pages are held.
bool prepareEms(SwapInfo& info, uint32_t total) {
  if (!emsPresent() || ems(emsfunction::kStatus).ah() != 0) return false;
  const pc::Registers version = ems(emsfunction::kVersion);
  if (version.ah() != 0 || version.al() < kEmsLeastVersion) return false;
  const pc::Registers frame = ems(emsfunction::kPageFrame);
  if (frame.ah() != 0) return false;
  pc::Registers allocate;
  // Rounds up to whole pages: 1024 paragraphs take one page, 1025 take two.
  allocate.bx = static_cast<uint16_t>((total + kEmsPageParagraphs - 1) / kEmsPageParagraphs);
  allocate = ems(emsfunction::kAllocate, allocate);
  if (allocate.ah() != 0) return false;
  info.emsFrame = frame.bx;
  info.swapHandle = allocate.dx;
  info.method = swapmethod::kEms;
  return true;
}

bool prepareXms(SwapInfo& info, uint32_t total) {
  pc::Registers check;
  check.ax = kXmsInstallationCheck;
  pc::cpu().interrupt(kMultiplex, check);
  if (check.al() != kXmsInstalled) return false;
  pc::Registers entry;
  entry.ax = kXmsEntryAddress;
  pc::cpu().interrupt(kMultiplex, entry);
  // Has to be set before the allocation, because xms() calls the driver through it. It stays set
  // if the allocation fails; the method does not.
  info.xmsEntry = {entry.es, entry.bx};
  pc::Registers allocate;
  // Rounds up to whole kilobytes: 65 paragraphs ask for 2 KB.
  allocate.dx = static_cast<uint16_t>((total + kKilobyteParagraphs - 1) / kKilobyteParagraphs);
  allocate = xms(info, xmsfunction::kAllocate, allocate);
  if (allocate.ax != kXmsSuccess) return false;
  info.swapHandle = allocate.dx;
  info.method = swapmethod::kXms;
  return true;
}

// total is in paragraphs and must be at least 1 when preallocating, since the last byte's offset
// is worked out from it. On success the file is left open at its start, ready for the first write.
bool prepareFile(SwapInfo& info, uint32_t total, uint16_t flags, std::string_view name) {
  pc::Dos& dos = pc::dos();
  const uint8_t attributes = (flags & swapflag::kHiddenFile) ? pc::attr::kHidden : 0;
  std::string created(name);
  const pc::DosResult<uint16_t> file = (flags & swapflag::kUniqueFile)
                                           ? dos.createUnique(name, attributes, created)
                                           : dos.create(name, attributes);
  if (!file.ok()) return false;
  // The stub opens the file again by this name: one that does not fit its
  // record could not be read back.
  if (created.size() >= swapinfo::kSwapFileNameSize) {
    discardFile(created, file.value);
    return false;
  }
  const bool preallocate =
      !(flags & swapflag::kNoPreallocation) &&
      !((flags & swapflag::kNoRemotePreallocation) && dos21::isRemoteDrive(driveOf(created)));
  if (preallocate) {
    const uint8_t byte = 0;
    // Writing the last byte makes DOS extend the file to its full length, so a full disk shows up
    // now and not in the middle of the swap. For 100 paragraphs the byte goes to offset 1599, and
    // the pointer then returns to 0.
    const bool done = dos.seek(file.value, static_cast<int32_t>(total * kParagraph - 1), 0).ok() &&
                      dos.write(file.value, &byte, 1).value == 1 && dos.seek(file.value, 0, 0).ok();
    if (!done) {
      discardFile(created, file.value);
      return false;
    }
  }
  info.swapHandle = file.value;
  info.swapFileName = created;
  info.method = swapmethod::kFile;
  return true;
}

bool SwapStream::write(uint16_t segment, uint16_t offset, uint32_t paragraphs) {
  return transfer(segment, offset, paragraphs, true);
}

bool SwapStream::read(uint16_t segment, uint16_t offset, uint32_t paragraphs) {
  return transfer(segment, offset, paragraphs, false);
}

// Refuses a range that runs past the end of memory, and an unknown method, since done then stays
// false. The position moves on only after a complete transfer. The file's own pointer may already
// have moved when a piece fails, so a failed transfer cannot simply be repeated.
bool SwapStream::transfer(uint16_t segment, uint16_t offset, uint32_t paragraphs, bool toMedium) {
  const uint32_t linear = pc::linear(segment, offset);
  if (linear + paragraphs * kParagraph > pc::kMemorySize) return false;
  bool done = false;
  switch (info_.method) {
    case swapmethod::kEms: done = transferEms(linear, paragraphs, toMedium); break;
    case swapmethod::kXms: done = transferXms(linear, paragraphs, toMedium); break;
    case swapmethod::kFile: done = transferFile(linear, paragraphs, toMedium); break;
  }
  if (done) position_ += paragraphs;
  return done;
}

// Goes page by page through the frame and remaps only when the page changes. From position 1000,
// 100 paragraphs go as 24 at the end of page 0 and 76 at the start of page 1. It counts in a local
// position because transfer() advances the member.
bool SwapStream::transferEms(uint32_t linear, uint32_t paragraphs, bool toMedium) {
  uint32_t position = position_;
  while (paragraphs > 0) {
    const auto page = static_cast<int32_t>(position / kEmsPageParagraphs);
    if (page != mappedPage_) {
      if (!mapEmsPage(info_.swapHandle, static_cast<uint16_t>(page))) return false;
      mappedPage_ = page;
    }
    const uint32_t inPage = position % kEmsPageParagraphs;
    const uint32_t count = std::min(paragraphs, kEmsPageParagraphs - inPage);
    uint8_t* frame = memoryAt(info_.emsFrame, static_cast<uint16_t>(inPage * kParagraph));
    uint8_t* conventional = pc::realMemory() + linear;
    if (toMedium)
      std::memmove(frame, conventional, count * kParagraph);
    else
      std::memmove(conventional, frame, count * kParagraph);
    linear += count * kParagraph;
    position += count;
    paragraphs -= count;
  }
  return true;
}

// Fills the move record at moveSegment_:moveOffset_, which the driver reads through DS:SI. One
// call moves the whole range, as the length is a 32-bit byte count. The direction decides which
// side gets the medium's handle and which gets handle 0.
bool SwapStream::transferXms(uint32_t linear, uint32_t paragraphs, bool toMedium) {
  const uint16_t segment = moveSegment_;
  auto field = [&](uint16_t at) { return static_cast<uint16_t>(moveOffset_ + at); };
  const uint16_t mediumHandle = info_.swapHandle;
  const uint32_t mediumOffset = position_ * kParagraph;
  putLong(segment, field(xmsmove::kLength), paragraphs * kParagraph);
  setMemoryWord(segment, field(xmsmove::kSourceHandle),
                toMedium ? xmsmove::kConventionalMemory : mediumHandle);
  // The medium's side is a plain byte offset into its block, the other a segment and offset:
  // linear 12345h becomes 12340005h, that is 1234:0005.
  putLong(segment, field(xmsmove::kSourceOffset), toMedium ? farPointerOf(linear) : mediumOffset);
  setMemoryWord(segment, field(xmsmove::kDestinationHandle),
                toMedium ? mediumHandle : xmsmove::kConventionalMemory);
  putLong(segment, field(xmsmove::kDestinationOffset), toMedium ? mediumOffset : farPointerOf(linear));
  pc::Registers move;
  move.ds = segment;
  move.si = moveOffset_;
  return xms(info_, xmsfunction::kMove, move).ax == kXmsSuccess;
}

bool SwapStream::transferFile(uint32_t linear, uint32_t paragraphs, bool toMedium) {
  pc::Dos& dos = pc::dos();
  while (paragraphs > 0) {
    // 4300 paragraphs go as 2048 and then 2252 in one call. The largest single piece, 2303
    // paragraphs, is 36848 bytes and still fits the 16-bit count.
    const uint32_t count = paragraphs < kFileLastPieceBelow ? paragraphs : kFilePieceParagraphs;
    const auto bytes = static_cast<uint16_t>(count * kParagraph);
    uint8_t* conventional = pc::realMemory() + linear;
    const pc::DosResult<uint16_t> moved = toMedium ? dos.write(info_.swapHandle, conventional, bytes)
                                                   : dos.read(info_.swapHandle, conventional, bytes);
    // DOS reports a full disk as a successful write of fewer bytes, so the count has to be
    // compared too.
    if (!moved.ok() || moved.value != bytes) return false;
    linear += bytes;
    paragraphs -= count;
  }
  return true;
}

bool SwapStream::endWriting() {
  switch (info_.method) {
    case swapmethod::kFile: {
      const uint16_t error = pc::dos().close(info_.swapHandle);
      // Keeps release() from closing the same handle a second time.
      info_.swapHandle = kNoFile;
      return error == 0;
    }
    case swapmethod::kEms:
      // While the page stays mapped, anything that writes to the frame would change the swapped
      // data.
      mapEmsPage(info_.swapHandle, kEmsUnmap);
      mappedPage_ = -1;
      return true;
  }
  return true;
}

// Goes back to the start of the medium and forgets the mapped page, so that the first EMS read
// maps its page afresh. A file is opened again by name, which also puts its pointer at 0.
bool SwapStream::startReading() {
  position_ = 0;
  mappedPage_ = -1;
  if (info_.method != swapmethod::kFile) return true;
  const pc::DosResult<uint16_t> file = pc::dos().open(info_.swapFileName, pc::openmode::kRead);
  if (!file.ok()) return false;
  info_.swapHandle = file.value;
  return true;
}

// The EMS page is unmapped before its handle is freed, and the file is closed before it is
// deleted. Results are ignored, so the caller learns nothing of a failure here. Nothing can be
// read back afterwards.
void SwapStream::release() {
  pc::Registers regs;
  switch (info_.method) {
    case swapmethod::kEms:
      mapEmsPage(info_.swapHandle, kEmsUnmap);
      regs.dx = info_.swapHandle;
      ems(emsfunction::kFree, regs);
      break;
    case swapmethod::kXms:
      regs.dx = info_.swapHandle;
      xms(info_, xmsfunction::kFree, regs);
      break;
    case swapmethod::kFile:
      if (info_.swapHandle != kNoFile) pc::dos().close(info_.swapHandle);
      info_.swapHandle = kNoFile;
      pc::dos().remove(info_.swapFileName);
      break;
  }
}

}  // namespace kit
