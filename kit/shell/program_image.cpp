#include "kit/shell/program_image.h"

#include "kit/shell/swap_layout.h"
#include "pc/dos/dos.h"

namespace kit {
namespace {

// The shell's code follows the run time's and the kit's units that are
// linked before it, 16 KB into the load image's code: well past the
// resident paragraphs, which the stub's copy must not overwrite it in.
constexpr uint16_t kShellCodeOffset = 0x4000;

}  // namespace

pc::FarAddress stubSourceAddress() { return {pc::dos().programImage().loadSegment, kShellCodeOffset}; }

pc::FarAddress swapInSourceAddress(uint8_t method) {
  const uint16_t index = method == swapmethod::kEms ? 0 : method == swapmethod::kXms ? 1 : 2;
  return {pc::dos().programImage().loadSegment,
          static_cast<uint16_t>(kShellCodeOffset + resident::kStubCodeSize +
                                index * resident::kSwapInRoutineSize)};
}

}  // namespace kit
