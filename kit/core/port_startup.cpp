#include "kit/core/port_startup.h"

#include "kit/core/error_report.h"

namespace kit {

// This build has no serial layer: no UART answers at any port's address, so
// a call on a port ends as the port layer reports that (status 8906).
void startCallPort() { portFailure("Failed to open port...", 8906 % 256); }

}  // namespace kit
