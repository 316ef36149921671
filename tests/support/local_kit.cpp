/*
 * Starts the kit's units, then switches carrier checking off.
 */
#include "local_kit.h"

#include "kit/core/door_state.h"
#include "kit/core/units.h"

namespace support {

void initialiseLocalKit() {
  kit::initialiseUnits();
  kit::doorState().carrierChecking = false;
}

}  // namespace support
