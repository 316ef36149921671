#include "kit/bridge/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kit/bridge/kit_host_files.h"
#include "pc/board/com_ports.h"

namespace kit::bridge {
namespace {

namespace fs = std::filesystem;

// A drop file is some hundred bytes; anything far larger is not one.
constexpr off_t kLargestDropFile = 64 * 1024;
// The kit keeps the host directory in 79 characters, with a "\" at its end.
constexpr std::size_t kLongestScratchPath = 78;
// mkdtemp replaces the six X's in place, so the finished name is as long as the pattern.
constexpr const char* kScratchPattern = "tessel-XXXXXX";
// The kit's files in the scratch directory are the door's alone.
constexpr mode_t kOwnerOnly = 0600;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// What stands at a drop file's path when it is no regular file.
std::string notRegular(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a directory, "
                     : S_ISFIFO(mode) ? "a FIFO, "
                     : S_ISCHR(mode)  ? "a character device, "
                     : S_ISBLK(mode)  ? "a block device, "
                     : S_ISSOCK(mode) ? "a socket, "
                                      : "";
  return path + ": not a drop file: " + kind + "not a regular file";
}

// Opens a regular file for reading; what is not one is refused before it
// is opened (a FIFO would block, a device could answer the open) and once
// more after, in case one took the file's place meanwhile.
int openRegular(const std::string& path, struct stat& status, std::string& error) {
  if (stat(path.c_str(), &status) != 0) {
    error = systemError(path);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    error = notRegular(path, status.st_mode);
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = systemError(path);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    error = notRegular(path, status.st_mode);
    return -1;
  }
  return fd;
}

// The first size bytes of the open file (fewer when it ends before);
// false with errno set.
bool readOpenFile(int fd, std::size_t size, std::string& text) {
  text.assign(size, '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  if (got < 0) return false;
  text.resize(static_cast<std::size_t>(got));
  return true;
}

// The whole file, and which file it was in status.
bool readWholeFile(const std::string& path, std::string& text, struct stat& status, std::string& error) {
  const int fd = openRegular(path, status, error);
  if (fd < 0) return false;
  const bool tooLarge = status.st_size > kLargestDropFile;
  const bool read = !tooLarge && readOpenFile(fd, static_cast<std::size_t>(status.st_size), text);
  if (tooLarge)
    error = path + ": not a drop file (larger than " + std::to_string(kLargestDropFile) + " bytes)";
  else if (!read)
    error = systemError(path);
  close(fd);
  return read;
}

// O_EXCL makes this fail if the name already exists, so it never writes into a file made by
// someone else.
bool writeNew(const std::string& path, const uint8_t* bytes, std::size_t size, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  bool written = fd >= 0 && write(fd, bytes, size) == static_cast<ssize_t>(size);
  if (fd >= 0) written = close(fd) == 0 && written;
  if (!written) error = systemError(path);
  return written;
}

// COM1's setting for the line the BBS handed down: its descriptor, with the
// port's own options the sysop gave in TESSEL_COM1 (utf8, txburst, uart=,
// base=, irq=); a line named there gives way to the handle.
bool handedDownLine(int handle, std::string& setting, std::string& error) {
  setting = "fd:" + std::to_string(handle);
  const char* given = std::getenv("TESSEL_COM1");
  if (given == nullptr || *given == '\0') return true;
  pc::ComPortSettings port;
  if (!pc::parseComPort(given, 0, port, error)) {
    error = "TESSEL_COM1: " + error;
    return false;
  }
  const std::string_view options = std::string_view(given).substr(port.lineSpec.size());
  if (!options.empty() && options.front() != ',') setting += ',';
  setting += options;
  return true;
}

// The local console draws on the terminal of the door's standard input and
// output, unless TESSEL_CONSOLE puts it elsewhere (headless, monitor:PATH).
bool consoleOnTerminal() {
  const char* kind = std::getenv("TESSEL_CONSOLE");
  return kind == nullptr || *kind == '\0' || std::string_view(kind) == "tty";
}

// Whether the line is the terminal the local console draws on: the
// caller's bytes would land on the sysop's screen.
bool isConsoleTerminal(const struct stat& line) {
  if (!S_ISCHR(line.st_mode) || !consoleOnTerminal()) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat console {};
    if (isatty(fd) && fstat(fd, &console) == 0 && console.st_rdev == line.st_rdev) return true;
  }
  return false;
}

// The line the BBS handed down must be there, and be a line.
bool checkLineHandle(int fd, std::string& problem) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    problem = "the line's handle " + std::to_string(fd) + " is not an open descriptor";
    return false;
  }
  if (!S_ISSOCK(status.st_mode) && !isatty(fd)) {
    problem = "the line's handle " + std::to_string(fd) + " is neither a socket nor a terminal";
    return false;
  }
  if (isConsoleTerminal(status)) {
    problem = "the line's handle " + std::to_string(fd) + " is the local console's terminal";
    return false;
  }
  return true;
}

// Only DORINFO<n>.DEF needs the node from the source, because its text holds none.
bool readCall(const DropFileSource& source, std::string_view text, BbsCall& call, DropFileFault& fault) {
  switch (source.format) {
    case DropFileFormat::door32Sys: return readDoor32Sys(text, call, fault);
    case DropFileFormat::doorSys: return readDoorSys(text, call, fault);
    case DropFileFormat::dorinfoDef: return readDorinfoDef(text, source.node, call, fault);
  }
  return false;
}

// TMPDIR counts only if it is absolute and short enough. The pattern takes 13 characters and the
// slash one, so a base of up to 64 fits the limit of 78.
std::string scratchBase() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] == '/' &&
      std::strlen(tmp) + 1 + std::strlen(kScratchPattern) <= kLongestScratchPath)
    return tmp;
  return "/tmp";
}

}  // namespace

// Covers the ways out on which finish is not reached, such as a start that fails after the
// directory was made.
DropFileBridge::~DropFileBridge() { removeScratch(); }

// The node is appended to the name: for node 3, "PCEDOOR.DA" becomes "PCEDOOR.DA3".
std::string DropFileBridge::kitFile(const char* name) const {
  return scratch_ + "/" + name + std::to_string(kitNode_);
}

bool DropFileBridge::start(std::vector<std::string>& arguments, std::string& error) {
  std::string path;
  if (!takeDropFileArgument(arguments, path, error)) return false;
  kitNode_ = nodeSwitchDigit(arguments);
  std::optional<DropFileSource> source;
  if (path.empty()) {
    source = findInHostDirectory(hostDirectory(), kitNode_);
    if (!source) return true;
  } else {
    source = sourceOfName(path);
    if (!source) {
      error = path + ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF)";
      return false;
    }
  }
  source_ = *source;
  struct stat read {};
  if (!readWholeFile(source_.path, text_, read, error)) return false;
  device_ = read.st_dev;
  inode_ = read.st_ino;
  DropFileFault fault;
  if (readCall(source_, text_, call_, fault) && call_.lineHandle) {
    constexpr std::size_t kHandleLine = 2;
    if (!checkLineHandle(*call_.lineHandle, fault.message)) fault.line = kHandleLine;
  }
  if (!fault.message.empty()) {
    error =
        source_.path + (fault.line != 0 ? ", line " + std::to_string(fault.line) : "") + ": " + fault.message;
    return false;
  }
  std::string line;
  if (call_.lineHandle && !handedDownLine(*call_.lineHandle, line, error)) return false;
  if (!prepareScratch(error)) return false;
  if (setenv("PCEXPRESS", scratch_.c_str(), 1) != 0 ||
      (call_.lineHandle && setenv("TESSEL_COM1", line.c_str(), 1) != 0)) {
    error = systemError("the environment");
    return false;
  }
  return true;
}

bool DropFileBridge::prepareScratch(std::string& error) {
  std::string pattern = scratchBase() + "/" + kScratchPattern;
  if (mkdtemp(pattern.data()) == nullptr) {
    error = systemError(pattern);
    return false;
  }
  // Stored before the files are written, so that removeScratch can clear the directory if one of
  // the writes fails.
  scratch_ = pattern;
  const DropFileRecord drop = makeDropFileRecord(call_);
  const HostConfigRecord config = makeHostConfig(call_);
  return writeNew(kitFile("PCEDOOR.DA"), drop.bytes(), DropFileRecord::kSize, error) &&
         writeNew(kitFile("EXPRESS.CF"), config.bytes(), HostConfigRecord::kSize, error);
}

std::optional<std::string> DropFileBridge::changeSinceRead(int fd, const struct stat& status) const {
  if (status.st_dev != device_ || status.st_ino != inode_)
    return "another file took its place during the call";
  if (static_cast<std::size_t>(status.st_size) != text_.size())
    return "it changed during the call (" + std::to_string(status.st_size) + " bytes now, " +
           std::to_string(text_.size()) + " when read)";
  if (fd < 0) return std::nullopt;
  std::string now;
  if (!readOpenFile(fd, text_.size(), now))
    return std::string("it cannot be read again: ") + std::strerror(errno);
  if (now != text_) return "its text changed during the call";
  return std::nullopt;
}

bool DropFileBridge::writeBack(std::string_view bytes, std::string& error) const {
  const std::string& path = source_.path;
  const std::string refused = path + ": the caller's level and time are not written back: ";
  const std::string failed = path + ": cannot write back the caller's level and time: ";
  // The path is looked at before it is opened, so that the door opens no
  // other file than the one it read.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    error = errno == ENOENT ? refused + "the file is gone" : failed + std::strerror(errno);
    return false;
  }
  if (auto change = changeSinceRead(-1, status)) {
    error = refused + *change;
    return false;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &status) != 0) {
    error = failed + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  bool written = false;
  if (auto change = changeSinceRead(fd, status)) {
    error = refused + *change;
  } else if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
             ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    error = failed + std::strerror(errno);
  } else {
    written = true;
  }
  if (close(fd) != 0 && written) {
    error = failed + std::strerror(errno);
    written = false;
  }
  return written;
}

std::vector<std::string> DropFileBridge::finish() {
  std::vector<std::string> errors;
  if (!active()) return errors;
  // What the kit wrote back: a whole record, or nothing changed.
  std::string written;
  std::string error;
  struct stat ignored {};
  if (readWholeFile(kitFile("PCEDOOR.DA"), written, ignored, error) &&
      written.size() == DropFileRecord::kSize) {
    DropFileRecord record;
    std::memcpy(record.bytes(), written.data(), DropFileRecord::kSize);
    const std::string updated = updatedDropFile(text_, call_, record.securityLevel(), record.minutesLeft());
    if (updated != text_ && !writeBack(updated, error)) errors.push_back(error);
  }
  // Files the door made for the host (a batch file for the BBS to run)
  // belong beside the BBS's own.
  const fs::path destination = fs::path(source_.path).parent_path();
  std::error_code failure;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch_, failure)) {
    const std::string name = entry.path().string();
    if (name == kitFile("PCEDOOR.DA") || name == kitFile("EXPRESS.CF") || !entry.is_regular_file(failure))
      continue;
    const fs::path beside = destination / entry.path().filename();
    fs::copy_file(entry.path(), beside, fs::copy_options::overwrite_existing, failure);
    if (failure)
      errors.push_back(beside.string() + ": cannot write the door's file for the BBS: " + failure.message());
  }
  removeScratch();
  return errors;
}

// Harmless to call twice: the emptied path ends the second call. A failed removal is ignored and
// does not affect the result of finish.
void DropFileBridge::removeScratch() {
  if (scratch_.empty()) return;
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
  scratch_.clear();
}

}  // namespace kit::bridge
