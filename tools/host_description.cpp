// Parsing and printing of host-file descriptions (format in the header).
#include "tools/host_description.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/description_text.h"
#include "tools/host_layouts.h"

namespace tools {
namespace {

using T = FieldType;

// ---- Field values on a record

struct Range {
  // Both ends are themselves allowed values.
  int64_t low, high;
};

// A flag takes a whole byte, not just 0 and 1, so that any stored flag value can be written back.
// Text has no numeric range; applyField deals with it before asking for one.
Range rangeOf(FieldType type) {
  switch (type) {
    case T::byte:
    case T::flag: return {0, UINT8_MAX};
    case T::word: return {0, UINT16_MAX};
    case T::signedWord: return {INT16_MIN, INT16_MAX};
    case T::signedLong: return {INT32_MIN, INT32_MAX};
    case T::text: break;
  }
  return {0, 0};
}

// int64_t holds the extremes of every numeric type here, from -2147483648 in a signedLong to 65535
// in a word, so callers need not care about the field's width.
template <std::size_t N>
int64_t numberAt(const kit::Record<N>& record, const Field& field) {
  switch (field.type) {
    case T::byte:
    case T::flag: return record.byteAt(field.offset);
    case T::word: return record.wordAt(field.offset);
    case T::signedWord: return record.intAt(field.offset);
    case T::signedLong: return record.longAt(field.offset);
    case T::text: break;
  }
  return 0;
}

// The value must be in the field's range.
template <std::size_t N>
void setNumberAt(kit::Record<N>& record, const Field& field, int64_t value) {
  // The casts lose nothing as long as callers keep the range rule: applyField checks against
  // rangeOf first, and copyField passes a value that numberAt has just read from a field of the
  // same type.
  switch (field.type) {
    case T::byte:
    case T::flag: record.setByteAt(field.offset, static_cast<uint8_t>(value)); break;
    case T::word: record.setWordAt(field.offset, static_cast<uint16_t>(value)); break;
    case T::signedWord: record.setIntAt(field.offset, static_cast<int16_t>(value)); break;
    case T::signedLong: record.setLongAt(field.offset, static_cast<int32_t>(value)); break;
    case T::text: break;
  }
}

// Goes through the field's value instead of copying its raw bytes, so that the target receives
// what parsing the printed field would set. Whatever else lies in the field's area then still
// differs, and printRecord relies on that to find it.
template <std::size_t N>
void copyField(const kit::Record<N>& from, kit::Record<N>& to, const Field& field) {
  if (field.type == T::text) {
    to.setStringAt(field.offset, field.limit, from.stringAt(field.offset, field.limit));
  } else {
    setNumberAt(to, field, numberAt(from, field));
  }
}

std::string formatNumber(const Field& field, int64_t value) {
  // Other flag bytes fall through and print as numbers: 255 shown as "yes" would be read back as
  // 1.
  if (field.type == T::flag && (value == 0 || value == 1)) return value ? "yes" : "no";
  if (!field.hex) return std::to_string(value);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

// ---- Parsing

const Field* findField(const Layout& layout, std::string_view name) {
  // computerType[n] is another spelling of computerTypen.
  std::string key(name);
  // With "computerType[3]", open is 12, index becomes "3" and key "computerType3". The digits are
  // kept as written, so "[03]" looks for computerType03 and finds nothing.
  std::size_t open = key.find('[');
  if (open != std::string::npos && key.back() == ']') {
    std::string index = key.substr(open + 1, key.size() - open - 2);
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    key = key.substr(0, open) + index;
  }
  // The result points into the layout's own vector, so it stays valid only while that layout lives
  // and its fields are not changed. Names must match exactly, including case.
  for (const Field& field : layout.fields) {
    if (field.name == key) return &field;
  }
  return nullptr;
}

template <std::size_t N>
std::optional<std::string> applyField(kit::Record<N>& record, const Field& field, std::string_view value) {
  // Returns nothing on success and a message otherwise. The record is written only after every
  // check has passed, so a rejected value leaves it as it was.
  if (field.type == T::text) {
    std::string error;
    std::optional<std::string> text = unescape(value, error);
    if (!text) return error;
    // The limit counts characters after unescaping, so \x41 uses one, not four.
    if (text->size() > field.limit) {
      return field.name + " is " + std::to_string(text->size()) + " characters, longer than its limit of " +
             std::to_string(field.limit);
    }
    record.setStringAt(field.offset, field.limit, *text);
    return std::nullopt;
  }
  int64_t number = 0;
  if (field.type == T::flag && (value == "yes" || value == "no")) {
    number = value == "yes" ? 1 : 0;
  } else {
    NumberParse parsed = parseNumber(value, number);
    if (parsed == NumberParse::bad) return "bad number '" + std::string(value) + "' for " + field.name;
    Range range = rangeOf(field.type);
    // tooLarge needs its own test because parseNumber leaves number untouched then; it would still
    // be 0 and could pass the range check.
    if (parsed == NumberParse::tooLarge || number < range.low || number > range.high) {
      return std::string(value) + " is out of range for " + field.name + " (" + std::to_string(range.low) +
             ".." + std::to_string(range.high) + ")";
    }
  }
  setNumberAt(record, field, number);
  return std::nullopt;
}

// `byte OFFSET = HEX HEX ...`; offsetText is what follows the word byte.
template <std::size_t N>
std::optional<std::string> applyBytes(kit::Record<N>& record, std::string_view offsetText, std::string_view value) {
  int64_t offset = 0;
  // An offset too large for parseNumber is refused here too, which leaves at most 2^40 for the sum
  // below.
  if (parseNumber(trim(offsetText), offset) != NumberParse::ok || offset < 0) {
    return "bad offset '" + std::string(trim(offsetText)) + "' in a byte line";
  }
  std::vector<uint8_t> bytes;
  // Trimming on each pass means a token starts at the front of value and is never empty, so
  // token[0] exists. The loop ends when only blanks are left.
  while (!(value = trim(value)).empty()) {
    std::size_t end = value.find_first_of(" \t");
    std::string_view token = value.substr(0, end);
    value = end == std::string_view::npos ? std::string_view{} : value.substr(end);
    int high = hexDigit(token[0]);
    int low = token.size() == 2 ? hexDigit(token[1]) : 0;
    if (token.size() > 2 || high < 0 || low < 0) return "bad byte '" + std::string(token) + "' (two hex digits)";
    // A single digit is taken as the low half: "A" gives 0x0A, while "41" gives 4 * 16 + 1 = 65.
    bytes.push_back(static_cast<uint8_t>(token.size() == 2 ? high * 16 + low : high));
  }
  if (bytes.empty()) return "a byte line needs at least one byte";
  // Three bytes at offset 130 need a record of at least 133 bytes. The sum is done unsigned and
  // cannot wrap, given the bound on offset.
  if (static_cast<uint64_t>(offset) + bytes.size() > N) {
    return "bytes " + std::to_string(offset) + ".." + std::to_string(offset + static_cast<int64_t>(bytes.size()) - 1) +
           " pass the end of the record (" + std::to_string(N) + " bytes)";
  }
  // Nothing is written until the whole line has been read and checked, so a bad byte late in the
  // line does not leave half a run behind.
  for (std::size_t i = 0; i < bytes.size(); ++i) record.setByteAt(static_cast<std::size_t>(offset) + i, bytes[i]);
  return std::nullopt;
}

// A field or byte line applied to one record.
template <std::size_t N>
std::optional<std::string> applyItem(kit::Record<N>& record, const Layout& layout, std::string_view name,
                                     std::string_view value) {
  // parseItems has trimmed the name, so the word byte without an offset does not match here and
  // ends up as an unknown field. Cutting 4 characters leaves the blank in front, which applyBytes
  // trims.
  if (name.starts_with("byte ") || name.starts_with("byte\t")) return applyBytes(record, name.substr(4), value);
  if (const Field* field = findField(layout, name)) return applyField(record, *field, value);
  return "unknown field '" + std::string(name) + "' in a " + kindName(layout.kind) + " description";
}

std::string kindList() {
  std::string list;
  // Builds "drop, config, conferences or stats": the last name is joined with "or", the others
  // with commas.
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (i > 0) list += i + 1 == kKindNames.size() ? " or " : ", ";
    list += kKindNames[i];
  }
  return list;
}

// Checks the kind line, then hands every other item, in order, to apply,
// which returns an error message or nothing.
template <typename Apply>
std::optional<DescriptionError> parseItems(std::string_view text, HostFileKind kind, Apply apply) {
  // Stops at the first error and returns its line number. Items before it have already been
  // applied, so after an error the target may be partly filled.
  const std::string expected = kindName(kind);
  bool kindSeen = false;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moving past the newline means that a final newline does not count as another line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The carriage return must go before trim, which removes only blanks and tabs; otherwise a
    // file with CRLF line ends would carry it into every value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    // The test looks at the start of the line only, so a # further on belongs to the value.
    if (line.empty() || line.front() == '#') continue;

    // Only the first equals sign separates, so a value may contain more of them.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return DescriptionError{lineNumber, "expected 'name = value'"};
    std::string_view name = trim(line.substr(0, equals));
    std::string_view value = trim(line.substr(equals + 1));

    if (!kindSeen) {
      if (name != "kind") return DescriptionError{lineNumber, "the first line must be 'kind = " + expected + "'"};
      // Tells a word that is no kind at all from a valid kind that is not the one asked for, which
      // gets its own message below.
      if (!hostFileKindNamed(value)) return DescriptionError{lineNumber, "kind must be " + kindList()};
      if (value != expected) {
        return DescriptionError{lineNumber, "a " + std::string(value) + " description, expected " + expected};
      }
      kindSeen = true;
      continue;
    }
    if (name == "kind") return DescriptionError{lineNumber, "kind is given only on the first line"};
    if (std::optional<std::string> error = apply(name, value)) return DescriptionError{lineNumber, *error};
  }
  if (!kindSeen) {
    return DescriptionError{lineNumber > 0 ? lineNumber : 1, "empty description: expected 'kind = " + expected + "'"};
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<DescriptionError> parse(std::string_view text, const Layout& layout, kit::Record<N>& record) {
  // Clearing first makes the result depend on the description alone, not on what the caller's
  // record held.
  record.clear();
  return parseItems(text, layout.kind, [&](std::string_view name, std::string_view value) {
    return applyItem(record, layout, name, value);
  });
}

// ---- Printing

std::string kindLine(const Layout& layout) { return "kind = " + kindName(layout.kind) + "\n"; }

// The record's fields, then its bytes that they do not give back.
template <std::size_t N>
std::string printRecord(const kit::Record<N>& record, const Layout& layout) {
  std::string out;
  // Starts zeroed, like the record a description is parsed into, so comparing the two shows what
  // the field lines alone would miss.
  kit::Record<N> described;  // what the printed fields alone give back
  for (const Field& field : layout.fields) {
    out += field.name + " = ";
    out += field.type == T::text ? escape(record.stringAt(field.offset, field.limit))
                                 : formatNumber(field, numberAt(record, field));
    out += '\n';
    copyField(record, described, field);
  }

  // Every byte the fields do not give back, in runs of up to 16 a line.
  constexpr std::size_t kBytesPerLine = 16;
  bool headed = false;
  std::size_t offset = 0;
  // Compares with described rather than with zero, so a zero byte is printed too where the fields
  // would give something else. A run ends at the first matching byte or after 16: 20 differing
  // bytes from offset 130 give a line at 130 and one at 146.
  while (offset < N) {
    if (record.byteAt(offset) == described.byteAt(offset)) {
      ++offset;
      continue;
    }
    if (!headed) {
      out += "# Bytes the fields above do not hold\n";
      headed = true;
    }
    out += "byte " + std::to_string(offset) + " =";
    for (std::size_t count = 0;
         count < kBytesPerLine && offset < N && record.byteAt(offset) != described.byteAt(offset); ++count, ++offset) {
      out += ' ' + hexByte(record.byteAt(offset));
    }
    out += '\n';
  }
  return out;
}

// The kind line is kept apart from printRecord because a conference list needs it once, before
// many records.
template <std::size_t N>
std::string print(const kit::Record<N>& record, const Layout& layout) {
  return kindLine(layout) + printRecord(record, layout);
}

template <typename Record>
std::optional<DescriptionError> parseRecordFile(std::string_view text, std::string& file) {
  Record record;
  std::optional<DescriptionError> error = parseDescription(text, record);
  // On an error the output string is left alone; parseHostFile has emptied it beforehand.
  if (!error) file.assign(reinterpret_cast<const char*>(record.bytes()), Record::kSize);
  return error;
}

// The record that starts at offset in the file; bytes the file lacks stay zero.
template <typename Record>
Record recordAt(std::string_view file, std::size_t offset) {
  Record record;
  // The check keeps file.size() - offset from wrapping around, and the minimum keeps the copy
  // within both the file and the record.
  if (offset < file.size()) {
    std::memcpy(record.bytes(), file.data() + offset, std::min(file.size() - offset, Record::kSize));
  }
  return record;
}

}  // namespace

std::optional<DescriptionError> parseDescription(std::string_view text, kit::DropFileRecord& record) {
  return parse(text, dropLayout(), record);
}

std::optional<DescriptionError> parseDescription(std::string_view text, kit::HostConfigRecord& record) {
  return parse(text, configLayout(), record);
}

std::optional<DescriptionError> parseDescription(std::string_view text, ConferenceList& conferences) {
  conferences.clear();
  const Layout& layout = conferenceLayout();
  auto apply = [&](std::string_view name, std::string_view value) -> std::optional<std::string> {
    // The line that opens a record is also an ordinary field, so after adding the record it goes
    // on to applyItem, which stores the name in it.
    if (name == kConferenceStart) conferences.emplace_back();
    if (conferences.empty()) {
      return "'" + std::string(name) + "' comes before the first conference's '" + std::string(kConferenceStart) +
             " = ...' line";
    }
    return applyItem(conferences.back(), layout, name, value);
  };
  return parseItems(text, layout.kind, apply);
}

std::optional<DescriptionError> parseDescription(std::string_view text, kit::BbsStatsRecord& record) {
  return parse(text, statsLayout(), record);
}

std::string printDescription(const kit::DropFileRecord& record) { return print(record, dropLayout()); }

std::string printDescription(const kit::HostConfigRecord& record) { return print(record, configLayout()); }

std::string printDescription(const ConferenceList& conferences) {
  const Layout& layout = conferenceLayout();
  std::string out = kindLine(layout);
  // Each record's text must begin with its name line, as that is what makes the parser start a new
  // one. An empty name still prints, as a pair of quotes.
  for (const kit::ConferenceRecord& conference : conferences) out += "\n" + printRecord(conference, layout);
  return out;
}

std::string printDescription(const kit::BbsStatsRecord& record) { return print(record, statsLayout()); }

std::optional<HostFileKind> hostFileKindNamed(std::string_view name) {
  // The index is cast straight to the enum, so kKindNames and HostFileKind must keep the same
  // order.
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<HostFileKind>(i);
  }
  return std::nullopt;
}

std::optional<HostFileKind> hostFileKindOfSize(std::size_t size) {
  if (size == kit::DropFileRecord::kSize) return HostFileKind::drop;
  if (size == kit::HostConfigRecord::kSize) return HostFileKind::config;
  if (size == kit::BbsStatsRecord::kSize) return HostFileKind::stats;
  // Tested after the exact sizes. An empty file also lands here, since 0 is a multiple of any
  // size, and prints as a list with just its kind line.
  if (size % kit::ConferenceRecord::kSize == 0) return HostFileKind::conferences;
  return std::nullopt;
}

std::optional<DescriptionError> parseHostFile(HostFileKind kind, std::string_view text, std::string& file) {
  // Emptied first, so a failed parse returns no bytes from an earlier use of the string.
  file.clear();
  switch (kind) {
    case HostFileKind::drop: return parseRecordFile<kit::DropFileRecord>(text, file);
    case HostFileKind::config: return parseRecordFile<kit::HostConfigRecord>(text, file);
    case HostFileKind::stats: return parseRecordFile<kit::BbsStatsRecord>(text, file);
    case HostFileKind::conferences: break;
  }
  ConferenceList conferences;
  std::optional<DescriptionError> error = parseDescription(text, conferences);
  if (error) return error;
  // Records are joined without any separator or header, which is why printHostFile can step
  // through the file by record size alone.
  for (const kit::ConferenceRecord& conference : conferences) {
    file.append(reinterpret_cast<const char*>(conference.bytes()), kit::ConferenceRecord::kSize);
  }
  return std::nullopt;
}

std::string printHostFile(HostFileKind kind, std::string_view file) {
  switch (kind) {
    case HostFileKind::drop: return printDescription(recordAt<kit::DropFileRecord>(file, 0));
    case HostFileKind::config: return printDescription(recordAt<kit::HostConfigRecord>(file, 0));
    case HostFileKind::stats: return printDescription(recordAt<kit::BbsStatsRecord>(file, 0));
    case HostFileKind::conferences: break;
  }
  ConferenceList conferences;
  for (std::size_t offset = 0; offset < file.size(); offset += kit::ConferenceRecord::kSize) {
    conferences.push_back(recordAt<kit::ConferenceRecord>(file, offset));
  }
  return printDescription(conferences);
}

}  // namespace tools
