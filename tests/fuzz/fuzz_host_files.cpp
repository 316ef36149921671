// Fuzz target: the kit's start-up reading of the host BBS's files, the
// macros over what it read, and the write-back at exit.
//
// The input, in order: a conference number to read, then the contents of
// PCEDOOR.DA0, EXPRESS.CF0, CONFER.CFG and BBS.DAT, each led by a two-byte
// length (cut at the end of the input, so a file may be shorter, exactly or
// longer than its record); a file whose length the input does not reach is
// absent. A drop file or configuration counts as read exactly when it holds
// a whole record, and the write-back leaves every file as it was on disk:
// a file that is not a whole record is not written, and a whole record is
// written back as it was read.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_on_machine.h"
#include "kit/core/door_state.h"
#include "kit/core/host_files.h"
#include "kit/core/host_records.h"
#include "kit/core/macros.h"
#include "kit/core/units.h"
#include "pc/runtime/text.h"

namespace {

struct HostFile {
  const char* name;
  std::optional<std::string> contents;  // nothing: absent
};

constexpr const char* kMacroNames[] = {
    "USERNAME",    "LOCATION",   "BOARDNAME",  "SYSOP",    "BBSLOCATION", "KITVERSION",
    "SECLEVELS",   "PHONENR",    "LASTTIME",   "LASTDATE", "LASTCONF",    "MPOSTED",
    "MRECIVED",    "UPS",        "DOWNS",      "RATIO",    "RATIOTYPE",   "COMPUTERTYPE",
    "TIMEDAY",     "TOPUPCPS",   "TOPDOWNCPS", "DOWNBDAY", "UPK",         "DOWNK",
    "CONFNAME",    "CALLS",      "TIMELEFT",   "DATE",     "TIME",        "NODENR",
    "TOTALSCALLS", "TODAYCALLS", "BAUD",       "MOREOFF",  "MOREON",      "CLS",
};

const fuzz::ScratchDir& directory() {
  static const fuzz::ScratchDir dir;
  return dir;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void placeFile(HostFile& file, fuzz::InputReader& input) {
  if (input.empty()) {
    directory().remove(file.name);
    return;
  }
  file.contents = std::string(input.longPiece());
  directory().write(file.name, *file.contents);
}

bool holdsRecord(const HostFile& file, std::size_t recordSize) {
  return file.contents && file.contents->size() >= recordSize;
}

// Each macro on its own, between other text, so that every one is reached
// whatever the values of the others hold.
void expandEveryMacro() {
  for (const char* name : kMacroNames) {
    pc::Text text = "<@";
    text += name;
    text += "@>";
    kit::expandMacros(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const uint8_t conference = input.byte();
  HostFile files[] = {{"PCEDOOR.DA0", {}}, {"EXPRESS.CF0", {}}, {"CONFER.CFG", {}}, {"BBS.DAT", {}}};
  for (HostFile& file : files) placeFile(file, input);

  kit::initialiseUnits();
  kit::DoorState& state = kit::doorState();
  state.bbsDirectory = directory().path() + "/";
  kit::readDropFile();
  kit::readHostConfig();
  kit::readConference(conference);
  kit::readBbsStats();
  fuzz::check(state.dropFileRead == holdsRecord(files[0], kit::DropFileRecord::kSize),
              "the drop file is read when it holds a whole record");
  fuzz::check(state.configRead == holdsRecord(files[1], kit::HostConfigRecord::kSize),
              "the configuration is read when it holds a whole record");

  expandEveryMacro();
  kit::writeBackHostFiles();
  for (const HostFile& file : files) {
    fuzz::check(readFile(directory().file(file.name)) == file.contents,
                "the write-back leaves the files as they were");
  }
  return 0;
}
