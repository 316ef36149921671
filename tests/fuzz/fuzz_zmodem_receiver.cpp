// Fuzz target: the ZMODEM receiver fed what a caller's sender might send.
//
// The first byte picks the limits (resume, replace, a largest file of 64
// bytes or none, a total of 256 bytes or none); the rest is the line from
// the sender, read until it runs out, when the port's abort check ends the
// batch. The receiver writes into a folder of its own. Afterwards no file
// stands outside that folder, every name in it is one a DOS could hold
// (8.3, upper case, no path), and every file the receiver reported whole
// is there at the size it reported.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "fuzz_on_machine.h"
#include "transfer/zmodem_receiver.h"

namespace {

std::string_view line;

void getChar(comm::PortRecord*, uint8_t& ch) {
  ch = line.empty() ? 0xFF : static_cast<uint8_t>(line.front());
  if (!line.empty()) line.remove_prefix(1);
  comm::setCommStatus(comm::status::kSuccess);
}
bool charReady(comm::PortRecord*) { return !line.empty(); }
void putChar(comm::PortRecord*, uint8_t) { comm::setCommStatus(comm::status::kSuccess); }
void flushBuffers(comm::PortRecord*, bool, bool) {}
// The line as a device's buffer holds it: what is left of it is waiting.
void bufferStatus(comm::PortRecord*, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
  inUsed = static_cast<uint16_t>(std::min<std::size_t>(line.size(), 1024));
  inFree = static_cast<uint16_t>(1024 - inUsed);
  outFree = 1024;
  outUsed = 0;
  comm::setCommStatus(comm::status::kSuccess);
}
bool lineRunOut() { return line.empty(); }

// A name the receiver may have left: a base of one to eight characters
// and at most three after a dot, none of them a separator, a control byte,
// a lower-case letter or a wildcard.
bool dosForm(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = dot == std::string::npos ? name.size() : dot;
  if (base == 0 || base > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(name[i]);
    if (i == dot) continue;
    if (ch < 0x21 || ch >= 0x7F || (ch >= 'a' && ch <= 'z') || std::string_view("/\\:*?.\"<>|").find(ch) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::installPortLayerOnce({.getChar = getChar, .putChar = putChar, .charReady = charReady,
                              .bufferStatus = bufferStatus, .flushBuffers = flushBuffers});
  static const fuzz::ScratchDir scratch;
  static const std::string folder = scratch.file("in");
  std::filesystem::create_directories(folder);

  fuzz::InputReader input(data, size);
  const uint8_t options = input.byte();
  transfer::ReceiveLimits limits;
  limits.mayResume = (options & 1) != 0;
  limits.mayReplace = (options & 2) != 0;
  limits.largestFile = (options & 4) != 0 ? 64 : 0;
  limits.totalBytes = (options & 8) != 0 ? 256 : 0;
  line = input.rest();

  comm::PortRecord port;
  port.ownBuffers = false;
  port.abortCheck = lineRunOut;
  transfer::ReceiverHandle receiver = nullptr;
  transfer::initZmodemReceiver(receiver, &port);
  fuzz::check(receiver != nullptr, "the receiver starts");
  transfer::setReceiveTarget(receiver, folder, limits);
  transfer::zmodemReceive(receiver);

  for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
    fuzz::check(entry.path().filename() == "in", "nothing is written outside the folder");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    fuzz::check(entry.is_regular_file(), "only files in the folder");
    fuzz::check(dosForm(entry.path().filename().string()), "every name is a DOS name");
  }
  // A name received again (when replacing is allowed) holds its last copy.
  std::map<std::string, int32_t> sizes;
  for (const transfer::OfferedFile& file : receiver->files)
    if (file.fate == transfer::FileFate::received) sizes[file.name.str()] = file.size;
  for (const auto& [name, size] : sizes) {
    struct stat st {};
    fuzz::check(stat((folder + "/" + name).c_str(), &st) == 0, "a file reported whole is there");
    fuzz::check(st.st_size == size, "a file reported whole has the size reported");
  }
  transfer::doneZmodemReceiver(receiver);
  std::filesystem::remove_all(folder);
  return 0;
}
