// The layouts of the host files as descriptions name them: each field's
// name, type and place in its record.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Whole host files, as the tool reads and writes them.
enum class HostFileKind { drop, config, conferences, stats };

enum class FieldType { text, byte, flag, word, signedWord, signedLong };

struct Field {
  std::string name;
  FieldType type;
  std::size_t offset;
  std::size_t limit = 0;  // text fields: the most characters it holds
  bool hex = false;       // printed in hex (addresses)
};

struct Layout {
  HostFileKind kind;
  std::vector<Field> fields;
};

// Indexed by HostFileKind.
inline constexpr std::array<std::string_view, 4> kKindNames = {"drop", "config", "conferences", "stats"};
inline std::string kindName(HostFileKind kind) { return std::string(kKindNames[static_cast<std::size_t>(kind)]); }

// The name is also what starts each record of a conference list.
inline constexpr std::string_view kConferenceStart = "name";

const Layout& dropLayout();
const Layout& configLayout();
const Layout& conferenceLayout();
const Layout& statsLayout();

}  // namespace tools
