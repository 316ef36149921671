// What a door lets the caller upload, and what became of each file the
// caller offered: the receiver's terms with the door, free of the
// receiver's inside so that a door may include them.
#pragma once

#include <cstdint>

#include "pc/runtime/text.h"

namespace transfer {

// A file's name as it is stored: DOS 8.3, in upper case.
using DosName = pc::ShortString<12>;

// What the door lets the caller send.
struct ReceiveLimits {
  int32_t largestFile = 0;  // bytes; 0: any size
  int32_t totalBytes = 0;   // bytes over the whole batch; 0: no limit
  // A partial file that an earlier, broken transfer left is continued
  // where it ends when the sender asks to resume; otherwise it is removed
  // when a transfer breaks.
  bool mayResume = false;
  // A file of the same name is replaced; otherwise the offer is skipped.
  bool mayReplace = false;
};

// What became of one offered file.
enum class FileFate : uint8_t { received, skipped, failed };

struct OfferedFile {
  DosName name;  // as it is stored; empty when nothing of the offered name was usable
  FileFate fate = FileFate::skipped;
  int32_t size = 0;       // bytes under its name (received), or that arrived
  int32_t startedAt = 0;  // where the data began: a resumed file's earlier part
};

}  // namespace transfer
