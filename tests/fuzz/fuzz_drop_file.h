// Shared by the fuzz targets of the BBSes' text drop files: the input is a
// new security level and time (two bytes each) and then the file. A file
// read gives the kit's records, and the write-back of the new values reads
// back as them with every other line as it was; a file refused names a
// line of it (or the one after its last) and says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kit/bridge/bbs_call.h"
#include "kit/bridge/kit_host_files.h"

namespace fuzz {

template <typename Reader>
void checkDropFileReader(const uint8_t* data, std::size_t size, Reader read) {
  InputReader input(data, size);
  const uint16_t level = input.word();
  const auto minutes = static_cast<int16_t>(input.word());
  const std::string_view text = input.rest();

  kit::bridge::BbsCall call;
  kit::bridge::DropFileFault fault;
  const kit::bridge::DropFileLines lines(text);
  if (!read(text, call, fault)) {
    check(!fault.message.empty(), "a refused file says why");
    check(fault.line >= 1 && fault.line <= lines.count() + 1, "the fault names a line of the file");
    return;
  }
  check(fault.message.empty(), "a file read has no fault");
  check(!call.userName.empty(), "a call has a caller's name");
  kit::bridge::makeDropFileRecord(call);
  kit::bridge::makeHostConfig(call);

  check(kit::bridge::updatedDropFile(text, call, call.securityLevel, call.minutesLeft) == text,
        "unchanged values leave the file as it was");
  const std::string updated = kit::bridge::updatedDropFile(text, call, level, minutes);
  kit::bridge::BbsCall again;
  check(read(updated, again, fault), "the updated file reads again");
  check(again.securityLevel == level && again.minutesLeft == minutes, "it reads as the new values");
  const kit::bridge::DropFileLines updatedLines(updated);
  check(updatedLines.count() == lines.count(), "no line comes or goes");
  for (std::size_t n = 1; n <= lines.count(); ++n) {
    if (n == call.securityLine || n == call.minutesLine || n == call.secondsLine) continue;
    check(updatedLines.raw(n) == lines.raw(n), "every other line stays as it was");
  }
}

}  // namespace fuzz
