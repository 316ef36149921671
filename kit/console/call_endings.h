// The sysop's ways of ending the call: throwing the caller back to the
// BBS, and locking the caller out.
#pragma once

namespace kit {

// Tells the caller, counts down from 5 and ends with exit code 1, leaving
// the line up: the host BBS takes the caller back.
[[noreturn]] void throwCallerOut();
// Sets the caller's security level to 0, shows the host's LOCKOUT screen,
// hangs up and ends with exit code 0.
[[noreturn]] void lockCallerOut();

}  // namespace kit
