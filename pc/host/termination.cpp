/*
 * Turns a recorded signal into the end of the program, but only while its body runs. Host waits go
 * through pollHost, which looks for a request before sleeping and again when a signal interrupts
 * it.
 */
#include "pc/host/termination.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "pc/host/program_end.h"

namespace pc {

namespace detail {
volatile sig_atomic_t terminationSignal = 0;
}  // namespace detail

namespace {
bool inBody = false;
}  // namespace

void setProgramBodyRunning(bool running) { inBody = running; }

void checkTerminationRequest() {
  if (!terminationRequested() || !inBody) return;
  int signal = detail::terminationSignal;
  // Cleared before halt unwinds, so the same request is not taken twice; SIGTERM (15) gives exit
  // code 143.
  detail::terminationSignal = 0;
  halt(128 + signal);
}

int pollHost(pollfd* fds, nfds_t count, int timeoutMillis) {
  sigset_t termination, previous;
  sigemptyset(&termination);
  for (int signal : kTerminationSignals) sigaddset(&termination, signal);
  // Held back from the check until ppoll() lets them in, so that none slips
  // in between and leaves the wait to run its course.
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  if (terminationRequested() && inBody) {
    // halt leaves by an exception and would skip the restore further down, so the caller's signal
    // mask is put back first.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    checkTerminationRequest();
  }
  // 1500 ms becomes 1 s and 500,000,000 ns.
  timespec timeout{timeoutMillis / 1000, (timeoutMillis % 1000) * 1'000'000L};
  int ready = ppoll(fds, count, timeoutMillis < 0 ? nullptr : &timeout, &previous);
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (ready < 0 && error == EINTR) checkTerminationRequest();
  errno = error;
  return ready;
}

bool waitForHost(int fd, short events) { return waitForHost(fd, events, -1); }

bool waitForHost(int fd, short events, int timeoutMillis) {
  pollfd waiting{fd, events, 0};
  for (;;) {
    int ready = pollHost(&waiting, 1, timeoutMillis);
    if (ready >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace pc
