/*
 * Collects the file names behind redirection signs into one slot per stream and cuts them off the
 * tail. The names gather in a copy, so a malformed tail changes neither argument. A slot already
 * filled on entry counts as given.
 */
#include "kit/shell/redirection.h"

#include <string_view>

namespace kit {
namespace {

constexpr size_t kInput = 0, kOutput = 1, kError = 2;
// Characters that end a file name.
constexpr std::string_view kDelimiters = ";,=+/\"[]|<> \t";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t skipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

}  // namespace

bool parseRedirection(pc::Text& tail, size_t start, RedirectionNames& names) {
  const std::string_view text = tail;
  RedirectionNames parsed = names;
  size_t at = start;
  while (at < text.size() && (text[at] == '<' || text[at] == '>')) {
    size_t stream = kInput;
    bool append = false;
    if (text[at++] == '>') {
      stream = kOutput;
      if (at < text.size() && text[at] == '&') {
        stream = kError;
        ++at;
      }
      if (at < text.size() && text[at] == '>') {
        append = true;
        ++at;
      }
    }
    at = skipBlanks(text, at);
    // Without a further delimiter the search gives npos, and the name runs to the end.
    const size_t end = std::min(text.find_first_of(kDelimiters, at), text.size());
    if (end == at || !parsed[stream].empty()) return false;
    // ">>LOG" is stored as ">LOG"; the mark is unambiguous, as ">" ends a file name and so cannot
    // be part of one.
    if (append) parsed[stream] = ">";
    parsed[stream] += text.substr(at, end - at);
    at = skipBlanks(text, end);
  }
  names = parsed;
  tail.truncate(start);
  return true;
}

}  // namespace kit
