// Fuzz target: @-macros in sent text, with the call's values taken from the
// input too, so that a user name or a board name may hold "@", macro names
// or any other byte.
//
// The input, in order:
//   a control byte: bit 0 a remote call (else local), bit 1 the host has a
//     conference list, bit 2 the host has call statistics
//   the text, led by its length byte
//   pieces led by a length byte, each laid over the start of one area of
//     the drop file or configuration that the macros read (a string's
//     length byte first), in the order of kRecordAreas
//   the conference list's record for the caller's conference, led by a
//     two-byte length (the records before it are zeros), and the statistics
//     file, led by a length byte
// Whatever is missing is zeros or empty. The expansion must end quickly
// (libFuzzer's timeout tells a hang) and leave the text before its first
// "@" as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_on_machine.h"
#include "kit/core/door_state.h"
#include "kit/core/host_records.h"
#include "kit/core/macros.h"
#include "pc/runtime/text.h"

namespace {

using Drop = kit::DropFileRecord;
using Config = kit::HostConfigRecord;

struct RecordArea {
  bool inConfig;
  std::size_t offset;
  std::size_t size;
};

constexpr RecordArea kRecordAreas[] = {
    {false, Drop::kUserName, Drop::kNameLimit + 1},
    {false, Drop::kLocation, Drop::kLocationLimit + 1},
    {false, Drop::kPhone, Drop::kPhoneLimit + 1},
    {false, Drop::kLastTime, Drop::kDateLimit + 1},
    {false, Drop::kLastDate, Drop::kDateLimit + 1},
    // Messages posted through time per day, then the byte amounts.
    {false, Drop::kMessagesPosted, Drop::kTimePerDay + 2 - Drop::kMessagesPosted},
    {false, Drop::kDownloadBytesPerDay, Drop::kDownloadAmount + 4 - Drop::kDownloadBytesPerDay},
    {false, Drop::kTopUploadCps, 4},
    {false, Drop::kConnectRate, 4},
    // Current conference, node number, minutes left.
    {false, Drop::kCurrentConference, 4},
    {true, Config::kBoardName, Config::kNameLimit + 1},
    {true, Config::kSysopName, Config::kSysopLimit + 1},
    {true, Config::kBbsLocation, Config::kLocationLimit + 1},
    {true, Config::kComputerTypes, Config::kDisplayDirectory - Config::kComputerTypes},
};

void fillRecords(fuzz::InputReader& input, kit::DoorState& state) {
  for (const RecordArea& area : kRecordAreas) {
    const std::string_view piece = input.shortPiece().substr(0, area.size);
    uint8_t* bytes = area.inConfig ? state.hostConfig.bytes() : state.dropFile.bytes();
    std::copy(piece.begin(), piece.end(), bytes + area.offset);
  }
}

void writeHostFiles(fuzz::InputReader& input, uint8_t control, uint8_t conference) {
  static const fuzz::ScratchDir directory;
  kit::doorState().bbsDirectory = directory.path() + "/";
  const std::string_view record = input.longPiece();
  if (control & 0x02) {
    const std::size_t before = conference < 2 ? 0 : (conference - 1) * kit::ConferenceRecord::kSize;
    directory.write("CONFER.CFG", std::string(before, '\0') + std::string(record));
  } else {
    directory.remove("CONFER.CFG");
  }
  const std::string_view stats = input.shortPiece();
  if (control & 0x04) {
    directory.write("BBS.DAT", stats);
  } else {
    directory.remove("BBS.DAT");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const uint8_t control = input.byte();
  pc::Text text = input.shortPiece();

  kit::resetDoorState();
  kit::DoorState& state = kit::doorState();
  state.localMode = (control & 0x01) == 0;
  fillRecords(input, state);
  writeHostFiles(input, control, state.dropFile.currentConference());

  const pc::Text before = text;
  kit::expandMacros(text);
  const std::string_view untouched = before.view().substr(0, before.find('@'));
  fuzz::check(text.view().starts_with(untouched), "the text before the first macro stays as it was");
  return 0;
}
