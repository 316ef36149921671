// Test support: the caller's terminal, an 80x25 ANSI screen (libvterm)
// showing the bytes the door sent, read back as text like the local
// screen dump.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;

namespace support {

class CallerTerminal {
 public:
  CallerTerminal();
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Bytes as the door sends them: CP437 text with ANSI sequences.
  void receive(std::string_view bytes);
  // Bytes as a UTF-8 terminal takes them.
  void receiveUtf8(std::string_view bytes);
  // The screen as UTF-8 text, rows joined by "\n", trailing blanks removed.
  std::string screen() const;
  // The cell at row and column (0-based) as the PC would show it: the CP437
  // character and the text attribute (the PC colours of the ANSI ones, bold
  // as the bright half, blink as bit 7).
  uint8_t characterAt(int column, int row) const;
  uint8_t attributeAt(int column, int row) const;
  // The row (1-based) and column (1-based) of the cursor.
  int cursorRow() const;
  int cursorColumn() const;

 private:
  VTerm* vt_;
};

}  // namespace support
