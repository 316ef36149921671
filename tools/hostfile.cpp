// hostfile: writes a host BBS's drop file or configuration from a readable
// description, and prints an existing one as a description. The format is
// described in tools/host_description.h and in the usage text below.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tools/host_description.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kSynopsis = R"(usage: hostfile write drop|config DESCRIPTION OUTPUT
       hostfile print FILE
)";

constexpr std::string_view kDetails = R"(
write  reads the text DESCRIPTION and writes the binary record to OUTPUT:
       a drop file (1704 bytes) or a configuration (15211 bytes).
print  prints FILE as a description; its kind is told by its size.
       Writing the printed description gives back the file byte for byte.

Description, one item a line (blank lines and lines starting with # are
ignored):
  kind = drop | config      the first line
  NAME = VALUE              a field by name, e.g. userName, securityLevel,
                            minutesLeft, ansi, local; boardName, sysopName,
                            computerType0..computerType34 (or computerType[n]),
                            displayDirectory, colourSequence1..4, portBase
  byte OFFSET = HEX HEX ..  a run of raw bytes starting at OFFSET (decimal or
                            0x hex), for bytes no field holds
Values: numbers in decimal (negative for signed fields) or 0x hex, within the
field's width; flags as yes or no (or a byte value); text is the rest of the
line, trimmed unless in double quotes, with the escapes \xNN (a byte), \\
(a backslash) and \e (ESC), at most the field's limit. Lines take effect in
order, on a record that starts as all zero bytes.

Exit codes: 0 done, 1 an error in a file (told with its name and line),
2 a usage error or a file of neither size.
)";

int usageError(std::string_view message) {
  std::cerr << "hostfile: " << message << "\n" << kSynopsis << "(hostfile --help tells more)\n";
  return kUsage;
}

std::optional<std::string> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return contents;
}

int cannot(const std::string& what, const std::string& name) {
  std::cerr << name << ": cannot " << what << ": " << std::strerror(errno) << "\n";
  return kFailed;
}

template <typename Record>
int writeRecord(const std::string& descriptionName, const std::string& outputName) {
  std::optional<std::string> text = readFile(descriptionName);
  if (!text) return cannot("read", descriptionName);
  Record record;
  if (std::optional<tools::DescriptionError> error = tools::parseDescription(*text, record)) {
    std::cerr << descriptionName << ":" << error->line << ": " << error->message << "\n";
    return kFailed;
  }
  std::ofstream out(outputName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(record.bytes()), Record::kSize);
  out.close();
  if (!out) return cannot("write", outputName);
  return 0;
}

template <typename Record>
int printRecord(const std::string& contents) {
  Record record;
  std::memcpy(record.bytes(), contents.data(), Record::kSize);
  std::cout << tools::printDescription(record);
  return 0;
}

int print(const std::string& name) {
  std::optional<std::string> contents = readFile(name);
  if (!contents) return cannot("read", name);
  if (contents->size() == kit::DropFileRecord::kSize) return printRecord<kit::DropFileRecord>(*contents);
  if (contents->size() == kit::HostConfigRecord::kSize) return printRecord<kit::HostConfigRecord>(*contents);
  std::cerr << name << ": " << contents->size() << " bytes is neither a drop file (" << kit::DropFileRecord::kSize
            << " bytes) nor a configuration (" << kit::HostConfigRecord::kSize << " bytes)\n";
  return kUsage;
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
    std::string_view kind = argv[2];
    if (kind == "drop") return writeRecord<kit::DropFileRecord>(argv[3], argv[4]);
    if (kind == "config") return writeRecord<kit::HostConfigRecord>(argv[3], argv[4]);
    return usageError("the kind is drop or config, not '" + std::string(kind) + "'");
  }
  if (command == "print") {
    if (argc != 3) return usageError("print takes one file");
    return print(argv[2]);
  }
  return usageError("unknown command '" + std::string(command) + "'");
}
