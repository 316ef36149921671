// The factory of lines: a line from its description.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pc/lines/line.h"

namespace pc {

// Builds the line a description names (tcp-listen:[HOST:]PORT[,raw],
// tcp:HOST:PORT[,telnet], fd:N, stdio, tty:PATH, pty[:LINK], loopback).
// tcp-listen listens here and takes its one caller when answered; tcp
// connects here. nullptr with a message when the description is malformed
// or the line cannot be set up.
std::unique_ptr<Line> makeLine(std::string_view description, std::string& error);

}  // namespace pc
