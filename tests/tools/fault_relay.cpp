// fault_relay SEED PROGRAM [ARGS...]: runs PROGRAM with pipes as its
// standard input and output and relays between them and the relay's own
// standard input and output (the line), with faults the seed chooses:
// none, dropped bytes, flipped bits, duplicated bytes (each at a rate of
// one in a few thousand, both ways), one stall of up to 2.5 s, or a cut of
// the line after some bytes. Ends when either side ends; its exit code is
// the program's (128 + the signal when killed).
//
// fault_relay WAY:FAULT:HEX[:NTH] PROGRAM [ARGS...] instead aims one fault:
// on the way to the program (WAY "to") or from it ("from"), the byte that
// completes the NTH (default first) occurrence of the bytes HEX is dropped
// (FAULT "drop") or has its lowest bit flipped ("flip"); nothing else is
// touched.
//
// With FAULT_RELAY_TRACE set to a path, each fault is written to that
// file as it happens (its direction, its place in that direction's stream
// and what it did to which byte), and the program's standard error goes to
// the path with ".stderr" added, so that a failed run can be studied.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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

// One direction of the line: how many bytes have passed it, for the trace.
struct Direction {
  const char* name;
  std::size_t passed = 0;
};

FILE* trace = nullptr;

void traceFault(const Direction& way, std::size_t at, const char* what, char byte, char became) {
  if (trace == nullptr) return;
  std::fprintf(trace, "%s %zu %s %02x", way.name, at, what, static_cast<uint8_t>(byte));
  if (byte != became) std::fprintf(trace, " -> %02x", static_cast<uint8_t>(became));
  std::fputc('\n', trace);
  std::fflush(trace);
}

// The bytes as they arrive after the line's faults.
std::string damage(const char* data, std::size_t count, const Plan& plan, std::mt19937& random,
                   Direction& way) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i, ++way.passed) {
    char byte = data[i];
    bool hit = plan.oneIn != 0 && random() % plan.oneIn == 0;
    if (hit && plan.fault == Fault::drop) {
      traceFault(way, way.passed, "drop", byte, byte);
      continue;
    }
    if (hit && plan.fault == Fault::flip) {
      char flipped = static_cast<char>(byte ^ (1 << (random() % 8)));
      traceFault(way, way.passed, "flip", byte, flipped);
      byte = flipped;
    }
    out += byte;
    if (hit && plan.fault == Fault::duplicate) {
      traceFault(way, way.passed, "duplicate", byte, byte);
      out += byte;
    }
  }
  return out;
}

// One aimed fault, and how far its direction's bytes have got towards it.
struct Aim {
  bool towardsProgram = true;
  bool drop = true;
  std::string pattern;
  int nth = 1;
  int seen = 0;
  std::string recent;  // the last bytes passed, as long as the pattern at most
};

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// WAY:FAULT:HEX[:NTH]; false when the text is not of that form.
bool parseAim(const std::string& text, Aim& aim) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 3 || fields.size() > 4) return false;
  if (fields[0] != "to" && fields[0] != "from") return false;
  if (fields[1] != "drop" && fields[1] != "flip") return false;
  aim.towardsProgram = fields[0] == "to";
  aim.drop = fields[1] == "drop";
  const std::string& hex = fields[2];
  if (hex.empty() || hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    aim.pattern += static_cast<char>(high << 4 | low);
  }
  if (fields.size() == 4) aim.nth = std::atoi(fields[3].c_str());
  return aim.nth >= 1;
}

// The bytes as they arrive with the aimed fault, if it falls among them.
std::string aimAt(const char* data, std::size_t count, Aim& aim, Direction& way) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i, ++way.passed) {
    char byte = data[i];
    if (aim.seen < aim.nth) {
      aim.recent += byte;
      if (aim.recent.size() > aim.pattern.size()) aim.recent.erase(0, 1);
      if (aim.recent == aim.pattern && ++aim.seen == aim.nth) {
        if (aim.drop) {
          traceFault(way, way.passed, "drop", byte, byte);
          continue;
        }
        char flipped = static_cast<char>(byte ^ 1);
        traceFault(way, way.passed, "flip", byte, flipped);
        byte = flipped;
      }
    }
    out += byte;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fault_relay SEED|WAY:FAULT:HEX[:NTH] PROGRAM [ARGS...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string faults = argv[1];
  Aim aim;
  const bool aimed = faults.find(':') != std::string::npos;
  if (aimed && !parseAim(faults, aim)) {
    std::fprintf(stderr, "fault_relay: %s is no WAY:FAULT:HEX[:NTH]\n", faults.c_str());
    return 2;
  }
  uint32_t seed = aimed ? 0 : static_cast<uint32_t>(std::strtoul(faults.c_str(), nullptr, 10));
  std::mt19937 random(seed);
  Plan plan = aimed ? Plan{} : planFor(seed, random);
  if (plan.fault != Fault::drop && plan.fault != Fault::flip && plan.fault != Fault::duplicate)
    plan.oneIn = 0;

  const char* tracePath = std::getenv("FAULT_RELAY_TRACE");
  if (tracePath != nullptr) trace = std::fopen(tracePath, "w");
  const std::string stderrPath = tracePath != nullptr ? std::string(tracePath) + ".stderr" : "/dev/null";
  Direction towardsProgram{"to-program"}, fromProgram{"from-program"};
  // The random faults, or the aimed one in its direction.
  auto pass = [&](const char* data, std::size_t count, Direction& way) {
    if (!aimed) return damage(data, count, plan, random, way);
    if (aim.towardsProgram == (&way == &towardsProgram)) return aimAt(data, count, aim, way);
    way.passed += count;
    return std::string(data, count);
  };

  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 2;
  pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // The program's complaints about the damage would fill the test's log.
    int errors = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors >= 0) dup2(errors, 2);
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
      open = writeAll(toChild[1], pass(buffer, count, towardsProgram));
    }
    if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;
      open = writeAll(1, pass(buffer, static_cast<std::size_t>(n), fromProgram));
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
