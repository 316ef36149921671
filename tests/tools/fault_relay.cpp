// fault_relay SEED PROGRAM [ARGS...]: runs PROGRAM with pipes as its
// standard input and output and relays between them and the relay's own
// standard input and output (the line), with faults the seed chooses:
// none, dropped bytes, flipped bits, duplicated bytes (each at a rate of
// one in a few thousand, both ways), one stall of up to 2.5 s, or a cut of
// the line after some bytes. Ends when either side ends; its exit code is
// the program's (128 + the signal when killed).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Fault { none, drop, flip, duplicate, stall, cut };

struct Plan {
  Fault fault = Fault::none;
  uint32_t oneIn = 0;      // drop, flip, duplicate: one byte in this many
  std::size_t atByte = 0;  // stall, cut: after this many bytes towards the program
  int stallMillis = 0;
};

Plan planFor(uint32_t seed, std::mt19937& random) {
  Plan plan;
  plan.fault = static_cast<Fault>(seed % 6);
  plan.oneIn = 500 + random() % 3500;
  plan.atByte = random() % 20000;
  plan.stallMillis = 300 + static_cast<int>(random() % 2200);
  return plan;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The bytes as they arrive after the line's faults.
std::string damage(const char* data, std::size_t count, const Plan& plan, std::mt19937& random) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    char byte = data[i];
    bool hit = plan.oneIn != 0 && random() % plan.oneIn == 0;
    if (hit && plan.fault == Fault::drop) continue;
    if (hit && plan.fault == Fault::flip) byte = static_cast<char>(byte ^ (1 << (random() % 8)));
    out += byte;
    if (hit && plan.fault == Fault::duplicate) out += byte;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fault_relay SEED PROGRAM [ARGS...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  std::mt19937 random(seed);
  Plan plan = planFor(seed, random);
  if (plan.fault != Fault::drop && plan.fault != Fault::flip && plan.fault != Fault::duplicate)
    plan.oneIn = 0;

  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 2;
  pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // The program's complaints about the damage would fill the test's log.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);

  std::size_t towardsChild = 0;
  bool stalled = false;
  char buffer[16384];
  for (bool open = true; open;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {fromChild[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) break;
      std::size_t count = static_cast<std::size_t>(n);
      if (plan.fault == Fault::cut && towardsChild + count > plan.atByte) break;
      if (plan.fault == Fault::stall && !stalled && towardsChild + count > plan.atByte) {
        stalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(plan.stallMillis));
      }
      towardsChild += count;
      open = writeAll(toChild[1], damage(buffer, count, plan, random));
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;
      open = writeAll(1, damage(buffer, static_cast<std::size_t>(n), plan, random));
    }
  }
  // The line is gone, or the program ended: both sides see their ends.
  close(toChild[1]);
  close(fromChild[0]);
  close(0);
  close(1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
