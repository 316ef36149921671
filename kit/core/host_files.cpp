#include "kit/core/host_files.h"

#include <string>

#include "kit/core/door_state.h"
#include "kit/text/shared_files.h"
#include "kit/text/text_format.h"
#include "pc/chips/clock.h"
#include "pc/dos/dos.h"
#include "pc/host/sysop_report.h"

namespace kit {
namespace {

constexpr int kRecordFileAttempts = 21;
constexpr int kStatsAttempts = 101;

pc::Text hostFileName(std::string_view name) {
  pc::Text result = doorState().bbsDirectory;
  result += name;
  return result;
}

pc::Text dropFileName() { return hostFileName("PCEDOOR.DA") + intToText(doorState().nodeNumber, 0); }
pc::Text configFileName() { return hostFileName("EXPRESS.CF") + intToText(doorState().nodeNumber, 0); }

// Opens for reading and writing with the sharing mode in force, trying the
// given number of times in a row; nothing when every attempt failed (with
// the last attempt's DOS error in error, when given).
std::optional<uint16_t> openHostFile(std::string_view name, int attempts, uint16_t* error = nullptr) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto opened = pc::dos().open(name, fileOpenMode());
    if (opened.ok()) return opened.value;
    if (error != nullptr) *error = opened.error;
  }
  return std::nullopt;
}

// Reads one whole record at the file's position into record; a record cut
// short by the end of the file leaves record as it was. When it was not
// read, fault (if given) says why: the DOS error, or the bytes there were.
template <typename Record>
bool readRecord(uint16_t handle, Record& record, std::string* fault = nullptr) {
  Record fresh;
  auto read = pc::dos().read(handle, fresh.bytes(), Record::kSize);
  if (read.ok() && read.value == Record::kSize) {
    record = fresh;
    return true;
  }
  if (fault != nullptr)
    *fault = read.ok()
                 ? "only " + std::to_string(read.value) + " bytes of its " + std::to_string(Record::kSize)
                 : "cannot be read (DOS error " + std::to_string(read.error) + ")";
  return false;
}

// Steps 1 to 3 of reading the drop file or the configuration. A file that
// is there but cannot be used is reported to the sysop with its effect, as
// the local screen shows only the effect.
template <typename Record>
bool readStartUpRecord(std::string_view name, std::string_view effect, Record& record) {
  if (!fileExists(name)) return false;
  setShareMode(true, false);
  uint16_t error = 0;
  auto handle = openHostFile(name, kRecordFileAttempts, &error);
  std::string fault = "cannot be opened (DOS error " + std::to_string(error) + ")";
  if (handle) {
    bool whole = readRecord(*handle, record, &fault);
    pc::dos().close(*handle);
    if (whole) return true;
  }
  // The sysop reads the host's name of the file.
  pc::DosResult<std::string> hostName = pc::dos().hostPath(name);
  pc::reportToSysop((hostName.ok() ? hostName.value : std::string(name)) + " is not used: " + fault +
                    std::string(effect));
  return false;
}

template <typename Record>
void writeBack(std::string_view name, const Record& record) {
  setShareMode(false, false);
  auto handle = openHostFile(name, kRecordFileAttempts);
  if (!handle) return;
  pc::dos().write(*handle, record.bytes(), Record::kSize);
  pc::dos().close(*handle);
}

}  // namespace

void readDropFile() {
  DoorState& state = doorState();
  if (!readStartUpRecord(dropFileName(), "", state.dropFile)) return;
  state.ansiEnabled = state.dropFile.ansi();
  state.localMode = state.dropFile.local();
  state.timeLimitMinutes = state.dropFile.minutesLeft();
  state.timeLimitChecking = true;
  pc::DateTime now = pc::clock().now();
  state.startHour = now.hour;
  state.startMinute = now.minute;
  state.dropFileRead = true;
}

void readHostConfig() {
  DoorState& state = doorState();
  // Without the configuration a call on a port runs in local mode.
  std::string_view effect = state.dropFileRead && !state.localMode ? "; the call runs in local mode" : "";
  if (readStartUpRecord(configFileName(), effect, state.hostConfig)) state.configRead = true;
}

void readConference(uint16_t n) {
  if (n > 200) return;
  setShareMode(true, false);
  auto handle = openHostFile(hostFileName("CONFER.CFG"), kRecordFileAttempts);
  if (!handle) return;
  bool positioned =
      n < 2 || pc::dos().seek(*handle, static_cast<int32_t>((n - 1) * ConferenceRecord::kSize), 0).ok();
  if (positioned) readRecord(*handle, doorState().conference);
  pc::dos().close(*handle);
}

std::optional<BbsStatsRecord> readBbsStats() {
  auto handle = openHostFile(hostFileName("BBS.DAT"), kStatsAttempts);
  if (!handle) return std::nullopt;
  BbsStatsRecord stats;
  bool whole = readRecord(*handle, stats);
  pc::dos().close(*handle);
  if (!whole) return std::nullopt;
  return stats;
}

void writeBackHostFiles() {
  DoorState& state = doorState();
  if (state.dropFileRead) writeBack(dropFileName(), state.dropFile);
  if (state.configRead) writeBack(configFileName(), state.hostConfig);
}

void fillDefaultColours() { fillDefaultColours(doorState().hostConfig); }

void fillDefaultColours(HostConfigRecord& config) {
  const uint8_t colours[4] = {7, 9, 15, 1};
  for (int n = 1; n <= 4; ++n) config.setColourSequence(n, ansiForeground(colours[n - 1]) + "m");
  config.setStringAt(HostConfigRecord::kChatSysopColour, HostConfigRecord::kColourLimit,
                     ansiForeground(14) + "m");
  config.setStringAt(HostConfigRecord::kChatCallerColour, HostConfigRecord::kColourLimit,
                     ansiForeground(11) + "m");
}

}  // namespace kit
