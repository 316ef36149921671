// Termination requests from the host: a signal asks the program to end, and
// the machine ends it at its next delivery point, or at once from a wait for
// a host peer, with exit code 128 + signal.
#pragma once

#include <poll.h>

#include <csignal>

namespace pc {

// The signals that ask the program to end.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

namespace detail {
extern volatile sig_atomic_t terminationSignal;
}
// Records a termination request; safe in a signal handler.
inline void requestTermination(int signal) { detail::terminationSignal = signal; }
// Drops a request not yet taken.
inline void clearTerminationRequest() { detail::terminationSignal = 0; }
// Whether a termination signal waits to be taken: one load, for every
// delivery point.
inline bool terminationRequested() { return detail::terminationSignal != 0; }

// Termination requests end the program's body only; once it has ended, the
// exit procedures run to their end. The program runner says which runs.
void setProgramBodyRunning(bool running);

// Takes a waiting termination request while the program's body runs: ends
// the program (halt(128 + signal)).
void checkTerminationRequest();

// poll() for the machine's host calls that wait for a peer (a FIFO, a
// terminal, a socket): while the program's body runs, a termination signal
// ends the wait and the program at once, also one that came just before
// the wait began. Elsewhere (before the body, in the exit procedures) it is
// plain poll(), which a signal interrupts with EINTR. timeoutMillis < 0
// waits without limit.
int pollHost(pollfd* fds, nfds_t count, int timeoutMillis);
// Waits without limit until fd has one of the events (or an error or
// hang-up to report); false when poll itself fails.
bool waitForHost(int fd, short events);
// The same for at most timeoutMillis (< 0: without limit); fd -1 waits for
// the time alone. True when fd is ready or the time has passed.
bool waitForHost(int fd, short events, int timeoutMillis);

}  // namespace pc
