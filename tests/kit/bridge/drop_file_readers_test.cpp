// The readers of the BBSes' text drop files: what they take from a good
// file, and the line and reason they give for a bad one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/bridge/bbs_call.h"
#include "kit/bridge/kit_host_files.h"

namespace {

using kit::bridge::BbsCall;
using kit::bridge::DropFileFault;
using kit::bridge::DropFileFormat;

// Ends the last line too, so a file built here finishes with a line end. An empty list gives an
// empty text, which the truncation test uses as the file with 0 lines.
std::string joined(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

const std::vector<std::string> kDoor32 = {
    "2", "7", "38400", "Mystery Board 2.1", "12", "Marla Quennet", "marla", "100", "45", "1", "3"};
const std::vector<std::string> kDoorSys = {"COM1:",       "38400",
                                           "8",           "3",
                                           "115200",      "Y",
                                           "N",           "Y",
                                           "Y",           "MARLA QUENNET",
                                           "Brindlemoor", "555-0142",
                                           "555-0199",    "SECRET",
                                           "100",         "212",
                                           "11/18/94",    "2700",
                                           "45",          "GR",
                                           "25",          "N",
                                           "ABC",         "1",
                                           "12/31/99",    "12",
                                           "Z",           "17",
                                           "94",          "0",
                                           "2000",        "07/14/61",
                                           "C:\\BBS",     "C:\\BBS\\GEN",
                                           "Oren Vasch",  "marla",
                                           "00:00",       "Y",
                                           "N",           "Y",
                                           "7",           "0",
                                           "11/18/94",    "21:47",
                                           "21:47",       "9999",
                                           "0",           "1830",
                                           "9412",        "Regular caller",
                                           "0",           "48"};
// A good DORINFO file of 13 lines. Names are split over two lines, the sysop's on 2 and 3 and the
// caller's on 7 and 8, and the reader joins them with a blank. The last line is not required: the
// truncation test counts 12 as enough.
const std::vector<std::string> kDorinfo = {"Brindlemoor Exchange",
                                           "OREN",
                                           "VASCH",
                                           "COM2",
                                           "9600 BAUD,N,8,1",
                                           "0",
                                           "MARLA",
                                           "QUENNET",
                                           "Brindlemoor",
                                           "1",
                                           "100",
                                           "45",
                                           "-1"};

// Lets the table tests choose a reader by format. The DORINFO reader also takes a node number from
// its caller, here 4, and the call gets that number as its node.
bool readAs(DropFileFormat format, const std::string& text, BbsCall& call, DropFileFault& fault) {
  switch (format) {
    case DropFileFormat::door32Sys: return kit::bridge::readDoor32Sys(text, call, fault);
    case DropFileFormat::doorSys: return kit::bridge::readDoorSys(text, call, fault);
    case DropFileFormat::dorinfoDef: return kit::bridge::readDorinfoDef(text, 4, call, fault);
  }
  // Reached only with a value that is none of the three formats; the caller then sees a failed
  // read.
  return false;
}

// The three reads share one call on purpose. A reader has to replace what the one before it left,
// or old values would show up in the later checks.
TEST(DropFileReadersTest, EachFormatGivesTheCallerAndTheLine) {
  BbsCall call;
  DropFileFault fault;
  ASSERT_TRUE(kit::bridge::readDoor32Sys(joined(kDoor32), call, fault)) << fault.message;
  EXPECT_EQ(call.userName, "Marla Quennet");
  EXPECT_EQ(call.boardName, "Mystery Board 2.1");
  EXPECT_EQ(call.securityLevel, 100);
  EXPECT_EQ(call.minutesLeft, 45);
  EXPECT_TRUE(call.ansi);
  EXPECT_FALSE(call.local);
  EXPECT_EQ(call.comPort, 1);
  EXPECT_EQ(call.lineHandle, 7);
  EXPECT_EQ(call.node, 3);
  EXPECT_EQ(call.connectRate, 38400);

  // The call still holds line handle 7 from DOOR32.SYS. This read must remove it, because a
  // DOOR.SYS caller is reached through the COM port alone.
  ASSERT_TRUE(kit::bridge::readDoorSys(joined(kDoorSys), call, fault)) << fault.message;
  EXPECT_EQ(call.userName, "MARLA QUENNET");
  EXPECT_EQ(call.location, "Brindlemoor");
  EXPECT_EQ(call.phone, "555-0142");
  EXPECT_EQ(call.securityLevel, 100);
  EXPECT_EQ(call.minutesLeft, 45);
  EXPECT_EQ(call.calls, 212);
  EXPECT_EQ(call.screenLength, 25);
  EXPECT_EQ(call.sysopName, "Oren Vasch");
  EXPECT_EQ(call.comment, "Regular caller");
  EXPECT_TRUE(call.ansi);
  EXPECT_FALSE(call.local);
  EXPECT_EQ(call.comPort, 1);
  EXPECT_FALSE(call.lineHandle) << "the line is the COM port's";
  EXPECT_EQ(call.node, 3);
  EXPECT_EQ(call.lockedRate, 115200);

  // Bare line feeds end the lines here, where the two files above used carriage return and line
  // feed; the readers accept both.
  ASSERT_TRUE(kit::bridge::readDorinfoDef(joined(kDorinfo, "\n"), 4, call, fault)) << fault.message;
  EXPECT_EQ(call.userName, "MARLA QUENNET");
  EXPECT_EQ(call.sysopName, "OREN VASCH");
  EXPECT_EQ(call.location, "Brindlemoor");
  // Only the number at the front of "9600 BAUD,N,8,1" counts. Without it, as in "BAUD,N,8,1", the
  // read fails, which the table of bad fields checks.
  EXPECT_EQ(call.connectRate, 9600);
  EXPECT_EQ(call.comPort, 2);
  EXPECT_EQ(call.node, 4);
  EXPECT_TRUE(call.ansi);
  EXPECT_FALSE(call.local);
}

TEST(DropFileReadersTest, LocalCallsAndTheirVariants) {
  // One good file with a single line replaced. The line number counts from 1, and the two flags
  // are what the read must then give.
  struct Case {
    DropFileFormat format;
    std::vector<std::string> lines;
    std::size_t line;
    std::string value;
    bool local, ansi;
  };
  const Case cases[] = {
      // Comm type 0: a local call, whatever the handle says.
      {DropFileFormat::door32Sys, kDoor32, 1, "0", true, true},
      {DropFileFormat::door32Sys, kDoor32, 10, "0", false, false},
      {DropFileFormat::doorSys, kDoorSys, 1, "COM0:", true, true},
      {DropFileFormat::doorSys, kDoorSys, 20, "ng", false, false},
      {DropFileFormat::doorSys, kDoorSys, 20, "7E", false, false},
      {DropFileFormat::doorSys, kDoorSys, 20, "RIP", false, true},
      {DropFileFormat::dorinfoDef, kDorinfo, 4, "COM0", true, true},
      {DropFileFormat::dorinfoDef, kDorinfo, 10, "0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> lines = c.lines;
    lines[c.line - 1] = c.value;
    BbsCall call;
    DropFileFault fault;
    ASSERT_TRUE(readAs(c.format, joined(lines), call, fault)) << fault.message;
    EXPECT_EQ(call.local, c.local);
    EXPECT_EQ(call.ansi, c.ansi);
    // Checked for local rows only, since the remote DOOR32.SYS row rightly keeps its handle 7.
    if (c.local) {
      EXPECT_FALSE(call.lineHandle);
    }
  }
}

TEST(DropFileReadersTest, TheShortForms) {
  BbsCall call;
  DropFileFault fault;
  // DOOR.SYS in its first 21 lines, the last without its end; a DOS end-of-
  // file mark after DOOR32.SYS.
  std::string shortDoorSys = joined({kDoorSys.begin(), kDoorSys.begin() + 21});
  shortDoorSys.resize(shortDoorSys.size() - 2);
  ASSERT_TRUE(kit::bridge::readDoorSys(shortDoorSys, call, fault)) << fault.message;
  EXPECT_EQ(call.screenLength, 25);
  EXPECT_EQ(call.sysopName, "");
  ASSERT_TRUE(kit::bridge::readDoor32Sys(joined(kDoor32) + "\x1A", call, fault)) << fault.message;
  // A real name left empty: the alias.
  std::vector<std::string> aliasOnly = kDoor32;
  aliasOnly[5] = "";
  ASSERT_TRUE(kit::bridge::readDoor32Sys(joined(aliasOnly), call, fault)) << fault.message;
  EXPECT_EQ(call.userName, "marla");
}

TEST(DropFileReadersTest, BadFieldsNameTheirLine) {
  // The message is only the beginning of the expected text, so a row may leave out the closing
  // part that quotes the bad value.
  struct Case {
    DropFileFormat format;
    std::size_t line;
    std::string value;
    std::string message;
  };
  // Far too many digits for an integer type, so the reader must refuse the value without
  // overflowing and must not quote it whole.
  const std::string huge(300, '9');
  // Several rows sit just past a limit: 65536 for the level, 32768 for the minutes, 256 for the
  // node. Others hold what a loose number reader would let through: "4 5" with a blank inside, or
  // "1OO" with two letters O. A name of one blank counts as empty, and control characters are
  // quoted as question marks.
  const Case cases[] = {
      {DropFileFormat::door32Sys, 1, "3",
       "the comm type (0 local, 1 serial, 2 telnet) must be a number from 0 to 2"},
      {DropFileFormat::door32Sys, 1, "", "the comm type (0 local, 1 serial, 2 telnet) is empty"},
      {DropFileFormat::door32Sys, 2, "", "the line's handle is empty"},
      {DropFileFormat::door32Sys, 2, "-1",
       "the line's handle must be a number from 0 to 2147483647, not \"-1\""},
      {DropFileFormat::door32Sys, 2, "0", "the line's handle is 0, which is no caller's line"},
      {DropFileFormat::door32Sys, 3, "fast",
       "the baud rate must be a number from 0 to 2147483647, not \"fast\""},
      {DropFileFormat::door32Sys, 8, "-5", "the security level must be a number from 0 to 65535, not \"-5\""},
      {DropFileFormat::door32Sys, 8, "65536", "the security level must be a number from 0 to 65535"},
      {DropFileFormat::door32Sys, 8, huge, "the security level must be a number from 0 to 65535, not \"9999"},
      {DropFileFormat::door32Sys, 9, "4 5", "the minutes left must be a number from -32768 to 32767"},
      {DropFileFormat::door32Sys, 9, "32768", "the minutes left must be a number from -32768 to 32767"},
      {DropFileFormat::door32Sys, 10, "ansi", "the emulation must be a number from 0 to 255"},
      {DropFileFormat::door32Sys, 11, "", "the node number is empty"},
      {DropFileFormat::door32Sys, 11, "256", "the node number must be a number from 0 to 255"},
      {DropFileFormat::doorSys, 1, "COM9:", "the port must be COM0 (a local call) to COM8, not \"COM9:\""},
      {DropFileFormat::doorSys, 1, "", "the port must be COM0 (a local call) to COM8, not \"\""},
      {DropFileFormat::doorSys, 5, "-19200", "the locked rate must be a number from 0 to 2147483647"},
      {DropFileFormat::doorSys, 10, " ", "the caller's name is empty"},
      {DropFileFormat::doorSys, 15, "", "the security level is empty"},
      {DropFileFormat::doorSys, 16, "x", "the number of calls must be a number from 0 to 65535"},
      {DropFileFormat::doorSys, 18, "lots", "the seconds left must be a number"},
      {DropFileFormat::doorSys, 19, "\x01\x02",
       "the minutes left must be a number from -32768 to 32767, not \"??\""},
      {DropFileFormat::doorSys, 20, "", "the graphics mode must be GR, NG, 7E or RIP, not \"\""},
      {DropFileFormat::doorSys, 21, "-24", "the page length must be a number from 0 to 65535"},
      {DropFileFormat::dorinfoDef, 4, "LPT1", "the port must be COM0 (a local call) to COM8, not \"LPT1\""},
      {DropFileFormat::dorinfoDef, 5, "BAUD,N,8,1", "the baud rate must be a number from 0 to 2147483647"},
      {DropFileFormat::dorinfoDef, 5, "", "the baud rate is empty"},
      {DropFileFormat::dorinfoDef, 7, "", "the caller's first name is empty"},
      {DropFileFormat::dorinfoDef, 10, "-1", "the graphics mode must be a number from 0 to 255"},
      {DropFileFormat::dorinfoDef, 11, "1OO",
       "the security level must be a number from 0 to 65535, not \"1OO\""},
      {DropFileFormat::dorinfoDef, 12, "", "the minutes left is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " \"" << c.value.substr(0, 20) << "\"");
    // The row names only its format, so the good file to spoil is chosen here. The copy keeps the
    // shared lists intact for the other tests.
    std::vector<std::string> lines = c.format == DropFileFormat::door32Sys ? kDoor32
                                     : c.format == DropFileFormat::doorSys ? kDoorSys
                                                                           : kDorinfo;
    lines[c.line - 1] = c.value;
    BbsCall call;
    DropFileFault fault;
    EXPECT_FALSE(readAs(c.format, joined(lines), call, fault));
    EXPECT_EQ(fault.line, c.line);
    // Cutting the actual message to the expected length compares the beginnings. A message shorter
    // than expected stays whole and fails the comparison.
    EXPECT_EQ(fault.message.substr(0, c.message.size()), c.message);
    EXPECT_LT(fault.message.size(), 200u) << "a long value is cut in the message";
  }
}

TEST(DropFileReadersTest, ATruncatedFileNamesTheFirstMissingLine) {
  const std::pair<DropFileFormat, std::vector<std::string>> formats[] = {
      {DropFileFormat::door32Sys, kDoor32},
      {DropFileFormat::doorSys, kDoorSys},
      {DropFileFormat::dorinfoDef, kDorinfo}};
  // The last line that must be present, in the order of the formats above: all 11 of DOOR32.SYS,
  // 21 of the 52 in DOOR.SYS and 12 of the 13 in DORINFO. A change to the order of one list needs
  // the same change in the other.
  const std::size_t needed[] = {11, 21, 12};
  for (std::size_t f = 0; f < 3; ++f) {
    for (std::size_t kept : {std::size_t{0}, std::size_t{1}, needed[f] - 1}) {
      SCOPED_TRACE(testing::Message() << "format " << f << ", " << kept << " lines");
      const auto& [format, lines] = formats[f];
      BbsCall call;
      DropFileFault fault;
      EXPECT_FALSE(readAs(format, joined({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept)}),
                          call, fault));
      EXPECT_EQ(fault.line, kept + 1);
      EXPECT_NE(fault.message.find("the file ends after " + std::to_string(kept) + " lines"),
                std::string::npos)
          << fault.message;
    }
  }
}

TEST(DropFileReadersTest, TheKitsRecordsCutLongTexts) {
  BbsCall call;
  DropFileFault fault;
  std::vector<std::string> lines = kDoorSys;
  lines[9] = std::string(80, 'N');
  lines[10] = std::string(80, 'L');
  ASSERT_TRUE(kit::bridge::readDoorSys(joined(lines), call, fault)) << fault.message;
  const kit::DropFileRecord drop = kit::bridge::makeDropFileRecord(call);
  EXPECT_EQ(drop.userName(), std::string(30, 'N'));
  EXPECT_EQ(drop.location(), std::string(46, 'L'));
  EXPECT_EQ(drop.phone(), "555-0142") << "the next field is whole";
  EXPECT_EQ(drop.securityLevel(), 100);
  EXPECT_EQ(drop.minutesLeft(), 45);
  EXPECT_TRUE(drop.ansi());
  EXPECT_FALSE(drop.local());
  EXPECT_EQ(drop.comPort(), 1);
  EXPECT_EQ(drop.nodeNumber(), 3);
  const kit::HostConfigRecord config = kit::bridge::makeHostConfig(call);
  EXPECT_EQ(config.sysopName(), "Oren Vasch");
  EXPECT_EQ(config.colourSequence(1), "\x1B[0;37m") << "the default colours";
  EXPECT_EQ(config.chatCallerColour(), "\x1B[0;1;36m");
  // The call tells nothing of the port's interrupt, so the byte must be 0, which leaves the port
  // with its own setting.
  EXPECT_EQ(config.byteAt(kit::HostConfigRecord::kPortIrq), 0) << "the port's own resources";
}

TEST(DropFileUpdateTest, OnlyTheChangedValuesMoveAndEveryOtherByteStays) {
  // The text is read first and then updated with this level and these minutes; the result must
  // equal the expected text byte for byte.
  struct Case {
    DropFileFormat format;
    std::string text;
    uint16_t level;
    int16_t minutes;
    std::string expected;
  };
  // Mixed line ends, blanks around values, lines after the last field and
  // an end-of-file mark, as BBSes write them.
  const std::string door32 = "2\r\n7\r\n38400\r\nBBS\r\n12\r\nMarla\r\nmarla\r\n 100 \r\n45\n1\r\n3\r\n\x1A";
  std::vector<std::string> doorSys = kDoorSys;
  const std::string dorinfo = joined(kDorinfo, "\n");
  // Unchanged values leave the text as it was, even the blanks around 100. A changed value
  // replaces its line's content, blanks included, but keeps that line's own end: " 100 " becomes
  // "105" before a carriage return, and 45 becomes 47 before a bare line feed. With only the
  // minutes changed to -2, the level keeps its blanks.
  const Case cases[] = {
      {DropFileFormat::door32Sys, door32, 100, 45, door32},
      {DropFileFormat::door32Sys, door32, 105, 47,
       "2\r\n7\r\n38400\r\nBBS\r\n12\r\nMarla\r\nmarla\r\n105\r\n47\n1\r\n3\r\n\x1A"},
      {DropFileFormat::door32Sys, door32, 100, -2,
       "2\r\n7\r\n38400\r\nBBS\r\n12\r\nMarla\r\nmarla\r\n 100 \r\n-2\n1\r\n3\r\n\x1A"},
      {DropFileFormat::doorSys, joined(doorSys), 100, 45, joined(doorSys)},
      {DropFileFormat::dorinfoDef, dorinfo, 95, 45,
       [&] {
         std::vector<std::string> lines = kDorinfo;
         lines[10] = "95";
         return joined(lines, "\n");
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.minutes);
    BbsCall call;
    DropFileFault fault;
    ASSERT_TRUE(readAs(c.format, c.text, call, fault)) << fault.message;
    // The update gets the call filled by reading this same text, so the old values are there to
    // compare with the new ones.
    EXPECT_EQ(kit::bridge::updatedDropFile(c.text, call, c.level, c.minutes), c.expected);
  }
  // DOOR.SYS keeps the time twice: seconds and minutes.
  BbsCall call;
  DropFileFault fault;
  ASSERT_TRUE(kit::bridge::readDoorSys(joined(doorSys), call, fault));
  std::vector<std::string> expected = doorSys;
  expected[14] = "0";
  expected[17] = "3600";
  expected[18] = "60";
  EXPECT_EQ(kit::bridge::updatedDropFile(joined(doorSys), call, 0, 60), joined(expected));
}

}  // namespace
