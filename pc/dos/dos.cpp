// Over 400 lines on purpose: the DOS services all work on the process's
// handle table and drives, which only this file sees (Dos::Impl); what
// needs no handle table (paths, sharing, find, host files) has its own file.
#include "pc/dos/dos.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "pc/dos/find.h"
#include "pc/dos/host_files.h"
#include "pc/dos/path.h"
#include "pc/dos/read_ahead.h"
#include "pc/dos/sharing.h"
#include "pc/host/termination.h"

namespace pc {

using dos_detail::attributesOf;
using dos_detail::dosErrorOf;
using dos_detail::isReadOnly;
using dos_detail::ResolvedPath;

namespace {

constexpr size_t kHandleCount = 20;
constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessWrite = 1;
constexpr uint8_t kAccessReadWrite = 2;
constexpr uint8_t kShareCompatibility = 0;
constexpr uint8_t kShareDenyNone = 4;
constexpr int kUniqueNameAttempts = 100;

// A process handle: a host descriptor and the DOS access it was opened with.
struct Handle {
  int fd = -1;         // -1: the handle is free
  bool owned = false;  // false for the host's own standard descriptors
  bool canRead = false;
  bool canWrite = false;
  // Not a regular file (a FIFO, a terminal, a socket): reading and writing
  // wait for the peer, in poll() so that a termination request ends them.
  bool waits = false;
  dos_detail::ShareTicket share;
  // A regular file whose descriptor only this handle uses: its reads go
  // through a read-ahead.
  bool readsAhead = false;
};

// Whether a file's I/O waits for a peer (a FIFO, a terminal, a socket).
bool waitsForPeer(const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); }

bool descriptorWaitsForPeer(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && waitsForPeer(st);
}

// A resolved path that names an existing file or directory.
struct ExistingEntry {
  ResolvedPath path;
  struct stat st {};
};

bool namesVariable(const std::string& entry, std::string_view name) {
  const size_t equals = entry.find('=');
  return equals == name.size() &&
         dos_detail::equalsIgnoringCase(std::string_view(entry).substr(0, equals), name);
}

}  // namespace

struct Dos::Impl {
  explicit Impl(Config config)
      : drives(config.drives),
        arguments(std::move(config.arguments)),
        environment(std::move(config.environment)),
        uniqueState(static_cast<uint32_t>(time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 16) {}

  Handle* handle(uint16_t number) {
    return number < kHandleCount && handles[number].fd >= 0 ? &handles[number] : nullptr;
  }

  std::optional<uint16_t> freeHandle() const {
    for (uint16_t number = 0; number < kHandleCount; ++number) {
      if (handles[number].fd < 0) return number;
    }
    return std::nullopt;
  }

  ExistingEntry existing(std::string_view dosPath) const {
    ExistingEntry entry{drives.resolve(dosPath)};
    if (entry.path.error == 0 && stat(entry.path.host.c_str(), &entry.st) != 0) {
      entry.path.error = dosErrorOf(errno);
    }
    return entry;
  }

  DosResult<uint16_t> openHost(const std::string& hostPath, int flags, uint8_t access,
                               uint8_t sharing) {
    const std::optional<uint16_t> number = freeHandle();
    if (!number) return {doserr::kTooManyOpenFiles};
    // The sharing claims are read locks, so the host descriptor always reads;
    // the handle keeps the DOS access. Opening never waits (a FIFO's open
    // would wait for its other end): the reads and writes wait instead.
    const int hostFlags =
        (access == kAccessRead ? O_RDONLY : O_RDWR) | flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::open(hostPath.c_str(), hostFlags, 0666);
    if (fd < 0) return {dosErrorOf(errno)};
    struct stat st;
    Handle opened{fd, true, access != kAccessWrite, access != kAccessRead, false, {}};
    uint16_t error = fstat(fd, &st) == 0 ? 0 : dosErrorOf(errno);
    if (error == 0) error = shares.claim(fd, st, hostPath, access, sharing, opened.share);
    if (error != 0) {
      ::close(fd);
      return {error};
    }
    opened.waits = waitsForPeer(st);
    opened.readsAhead = S_ISREG(st.st_mode);
    handles[*number] = opened;
    return {0, *number};
  }

  // Empties a newly opened file (only now that its sharing claims hold, so
  // a refused create leaves the file alone) and gives it the read-only
  // attribute if asked; the handle itself may still write.
  uint16_t finishCreate(uint16_t number, uint8_t attributes) {
    dropReadAheads();  // the file may be open on another handle
    const int fd = handles[number].fd;
    struct stat st;
    bool done = ftruncate(fd, 0) == 0 && fstat(fd, &st) == 0;
    if (done && (attributes & attr::kReadOnly)) done = fchmod(fd, st.st_mode & 07555) == 0;
    if (done) return 0;
    const uint16_t error = dosErrorOf(errno);
    closeHandle(number);
    return error;
  }

  void closeHandle(uint16_t number) {
    readAheads[number].drop(handles[number].fd);  // a duplicate shares the offset
    if (handles[number].owned) ::close(handles[number].fd);
    shares.release(handles[number].share);
    handles[number] = Handle{};
  }

  uint16_t duplicateInto(uint16_t target, Handle& source) {
    // The two descriptors share one offset: neither reads ahead from now.
    handOut(source);
    const int fd = fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return dosErrorOf(errno);
    const Handle copy = source;  // source may be the target's old handle
    if (handles[target].fd >= 0) closeHandle(target);
    handles[target] = copy;
    handles[target].fd = fd;
    handles[target].owned = true;
    shares.retain(copy.share);
    return 0;
  }

  // The handle's descriptor as the program's position leaves it, for a use
  // other than the handle's reads; it reads ahead no more.
  void handOut(Handle& open) {
    readAheads[&open - handles.data()].drop(open.fd);
    open.readsAhead = false;
  }

  // Before the program changes a file: what any handle holds of it may be
  // old.
  void dropReadAheads() {
    for (std::size_t number = 0; number < kHandleCount; ++number) readAheads[number].drop(handles[number].fd);
  }

  // Eight hex digits, as DOS names its unique files.
  std::string nextUniqueName() {
    uniqueState = uniqueState * 1664525u + 1013904223u;
    char name[9];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(uniqueState));
    return name;
  }

  dos_detail::Drives drives;
  dos_detail::ShareTable shares;
  std::array<Handle, kHandleCount> handles;
  std::array<dos_detail::ReadAhead, kHandleCount> readAheads;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  uint32_t uniqueState;
};

Dos::Dos(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {
  // Standard input, output and error are the host's; auxiliary and printer
  // lead nowhere.
  for (uint16_t number = 0; number < 3; ++number)
    impl_->handles[number] = {number, false, true, true, descriptorWaitsForPeer(number), {}};
  for (uint16_t number = 3; number < 5; ++number) {
    impl_->handles[number] = {::open("/dev/null", O_RDWR | O_CLOEXEC), true, true, true, false, {}};
  }
}

Dos::~Dos() {
  for (uint16_t number = 0; number < kHandleCount; ++number) {
    if (impl_->handles[number].fd >= 0) impl_->closeHandle(number);
  }
}

DosResult<std::string> Dos::hostPath(std::string_view dosPath) const {
  ResolvedPath path = impl_->drives.resolve(dosPath);
  return {path.error, std::move(path.host)};
}

std::string Dos::dosPathOf(std::string_view hostPath) const {
  return impl_->drives.dosPathOf(hostPath);
}

DosResult<uint16_t> Dos::open(std::string_view path, uint8_t mode) {
  const uint8_t access = mode & 0x07;
  const uint8_t sharing = (mode >> 4) & 0x07;
  if (access > kAccessReadWrite || sharing > kShareDenyNone) return {doserr::kInvalidAccess};
  const ExistingEntry entry = impl_->existing(path);
  if (entry.path.error) return {entry.path.error};
  if (S_ISDIR(entry.st.st_mode) ||
      (access != kAccessRead && isReadOnly(entry.path.host, entry.st))) {
    return {doserr::kAccessDenied};
  }
  return impl_->openHost(entry.path.host, 0, access, sharing);
}

DosResult<uint16_t> Dos::create(std::string_view path, uint8_t attributes) {
  const ExistingEntry entry = impl_->existing(path);
  if (entry.path.error && entry.path.error != doserr::kFileNotFound) return {entry.path.error};
  if (entry.path.error == 0 &&
      (S_ISDIR(entry.st.st_mode) || isReadOnly(entry.path.host, entry.st))) {
    return {doserr::kAccessDenied};
  }
  DosResult<uint16_t> opened =
      impl_->openHost(entry.path.host, O_CREAT, kAccessReadWrite, kShareCompatibility);
  if (opened.ok()) opened.error = impl_->finishCreate(opened.value, attributes);
  return opened;
}

DosResult<uint16_t> Dos::createUnique(std::string_view directory, uint8_t attributes,
                                      std::string& name) {
  const ExistingEntry entry = impl_->existing(directory);
  if (entry.path.error || !S_ISDIR(entry.st.st_mode)) return {doserr::kPathNotFound};
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    const std::string unique = impl_->nextUniqueName();
    DosResult<uint16_t> opened =
        impl_->openHost(dos_detail::joinHostPath(entry.path.host, unique), O_CREAT | O_EXCL,
                        kAccessReadWrite, kShareCompatibility);
    if (opened.error == doserr::kFileExists) continue;
    if (opened.ok()) opened.error = impl_->finishCreate(opened.value, attributes);
    if (opened.ok()) {
      const bool needsSeparator =
          !directory.empty() &&
          std::string_view("\\/:").find(directory.back()) == std::string_view::npos;
      name = std::string(directory) + (needsSeparator ? "\\" : "") + unique;
    }
    return opened;
  }
  return {doserr::kFileExists};
}

DosResult<uint16_t> Dos::read(uint16_t handle, void* buffer, uint16_t count) {
  const Handle* open = impl_->handle(handle);
  if (open == nullptr) return {doserr::kInvalidHandle};
  if (!open->canRead) return {doserr::kAccessDenied};
  if (open->readsAhead) {
    const ssize_t got = impl_->readAheads[handle].read(open->fd, static_cast<uint8_t*>(buffer), count);
    if (got < 0) return {dosErrorOf(errno)};
    return {0, static_cast<uint16_t>(got)};
  }
  for (;;) {
    // A peer's descriptor is waited on first: it may not be non-blocking
    // (the host's standard ones), and a FIFO without a writer yet reads as
    // its end.
    if (open->waits) waitForHost(open->fd, POLLIN);
    const ssize_t got = ::read(open->fd, buffer, count);
    if (got >= 0) return {0, static_cast<uint16_t>(got)};
    if (errno == EINTR)
      checkTerminationRequest();
    else if (errno != EAGAIN || !open->waits)
      return {dosErrorOf(errno)};
  }
}

DosResult<uint16_t> Dos::write(uint16_t handle, const void* buffer, uint16_t count) {
  const Handle* open = impl_->handle(handle);
  if (open == nullptr) return {doserr::kInvalidHandle};
  if (!open->canWrite) return {doserr::kAccessDenied};
  impl_->dropReadAheads();
  if (count == 0) {
    struct stat st;
    if (fstat(open->fd, &st) != 0) return {dosErrorOf(errno)};
    if (!S_ISREG(st.st_mode)) return {0, 0};  // devices have no end to move
    const off_t position = lseek(open->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(open->fd, position) != 0) return {dosErrorOf(errno)};
    return {0, 0};
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint16_t done = 0;
  while (done < count) {
    if (open->waits) waitForHost(open->fd, POLLOUT);
    const ssize_t wrote = ::write(open->fd, bytes + done, count - done);
    if (wrote >= 0) {
      done = static_cast<uint16_t>(done + wrote);
      continue;
    }
    if (errno == EINTR) checkTerminationRequest();
    if (errno == EINTR || (errno == EAGAIN && open->waits)) continue;
    // A full disk is a short write in DOS, not an error.
    if (done > 0 || errno == ENOSPC) break;
    return {dosErrorOf(errno)};
  }
  return {0, done};
}

DosResult<uint32_t> Dos::seek(uint16_t handle, int32_t offset, uint8_t whence) {
  const Handle* open = impl_->handle(handle);
  if (open == nullptr) return {doserr::kInvalidHandle};
  if (whence > 2) return {doserr::kInvalidFunction};
  impl_->readAheads[handle].drop(open->fd);
  off_t base = 0;
  if (whence == 1) {
    base = lseek(open->fd, 0, SEEK_CUR);
  } else if (whence == 2) {
    struct stat st;
    base = fstat(open->fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return {dosErrorOf(errno)};
  const int64_t target = int64_t{base} + offset;
  if (target < 0 || target > int64_t{UINT32_MAX}) return {doserr::kInvalidFunction};
  if (lseek(open->fd, target, SEEK_SET) < 0) return {dosErrorOf(errno)};
  return {0, static_cast<uint32_t>(target)};
}

uint16_t Dos::close(uint16_t handle) {
  if (impl_->handle(handle) == nullptr) return doserr::kInvalidHandle;
  impl_->closeHandle(handle);
  return 0;
}

DosResult<uint16_t> Dos::duplicate(uint16_t handle) {
  Handle* source = impl_->handle(handle);
  if (source == nullptr) return {doserr::kInvalidHandle};
  const std::optional<uint16_t> target = impl_->freeHandle();
  if (!target) return {doserr::kTooManyOpenFiles};
  const uint16_t error = impl_->duplicateInto(*target, *source);
  return {error, error ? uint16_t{0} : *target};
}

uint16_t Dos::forceDuplicate(uint16_t handle, uint16_t target) {
  Handle* source = impl_->handle(handle);
  if (source == nullptr || target >= kHandleCount) return doserr::kInvalidHandle;
  if (target == handle) return 0;
  return impl_->duplicateInto(target, *source);
}

int Dos::hostFd(uint16_t handle) {
  Handle* open = impl_->handle(handle);
  if (open == nullptr) return -1;
  impl_->handOut(*open);
  return open->fd;
}

uint16_t Dos::remove(std::string_view path) {
  const ExistingEntry entry = impl_->existing(path);
  if (entry.path.error) return entry.path.error;
  if (S_ISDIR(entry.st.st_mode) || isReadOnly(entry.path.host, entry.st))
    return doserr::kAccessDenied;
  return unlink(entry.path.host.c_str()) == 0 ? 0 : dosErrorOf(errno);
}

uint16_t Dos::rename(std::string_view from, std::string_view to) {
  const ExistingEntry source = impl_->existing(from);
  if (source.path.error) return source.path.error;
  const ExistingEntry target = impl_->existing(to);
  if (target.path.error == 0) return doserr::kAccessDenied;
  if (target.path.error != doserr::kFileNotFound) return target.path.error;
  return ::rename(source.path.host.c_str(), target.path.host.c_str()) == 0 ? 0 : dosErrorOf(errno);
}

DosResult<uint8_t> Dos::getAttributes(std::string_view path) {
  const ExistingEntry entry = impl_->existing(path);
  if (entry.path.error) return {entry.path.error};
  return {0, attributesOf(entry.path.host, entry.st)};
}

// Only the read-only bit means something on the host: set, nobody may
// write; cleared, the owner may.
uint16_t Dos::setAttributes(std::string_view path, uint8_t attributes) {
  const ExistingEntry entry = impl_->existing(path);
  if (entry.path.error) return entry.path.error;
  const mode_t mode = (attributes & attr::kReadOnly) ? entry.st.st_mode & ~mode_t{0222}
                                                     : entry.st.st_mode | S_IWUSR;
  return chmod(entry.path.host.c_str(), mode & 07777) == 0 ? 0 : dosErrorOf(errno);
}

DosResult<uint32_t> Dos::getFileTime(uint16_t handle) {
  const Handle* open = impl_->handle(handle);
  if (open == nullptr) return {doserr::kInvalidHandle};
  struct stat st;
  if (fstat(open->fd, &st) != 0) return {dosErrorOf(errno)};
  return {0, dos_detail::packedDateTime(st.st_mtime)};
}

uint16_t Dos::setFileTime(uint16_t handle, uint16_t date, uint16_t time) {
  const Handle* open = impl_->handle(handle);
  if (open == nullptr) return doserr::kInvalidHandle;
  struct tm local {};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  return futimens(open->fd, times) == 0 ? 0 : dosErrorOf(errno);
}

uint16_t Dos::findFirst(std::string_view pattern, uint8_t attributes, SearchRec& rec) {
  const auto [directory, name] = dos_detail::splitLastComponent(pattern);
  const ExistingEntry entry = impl_->existing(directory);
  if (entry.path.error || !S_ISDIR(entry.st.st_mode)) return doserr::kPathNotFound;
  rec = SearchRec{};
  rec.hostDirectory = entry.path.host;
  rec.pattern = dos_detail::shortPattern(name);
  rec.searchAttr = attributes;
  // There are no volume labels here: a search for one alone finds nothing.
  if (attributes != attr::kVolume) rec.pending = dos_detail::searchOrder(rec.hostDirectory);
  return dos_detail::findNextEntry(rec) ? 0 : doserr::kFileNotFound;
}

uint16_t Dos::findNext(SearchRec& rec) {
  return dos_detail::findNextEntry(rec) ? 0 : doserr::kNoMoreFiles;
}

uint8_t Dos::currentDrive() const { return impl_->drives.current(); }

uint16_t Dos::setCurrentDrive(uint8_t drive) {
  if (!impl_->drives.mapped(drive)) return doserr::kInvalidDrive;
  impl_->drives.setCurrent(drive);
  return 0;
}

DosResult<std::string> Dos::currentDirectory(uint8_t drive) const {
  const uint8_t number = drive == 0 ? impl_->drives.current() : static_cast<uint8_t>(drive - 1);
  if (!impl_->drives.mapped(number)) return {doserr::kInvalidDrive};
  std::string directory = impl_->drives.currentDirectory(number);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  return {0, directory};
}

uint16_t Dos::changeDirectory(std::string_view path) {
  const ExistingEntry entry = impl_->existing(path);
  if (entry.path.error == doserr::kInvalidDrive) return entry.path.error;
  if (entry.path.error || !S_ISDIR(entry.st.st_mode)) return doserr::kPathNotFound;
  impl_->drives.setCurrentDirectory(entry.path.drive, entry.path.relative);
  return 0;
}

std::optional<std::string> Dos::getEnv(std::string_view name) const {
  for (const std::string& entry : impl_->environment) {
    if (namesVariable(entry, name)) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

void Dos::setEnv(std::string_view name, std::string_view value) {
  std::erase_if(impl_->environment,
                [name](const std::string& entry) { return namesVariable(entry, name); });
  if (!value.empty()) impl_->environment.push_back(std::string(name) + "=" + std::string(value));
}

const std::vector<std::string>& Dos::environment() const { return impl_->environment; }

int Dos::paramCount() const { return std::max(0, static_cast<int>(impl_->arguments.size()) - 1); }

std::string Dos::paramStr(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= impl_->arguments.size()) return "";
  return impl_->arguments[static_cast<size_t>(index)];
}

uint16_t Dos::packDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}

uint16_t Dos::packTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
}

namespace {
std::unique_ptr<Dos> current;
}  // namespace

Dos& dos() { return *current; }
void setDos(std::unique_ptr<Dos> dos) { current = std::move(dos); }

}  // namespace pc
