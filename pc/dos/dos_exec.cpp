// The DOS services of exec and the environment: running a program, its
// termination code, the environment's variables and the command line.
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

using dos_detail::ExistingEntry;
using dos_detail::namesVariable;
using dos_detail::OpenFile;

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         dos_detail::equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

// An entry found under its exact name comes back with program false, so callers can tell a real
// file from one reached through the fallbacks below.
ExistingEntry Dos::Impl::existingProgram(std::string_view dosPath) const {
  ExistingEntry entry = existing(dosPath);
  // Success leaves here too, so a file that exists under the DOS name wins over the host shell or
  // a host executable. A missing directory also ends the search.
  if (entry.path.error != doserr::kFileNotFound) return entry;
  if (entry.path.drive == dos_detail::kDriveC &&
      dos_detail::equalsIgnoringCase(entry.path.relative, "COMMAND.COM")) {
    // When the shell itself can't be read, entry keeps its file-not-found error.
    if (stat(hostShell.c_str(), &entry.st) == 0) {
      entry.path.host = hostShell;
      entry.path.error = 0;
      entry.program = entry.commandProcessor = true;
    }
    return entry;
  }
  if (!endsWithIgnoringCase(dosPath, ".COM") && !endsWithIgnoringCase(dosPath, ".EXE")) return entry;
  // Both extensions are four characters long, so C:\BIN\SORT.EXE is looked up again as
  // C:\BIN\SORT.
  ExistingEntry program = existing(dosPath.substr(0, dosPath.size() - 4));
  // The first entry is returned, not this one, so the caller gets file not found for the name it
  // asked about.
  if (program.path.error || !S_ISREG(program.st.st_mode) || access(program.path.host.c_str(), X_OK) != 0)
    return entry;
  program.program = true;
  return program;
}

// Claims arena memory first, so a child that doesn't fit fails before the callbacks or any host
// process. Returns 0 or a DOS error; the child's own result goes to termination.
uint16_t Dos::Impl::runChild(const dos_detail::HostCommand& command,
                             const std::vector<std::string>& childEnvironment) {
  const DosResult<uint16_t> child = dos_detail::giveChildMemory(arena, childEnvironment, command.path);
  if (!child.ok()) return child.error;
  // The child may change any file, and takes its standard descriptors
  // where the program's reads left them.
  files.dropReadAheads();
  // Handles 0 to 2 are looked up now, so the child inherits any redirection the program has made.
  // A closed handle is passed as -1.
  int standardFds[3];
  for (uint16_t number = 0; number < 3; ++number) {
    const OpenFile* file = files.handle(number);
    standardFds[number] = file ? file->fd : -1;
  }
  if (childStarts) childStarts();
  const dos_detail::ChildRun run = dos_detail::runHostProgram(
      command, dos_detail::hostEnvironmentOf(childEnvironment, drives, longEntries), standardFds,
      currentHostDirectory());
  if (childEnded) childEnded();
  // The memory goes back even when the start failed; child.value identifies the blocks to free.
  arena.freeAllOf(child.value);
  // A failed start leaves the previous child's code in place.
  if (run.error == 0) termination = run.termination;
  return run.error;
}

std::optional<std::string> Dos::getEnv(std::string_view name) const {
  for (const std::string& entry : impl_->environment) {
    // The extra 1 skips the equals sign: PATH=C:\DOS with the name PATH gives C:\DOS.
    if (namesVariable(entry, name)) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// The old entry goes before the new one is appended, so a changed variable moves to the end. An
// empty value just deletes it.
void Dos::setEnv(std::string_view name, std::string_view value) {
  std::erase_if(impl_->environment, [name](const std::string& entry) { return namesVariable(entry, name); });
  if (!value.empty()) impl_->environment.push_back(std::string(name) + "=" + std::string(value));
}

const std::vector<std::string>& Dos::environment() const { return impl_->environment; }

// The first argument isn't counted: three stored give 2, and an empty list gives 0 instead of -1.
int Dos::paramCount() const { return std::max(0, static_cast<int>(impl_->arguments.size()) - 1); }

std::string Dos::paramStr(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= impl_->arguments.size()) return "";
  return impl_->arguments[static_cast<size_t>(index)];
}

uint16_t Dos::exec(std::string_view program, uint16_t environmentSegment, std::string_view tail) {
  return traceFailure("run", program, [&]() -> uint16_t {
    // Segment 0 asks for the program's own environment, whose segment is read from its PSP.
    const uint16_t segment = environmentSegment != 0
                                 ? environmentSegment
                                 : dos_detail::peekWord(impl_->psp, dos_detail::psp::kEnvironment);
    std::optional<std::vector<std::string>> childEnvironment;
    // If the PSP holds 0 as well, the child gets an empty environment, which is not the
    // bad-environment error of an unreadable block.
    if (segment == 0)
      childEnvironment.emplace();
    else
      childEnvironment = dos_detail::readEnvironment(segment);
    if (!childEnvironment) return doserr::kBadEnvironment;
    const ExistingEntry entry = impl_->existingProgram(program);
    if (entry.path.error) return entry.path.error;
    // A plain file found under its exact name also needs the host's execute permission, and
    // directories are refused here.
    if (!S_ISREG(entry.st.st_mode) || access(entry.path.host.c_str(), X_OK) != 0) return doserr::kAccessDenied;
    dos_detail::HostCommand command{entry.path.host, {entry.path.host}};
    if (entry.commandProcessor) {
      const auto batchFile = [this](std::string_view name) -> std::optional<std::string> {
        const ExistingEntry batch = impl_->existing(name);
        if (batch.path.error || !S_ISREG(batch.st.st_mode)) return std::nullopt;
        return batch.path.host;
      };
      // The shell's whole command is built from the unsplit tail. Batch files are looked up with
      // existing(), so host executables don't pass for them.
      command = dos_detail::commandProcessorRun(tail, impl_->hostShell, batchFile);
      dos_detail::givePromptToShell(*childEnvironment, impl_->hostShell);
    } else {
      const std::vector<std::string> arguments = dos_detail::splitArguments(tail);
      command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    }
    return impl_->runChild(command, *childEnvironment);
  }());
}

// Reading clears the code, so a second call gives 0 until another child has run.
uint16_t Dos::terminationCode() { return std::exchange(impl_->termination, 0); }

}  // namespace pc
