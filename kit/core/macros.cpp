#include "kit/core/macros.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/host_files.h"
#include "kit/text/text_format.h"

namespace kit {
namespace {

// A macro's value, or nothing when it cannot be had: the expansion then
// ends at that macro as at an unknown name.
using MacroValue = std::optional<pc::Text>;

struct Macro {
  std::string_view name;  // upper case, with its closing "@"
  // Given the name as it was written, with its closing "@".
  MacroValue (*value)(std::string_view writtenName);
};

// A name is taken up to its closing "@", and no further than this.
constexpr std::size_t kLongestName = 21;

const DropFileRecord& dropFile() { return doorState().dropFile; }
const HostConfigRecord& hostConfig() { return doorState().hostConfig; }
pc::Text number(int32_t value) { return intToText(value, 0); }

MacroValue ratioTypeText(std::string_view writtenName) {
  switch (dropFile().ratioType()) {
    case 0: return "files+bytes";
    case 1: return "files only";
    case 2: return "bytes only";
    case 3: return "disabled";
    default: return writtenName;
  }
}

MacroValue conferenceName(std::string_view) {
  readConference(dropFile().currentConference());
  return doorState().conference.name();
}

MacroValue totalCalls(std::string_view) {
  const std::optional<BbsStatsRecord> stats = readBbsStats();
  if (!stats) return std::nullopt;
  return number(stats->totalCalls());
}

MacroValue callsToday(std::string_view) {
  const std::optional<BbsStatsRecord> stats = readBbsStats();
  if (!stats) return std::nullopt;
  return number(stats->callsToday());
}

MacroValue clearScreenNow(std::string_view) {
  clearScreen();
  return pc::Text();
}

MacroValue nothing(std::string_view) { return pc::Text(); }

// In the order in which the names are tried.
constexpr Macro kMacros[] = {
    {"USERNAME@", [](std::string_view) -> MacroValue { return dropFile().userName(); }},
    {"LOCATION@", [](std::string_view) -> MacroValue { return dropFile().location(); }},
    {"BOARDNAME@", [](std::string_view) -> MacroValue { return hostConfig().boardName(); }},
    {"SYSOP@", [](std::string_view) -> MacroValue { return hostConfig().sysopName(); }},
    {"BBSLOCATION@", [](std::string_view) -> MacroValue { return hostConfig().bbsLocation(); }},
    {"KITVERSION@", [](std::string_view) -> MacroValue { return "2.66"; }},
    {"SECLEVELS@", [](std::string_view) -> MacroValue { return number(dropFile().securityLevel()); }},
    {"PHONENR@", [](std::string_view) -> MacroValue { return dropFile().phone(); }},
    {"LASTTIME@", [](std::string_view) -> MacroValue { return dropFile().lastTime(); }},
    {"LASTDATE@", [](std::string_view) -> MacroValue { return dropFile().lastDate(); }},
    {"LASTCONF@", [](std::string_view) -> MacroValue { return number(dropFile().lastConference()); }},
    {"MPOSTED@", [](std::string_view) -> MacroValue { return number(dropFile().messagesPosted()); }},
    {"MRECIVED@", [](std::string_view) -> MacroValue { return number(dropFile().messagesReceived()); }},
    {"UPS@", [](std::string_view) -> MacroValue { return number(dropFile().uploads()); }},
    {"DOWNS@", [](std::string_view) -> MacroValue { return number(dropFile().downloads()); }},
    {"RATIO@", [](std::string_view) -> MacroValue { return number(dropFile().ratio()); }},
    {"RATIOTYPE@", ratioTypeText},
    {"COMPUTERTYPE@",
     [](std::string_view) -> MacroValue { return hostConfig().computerTypeName(dropFile().computerType()); }},
    {"TIMEDAY@", [](std::string_view) -> MacroValue { return number(dropFile().timePerDay()); }},
    {"TOPUPCPS@", [](std::string_view) -> MacroValue { return number(dropFile().topUploadCps()); }},
    {"TOPDOWNCPS@", [](std::string_view) -> MacroValue { return number(dropFile().topDownloadCps()); }},
    {"DOWNBDAY@", [](std::string_view) -> MacroValue { return number(dropFile().downloadBytesPerDay()); }},
    {"UPK@", [](std::string_view) -> MacroValue { return number(dropFile().uploadAmount()); }},
    {"DOWNK@", [](std::string_view) -> MacroValue { return number(dropFile().downloadAmount()); }},
    {"CONFNAME@", conferenceName},
    {"CALLS@", [](std::string_view) -> MacroValue { return number(dropFile().calls()); }},
    // The minutes left as the host gave them at start-up.
    {"TIMELEFT@", [](std::string_view) -> MacroValue { return number(dropFile().minutesLeft()); }},
    {"DATE@", [](std::string_view) -> MacroValue { return dateText('M'); }},
    {"TIME@", [](std::string_view) -> MacroValue { return timeText('E'); }},
    {"NODENR@", [](std::string_view) -> MacroValue { return number(dropFile().nodeNumber()); }},
    {"TOTALSCALLS@", totalCalls},
    {"TODAYCALLS@", callsToday},
    {"BAUD@",
     [](std::string_view) -> MacroValue {
       if (doorState().localMode) return "Local";
       return number(dropFile().connectRate());
     }},
    {"MOREOFF@", nothing},
    {"MOREON@", nothing},
    {"CLS@", clearScreenNow},
};

const Macro* findMacro(std::string_view upperName) {
  for (const Macro& macro : kMacros) {
    if (macro.name == upperName) return &macro;
  }
  return nullptr;
}

// The name after the "@" at position at: up to and including the next "@",
// at most kLongestName characters, never past the end of the text.
std::string_view nameAfter(const pc::Text& text, std::size_t at) {
  const std::string_view name = text.view().substr(at + 1, kLongestName);
  const std::size_t close = name.find('@');
  return close == std::string_view::npos ? name : name.substr(0, close + 1);
}

}  // namespace

void expandMacros(pc::Text& text) {
  // The text before a replaced macro holds no "@" still to look at, so the
  // search goes on from the value just inserted, which is the same as
  // starting again from the beginning. A value that holds "@" itself (a user
  // name written "@USERNAME@", the name of an unknown ratio type) ends the
  // expansion, as its "@" would when searched: so it is shown as written and
  // cannot make the expansion go round for ever.
  std::size_t at = 0;
  while ((at = text.find('@', at)) != pc::Text::npos) {
    const std::string_view writtenName = nameAfter(text, at);
    const Macro* macro = findMacro(upperText(writtenName));
    if (macro == nullptr) return;
    const MacroValue value = macro->value(writtenName);
    if (!value) return;
    pc::Text expanded(text.view().substr(0, at));
    expanded += *value;
    expanded += text.view().substr(at + 1 + writtenName.size());
    text = expanded;
    if (value->contains('@')) return;
  }
}

}  // namespace kit
