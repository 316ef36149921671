// The DOS services that are neither files nor exec: the process's state
// (dos_impl.h) made and looked up, paths and drives, memory and the PSP.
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

using dos_detail::dosErrorOf;
using dos_detail::ExistingEntry;
using dos_detail::namesVariable;
using dos_detail::ResolvedPath;

namespace {

std::string hostShellOf(const std::vector<std::string>& environment) {
  // Six is the length of "SHELL=", so "SHELL=/bin/bash" gives "/bin/bash", while an entry with
  // nothing after the sign is passed over.
  for (const std::string& entry : environment)
    if (namesVariable(entry, "SHELL") && entry.size() > 6) return entry.substr(6);
  return "/bin/sh";
}

}  // namespace

Dos::Impl::Impl(Config config)
    : drives(config.drives),
      arguments(std::move(config.arguments)),
      environment(std::move(config.environment)),
      longEntries(dos_detail::longEntriesOf(config.hostEnvironment, environment)),
      hostShell(hostShellOf(environment)),
      childStarts(config.childStarts),
      childEnded(config.childEnded),
      uniqueState(static_cast<uint32_t>(time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 16) {
  if (!arguments.empty()) {
    char resolved[PATH_MAX];
    programPath = drives.dosPathOf(realpath(arguments[0].c_str(), resolved) ? resolved : arguments[0]);
  }
  image = dos_detail::startProgram(arena, environment, programPath, dos_detail::commandTail(arguments),
                                   config.programParagraphs);
  psp = image.psp;
  files.setPsp(psp);
  files.openStandardFiles();
}

ExistingEntry Dos::Impl::existing(std::string_view dosPath) const {
  ExistingEntry entry{drives.resolve(dosPath)};
  if (entry.path.error == 0 && stat(entry.path.host.c_str(), &entry.st) != 0) {
    entry.path.error = dosErrorOf(errno);
  }
  return entry;
}

std::string Dos::Impl::currentHostDirectory() const {
  const dos_detail::ResolvedPath here = drives.resolve(".");
  return here.error == 0 ? here.host : std::string("/");
}

Dos::Dos(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Dos::~Dos() = default;

// Only resolves the path. No stat() follows as in existing(), so success does not show that the
// file is there.
DosResult<std::string> Dos::hostPath(std::string_view dosPath) const {
  ResolvedPath path = impl_->drives.resolve(dosPath);
  return {path.error, std::move(path.host)};
}

std::string Dos::dosPathOf(std::string_view hostPath) const { return impl_->drives.dosPathOf(hostPath); }

uint8_t Dos::currentDrive() const { return impl_->drives.current(); }

uint16_t Dos::setCurrentDrive(uint8_t drive) {
  if (!impl_->drives.mapped(drive)) return doserr::kInvalidDrive;
  impl_->drives.setCurrent(drive);
  return 0;
}

DosResult<std::string> Dos::currentDirectory(uint8_t drive) const {
  // Drive 0 means the current one and 1 is A, while the drive table counts from 0 for A: 3 becomes
  // 2, drive C.
  const uint8_t number = drive == 0 ? impl_->drives.current() : static_cast<uint8_t>(drive - 1);
  if (!impl_->drives.mapped(number)) return {doserr::kInvalidDrive};
  std::string directory = impl_->drives.currentDirectory(number);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  return {0, directory};
}

uint16_t Dos::changeDirectory(std::string_view path) {
  return traceFailure("change directory to", path, [&]() -> uint16_t {
    const ExistingEntry entry = impl_->existing(path);
    if (entry.path.error == doserr::kInvalidDrive) return entry.path.error;
    if (entry.path.error || !S_ISDIR(entry.st.st_mode)) return doserr::kPathNotFound;
    impl_->drives.setCurrentDirectory(entry.path.drive, entry.path.relative);
    return 0;
  }());
}

DosResult<bool> Dos::isRemoteDrive(uint8_t drive) const {
  const uint8_t number = drive == 0 ? impl_->drives.current() : static_cast<uint8_t>(drive - 1);
  if (!impl_->drives.mapped(number)) return {doserr::kInvalidDrive};
  std::string root = "A:\\";
  root[0] = static_cast<char>('A' + number);
  const dos_detail::ResolvedPath path = impl_->drives.resolve(root);
  // A drive whose root does not resolve is reported as local, without an error.
  return {0, path.error == 0 && dos_detail::isOnNetwork(path.host)};
}

DosResult<uint16_t> Dos::allocateMemory(uint16_t paragraphs) {
  return impl_->arena.allocate(paragraphs, impl_->psp);
}

uint16_t Dos::freeMemory(uint16_t segment) { return impl_->arena.free(segment); }

DosResult<uint16_t> Dos::resizeMemory(uint16_t segment, uint16_t paragraphs) {
  return impl_->arena.resize(segment, paragraphs);
}

const ProgramImage& Dos::programImage() const { return impl_->image; }

uint16_t Dos::currentPsp() const { return impl_->psp; }

std::pair<uint16_t, uint16_t> Dos::listOfLists() const {
  return {dos_detail::kDosDataSegment, dos_detail::kListOfListsOffset};
}

const std::string& Dos::programPath() const { return impl_->programPath; }

namespace {
std::unique_ptr<Dos> current;
}  // namespace

// setDos() must have been called before, as the pointer starts out null.
Dos& dos() { return *current; }
// Destroys the previous instance, so references obtained from dos() earlier must not be used
// afterwards.
void setDos(std::unique_ptr<Dos> dos) { current = std::move(dos); }

}  // namespace pc
