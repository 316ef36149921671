#include "wall_file.h"

#include <deque>

namespace wall {
namespace {

using pc::doserr::kFileNotFound;
using pc::doserr::kSharingViolation;
// DOS already waits out a short hold (three tries, 100 ms apart) before it
// refuses an open; a node that holds the wall longer is waited for up to
// this many refusals more.
constexpr int kOpenAttempts = 20;
constexpr char kSeparator = '\t';

// Runs open until it gives anything but a sharing violation, or the
// attempts run out; the last result.
template <typename Open>
uint16_t openWhileShared(Open open) {
  uint16_t result = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt)
    if ((result = open()) != kSharingViolation) break;
  return result;
}

Entry entryOf(const pc::Text& line) {
  const std::size_t tab = line.find(kSeparator);
  if (tab == pc::Text::npos) return {pc::Text(), line};
  return {line.substr(0, tab), line.substr(tab + 1)};
}

}  // namespace

std::optional<std::vector<Entry>> lastEntries(std::string_view fileName, std::size_t count) {
  kit::SharedTextFile file;
  kit::assignSharedText(file, fileName, true, false);
  const uint16_t opened = openWhileShared([&] { return file.reset(); });
  if (opened == kFileNotFound) return std::vector<Entry>();
  if (opened != 0) return std::nullopt;
  std::deque<Entry> last;
  pc::Text line;
  while (!file.eof() && file.readLine(line) == 0) {
    last.push_back(entryOf(line));
    if (last.size() > count) last.pop_front();
  }
  file.close();
  return std::vector<Entry>(last.begin(), last.end());
}

bool addEntry(std::string_view fileName, const Entry& entry) {
  kit::SharedTextFile file;
  kit::assignSharedText(file, fileName, false, false);
  if (openWhileShared([&] { return file.append(); }) != 0) return false;
  pc::Text line = entry.name;
  line += kSeparator;
  line += entry.text;
  const uint16_t written = file.writeLine(line);
  return file.close() == 0 && written == 0;
}

}  // namespace wall
