// A FOSSIL port's line settings as the driver takes them: one byte with the
// rate code in bits 5..7, the parity code in bits 3..4, the stop bits in
// bit 2 and the data bits in bits 0..1.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/drivers/fossil_interface.h"

namespace comm::fossil {

// The rate code of a baud value: 300, 600, 1200, 2400, 4800, 9600 give 2..7,
// 19200 and 38400 give 0 and 1, told by baud div 10; other values have none.
std::optional<uint8_t> rateCode(int32_t baud);
// The baud of a rate code (0..7).
int32_t rateOfCode(uint8_t code);
// The parity code of a parity setting: none 0, odd 1, even 3; mark and
// space have none.
std::optional<uint8_t> parityCode(uint8_t parity);
// (dataBits - 5) + (stopBits - 1) * 4 + parityCode * 8 + rateCode * 32.
uint8_t lineParameterByte(uint8_t rateCode, uint8_t parityCode, uint8_t dataBits, uint8_t stopBits);
// The rate code in a line parameter byte.
inline uint8_t rateCodeOf(uint8_t parameters) {
  return parameters >> pc::fossil::line_parameters::kRateShift;
}

}  // namespace comm::fossil
