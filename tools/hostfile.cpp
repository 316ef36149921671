// hostfile: writes a host BBS's drop file, configuration, conference list or
// call statistics from a readable description, and prints an existing one as
// a description. The format is described in tools/host_description.h and in
// the usage text below.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/host_description.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kSynopsis = R"(usage: hostfile write drop|config|conferences|stats DESCRIPTION OUTPUT
       hostfile print FILE
)";

constexpr std::string_view kDetails = R"(
write  reads the text DESCRIPTION and writes the binary file to OUTPUT:
       a drop file (1704 bytes), a configuration (15211 bytes), a
       conference list CONFER.CFG (718 bytes a conference) or the call
       statistics BBS.DAT (131 bytes).
print  prints FILE as a description; its kind is told by its size.
       Writing the printed description gives back the file byte for byte.

Description, one item a line (blank lines and lines starting with # are
ignored):
  kind = drop | config | conferences | stats
                            the first line
  NAME = VALUE              a field by name, e.g. userName, securityLevel,
                            minutesLeft, ansi, local, comPort, portDriver
                            (3: a FOSSIL driver, else the UART); boardName,
                            sysopName, computerType0..computerType34 (or
                            computerType[n]), displayDirectory,
                            colourSequence1..4, portIrq, portBase;
                            name (a conference's); totalCalls, callsToday
  byte OFFSET = HEX HEX ..  a run of raw bytes starting at OFFSET (decimal or
                            0x hex), for bytes no field holds
In a conference list each name line starts the next conference, and byte
lines apply to the conference last started, their offsets counted from the
start of its record.
Values: numbers in decimal (negative for signed fields) or 0x hex, within the
field's width; flags as yes or no (or a byte value); text is the rest of the
line, trimmed unless in double quotes, with the escapes \xNN (a byte), \\
(a backslash) and \e (ESC), at most the field's limit. Lines take effect in
order, on a record that starts as all zero bytes.

Exit codes: 0 done, 1 an error in a file (told with its name and line),
2 a usage error or a file whose size fits no kind.
)";

int usageError(std::string_view message) {
  std::cerr << "hostfile: " << message << "\n" << kSynopsis << "(hostfile --help tells more)\n";
  return kUsage;
}

// Files are read and written with the system calls themselves, so that every
// failure (a directory, a missing folder, a full disk) comes back as an error
// number to report, never as a stream exception or a bare failed state.
constexpr std::size_t kChunk = 1 << 14;

// The whole file; nothing, with errno set, when it cannot be read.
std::optional<std::string> readFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      contents.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ::close(fd);
      return contents;
    } else if (errno != EINTR) {
      int error = errno;
      ::close(fd);
      errno = error;
      return std::nullopt;
    }
  }
}

// Replaces the file's contents; false, with errno set, when that failed.
bool writeFile(const std::string& name, std::string_view contents) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      errno = error;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0;
}

int cannot(const std::string& what, const std::string& name) {
  std::cerr << "hostfile: " << name << ": cannot " << what << ": " << std::strerror(errno) << "\n";
  return kFailed;
}

int write(tools::HostFileKind kind, const std::string& descriptionName, const std::string& outputName) {
  std::optional<std::string> text = readFile(descriptionName);
  if (!text) return cannot("read", descriptionName);
  std::string file;
  if (std::optional<tools::DescriptionError> error = tools::parseHostFile(kind, *text, file)) {
    std::cerr << descriptionName << ":" << error->line << ": " << error->message << "\n";
    return kFailed;
  }
  if (!writeFile(outputName, file)) return cannot("write", outputName);
  return 0;
}

int print(const std::string& name) {
  std::optional<std::string> contents = readFile(name);
  if (!contents) return cannot("read", name);
  std::optional<tools::HostFileKind> kind = tools::hostFileKindOfSize(contents->size());
  if (!kind) {
    std::cerr << name << ": " << contents->size() << " bytes is no host file: a drop file is "
              << kit::DropFileRecord::kSize << " bytes, a configuration " << kit::HostConfigRecord::kSize
              << ", the call statistics " << kit::BbsStatsRecord::kSize << ", a conference list a multiple of "
              << kit::ConferenceRecord::kSize << "\n";
    return kUsage;
  }
  std::cout << tools::printHostFile(*kind, *contents) << std::flush;
  if (!std::cout) {
    std::cerr << "hostfile: cannot write the description to standard output\n";
    return kFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kSynopsis << kDetails;
    return 0;
  }
  if (argc < 2) {
    std::cerr << kSynopsis << kDetails;
    return kUsage;
  }
  std::string_view command = argv[1];
  if (command == "write") {
    if (argc != 5) return usageError("write takes a kind, a description and an output file");
    std::optional<tools::HostFileKind> kind = tools::hostFileKindNamed(argv[2]);
    if (!kind) {
      return usageError("the kind is drop, config, conferences or stats, not '" + std::string(argv[2]) + "'");
    }
    return write(*kind, argv[3], argv[4]);
  }
  if (command == "print") {
    if (argc != 3) return usageError("print takes one file");
    return print(argv[2]);
  }
  return usageError("unknown command '" + std::string(command) + "'");
}
