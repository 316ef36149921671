// The host-backed lines makeLine builds, one factory per kind. A failing
// factory returns nullptr and says why in error.
#pragma once

#include <memory>
#include <string>

#include "pc/lines/line.h"

namespace pc {

class SocketLine;

// A stream socket, raw or speaking telnet: a connected one, or -1 for one
// that awaits its caller (SocketLine::awaitCaller). An owned socket is
// closed with the line; any other only when the line hangs up.
std::unique_ptr<SocketLine> makeSocketLine(int fd, bool owned);
std::unique_ptr<SocketLine> makeTelnetLine(int fd, bool owned);

// Listens on HOST:PORT for one caller, whom the line takes when answered,
// and then stops listening.
std::unique_ptr<Line> listenForCaller(const std::string& host, const std::string& port, bool telnet,
                                      std::string& error);
// Connects to HOST:PORT.
std::unique_ptr<Line> connectToPeer(const std::string& host, const std::string& port, bool telnet,
                                    std::string& error);

// A serial terminal: opened from its path (and owned), or handed down.
std::unique_ptr<Line> openTtyLine(const std::string& path, std::string& error);
std::unique_ptr<Line> makeTtyLine(int fd, bool owned, std::string& error);

// A new pseudo-terminal whose slave the caller opens; link, when not empty,
// becomes a symbolic link to the slave for the line's life.
std::unique_ptr<Line> makePtyLine(const std::string& link, std::string& error);

// Standard input and output.
std::unique_ptr<Line> makeStdioLine(std::string& error);

}  // namespace pc
