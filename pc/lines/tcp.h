// TCP lines: waiting for one caller on a port, or calling out. A failing
// factory returns nullptr and says why in error.
#pragma once

#include <memory>
#include <string>

#include "pc/lines/line.h"

namespace pc {

// Listens on HOST:PORT for one caller, whom the line takes when answered,
// and then stops listening.
std::unique_ptr<Line> listenForCaller(const std::string& host, const std::string& port, bool telnet,
                                      std::string& error);
// Connects to HOST:PORT.
std::unique_ptr<Line> connectToPeer(const std::string& host, const std::string& port, bool telnet,
                                    std::string& error);

}  // namespace pc
