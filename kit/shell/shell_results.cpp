#include "kit/shell/shell_results.h"

namespace kit {

std::string whyNotRun(uint16_t result) {
  const uint8_t detail = static_cast<uint8_t>(result);
  switch (result >> 8) {
    case 0x00: return "";
    case 0x01:
      if (result == shellresult::kLayoutError) return "the door's memory layout does not allow swapping it out";
      return "no room to swap the door out: no EMS or XMS free, and no swap file fits in TMP, TEMP, the "
             "current directory or the root (full, missing or read-only)";
    case 0x02:
      if (result == shellresult::kNoCommandProcessor) return "no command processor (COMSPEC, COMMAND.COM)";
      return "the command processor was not found";
    case 0x03: return "DOS refused to load the command processor (DOS error " + std::to_string(detail) + ")";
    case 0x04: return "the environment is larger than DOS takes";
    case 0x05:
      if (result == shellresult::kSwapWriteFailed) return "the swap medium could not be written (full?)";
      return "the door's memory could not be swapped out";
    case 0x06:
      if (result == shellresult::kRedirection) return "a malformed redirection";
      return "a redirection file could not be opened (DOS error " + std::to_string(detail) + ")";
    default: return "result code " + std::to_string(result);
  }
}

}  // namespace kit
