/*
 * Carries one call from a BBS's drop file to the kit's files and back. start finds and parses the
 * drop file, fills a scratch directory and points the environment at it; finish, run after the
 * door, merges the level and time into the drop file and copies the door's own files beside it.
 * The text and call read by start are kept, since finish builds the updated file from them. A
 * non-empty scratch_ is what marks the bridge as active.
 */
#include "kit/bridge/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kit/bridge/kit_host_files.h"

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

// Type and size are taken from the open descriptor, so they describe the very file that is read. A
// file of 65536 bytes still passes, one of 65537 does not.
bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    // The message is built before close, which could change errno.
    error = systemError(path);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode) || status.st_size > kLargestDropFile) {
    close(fd);
    error = path + ": not a drop file (" +
            (S_ISREG(status.st_mode) ? "larger than " + std::to_string(kLargestDropFile) + " bytes"
                                     : "not a file") +
            ")";
    return false;
  }
  text.assign(static_cast<std::size_t>(status.st_size), '\0');
  const ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  if (got < 0) {
    error = systemError(path);
    return false;
  }
  // Drops the zero bytes left at the end if the read returned less than the size reported.
  text.resize(static_cast<std::size_t>(got));
  return true;
}

// Writes the whole of bytes over the file at path, keeping the file itself
// (its owner, mode and links), as the BBS made it.
bool writeOver(const std::string& path, std::string_view bytes, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // Opening does not empty the file; the new bytes go over the old from offset 0, and ftruncate
  // then cuts what is left of a longer old text. A short write counts as a failure.
  bool written = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                 ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (!written) error = systemError(path);
  if (fd >= 0 && close(fd) != 0 && written) {
    error = systemError(path);
    written = false;
  }
  return written;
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
  // Set before the search and before prepareScratch, as both the host directory lookup and the
  // kit's file names depend on it.
  kitNode_ = nodeSwitchDigit(arguments);
  std::optional<DropFileSource> source;
  if (path.empty()) {
    source = findInHostDirectory(hostDirectory(), kitNode_);
    // Finding nothing is a success that leaves the bridge inactive; a file named in the arguments
    // but not recognised is an error.
    if (!source) return true;
  } else {
    source = sourceOfName(path);
    if (!source) {
      error = path + ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF)";
      return false;
    }
  }
  source_ = *source;
  if (!readWholeFile(source_.path, text_, error)) return false;
  DropFileFault fault;
  // The handle is checked only once the file has parsed. Either step reports through fault, and a
  // non-empty message is what stops the start.
  if (readCall(source_, text_, call_, fault) && call_.lineHandle) {
    // The handle's line in DOOR32.SYS, for the error message.
    constexpr std::size_t kHandleLine = 2;
    if (!checkLineHandle(*call_.lineHandle, fault.message)) fault.line = kHandleLine;
  }
  if (!fault.message.empty()) {
    error =
        source_.path + (fault.line != 0 ? ", line " + std::to_string(fault.line) : "") + ": " + fault.message;
    return false;
  }
  if (!prepareScratch(error)) return false;
  // Comes last, so the variables name a directory whose files are complete. A handle of 7 gives
  // TESSEL_COM1 the value "fd:7", replacing any earlier setting.
  if (setenv("PCEXPRESS", scratch_.c_str(), 1) != 0 ||
      (call_.lineHandle &&
       setenv("TESSEL_COM1", ("fd:" + std::to_string(*call_.lineHandle)).c_str(), 1) != 0)) {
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

bool DropFileBridge::finish(std::string& error) {
  if (!active()) return true;
  // A failure is remembered but does not stop the remaining steps, and the first message is the
  // one kept.
  bool done = true;
  // What the kit wrote back: a whole record, or nothing changed.
  std::string written;
  std::string ignored;
  // A missing record or one of the wrong size leaves the BBS's file untouched.
  if (readWholeFile(kitFile("PCEDOOR.DA"), written, ignored) && written.size() == DropFileRecord::kSize) {
    DropFileRecord record;
    std::memcpy(record.bytes(), written.data(), DropFileRecord::kSize);
    const std::string updated = updatedDropFile(text_, call_, record.securityLevel(), record.minutesLeft());
    if (updated != text_) done = writeOver(source_.path, updated, error);
  }
  // Files the door made for the host (a batch file for the BBS to run)
  // belong beside the BBS's own.
  const fs::path destination = fs::path(source_.path).parent_path();
  std::error_code failure;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch_, failure)) {
    const std::string name = entry.path().string();
    // The kit's two files stay behind. Comparing whole paths works because the iterator builds
    // each entry's path from scratch_, just as kitFile does.
    if (name == kitFile("PCEDOOR.DA") || name == kitFile("EXPRESS.CF") || !entry.is_regular_file(failure))
      continue;
    fs::copy_file(entry.path(), destination / entry.path().filename(), fs::copy_options::overwrite_existing,
                  failure);
    if (failure && done) {
      error = (destination / entry.path().filename()).string() + ": " + failure.message();
      done = false;
    }
  }
  // Must follow the copying, since it deletes the originals. It also makes the bridge inactive, so
  // a second finish does nothing.
  removeScratch();
  return done;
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
