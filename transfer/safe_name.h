// The name an offered file is stored under: whatever the caller's sender
// names it, a single DOS 8.3 name in upper case that no DOS takes for a
// path, a drive, a device or a wildcard.
#pragma once

#include <string_view>

#include "transfer/received_files.h"

namespace transfer {

// The offered name reduced to a safe one; empty when nothing of it is left
// to name a file by (the file is then skipped). Its path and drive are
// dropped; every byte that is not a letter, a digit or one of the
// punctuation marks DOS allows becomes "_"; the last "." splits it into at
// most eight and three characters; a device's name gets "_" in front. "~"
// becomes "_" too: it marks the receiver's own partial files.
DosName safeDosName(std::string_view offered);

// The partial file kept while name arrives: the same base name, and an
// extension of "~" and two hex digits drawn from the whole name.
DosName partialName(std::string_view name);

}  // namespace transfer
