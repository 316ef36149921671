// The memory swapper: before a child runs, the door writes almost all of
// its memory to EMS, XMS or a swap file, gives it to DOS, and after the
// child reads it back to the same segments; only the resident stub (the
// first 88 paragraphs of its block) stays.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/shell/redirection.h"
#include "kit/shell/swap_records.h"
#include "pc/runtime/text.h"

namespace kit {

// What the child is: its full path, command tail, environment block (empty:
// it inherits the program's) and redirections.
struct SwapRequest {
  std::string_view program;
  std::string_view tail;
  const std::vector<char>& environment;
  const RedirectionNames& redirections;
};

// Prepares a medium as the flags allow and runs the child swapped out;
// returns the command runner's result code. The door swaps also when DOS
// has the memory the child needs: that only costs the time of the swap.
uint16_t swapDecision(uint16_t flags, const SwapRequest& request);

// Finds the program's blocks and prepares the first medium that takes them:
// the method (1, 2, 4), -1 when none could be prepared, -2 when the
// program's layout does not allow swapping. swapFiles: the places for a
// swap file in order (a directory when DOS makes the file unique), each
// tried while the ones before could not be written or had no room.
int16_t prepareSwap(uint16_t flags, const std::vector<pc::Text>& swapFiles, SwapInfo& info);

// Swaps out, runs the child and swaps back in.
uint16_t swapAndExec(SwapInfo& info, const SwapRequest& request);

}  // namespace kit
