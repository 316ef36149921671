// Opening the caller's port at start-up.
#pragma once

namespace kit {

// Opens the port the drop file names; ends the program when it cannot.
void startCallPort();

}  // namespace kit
