/*
 * Turns a program's handle numbers into open files in two steps: a byte in the current PSP's
 * handle table gives an index into files_, whose entry holds the host descriptor and a reference
 * count. An entry with a count of zero is free; add and duplicate raise counts, close lowers them
 * through release. Because the handle table lies in the machine's memory, setPsp must name the
 * program's PSP before a handle number is used.
 */
#include "pc/dos/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/dos/far_memory.h"
#include "pc/dos/psp.h"

namespace pc::dos_detail {

namespace {

constexpr uint8_t kStandardFiles = 3;  // input, output, error
constexpr uint8_t kDeviceFiles = 5;    // and auxiliary, printer

bool descriptorWaitsForPeer(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

FileTable::~FileTable() {
  // Setting the count to 1 makes the one release below the last, however many handles still named
  // the file.
  for (OpenFile& file : files_) {
    if (file.references == 0) continue;
    file.references = 1;
    release(file);
  }
}

void FileTable::openStandardFiles() {
  // These entries are not owned, so release leaves the host's descriptors 0 to 2 open when the
  // program closes its handles.
  for (uint8_t file = 0; file < kStandardFiles; ++file)
    files_[file] = {file, false, true, true, descriptorWaitsForPeer(file), {}, 1};
  for (uint8_t file = kStandardFiles; file < kDeviceFiles; ++file)
    files_[file] = {::open("/dev/null", O_RDWR | O_CLOEXEC), true, true, true, false, {}, 1};
}

uint16_t FileTable::handleCount() const { return peekWord(psp_, psp::kHandleCount); }

uint8_t FileTable::fileOf(uint16_t number) const {
  const uint16_t offset = peekWord(psp_, psp::kHandlePointer);
  const uint16_t segment = peekWord(psp_, psp::kHandlePointer + 2);
  return peekByte(segment, static_cast<uint16_t>(offset + number));
}

void FileTable::setFileOf(uint16_t number, uint8_t file) {
  const uint16_t offset = peekWord(psp_, psp::kHandlePointer);
  const uint16_t segment = peekWord(psp_, psp::kHandlePointer + 2);
  pokeByte(segment, static_cast<uint16_t>(offset + number), file);
}

OpenFile* FileTable::handle(uint16_t number) {
  if (number >= handleCount()) return nullptr;
  const uint8_t file = fileOf(number);
  return file < kFileCount && files_[file].references > 0 ? &files_[file] : nullptr;
}

std::optional<uint16_t> FileTable::freeHandle() {
  for (uint16_t number = 0; number < handleCount(); ++number) {
    // A handle is free when its byte is FFh and also when it names an entry without references.
    if (handle(number) == nullptr) return number;
  }
  return std::nullopt;
}

std::optional<uint8_t> FileTable::freeFile() const {
  for (uint8_t file = 0; file < kFileCount; ++file) {
    if (files_[file].references == 0) return file;
  }
  return std::nullopt;
}

bool FileTable::hasRoom() { return freeHandle() && freeFile(); }

uint16_t FileTable::add(const OpenFile& file) {
  // Neither optional is checked here, which is why hasRoom must have been true just before.
  const uint16_t number = *freeHandle();
  const uint8_t entry = *freeFile();
  files_[entry] = file;
  files_[entry].references = 1;
  setFileOf(number, entry);
  return number;
}

void FileTable::release(OpenFile& file) {
  if (--file.references > 0) return;
  readAheadOf(file).drop(file.fd);  // a descriptor not ours stays in use
  if (file.owned) ::close(file.fd);
  shares_.release(file.share);
  file = OpenFile{};
}

void FileTable::close(uint16_t number) {
  OpenFile* file = handle(number);
  setFileOf(number, psp::kClosedHandle);
  if (file != nullptr) release(*file);
}

void FileTable::duplicate(uint16_t source, uint16_t target) {
  // The source must be an open handle, since its byte indexes files_ directly. With source and
  // target the same, a count of 1 goes to 2, back to 1 in close, and the byte is then written
  // again.
  const uint8_t file = fileOf(source);
  ++files_[file].references;  // first: the target may be the file's last handle
  close(target);
  setFileOf(target, file);
}

void FileTable::dropReadAheads() {
  for (OpenFile& file : files_) {
    if (file.references > 0) readAheadOf(file).drop(file.fd);
  }
}

int FileTable::handOut(OpenFile& file) {
  readAheadOf(file).drop(file.fd);
  file.readsAhead = false;
  return file.fd;
}

}  // namespace pc::dos_detail
