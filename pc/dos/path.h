// DOS drives and paths on host directories: each drive is a host directory
// with its own current directory; DOS paths resolve to host paths with
// names matched case-insensitively.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc::dos_detail {

inline constexpr uint8_t kDriveCount = 26;
inline constexpr uint8_t kDriveC = 2;

struct ResolvedPath {
  uint16_t error = 0;
  uint8_t drive = 0;       // 0 = A:
  std::string host{};      // the host path
  std::string relative{};  // below the drive's root, "/"-separated, host spelling
};

inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// "dir" + "/" + "name", without doubling the separator after "/".
std::string joinHostPath(std::string_view directory, std::string_view name);

// Splits a DOS path into its directory part (with its drive and trailing
// separator) and its last component: "C:\A\*.TXT" -> "C:\A\", "*.TXT".
std::pair<std::string_view, std::string_view> splitLastComponent(std::string_view dosPath);

class Drives {
 public:
  // One host directory per drive ("" for none); C: defaults to the host
  // root. The current drive is C: with the host's working directory.
  explicit Drives(const std::vector<std::string>& hostDirectories);

  bool mapped(uint8_t drive) const;
  uint8_t current() const { return current_; }
  void setCurrent(uint8_t drive) { current_ = drive; }
  // Below the drive's root, "/"-separated; "" is the root.
  const std::string& currentDirectory(uint8_t drive) const { return currentDirectories_[drive]; }
  void setCurrentDirectory(uint8_t drive, std::string relative);

  // Intermediate directories must exist (else error 3); the last component
  // need not (it keeps its spelling). An unmapped drive is error 15.
  ResolvedPath resolve(std::string_view dosPath) const;
  // "X:\REST" for the drive whose root is the longest prefix; "" if none.
  std::string dosPathOf(std::string_view hostPath) const;

 private:
  std::array<std::string, kDriveCount> roots_;
  std::array<std::string, kDriveCount> currentDirectories_;
  uint8_t current_ = kDriveC;
};

}  // namespace pc::dos_detail
