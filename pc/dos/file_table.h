// DOS's file table and the job file table of the current PSP: a handle is
// an entry of the job file table (in the PSP, where its handle-table
// pointer says, for its handle count), which names an open file of DOS's
// table or is FFh (closed). Duplicates name the same open file, so they
// share its position, and the file closes with the last of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/dos/read_ahead.h"
#include "pc/dos/sharing.h"

namespace pc::dos_detail {

// An open file: a host descriptor and the DOS access it was opened with,
// named by `references` handles.
struct OpenFile {
  int fd = -1;
  bool owned = false;  // false for the host's own standard descriptors
  bool canRead = false;
  bool canWrite = false;
  // Not a regular file (a FIFO, a terminal, a socket): reading and writing
  // wait for the peer, in poll() so that a termination request ends them.
  bool waits = false;
  ShareTicket share;
  uint16_t references = 0;
  // A regular file whose descriptor nothing but DOS's reads moves: they go
  // through the file's read-ahead (readAheadOf).
  bool readsAhead = false;
  // The host file it was opened on (none for the host's standard
  // descriptors), which a trace names.
  std::string hostPath{};
};

class FileTable {
 public:
  explicit FileTable(ShareTable& shares) : shares_(shares) {}
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Handles 0..4 of a new program: the host's standard input, output and
  // error; auxiliary and printer lead nowhere.
  void openStandardFiles();
  void setPsp(uint16_t psp) { psp_ = psp; }

  uint16_t handleCount() const;
  OpenFile* handle(uint16_t number);
  // Whether a new open finds a free handle and a free file.
  bool hasRoom();
  // Enters a new open file (with one reference) under the lowest free
  // handle; only after hasRoom().
  uint16_t add(const OpenFile& file);
  std::optional<uint16_t> freeHandle();
  void close(uint16_t number);
  // Makes target a handle of source's open file, closing what it had.
  void duplicate(uint16_t source, uint16_t target);

  // The read-ahead of an open file of this table.
  ReadAhead& readAheadOf(const OpenFile& file) { return readAheads_[indexOf(file)]; }
  // Before a file changes (the program writes or creates one, a child
  // runs): what any open file holds may be old, and a descriptor handed on
  // must stand at the program's position.
  void dropReadAheads();
  // The file's descriptor for a use other than DOS's reads, at the
  // program's position; the file reads ahead no more.
  int handOut(OpenFile& file);

 private:
  uint8_t fileOf(uint16_t number) const;
  void setFileOf(uint16_t number, uint8_t file);
  std::optional<uint8_t> freeFile() const;
  void release(OpenFile& file);
  std::size_t indexOf(const OpenFile& file) const { return static_cast<std::size_t>(&file - files_.data()); }

  // DOS's file table (its FILES= setting).
  static constexpr size_t kFileCount = 40;
  ShareTable& shares_;
  std::array<OpenFile, kFileCount> files_;
  std::array<ReadAhead, kFileCount> readAheads_;
  uint16_t psp_ = 0;
};

}  // namespace pc::dos_detail
