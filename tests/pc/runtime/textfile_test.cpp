/*
 * Checks the runtime's text files against real files in a temporary host directory. A TextFile
 * gets its name first and is then opened by reset() to read, rewrite() to start anew or append()
 * to go on at the end; opening, reading and writing return 0 or an error number. Input passes
 * through a buffer and ends at Ctrl-Z, so the cases sit around buffer edges as well as line ends.
 * Output can wait in the buffer, so the host file is looked at only after a flush, a close or the
 * end of the object. The last test lets two processes race for one name.
 */
#include "pc/runtime/textfile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/dos/dos.h"
#include "pc/io/io.h"
#include "pc/runtime/text.h"

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::startTestMachine();
  }
  void TearDown() override { pc::shutDownMachine(); }

  // Every line of the named file up to its end.
  std::vector<std::string> readAll(const std::string& name) {
    pc::TextFile file(dir.file(name));
    std::vector<std::string> lines;
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a function
    // that returns lines cannot do.
    EXPECT_EQ(file.reset(), 0);
    while (!file.eof()) {
      pc::Text line;
      EXPECT_EQ(file.readLine(line), 0);
      lines.push_back(line.str());
    }
    return lines;
  }

  // A member, so each test has its own directory, and files opened in a test body are gone before
  // the directory is.
  support::TempDir dir;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, ReadLineTakesEveryKindOfLineEnd) {
  // 127 characters and the CR make 128, so the LF is the first byte of the next buffer and must
  // still belong to the same line end.
  const std::string longLine(127, 'a');  // its CR LF straddles the 128-byte buffer
  // CR LF is one line end, and a lone CR or LF is one each; LF followed by CR is therefore two. In
  // the second case CR LF, LF and CR follow the end of the first line, which gives three empty
  // lines. A line end at the end of the file adds no further line, and a last line without one
  // still counts.
  const struct {
    std::string content;
    Lines lines;
  } cases[] = {
      {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
      {"one\r\n\r\n\n\rtwo\r\n", {"one", "", "", "", "two"}},
      {"\n\rx", {"", "", "x"}},
      {longLine + "\r\nnext\r\n", {longLine, "next"}},
      {longLine + "a\r\nnext", {longLine + "a", "next"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    dir.write("lines.txt", c.content);
    EXPECT_EQ(readAll("lines.txt"), c.lines) << c.content;
  }
}

TEST_F(TextFileTest, ALongLineGivesItsFirst255AndTheNextReadTheFollowingLine) {
  std::string longLine;
  for (int i = 0; i < 300; ++i) longLine += static_cast<char>('0' + i % 10);
  dir.write("long.txt", longLine + "\r\nsecond\r\n" + longLine + "\nthird");
  pc::TextFile file(dir.file("long.txt"));
  ASSERT_EQ(file.reset(), 0);
  pc::Text line;
  EXPECT_EQ(file.readLine(line), 0);
  // The 45 characters beyond 255 are dropped up to the line end; they do not come back as a line
  // of their own.
  EXPECT_EQ(line.str(), longLine.substr(0, 255));
  EXPECT_EQ(file.readLine(line), 0);
  EXPECT_EQ(line.str(), "second");
  pc::ShortString<10> shortLine;  // a narrower text keeps its own capacity
  // The limit is that of the text passed in: ten characters are kept and the other 290 skipped.
  EXPECT_EQ(file.readLine(shortLine), 0);
  EXPECT_EQ(shortLine.str(), "0123456789");
  EXPECT_EQ(file.readLine(line), 0);
  EXPECT_EQ(line.str(), "third");
}

TEST_F(TextFileTest, ReadingPastTheEndGivesEmptyLinesWithoutError) {
  dir.write("short.txt", "only\r\n");
  pc::TextFile file(dir.file("short.txt"));
  ASSERT_EQ(file.reset(), 0);
  pc::Text line;
  EXPECT_EQ(file.readLine(line), 0);
  // The line end was taken with the line, so the end shows at once and not only after a read that
  // finds nothing.
  EXPECT_TRUE(file.eof());
  for (int i = 0; i < 3; ++i) {
    // Old contents show that readLine() really empties the line at the end and does not just leave
    // it alone.
    line = "stale";
    EXPECT_EQ(file.readLine(line), 0);
    EXPECT_EQ(line.str(), "");
  }
  char ch = 'x';
  EXPECT_EQ(file.readChar(ch), 0);
  // A single character has no empty value, so the end is given as Ctrl-Z, again without an error.
  EXPECT_EQ(ch, '\x1A');
}

TEST_F(TextFileTest, CtrlZEndsTheFile) {
  dir.write("ctrlz.txt", std::string("one\r\ntwo\x1Athree\r\nfour\r\n"));
  // The text before Ctrl-Z counts as a line although no line end follows it, and nothing after it
  // is read.
  EXPECT_EQ(readAll("ctrlz.txt"), (Lines{"one", "two"}));

  pc::TextFile file(dir.file("ctrlz.txt"));
  ASSERT_EQ(file.reset(), 0);
  pc::Text line;
  file.readLine(line);
  file.readLine(line);
  // The first two lines are taken, so this read meets the Ctrl-Z again and must not go on to the
  // text behind it.
  EXPECT_EQ(file.readLine(line), 0);
  EXPECT_EQ(line.str(), "");
  int next = 0;
  EXPECT_EQ(file.peek(next), 0);
  // Reaching the end is no error for peek(); the value -1 tells it.
  EXPECT_EQ(next, -1);
}

TEST_F(TextFileTest, PiecesGiveTheTextUpToCtrlZWhateverIsTakenOfEach) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('0' + i % 10);
  // The literal is in two parts because a hex escape takes in all hex digits that follow, and the
  // a and f of the next word would count as such.
  dir.write("pieces.txt", text + "\x1A" "after\r\n");
  pc::TextFile file(dir.file("pieces.txt"));
  ASSERT_EQ(file.reset(), 0);
  std::string read;
  std::string_view piece;
  // Taking less than a piece holds gives the rest of it next time.
  while (file.peekPiece(piece) == 0 && !piece.empty()) {
    EXPECT_LE(piece.size(), pc::TextFile::kBufferSize);
    const std::string_view taken = piece.substr(0, 50);
    read += taken;
    // Only skip() moves the position; without it peekPiece() would give the same text again and
    // the loop would not end.
    file.skip(taken.size());
  }
  EXPECT_EQ(read, text);
  EXPECT_EQ(file.peekPiece(piece), 0);
  EXPECT_TRUE(piece.empty());
  EXPECT_TRUE(file.eof());

  ASSERT_EQ(file.close(), 0);
  // On an error the piece has to be emptied too, or a caller could take the old text for new.
  piece = "stale";
  EXPECT_EQ(file.peekPiece(piece), pc::ioerr::kNotOpen);
  EXPECT_TRUE(piece.empty());
}

TEST_F(TextFileTest, RewriteAppendAndWriteLine) {
  pc::TextFile file(dir.file("out.txt"));
  ASSERT_EQ(file.rewrite(), 0);
  EXPECT_EQ(file.writeLine("alpha"), 0);
  EXPECT_EQ(file.write("be"), 0);
  EXPECT_EQ(file.write("ta"), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(dir.read("out.txt"), "alpha\r\nbeta");

  // The file ended without a line end, so gamma continues the line of beta.
  ASSERT_EQ(file.append(), 0);
  EXPECT_EQ(file.writeLine("gamma"), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(dir.read("out.txt"), "alpha\r\nbetagamma\r\n");

  // More than a buffer's worth, flushed on the way and at close.
  std::string big;
  for (int i = 0; i < 1000; ++i) big += static_cast<char>('A' + i % 26);
  ASSERT_EQ(file.rewrite(), 0);
  EXPECT_EQ(file.write(big), 0);
  // After flush() all 1000 characters are in the host file while it stays open, and the next write
  // goes on behind them.
  EXPECT_EQ(file.flush(), 0);
  EXPECT_EQ(dir.read("out.txt"), big);
  EXPECT_EQ(file.writeLine("end"), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(dir.read("out.txt"), big + "end\r\n");
  // The first line end comes after 1003 characters, so the file is a single line, read as its
  // first 255.
  EXPECT_EQ(readAll("out.txt"), (Lines{big.substr(0, 255)}));
}

TEST_F(TextFileTest, AnOpenFileIsWrittenBackWhenItGoesAway) {
  {
    // The inner block destroys the object without a close(), which leaves the writing back to its
    // destructor.
    pc::TextFile file(dir.file("scoped.txt"));
    ASSERT_EQ(file.rewrite(), 0);
    file.writeLine("kept");
  }
  EXPECT_EQ(dir.read("scoped.txt"), "kept\r\n");
}

TEST_F(TextFileTest, ErrorsOfMissingWrongWayAndClosedFiles) {
  // Naming a missing file is no error; opening it is. append() does not create the file either,
  // unlike rewrite().
  pc::TextFile missing(dir.file("missing.txt"));
  EXPECT_EQ(missing.reset(), pc::doserr::kFileNotFound);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.append(), pc::doserr::kFileNotFound);
  EXPECT_FALSE(missing.isOpen());

  pc::Text line;
  char ch;
  pc::TextFile output(dir.file("output.txt"));
  ASSERT_EQ(output.rewrite(), 0);
  EXPECT_EQ(output.readLine(line), pc::ioerr::kNotOpenForInput);
  EXPECT_EQ(output.readChar(ch), pc::ioerr::kNotOpenForInput);

  dir.write("input.txt", "data\r\n");
  pc::TextFile input(dir.file("input.txt"));
  ASSERT_EQ(input.reset(), 0);
  EXPECT_EQ(input.write("x"), pc::ioerr::kNotOpenForOutput);
  EXPECT_EQ(input.writeLine("x"), pc::ioerr::kNotOpenForOutput);
  EXPECT_EQ(input.flush(), pc::ioerr::kNotOpenForOutput);
  EXPECT_EQ(input.readLine(line), 0);  // the failed writes left it readable
  EXPECT_EQ(line.str(), "data");

  // Named but not opened: that the file exists makes no difference.
  pc::TextFile closed(dir.file("input.txt"));
  EXPECT_EQ(closed.readLine(line), pc::ioerr::kNotOpen);
  EXPECT_EQ(closed.readChar(ch), pc::ioerr::kNotOpen);
  EXPECT_EQ(closed.write("x"), pc::ioerr::kNotOpen);
  EXPECT_EQ(closed.writeLine("x"), pc::ioerr::kNotOpen);
  EXPECT_EQ(closed.flush(), pc::ioerr::kNotOpen);
  EXPECT_EQ(closed.close(), pc::ioerr::kNotOpen);
  ASSERT_EQ(input.close(), 0);
  // A second close is reported as an error, not passed over.
  EXPECT_EQ(input.close(), pc::ioerr::kNotOpen);
  EXPECT_EQ(input.readLine(line), pc::ioerr::kNotOpen);
  // None of the refused writes reached the file.
  EXPECT_EQ(dir.read("input.txt"), "data\r\n");
}

// Two nodes write LOGONALL.BAT into one host directory at the same moment:
// two processes rewrite one file, released together, many times over. The
// file always holds one of the two texts whole; the node that loses the
// race is refused with a sharing violation and never writes into the
// other's text.
TEST_F(TextFileTest, TwoProcessesRewritingOneFileLeaveOneTextWhole) {
  constexpr int kRounds = 200;
  constexpr uint16_t kRefused = pc::doserr::kSharingViolation;
  // Gives 28 numbered lines. Padding of 200 makes 9 * 208 + 19 * 209 = 5843 bytes, no padding 9 *
  // 8 + 19 * 9 = 243, so a short text laid over a long one would leave a visible rest.
  auto batchText = [](const std::string& label, std::size_t padding) {
    std::string text;
    for (int line = 1; line <= 28; ++line)
      text += label + std::to_string(line) + std::string(padding, '.') + "\r\n";
    return text;
  };
  // A long text and a short one, many buffers apart.
  const std::string texts[2] = {batchText("FAST ", 200), batchText("SLOW ", 0)};
  const std::string name = dir.file("LOGONALL.BAT");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int start[2];
    // The pipe serves only as a starting gate; no byte is written to it.
    ASSERT_EQ(pipe(start), 0);
    pid_t writers[2];
    for (int n = 0; n < 2; ++n) {
      writers[n] = fork();
      ASSERT_GE(writers[n], 0);
      // The parent goes on to the next fork; what follows runs in the child and ends at _exit().
      if (writers[n] != 0) continue;
      // A read waits while any copy of the write end is open. Each child drops its own here, and
      // the parent closes the last once both children exist.
      close(start[1]);
      char byte;
      (void)!::read(start[0], &byte, 1);  // returns for both when the pipe closes
      pc::TextFile batch(name);
      uint16_t error = batch.rewrite();
      if (error == 0) error = batch.write(texts[n]);
      // Buffered text may reach the file only now, so a failure in close() counts like one in
      // write().
      if (error == 0) error = batch.close();
      // _exit() skips destructors and exit handlers, so the child does not go on into the test
      // framework. 0 is a whole text written, 2 a refusal, 1 any other error.
      _exit(error == 0 ? 0 : error == kRefused ? 2 : 1);
    }
    close(start[0]);
    close(start[1]);
    int outcomes[2];
    for (int n = 0; n < 2; ++n) {
      int status = 0;
      ASSERT_EQ(waitpid(writers[n], &status, 0), writers[n]);
      // A writer ended by a signal becomes -1, which the next check rejects just like 1.
      outcomes[n] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ASSERT_TRUE(outcomes[n] == 0 || outcomes[n] == 2) << "writer " << n << " ended with " << outcomes[n];
    }
    // A refusal means the other writer had the file, so at least one must have succeeded.
    ASSERT_TRUE(outcomes[0] == 0 || outcomes[1] == 0) << "both were refused";
    const std::string written = dir.read("LOGONALL.BAT");
    // With one winner the file must hold that writer's text. If both succeeded, they wrote one
    // after the other and the outcomes do not tell who was last, so either text is right.
    if (outcomes[0] != outcomes[1]) {
      ASSERT_EQ(written, texts[outcomes[0] == 0 ? 0 : 1]);
    } else {
      ASSERT_TRUE(written == texts[0] || written == texts[1]) << written;
    }
  }
}

}  // namespace
