// Readable descriptions of the host BBS's drop file and configuration, for
// making test fixtures and for a sysop to inspect what the host wrote.
//
// A description is text, one item a line:
//   kind = drop            first line: `drop` or `config`
//   # comment              blank lines and lines starting with # are ignored
//   userName = Some Body   a field, by its lowerCamelCase name
//   byte 130 = 41 0A FF    bytes the kit does not use: a run of hex bytes
//                          starting at the (decimal or 0x hex) offset
// Values:
//   numbers   decimal (signed fields may be negative) or 0x hex; a value that
//             does not fit the field's width is an error
//   flags     yes / no, or a byte value (the host reads any non-zero as set)
//   strings   the rest of the line, trimmed of surrounding spaces unless it
//             is in double quotes; escapes \xNN (any byte, for CP437 and
//             control characters), \\ (a backslash) and \e (ESC); a text
//             longer than the field's limit is an error
// The configuration's computer-type names are computerType0..computerType34,
// also written computerType[n].
//
// Lines take effect in order on a record that starts zeroed, so a byte line
// after a field overrides that field's bytes. A printed description lists
// every field, then as byte lines every byte that the fields do not account
// for (unused areas, bytes after a string's text, a length byte beyond its
// limit), so parsing it gives back the same record byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/core/host_records.h"

namespace tools {

struct DescriptionError {
  int line;  // counted from 1
  std::string message;
};

// Clears the record and fills it from the description, which must be of
// the record's kind.
std::optional<DescriptionError> parseDescription(std::string_view text, kit::DropFileRecord& record);
std::optional<DescriptionError> parseDescription(std::string_view text, kit::HostConfigRecord& record);

std::string printDescription(const kit::DropFileRecord& record);
std::string printDescription(const kit::HostConfigRecord& record);

}  // namespace tools
