// DOOR32.SYS: eleven lines, the line's kind and handle first.
#include <cstdint>

#include "kit/bridge/bbs_call.h"

namespace kit::bridge {
namespace {

enum Line : std::size_t {
  kCommType = 1,
  kHandle,
  kBaudRate,
  kBbsId,
  kUserRecord,
  kRealName,
  kAlias,
  kSecurity,
  kMinutes,
  kEmulation,
  kNode,
  kLineCount = kNode,
};
enum CommType : int64_t { kLocal = 0, kSerial = 1, kTelnet = 2 };
// The descriptors a process can have.
constexpr int64_t kHighestHandle = INT32_MAX;

}  // namespace

bool readDoor32Sys(std::string_view text, BbsCall& call, DropFileFault& fault) {
  DropFileLines lines(text);
  FieldReader read(lines, fault);
  if (!read.require(kLineCount)) return false;
  call = BbsCall{};
  call.format = DropFileFormat::door32Sys;
  const int64_t commType =
      read.number(kCommType, "the comm type (0 local, 1 serial, 2 telnet)", kLocal, kTelnet);
  call.local = commType == kLocal;
  if (!call.local) {
    const int64_t handle = read.number(kHandle, "the line's handle", 0, kHighestHandle);
    // Descriptor 0 is the door's standard input: a BBS that writes it has
    // no line to hand over.
    if (read.ok() && handle == 0) read.fail(kHandle, "the line's handle is 0, which is no caller's line");
    call.lineHandle = static_cast<int>(handle);
    call.comPort = 1;
  }
  call.connectRate = call.lockedRate = read.rate(kBaudRate, "the baud rate");
  call.boardName = read.text(kBbsId);
  call.userName = read.text(kRealName);
  if (call.userName.empty()) call.userName = read.nonEmpty(kAlias, "the caller's name (real or alias)");
  call.securityLevel = read.securityLevel(kSecurity);
  call.minutesLeft = read.minutesLeft(kMinutes);
  // 0 plain text; ANSI, Avatar, RIP and the richer ones all take ANSI.
  call.ansi = read.number(kEmulation, "the emulation", 0, UINT8_MAX) != 0;
  call.node = read.node(kNode);
  call.securityLine = kSecurity;
  call.minutesLine = kMinutes;
  return read.ok();
}

}  // namespace kit::bridge
