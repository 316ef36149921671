/*
 * Writes and reads the host's binary records as raw bytes, and builds text with DOS line ends. The
 * node number ends the file name: node 3 has PCEDOOR.DA3.
 */
#include "host_files.h"

#include <cstring>

namespace support {
namespace {
template <typename Record>
void writeRecord(const TempDir& dir, const std::string& name, const std::function<void(Record&)>& fill) {
  Record record;
  fill(record);
  dir.write(name, std::string(reinterpret_cast<const char*>(record.bytes()), Record::kSize));
}
}  // namespace

void writeDropFile(const TempDir& dir, int node, const std::function<void(kit::DropFileRecord&)>& fill) {
  writeRecord(dir, "PCEDOOR.DA" + std::to_string(node), fill);
}

void writeHostConfig(const TempDir& dir, int node, const std::function<void(kit::HostConfigRecord&)>& fill) {
  writeRecord(dir, "EXPRESS.CF" + std::to_string(node), fill);
}

kit::DropFileRecord readDropFileRecord(const TempDir& dir, int node) {
  std::string bytes = dir.read("PCEDOOR.DA" + std::to_string(node));
  kit::DropFileRecord record;
  // Copies no more than the record holds. A short file leaves the remaining fields as constructed,
  // and a missing one, read as empty, leaves them all so.
  std::memcpy(record.bytes(), bytes.data(), std::min(bytes.size(), kit::DropFileRecord::kSize));
  return record;
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace support
