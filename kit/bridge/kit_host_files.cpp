/*
 * Copies a parsed BbsCall into the kit's two host records, one for the caller and the line, the
 * other for the board. The copying goes one way and checks no ranges, so that is left to the
 * reader that filled the call.
 */
#include "kit/bridge/kit_host_files.h"

#include "kit/core/host_files.h"

namespace kit::bridge {

// Values the format does not supply are copied too: readDorinfoDef leaves phone, the dates,
// comment, calls and screenLength as a fresh BbsCall has them.
DropFileRecord makeDropFileRecord(const BbsCall& call) {
  using R = DropFileRecord;
  R record;
  record.setStringAt(R::kUserName, R::kNameLimit, call.userName);
  record.setStringAt(R::kLocation, R::kLocationLimit, call.location);
  record.setStringAt(R::kPhone, R::kPhoneLimit, call.phone);
  record.setStringAt(R::kLastDate, R::kDateLimit, call.lastDate);
  record.setStringAt(R::kBirthDate, R::kDateLimit, call.birthDate);
  record.setStringAt(R::kComment, R::kCommentLimit, call.comment);
  record.setSecurityLevel(call.securityLevel);
  record.setMinutesLeft(call.minutesLeft);
  record.setWordAt(R::kCalls, call.calls);
  record.setWordAt(R::kScreenLength, call.screenLength);
  record.setFlagAt(R::kAnsi, call.ansi);
  record.setFlagAt(R::kLocal, call.local);
  record.setByteAt(R::kComPort, call.comPort);
  record.setByteAt(R::kNodeNumber, call.node);
  record.setLongAt(R::kConnectRate, call.connectRate);
  record.setLongAt(R::kLockedRate, call.lockedRate);
  return record;
}

HostConfigRecord makeHostConfig(const BbsCall& call) {
  using R = HostConfigRecord;
  R config;
  config.setStringAt(R::kBoardName, R::kNameLimit, call.boardName);
  config.setStringAt(R::kSysopName, R::kSysopLimit, call.sysopName);
  fillDefaultColours(config);
  return config;
}

}  // namespace kit::bridge
