// Host-file descriptions: fields land at the host's offsets, printing and
// parsing give back any record byte for byte, and bad input is reported
// with its line.
#include "tools/host_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using kit::BbsStatsRecord;
using kit::ConferenceRecord;
using kit::DropFileRecord;
using kit::HostConfigRecord;
using tools::ConferenceList;
using tools::HostFileKind;

// One line of a description and the bytes it must leave in the record, starting at offset; all
// other bytes must stay zero.
struct FieldCase {
  std::string line;
  std::size_t offset;
  // Strings are listed as a length byte followed by their characters, numbers with the low byte
  // first.
  std::vector<uint8_t> bytes;
};

// Parses text into a new Record and expects no error. The expectation does not stop the test, so
// after a failure the caller still gets the record, holding whatever was stored before the error.
template <typename Record>
Record parsed(const std::string& text) {
  Record record;
  std::optional<tools::DescriptionError> error = tools::parseDescription(text, record);
  // The streamed parts are evaluated only when the expectation fails, which is when error holds a
  // value to dereference.
  EXPECT_FALSE(error) << "line " << error->line << ": " << error->message << "\n" << text;
  return record;
}

// Each field alone sets exactly its bytes at its offset, and nothing else.
template <typename Record>
void expectFieldBytes(const std::string& kind, const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A new record for each case: bytes left by an earlier line could hide a field that writes
    // outside its own range.
    Record record = parsed<Record>("kind = " + kind + "\n" + c.line + "\n");
    std::vector<uint8_t> expected(Record::kSize, 0);
    // The copy has no bounds check, so a case's offset plus its bytes must stay within kSize.
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    std::vector<uint8_t> actual(record.bytes(), record.bytes() + Record::kSize);
    for (std::size_t i = 0; i < Record::kSize; ++i) {
      // Comparing byte by byte names the first wrong offset. The assertion leaves this helper, so
      // the cases after a failing one do not run.
      ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
    }
  }
}

TEST(HostDescription, DropFileFieldsLandAtTheirOffsets) {
  // Numbers are stored low byte first: 0x1234 becomes 34 12, and -2 in four bytes becomes FE FF FF
  // FF. Flags take yes or a number and fill one byte.
  expectFieldBytes<DropFileRecord>("drop", {
      {"userName = Ab", 0, {2, 'A', 'b'}},
      {"location = C", 31, {1, 'C'}},
      {"phone = 5", 78, {1, '5'}},
      {"lastTime = 10:15", 94, {5, '1', '0', ':', '1', '5'}},
      {"lastDate = 01-02-94", 103, {8, '0', '1', '-', '0', '2', '-', '9', '4'}},
      {"firstDate = x", 112, {1, 'x'}},
      {"birthDate = y", 121, {1, 'y'}},
      {"messagesPosted = 0x1234", 1139, {0x34, 0x12}},
      {"messagesReceived = 2", 1141, {2, 0}},
      {"securityLevel = 100", 1143, {100, 0}},
      {"lastConference = 3", 1145, {3, 0}},
      {"calls = 65535", 1147, {0xFF, 0xFF}},
      {"uploads = 5", 1149, {5, 0}},
      {"downloads = 6", 1151, {6, 0}},
      {"ratio = 7", 1153, {7, 0}},
      {"ratioType = 3", 1155, {3, 0}},
      {"screenLength = 25", 1157, {25, 0}},
      {"computerType = 2", 1159, {2, 0}},
      {"timePerDay = 90", 1161, {90, 0}},
      {"downloadBytesPerDay = 0x01020304", 1165, {4, 3, 2, 1}},
      {"uploadAmount = -2", 1173, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"downloadAmount = 256", 1177, {0, 1, 0, 0}},
      {"killMark = yes", 1184, {1}},
      {"vipMark = 1", 1193, {1}},
      {"comment = hi", 1205, {2, 'h', 'i'}},
      {"uploadedWeek = 1", 1251, {1, 0, 0, 0}},
      {"downloadedWeek = 2", 1255, {2, 0, 0, 0}},
      {"topUploadCps = 960", 1260, {0xC0, 0x03}},
      {"topDownloadCps = 1", 1262, {1, 0}},
      {"byteCredits = -2147483648", 1264, {0, 0, 0, 0x80}},
      {"fileCredits = 9", 1268, {9, 0}},
      {"uploadedMonth = 2147483647", 1272, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"downloadedMonth = 4", 1276, {4, 0, 0, 0}},
      {"chatRequest = 7", 1285, {7}},
      {"comPort = 1", 1306, {1}},
      {"connectRate = 28800", 1307, {0x80, 0x70, 0, 0}},
      {"lockedRate = 38400", 1311, {0x00, 0x96, 0, 0}},
      {"currentConference = 4", 1315, {4}},
      {"nodeNumber = 255", 1316, {255}},
      {"minutesLeft = -1", 1317, {0xFF, 0xFF}},
      {"ansi = yes", 1319, {1}},
      {"local = yes", 1383, {1}},
      {"portDriver = 3", 1384, {3}},
  });
}

TEST(HostDescription, ConfigurationFieldsLandAtTheirOffsets) {
  // The computer types lie 16 bytes apart, so number 1 is at 1232 + 16 = 1248, and both
  // computerType1 and computerType[1] spellings are forms the parser takes. The compiler halves
  // the backslashes here and the parser halves them again, which leaves 7 characters in
  // displayDirectory. The values of a byte line are hexadecimal without a prefix, in either case
  // and with one or two digits; its offset is decimal unless it starts with 0x.
  expectFieldBytes<HostConfigRecord>("config", {
      {"boardName = B", 501, {1, 'B'}},
      {"sysopName = S", 532, {1, 'S'}},
      {"computerType0 = PC", 1232, {2, 'P', 'C'}},
      {"computerType[1] = AT", 1248, {2, 'A', 'T'}},
      {"computerType34 = Z", 1232 + 16 * 34, {1, 'Z'}},
      {"displayDirectory = C:\\\\BBS\\\\", 1798, {7, 'C', ':', '\\', 'B', 'B', 'S', '\\'}},
      {"colourSequence1 = \\e[0;37m", 1920, {7, 0x1B, '[', '0', ';', '3', '7', 'm'}},
      {"colourSequence2 = 2", 1931, {1, '2'}},
      {"colourSequence3 = 3", 1942, {1, '3'}},
      {"colourSequence4 = 4", 1953, {1, '4'}},
      {"chatSysopColour = \\xFE", 3662, {1, 0xFE}},
      {"chatCallerColour = c", 3673, {1, 'c'}},
      {"portIrq = 4", 5053, {4}},
      {"portBase = 0x3F8", 5054, {0xF8, 0x03}},
      {"bbsLocation = L", 5271, {1, 'L'}},
      {"byte 0x10 = 0a FF 7", 16, {0x0A, 0xFF, 0x07}},
  });
}

TEST(HostDescription, StatisticsFieldsLandAtTheirOffsets) {
  // totalCalls takes negative values as well as hexadecimal ones, while callsToday is an unsigned
  // word: 0xBEEF is stored as EF BE. Offset 130 is the last byte of the 131-byte record.
  expectFieldBytes<BbsStatsRecord>("stats", {
      {"totalCalls = 0x01020304", 0, {4, 3, 2, 1}},
      {"totalCalls = -1", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"callsToday = 0xBEEF", 17, {0xEF, 0xBE}},
      {"byte 130 = 7F", 130, {0x7F}},
  });
}

TEST(HostDescription, EachConferenceNameStartsARecordThatByteLinesApplyTo) {
  // The offset of a byte line counts from the start of the latest conference, not of the whole
  // file; 717 is the last byte of a record. The third name has 16 characters, the most a name may
  // have.
  ConferenceList conferences = parsed<ConferenceList>(
      "kind = conferences\n"
      "name = Main Board\n"
      "byte 717 = 01\n"
      "# the next one\n"
      "name = Ab\n"
      "byte 0x20 = 0A 0B\n"
      "name = " + std::string(16, 'z') + "\n");
  // Stops here on a wrong count, because the loops below index three conferences.
  ASSERT_EQ(conferences.size(), 3u);
  std::vector<std::vector<uint8_t>> expected(3, std::vector<uint8_t>(ConferenceRecord::kSize, 0));
  const std::string names[] = {"Main Board", "Ab", std::string(16, 'z')};
  for (std::size_t n = 0; n < 3; ++n) {
    // The expected record is built by hand: the length at byte 0, the text from byte 1 and zeros
    // after it.
    expected[n][0] = static_cast<uint8_t>(names[n].size());
    std::copy(names[n].begin(), names[n].end(), expected[n].begin() + 1);
  }
  expected[0][717] = 0x01;
  expected[1][0x20] = 0x0A;
  expected[1][0x21] = 0x0B;
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(conferences[n].name(), names[n]);
    // Comparing the whole record also shows that a byte line did not reach into a neighbouring
    // conference.
    EXPECT_EQ(std::vector<uint8_t>(conferences[n].bytes(), conferences[n].bytes() + ConferenceRecord::kSize),
              expected[n]);
  }

  // The file is the records one after another; a list may be empty.
  std::string file;
  // parseHostFile returns an error or nothing; the bytes of the file come back through its last
  // argument.
  ASSERT_FALSE(tools::parseHostFile(HostFileKind::conferences,
                                    "kind = conferences\nname = Main Board\nname = Ab\nbyte 5 = 33\n", file));
  ASSERT_EQ(file.size(), 2 * ConferenceRecord::kSize);
  // 0x0A is the length of "Main Board", 10, so the first 11 bytes are the length and the text.
  EXPECT_EQ(file.substr(0, 11), "\x0AMain Board");
  // The literal is split because A and b are hexadecimal digits: written as one, they would become
  // part of the \x escape. The second record starts at 718.
  EXPECT_EQ(file.substr(718, 3), "\x02" "Ab");
  // Byte lines are hexadecimal, so 33 is 0x33, the character '3', and not the number 33.
  EXPECT_EQ(file[718 + 5], '3');
  EXPECT_EQ(parsed<ConferenceList>("kind = conferences\n# none yet\n").size(), 0u);
}

TEST(HostDescription, StringValuesAreTrimmedUnlessQuoted) {
  // The lines end in CR LF, and the CR must not become part of a value. Spaces inside a value
  // stay, quotes around the whole value keep its outer spaces, and quotes later in an unquoted
  // value are ordinary text.
  DropFileRecord record = parsed<DropFileRecord>(
      "kind = drop\r\n"
      "userName =   Two  Words  \r\n"
      "location = \"  spaced \"\r\n"
      "phone = \"\"\r\n"
      "comment = say \"hi\"\r\n");
  EXPECT_EQ(record.userName(), "Two  Words");
  EXPECT_EQ(record.location(), "  spaced ");
  EXPECT_EQ(record.phone(), "");
  EXPECT_EQ(record.stringAt(DropFileRecord::kComment, DropFileRecord::kCommentLimit), "say \"hi\"");
}

// Compares all kSize bytes rather than the named fields, so a byte that no field covers must
// survive printing and parsing too.
template <typename Record>
void expectRoundTrip(const Record& original) {
  std::string text = tools::printDescription(original);
  Record back = parsed<Record>(text);
  ASSERT_EQ(0, std::memcmp(original.bytes(), back.bytes(), Record::kSize)) << text;
}

// Random bytes give states that ordinary descriptions seldom reach: flags other than 0 and 1, data
// between the fields, and string lengths above the limit. For a name limited to 30, 225 of the 256
// possible length bytes are too large.
template <typename Record>
void expectRandomRoundTrips() {
  // The fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 random(1704);
  for (int run = 0; run < 20; ++run) {
    Record record;
    for (std::size_t i = 0; i < Record::kSize; ++i) record.setByteAt(i, static_cast<uint8_t>(random()));
    expectRoundTrip(record);
  }
}

TEST(HostDescription, PrintThenParseGivesBackRandomRecords) {
  expectRandomRoundTrips<DropFileRecord>();
  expectRandomRoundTrips<HostConfigRecord>();
  expectRandomRoundTrips<BbsStatsRecord>();
}

TEST(HostDescription, PrintThenParseGivesBackRandomConferenceLists) {
  std::mt19937 random(718);
  // A count of 0 covers a description with no conference in it at all.
  for (std::size_t count : {0, 1, 2, 5}) {
    ConferenceList original(count);
    for (ConferenceRecord& conference : original) {
      for (std::size_t i = 0; i < ConferenceRecord::kSize; ++i) conference.setByteAt(i, static_cast<uint8_t>(random()));
    }
    std::string text = tools::printDescription(original);
    ConferenceList back = parsed<ConferenceList>(text);
    // The sizes must agree before the loop indexes back with the original's count.
    ASSERT_EQ(back.size(), count) << text;
    for (std::size_t n = 0; n < count; ++n) {
      ASSERT_EQ(0, std::memcmp(original[n].bytes(), back[n].bytes(), ConferenceRecord::kSize)) << n << "\n" << text;
    }
  }
}

// What the tool does: a file printed by its kind and written back from the
// description is the same file.
TEST(HostDescription, HostFilesGoThroughTheirDescriptionsUnchanged) {
  std::mt19937 random(131);
  // Captures the generator by reference, so each call continues its sequence and files of equal
  // size still differ.
  auto randomFile = [&](std::size_t size) {
    std::string file(size, '\0');
    for (char& c : file) c = static_cast<char>(random());
    return file;
  };
  // Conferences come with no record, with one and with several, since their file has no fixed
  // size.
  const struct {
    HostFileKind kind;
    std::size_t size;
  } cases[] = {
      {HostFileKind::drop, DropFileRecord::kSize},
      {HostFileKind::config, HostConfigRecord::kSize},
      {HostFileKind::stats, BbsStatsRecord::kSize},
      {HostFileKind::conferences, 0},
      {HostFileKind::conferences, ConferenceRecord::kSize},
      {HostFileKind::conferences, 4 * ConferenceRecord::kSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string file = randomFile(c.size);
    std::string text = tools::printHostFile(c.kind, file);
    // Starts out filled so that the empty conference file shows the output being replaced: text
    // left in place or appended to would differ from the file.
    std::string back = "not cleared";
    std::optional<tools::DescriptionError> error = tools::parseHostFile(c.kind, text, back);
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    // Compared as a bool, so that a failure prints the readable description instead of two binary
    // strings.
    EXPECT_TRUE(back == file) << text;
  }
}

TEST(HostDescription, FileKindsByNameAndBySize) {
  const std::pair<const char*, HostFileKind> names[] = {{"drop", HostFileKind::drop},
                                                         {"config", HostFileKind::config},
                                                         {"conferences", HostFileKind::conferences},
                                                         {"stats", HostFileKind::stats}};
  for (const auto& [name, kind] : names) EXPECT_EQ(tools::hostFileKindNamed(name), kind) << name;
  // A name must match exactly: a missing last letter, a capital or a trailing space gives no kind.
  for (const char* name : {"", "conference", "Stats", "drop "}) EXPECT_FALSE(tools::hostFileKindNamed(name)) << name;

  // The drop file and the configuration are not whole numbers of conferences.
  const std::pair<std::size_t, std::optional<HostFileKind>> sizes[] = {
      {1704, HostFileKind::drop},         {15211, HostFileKind::config},
      {131, HostFileKind::stats},         {0, HostFileKind::conferences},
      {718, HostFileKind::conferences},   {718 * 3, HostFileKind::conferences},
      {718 * 201, HostFileKind::conferences}, {717, std::nullopt},
      {719, std::nullopt},                {130, std::nullopt},
      {1705, std::nullopt},               {15210, std::nullopt},
  };
  // 1704 lies between 2 * 718 = 1436 and 3 * 718 = 2154, and 15211 between 21 * 718 = 15078 and 22
  // * 718 = 15796, so no size fits two kinds. An expected nullopt equals only an empty result.
  for (const auto& [size, kind] : sizes) EXPECT_EQ(tools::hostFileKindOfSize(size), kind) << size;
}

TEST(HostDescription, PrintThenParseKeepsAwkwardStringsAndLengthBytes) {
  // Printed bare, many of these would come back changed: outer spaces would be trimmed, enclosing
  // quotes removed, and a final backslash reported as an error.
  for (std::string text : {"", " lead", "trail ", "\"quoted\"", "\"", "end\\", "a\x1B[0m\xB3", "# not a comment"}) {
    SCOPED_TRACE(text);
    DropFileRecord record;
    record.setStringAt(DropFileRecord::kUserName, DropFileRecord::kNameLimit, text);
    // The first byte after the text: for " lead" it is 0 + 1 + 5 = 6. Setting the name by its text
    // alone leaves a zero there, so the description has to carry this byte in addition to the
    // string.
    record.setByteAt(DropFileRecord::kUserName + 1 + text.size(), 0x55);  // a leftover after the text
    expectRoundTrip(record);
  }
  // Length bytes beyond every limit read as the limit; the true bytes stay.
  HostConfigRecord full;
  // Each string field now has a length byte of 255, far above its limit.
  for (std::size_t i = 0; i < HostConfigRecord::kSize; ++i) full.setByteAt(i, 0xFF);
  expectRoundTrip(full);
}

TEST(HostDescription, PrintShowsFieldsReadably) {
  HostConfigRecord config = parsed<HostConfigRecord>(
      "kind = config\nportBase = 0x2F8\ncolourSequence1 = \\e[0;1;34m\nbyte 20 = 41 42\n");
  std::string text = tools::printDescription(config);
  // rfind with position 0 can match only at the very start, so this checks how the text begins.
  EXPECT_EQ(text.rfind("kind = config\n", 0), 0u) << text;
  // The newlines at both ends make each pattern match a whole line. Empty strings are shown as a
  // pair of quotes, and neighbouring bytes outside the fields share one byte line.
  for (const char* line : {"\nportBase = 0x2F8\n", "\ncolourSequence1 = \\e[0;1;34m\n", "\nboardName = \"\"\n",
                           "\ncomputerType34 = \"\"\n", "\nbyte 20 = 41 42\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }

  // A flag byte prints as yes for 1 and no for 0; any other value, such as the 2 here, prints as a
  // number, because yes would turn it into 1.
  DropFileRecord drop = parsed<DropFileRecord>("kind = drop\nansi = yes\nlocal = 2\nminutesLeft = -5\n");
  text = tools::printDescription(drop);
  for (const char* line : {"\nansi = yes\n", "\nlocal = 2\n", "\nkillMark = no\n", "\nminutesLeft = -5\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Bytes outside the fields are all zero here, and zeros need no line because a new record
  // already has them.
  EXPECT_EQ(text.find("\nbyte "), std::string::npos) << "no bytes outside the fields\n" << text;

  BbsStatsRecord stats = parsed<BbsStatsRecord>("kind = stats\ntotalCalls = -3\ncallsToday = 65535\n");
  EXPECT_EQ(tools::printDescription(stats), "kind = stats\ntotalCalls = -3\ncallsToday = 65535\n");

  ConferenceList conferences = parsed<ConferenceList>("kind = conferences\nname = Main Board\nname = \n");
  // Offset 700 is past the name, which takes bytes 0 to 16, so it has to appear as a byte line
  // under its own conference.
  conferences[1].setByteAt(700, 0x41);
  EXPECT_EQ(tools::printDescription(conferences),
            "kind = conferences\n"
            "\nname = Main Board\n"
            "\nname = \"\"\n# Bytes the fields above do not hold\nbyte 700 = 41\n");
}

// A description that must be refused, with the line the error must name.
struct ErrorCase {
  std::string text;
  // Counted from 1 over the whole text, including blank lines and comments.
  int line;
  std::string message;  // a part of the message
};

// Expects each text to be refused when read as a Record; the type decides which kind the first
// line must give.
template <typename Record>
void expectErrors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    Record record;
    std::optional<tools::DescriptionError> error = tools::parseDescription(c.text, record);
    // Must stop on a missing error, since the next lines dereference it. The remaining cases are
    // then not run.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, c.line);
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
  }
}

TEST(HostDescription, ErrorsTellTheLine) {
  // Exactly at the limit of 30, so one more character makes the shortest name that is refused.
  const std::string name30(30, 'n');
  // Many cases sit one step past a limit: 32768 for a signed word, 2147483648 for a signed 32-bit
  // number, 256 for a byte. The twenty nines exceed even 64 bits and must be refused rather than
  // wrap round. Five bytes from 1700 end at 1704, while the last valid offset is 1703. A number
  // without digits, such as 0x alone, is bad rather than zero.
  expectErrors<DropFileRecord>({
      {"", 1, "expected 'kind = drop'"},
      {"# header\n\nuserName = x\n", 3, "first line must be 'kind = drop'"},
      {"kind = config\n", 1, "expected drop"},
      {"kind = door\n", 1, "drop, config, conferences or stats"},
      {"kind = drop\n\n# note\nuserNmae = x\n", 4, "unknown field 'userNmae'"},
      {"kind = drop\ncomputerType[1] = 2\n", 2, "unknown field"},
      {"kind = drop\nsecurityLevel 100\n", 2, "expected 'name = value'"},
      {"kind = drop\ncalls = 12a\n", 2, "bad number '12a'"},
      {"kind = drop\ncalls = \n", 2, "bad number"},
      {"kind = drop\ncalls = 0x\n", 2, "bad number"},
      {"kind = drop\nsecurityLevel = 70000\n", 2, "out of range for securityLevel"},
      {"kind = drop\ncalls = -1\n", 2, "out of range"},
      {"kind = drop\ncalls = 99999999999999999999\n", 2, "out of range"},
      {"kind = drop\nminutesLeft = 32768\n", 2, "out of range"},
      {"kind = drop\nconnectRate = 2147483648\n", 2, "out of range"},
      {"kind = drop\nansi = 256\n", 2, "out of range"},
      {"kind = drop\nansi = maybe\n", 2, "bad number"},
      {"kind = drop\nuserName = " + name30 + "x\n", 2, "31 characters, longer than its limit of 30"},
      {"kind = drop\ncomment = " + std::string(46, 'c') + "\n", 2, "limit of 45"},
      {"kind = drop\nuserName = a\\qb\n", 2, "bad escape '\\q'"},
      {"kind = drop\nuserName = a\\x4\n", 2, "bad escape"},
      {"kind = drop\nuserName = a\\\n", 2, "backslash ends"},
      {"kind = drop\nkind = drop\n", 2, "only on the first line"},
      {"kind = drop\nbyte 1700 = 01 02 03 04 05\n", 2, "bytes 1700..1704 pass the end"},
      {"kind = drop\nbyte 10 = 01 ZZ\n", 2, "bad byte 'ZZ'"},
      {"kind = drop\nbyte 10 = 123\n", 2, "bad byte '123'"},
      {"kind = drop\nbyte ten = 01\n", 2, "bad offset 'ten'"},
      {"kind = drop\nbyte 10 =\n", 2, "at least one byte"},
  });
  // The last computer type is number 34, so 35 is unknown. The colour sequence is measured after
  // its escapes are decoded: \e counts as one character, which makes 12 against a limit of 10.
  expectErrors<HostConfigRecord>({
      {"kind = drop\n", 1, "expected config"},
      {"kind = config\ncomputerType35 = x\n", 2, "unknown field"},
      {"kind = config\ncomputerType[] = x\n", 2, "unknown field"},
      {"kind = config\nportIrq = 0x100\n", 2, "out of range"},
      {"kind = config\ncolourSequence2 = \\e[0;1;37;44m\n", 2, "limit of 10"},
  });
  // -2147483649 is one below the lowest signed 32-bit value. Offset 130 has room for one byte, so
  // the second passes the end.
  expectErrors<BbsStatsRecord>({
      {"kind = conferences\n", 1, "expected stats"},
      {"name = x\n", 1, "first line must be 'kind = stats'"},
      {"kind = stats\ncallsToday = 65536\n", 2, "out of range for callsToday"},
      {"kind = stats\ntotalCalls = -2147483649\n", 2, "out of range for totalCalls"},
      {"kind = stats\nname = x\n", 2, "unknown field 'name' in a stats description"},
      {"kind = stats\nbyte 130 = 01 02\n", 2, "pass the end of the record (131 bytes)"},
  });
  // A byte line before any name has no record to apply to. Errors in later conferences still give
  // the line within the whole text, not within the conference.
  expectErrors<ConferenceList>({
      {"kind = stats\n", 1, "expected conferences"},
      {"", 1, "expected 'kind = conferences'"},
      {"kind = conferences\n\nbyte 0 = 01\nname = Main Board\n", 3, "before the first conference's 'name"},
      {"kind = conferences\nname = a\nname = " + std::string(17, 'n') + "\n", 3, "limit of 16"},
      {"kind = conferences\nname = a\nbyte 717 = 01 02\n", 3, "pass the end of the record (718 bytes)"},
      {"kind = conferences\nname = a\ntotalCalls = 1\n", 3, "unknown field 'totalCalls'"},
      {"kind = conferences\nname = a\nkind = conferences\n", 3, "only on the first line"},
  });
}

TEST(HostDescription, ValuesAtTheirLimitsAreAccepted) {
  // The accepted side of the limits tested above: 30 and 45 characters, the largest unsigned word,
  // and below it the lowest signed word, -32768.
  DropFileRecord record = parsed<DropFileRecord>("kind = drop\nuserName = " + std::string(30, 'n') +
                                                 "\nminutesLeft = -1\nsecurityLevel = 65535\n"
                                                 "comment = " + std::string(45, 'c') + "\n");
  EXPECT_EQ(record.userName(), std::string(30, 'n'));
  EXPECT_EQ(record.minutesLeft(), -1);
  EXPECT_EQ(record.securityLevel(), 65535);
  EXPECT_EQ(record.stringAt(DropFileRecord::kComment, DropFileRecord::kCommentLimit).size(), 45u);
  EXPECT_EQ(parsed<DropFileRecord>("kind = drop\nminutesLeft = -32768\n").minutesLeft(), -32768);
}

std::string readSource(const std::string& name) {
  std::ifstream in(std::string(TESSEL_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostDescription, DemoHostFilesDescribeALocalCallerOnABoardWithConferences) {
  // The demo files are descriptions, so these checks also fail when a field is renamed in the
  // parser but not in the examples.
  DropFileRecord drop = parsed<DropFileRecord>(readSource("examples/host/bbs/PCEDOOR.DA0.txt"));
  EXPECT_TRUE(drop.local());
  EXPECT_TRUE(drop.ansi());
  EXPECT_EQ(drop.securityLevel(), 100);
  EXPECT_EQ(drop.minutesLeft(), 60);
  EXPECT_EQ(drop.screenLength(), 25);
  EXPECT_EQ(drop.comPort(), 1);
  EXPECT_FALSE(drop.userName().empty());

  HostConfigRecord config = parsed<HostConfigRecord>(readSource("examples/host/bbs/EXPRESS.CF0.txt"));
  EXPECT_FALSE(config.boardName().empty());
  EXPECT_FALSE(config.sysopName().empty());
  EXPECT_FALSE(config.computerTypeName(0).empty());
  // The backslashes are doubled for the compiler only; the stored path has single ones.
  EXPECT_EQ(config.displayDirectory(), "..\\bbs\\display\\");
  EXPECT_EQ(config.colourSequence(1), "\x1B[0;37m");
  EXPECT_EQ(config.colourSequence(2), "\x1B[0;1;34m");
  EXPECT_EQ(config.colourSequence(3), "\x1B[0;1;37m");
  EXPECT_EQ(config.colourSequence(4), "\x1B[0;34m");
  EXPECT_EQ(config.chatSysopColour(), "\x1B[0;1;33m");
  EXPECT_EQ(config.chatCallerColour(), "\x1B[0;1;36m");
  // Read by offset, one byte for the interrupt and a word for the port address.
  EXPECT_EQ(config.byteAt(HostConfigRecord::kPortIrq), 4);
  EXPECT_EQ(config.wordAt(HostConfigRecord::kPortBase), 0x3F8);
  EXPECT_FALSE(config.bbsLocation().empty());

  ConferenceList conferences = parsed<ConferenceList>(readSource("examples/host/bbs/CONFER.CFG.txt"));
  // Stops on a short list before its first conference is read.
  ASSERT_GE(conferences.size(), 3u);
  EXPECT_EQ(conferences[0].name(), "Main Board");
  for (const ConferenceRecord& conference : conferences) EXPECT_FALSE(conference.name().empty());

  BbsStatsRecord stats = parsed<BbsStatsRecord>(readSource("examples/host/bbs/BBS.DAT.txt"));
  EXPECT_GT(stats.callsToday(), 0);
  // With the check before it, this requires at least one call today and an older one in the total.
  EXPECT_GT(stats.totalCalls(), stats.callsToday());
}

}  // namespace
