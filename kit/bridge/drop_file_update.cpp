// The write-back into the BBS's drop file: the changed values replace the
// text of their lines, and nothing else of the file moves.
#include <string>
#include <utility>
#include <vector>

#include "kit/bridge/bbs_call.h"

namespace kit::bridge {
namespace {

constexpr int kSecondsPerMinute = 60;

}  // namespace

std::string updatedDropFile(std::string_view text, const BbsCall& call, uint16_t securityLevel,
                            int16_t minutesLeft) {
  std::vector<std::pair<std::size_t, std::string>> changes;
  if (call.securityLine != 0 && securityLevel != call.securityLevel)
    changes.emplace_back(call.securityLine, std::to_string(securityLevel));
  if (minutesLeft != call.minutesLeft) {
    if (call.secondsLine != 0)
      changes.emplace_back(call.secondsLine, std::to_string(minutesLeft * kSecondsPerMinute));
    if (call.minutesLine != 0) changes.emplace_back(call.minutesLine, std::to_string(minutesLeft));
  }
  DropFileLines lines(text);
  std::string updated;
  std::size_t copied = 0;
  // The lines in the order they stand in the file.
  for (std::size_t n = 1; n <= lines.count(); ++n) {
    for (const auto& [line, value] : changes) {
      if (line != n) continue;
      updated.append(text.substr(copied, lines.offset(n) - copied));
      updated += value;
      copied = lines.offset(n) + lines.length(n);
    }
  }
  updated.append(text.substr(copied));
  return updated;
}

}  // namespace kit::bridge
