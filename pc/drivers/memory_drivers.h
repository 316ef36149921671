// The resident memory drivers: expanded memory (EMS, int 67h) and extended
// memory (XMS, its far entry found through int 2Fh), each offering host
// memory of its own, counted toward nothing else of the machine.
#pragma once

#include <cstdint>

namespace pc {

// Makes the drivers resident with the given kilobytes each (EMS in whole
// 16 KB pages); 0 leaves that driver out, so a program finds none. Drops
// the drivers of an earlier machine. Call once per machine, on its freshly
// reset processor after the BIOS has installed its services: the XMS
// driver's multiplex handler passes on what is not its own to the handler
// it found there.
void installMemoryDrivers(uint32_t emsKilobytes, uint32_t xmsKilobytes);

}  // namespace pc
