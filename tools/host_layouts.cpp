/*
 * Builds one table per kind of host file, tying each field name to a type, an offset and, for
 * text, a length limit. Parsing looks names up in these tables and printing walks them in order,
 * so a field's row decides both its spelling and its place in the output. Each table is a
 * function-local static, built on the first call and shared by reference from then on. Adding a
 * row is enough to make a field readable and printable.
 */
#include "tools/host_layouts.h"

#include "kit/core/host_records.h"

namespace tools {

using T = FieldType;

const Layout& dropLayout() {
  using R = kit::DropFileRecord;
  // The type in a row selects the record accessor and the accepted range, so it must match how the
  // record stores the value. Numeric rows leave the limit at 0, as only text fields use it.
  static const Layout layout{HostFileKind::drop, {
      {"userName", T::text, R::kUserName, R::kNameLimit},
      {"location", T::text, R::kLocation, R::kLocationLimit},
      {"phone", T::text, R::kPhone, R::kPhoneLimit},
      {"lastTime", T::text, R::kLastTime, R::kDateLimit},
      {"lastDate", T::text, R::kLastDate, R::kDateLimit},
      {"firstDate", T::text, R::kFirstDate, R::kDateLimit},
      {"birthDate", T::text, R::kBirthDate, R::kDateLimit},
      {"messagesPosted", T::word, R::kMessagesPosted},
      {"messagesReceived", T::word, R::kMessagesReceived},
      {"securityLevel", T::word, R::kSecurityLevel},
      {"lastConference", T::word, R::kLastConference},
      {"calls", T::word, R::kCalls},
      {"uploads", T::word, R::kUploads},
      {"downloads", T::word, R::kDownloads},
      {"ratio", T::word, R::kRatio},
      {"ratioType", T::word, R::kRatioType},
      {"screenLength", T::word, R::kScreenLength},
      {"computerType", T::word, R::kComputerType},
      {"timePerDay", T::word, R::kTimePerDay},
      {"downloadBytesPerDay", T::signedLong, R::kDownloadBytesPerDay},
      {"uploadAmount", T::signedLong, R::kUploadAmount},
      {"downloadAmount", T::signedLong, R::kDownloadAmount},
      {"killMark", T::flag, R::kKillMark},
      {"vipMark", T::flag, R::kVipMark},
      {"comment", T::text, R::kComment, R::kCommentLimit},
      {"uploadedWeek", T::signedLong, R::kUploadedWeek},
      {"downloadedWeek", T::signedLong, R::kDownloadedWeek},
      {"topUploadCps", T::word, R::kTopUploadCps},
      {"topDownloadCps", T::word, R::kTopDownloadCps},
      {"byteCredits", T::signedLong, R::kByteCredits},
      {"fileCredits", T::word, R::kFileCredits},
      {"uploadedMonth", T::signedLong, R::kUploadedMonth},
      {"downloadedMonth", T::signedLong, R::kDownloadedMonth},
      {"chatRequest", T::flag, R::kChatRequest},
      {"comPort", T::byte, R::kComPort},
      {"connectRate", T::signedLong, R::kConnectRate},
      {"lockedRate", T::signedLong, R::kLockedRate},
      {"currentConference", T::byte, R::kCurrentConference},
      {"nodeNumber", T::byte, R::kNodeNumber},
      {"minutesLeft", T::signedWord, R::kMinutesLeft},
      {"ansi", T::flag, R::kAnsi},
      {"local", T::flag, R::kLocal},
      {"portDriver", T::byte, R::kPortDriver},
  }};
  return layout;
}

namespace {
Layout makeConfigLayout() {

  using R = kit::HostConfigRecord;
  Layout layout{HostFileKind::config, {
      {"boardName", T::text, R::kBoardName, R::kNameLimit},
      {"sysopName", T::text, R::kSysopName, R::kSysopLimit},
  }};
  // These names are generated without leading zeros, the form findField makes out of
  // computerType[n]. Entry n lies n strides past the first: entry 2 is at kComputerTypes + 2 *
  // kComputerTypeStride.
  for (std::size_t n = 0; n < R::kComputerTypeCount; ++n) {
    layout.fields.push_back({"computerType" + std::to_string(n), T::text,
                             R::kComputerTypes + R::kComputerTypeStride * n, R::kComputerTypeLimit});
  }
  // Appended after the loop so that the printed order stays names, computer types, then the rest.
  // portBase spells out its unused limit of 0 just to reach the hex flag behind it.
  layout.fields.insert(layout.fields.end(), {
      {"displayDirectory", T::text, R::kDisplayDirectory, R::kDirectoryLimit},
      {"colourSequence1", T::text, R::kColourSequence1, R::kColourLimit},
      {"colourSequence2", T::text, R::kColourSequence2, R::kColourLimit},
      {"colourSequence3", T::text, R::kColourSequence3, R::kColourLimit},
      {"colourSequence4", T::text, R::kColourSequence4, R::kColourLimit},
      {"chatSysopColour", T::text, R::kChatSysopColour, R::kColourLimit},
      {"chatCallerColour", T::text, R::kChatCallerColour, R::kColourLimit},
      {"portIrq", T::byte, R::kPortIrq},
      {"portBase", T::word, R::kPortBase, 0, true},
      {"bbsLocation", T::text, R::kBbsLocation, R::kLocationLimit},
  });
  return layout;
}
}  // namespace

const Layout& configLayout() {
  // The table needs a loop, so it is completed in a helper and then kept as a constant; pointers
  // that findField returns into it stay valid.
  static const Layout layout = makeConfigLayout();
  return layout;
}

const Layout& conferenceLayout() {
  using R = kit::ConferenceRecord;
  // kConferenceStart has to stay the first row. A field printed before it would be read back into
  // the previous conference, or refused if there is none.
  static const Layout layout{HostFileKind::conferences, {
      {std::string(kConferenceStart), T::text, R::kName, R::kNameLimit},
  }};
  return layout;
}

const Layout& statsLayout() {
  using R = kit::BbsStatsRecord;
  // Only these two values have names; other non-zero bytes of the record appear as byte lines when
  // printed.
  static const Layout layout{HostFileKind::stats, {
      {"totalCalls", T::signedLong, R::kTotalCalls},
      {"callsToday", T::word, R::kCallsToday},
  }};
  return layout;
}

}  // namespace tools
