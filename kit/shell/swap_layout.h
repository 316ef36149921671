// The swapper's fixed layout: the swap flags, the resident area kept in
// the program's prefix while the child runs, and the records the stub reads
// there.
#pragma once

#include <cstdint>

namespace kit {

namespace swapflag {
inline constexpr uint16_t kEms = 0x0001;
inline constexpr uint16_t kXms = 0x0002;
inline constexpr uint16_t kFile = 0x0004;
inline constexpr uint16_t kXmsFirst = 0x0010;
inline constexpr uint16_t kHiddenFile = 0x0040;
inline constexpr uint16_t kUniqueFile = 0x0080;
inline constexpr uint16_t kNoPreallocation = 0x0100;
inline constexpr uint16_t kNoRemotePreallocation = 0x0200;
inline constexpr uint16_t kKeepEnvironment = 0x4000;
}  // namespace swapflag

// What the swap medium is (SwapInfo's method byte).
namespace swapmethod {
inline constexpr uint8_t kEms = 1;
inline constexpr uint8_t kXms = 2;
inline constexpr uint8_t kFile = 4;
inline constexpr uint8_t kNothingPrepared = 0xFF;
inline constexpr uint8_t kLayoutError = 0xFE;
}  // namespace swapmethod

// What stays of the program while the child runs: its 256-byte prefix and
// the 1152 bytes after it, which hold the stub, its data and its stack.
inline constexpr uint16_t kResidentParagraphs = 88;
// Where the swapped part of the program's block starts, from its control
// block: the control block's paragraph and the resident ones.
inline constexpr uint16_t kProgramSwapOffset = (1 + kResidentParagraphs) * 16;
// A further block goes to the medium with its control block, and after a
// 16-byte descriptor: two paragraphs more than its size.
inline constexpr uint16_t kBlockOverheadParagraphs = 2;

// The program's prefix (PSP) as DOS keeps it.
namespace psp {
inline constexpr uint16_t kJobFileTable = 0x18;
inline constexpr uint16_t kJobFileTableSize = 20;
inline constexpr uint16_t kEnvironmentSegment = 0x2C;
inline constexpr uint16_t kHandleCount = 0x32;
inline constexpr uint16_t kHandleTablePointer = 0x34;  // offset, then segment
}  // namespace psp

// The resident area (offsets from the PSP). The bytes from kSavedFrom to
// kSavedTo are the program's own while it runs, and kept aside meanwhile.
namespace resident {
inline constexpr uint16_t kSavedFrom = 0x5C;
inline constexpr uint16_t kSavedTo = 0x580;
inline constexpr uint16_t kStackPointer = 0x5C;
inline constexpr uint16_t kFirstFcb = 0x60;
inline constexpr uint16_t kSecondFcb = 0x70;
inline constexpr uint16_t kOwnTail = 0x80;
inline constexpr uint16_t kExecBlock = 0x82;
inline constexpr uint16_t kStubStackPointer = 0x90;
inline constexpr uint16_t kSavedVector0 = 0x92;
inline constexpr uint16_t kSavedJobFileTable = 0x96;
inline constexpr uint16_t kSavedHandleCount = 0xAA;
inline constexpr uint16_t kSavedHandlePointer = 0xAC;
inline constexpr uint16_t kSavedEntries = 0xB0;
inline constexpr uint16_t kSavedStandardHandles = 0xB6;
inline constexpr uint16_t kChildPath = 0xBC;
inline constexpr uint16_t kChildTail = 0x10E;
inline constexpr uint16_t kStubStackTop = 0x28E;
inline constexpr uint16_t kSwapInfo = 0x28F;
inline constexpr uint16_t kDescriptor = 0x2F3;
inline constexpr uint16_t kXmsMove = 0x303;
inline constexpr uint16_t kExecResult = 0x313;
inline constexpr uint16_t kExecFlags = 0x315;
inline constexpr uint16_t kPlaceBlockAddress = 0x317;
inline constexpr uint16_t kStubCode = 0x31A;
inline constexpr uint16_t kStubCodeSize = 438;
inline constexpr uint16_t kStubIret = 0x405;
inline constexpr uint16_t kStubEntry = 0x406;
inline constexpr uint16_t kSwapInRoutine = 0x4D0;
inline constexpr uint16_t kSwapInRoutineSize = 168;
inline constexpr uint16_t kEnvironment = 0x580;
}  // namespace resident

// The job file table's entries that the swapper moves aside: 5 to 10,
// which hold the saved duplicates of the standard handles while the child
// runs; and the first one the child must not inherit.
inline constexpr uint16_t kFirstMovedEntry = 5;
inline constexpr uint16_t kMovedEntries = 6;
inline constexpr uint8_t kClosedEntry = 0xFF;
inline constexpr uint16_t kNotRedirected = 0xFFFF;

// SwapInfo: 100 bytes, copied whole into the resident area.
namespace swapinfo {
inline constexpr uint16_t kXmsEntry = 0;  // offset, then segment
inline constexpr uint16_t kFirstExtraMcb = 4;
inline constexpr uint16_t kProgramMcb = 6;
inline constexpr uint16_t kEnvMcb = 8;
inline constexpr uint16_t kKeptMcb = 10;
inline constexpr uint16_t kEmsFrame = 12;
inline constexpr uint16_t kSwapHandle = 14;
inline constexpr uint16_t kExtraBlockCount = 16;
inline constexpr uint16_t kMethod = 18;
inline constexpr uint16_t kSwapFileName = 19;
inline constexpr uint16_t kSwapFileNameSize = 81;
inline constexpr uint16_t kSize = 100;
}  // namespace swapinfo

// A block descriptor: 16 bytes, the last 6 never set.
namespace descriptor {
inline constexpr uint16_t kMcbSegment = 0;
inline constexpr uint16_t kBlockSize = 2;
inline constexpr uint16_t kStartOffset = 4;
inline constexpr uint16_t kSwapParagraphs = 6;
inline constexpr uint16_t kBlocksAfter = 8;
inline constexpr uint16_t kSize = 16;
}  // namespace descriptor

}  // namespace kit
