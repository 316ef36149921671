#include "kit/core/units.h"

#include "comm/fossil/fossil_layer.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_layer.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/screen/ansi_terminal.h"
#include "kit/screen/cursor.h"
#include "kit/text/shared_files.h"

namespace kit {

void initialiseUnits() {
  // The run time and its screen and keyboard support are the machine's,
  // set up before the program starts.
  initLocalScreen();
  initCursorShape();
  setFileOpenMode(2);
  // The port layer: the registry first, then the device layers.
  comm::initPortRegistry();
  comm::initFossilLayer();
  comm::initUartLayer();
  // The kit core last.
  resetDoorState();
  initKeyWait();
}

}  // namespace kit
