// The host BBS's records: byte arrays of their exact size with typed
// accessors at fixed offsets (little-endian, strings length-prefixed).
// Bytes the kit does not use are kept as read, for the write-back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pc/runtime/text.h"

namespace kit {

template <std::size_t Size>
class Record {
 public:
  static constexpr std::size_t kSize = Size;

  uint8_t* bytes() { return bytes_.data(); }
  const uint8_t* bytes() const { return bytes_.data(); }
  void clear() { bytes_.fill(0); }

  uint8_t byteAt(std::size_t offset) const { return bytes_[offset]; }
  void setByteAt(std::size_t offset, uint8_t value) { bytes_[offset] = value; }
  bool flagAt(std::size_t offset) const { return bytes_[offset] != 0; }
  void setFlagAt(std::size_t offset, bool value) { bytes_[offset] = value ? 1 : 0; }
  uint16_t wordAt(std::size_t offset) const {
    return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  void setWordAt(std::size_t offset, uint16_t value) {
    bytes_[offset] = static_cast<uint8_t>(value);
    bytes_[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  int16_t intAt(std::size_t offset) const { return static_cast<int16_t>(wordAt(offset)); }
  void setIntAt(std::size_t offset, int16_t value) { setWordAt(offset, static_cast<uint16_t>(value)); }
  int32_t longAt(std::size_t offset) const {
    return static_cast<int32_t>(static_cast<uint32_t>(wordAt(offset)) |
                                (static_cast<uint32_t>(wordAt(offset + 2)) << 16));
  }
  void setLongAt(std::size_t offset, int32_t value) {
    setWordAt(offset, static_cast<uint16_t>(value));
    setWordAt(offset + 2, static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16));
  }
  // A string field of at most limit characters: length byte, then the text.
  // A length byte beyond the limit reads as the limit.
  std::string_view stringAt(std::size_t offset, std::size_t limit) const {
    std::size_t length = bytes_[offset] < limit ? bytes_[offset] : limit;
    return {reinterpret_cast<const char*>(&bytes_[offset + 1]), length};
  }
  void setStringAt(std::size_t offset, std::size_t limit, std::string_view text) {
    std::size_t length = text.size() < limit ? text.size() : limit;
    bytes_[offset] = static_cast<uint8_t>(length);
    std::memcpy(&bytes_[offset + 1], text.data(), length);
  }

 private:
  std::array<uint8_t, Size> bytes_{};
};

// The caller's record (drop file), 1704 bytes.
class DropFileRecord : public Record<1704> {
 public:
  // Offsets of the fields the kit uses.
  enum : std::size_t {
    kUserName = 0, kLocation = 31, kPhone = 78, kLastTime = 94, kLastDate = 103,
    kFirstDate = 112, kBirthDate = 121, kMessagesPosted = 1139, kMessagesReceived = 1141,
    kSecurityLevel = 1143, kLastConference = 1145, kCalls = 1147, kUploads = 1149,
    kDownloads = 1151, kRatio = 1153, kRatioType = 1155, kScreenLength = 1157,
    kComputerType = 1159, kTimePerDay = 1161, kDownloadBytesPerDay = 1165, kUploadAmount = 1173,
    kDownloadAmount = 1177, kKillMark = 1184, kVipMark = 1193, kComment = 1205,
    kUploadedWeek = 1251, kDownloadedWeek = 1255, kTopUploadCps = 1260, kTopDownloadCps = 1262,
    kByteCredits = 1264, kFileCredits = 1268, kUploadedMonth = 1272, kDownloadedMonth = 1276,
    kChatRequest = 1285, kComPort = 1306, kConnectRate = 1307, kLockedRate = 1311,
    kCurrentConference = 1315, kNodeNumber = 1316, kMinutesLeft = 1317, kAnsi = 1319,
    kLocal = 1383, kPortDriver = 1384,
  };
  // String limits: as given by the host, or the room up to the next field.
  enum : std::size_t { kNameLimit = 30, kLocationLimit = 46, kPhoneLimit = 15, kDateLimit = 8,
                       kCommentLimit = 45 };

  std::string_view userName() const { return stringAt(kUserName, kNameLimit); }
  std::string_view location() const { return stringAt(kLocation, kLocationLimit); }
  std::string_view phone() const { return stringAt(kPhone, kPhoneLimit); }
  std::string_view lastTime() const { return stringAt(kLastTime, kDateLimit); }
  std::string_view lastDate() const { return stringAt(kLastDate, kDateLimit); }
  std::string_view firstDate() const { return stringAt(kFirstDate, kDateLimit); }
  std::string_view birthDate() const { return stringAt(kBirthDate, kDateLimit); }
  std::string_view comment() const { return stringAt(kComment, kCommentLimit); }
  uint16_t messagesPosted() const { return wordAt(kMessagesPosted); }
  uint16_t messagesReceived() const { return wordAt(kMessagesReceived); }
  uint16_t lastConference() const { return wordAt(kLastConference); }
  uint16_t calls() const { return wordAt(kCalls); }
  uint16_t uploads() const { return wordAt(kUploads); }
  uint16_t downloads() const { return wordAt(kDownloads); }
  uint16_t ratio() const { return wordAt(kRatio); }
  // 0 files and bytes, 1 files only, 2 bytes only, 3 disabled.
  uint16_t ratioType() const { return wordAt(kRatioType); }
  uint16_t computerType() const { return wordAt(kComputerType); }
  uint16_t timePerDay() const { return wordAt(kTimePerDay); }
  int32_t downloadBytesPerDay() const { return longAt(kDownloadBytesPerDay); }
  int32_t uploadAmount() const { return longAt(kUploadAmount); }
  int32_t downloadAmount() const { return longAt(kDownloadAmount); }
  uint16_t topUploadCps() const { return wordAt(kTopUploadCps); }
  uint16_t topDownloadCps() const { return wordAt(kTopDownloadCps); }
  int32_t uploadedWeek() const { return longAt(kUploadedWeek); }
  int32_t downloadedWeek() const { return longAt(kDownloadedWeek); }
  int32_t uploadedMonth() const { return longAt(kUploadedMonth); }
  int32_t downloadedMonth() const { return longAt(kDownloadedMonth); }
  int32_t byteCredits() const { return longAt(kByteCredits); }
  // Shown signed, as the status bar has it.
  int16_t fileCredits() const { return intAt(kFileCredits); }
  int32_t lockedRate() const { return longAt(kLockedRate); }
  bool vip() const { return flagAt(kVipMark); }
  void setVip(bool on) { setFlagAt(kVipMark, on); }
  bool kill() const { return flagAt(kKillMark); }
  void setKill(bool on) { setFlagAt(kKillMark, on); }
  bool chatRequest() const { return flagAt(kChatRequest); }
  int32_t connectRate() const { return longAt(kConnectRate); }
  uint8_t currentConference() const { return byteAt(kCurrentConference); }
  uint8_t nodeNumber() const { return byteAt(kNodeNumber); }
  uint16_t securityLevel() const { return wordAt(kSecurityLevel); }
  void setSecurityLevel(uint16_t level) { setWordAt(kSecurityLevel, level); }
  int16_t minutesLeft() const { return intAt(kMinutesLeft); }
  void setMinutesLeft(int16_t minutes) { setIntAt(kMinutesLeft, minutes); }
  uint16_t screenLength() const { return wordAt(kScreenLength); }
  bool ansi() const { return flagAt(kAnsi); }
  bool local() const { return flagAt(kLocal); }
  uint8_t comPort() const { return byteAt(kComPort); }
  uint8_t portDriver() const { return byteAt(kPortDriver); }
};

// The host BBS's configuration, 15211 bytes.
class HostConfigRecord : public Record<15211> {
 public:
  enum : std::size_t {
    kBoardName = 501, kSysopName = 532, kComputerTypes = 1232, kDisplayDirectory = 1798,
    kColourSequence1 = 1920, kColourSequence2 = 1931, kColourSequence3 = 1942,
    kColourSequence4 = 1953, kChatSysopColour = 3662, kChatCallerColour = 3673,
    kPortIrq = 5053, kPortBase = 5054, kBbsLocation = 5271,
  };
  // Limits as given by the host, or the room up to the next field.
  enum : std::size_t { kNameLimit = 30, kSysopLimit = 255, kComputerTypeLimit = 15,
                       kDirectoryLimit = 121, kColourLimit = 10, kLocationLimit = 255 };
  // The computer-type names lie 16 bytes apart from kComputerTypes on. The
  // kComputerTypeCount entries before the display directory share their
  // bytes with no other field; a higher index still reads the entry at its
  // offset, for the kComputerTypeEntries that lie whole in the record.
  enum : std::size_t { kComputerTypeStride = kComputerTypeLimit + 1,
                       kComputerTypeCount = (kDisplayDirectory - kComputerTypes) / kComputerTypeStride,
                       kComputerTypeEntries = (kSize - kComputerTypes) / kComputerTypeStride };

  // Colour sequence n (1..4), 11 bytes apart.
  std::string_view colourSequence(int n) const {
    return stringAt(kColourSequence1 + 11 * static_cast<std::size_t>(n - 1), kColourLimit);
  }
  void setColourSequence(int n, std::string_view text) {
    setStringAt(kColourSequence1 + 11 * static_cast<std::size_t>(n - 1), kColourLimit, text);
  }
  std::string_view chatSysopColour() const { return stringAt(kChatSysopColour, kColourLimit); }
  std::string_view chatCallerColour() const { return stringAt(kChatCallerColour, kColourLimit); }
  std::string_view displayDirectory() const { return stringAt(kDisplayDirectory, kDirectoryLimit); }
  std::string_view boardName() const { return stringAt(kBoardName, kNameLimit); }
  std::string_view sysopName() const { return stringAt(kSysopName, kSysopLimit); }
  std::string_view bbsLocation() const { return stringAt(kBbsLocation, kLocationLimit); }
  // Computer-type name n, counted from 0: the entry at offset 1232 + 16 n;
  // an entry that would not lie whole in the record reads as an empty name.
  std::string_view computerTypeName(std::size_t n) const {
    if (n >= kComputerTypeEntries) return "";
    return stringAt(kComputerTypes + kComputerTypeStride * n, kComputerTypeLimit);
  }
};

// One entry of the conference list, 718 bytes.
class ConferenceRecord : public Record<718> {
 public:
  enum : std::size_t { kName = 0, kNameLimit = 16 };
  std::string_view name() const { return stringAt(kName, kNameLimit); }
};

// The host's call statistics, 131 bytes.
class BbsStatsRecord : public Record<131> {
 public:
  enum : std::size_t { kTotalCalls = 0, kCallsToday = 17 };
  int32_t totalCalls() const { return longAt(kTotalCalls); }
  uint16_t callsToday() const { return wordAt(kCallsToday); }
};

}  // namespace kit
