// Test support: host BBS files and the door's own files in a scratch
// directory.
#pragma once

#include <functional>
#include <string>

#include "kit/core/host_records.h"
#include "machine_harness.h"

namespace support {

// Writes PCEDOOR.DA<node> from a record that starts zeroed and is then
// filled by the callback.
void writeDropFile(const TempDir& dir, int node, const std::function<void(kit::DropFileRecord&)>& fill);
void writeHostConfig(const TempDir& dir, int node, const std::function<void(kit::HostConfigRecord&)>& fill);
kit::DropFileRecord readDropFileRecord(const TempDir& dir, int node);

// Lines joined with CR LF after each.
std::string crlfLines(const std::vector<std::string>& lines);

}  // namespace support
