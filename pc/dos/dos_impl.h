// The state every DOS service works on, one per process: its drives,
// handles and sharing claims, environment, memory arena and program. The
// services are split by what they do: files and handles (dos_files.cpp),
// exec and the environment (dos_exec.cpp), the rest (dos.cpp).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/environment.h"
#include "pc/dos/exec.h"
#include "pc/dos/file_table.h"
#include "pc/dos/memory_arena.h"
#include "pc/dos/path.h"
#include "pc/dos/sharing.h"

namespace pc {

namespace dos_detail {

// A resolved path that names an existing file or directory.
struct ExistingEntry {
  ResolvedPath path;
  struct stat st {};
  // A program under its DOS name: the machine's C:\COMMAND.COM, or a host
  // executable as NAME.COM or NAME.EXE.
  bool program = false;
  bool commandProcessor = false;
};

}  // namespace dos_detail

struct Dos::Impl {
  explicit Impl(Config config);

  dos_detail::ExistingEntry existing(std::string_view dosPath) const;
  // As existing(), and where no such file is: the machine's command
  // processor C:\COMMAND.COM is the host shell, and NAME.COM or NAME.EXE
  // the host executable NAME. For looking programs up and running them;
  // opening or creating such a name never reaches the executable.
  dos_detail::ExistingEntry existingProgram(std::string_view dosPath) const;
  // Opens a host file as a new handle with the DOS access and sharing
  // (openmode fields), taking its sharing claims; retries a refusal by
  // another process a few times.
  DosResult<uint16_t> openHost(const std::string& hostPath, int flags, uint8_t access, uint8_t sharing);
  // Empties a newly opened file (only now that its sharing claims hold, so
  // a refused create leaves the file alone) and gives it the read-only
  // attribute if asked; the handle itself may still write.
  uint16_t finishCreate(uint16_t number, uint8_t attributes);
  // The host directory that is DOS's current one.
  std::string currentHostDirectory() const;
  // Runs a resolved program for exec: the child's memory, its standard
  // descriptors, the terminal around it.
  uint16_t runChild(const dos_detail::HostCommand& command, const std::vector<std::string>& childEnvironment);
  // Eight hex digits, as DOS names its unique files.
  std::string nextUniqueName();

  dos_detail::Drives drives;
  dos_detail::ShareTable shares;
  dos_detail::FileTable files{shares};
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<dos_detail::LongEntry> longEntries;
  std::string programPath;
  std::string hostShell;
  void (*childStarts)();
  void (*childEnded)();
  dos_detail::MemoryArena arena;
  ProgramImage image;
  uint16_t psp = 0;
  uint16_t termination = 0;
  uint32_t uniqueState;
};

}  // namespace pc
