#include "kit/shell/environment.h"

#include "kit/shell/dos_calls.h"
#include "kit/shell/machine_memory.h"
#include "kit/shell/swap_layout.h"

namespace kit {
namespace {

// One slot per variable, NAME=value; a removed variable leaves its slot
// empty, so the copy keeps the program's order.
std::vector<pc::Text> envCopy;
bool envCopyMade = false;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Whether the entry is NAME=... for the name (in any case).
bool entryNames(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         sameName(entry.substr(0, name.size()), name);
}

// The most an environment block holds.
constexpr uint32_t kMostEnvironmentBytes = 32768;

// The program's environment as DOS gave it: the block its PSP names, one
// zero-terminated NAME=value after the other up to an empty one.
std::vector<pc::Text> programEnvironment() {
  std::vector<pc::Text> entries;
  const uint16_t segment = memoryWord(dos21::currentPsp(), psp::kEnvironmentSegment);
  if (segment == 0) return entries;
  const auto* block = reinterpret_cast<const char*>(memoryAt(segment, 0));
  const std::string_view bytes(block,
                               std::min(kMostEnvironmentBytes, pc::kMemorySize - pc::linear(segment, 0)));
  for (size_t at = 0; at < bytes.size() && bytes[at] != '\0';) {
    const size_t end = std::min(bytes.find('\0', at), bytes.size());
    entries.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return entries;
}

void makeCopy() {
  if (envCopyMade) return;
  envCopy = programEnvironment();
  envCopyMade = true;
}

}  // namespace

void setEnvEntry(std::string_view entry) {
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return;
  pc::Text changed(entry);
  for (size_t i = 0; i <= equals && i < changed.size(); ++i) changed[i] = upper(changed[i]);
  const std::string_view name = changed.substr(0, equals);
  const bool removes = equals + 1 >= changed.size();
  makeCopy();
  for (pc::Text& slot : envCopy) {
    if (!entryNames(slot, name)) continue;
    slot = removes ? pc::Text() : changed;
    return;
  }
  if (!removes) envCopy.push_back(changed);
}

pc::Text getEnvValue(std::string_view name) {
  for (const pc::Text& entry : envCopyMade ? envCopy : programEnvironment()) {
    if (entryNames(entry, name)) return pc::Text(entry.substr(name.size() + 1));
  }
  return {};
}

bool envCopyExists() { return envCopyMade; }

std::vector<char> envBlock() {
  std::vector<char> block;
  for (const pc::Text& slot : envCopy) {
    if (slot.empty()) continue;
    block.insert(block.end(), slot.view().begin(), slot.view().end());
    block.push_back('\0');
  }
  if (!block.empty()) block.push_back('\0');
  return block;
}

void resetEnvCopy() {
  envCopy.clear();
  envCopyMade = false;
}

}  // namespace kit
