#include "transfer/safe_name.h"

#include <array>
#include <string>

#include "transfer/crc.h"

namespace transfer {

namespace {

constexpr std::size_t kBaseLength = 8, kExtensionLength = 3;

// The punctuation DOS allows in a name, less "~" (the partial files').
constexpr std::string_view kAllowedMarks = "!#$%&'()-@^_{}";

// Names DOS opens as devices in every directory, with any extension.
constexpr std::array<std::string_view, 23> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

char safeChar(char ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return ch;
  return kAllowedMarks.find(ch) != std::string_view::npos ? ch : '_';
}

bool isDevice(std::string_view base) {
  for (std::string_view device : kDeviceNames)
    if (base == device) return true;
  return false;
}

// The part after the last separator of either system and after a drive.
std::string_view lastComponent(std::string_view name) {
  const std::size_t at = name.find_last_of("/\\:");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

std::string safePart(std::string_view part, std::size_t length) {
  std::string safe;
  for (char ch : part.substr(0, length)) safe += safeChar(ch);
  return safe;
}

}  // namespace

DosName safeDosName(std::string_view offered) {
  std::string_view name = lastComponent(offered);
  // Dots in front ("..", ".profile") and at the end name nothing of DOS's.
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  const std::size_t dot = name.rfind('.');
  std::string base = safePart(name.substr(0, dot), kBaseLength);
  const std::string extension =
      dot == std::string_view::npos ? std::string() : safePart(name.substr(dot + 1), kExtensionLength);
  if (base.empty()) return {};
  if (isDevice(base)) base = "_" + base.substr(0, kBaseLength - 1);
  return extension.empty() ? base : base + "." + extension;
}

DosName partialName(std::string_view name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const uint32_t crc = ~crc32Block(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(name.data()), name.size());
  std::string partial(name.substr(0, name.find('.')));
  partial += ".~";
  partial += kHex[(crc >> 4) & 15];
  partial += kHex[crc & 15];
  return partial;
}

}  // namespace transfer
