// The UART layer's address tables: base address, IRQ and interrupt vector
// of COM1..COM8, changeable at run time, and the rule that chooses between
// the PS/2 and the AT addresses of COM3 and COM4.
#pragma once

#include <array>
#include <cstdint>

namespace comm {

// Address tables: base, IRQ and vector of COM1..COM8 (0-based); port
// numbers beyond the tables have no resources: 0.
uint16_t portBaseAddress(uint8_t portNumber);
uint8_t portIrq(uint8_t portNumber);
uint8_t portVector(uint8_t portNumber);
// 0 always the PS/2 addresses for COM3/COM4, 1 always the AT ones, 2 the
// PS/2 ones on a PS/2, anything else (3 after setPortResources) the tables
// as they stand.
uint8_t& ps2PortMode();
bool isPs2Machine();

}  // namespace comm

namespace comm::uart {

struct PortResources {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
using ResourceTable = std::array<PortResources, 8>;

// The tables as they stand, indexed by port number.
const ResourceTable& resourceTable();
// Writes the COM3/COM4 addresses that ps2PortMode selects into the tables.
void applyPs2Rule(uint8_t portNumber);
// Table entry 29: overrides the tables before a port is opened.
void setPortResources(uint8_t portNumber, uint16_t baseAddress, uint8_t irq, uint8_t vector);
// The default tables and ps2PortMode 2, as at start-up.
void resetPortResources();

}  // namespace comm::uart
