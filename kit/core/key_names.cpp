#include "kit/core/key_names.h"

#include <cstdio>
#include <string_view>

#include "kit/core/caller_io.h"

namespace kit {
namespace {

// The kit's code of an extended key is its scan code plus 128 for these
// rows of the keyboard (see readLocalKey): the letters by their scan codes.
constexpr uint8_t kExtendedBase = 128;
struct LetterRow {
  uint8_t firstScan;
  std::string_view letters;
};
constexpr LetterRow kLetterRows[] = {{16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};
constexpr uint8_t kShiftTab = kExtendedBase + 15;

struct NamedKey {
  uint8_t code;
  std::string_view name;
};
constexpr NamedKey kNamedKeys[] = {
    {key::kEnter, "Enter"}, {key::kEscape, "Esc"}, {8, "Backspace"}, {9, "Tab"}, {127, "DEL"}};
constexpr NamedKey kExtendedKeys[] = {
    {key::kHome, "Home"},     {key::kUp, "Up"},         {key::kPgUp, "PgUp"},    {key::kLeft, "Left"},
    {key::kRight, "Right"},   {key::kEnd, "End"},       {key::kDown, "Down"},    {key::kPgDn, "PgDn"},
    {key::kInsert, "Insert"}, {key::kDelete, "Delete"}, {kShiftTab, "Shift-Tab"}};
constexpr int kFunctionKeys = 10;

std::string extendedKeyName(uint8_t key) {
  if (key >= key::kF1 && key < key::kF1 + kFunctionKeys) return "F" + std::to_string(key - key::kF1 + 1);
  for (const NamedKey& named : kExtendedKeys)
    if (named.code == key) return std::string(named.name);
  for (const LetterRow& row : kLetterRows) {
    const int index = key - kExtendedBase - row.firstScan;
    if (index >= 0 && index < static_cast<int>(row.letters.size()))
      return std::string("Alt-") + row.letters[index];
  }
  return "key code " + std::to_string(key);
}

}  // namespace

std::string keyName(uint8_t key, KeySource source) {
  for (const NamedKey& named : kNamedKeys)
    if (named.code == key) return std::string(named.name);
  if (key < 0x20) return std::string("Ctrl-") + static_cast<char>('A' + key - 1);
  if (key < 0x7F) return std::string("'") + static_cast<char>(key) + "'";
  if (source == KeySource::local) return extendedKeyName(key);
  char code[8];
  std::snprintf(code, sizeof code, "x%02X", key);
  return code;
}

void writeKeyTrace(uint8_t key, KeySource source) {
  pc::trace::write(
      pc::trace::Topic::keys,
      std::string(source == KeySource::caller ? "caller key " : "local key ") + keyName(key, source));
}

void traceDecodedKey(uint8_t key, KeySource source) {
  if (!pc::trace::on(pc::trace::Topic::keys)) return;
  pc::trace::write(pc::trace::Topic::keys,
                   std::string(source == KeySource::caller ? "caller key " : "local key ") +
                       extendedKeyName(key) + " (decoded from its ANSI sequence)");
}

}  // namespace kit
