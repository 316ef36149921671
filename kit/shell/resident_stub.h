// The resident stub: what runs from the 88 paragraphs the program keeps
// while the child runs. It works only on what the resident area holds
// (SwapInfo, the block descriptor, the parameter block, the child's path),
// as the rest of the program's memory is DOS's meanwhile.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

// Frees the program's memory but the paragraphs to keep (the environment
// block given is copied to PSP + 88 first), runs the child, restores the
// standard handles and reads the program back. Returns the load's DOS error
// (0 when the child ran). A failed restore ends the program: exit code 255,
// or 0 with XMS.
uint16_t runResidentStub(uint16_t psp, uint16_t keepParagraphs, const std::vector<char>& environment);

}  // namespace kit
