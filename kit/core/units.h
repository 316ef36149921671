// The units' initialisation, in the program's designed order.
#pragma once

namespace kit {

// Runs every unit's initialisation in order, putting all of the kit's global
// state back to its start, so that a program can be run again in the same
// process.
void initialiseUnits();

}  // namespace kit
