// DOOR.SYS: the port and rates, then the caller, line by line; the later
// lines (from 22 on) only in the longer form.
#include <cctype>
#include <cstdint>

#include "kit/bridge/bbs_call.h"

namespace kit::bridge {
namespace {

// Values are 1-based line numbers; the gaps are lines this reader does not use. kLineCount is 21,
// the least a file must have, so the three entries after it may be absent.
enum Line : std::size_t {
  kComPort = 1,
  kBaudRate = 2,
  kNode = 4,
  kLockedRate = 5,
  kUserName = 10,
  kLocation = 11,
  kHomePhone = 12,
  kSecurity = 15,
  kTimesOn = 16,
  kLastDate = 17,
  kSeconds = 18,
  kMinutes = 19,
  kGraphics = 20,
  kPageLength = 21,
  kLineCount = kPageLength,
  kBirthDate = 32,
  kSysopName = 35,
  kComment = 50,
};

// Only a is raised to upper case, so b must be given in capitals: "gr" matches "GR", but nothing
// matches "gr" as b.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

bool readDoorSys(std::string_view text, BbsCall& call, DropFileFault& fault) {
  DropFileLines lines(text);
  FieldReader read(lines, fault);
  // A file that is too short leaves call as it was; past this point its old contents are gone.
  if (!read.require(kLineCount)) return false;
  call = BbsCall{};
  call.format = DropFileFormat::doorSys;
  call.comPort = read.comPort(kComPort);
  // Port 0 means a local call. No lineHandle is set here, so a remote call uses the COM port's
  // line.
  call.local = call.comPort == 0;
  call.connectRate = read.rate(kBaudRate, "the baud rate");
  call.node = read.node(kNode);
  call.lockedRate = read.rate(kLockedRate, "the locked rate");
  call.userName = read.nonEmpty(kUserName, "the caller's name");
  call.location = read.text(kLocation);
  call.phone = read.text(kHomePhone);
  call.securityLevel = read.securityLevel(kSecurity);
  call.calls = static_cast<uint16_t>(read.number(kTimesOn, "the number of calls", 0, UINT16_MAX));
  call.lastDate = read.text(kLastDate);
  // Read only to check that it is a number; the value is dropped, while its line is noted below
  // for the update.
  read.number(kSeconds, "the seconds left", INT32_MIN, INT32_MAX);
  call.minutesLeft = read.minutesLeft(kMinutes);
  std::string_view graphics = read.text(kGraphics);
  // RIP counts as ANSI too. NG and 7E keep the false that call was reset to, and any other word is
  // a fault.
  if (sameLetters(graphics, "GR") || sameLetters(graphics, "RIP")) {
    call.ansi = true;
  } else if (!sameLetters(graphics, "NG") && !sameLetters(graphics, "7E")) {
    read.fail(kGraphics,
              "the graphics mode must be GR, NG, 7E or RIP, not \"" + quotedForMessage(graphics) + "\"");
  }
  call.screenLength = static_cast<uint16_t>(read.number(kPageLength, "the page length", 0, UINT16_MAX));
  call.birthDate = read.text(kBirthDate);
  call.sysopName = read.text(kSysopName);
  call.comment = read.text(kComment);
  // Tells updatedDropFile where the level and time go back; this format holds the time twice, in
  // seconds and in minutes.
  call.securityLine = kSecurity;
  call.minutesLine = kMinutes;
  call.secondsLine = kSeconds;
  return read.ok();
}

}  // namespace kit::bridge
