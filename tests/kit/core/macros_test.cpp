/*
 * Checks how @NAME@ macros in a text are replaced by values from the drop file, the host
 * configuration, two files in the board's directory and the machine's clock. The fixture fills the
 * door state with known values, and its helpers write the files and pass a text through expansion
 * alone or through the full order used for sending. One rule runs through the cases: expansion
 * goes from left to right and ends at the first "@" that begins no macro with a value, leaving the
 * rest as written. An "@" inside a value ends it in the same way.
 */
#include "kit/core/macros.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "kit/core/colour_codes.h"
#include "kit/core/door_state.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "support/machine_harness.h"

namespace {

using Drop = kit::DropFileRecord;
using Config = kit::HostConfigRecord;

// Each test starts from the values set in SetUp and changes just the fields it is about. The
// conference and statistics files are not written here, so a test that needs them writes them
// itself.
class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::startTestMachine();
    // The reset comes before the fields are filled, since it would wipe them afterwards.
    kit::resetDoorState();

    kit::doorState().bbsDirectory = bbsDirectory_.path() + "/";

    Drop& drop = kit::doorState().dropFile;
    setUserName("Ann Example");
    drop.setStringAt(Drop::kLocation, Drop::kLocationLimit, "Harbour Town");
    drop.setStringAt(Drop::kPhone, Drop::kPhoneLimit, "555-0100");
    drop.setStringAt(Drop::kLastTime, Drop::kDateLimit, "16:45");
    drop.setStringAt(Drop::kLastDate, Drop::kDateLimit, "03-06-95");
    // Above 32767, so reading the field as a signed word would show a negative number. In the same
    // way 123456 and 70000 below do not fit in 16 bits, and -5 and -3 must keep their sign.
    drop.setWordAt(Drop::kSecurityLevel, 65000);
    drop.setWordAt(Drop::kLastConference, 4);
    drop.setWordAt(Drop::kMessagesPosted, 12);
    drop.setWordAt(Drop::kMessagesReceived, 34);
    drop.setWordAt(Drop::kUploads, 5);
    drop.setWordAt(Drop::kDownloads, 6);
    drop.setWordAt(Drop::kRatio, 10);
    drop.setWordAt(Drop::kRatioType, 1);
    drop.setWordAt(Drop::kComputerType, 2);
    drop.setWordAt(Drop::kTimePerDay, 90);
    drop.setWordAt(Drop::kTopUploadCps, 1700);
    drop.setWordAt(Drop::kTopDownloadCps, 3400);
    drop.setLongAt(Drop::kDownloadBytesPerDay, -5);
    drop.setLongAt(Drop::kUploadAmount, 123456);
    drop.setLongAt(Drop::kDownloadAmount, 70000);
    // Conferences count from 1, so 3 is the third record of the list.
    drop.setByteAt(Drop::kCurrentConference, 3);
    drop.setWordAt(Drop::kCalls, 42);
    drop.setMinutesLeft(-3);
    drop.setByteAt(Drop::kNodeNumber, 2);
    // Shown by @BAUD@ only once local mode is switched off.
    drop.setLongAt(Drop::kConnectRate, 28800);

    Config& host = kit::doorState().hostConfig;
    host.setStringAt(Config::kBoardName, Config::kNameLimit, "Lighthouse Board");
    host.setStringAt(Config::kSysopName, Config::kSysopLimit, "Sam Sysop");
    host.setStringAt(Config::kBbsLocation, Config::kLocationLimit, "Dockside");
    setComputerTypeName(0, "Unknown");
    setComputerTypeName(2, "AT compatible");
  }

  static void setUserName(std::string_view name) {
    kit::doorState().dropFile.setStringAt(Drop::kUserName, Drop::kNameLimit, name);
  }
  // Writes by offset without checking n against the table, so a large n lands in other fields of
  // the record. The computer type test relies on this.
  static void setComputerTypeName(std::size_t n, std::string_view name) {
    kit::doorState().hostConfig.setStringAt(Config::kComputerTypes + Config::kComputerTypeStride * n,
                                            Config::kComputerTypeLimit, name);
  }

  // The record's memory image, as it is stored in a file. The length is passed explicitly so that
  // zero bytes inside the record do not cut it short.
  template <typename Record>
  static std::string bytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(record.bytes()), Record::kSize);
  }
  // Records are placed one after another with no header, so the order of the names decides their
  // conference numbers.
  void writeConferences(std::initializer_list<std::string_view> names) const {
    std::string file;
    for (std::string_view name : names) {
      kit::ConferenceRecord record;
      record.setStringAt(kit::ConferenceRecord::kName, kit::ConferenceRecord::kNameLimit, name);
      file += bytesOf(record);
    }
    bbsDirectory_.write("CONFER.CFG", file);
  }
  // The parameter types match the ranges of the stored fields: a signed 32-bit total and an
  // unsigned 16-bit count for today.
  void writeStats(int32_t totalCalls, uint16_t callsToday) const {
    kit::BbsStatsRecord record;
    record.setLongAt(kit::BbsStatsRecord::kTotalCalls, totalCalls);
    record.setWordAt(kit::BbsStatsRecord::kCallsToday, callsToday);
    bbsDirectory_.write("BBS.DAT", bytesOf(record));
  }

  // Expansion changes the text in place, and pc::Text holds at most 255 characters, which the
  // tests on long texts depend on.
  static std::string expanded(std::string_view text) {
    pc::Text result(text);
    kit::expandMacros(result);
    return result.str();
  }
  // The translations in the order in which sent text goes through them.
  static std::string asSent(std::string_view text) {
    pc::Text result(text);
    kit::translatePipeCodes(result);
    kit::expandMacros(result);
    kit::translateAtCodes(result);
    return result.str();
  }
  static std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  }

  support::TempDir bbsDirectory_;
};

struct MacroCase {
  const char* macro;
  const char* value;
};

TEST_F(MacrosTest, EveryMacroGivesItsValueInEitherCase) {
  // Both files must exist first: without the statistics file, @TOTALSCALLS@ and @TODAYCALLS@ would
  // stay in the text as written.
  writeConferences({"Main Board", "Second", "Chat Corner"});
  writeStats(100000, 321);
  const MacroCase cases[] = {
      {"@USERNAME@", "Ann Example"},   {"@LOCATION@", "Harbour Town"},
      {"@BOARDNAME@", "Lighthouse Board"}, {"@SYSOP@", "Sam Sysop"},
      {"@BBSLOCATION@", "Dockside"},   {"@KITVERSION@", "2.66"},
      {"@SECLEVELS@", "65000"},        {"@PHONENR@", "555-0100"},
      {"@LASTTIME@", "16:45"},         {"@LASTDATE@", "03-06-95"},
      {"@LASTCONF@", "4"},             {"@MPOSTED@", "12"},
      {"@MRECIVED@", "34"},            {"@UPS@", "5"},
      {"@DOWNS@", "6"},                {"@RATIO@", "10"},
      {"@RATIOTYPE@", "files only"},   {"@COMPUTERTYPE@", "AT compatible"},
      {"@TIMEDAY@", "90"},             {"@TOPUPCPS@", "1700"},
      {"@TOPDOWNCPS@", "3400"},        {"@DOWNBDAY@", "-5"},
      {"@UPK@", "123456"},             {"@DOWNK@", "70000"},
      {"@CONFNAME@", "Chat Corner"},   {"@CALLS@", "42"},
      {"@TIMELEFT@", "-3"},            {"@DATE@", "Tue 1995-03-07"},
      {"@TIME@", "17:30:05"},          {"@NODENR@", "2"},
      {"@TOTALSCALLS@", "100000"},     {"@TODAYCALLS@", "321"},
      {"@BAUD@", "Local"},             {"@MOREOFF@", ""},
      {"@MOREON@", ""},                {"@CLS@", ""},
  };
  for (const MacroCase& c : cases) {
    // The brackets make an empty value visible, as with @CLS@ giving "<>", and show that the text
    // on both sides is kept.
    EXPECT_EQ(expanded(std::string("<") + c.macro + ">"), std::string("<") + c.value + ">") << c.macro;
    std::string lower = c.macro;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(expanded(lower), c.value) << lower;
  }
}

struct TextCase {
  const char* text;
  const char* expected;
};

// A closing "@" is used up with its macro. In "@KITVERSION@@" the second one is left over, begins
// no name and stays, giving "2.66@". In "@USERNAME@@SYSOP@" the second one opens the next macro.
TEST_F(MacrosTest, ExpandsFromLeftToRightUntilAnUnknownName) {
  const TextCase cases[] = {
      {"Hi @username@!", "Hi Ann Example!"},
      {"@USERNAME@ and @SYSOP@", "Ann Example and Sam Sysop"},
      {"@USERNAME@@SYSOP@", "Ann ExampleSam Sysop"},
      {"@UsErNaMe@, from @Location@", "Ann Example, from Harbour Town"},
      {"@MOREON@text", "text"},
      {"@MOREOFF@text", "text"},
      {"@KITVERSION@@", "2.66@"},
      // The first "@" that begins no known macro ends the expansion.
      {"a@b @USERNAME@", "a@b @USERNAME@"},
      {"Price: 5 @ shop, @USERNAME@", "Price: 5 @ shop, @USERNAME@"},
      {"@X1F@USERNAME@", "@X1F@USERNAME@"},
      {"@USERNAME@ @NOSUCH@ @SYSOP@", "Ann Example @NOSUCH@ @SYSOP@"},
      {"@@USERNAME@", "@@USERNAME@"},
      {"user@host", "user@host"},
      // A name must be closed by "@".
      {"Hi @USERNAME", "Hi @USERNAME"},
      {"@USER NAME@", "@USER NAME@"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(expanded(c.text), c.expected) << c.text;
}

TEST_F(MacrosTest, RatioTypeNamesAndAnUnknownType) {
  const std::pair<uint16_t, const char*> names[] = {
      {0, "files+bytes"}, {1, "files only"}, {2, "bytes only"}, {3, "disabled"}};
  for (const auto& [type, name] : names) {
    kit::doorState().dropFile.setWordAt(Drop::kRatioType, type);
    EXPECT_EQ(expanded("@RATIOTYPE@"), name) << type;
  }
  // An unknown type shows the name as written, without its opening "@"; the
  // "@" of that value ends the expansion of the rest of the text.
  kit::doorState().dropFile.setWordAt(Drop::kRatioType, 7);
  // In the last row the value "RATIOTYPE@" leaves an "@" followed by a space. That begins no known
  // name, so the scan ends there and @USERNAME@ stays as written.
  const TextCase cases[] = {
      {"@RATIOTYPE@ x", "RATIOTYPE@ x"},
      {"@ratioType@ x", "ratioType@ x"},
      {"@RATIOTYPE@ @USERNAME@", "RATIOTYPE@ @USERNAME@"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(expanded(c.text), c.expected) << c.text;
}

// Entries are 16 bytes apart, so entry 872 at offset 15184 puts the start of the table at 15184 -
// 872 * 16 = 1232. Entry 872 ends at 15200, inside the 15211 bytes; entry 873 would end at 15216
// and gives an empty name.
TEST_F(MacrosTest, ComputerTypeIsTheEntryAtItsOffsetWhileItLiesInTheRecord) {
  struct Case {
    uint16_t type;
    const char* written;  // the name at the entry's offset; nullptr: none written
    const char* shown;
  };
  const Case cases[] = {
      {0, nullptr, "Unknown"},
      {34, "Last own", "Last own"},
      // Beyond the names that share their bytes with no other field: the
      // entry at its offset all the same (35 reaches into the display
      // directory).
      {35, "Overlapping", "Overlapping"},
      {255, "Byte limit", "Byte limit"},
      // Offset 15184: the last entry whose 16 bytes lie in the 15211.
      {872, "Last whole", "Last whole"},
      // Offset 15200 and on: the entry would reach past the record's end.
      {873, nullptr, ""},
      {65535, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Rows without a name either use the one from SetUp or lie past the record's end, where
    // nothing may be written.
    if (c.written != nullptr) setComputerTypeName(c.type, c.written);
    kit::doorState().dropFile.setWordAt(Drop::kComputerType, c.type);
    EXPECT_EQ(expanded("[@COMPUTERTYPE@]"), std::string("[") + c.shown + "]") << c.type;
  }
}

TEST_F(MacrosTest, BaudIsLocalOnlyInLocalMode) {
  EXPECT_EQ(expanded("@BAUD@"), "Local");
  // SetUp leaves the door in local mode, so this is the only difference between the two
  // expectations.
  kit::doorState().localMode = false;
  EXPECT_EQ(expanded("@BAUD@ bps"), "28800 bps");
}

TEST_F(MacrosTest, ConferenceNameIsReadAtEachUse) {
  writeConferences({"Main Board", "Second", "Chat Corner"});
  // Steps in order: a number above 200 and a missing list keep the name
  // last read (empty before any read).
  const std::pair<uint8_t, const char*> steps[] = {
      {201, ""}, {3, "Chat Corner"}, {201, "Chat Corner"}, {0, "Main Board"},
      {2, "Second"}, {3, "Chat Corner"}, {1, "Main Board"},
  };
  for (const auto& [conference, name] : steps) {
    kit::doorState().dropFile.setByteAt(Drop::kCurrentConference, conference);
    EXPECT_EQ(expanded("[@CONFNAME@]"), std::string("[") + name + "]") << int{conference};
  }
  writeConferences({"Renamed", "Second", "Moved"});
  // The last step left the number at 1, so it goes back to 3 to see the changed third name.
  kit::doorState().dropFile.setByteAt(Drop::kCurrentConference, 3);
  EXPECT_EQ(expanded("@CONFNAME@"), "Moved");
  // With the list gone, number 1 cannot be looked up, and the name last read, "Moved", stays.
  std::filesystem::remove(bbsDirectory_.file("CONFER.CFG"));
  kit::doorState().dropFile.setByteAt(Drop::kCurrentConference, 1);
  EXPECT_EQ(expanded("@CONFNAME@"), "Moved");
}

TEST_F(MacrosTest, CallStatisticsAreReadAtEachUse) {
  // A negative total and the highest 16-bit count show that the first field is read as signed and
  // the second as unsigned.
  writeStats(-7, 65535);
  EXPECT_EQ(expanded("@TOTALSCALLS@/@TODAYCALLS@"), "-7/65535");
  writeStats(2000000, 12);
  EXPECT_EQ(expanded("@TOTALSCALLS@/@TODAYCALLS@"), "2000000/12");
}

// No BBS.DAT is written, so these two macros have no value and act like unknown names: what stands
// before them is expanded, and they and the rest stay as written.
TEST_F(MacrosTest, MissingStatisticsEndTheExpansionAtThatMacro) {
  const TextCase cases[] = {
      {"@TOTALSCALLS@ @USERNAME@", "@TOTALSCALLS@ @USERNAME@"},
      {"@USERNAME@ @TODAYCALLS@ @SYSOP@", "Ann Example @TODAYCALLS@ @SYSOP@"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(expanded(c.text), c.expected) << c.text;
}

// The two marked cells are opposite corners of the 80 by 25 screen, so clearing only part of it
// would be noticed. The clearing happens during expansion, before any text is shown.
TEST_F(MacrosTest, ClearScreenClearsAtOnceAndLeavesNoValue) {
  pc::video().put(0, 0, 'X', 0x07);
  pc::video().put(79, 24, 'Y', 0x07);
  EXPECT_EQ(expanded("Hello @CLS@World"), "Hello World");
  EXPECT_EQ(pc::video().charAt(0, 0), ' ');
  EXPECT_EQ(pc::video().charAt(79, 24), ' ');
}

// A value equal to its own macro would be replaced without end if it were scanned again. Instead
// its first "@" ends the expansion, so later macros stay as written.
TEST_F(MacrosTest, ValueHoldingAtSignIsShownOnceAsWritten) {
  setUserName("@USERNAME@");
  EXPECT_EQ(expanded("@USERNAME@"), "@USERNAME@");
  EXPECT_EQ(expanded("@USERNAME@ @SYSOP@ @USERNAME@"), "@USERNAME@ @SYSOP@ @USERNAME@");
  EXPECT_EQ(expanded("@SYSOP@ @USERNAME@ @SYSOP@"), "Sam Sysop @USERNAME@ @SYSOP@");
  // 25 times 10 characters is 250, which stays below the limit of 255, so nothing is cut here.
  const std::string full = repeated("@USERNAME@", 25);
  EXPECT_EQ(expanded(full), full);
}

// The 12-character name replaces a 10-character macro, so the rest of the line has to move two
// places to the right without losing any of it.
TEST_F(MacrosTest, UserNameKeepsTheRestOfTheLine) {
  setUserName("Twelve Chars");
  EXPECT_EQ(expanded("@USERNAME@, welcome back to the board tonight."),
            "Twelve Chars, welcome back to the board tonight.");
}

// The name has 30 characters. After 240 others only 15 of them fit in 255. In the second text the
// name leaves room for 225 of the 245 that follow. In the third, eight whole names take 240 and
// the ninth is cut to 15.
TEST_F(MacrosTest, TextGrowingPast255IsCut) {
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  setUserName(name);
  EXPECT_EQ(expanded(std::string(240, 'x') + "@USERNAME@"), std::string(240, 'x') + name.substr(0, 15));
  EXPECT_EQ(expanded("@USERNAME@" + std::string(245, 'y')), name + std::string(225, 'y'));
  EXPECT_EQ(expanded(repeated("@USERNAME@", 25)), repeated(name, 25).substr(0, 255));
}

// The pipe code in the text is translated before the name is put in, so "|07" inside the name
// stays visible, while "@X1F" inside it still becomes a colour, because at-codes go last.
TEST_F(MacrosTest, ColourCodesInValuesAsSent) {
  kit::doorState().ansiEnabled = true;
  // An @X code in a value is translated after the macros; a pipe code in a
  // value is not, since pipe codes go first.
  // The value's "@" ends the expansion, so @SYSOP@ after it stays as written.
  setUserName("@X1F Bob");
  EXPECT_EQ(asSent("@USERNAME@ @SYSOP@"), "\x1B[0;1;44m Bob @SYSOP@");
  setUserName("|07Bob@X1F");
  EXPECT_EQ(asSent("|15@USERNAME@"), "\x1B[0;1;37m|07Bob\x1B[0;1;44m");
  // An @X code before a macro keeps it from being expanded.
  EXPECT_EQ(asSent("@X1F@USERNAME@"), "\x1B[0;1;44m@USERNAME@");
  kit::doorState().ansiEnabled = false;
  setUserName("@X1F Bob");
  // Without ANSI the codes are removed and send nothing. Both spaces remain: one before the macro
  // and one that followed the code inside the name.
  EXPECT_EQ(asSent("|15Hi @USERNAME@"), "Hi  Bob");
}

}  // namespace
