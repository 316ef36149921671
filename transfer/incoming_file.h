// The file being received: written under its partial name in the
// receiving directory and given its own name only once it has arrived
// whole, with the size it was offered at and its time set. Nothing is
// ever written under the real name, and an existing file is replaced only
// when that is allowed.
#pragma once

#include <cstdint>
#include <string_view>

#include "transfer/protocol.h"
#include "transfer/safe_name.h"

namespace transfer {

struct IncomingFile {
  DosName name;               // its name in the directory
  FileNameText finalPath;     // directory and name
  FileNameText partialPath;   // directory and partial name
  int32_t offeredSize = -1;   // -1: the sender did not say
  uint32_t dosTime = 0;       // 0: none
  int32_t position = 0;       // bytes written so far
  uint16_t handle = 0;
  bool open = false;
};

// How a write ended.
enum class WriteResult : uint8_t { written, diskFull, failed };

// The paths of name in directory (a DOS path; empty for the current one).
void nameIncoming(IncomingFile& file, std::string_view directory, DosName name);
bool fileExists(std::string_view path);
// The length of the partial file, or -1 when there is none.
int32_t partialLength(const IncomingFile& file);
// Opens the partial file at from (its length, to resume) or anew at 0;
// a DOS error, or 0.
uint16_t openIncoming(IncomingFile& file, int32_t from);
WriteResult writeIncoming(IncomingFile& file, const uint8_t* data, uint16_t length);
// Closes the complete file, sets its time and renames it to its own name,
// replacing a file of that name when replace allows; a DOS error, or 0.
// On an error the partial file is removed.
uint16_t finishIncoming(IncomingFile& file, bool replace);
// Closes the file; keeps the partial file for a resume, or removes it.
void abandonIncoming(IncomingFile& file, bool keepPartial);

}  // namespace transfer
