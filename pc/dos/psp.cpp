/*
 * Builds and reads the byte layouts a DOS program finds around itself: the 256-byte PSP with its
 * command tail and two file control blocks, and the environment block. Writers put bytes straight
 * into emulated memory, except for the environment, which is returned as a vector for the caller
 * to place. Building a PSP runs the file name parser twice over the tail, the second time from
 * where the first stopped. Text too long for its field is cut rather than refused.
 */
#include "pc/dos/psp.h"

#include <algorithm>

#include "pc/dos/far_memory.h"
#include "pc/dos/path.h"

namespace pc::dos_detail {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kRetf = 0xCB;
constexpr uint8_t kIntOpcode = 0xCD;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Skipped in front of a name only; what ends a name is the wider set in endsName().
bool isSeparator(char c) {
  return isBlank(c) || std::string_view(":.;,=+").find(c) != std::string_view::npos;
}
bool endsName(char c) {
  return static_cast<uint8_t>(c) < 0x20 || isBlank(c) ||
         std::string_view(".\"/\\[]:|<>+=;,").find(c) != std::string_view::npos;
}

// Copies a name field of the control block, "*" filling the rest with "?".
size_t parseField(std::string_view text, size_t at, uint16_t segment, uint16_t offset, uint16_t width,
                  bool& wildcards) {
  uint16_t filled = 0;
  for (; at < text.size() && !endsName(text[at]); ++at) {
    const char c = text[at];
    if (c == '*') {
      wildcards = true;
      while (filled < width) pokeByte(segment, offset + filled++, '?');
      continue;
    }
    if (c == '?') wildcards = true;
    if (filled < width) pokeByte(segment, offset + filled++, static_cast<uint8_t>(asciiUpper(c)));
  }
  while (filled < width) pokeByte(segment, offset + filled++, ' ');
  return at;
}

}  // namespace

void buildPsp(uint16_t segment, uint16_t parent, uint16_t topOfMemory, uint16_t environment,
              const std::vector<uint8_t>& firstHandles, std::string_view tail) {
  // Clearing comes first, so fields not written below read as zero.
  for (uint16_t offset = 0; offset < psp::kParagraphs * 16; ++offset) pokeByte(segment, offset, 0);
  pokeByte(segment, psp::kExitCall, kIntOpcode);
  pokeByte(segment, psp::kExitCall + 1, 0x20);
  pokeWord(segment, psp::kTopOfMemory, topOfMemory);
  pokeWord(segment, psp::kParent, parent);
  for (uint16_t slot = 0; slot < psp::kHandleSlots; ++slot)
    pokeByte(segment, psp::kHandleTable + slot,
             slot < firstHandles.size() ? firstHandles[slot] : psp::kClosedHandle);
  pokeWord(segment, psp::kEnvironment, environment);
  pokeWord(segment, psp::kHandleCount, psp::kHandleSlots);
  // The far pointer leads to the handle table inside this same PSP, offset word first.
  pokeWord(segment, psp::kHandlePointer, psp::kHandleTable);
  pokeWord(segment, psp::kHandlePointer + 2, segment);
  pokeWord(segment, psp::kPrevious, 0xFFFF);
  pokeWord(segment, psp::kPrevious + 2, 0xFFFF);
  pokeByte(segment, psp::kDosCall, kIntOpcode);
  pokeByte(segment, psp::kDosCall + 1, 0x21);
  pokeByte(segment, psp::kDosCall + 2, kRetf);
  // At 126 bytes the text fills 0x81 to 0xFE and the carriage return lands on 0xFF, the PSP's last
  // byte; a longer text would push it into the program. The length byte leaves the return out.
  const std::string_view text = tail.substr(0, psp::kMaxTail);
  pokeByte(segment, psp::kTail, static_cast<uint8_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i)
    pokeByte(segment, static_cast<uint16_t>(psp::kTail + 1 + i), static_cast<uint8_t>(text[i]));
  pokeByte(segment, static_cast<uint16_t>(psp::kTail + 1 + text.size()), kCarriageReturn);
  const auto anyDrive = [](uint8_t) { return true; };
  const ParsedName first = parseFileName(text, segment, psp::kFcb1, anyDrive);
  // For the tail " A.TXT B.DAT" the first call takes 6 characters, so this one starts at the blank
  // before "B.DAT". Drive letters are accepted unchecked here.
  parseFileName(text.substr(first.taken), segment, psp::kFcb2, anyDrive);
}

std::vector<uint8_t> environmentBlock(const std::vector<std::string>& entries, std::string_view programPath) {
  std::vector<uint8_t> block;
  // Room for the closing zero, the count word and the path.
  const size_t reserved = 1 + 2 + programPath.size() + 1;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;  // an empty text would end the block early
    // An entry that does not fit is passed over, and a shorter one after it may still go in.
    // Reserving the end beforehand keeps the program path from being crowded out.
    if (block.size() + entry.size() + 1 + reserved > kMaxEnvironmentBytes) continue;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  }
  block.push_back(0);
  // The count word 1, low byte first.
  block.push_back(1);
  block.push_back(0);
  block.insert(block.end(), programPath.begin(), programPath.end());
  block.push_back(0);
  return block;
}

std::optional<std::vector<std::string>> readEnvironment(uint16_t segment) {
  std::vector<std::string> entries;
  size_t offset = 0;
  while (offset < kMaxEnvironmentBytes) {
    std::string entry = peekText(segment, static_cast<uint16_t>(offset), kMaxEnvironmentBytes - offset);
    if (entry.empty()) return entries;
    // Steps over the text and its zero byte. The loop condition keeps the remaining length passed
    // to peekText() from going below zero.
    offset += entry.size() + 1;
    entries.push_back(std::move(entry));
  }
  return std::nullopt;
}

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  // Starts at 1 because the first argument is the program itself: {"P", "a", "b"} gives " a b".
  for (size_t i = 1; i < arguments.size(); ++i) tail += " " + arguments[i];
  return tail.substr(0, psp::kMaxTail);
}

std::string readTail(uint16_t segment, uint16_t offset) {
  // The length byte comes from the program's memory, so it is capped at 127, and a carriage return
  // ends the text earlier even if the length counts past it.
  const uint8_t length = std::min<uint8_t>(peekByte(segment, offset), psp::kMaxTail + 1);
  std::string tail;
  for (uint16_t i = 0; i < length; ++i) {
    const uint8_t c = peekByte(segment, static_cast<uint16_t>(offset + 1 + i));
    if (c == kCarriageReturn) break;
    tail += static_cast<char>(c);
  }
  return tail;
}

ParsedName parseFileName(std::string_view text, uint16_t segment, uint16_t offset,
                         bool (*driveExists)(uint8_t drive)) {
  ParsedName parsed;
  size_t at = 0;
  while (at < text.size() && isSeparator(text[at])) ++at;
  uint8_t drive = 0;
  if (at + 1 < text.size() && text[at + 1] == ':' && asciiUpper(text[at]) >= 'A' &&
      asciiUpper(text[at]) <= 'Z') {
    // The control block counts drives from 1, leaving 0 for the current one, while driveExists
    // takes them from 0: "C:" stores 3 and asks about 2. A missing drive is only flagged, and the
    // name is still parsed.
    drive = static_cast<uint8_t>(asciiUpper(text[at]) - 'A' + 1);
    parsed.badDrive = !driveExists(static_cast<uint8_t>(drive - 1));
    at += 2;
  }
  pokeByte(segment, offset, drive);
  // The name fills offsets 1 to 8 and the extension 9 to 11. Without a dot, an empty text is
  // parsed to blank the extension, so "C:*" gives eight "?" and three blanks.
  at = parseField(text, at, segment, offset + 1, 8, parsed.wildcards);
  if (at < text.size() && text[at] == '.')
    at = parseField(text, at + 1, segment, offset + 9, 3, parsed.wildcards);
  else
    parseField({}, 0, segment, offset + 9, 3, parsed.wildcards);
  parsed.taken = at;
  return parsed;
}

}  // namespace pc::dos_detail
