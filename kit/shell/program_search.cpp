/*
 * Resolves a program name to the path of an existing file, and keeps the command processor's path
 * and switches once they are found. findProgram checks the name, tries it where it points, and
 * goes on to the PATH only for a bare file name. findCommandProcessor sends its own candidates
 * through that same search, so COMSPEC may lack an extension or a directory. An empty name stands
 * for the stored processor, so findCommandProcessor has to run before findProgram can accept one.
 */
#include "kit/shell/program_search.h"

#include <string_view>

#include "kit/shell/environment.h"
#include "kit/shell/path_check.h"

namespace kit {
namespace {

// The extensions DOS tries for a name given without one, in its order.
struct Candidate {
  std::string_view extension;
  int16_t kind;
};
constexpr Candidate kCandidates[] = {
    {".COM", found::kProgram}, {".EXE", found::kProgram}, {".BAT", found::kBatchFile}};

// Characters that end the command processor's file name in COMSPEC.
constexpr std::string_view kDelimiters = ";,=+/\"[]|<> \t";

// Empty while no command processor is known, which also makes findCommandProcessor search again
// after a failure.
pc::Text processorPath;
pc::ShortString<128> processorArgs;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view withoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Letters match in either case; the length test keeps the index within ".BAT".
bool isBatchExtension(std::string_view extension) {
  if (extension.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = extension[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != ".BAT"[i]) return false;
  }
  return true;
}

// The search in one directory (given as the start of a path): the name as
// it stands when it has an extension, else with each extension in turn.
int16_t searchIn(std::string_view directory, const PathParts& parts, pc::Text& path) {
  pc::Text candidate(directory);
  candidate += parts.name;
  if (!parts.extension.empty()) {
    candidate += parts.extension;
    if (!isExistingFile(candidate)) return found::kNothing;
    path = candidate;
    // An extension other than .BAT counts as a program, so an existing NOTE.TXT gives kProgram.
    return isBatchExtension(parts.extension) ? found::kBatchFile : found::kProgram;
  }
  for (const Candidate& c : kCandidates) {
    pc::Text withExtension = candidate;
    withExtension += c.extension;
    if (isExistingFile(withExtension)) {
      path = withExtension;
      return c.kind;
    }
  }
  return found::kNothing;
}

}  // namespace

int16_t findProgram(pc::Text& path) {
  if (path.empty()) return processorPath.empty() ? found::kNoCommandProcessor : found::kCommandProcessor;
  PathParts parts;
  const int16_t bits = checkPath(path, true, parts);
  if (bits < 0) return bits;
  if ((bits & pathbits::kWildcards) || !(bits & pathbits::kFileName)) return found::kBadName;
  pc::Text directory = parts.drive;
  directory += parts.directory;
  if (const int16_t kind = searchIn(directory, parts, path); kind != found::kNothing) return kind;
  // A drive or directory in the name pins it to that place, so the PATH is not tried.
  if (bits & (pathbits::kDrive | pathbits::kDirectory)) return found::kNothing;

  const pc::Text searchPath = getEnvValue("PATH");
  std::string_view rest = searchPath;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    pc::Text entry(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    if (entry.back() != '\\' && entry.back() != '/') entry += '\\';
    if (const int16_t kind = searchIn(entry, parts, path); kind != found::kNothing) return kind;
  }
  return found::kNothing;
}

void findCommandProcessor() {
  if (!processorPath.empty()) return;
  const pc::Text comspec = getEnvValue("COMSPEC");
  std::string_view named = withoutLeadingBlanks(comspec);
  processorArgs.clear();
  if (const size_t cut = named.find_first_of(kDelimiters); cut != std::string_view::npos) {
    // "C:\COMMAND.COM /E:512" is cut at the blank: the path is C:\COMMAND.COM and the switches are
    // "/E:512 ", with a blank added at the end.
    processorArgs = withoutLeadingBlanks(named.substr(cut));
    if (!processorArgs.empty()) processorArgs += ' ';
    named = named.substr(0, cut);
  }
  processorPath = named;
  // An unset COMSPEC leaves the path empty, which findProgram answers with a negative code, so the
  // search falls through to COMMAND.COM.
  if (findProgram(processorPath) > found::kNothing) return;
  processorPath = "COMMAND.COM";
  processorArgs.clear();
  if (findProgram(processorPath) > found::kNothing) return;
  processorPath.clear();
}

const pc::Text& comspecPath() { return processorPath; }
const pc::ShortString<128>& comspecArgs() { return processorArgs; }

void resetCommandProcessor() {
  processorPath.clear();
  processorArgs.clear();
}

}  // namespace kit
