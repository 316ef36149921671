#include "pc/host/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "machine_harness.h"
#include "pc/host/sysop_report.h"
#include "pc/host/trace_bytes.h"

namespace {

using pc::trace::describeBytes;
using pc::trace::Topic;
using pc::trace::topicBit;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TraceBytesTest, BytesAreNamedAsTextControlsSequencesAndTelnetCommands) {
  struct Case {
    std::string bytes;
    bool telnet;
    std::string shown;
  };
  const Case cases[] = {
      {"Hello\r\n", false, "\"Hello\" <CR><LF>"},
      {"\x1b[2J\x1b[H", false, "<ESC>[2J (erase screen) <ESC>[H (cursor home)"},
      {"\x1b[1;33mA", false, "<ESC>[1;33m (colour) \"A\""},
      {"\x1b[10;5H\x1b[K", false, "<ESC>[10;5H (cursor position) <ESC>[K (erase to line end)"},
      {"\x1b[C\x1b[6n", false, "<ESC>[C (cursor right) <ESC>[6n (cursor position request)"},
      {"\x1b", false, "<ESC>"},
      {"\x1b[12", false, "<ESC> \"[12\""},  // cut off at the end of a read
      {"say \"hi\\\"", false, "\"say \\\"hi\\\\\\\"\""},
      {std::string("\xB3\x7F\x00\x18", 4), false, "<xB3><DEL><NUL><CAN>"},
      {"\xff\xfb\x01\xff\xfd\x03", true, "<IAC WILL ECHO> <IAC DO SGA>"},
      {"a\xff\xff", true, "\"a\" <xFF>"},
      {std::string("\xff\xfa\x18\x00VT100\xff\xf0", 11), true, "<IAC SB TERMINAL-TYPE (6 bytes) IAC SE>"},
      {"\xff\xf1\xff\xfe\x63", true, "<IAC NOP> <IAC DONT option 99>"},
      {"\xff\xfb\x01", false, "<xFF><xFB><SOH>"},  // no telnet on the line
  };
  for (const Case& c : cases) EXPECT_EQ(describeBytes(c.bytes, c.telnet), c.shown) << c.shown;
}

TEST(TraceBytesTest, ALongRunBreaksIntoLinesAndLosesNothing) {
  std::string bytes;
  for (int i = 0; i < 30; ++i) bytes += "word\r\n";
  bytes += std::string(250, 'x');
  const std::string shown = describeBytes(bytes, false);
  std::istringstream lines(shown);
  std::string line, joined;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), pc::trace::kBytesPerTraceLine) << line;
    EXPECT_EQ(line.find("\"\""), std::string::npos) << "no empty quotes where a run was cut: " << line;
    joined += line;
    ++count;
  }
  EXPECT_GT(count, 3);
  std::string x;
  for (char ch : joined)
    if (ch == 'x') x += ch;
  EXPECT_EQ(x.size(), 250u);
}

TEST(TraceSettingTest, SelectionsAreWordsOfTheTopics) {
  struct Case {
    const char* text;
    const char* path;
    pc::trace::Topics topics;
  };
  const Case cases[] = {
      {"/tmp/call.trace", "/tmp/call.trace", pc::trace::kAllTopics},
      {"/tmp/call.trace,line", "/tmp/call.trace", topicBit(Topic::line)},
      {"t,keys,transfer", "t",
       static_cast<pc::trace::Topics>(topicBit(Topic::keys) | topicBit(Topic::transfer))},
      {"t,line,keys,port,transfer,dos", "t", pc::trace::kAllTopics},
      {"t,dos,dos", "t", topicBit(Topic::dos)},
  };
  for (const Case& c : cases) {
    std::string error;
    auto setting = pc::trace::parseSetting(c.text, error);
    ASSERT_TRUE(setting) << c.text << ": " << error;
    EXPECT_EQ(setting->path, c.path);
    EXPECT_EQ(setting->topics, c.topics) << c.text;
  }
}

TEST(TraceSettingTest, BadSettingsAreRefusedNamingWhatIsWrong) {
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {"", "a file's path"},
      {",line", "a file's path"},
      {"t,lines", "\"lines\" is no part"},
      {"t,LINE", "\"LINE\" is no part"},
      {"t,line,", "\"\" is no part"},
      {"t,,dos", "\"\" is no part"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(pc::trace::parseSetting(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.text << ": " << error;
    EXPECT_NE(error.find("TESSEL_TRACE"), std::string::npos) << error;
  }
  std::string error;
  pc::trace::parseSetting("t,sound", error);
  EXPECT_NE(error.find("line, keys, port, transfer and dos"), std::string::npos) << error;
}

class TraceFileTest : public testing::Test {
 protected:
  support::TempDir dir;
  void SetUp() override { pc::sendSysopReports(true, "keldmor"); }
  void TearDown() override {
    pc::trace::stop();
    pc::sendSysopReports(false, "");
  }
};

TEST_F(TraceFileTest, EventsOfTheSelectedTopicsAreStampedInOrder) {
  const std::string path = dir.file("call.trace");
  ASSERT_TRUE(
      pc::trace::start({path, static_cast<pc::trace::Topics>(topicBit(Topic::keys) | topicBit(Topic::dos))}));
  EXPECT_TRUE(pc::trace::on(Topic::keys));
  EXPECT_FALSE(pc::trace::on(Topic::line));
  pc::trace::setTickSource([] { return uint32_t{1234}; });
  pc::trace::write(Topic::keys, "caller key 'a'");
  pc::trace::write(Topic::dos, "first\nsecond");
  pc::trace::stop();
  pc::trace::setTickSource(nullptr);
  EXPECT_FALSE(pc::trace::on(Topic::keys));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "what the caller typed is for the trace's owner alone";

  std::istringstream lines(readFile(path));
  std::string header, key, first, second;
  std::getline(lines, header);
  std::getline(lines, key);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header.rfind("# call trace, started ", 0), 0u) << header;
  EXPECT_NE(key.find(" t1234 "), std::string::npos) << key;
  EXPECT_NE(key.find("keys     caller key 'a'"), std::string::npos) << key;
  // Milliseconds with their fraction first.
  EXPECT_NE(key.find('.'), std::string::npos);
  EXPECT_LT(key.find('.'), key.find(" t1234"));
  EXPECT_NE(first.find("dos      first"), std::string::npos) << first;
  // A second line of one event stands under the text of the first.
  EXPECT_EQ(second.find_first_not_of(' '), first.find("first")) << second;
  EXPECT_EQ(second.substr(second.find_first_not_of(' ')), "second");
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedIsReportedOnceAndNothingIsTraced) {
  const std::string path = dir.file("no/such/folder/call.trace");
  CaptureStderr();
  EXPECT_FALSE(pc::trace::start({path, pc::trace::kAllTopics}));
  pc::trace::write(Topic::keys, "caller key 'a'");
  pc::trace::stop();
  const std::string reported = GetCapturedStderr();
  EXPECT_EQ(reported, "keldmor: TESSEL_TRACE: cannot open " + path +
                          ": No such file or directory; the call goes on without a trace\n");
  EXPECT_FALSE(pc::trace::on(Topic::keys));
}

TEST_F(TraceFileTest, AWriteThatFailsIsReportedOnceAndTracingStops) {
  CaptureStderr();
  ASSERT_TRUE(pc::trace::start({"/dev/full", pc::trace::kAllTopics}));
  // More than the buffer holds, so that writing out happens during the call.
  const std::string text(1000, 'x');
  for (int i = 0; i < 1000 && pc::trace::on(Topic::line); ++i) pc::trace::write(Topic::line, text);
  EXPECT_FALSE(pc::trace::on(Topic::line)) << "tracing stops at the failed write";
  pc::trace::write(Topic::line, text);
  pc::trace::stop();
  EXPECT_EQ(
      GetCapturedStderr(),
      "keldmor: TESSEL_TRACE: cannot write /dev/full: No space left on device; the call goes on without a "
      "trace\n");
}

}  // namespace
