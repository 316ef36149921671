// The PC's DOS, in place of its kernel's int 21h services (int21.h calls
// them with the register block), on host files and processes: drives and
// paths, handles through the program's job file table with access and
// sharing modes, find first/next, attributes, file times, the environment,
// the command line, the current drive and directory, the memory arena with
// the program's PSP and environment block, and load and execute, which runs
// host programs (exec.h).
//
// Errors are DOS error codes: 1 invalid function, 2 file not found, 3 path
// not found, 4 too many open files, 5 access denied, 6 invalid handle,
// 7 memory control blocks destroyed, 8 not enough memory, 9 invalid memory
// block, 10 bad environment, 11 bad format, 12 invalid access code,
// 15 invalid drive, 16 current directory, 18 no more files, 32 sharing
// violation, 80 file exists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos/dos_types.h"

namespace pc {

// The program block DOS's loader gives the program: its code and data, a
// 16 KB stack and a 64 KB heap, about what a door that shells out asks for
// in its memory directive, leaving the rest of the 640 KB free.
inline constexpr uint16_t kDefaultProgramParagraphs = 0x2800;  // 160 KB

class Dos {
 public:
  struct Config {
    std::vector<std::string> drives;  // 26 entries; "" for no drive
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // The host's environment that environment was made from: a child gets
    // from it whole an entry that the program had to cut.
    std::vector<std::string> hostEnvironment;
    uint16_t programParagraphs = kDefaultProgramParagraphs;
    // Around a child program: the sysop's terminal leaves the machine's
    // raw mode for the child and comes back after.
    void (*childStarts)() = nullptr;
    void (*childEnded)() = nullptr;
  };
  explicit Dos(Config config);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Paths. "\" and "/" both separate; "X:" selects a drive; names resolve
  // case-insensitively (exact match first). A host absolute path ("/srv")
  // is a path on C:.
  DosResult<std::string> hostPath(std::string_view dosPath) const;
  // The DOS form of a host path on a mapped drive ("C:\\SRV\\BBS").
  std::string dosPathOf(std::string_view hostPath) const;

  // A sharing conflict with another process's opens is waited out for a
  // moment (a few tries, a short pause apart) before it fails with 32; one
  // with this process's own opens fails at once.
  DosResult<uint16_t> open(std::string_view path, uint8_t mode);
  DosResult<uint16_t> create(std::string_view path, uint8_t attributes);
  // Creates the file only when there is none of the name: error 80 when
  // there is, its content untouched. Two processes that both found a file
  // missing cannot empty each other's new file this way.
  DosResult<uint16_t> createNew(std::string_view path, uint8_t attributes);
  // Creates a new file with a unique name in the directory; name receives
  // the full DOS path.
  DosResult<uint16_t> createUnique(std::string_view directory, uint8_t attributes,
                                   std::string& name);
  DosResult<uint16_t> read(uint16_t handle, void* buffer, uint16_t count);
  // Writing 0 bytes truncates the file at the current position.
  DosResult<uint16_t> write(uint16_t handle, const void* buffer, uint16_t count);
  // whence 0 start, 1 current, 2 end; result is the new position.
  DosResult<uint32_t> seek(uint16_t handle, int32_t offset, uint8_t whence);
  uint16_t close(uint16_t handle);
  // Duplicates share the open file (its position), as every handle of the
  // job file table names an entry of DOS's file table; the file closes with
  // the last of them.
  DosResult<uint16_t> duplicate(uint16_t handle);
  uint16_t forceDuplicate(uint16_t handle, uint16_t target);
  // Host descriptor behind a handle, or -1, at the position the program
  // reached; the handle's file reads ahead no more.
  int hostFd(uint16_t handle);
  // Whether the drive (0 the current one, 1 A:) lies on a network file
  // system; error 15 for no drive.
  DosResult<bool> isRemoteDrive(uint8_t drive) const;

  uint16_t remove(std::string_view path);
  uint16_t rename(std::string_view from, std::string_view to);
  DosResult<uint8_t> getAttributes(std::string_view path);
  uint16_t setAttributes(std::string_view path, uint8_t attributes);
  // DOS packed date (high word) and time (low word) of an open file.
  DosResult<uint32_t> getFileTime(uint16_t handle);
  uint16_t setFileTime(uint16_t handle, uint16_t date, uint16_t time);

  uint16_t findFirst(std::string_view pattern, uint8_t attributes, SearchRec& rec);
  uint16_t findNext(SearchRec& rec);

  uint8_t currentDrive() const;  // 0 = A:
  uint16_t setCurrentDrive(uint8_t drive);
  // Current directory of a drive (0 = current, 1 = A:) without drive and
  // leading "\", as DOS reports it.
  DosResult<std::string> currentDirectory(uint8_t drive) const;
  uint16_t changeDirectory(std::string_view path);

  // Environment and command line.
  std::optional<std::string> getEnv(std::string_view name) const;  // name case-insensitive
  void setEnv(std::string_view name, std::string_view value);     // empty value removes
  const std::vector<std::string>& environment() const;
  int paramCount() const;                 // arguments after the program
  std::string paramStr(int index) const;  // 0: the program's path
  // The program's full DOS path, as its environment block ends with it.
  const std::string& programPath() const;

  uint16_t version() const { return 0x0005; }  // DOS 5.00 (AL major, AH minor)

  // Memory, in paragraphs of 16 bytes, for the current PSP. A failed
  // allocation's value is the largest free block, a failed resize's the
  // largest the block could grow to.
  DosResult<uint16_t> allocateMemory(uint16_t paragraphs);
  uint16_t freeMemory(uint16_t segment);
  DosResult<uint16_t> resizeMemory(uint16_t segment, uint16_t paragraphs);
  const ProgramImage& programImage() const;
  uint16_t currentPsp() const;
  // DOS's list of lists (segment, offset); the word before it holds the
  // segment of the arena's first control block.
  std::pair<uint16_t, uint16_t> listOfLists() const;

  // Load and execute: runs the program (a DOS path) with the command tail
  // and the environment block at environmentSegment (0: the program's own)
  // and waits for it. Its standard input, output and error are what
  // handles 0, 1 and 2 refer to now. Returns 0 or a DOS error.
  uint16_t exec(std::string_view program, uint16_t environmentSegment, std::string_view tail);
  // How the last child ended: AH 0 normal, 1 Ctrl-C; AL its exit code.
  // As on DOS it is given once: asked again, it is 0.
  uint16_t terminationCode();


 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The machine's DOS, which power-on builds from its configuration.
Dos& dos();
void setDos(std::unique_ptr<Dos> dos);

}  // namespace pc
