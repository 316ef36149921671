/*
 * Converts between a port's line settings and the codes that lineParameterByte packs into one
 * byte, with an empty result where a setting has no code.
 */
#include "comm/fossil/line_parameters.h"

#include <iterator>

#include "comm/hardware.h"
#include "pc/drivers/fossil_interface.h"

namespace comm::fossil {
namespace {

using namespace pc::fossil::line_parameters;

// The rates, indexed by rate code.
constexpr const auto& kRates = pc::fossil::kRates;
constexpr uint8_t kRateCodes = std::size(kRates);

}  // namespace

std::optional<uint8_t> rateCode(int32_t baud) {
  // Dividing by 10 drops the last digit, so 9600 and 9605 both compare as 960 and give code 7.
  for (uint8_t code = 0; code < kRateCodes; ++code)
    if (baud / 10 == static_cast<int32_t>(kRates[code] / 10)) return code;
  return std::nullopt;
}

int32_t rateOfCode(uint8_t code) { return static_cast<int32_t>(kRates[code % kRateCodes]); }

std::optional<uint8_t> parityCode(uint8_t parity) {
  switch (parity) {
    case hw::parity::kNone: return 0;
    case hw::parity::kOdd: return kParityOdd;
    case hw::parity::kEven: return kParityEven;
    default: return std::nullopt;
  }
}

uint8_t lineParameterByte(uint8_t rateCode, uint8_t parityCode, uint8_t dataBits, uint8_t stopBits) {
  // For 8 data bits, no parity, 1 stop bit at 9600: 3 + 0 + 0 + 7 * 32 = 227. No range is checked
  // here.
  return static_cast<uint8_t>((dataBits - 5) + (stopBits - 1) * kTwoStopBits + (parityCode << kParityShift) +
                              (rateCode << kRateShift));
}

}  // namespace comm::fossil
