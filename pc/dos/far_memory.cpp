/*
 * Copies zero-terminated texts between host strings and the machine's memory byte by byte, cutting
 * the offset to 16 bits at each step, so a text that runs past FFFFh goes on at offset 0 of the
 * same segment.
 */
#include "pc/dos/far_memory.h"

namespace pc::dos_detail {

std::string peekText(uint16_t segment, uint16_t offset, size_t limit) {
  std::string text;
  for (size_t i = 0; i < limit; ++i) {
    const uint8_t c = peekByte(segment, static_cast<uint16_t>(offset + i));
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return text;
}

void pokeText(uint16_t segment, uint16_t offset, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    pokeByte(segment, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(text[i]));
  pokeByte(segment, static_cast<uint16_t>(offset + text.size()), 0);
}

}  // namespace pc::dos_detail
