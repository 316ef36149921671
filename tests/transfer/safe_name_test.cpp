// The names offered files are stored under.
#include "transfer/safe_name.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer/file_time.h"

namespace {

TEST(SafeNameTest, EveryOfferedNameBecomesOneDosNameOrNone) {
  // Path parts go first, whether cut by a slash, a backslash or a drive colon, then leading dots.
  // Of the dots left, the last one splits base from extension and earlier ones become underscores.
  // Characters DOS does not take become underscores too, and the parts are cut to 8 and 3. A
  // device name gets an underscore in front even with an extension, but only on a full match, so
  // CONSOLE and COM10 stay.
  const struct {
    // An empty stored name means that nothing usable was left of the offer.
    std::string offered, stored;
  } cases[] = {
      {"report.txt", "REPORT.TXT"},
      {"../x", "X"},
      {"..\\..\\x.y", "X.Y"},
      {"/etc/passwd", "PASSWD"},
      {"C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"D:file.zip", "FILE.ZIP"},
      {"CON", "_CON"},
      {"con.txt", "_CON.TXT"},
      {"Nul.", "_NUL"},
      {"com1.log", "_COM1.LOG"},
      {"LPT9", "_LPT9"},
      {"clock$", "_CLOCK$"},
      {"CONSOLE.TXT", "CONSOLE.TXT"},
      {"com10", "COM10"},
      {std::string(300, 'n') + ".extension", "NNNNNNNN.EXT"},
      {"a\x01\x1b[2J.t\x07", "A___2J.T_"},
      {"a*b?.c|d", "A_B_.C_D"},
      {"read.me.txt", "READ_ME.TXT"},
      {"~1.txt", "_1.TXT"},
      {"file.~3f", "FILE._3F"},
      {"\xC3\xA9t\xC3\xA9.doc", "__T__.DOC"},
      {".profile", "PROFILE"},
      {"name with spaces.txt", "NAME_WIT.TXT"},
      {"..", ""},
      {"...", ""},
      {"", ""},
      {"dir/", ""},
      {"X:", ""},
      {".txt", "TXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::safeDosName(c.offered).view(), c.stored) << c.offered;
}

TEST(SafeNameTest, APartialNameKeepsTheBaseAndTellsNamesApart) {
  const transfer::DosName partial = transfer::partialName("REPORT.TXT");
  EXPECT_EQ(partial.view().substr(0, 8), "REPORT.~");
  // Six letters, the dot, the tilde and two more characters, so the partial name still fits 8.3.
  EXPECT_EQ(partial.size(), 10u);
  EXPECT_EQ(transfer::partialName("REPORT.TXT").view(), partial.view()) << "the same every time";
  // The base is the same, so the two characters after the tilde must depend on the extension as
  // well.
  EXPECT_NE(transfer::partialName("REPORT.DOC").view(), partial.view());
  EXPECT_EQ(transfer::safeDosName(partial.view()).view().find('~'), std::string_view::npos)
      << "no offered name is taken for a partial file";
}

// A file's time as the sender gives it and as DOS keeps it: whole even
// seconds go there and back; DOS's first and the calendar's last years
// bound it.
TEST(SafeNameTest, UnixTimesBecomeDosTimesAndBack) {
  // Includes 29 February 2000 and the last even second of 28 February 2024.
  for (uint32_t seconds : {315532800u, 794597404u, 951782400u, 981173106u, 1709164798u, 3439756798u})
    EXPECT_EQ(transfer::dosTimeToUnix(transfer::unixToDosTime(seconds)), seconds) << seconds;
  // DOS counts seconds in twos, so 17:30:05 is kept as 2 and comes back as 17:30:04.
  EXPECT_EQ(transfer::dosTimeToUnix(transfer::unixToDosTime(794597405u)), 794597404u) << "to the even second";
  // Zero can stand for no time, because even DOS's first date has month 1 and day 1 and so is not
  // zero.
  EXPECT_EQ(transfer::unixToDosTime(315532799u), 0u) << "before 1980";
  EXPECT_EQ(transfer::unixToDosTime(3439756800u), 0u) << "after 2078";
}

}  // namespace
