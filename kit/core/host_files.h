// The host BBS's files: the drop file and configuration read at start-up and
// written back at exit, the conference list and the call statistics.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/host_records.h"

namespace kit {

void readDropFile();
void readHostConfig();
// Fills DoorState's conference record with conference n (above 200: ignored).
void readConference(uint16_t n);
// The statistics, or nothing when BBS.DAT cannot be opened in 101 attempts.
std::optional<BbsStatsRecord> readBbsStats();
void writeBackHostFiles();
// Puts the default colour sequences into the configuration record (the
// door's, or the one given).
void fillDefaultColours();
void fillDefaultColours(HostConfigRecord& config);

}  // namespace kit
