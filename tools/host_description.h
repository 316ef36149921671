// Readable descriptions of the host BBS's files (drop file, configuration,
// conference list, call statistics), for making test fixtures and demo
// files and for a sysop to inspect what the host wrote.
//
// A description is text, one item a line:
//   kind = drop            first line: drop, config, conferences or stats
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
//
// A conference list holds any number of records: each `name = ...` line
// starts a new, zeroed record, and byte lines (offsets within the record)
// apply to the record last started.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/host_records.h"
#include "tools/host_layouts.h"

namespace tools {

struct DescriptionError {
  int line;  // counted from 1
  std::string message;
};

// The conference list's records in file order (CONFER.CFG).
using ConferenceList = std::vector<kit::ConferenceRecord>;

// Clears the record (or list) and fills it from the description, which must
// be of its kind.
std::optional<DescriptionError> parseDescription(std::string_view text, kit::DropFileRecord& record);
std::optional<DescriptionError> parseDescription(std::string_view text, kit::HostConfigRecord& record);
std::optional<DescriptionError> parseDescription(std::string_view text, ConferenceList& conferences);
std::optional<DescriptionError> parseDescription(std::string_view text, kit::BbsStatsRecord& record);

std::string printDescription(const kit::DropFileRecord& record);
std::string printDescription(const kit::HostConfigRecord& record);
std::string printDescription(const ConferenceList& conferences);
std::string printDescription(const kit::BbsStatsRecord& record);

// The kind of that name in a description (drop, config, conferences, stats).
std::optional<HostFileKind> hostFileKindNamed(std::string_view name);
// The kind a file of that size holds: the drop file, the configuration and
// the statistics by their record sizes, the conference list by a whole
// number of its records.
std::optional<HostFileKind> hostFileKindOfSize(std::size_t size);

// The file's bytes from a description of the kind given.
std::optional<DescriptionError> parseHostFile(HostFileKind kind, std::string_view text, std::string& file);
// A description of the file, whose size must fit the kind.
std::string printHostFile(HostFileKind kind, std::string_view file);

}  // namespace tools
