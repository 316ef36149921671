// Shared by the fuzz targets: the machine they run on, a port layer of
// their own, a scratch directory for host files, and reading the input in
// pieces.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "comm/port_registry.h"
#include "kit/core/units.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/io/io.h"

namespace fuzz {

// Ends the run as a crash, which libFuzzer reports with the input, when a
// property of the code under test does not hold.
inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", property);
  std::abort();
}

// A headless machine on a virtual clock (so bells and delays take no real
// time), with the kit's units initialised.
inline void startMachine() {
  pc::MachineConfig config;
  config.console = pc::MachineConfig::ConsoleKind::headless;
  config.clock = pc::ClockConfig::virtualAt(1995, 3, 7, 17, 30, 5);
  pc::resetMachine(config);
  kit::initialiseUnits();
}

// Installs, at the first call only, a port layer of the given entries and
// the registry's error report; the entries left empty keep those in force.
inline void installPortLayerOnce(comm::DeviceLayer layer) {
  static const bool installed = [&] {
    layer.reportError = comm::reportError;
    comm::installLayer(layer);
    return true;
  }();
  (void)installed;
}

// A directory under /tmp for this process, removed when the process ends.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/tessel-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view content) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void remove(std::string_view name) const {
    std::error_code ignored;
    std::filesystem::remove(file(name), ignored);
  }

 private:
  std::string path_;
};

// The input, taken from the front in pieces; reads past the end give what
// is left (an empty piece, a zero byte).
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  uint8_t byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  uint16_t word() {
    uint8_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  std::string_view take(std::size_t count) {
    std::string_view piece = rest_.substr(0, count);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  // A piece led by its length: one byte, or two (little-endian) for long ones.
  std::string_view shortPiece() { return take(byte()); }
  std::string_view longPiece() { return take(word()); }

 private:
  std::string_view rest_;
};

}  // namespace fuzz
