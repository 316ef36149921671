// Files sent to the caller, as a door asks for them; the transfer window
// (transfer_window.h) shows the batch on the local screen meanwhile.
#pragma once

#include <string_view>

namespace kit {

// Sends the file, or every file a DOS wildcard mask selects, to the caller
// by ZMODEM with the window showing; true when the batch ended well. In
// local mode nothing is sent. Esc, or the carrier lost while it is
// watched, stops it, and stays the port's abort check afterwards.
bool sendFileToCaller(std::string_view file);

}  // namespace kit
