// A socket line speaking telnet (telnet.cpp says how).
#pragma once

#include <memory>

#include "pc/lines/socket.h"

namespace pc {

// A stream socket speaking telnet: a connected one, or -1 for one that
// awaits its caller (SocketLine::awaitCaller). An owned socket is closed
// with the line; any other only when the line hangs up.
std::unique_ptr<SocketLine> makeTelnetLine(int fd, bool owned);

}  // namespace pc
