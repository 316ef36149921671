// Files from the caller: the caller's ZMODEM sender uploads into a
// directory the door names, within the door's limits, with the transfer
// window showing on the sysop's screen. Whatever the caller names a file,
// it lands as a DOS 8.3 name in that directory, and only once it arrived
// whole.
#pragma once

#include <string_view>
#include <vector>

#include "transfer/received_files.h"

namespace kit {

// The largest file, the bytes over the whole upload (0: no limit each),
// whether a broken upload may be resumed and an existing file replaced.
using ReceiveLimits = transfer::ReceiveLimits;
using ReceivedFile = transfer::OfferedFile;
using transfer::FileFate;

struct ReceivedFiles {
  // The upload ended as the sender closed it; false when it was cancelled,
  // broken off or never began (local mode, no such directory).
  bool complete = false;
  // Every file offered, in order, with its fate.
  std::vector<ReceivedFile> files;
};

// Receives what the caller sends into directory (a DOS path; "/" is taken
// as "\"). Esc, or the carrier lost while it is watched, stops it.
ReceivedFiles receiveFilesFromCaller(std::string_view directory, const ReceiveLimits& limits);

}  // namespace kit
