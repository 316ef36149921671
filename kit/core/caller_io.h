// Caller I/O: sending text to the caller and the local screen at once, and
// the local keys and the port's input. The key wait (key_wait.h) reads keys
// through it; the wait for output room (output_room.h) lies under it.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/core/carrier_check.h"

namespace kit {

// Key codes of the keys the kit relies on.
namespace key {
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kHome = 199;
inline constexpr uint8_t kUp = 200;
inline constexpr uint8_t kPgUp = 201;
inline constexpr uint8_t kLeft = 203;
inline constexpr uint8_t kRight = 205;
inline constexpr uint8_t kEnd = 207;
inline constexpr uint8_t kDown = 208;
inline constexpr uint8_t kPgDn = 209;
inline constexpr uint8_t kInsert = 210;
inline constexpr uint8_t kDelete = 211;
inline constexpr uint8_t kF1 = 187;
}  // namespace key

void sendText(std::string_view text);
// sendText with no code in the text translated: what a caller typed, shown
// back to both sides exactly as typed.
void sendTextAsIs(std::string_view text);
// One byte to the caller's port, untranslated (nothing without a port).
void sendChar(uint8_t ch);
// Bytes to the caller's port, untranslated, in blocks as its output has
// room (nothing without a port); no carrier check and no local copy.
void sendBytes(std::string_view bytes);
void sendLine(std::string_view text);
void newLine();
void clearScreen();
void saveCursorPosition();
void restoreCursorPosition();
void moveCursor(uint8_t column, uint8_t row);
void setColour(uint8_t foreground, uint8_t background);
uint8_t readLocalKey();
bool keyWaiting();
void discardPendingKeys();
// Sets the port aside around a DOS shell and takes it back afterwards.
void suspendPort();
void resumePort();

}  // namespace kit
