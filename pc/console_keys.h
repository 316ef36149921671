// Terminal key sequences to PC keystrokes.
//
// The decoder takes the bytes a terminal sends and gives the keystrokes a
// PC keyboard would have put in the BIOS buffer for the same keys:
// character and scan code (0 and the scan code for extended keys), with
// the shift flags of 0040:0017. Escape sequences are recognised with
// libtermkey, for the terminal type named by TERM.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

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
  bool waiting() const { return waiting_; }
  // How long to wait for the rest of a sequence before flush().
  int waitMillis() const;
  // Takes what is waiting as complete keys (a lone ESC is the Esc key).
  std::vector<Keystroke> flush();

 private:
  // Takes the keys termkey has complete; force: also what is unfinished.
  void collect(bool force, std::vector<Keystroke>& out);

  TermKey* termkey_;
  bool linuxConsole_;
  bool linuxFunctionPrefix_ = false;  // "ESC [ [" seen, a letter follows
  bool waiting_ = false;
};

}  // namespace pc
