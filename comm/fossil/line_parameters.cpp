/*
 * Translates line settings to and from the driver's codes, one table serving both rate directions.
 */
#include "comm/fossil/line_parameters.h"

#include "comm/hardware.h"

namespace comm::fossil {
namespace {

// Indexed by rate code.
constexpr int32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

}  // namespace

std::optional<uint8_t> rateCode(int32_t baud) {
  // Integer division drops the last digit, so 2400 to 2409 all give code 5.
  for (uint8_t code = 0; code < 8; ++code)
    if (baud / 10 == kRates[code] / 10) return code;
  return std::nullopt;
}

int32_t rateOfCode(uint8_t code) { return kRates[code & 7]; }

std::optional<uint8_t> parityCode(uint8_t parity) {
  switch (parity) {
    case hw::parity::kNone: return 0;
    case hw::parity::kOdd: return 1;
    case hw::parity::kEven: return 3;
    default: return std::nullopt;
  }
}

// 9600 baud, 8N1 gives 3 + 0 + 0 + 224 = E3h; out-of-range arguments would spill into neighbouring
// fields.
uint8_t lineParameterByte(uint8_t rateCode, uint8_t parityCode, uint8_t dataBits, uint8_t stopBits) {
  return static_cast<uint8_t>((dataBits - 5) + (stopBits - 1) * 4 + parityCode * 8 + rateCode * 32);
}

}  // namespace comm::fossil
