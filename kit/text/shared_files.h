// File access with DOS sharing modes, so that the kit, the host BBS and
// other nodes can have the same files open at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/runtime/textfile.h"

namespace kit {

// The open mode of the kit's record-file opens: access in bits 0..2,
// sharing in bits 4..6. 2 (read/write, compatibility) outside the settings.
uint8_t fileOpenMode();
void setFileOpenMode(uint8_t mode);
// Read/write access, denying others what they may not do.
void setShareMode(bool othersMayRead, bool othersMayWrite);

// A text channel whose reset, rewrite and append open with the sharing mode
// of fileOpenMode at the time of the open.
class SharedTextFile : public pc::TextFile {
 protected:
  uint16_t openHandle(Kind kind, uint16_t& handle) override;
};

// Sets the sharing mode and names the file, ready to open.
void assignSharedText(SharedTextFile& file, std::string_view name, bool othersMayRead, bool othersMayWrite);

}  // namespace kit
