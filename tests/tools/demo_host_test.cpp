// The demo host directory's screens: the host's display files stand where
// its configuration points, seen from the door's directory, in both forms;
// the door's own screen leaves room for the labels the door draws on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/host_description.h"

namespace {

const std::string kDemo = std::string(TESSEL_SOURCE_DIR) + "/examples/host/";

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's lines without their CR LF ends; a bare CR or LF, or a last
// line without its end, fails the test.
std::vector<std::string> crlfLines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(file.substr(start, end - start));
  }
  EXPECT_EQ(start, file.size()) << "the last line has no CR LF";
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare line end in: " << line;
  }
  return lines;
}

// A line as the screen shows it: colour sequences and the clearing of the
// screen take no room, every other byte one column. Any other sequence fails
// the test, since it could move the cursor elsewhere.
std::string shownText(const std::string& line) {
  std::string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1B') {
      shown += line[i];
      continue;
    }
    std::size_t end = line.find_first_not_of("0123456789;", i + 2);
    const bool colour = end != std::string::npos && line[end] == 'm';
    EXPECT_TRUE(line.compare(i, 2, "\x1B[") == 0 && (colour || line.compare(i, 4, "\x1B[2J") == 0))
        << "not a colour sequence or a clear at column " << shown.size() + 1 << " of: " << line;
    if (end == std::string::npos) break;
    i = end;
  }
  return shown;
}

TEST(DemoHost, DisplayFilesAreWhereTheConfigurationPointsInBothForms) {
  kit::HostConfigRecord config;
  ASSERT_FALSE(tools::parseDescription(readFile(kDemo + "bbs/EXPRESS.CF0.txt"), config));
  // The kit opens the directory from the door's directory; the machine takes
  // either slash and finds these names as written.
  std::string directory(config.displayDirectory());
  std::replace(directory.begin(), directory.end(), '\\', '/');
  for (const char* name : {"TIMEOUT", "LOCKOUT", "CHATSTART", "CHATEND"}) {
    for (const char* form : {".ANS", ".ASC"}) {
      const std::string path = kDemo + "door/" + directory + name + form;
      SCOPED_TRACE(path);
      const std::string file = readFile(path);
      ASSERT_FALSE(file.empty());
      const bool ansi = std::string_view(form) == ".ANS";
      EXPECT_EQ(file.find('\x1B') != std::string::npos, ansi) << "colour sequences in the .ANS form only";
      for (const std::string& line : crlfLines(file)) EXPECT_LT(shownText(line).size(), 80u) << line;
    }
  }
}

TEST(DemoHost, DoorScreensLeaveRoomForTheLabels) {
  // FAST and SLOW are drawn on row 3 from column 52 to 67.
  constexpr std::size_t kLabelsRow = 3, kLabelsFirst = 52, kLabelsLast = 67;
  for (const char* form : {"KELD!MOR.ANS", "KELD!MOR.ASC"}) {
    SCOPED_TRACE(form);
    const std::vector<std::string> lines = crlfLines(readFile(kDemo + "door/" + form));
    ASSERT_GE(lines.size(), kLabelsRow);
    EXPECT_LE(lines.size(), 22u) << "the screen must not scroll";
    for (const std::string& line : lines) EXPECT_LT(shownText(line).size(), 80u) << line;
    const std::string row = shownText(lines[kLabelsRow - 1]);
    for (std::size_t column = kLabelsFirst; column <= std::min(kLabelsLast, row.size()); ++column) {
      EXPECT_EQ(row[column - 1], ' ') << "column " << column << " of: " << row;
    }
  }
}

}  // namespace
