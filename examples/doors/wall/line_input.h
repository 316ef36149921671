// The caller's line input: a line typed at the cursor with the usual
// editing keys, echoed as typed.
#pragma once

#include <tessel/tessel.h>

#include <cstddef>

namespace wall {

// Reads a line of at most width printable characters. A key inserts at
// the cursor; Backspace deletes before it and Delete (at the local
// keyboard) under it; Left, Right, Home and End move it; Esc empties the
// line; Enter takes it. Codes typed in it ("|14", "@USERNAME@") show as
// written. The cursor moves by backspaces and by sending characters again,
// so that a caller without ANSI edits as well.
pc::Text readLine(std::size_t width);

}  // namespace wall
