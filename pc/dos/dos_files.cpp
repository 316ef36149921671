// The DOS file services: open, create, read, write, seek, close and the
// handles' duplicates; names, attributes and times; find first and next.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "pc/dos/dos_impl.h"
#include "pc/dos/dos_trace.h"
#include "pc/dos/environment.h"
#include "pc/dos/exec.h"
#include "pc/dos/far_memory.h"
#include "pc/dos/file_table.h"
#include "pc/dos/find.h"
#include "pc/dos/host_files.h"
#include "pc/dos/memory_arena.h"
#include "pc/dos/path.h"
#include "pc/dos/program_memory.h"
#include "pc/dos/psp.h"
#include "pc/dos/sharing.h"
#include "pc/host/termination.h"

namespace pc {

using dos_detail::attributesOf;
using dos_detail::dosErrorOf;
using dos_detail::ExistingEntry;
using dos_detail::isReadOnly;
using dos_detail::FileTable;
using dos_detail::OpenFile;

namespace {

constexpr int kUniqueNameAttempts = 100;
// An open that other processes' opens refuse is tried again, as DOS with
// file sharing does (three times by default) and a network redirector too:
// another node mostly holds a file for a record or a batch file's lines,
// a few milliseconds, or a scheduling delay or two on a loaded host, and
// the 100 ms pause rides that out. A file held for good still fails within
// a third of a second, so the kit's own 21 and 101 attempts stay bounded,
// and two programs that each hold the file the other waits for both get
// their sharing violation. This process's own opens never let go while it
// waits: their refusal is given at once.
constexpr int kSharingRetries = 3;
constexpr int kSharingRetryPauseMillis = 100;

// Whether a file's I/O waits for a peer (a FIFO, a terminal, a socket).
bool waitsForPeer(const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); }

// DOS gives a file its clusters as a write moves its end, those of a gap
// left by a seek past the end too: false when the medium has no room for
// the gap, and the write then takes nothing, as on a full disk.
bool allocateGapBeforeWrite(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position <= st.st_size) return true;
  return fallocate(fd, 0, st.st_size, position - st.st_size) == 0 || errno != ENOSPC;
}

// A handle's call that failed, traced with the handle's file.
void writeHandleFailure(FileTable& files, std::string_view call, uint16_t handle, uint16_t error) {
  const OpenFile* file = files.handle(handle);
  const std::string name = "handle " + std::to_string(handle);
  writeDosFailure(call, file != nullptr && !file->hostPath.empty() ? name + " (" + file->hostPath + ")" : name,
                  error);
}

// traceFailure for a handle's call.
template <typename Result>
[[gnu::always_inline]] inline Result traceHandleFailure(FileTable& files, std::string_view call, uint16_t handle,
                                                        Result result) {
  if (dosErrorIn(result) != 0 && trace::on(trace::Topic::dos)) [[unlikely]]
    writeHandleFailure(files, call, handle, dosErrorIn(result));
  return result;
}

}  // namespace

std::string Dos::Impl::nextUniqueName() {
  uniqueState = uniqueState * 1664525u + 1013904223u;
  char name[9];
  std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(uniqueState));
  return name;
}

DosResult<uint16_t> Dos::Impl::openHost(const std::string& hostPath, int flags, uint8_t access,
                                        uint8_t sharing) {
  if (!files.hasRoom()) return {doserr::kTooManyOpenFiles};
  // The sharing claims are read locks, so the host descriptor always reads;
  // the handle keeps the DOS access. Opening never waits (a FIFO's open
  // would wait for its other end): the reads and writes wait instead.
  const int hostFlags =
      (access == openmode::kRead ? O_RDONLY : O_RDWR) | flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int retry = 0;; ++retry) {
    const int fd = ::open(hostPath.c_str(), hostFlags, 0666);
    if (fd < 0) return {dosErrorOf(errno)};
    struct stat st;
    OpenFile opened{fd, true, access != openmode::kWrite, access != openmode::kRead, false, {}, 1};
    const dos_detail::ShareClaim claim = fstat(fd, &st) == 0
                                             ? shares.claim(fd, st, hostPath, access, sharing, opened.share)
                                             : dos_detail::ShareClaim{dosErrorOf(errno)};
    if (claim.error == 0) {
      opened.waits = waitsForPeer(st);
      opened.readsAhead = S_ISREG(st.st_mode);
      opened.hostPath = hostPath;
      return {0, files.add(opened)};
    }
    ::close(fd);
    if (!claim.othersRefused || retry == kSharingRetries) return {claim.error};
    pollHost(nullptr, 0, kSharingRetryPauseMillis);
  }
}

uint16_t Dos::Impl::finishCreate(uint16_t number, uint8_t attributes) {
  files.dropReadAheads();  // the file may be open on another handle
  const int fd = files.handle(number)->fd;
  struct stat st;
  bool done = ftruncate(fd, 0) == 0 && fstat(fd, &st) == 0;
  if (done && (attributes & attr::kReadOnly)) done = fchmod(fd, st.st_mode & 07555) == 0;
  if (done) return 0;
  const uint16_t error = dosErrorOf(errno);
  files.close(number);
  return error;
}

DosResult<uint16_t> Dos::open(std::string_view path, uint8_t mode) {
  return traceFailure("open", path, [&]() -> DosResult<uint16_t> {
    const uint8_t access = mode & openmode::kAccessBits;
    const uint8_t sharing = mode & openmode::kSharingBits;
    if (access > openmode::kReadWrite || sharing > openmode::kDenyNone) return {doserr::kInvalidAccess};
    const ExistingEntry entry = impl_->existing(path);
    if (entry.path.error) return {entry.path.error};
    if (S_ISDIR(entry.st.st_mode) || (access != openmode::kRead && isReadOnly(entry.path.host, entry.st))) {
      return {doserr::kAccessDenied};
    }
    return impl_->openHost(entry.path.host, 0, access, sharing);
  }());
}

DosResult<uint16_t> Dos::create(std::string_view path, uint8_t attributes) {
  return traceFailure("create", path, [&]() -> DosResult<uint16_t> {
    const ExistingEntry entry = impl_->existing(path);
    if (entry.path.error && entry.path.error != doserr::kFileNotFound) return {entry.path.error};
    if (entry.path.error == 0 && (S_ISDIR(entry.st.st_mode) || isReadOnly(entry.path.host, entry.st))) {
      return {doserr::kAccessDenied};
    }
    DosResult<uint16_t> opened =
        impl_->openHost(entry.path.host, O_CREAT, openmode::kReadWrite, openmode::kCompatibility);
    if (opened.ok()) opened.error = impl_->finishCreate(opened.value, attributes);
    return opened;
  }());
}

DosResult<uint16_t> Dos::createNew(std::string_view path, uint8_t attributes) {
  return traceFailure("create new", path, [&]() -> DosResult<uint16_t> {
    const ExistingEntry entry = impl_->existing(path);
    if (entry.path.error == 0) return {doserr::kFileExists};
    if (entry.path.error != doserr::kFileNotFound) return {entry.path.error};
    DosResult<uint16_t> opened =
        impl_->openHost(entry.path.host, O_CREAT | O_EXCL, openmode::kReadWrite, openmode::kCompatibility);
    if (opened.ok()) opened.error = impl_->finishCreate(opened.value, attributes);
    return opened;
  }());
}

DosResult<uint16_t> Dos::createUnique(std::string_view directory, uint8_t attributes, std::string& name) {
  return traceFailure("create a file in", directory, [&]() -> DosResult<uint16_t> {
    const ExistingEntry entry = impl_->existing(directory);
    if (entry.path.error || !S_ISDIR(entry.st.st_mode)) return {doserr::kPathNotFound};
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
      const std::string unique = impl_->nextUniqueName();
      DosResult<uint16_t> opened =
          impl_->openHost(dos_detail::joinHostPath(entry.path.host, unique), O_CREAT | O_EXCL,
                          openmode::kReadWrite, openmode::kCompatibility);
      if (opened.error == doserr::kFileExists) continue;
      if (opened.ok()) opened.error = impl_->finishCreate(opened.value, attributes);
      if (opened.ok()) {
        const bool needsSeparator =
            !directory.empty() && std::string_view("\\/:").find(directory.back()) == std::string_view::npos;
        name = std::string(directory) + (needsSeparator ? "\\" : "") + unique;
      }
      return opened;
    }
    return {doserr::kFileExists};
  }());
}

DosResult<uint16_t> Dos::read(uint16_t handle, void* buffer, uint16_t count) {
  return traceHandleFailure(impl_->files, "read", handle, [&]() -> DosResult<uint16_t> {
    const OpenFile* open = impl_->files.handle(handle);
    if (open == nullptr) return {doserr::kInvalidHandle};
    if (!open->canRead) return {doserr::kAccessDenied};
    if (open->readsAhead) {
      const ssize_t got = impl_->files.readAheadOf(*open).read(open->fd, static_cast<uint8_t*>(buffer), count);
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
  }());
}

DosResult<uint16_t> Dos::write(uint16_t handle, const void* buffer, uint16_t count) {
  return traceHandleFailure(impl_->files, "write", handle, [&]() -> DosResult<uint16_t> {
    const OpenFile* open = impl_->files.handle(handle);
    if (open == nullptr) return {doserr::kInvalidHandle};
    if (!open->canWrite) return {doserr::kAccessDenied};
    impl_->files.dropReadAheads();
    if (count == 0) {
      struct stat st;
      if (fstat(open->fd, &st) != 0) return {dosErrorOf(errno)};
      if (!S_ISREG(st.st_mode)) return {0, 0};  // devices have no end to move
      const off_t position = lseek(open->fd, 0, SEEK_CUR);
      if (position < 0 || ftruncate(open->fd, position) != 0) return {dosErrorOf(errno)};
      return {0, 0};
    }
    if (!allocateGapBeforeWrite(open->fd)) return {0, 0};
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
  }());
}

DosResult<uint32_t> Dos::seek(uint16_t handle, int32_t offset, uint8_t whence) {
  return traceHandleFailure(impl_->files, "seek", handle, [&]() -> DosResult<uint32_t> {
    const OpenFile* open = impl_->files.handle(handle);
    if (open == nullptr) return {doserr::kInvalidHandle};
    if (whence > 2) return {doserr::kInvalidFunction};
    impl_->files.readAheadOf(*open).drop(open->fd);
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
  }());
}

uint16_t Dos::close(uint16_t handle) {
  return traceHandleFailure(impl_->files, "close", handle, [&]() -> uint16_t {
    if (impl_->files.handle(handle) == nullptr) return doserr::kInvalidHandle;
    impl_->files.close(handle);
    return 0;
  }());
}

DosResult<uint16_t> Dos::duplicate(uint16_t handle) {
  if (impl_->files.handle(handle) == nullptr) return {doserr::kInvalidHandle};
  const std::optional<uint16_t> target = impl_->files.freeHandle();
  if (!target) return {doserr::kTooManyOpenFiles};
  impl_->files.duplicate(handle, *target);
  return {0, *target};
}

uint16_t Dos::forceDuplicate(uint16_t handle, uint16_t target) {
  if (impl_->files.handle(handle) == nullptr || target >= impl_->files.handleCount())
    return doserr::kInvalidHandle;
  if (target != handle) impl_->files.duplicate(handle, target);
  return 0;
}

int Dos::hostFd(uint16_t handle) {
  OpenFile* file = impl_->files.handle(handle);
  return file ? impl_->files.handOut(*file) : -1;
}

uint16_t Dos::remove(std::string_view path) {
  return traceFailure("delete", path, [&]() -> uint16_t {
    const ExistingEntry entry = impl_->existing(path);
    if (entry.path.error) return entry.path.error;
    if (S_ISDIR(entry.st.st_mode) || isReadOnly(entry.path.host, entry.st)) return doserr::kAccessDenied;
    return unlink(entry.path.host.c_str()) == 0 ? 0 : dosErrorOf(errno);
  }());
}

uint16_t Dos::rename(std::string_view from, std::string_view to) {
  return traceFailure("rename", from, [&]() -> uint16_t {
    const ExistingEntry source = impl_->existing(from);
    if (source.path.error) return source.path.error;
    const ExistingEntry target = impl_->existing(to);
    if (target.path.error == 0) return doserr::kAccessDenied;
    if (target.path.error != doserr::kFileNotFound) return target.path.error;
    return ::rename(source.path.host.c_str(), target.path.host.c_str()) == 0 ? 0 : dosErrorOf(errno);
  }());
}

DosResult<uint8_t> Dos::getAttributes(std::string_view path) {
  const ExistingEntry entry = impl_->existingProgram(path);
  if (entry.path.error) return {entry.path.error};
  return {0, attributesOf(entry.path.host, entry.st)};
}

// Only the read-only bit means something on the host: set, nobody may
// write; cleared, the owner may.
uint16_t Dos::setAttributes(std::string_view path, uint8_t attributes) {
  return traceFailure("set the attributes of", path, [&]() -> uint16_t {
    const ExistingEntry entry = impl_->existing(path);
    if (entry.path.error) return entry.path.error;
    const mode_t mode =
        (attributes & attr::kReadOnly) ? entry.st.st_mode & ~mode_t{0222} : entry.st.st_mode | S_IWUSR;
    return chmod(entry.path.host.c_str(), mode & 07777) == 0 ? 0 : dosErrorOf(errno);
  }());
}

DosResult<uint32_t> Dos::getFileTime(uint16_t handle) {
  const OpenFile* open = impl_->files.handle(handle);
  if (open == nullptr) return {doserr::kInvalidHandle};
  struct stat st;
  if (fstat(open->fd, &st) != 0) return {dosErrorOf(errno)};
  return {0, dos_detail::packedDateTime(st.st_mtime)};
}

uint16_t Dos::setFileTime(uint16_t handle, uint16_t date, uint16_t time) {
  const OpenFile* open = impl_->files.handle(handle);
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
  return traceFailure("find", pattern, [&]() -> uint16_t {
    const auto [directory, name] = dos_detail::splitLastComponent(pattern);
    const ExistingEntry entry = impl_->existing(directory);
    if (entry.path.error || !S_ISDIR(entry.st.st_mode)) return doserr::kPathNotFound;
    rec = SearchRec{};
    rec.hostDirectory = entry.path.host;
    rec.pattern = dos_detail::shortPattern(name);
    rec.searchAttr = attributes;
    // There are no volume labels here: a search for one alone finds nothing.
    if (attributes != attr::kVolume) rec.pending = dos_detail::searchOrder(rec.hostDirectory);
    if (dos_detail::findNextEntry(rec)) return 0;
    // A program looked up by its DOS name is found under it.
    if (attributes == attr::kVolume || name.find_first_of("?*") != std::string_view::npos)
      return doserr::kFileNotFound;
    const ExistingEntry program = impl_->existingProgram(pattern);
    if (!program.program) return doserr::kFileNotFound;
    const uint32_t dateTime = dos_detail::packedDateTime(program.st.st_mtime);
    rec.attr = dos_detail::attributesOf(program.path.host, program.st);
    rec.date = static_cast<uint16_t>(dateTime >> 16);
    rec.time = static_cast<uint16_t>(dateTime);
    rec.size = static_cast<uint32_t>(std::min<off_t>(program.st.st_size, UINT32_MAX));
    rec.name = std::string(name);
    for (char& c : rec.name) c = dos_detail::asciiUpper(c);
    return 0;
  }());
}

uint16_t Dos::findNext(SearchRec& rec) { return dos_detail::findNextEntry(rec) ? 0 : doserr::kNoMoreFiles; }

}  // namespace pc
