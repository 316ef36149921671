// A caller's line spoken in UTF-8 (the ",utf8" option of a COM port).
//
// The kit writes CP437 text with the ANSI sequences of a BBS terminal; a
// caller on an xterm-like terminal reads UTF-8 and keeps some habits of its
// own. Utf8Output makes what goes out show on such a terminal as it shows
// on the sysop's screen:
// - every byte the screen shows as a glyph goes as that glyph in UTF-8
//   (box drawing, blocks, the control-range glyphs): only BEL, BS, LF, CR
//   and ESC act, FF clears the screen as it does there, and CAN goes as
//   itself (it may begin a ZMODEM header);
// - "ESC[2J" (and a bare "ESC[J", a clear of the whole screen there) also
//   homes the cursor;
// - a character written in column 80 wraps at once, as on a BBS terminal
//   and the sysop's screen: the terminal is sent CR LF after it, where
//   xterm would wait for the next character (so a CR LF after a full row
//   leaves a blank row on both);
// - every SGR sequence becomes the explicit colours of the attribute the
//   sysop's screen takes from it, sent as the sysop's terminal is sent
//   them (bright colours, blink), so bold, blink and reverse look alike.
// Utf8Input turns the caller's UTF-8 into CP437: a character with no CP437
// form, and a malformed sequence, become "?"; a sequence split between
// reads is put together.
//
// While a ZMODEM transfer runs, both ways go untouched: the output starts a
// transfer with a ZMODEM header (ZPAD ZPAD ZDLE 'B'), and it ends with the
// sender's "OO" after a ZFIN header, or with a run of CAN bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/lines/line.h"

namespace pc {

class Utf8Output {
 public:
  // Appends what the byte becomes on the wire (nothing while it is part of
  // an escape sequence not yet complete).
  void translate(uint8_t byte, std::string& out);
  // A ZMODEM transfer is under way: bytes pass untouched.
  bool transferring() const { return transferring_; }

 private:
  enum class State : uint8_t { text, escape, sequence };

  void takeText(uint8_t byte, std::string& out);
  void finishSequence(uint8_t finalByte, std::string& out);
  void selectGraphicRendition(const int* values, std::size_t count);
  // One column further after a glyph, wrapping after column 80.
  void advance(std::string& out);
  void watchTransfer(uint8_t byte);

  State state_ = State::text;
  std::string sequence_;  // the bytes after ESC
  // The caller's cursor column (1..80) while it is certain; 0 when not.
  int column_ = 0;
  int savedColumn_ = 0;
  // The attribute the sysop's screen draws with, and the SGR states it is
  // made from.
  uint8_t attr_ = 0x07;
  bool bold_ = false, blink_ = false, reverse_ = false;
  bool transferring_ = false;
  bool finishing_ = false;  // the sender's ZFIN has gone: its "OO" ends it
  std::string recent_;      // the last bytes, to see a transfer begin and end
  int cancels_ = 0;         // CAN bytes in a row
};

class Utf8Input {
 public:
  // Appends the CP437 of the bytes; at most one byte more than given (a
  // sequence cut short by the byte after it).
  void translate(const uint8_t* data, std::size_t count, std::string& out);

 private:
  void finish(std::string& out);

  char32_t code_ = 0;
  char32_t least_ = 0;  // the smallest code its length may carry
  int due_ = 0;         // continuation bytes still to come
};

// The line over wire, translated both ways.
std::unique_ptr<Line> makeUtf8Line(std::shared_ptr<Line> wire);

}  // namespace pc
