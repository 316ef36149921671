// Test and benchmark support: one transfer through the fault relay to rz,
// from the kit's sender or from lrzsz's sz, for the same seed (the same
// line faults) and the same file, so that the two can be compared.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "zmodem_link.h"

namespace transfer_test {

inline constexpr const char* kRz = "/usr/bin/rz";
inline constexpr const char* kSz = "/usr/bin/sz";
// Both receivers and sz wait this long for the line, in tenths of a
// second; the sender's own waits are as short (a local line answers
// within milliseconds).
inline constexpr const char* kPeerTimeout = "10";
inline constexpr uint16_t kSenderWaitTicks = 18;
inline constexpr uint16_t kSenderFinalTicks = 9;
// A run through the relay takes a second or two, and one that recovers
// through every time-out of its sender well under half a minute: one still
// going after that has hung, and counts as failed for either sender.
inline constexpr std::chrono::seconds kRelayRunPatience{30};

// The index'th seed for which the relay damages bytes (drops, flips or
// duplicates them) rather than stalling or cutting the line, or leaving it
// clean: the relay picks its fault by the seed modulo 6, those three in
// the places 1 to 3.
inline uint32_t damagingSeed(uint32_t index) { return index / 3 * 6 + 1 + index % 3; }

// The file a seed sends: some tens of kilobytes of its own bytes, so that
// every run meets several faults and has to recover from them.
inline std::string relayRunContent(uint32_t seed) {
  std::mt19937 random(seed);
  std::string content(24000 + random() % 40000, '\0');
  for (char& byte : content) byte = static_cast<char>(random());
  return content;
}

// A folder for one run: out/FILE.DAT to send, in/ for rz.
class RelayRunFolder {
 public:
  RelayRunFolder(const std::string& root, const std::string& content) : root_(root) {
    mkdir((root + "/out").c_str(), 0755);
    mkdir((root + "/in").c_str(), 0755);
    std::ofstream(root + "/out/FILE.DAT", std::ios::binary) << content;
  }
  std::string out() const { return root_ + "/out"; }
  std::string in() const { return root_ + "/in"; }
  // Whether rz holds the file as sent, under the name the sender gave it.
  bool arrived(const std::string& name, const std::string& content) const {
    std::ifstream file(in() + "/" + name, std::ios::binary);
    return file && std::string(std::istreambuf_iterator<char>(file), {}) == content;
  }

 private:
  std::string root_;
};

// rz behind the relay; faults is the relay's seed or its aimed fault.
inline std::vector<std::string> relayedRz(const std::string& faults) {
  return {faults, kRz, "-q", "-t", kPeerTimeout};
}

// The run on the port ends when the line drops or it has hung; when it
// will be taken as hung.
inline std::chrono::steady_clock::time_point endOnHangUpOrHang(comm::PortRecord* port) {
  static comm::PortRecord* watched = nullptr;
  static std::chrono::steady_clock::time_point deadline;
  watched = port;
  deadline = std::chrono::steady_clock::now() + kRelayRunPatience;
  comm::setAbortFunction(port, [] {
    return !comm::carrierDetected(watched) || std::chrono::steady_clock::now() > deadline;
  });
  return deadline;
}

// The kit's sender through the relay with these faults, sending content:
// true when both ends call the transfer done and the file is whole.
inline bool kitThroughRelay(const std::string& faults, const std::string& root, const std::string& content) {
  RelayRunFolder folder(root, content);
  ZmodemLink link(folder.out());
  if (!link.ready()) return false;
  link.startReceiver(TESSEL_BIN_DIR "/fault_relay", relayedRz(faults), folder.in());
  endOnHangUpOrHang(link.port);
  const uint16_t outcome = link.send("FILE.DAT", [](transfer::ZmodemRecord& zm) {
    zm.protocol->handshakeTimeout = kSenderWaitTicks;
    zm.protocol->transmitTimeout = kSenderWaitTicks;
    zm.finalTimeout = kSenderFinalTicks;
  });
  const int rzExit = link.receiverExit(kRelayRunPatience);
  return outcome == 0 && rzExit == 0 && folder.arrived("file.dat", content);
}

// The kit's sender through the relay's faults for a seed, with its file.
inline bool kitThroughRelay(uint32_t seed, const std::string& root) {
  return kitThroughRelay(std::to_string(seed), root, relayRunContent(seed));
}

// lrzsz's sz through the same relay to the same rz.
inline bool szThroughRelay(uint32_t seed, const std::string& root) {
  const std::string content = relayRunContent(seed);
  RelayRunFolder folder(root, content);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  Child receiver(TESSEL_BIN_DIR "/fault_relay", relayedRz(std::to_string(seed)), folder.in(), ends[1]);
  Child sender(kSz, {"-q", "FILE.DAT"}, folder.out(), ends[0]);
  close(ends[0]);
  close(ends[1]);
  const int sent = sender.wait(kRelayRunPatience);
  const int received = receiver.wait(kRelayRunPatience);
  return sent == 0 && received == 0 && folder.arrived("FILE.DAT", content);
}

// What one run of sz through the relay to the kit's receiver came to.
struct ReceiveRun {
  bool ended = false;       // both ends ended by themselves, in time
  bool complete = false;    // the receiver called the batch done
  bool whole = false;       // the file is there under its name, as sent
  bool consistent = false;  // under its name the file is whole or absent,
                            // and whole when the receiver said it arrived
};

// lrzsz's sz behind the relay with the seed's faults, sending the seed's
// file to the kit's receiver into root/in.
inline ReceiveRun szToKitThroughRelay(uint32_t seed, const std::string& root) {
  const std::string content = relayRunContent(seed);
  RelayRunFolder folder(root, content);
  ReceiveRun run;
  ZmodemLink link(folder.in());
  if (!link.ready()) return run;
  link.startReceiver(TESSEL_BIN_DIR "/fault_relay",
                     {std::to_string(seed), kSz, "-q", "-t", kPeerTimeout, folder.out() + "/FILE.DAT"}, folder.out());
  const auto deadline = endOnHangUpOrHang(link.port);
  std::vector<transfer::OfferedFile> files;
  const uint16_t outcome = link.receive({}, files, [](transfer::ReceiverRecord& r) {
    r.zm.protocol->handshakeTimeout = kSenderWaitTicks;
  });
  const bool inTime = std::chrono::steady_clock::now() < deadline;
  const int szExit = link.receiverExit(kRelayRunPatience);
  run.ended = inTime && szExit != -1;
  run.complete = outcome == 0;
  struct stat st {};
  const bool present = stat((folder.in() + "/FILE.DAT").c_str(), &st) == 0;
  run.whole = folder.arrived("FILE.DAT", content);
  const bool saidArrived = !files.empty() && files.back().fate == transfer::FileFate::received;
  run.consistent = (!present || run.whole) && (!saidArrived || run.whole);
  return run;
}

}  // namespace transfer_test
