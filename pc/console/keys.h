// Terminal key sequences to PC keystrokes.
//
// The decoder takes the bytes a terminal sends and gives the keystrokes a
// PC keyboard would have put in the BIOS buffer for the same keys:
// character and scan code (0 and the scan code for extended keys), with
// the shift flags of 0040:0017. Escape sequences are recognised with
// libtermkey, for the terminal type named by TERM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/chips/keyboard.h"

struct TermKey;

namespace pc {

class KeyDecoder {
 public:
  explicit KeyDecoder(const std::string& term);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Decodes bytes; returns the keystrokes they complete.
  std::vector<Keystroke> feed(std::string_view bytes);
  // True when the bytes so far end in what may be the start of a sequence
  // (a lone ESC); more bytes or flush() settle it.
  bool waiting() const { return waiting_ || !held_.empty() || discarding_; }
  // How long to wait for the rest of a sequence before flush().
  int waitMillis() const;
  // Takes what is waiting as complete keys (a lone ESC is the Esc key).
  std::vector<Keystroke> flush();

 private:
  // Takes one byte on its way to termkey: what termkey may have goes to
  // ready; a CSI sequence is held until its final byte, then passed on or,
  // when termkey would misread it, replaced by one that is no key.
  void screen(uint8_t byte, std::string& ready);
  // Gives bytes to termkey and takes the keys they complete.
  void push(std::string_view bytes, std::vector<Keystroke>& out);
  // Takes the keys termkey has complete; force: also what is unfinished.
  void collect(bool force, std::vector<Keystroke>& out);

  TermKey* termkey_;
  bool linuxConsole_;
  // "ESC [ [" seen, a letter follows: the prefix's shift flags.
  std::optional<uint8_t> linuxFunctionPrefix_;
  bool waiting_ = false;
  std::string held_;           // a lone ESC, or a CSI sequence so far
  bool discarding_ = false;    // dropping the rest of a long sequence
  bool rawByteDue_ = false;    // the byte after ESC O
  int utf8Continuations_ = 0;  // bytes still due of a UTF-8 character
  int escsPending_ = 0;        // ESCs in a row that termkey holds, unread
};

}  // namespace pc
