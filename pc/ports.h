// The I/O port bus: byte reads and writes reach the interrupt controllers
// and the UARTs at their addresses; an address nothing answers reads 0xFF.
// Every access is a delivery point; the machine implements them.
#pragma once

#include <cstdint>

namespace pc {

uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

}  // namespace pc
