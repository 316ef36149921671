// Test support: the kit's units started as for a call in local mode.
#pragma once

namespace support {

// Runs the units' initialisation, then leaves the state as the start-up
// does in local mode: no port, so no carrier to watch.
void initialiseLocalKit();

}  // namespace support
