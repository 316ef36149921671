// A serial terminal as the line, and the serial framing of a terminal line
// (checked on its own: pseudo-terminals keep only part of it).
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pc/lines/line.h"

namespace pc {

// A serial terminal: opened from its path (and owned), or handed down.
// nullptr with a message when it cannot serve.
std::unique_ptr<Line> openTtyLine(const std::string& path, std::string& error);
std::unique_ptr<Line> makeTtyLine(int fd, bool owned, std::string& error);

// Puts the UART's settings into mode: baud (0 keeps the rate) as the nearest
// standard speed, 5..8 data bits, parity 0 none, 1 odd, 2 even, 3 mark,
// 4 space, 1 or 2 stop bits.
void applyLineSettings(termios& mode, uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits);

}  // namespace pc
