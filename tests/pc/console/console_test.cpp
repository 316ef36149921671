#include "pc/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "patience.h"
#include "pc/board/program_runner.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/memory.h"
#include "pc/chips/video.h"
#include "pc/console/cp437.h"
#include "pc/console/headless.h"
#include "pc/console/keys.h"
#include "pc/console/render.h"
#include "pc/console/screen_text.h"
#include "pc/console/tty.h"
#include "pc/io/io.h"

namespace pc {

bool operator==(const Keystroke& a, const Keystroke& b) {
  return a.character == b.character && a.scanCode == b.scanCode && a.shiftFlags == b.shiftFlags;
}
void PrintTo(const Keystroke& k, std::ostream* os) {
  *os << "{" << int(k.character) << ", " << int(k.scanCode) << ", 0x" << std::hex << int(k.shiftFlags)
      << std::dec << "}";
}

namespace {

constexpr uint8_t S = shift::kLeftShift;
constexpr uint8_t C = shift::kCtrl;
constexpr uint8_t A = shift::kAlt;

// ---------------------------------------------------------------- keys

struct KeyCase {
  const char* term;
  std::string bytes;
  std::vector<Keystroke> keys;
};

std::vector<Keystroke> decodeAll(const std::string& term, const std::string& bytes) {
  KeyDecoder decoder(term);
  std::vector<Keystroke> keys = decoder.feed(bytes);
  std::vector<Keystroke> rest = decoder.flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

TEST(KeyDecoder, TerminalSequencesGivePcKeystrokes) {
  using namespace std::string_literals;
  const KeyCase cases[] = {
      // Main keys: character, scan code, Shift for shifted characters.
      {"xterm", "a", {{'a', 30}}},
      {"xterm", "A", {{'A', 30, S}}},
      {"xterm", "1!", {{'1', 2}, {'!', 2, S}}},
      {"xterm", " /?", {{' ', 57}, {'/', 53}, {'?', 53, S}}},
      {"xterm", "\r", {{13, 28}}},
      {"xterm", "\x1b", {{27, 1}}},
      {"xterm", "\x7f", {{8, 14}}},
      {"xterm", "\x08", {{8, 14, C}}},
      {"xterm", "\t", {{9, 15}}},
      {"xterm", "\x1b[Z", {{0, 15, S}}},
      // Ctrl: control characters with the letter's scan code.
      {"xterm", "\x01\x03\x1a", {{1, 30, C}, {3, 46, C}, {26, 44, C}}},
      {"xterm", "\x1c\x1d", {{28, 43, C}, {29, 27, C}}},
      {"xterm", "\x00"s, {{0, 3, C}}},
      // Function keys in all four forms.
      {"xterm", "\x1bOP", {{0, 59}}},
      {"xterm", "\x1b[21~", {{0, 68}}},
      {"xterm", "\x1b[23~\x1b[24~", {{0, 133}, {0, 134}}},
      {"xterm", "\x1b[1;2P", {{0, 84, S}}},
      {"xterm", "\x1b[21;2~", {{0, 93, S}}},
      {"xterm", "\x1b[1;5P", {{0, 94, C}}},
      {"xterm", "\x1b[21;5~", {{0, 103, C}}},
      {"xterm", "\x1b[1;3P", {{0, 104, A}}},
      {"xterm", "\x1b[21;3~", {{0, 113, A}}},
      {"xterm", "\x1b[23;2~\x1b[24;5~\x1b[24;3~", {{0, 135, S}, {0, 138, C}, {0, 140, A}}},
      {"xterm", "\x1b[1;6Q", {{0, 95, C | S}}},
      // Cursor and editing keys.
      {"xterm", "\x1b[A\x1bOA\x1b[B\x1b[C\x1b[D", {{0, 72}, {0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"xterm", "\x1bOH\x1bOF\x1b[1~\x1b[4~", {{0, 71}, {0, 79}, {0, 71}, {0, 79}}},
      {"xterm", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {{0, 73}, {0, 81}, {0, 82}, {0, 83}}},
      {"xterm", "\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D", {{0, 72, S}, {0, 80, S}, {0, 77, S}, {0, 75, S}}},
      {"xterm", "\x1b[2;2~\x1b[1;2H\x1b[3;2~\x1b[1;2F", {{0, 82, S}, {0, 71, S}, {0, 83, S}, {0, 79, S}}},
      {"xterm", "\x1b[5;2~\x1b[6;2~", {{0, 73, S}, {0, 81, S}}},
      {"xterm",
       "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
       {{0, 115, C}, {0, 116, C}, {0, 119, C}, {0, 117, C}, {0, 132, C}, {0, 118, C}}},
      {"xterm", "\x1b[1;5A", {{0, 72, C}}},
      // Alt (ESC, \033, before the key): the letter rows' scan codes, the
      // digit row's 120..131.
      {"xterm",
       "\033c\033q\033p\033a\033l\033z\033m",
       {{0, 46, A}, {0, 16, A}, {0, 25, A}, {0, 30, A}, {0, 38, A}, {0, 44, A}, {0, 50, A}}},
      {"xterm", "\x1bH", {{0, 35, A}}},
      {"xterm", "\0331\0330\033=", {{0, 120, A}, {0, 129, A}, {0, 131, A}}},
      {"xterm", "\x1b\x1b", {{27, 1}, {27, 1}}},
      // Non-ASCII characters come in as UTF-8 and go to code page 437.
      {"xterm", "\xc3\xa9\xe2\x96\x91", {{0x82, 0}, {0xB0, 0}}},
      {"xterm", "\xe2\x82\xac", {}},
      {"xterm", "ab\x1bOPc", {{'a', 30}, {'b', 48}, {0, 59}, {'c', 46}}},
      // The Linux console's F1..F5 are understood whatever TERM says.
      {"xterm", "\x1b[[A\x1b[[E", {{0, 59}, {0, 63}}},
      // tmux and screen.
      {"tmux-256color", "\x1b[1~\x1b[4~\x1bOP", {{0, 71}, {0, 79}, {0, 59}}},
      {"tmux-256color", "\x1b[1;2P\x1b[1;2A\033c", {{0, 84, S}, {0, 72, S}, {0, 46, A}}},
      {"tmux-256color", "\x1b[23;5~\x1b[6;2~", {{0, 137, C}, {0, 81, S}}},
      {"screen", "\x1b[1~\x1b[4~\x1bOA\x1b[21~", {{0, 71}, {0, 79}, {0, 72}, {0, 68}}},
      {"screen", "\x1b[1;2B\x1b[1;3P", {{0, 80, S}, {0, 104, A}}},
      // The Linux console: F1..F5, and Shift+F3..F10 sent as F13..F20.
      {"linux", "\x1b[[A\x1b[[E\x1b[17~\x1b[21~", {{0, 59}, {0, 63}, {0, 64}, {0, 68}}},
      {"linux", "\x1b[25~\x1b[34~", {{0, 86, S}, {0, 93, S}}},
      {"linux", "\x1b[1~\x1b[4~\x1b[A\x1b[3~", {{0, 71}, {0, 79}, {0, 72}, {0, 83}}},
      {"linux", "\x1b\t\x7f", {{0, 15, S}, {8, 14}}},
      // A key with its modifiers and character (27;modifiers;character),
      // and such a sequence short of its parameters, which is no key.
      {"xterm", "\x1b[27;5;97~", {{1, 30, C}}},
      {"linux", "\x1b[27~x", {{'x', 45}}},
      {"xterm", "\x1b[027;5~", {}},
      {"xterm", "\x1b[27;;;~\x1b[27;5;;~\x1b[27;;97~x", {{'x', 45}}},
      // A parameter past the largest character code, which would wrap, is
      // no key; the key after it still is.
      {"xterm", "\x1b[11111111111111111111u\x1b[A", {{0, 72}}},
      {"xterm", "\x1b[27;5;11111111111111111111~x", {{'x', 45}}},
      // An unknown terminal type still has the usual sequences.
      {"no-such-terminal", "\x1b[1;2P\x1b[A", {{0, 84, S}, {0, 72}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + testing::PrintToString(c.bytes));
    EXPECT_EQ(decodeAll(c.term, c.bytes), c.keys);
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
  KeyDecoder decoder("xterm");
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_TRUE(decoder.waiting());
  EXPECT_GT(decoder.waitMillis(), 0);
  EXPECT_EQ(decoder.feed("OP"), (std::vector<Keystroke>{{0, 59}}));
  EXPECT_FALSE(decoder.waiting());

  EXPECT_TRUE(decoder.feed("\x1b[1;").empty());
  EXPECT_EQ(decoder.feed("2A"), (std::vector<Keystroke>{{0, 72, S}}));

  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_EQ(decoder.flush(), (std::vector<Keystroke>{{27, 1}}));
  EXPECT_FALSE(decoder.waiting());
}

TEST(KeyDecoder, InputLongerThanTheDecodersBufferIsAllDecoded) {
  KeyDecoder decoder("xterm");
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += "x\x1bOQ";
  std::vector<Keystroke> keys = decoder.feed(bytes);
  ASSERT_EQ(keys.size(), 600u);
  EXPECT_EQ(keys[598], (Keystroke{'x', 45}));
  EXPECT_EQ(keys[599], (Keystroke{0, 60}));
}

// Where the terminal's reads end does not change the keys.
TEST(KeyDecoder, ReadsEndingMidSequenceGiveTheSameKeys) {
  struct Case {
    const char* term;
    std::string bytes;
    std::size_t readSize;
  };
  const Case cases[] = {
      // A key with its modifiers and character, short of its parameters.
      {"linux", "\x1b[27~", 4},
      {"xterm", "\x1b[027;5~a", 3},
      {"xterm", "\x1b[27;5~\x1b[27;5;97~", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + testing::PrintToString(c.bytes));
    KeyDecoder decoder(c.term);
    std::vector<Keystroke> keys;
    for (std::size_t at = 0; at < c.bytes.size(); at += c.readSize) {
      std::vector<Keystroke> more = decoder.feed(std::string_view(c.bytes).substr(at, c.readSize));
      keys.insert(keys.end(), more.begin(), more.end());
    }
    std::vector<Keystroke> rest = decoder.flush();
    keys.insert(keys.end(), rest.begin(), rest.end());
    EXPECT_EQ(keys, decodeAll(c.term, c.bytes));
  }
}

// Reports, and sequences no key sends, give no keys and leave the keys
// around them alone, whether they come in one read or byte by byte (termkey
// alone crashes on some of them or reads parameters it never set).
// Esc held down, or a paste of ESC bytes: each press is an Esc, however
// the terminal's reads split the run, and a run of hundreds (which the key
// library once read past its buffer) is no different.
TEST(KeyDecoder, ARunOfEscsIsEscPressedAgainAndAgain) {
  for (std::size_t run : {3u, 130u, 300u}) {
    SCOPED_TRACE(run);
    const std::string bytes = std::string(run, '\x1b') + "x";
    const std::vector<Keystroke> whole = decodeAll("xterm", bytes);
    // The last ESC, or the last two, go with the x as Alt+x.
    ASSERT_GE(whole.size(), run - 1);
    EXPECT_EQ(whole.back(), (Keystroke{0, 45, pc::shift::kAlt}));
    for (std::size_t i = 0; i + 1 < whole.size(); ++i) ASSERT_EQ(whole[i], (Keystroke{0x1b, 1})) << i;
    for (std::size_t readSize : {1u, 12u}) {
      KeyDecoder decoder("xterm");
      std::vector<Keystroke> pieces;
      for (std::size_t at = 0; at < bytes.size(); at += readSize) {
        std::vector<Keystroke> more = decoder.feed(std::string_view(bytes).substr(at, readSize));
        pieces.insert(pieces.end(), more.begin(), more.end());
      }
      std::vector<Keystroke> rest = decoder.flush();
      pieces.insert(pieces.end(), rest.begin(), rest.end());
      EXPECT_EQ(pieces, whole) << "reads of " << readSize;
    }
  }
}

TEST(KeyDecoder, SequencesThatAreNoKeysAreDropped) {
  const std::string sequences[] = {
      "\x1b['R",
      "\x1b[ A",
      "\x1b[1;2$P",
      "\x1b[?A",
      "\x1b[?1;2R",
      "\x1b[<0;10;5M",
      "\x9b'R",
      "\x1b[~",
      "\x1b[;5~",
      "\x1b[u",
      "\x1b[;u",
      "\x1b[?1$y",
      "\x1b[" + std::string(40, '1') + "A",
  };
  for (const char* term : {"xterm", "tmux-256color", "linux"}) {
    for (const std::string& sequence : sequences) {
      SCOPED_TRACE(std::string(term) + " " + testing::PrintToString(sequence));
      const std::string bytes = "a" + sequence + "b\x1b[2~";
      const std::vector<Keystroke> expected{{'a', 30}, {'b', 48}, {0, 82}};
      EXPECT_EQ(decodeAll(term, bytes), expected);
      KeyDecoder decoder(term);
      std::vector<Keystroke> keys;
      for (char byte : bytes) {
        std::vector<Keystroke> more = decoder.feed(std::string(1, byte));
        keys.insert(keys.end(), more.begin(), more.end());
      }
      EXPECT_EQ(keys, expected);
      EXPECT_FALSE(decoder.waiting());
    }
  }
}

TEST(KeyDecoder, AltWithALinuxFunctionKeyReadInTwoParts) {
  for (const char* term : {"linux", "xterm"}) {
    SCOPED_TRACE(term);
    KeyDecoder decoder(term);
    EXPECT_TRUE(decoder.feed("\x1b\x1b[[").empty());
    EXPECT_EQ(decoder.feed("E"), (std::vector<Keystroke>{{0, 108, A}}));
  }
}

TEST(KeyDecoder, OneByteCsiOnlyOutsideUtf8Characters) {
  // U+255B is E2 95 9B: its last byte is not the one-byte CSI.
  EXPECT_EQ(decodeAll("xterm", "\xe2\x95\x9b A"),
            (std::vector<Keystroke>{{0xBE, 0}, {' ', 57}, {'A', 30, S}}));
  EXPECT_EQ(decodeAll("xterm",
                      "\x9b"
                      "A"),
            (std::vector<Keystroke>{{0, 72}}));
}

// ------------------------------------------------------------ rendering

TEST(Cp437, GlyphsAsUtf8) {
  EXPECT_EQ(cp437::glyph(0xC4), "\u2500");
  EXPECT_EQ(cp437::glyph(0x04), "\u2666");
  EXPECT_EQ(cp437::glyph(0xB1), "\u2592");
  EXPECT_EQ(cp437::glyph(0x18), "\u2191");
  EXPECT_EQ(cp437::glyph(0x7F), "\u2302");
  EXPECT_EQ(cp437::glyph(0xFF), "\u00A0");
  EXPECT_EQ(cp437::glyph(0x00), " ");
  EXPECT_EQ(cp437::glyph('A'), "A");
  EXPECT_EQ(cp437::fromUnicode(U'\u2500'), 0xC4);
  EXPECT_EQ(cp437::fromUnicode(U'A'), 'A');
  EXPECT_EQ(cp437::fromUnicode(U'\u2666'), std::nullopt);  // control-range glyphs are not typed
  std::string four;
  cp437::appendUtf8(four, U'\U0001F600');
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

class RenderTest : public testing::Test {
 protected:
  void SetUp() override {
    video.reset(pc::Adapter::vga);
    renderer.render(video, {});
  }
  std::string render(TerminalSize size = {}) { return std::string(renderer.render(video, size)); }

  Video video;
  ScreenRenderer renderer;
};

TEST_F(RenderTest, FirstFrameIsAFullRedraw) {
  ScreenRenderer fresh;
  std::string out(fresh.render(video, {}));
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[0;37;40m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[1;1H\x1b[?25h");
}

TEST_F(RenderTest, UnchangedScreenSendsNothing) { EXPECT_EQ(render(), ""); }

TEST_F(RenderTest, OneChangedCellIsOneMoveAndItsGlyph) {
  video.put(10, 5, 'X', 0x07);
  EXPECT_EQ(render(), "\x1b[6;11HX\x1b[1;1H");
  video.put(10, 5, 'Y', 0x07);
  video.put(11, 5, 0xC4, 0x07);
  video.setCursor(12, 5);
  EXPECT_EQ(render(), "\x1b[6;11HY\u2500");  // the cursor is already where it belongs
}

TEST_F(RenderTest, AttributesBecomeOneSgrEach) {
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x4F, "\x1b[0;97;41m"},    // white on red
      {0x03, "\x1b[0;36;40m"},    // cyan on black
      {0x60, "\x1b[0;30;43m"},    // black on brown
      {0x8C, "\x1b[0;91;40;5m"},  // blinking light red
      {0x59, "\x1b[0;94;45m"},    // light blue on magenta
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.attr));
    video.put(0, 3, 0x04, c.attr);
    video.put(1, 3, 0xB1, c.attr);
    EXPECT_EQ(render(), std::string("\x1b[4;1H") + c.sgr + "\u2666\u2592\x1b[1;1H");
  }
}

TEST_F(RenderTest, HiddenCursorIsHiddenOnTheTerminal) {
  video.setCursorShape(0x20, 0x00);
  EXPECT_EQ(render(), "\x1b[?25l");
  video.setCursor(5, 5);
  EXPECT_EQ(render(), "");
  video.setCursorShape(6, 7);
  EXPECT_EQ(render(), "\x1b[6;6H\x1b[?25h");
}

TEST_F(RenderTest, ModeChangeAndInvalidateRedrawEverything) {
  video.setTallFont(true);
  std::string tall = render();
  EXPECT_EQ(tall.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(tall.find("\x1b[50;1H"), std::string::npos);
  renderer.invalidate();
  EXPECT_EQ(render(), tall);
}

TEST_F(RenderTest, ANarrowTerminalGetsTheColumnsThatFit) {
  video.put(39, 9, 'Q', 0x07);
  video.put(40, 9, 'Z', 0x07);
  video.setCursor(60, 3);
  std::string out = render({25, 40});
  EXPECT_NE(out.find('Q'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos);
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    int row = 0;
    int column = 0;
    char final = 0;
    if (std::sscanf(out.c_str() + at, "\x1b[%d;%d%c", &row, &column, &final) == 3 && final == 'H') {
      EXPECT_LE(column, 40);
    }
  }
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);  // the cursor is off the terminal
  EXPECT_EQ(render({25, 40}), "");
  EXPECT_EQ(render({24, 80}).rfind("\x1b[0m\x1b[2J", 0), 0u);  // resized: full redraw
}

// A terminal's screen as the renderer's output leaves it: cursor moves,
// clears, and one cell per character (SGR and modes ignored).
class TerminalGrid {
 public:
  TerminalGrid(int rows, int columns) : rows_(rows), columns_(columns) { clear(); }
  void take(std::string_view out) {
    for (std::size_t i = 0; i < out.size();) {
      if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
        std::size_t end = out.find_first_of("HJmhl", i + 2);
        std::string parameters(out.substr(i + 2, end - i - 2));
        if (out[end] == 'H') std::sscanf(parameters.c_str(), "%d;%d", &row_, &column_);
        if (out[end] == 'J') clear();
        i = end + 1;
        continue;
      }
      std::size_t length = (out[i] & 0x80) == 0      ? 1
                           : (out[i] & 0xE0) == 0xC0 ? 2
                           : (out[i] & 0xF0) == 0xE0 ? 3
                                                     : 4;
      if (row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_)
        cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = out[i];
      ++column_;
      i += length;
    }
  }
  // The first character of each row, top to bottom.
  std::string firstColumn() const {
    std::string column;
    for (const std::string& row : cells_) column += row[0];
    return column;
  }
  std::string row(int row) const { return cells_[static_cast<std::size_t>(row - 1)]; }

 private:
  void clear() {
    cells_.assign(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(columns_), ' '));
  }
  int rows_, columns_;
  int row_ = 1, column_ = 1;
  std::vector<std::string> cells_;
};

TEST_F(RenderTest, AShortTerminalKeepsTheBarRowsAndTheCursorsRowInView) {
  video.setTallFont(true);
  // Each row marked in its first cell: rows 1..50 as 'A'.. in order.
  for (int row = 0; row < 50; ++row) video.put(0, row, static_cast<uint8_t>('A' + row), 0x07);
  const std::string marks = [] {
    std::string all;
    for (int row = 0; row < 50; ++row) all += static_cast<char>('A' + row);
    return all;
  }();
  TerminalGrid grid(24, 80);
  struct Case {
    int cursorRow;  // 0-based screen row
    int bandTop;    // 0-based screen row at terminal row 3
  };
  // 21 band rows between the two bar rows and the notice.
  const Case cases[] = {{10, 2}, {22, 2}, {23, 3}, {40, 20}, {30, 20}, {20, 20}, {1, 20}, {49, 29}, {5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursorRow);
    video.setCursor(7, c.cursorRow);
    grid.take(render({24, 80}));
    EXPECT_EQ(grid.firstColumn().substr(0, 23),
              marks.substr(0, 2) + marks.substr(static_cast<std::size_t>(c.bandTop), 21));
    EXPECT_EQ(grid.row(24),
              (" Screen of 50 lines: rows 1-2 and " + std::to_string(c.bandTop + 1) + "-" +
               std::to_string(c.bandTop + 21) + " shown; make the terminal 50 rows tall for all")
                  .append(80, ' ')
                  .substr(0, 80));
  }
  // A terminal that holds the whole screen shows it all, with nothing
  // below its last row, from 50 lines back to 25.
  TerminalGrid tall(60, 80);
  tall.take(render({60, 80}));
  EXPECT_EQ(tall.firstColumn(), marks + std::string(10, ' '));
  video.setTallFont(false);
  for (int row = 0; row < 25; ++row) video.put(0, row, static_cast<uint8_t>('a' + row % 26), 0x07);
  tall.take(render({60, 80}));
  EXPECT_EQ(tall.firstColumn(), "abcdefghijklmnopqrstuvwxy" + std::string(35, ' '));
}

TEST(ScreenText, RowsWithTrailingBlanksRemoved) {
  Video video;
  video.reset(pc::Adapter::vga);
  const char* hello = "Hello";
  for (int i = 0; hello[i]; ++i) video.put(i, 0, hello[i], 0x07);
  video.put(2, 1, 0xC4, 0x1F);
  video.put(3, 1, 0x00, 0x07);
  video.put(0, 2, 0x00, 0x07);
  video.put(1, 2, 'a', 0x07);
  video.put(79, 24, 'e', 0x07);
  std::string expected = "Hello\n  \u2500\n a";
  expected += std::string(22, '\n');
  expected += std::string(79, ' ') + "e";
  EXPECT_EQ(screenText(video), expected);
}

// ----------------------------------------------------------- tty console

class TtyConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcgetattr(slave, &original), 0);
    video.reset(pc::Adapter::vga);
  }
  void TearDown() override {
    console.reset();
    close(slave);
    close(master);
  }

  // Reads what the console sent until marker has arrived.
  std::string readUntil(const std::string& marker) {
    std::string got;
    char buffer[4096];
    while (got.find(marker) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, support::kPatienceMillis) <= 0) break;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, support::kPatienceMillis), 1);
  }
  void expectOriginalMode() {
    termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_iflag, original.c_iflag);
    EXPECT_EQ(now.c_oflag, original.c_oflag);
    EXPECT_EQ(now.c_cflag, original.c_cflag);
    EXPECT_EQ(now.c_lflag, original.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, original.c_cc, sizeof now.c_cc), 0);
  }
  void expectRawMode() {
    termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_cc[VMIN], 0);
  }

  int master = -1;
  int slave = -1;
  termios original{};
  Video video;
  Keyboard keyboard;
  std::unique_ptr<Console> console;
};

TEST_F(TtyConsoleTest, NotATerminalGivesNoConsole) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(makeTtyConsole(pipeFds[0], pipeFds[1]), nullptr);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(TtyConsoleTest, TakesTheTerminalAndGivesItBack) {
  console = makeTtyConsole(slave, slave);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->inputFd(), slave);
  expectRawMode();
  std::string entered = readUntil("\x1b[?7l");
  EXPECT_NE(entered.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(entered.find("\x1b[?25l"), std::string::npos);

  console->restore();
  expectOriginalMode();
  std::string left = readUntil("\x1b[?1049l");
  EXPECT_NE(left.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(left.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(left.find("\x1b[?7h"), std::string::npos);

  // A second restore, and a render or bell after it, send nothing.
  console->restore();
  console->render(video);
  console->beep();
  ASSERT_EQ(write(slave, "end", 3), 3);
  EXPECT_EQ(readUntil("end"), "end");
  expectOriginalMode();
}

TEST_F(TtyConsoleTest, FinalScreenIsShownOnTheTerminalsOwnScreen) {
  // Each line ends in CR LF on the terminal, whether its output mode adds
  // the CR or not.
  for (bool addsCr : {true, false}) {
    SCOPED_TRACE(addsCr ? "ONLCR" : "no output processing");
    termios mode = original;
    if (!addsCr) mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    console = makeTtyConsole(slave, slave);
    ASSERT_NE(console, nullptr);
    readUntil("\x1b[?7l");
    console->restore();
    EXPECT_TRUE(console->showAfterRestore("ERROR #1\n\n Use -?"));
    std::string shown = readUntil(" Use -?\r\n");
    std::size_t left = shown.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(left + 8), "ERROR #1\r\n\r\n Use -?\r\n");
    console.reset();
  }
  EXPECT_FALSE(makeHeadlessConsole()->showAfterRestore("ERROR #1"));
}

TEST_F(TtyConsoleTest, SuspendAndResumeAroundAChild) {
  console = makeTtyConsole(slave, slave);
  ASSERT_NE(console, nullptr);
  readUntil("\x1b[?7l");
  console->render(video);
  readUntil("\x1b[?25h");
  console->suspend();
  expectOriginalMode();
  readUntil("\x1b[?1049l");
  console->resume();
  expectRawMode();
  readUntil("\x1b[?7l");
  video.put(0, 0, 0xC4, 0x07);
  console->render(video);
  std::string redraw = readUntil("\x1b[?25h");
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);  // a full redraw, not just the cell
  EXPECT_NE(redraw.find("\u2500"), std::string::npos);
}

TEST_F(TtyConsoleTest, KeysTypedReachTheKeyboard) {
  console = makeTtyConsole(slave, slave);
  ASSERT_NE(console, nullptr);
  type("\x1bOPa\x03");
  console->takeInput(keyboard);
  EXPECT_EQ(keyboard.pop(), (Keystroke{0, 59}));
  EXPECT_EQ(keyboard.pop(), (Keystroke{'a', 30}));
  EXPECT_EQ(keyboard.pop(), (Keystroke{3, 46, C}));  // Ctrl-C is a key, not a signal
  EXPECT_TRUE(keyboard.empty());

  type("\x1b");  // nothing follows: the Esc key itself
  console->takeInput(keyboard);
  EXPECT_EQ(keyboard.pop(), (Keystroke{27, 1}));
}

// A burst longer than the buffer: F1's sequence and a UTF-8 character lie
// across the places where it fills.
TEST_F(TtyConsoleTest, KeysBeyondAFullBufferWaitInTheTerminalAndNoneIsLost) {
  console = makeTtyConsole(slave, slave);
  ASSERT_NE(console, nullptr);
  type("abcdefghijklmn\x1bOPopqrstuvwxyz0123\xc3\xa9!");
  console->takeInput(keyboard);
  EXPECT_TRUE(keyboard.full());
  EXPECT_TRUE(console->keysWaiting());
  EXPECT_EQ(console->inputFd(), -1) << "nothing to wait for while there is no room";
  std::string characters;
  std::vector<uint8_t> scans;
  for (int look = 0; look < 10 && !(keyboard.empty() && !console->keysWaiting()); ++look) {
    // The program takes a few keys between two looks.
    for (int i = 0; i < 4 && !keyboard.empty(); ++i) {
      Keystroke key = *keyboard.pop();
      characters += static_cast<char>(key.character);
      scans.push_back(key.scanCode);
    }
    console->takeInput(keyboard);
  }
  while (auto key = keyboard.pop()) characters += static_cast<char>(key->character);
  EXPECT_EQ(characters, std::string("abcdefghijklmn\0opqrstuvwxyz0123\x82!", 33));
  ASSERT_GT(scans.size(), 14u);
  EXPECT_EQ(scans[14], 59) << "F1";
  EXPECT_FALSE(console->keysWaiting());
  EXPECT_EQ(console->inputFd(), slave);
}

// A thread's scheduling state from its /proc stat line: 'R' running, 'S'
// sleeping in a wait...
char threadState(const std::string& statPath) {
  FILE* file = std::fopen(statPath.c_str(), "r");
  if (file == nullptr) return '?';
  char line[512] = {};
  std::size_t n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  const char* end = std::strrchr(line, ')');
  return end != nullptr && end + 2 < line + n ? end[2] : '?';
}

// A terminal that takes nothing (nobody reads the pseudo-terminal) holds
// the screen's output; a termination signal still ends the program, and
// the console then writes no more to that terminal, so the shut-down
// cannot block on it either.
TEST_F(TtyConsoleTest, TerminationEndsAProgramWhoseTerminalTakesNothing) {
  console = makeTtyConsole(slave, slave);
  ASSERT_NE(console, nullptr);
  std::atomic<bool> ended{false};
  pthread_t program = pthread_self();
  const std::string programState = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
  std::thread signaller([&] {
    // The program sleeps only in its write to the full terminal.
    EXPECT_TRUE(support::waitUntil([&] { return threadState(programState) == 'S'; }));
    // Until the program has ended: a signal now and then, as a sysop
    // repeats a kill; after the patience, the terminal is read, so a
    // failing run ends too.
    bool drained = false;
    support::waitUntil([&] {
      if (!ended) pthread_kill(program, SIGTERM);
      return ended.load();
    });
    while (!ended) {
      drained = true;
      char buffer[4096];
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    EXPECT_FALSE(drained) << "the program ended only once its terminal was read";
  });
  int code = runProgram([&] {
    for (int frame = 0; frame < 200'000; ++frame) {
      video.put(frame % 80, (frame / 80) % 25, static_cast<uint8_t>('A' + frame % 26), 0x07);
      console->render(video);
      deliver();
    }
  });
  console->restore();
  ended = true;
  signaller.join();
  EXPECT_EQ(code, 128 + SIGTERM);
}

}  // namespace
}  // namespace pc
