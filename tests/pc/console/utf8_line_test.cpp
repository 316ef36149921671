// The UTF-8 line's translations both ways, and the line over a wire that
// pushes back.
#include "pc/console/utf8_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/console/cp437.h"
#include "pc/lines/loopback.h"

namespace {

using namespace std::string_literals;

// Every call starts a new translator, whose cursor column is unknown. Texts that expect a wrap
// therefore first send a cursor move or a carriage return to fix the column.
std::string out(const std::string& bytes) {
  pc::Utf8Output output;
  std::string wire;
  for (char ch : bytes) output.translate(static_cast<uint8_t>(ch), wire);
  return wire;
}

// Each string stands for one read, and a single translator takes them all, so a sequence begun in
// one read can be finished by the next.
std::string in(const std::vector<std::string>& reads) {
  pc::Utf8Input input;
  std::string cp437;
  for (const std::string& read : reads)
    input.translate(reinterpret_cast<const uint8_t*>(read.data()), read.size(), cp437);
  return cp437;
}

TEST(Utf8LineTest, EveryCodeGoesOutAsItsGlyphAndTheTypableOnesComeBack) {
  // These codes act on a terminal instead of showing a glyph, so both directions pass them as they
  // are.
  const std::string acting = "\x07\x08\x0A\x0D\x18";
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string byte(1, static_cast<char>(code));
    if (code == 0x1B || code == 0x0C) continue;  // ESC and FF: below
    if (acting.find(static_cast<char>(code)) != std::string::npos) {
      EXPECT_EQ(out(byte), byte);
      EXPECT_EQ(in({byte}), byte);
      continue;
    }
    const std::string wire = out(byte);
    EXPECT_EQ(wire, pc::cp437::glyph(static_cast<uint8_t>(code)));
    // What a caller types comes back as the code, but for the glyphs of
    // the control range, which must not act as control keys.
    const bool typable = (code >= 0x20 && code < 0x7F) || code >= 0x80;
    // Three outcomes: 0x80 comes back as itself, 0x01 and 0x7F come back as a question mark, and
    // code 0 comes back as a space.
    EXPECT_EQ(in({wire}), typable ? byte : code == 0 ? " " : "?");
  }
  EXPECT_EQ(out("\x0C"), "\x1b[2J\x1b[H");
}

// The number of question marks matters as much as their presence. C0 AF gives two, one for each
// byte, but the overlong E0 80 AF gives one for the whole form. A sequence cut short costs one
// mark and the byte that cut it is read afresh, so C3 C3 A9 becomes a mark and then 0x82.
TEST(Utf8LineTest, CallersUtf8BecomesCp437AcrossReadsAndBadInputBecomesQuestionMarks) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string cp437;
  } cases[] = {
      {"a box corner and an accent", {"\xe2\x95\x94\xc3\xa9"}, "\xc9\x82"},
      {"split after the lead byte", {"\xc3", "\xa9"}, "\x82"},
      {"split in three", {"\xe2", "\x95", "\x94x"}, "\xc9x"},
      {"no CP437 form", {"\xe2\x82\xac \xf0\x9f\x98\x80"}, "? ?"},
      {"a stray continuation byte", {"a\x80z"}, "a?z"},
      {"an overlong slash", {"\xc0\xaf"}, "??"},
      {"an overlong three-byte form", {"\xe0\x80\xaf"}, "?"},
      {"a surrogate", {"\xed\xa0\x80"}, "?"},
      {"beyond U+10FFFF", {"\xf4\x90\x80\x80"}, "?"},
      {"bytes no UTF-8 has", {"\xf5\xfe\xff"}, "???"},
      {"cut short by a letter in the next read", {"\xe2\x95", "A"}, "?A"},
      {"cut short by another lead byte", {"\xc3\xc3\xa9"}, "?\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(in(c.reads), c.cp437);
  }
}

// The wrap cases depend on the column being followed through text, moves and save or restore. From
// column 76, five letters fill column 80 and a line break is added at once, where an xterm would
// wait for the next character. Colour sequences go out whole, starting from a reset, so the
// translator must remember the colours in force: reverse after 37;44 becomes 34;47.
TEST(Utf8LineTest, TheBbsTerminalsHabitsBecomeWhatAnXtermShowsTheSameWay) {
  // From column 1 the last of these letters lands in column 80, the exact point where the wrap is
  // due.
  const std::string row80(80, 'x');
  const struct {
    const char* what;
    std::string door;
    std::string wire;
  } cases[] = {
      {"a clear of the screen homes", "\x1b[2J", "\x1b[2J\x1b[H"},
      {"a bare clear is of the whole screen", "\x1b[J", "\x1b[2J\x1b[H"},
      {"a clear below is left alone", "\x1b[0J", "\x1b[0J"},
      {"column 80 wraps at once", "\x1b[1;1H" + row80 + "\r\ny", "\x1b[1;1H" + row80 + "\r\n\r\ny"},
      {"a row one short does not", "\r" + std::string(79, 'x') + "\r\n",
       "\r" + std::string(79, 'x') + "\r\n"},
      {"from a column the door moved to", "\x1b[3;76Habcde", "\x1b[3;76Habcde\r\n"},
      {"glyphs count one column each", "\x1b[1;79H\xc4\xcd", "\x1b[1;79H\u2500\u2550\r\n"},
      {"moves right and back", "\x1b[1;70H\x1b[5C\x1b[2Dxxxxxxxx", "\x1b[1;70H\x1b[5C\x1b[2Dxxxxxxxx\r\n"},
      {"a restored column", "\x1b[1;79H\x1b[s\x1b[1;1H\x1b[uab", "\x1b[1;79H\x1b[s\x1b[1;1H\x1b[uab\r\n"},
      {"an unknown column never wraps", row80 + "y", row80 + "y"},
      {"a column lost to an unknown sequence", "\x1b[1;1H\x1b[6n" + row80, "\x1b[1;1H\x1b[6n" + row80},
      {"bright and blinking", "\x1b[1;5;33;41m", "\x1b[0;93;41;5m"},
      {"reverse", "\x1b[0;37;44m\x1b[7m", "\x1b[0;37;44m\x1b[0;34;47m"},
      {"the sysop's screen takes a bare SGR as bold", "\x1b[m", "\x1b[0;97;40m"},
      {"a sequence that is not one goes as it came", "\x1b(B", "\x1b(B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(out(c.door), c.wire);
  }
}

TEST(Utf8LineTest, AZmodemTransferPassesUntouchedAndTheTextAfterItIsTranslatedAgain) {
  // A hex header starts it; the sender's ZFIN and "OO" end it.
  const std::string start =
      "rz\r**\x18"
      "B00000000000000\r\x8a\x11";
  // The s suffix keeps the zero bytes, at the first of which a plain literal would end. The
  // literal is split before the A because a hex escape would otherwise take it as another digit.
  // C9 and CD would become box glyphs if the transfer were translated.
  const std::string data =
      "*\x18"
      "A\x0a\x00\x00\x00\x00\xc9\xcd\xff"s;
  const std::string finish =
      "**\x18"
      "B0800000000022d\r\x8aOO";
  EXPECT_EQ(out(start + data + finish + "\xc9"), start + data + finish + "\u2554");
  // A cancelled one ends with the run of CANs.
  const std::string cancel(8, '\x18');
  // The single CAN inside the header of the start must not end the transfer; the run of eight
  // does.
  EXPECT_EQ(out(start + cancel + "\xc9"), start + cancel + "\u2554");

  // The caller's side of a transfer comes in untouched too.
  auto wire = std::make_shared<pc::LoopbackLine>();
  auto line = pc::makeUtf8Line(wire);
  // Sending the header out is what switches the reading side as well, so this write must come
  // before the read.
  line->write(reinterpret_cast<const uint8_t*>(start.data()), start.size());
  wire->peerSends("\xff\x80\xc3");
  uint8_t got[8];
  // Translated, these bytes would give two question marks, with the C3 held back as an unfinished
  // sequence.
  ASSERT_EQ(line->read(got, sizeof got), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "\xff\x80\xc3");
}

TEST(Utf8LineTest, TheLineTakesWhatTheWireTakesAndHoldsTheRest) {
  auto wire = std::make_shared<pc::LoopbackLine>();
  auto line = pc::makeUtf8Line(wire);
  // Four bytes are one glyph and the first byte of the next, so the limit falls inside a sequence.
  wire->setOutputLimit(4);
  const std::string text = "\xc9\xcd\xbb";  // three glyphs of three bytes each
  // The first glyph fits; the second is taken but held, so nothing more is.
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 2u);
  EXPECT_FALSE(line->clearToSend());
  // While bytes are held the line accepts nothing, and the caller must offer the third code again.
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(text.data()) + 2, 1), 0u);
  EXPECT_EQ(wire->takeSent(), "\u2554\xe2");
  // Taking what was sent made room on the wire, so the two held bytes can go and the line is clear
  // again.
  line->flush();
  EXPECT_TRUE(line->clearToSend());
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(text.data()) + 2, 1), 1u);
  // The two bytes left of the second glyph come first, then the two of the third that still fit in
  // four; its last byte waits for the next flush.
  EXPECT_EQ(wire->takeSent(), "\x95\x90\xe2\x95");
  line->flush();
  EXPECT_EQ(wire->takeSent(), "\x97");

  // Reading: never more than asked, and a sequence split by the caller's
  // reads is put together.
  wire->peerSends("ab\xc3");
  uint8_t got[8];
  ASSERT_EQ(line->read(got, 1), 1u);
  EXPECT_EQ(got[0], 'a');
  // The count is 1 although two bytes were waiting: the lead byte C3 is kept inside the line until
  // A9 arrives.
  ASSERT_EQ(line->read(got, 8), 1u);
  EXPECT_EQ(got[0], 'b');
  wire->peerSends("\xa9");
  ASSERT_EQ(line->read(got, 8), 1u);
  EXPECT_EQ(got[0], 0x82);
  EXPECT_FALSE(line->readable());
}

}  // namespace
