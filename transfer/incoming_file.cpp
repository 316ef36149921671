/*
 * Carries one received file from its paths to its final name. nameIncoming comes first, since the
 * other steps use its paths; openIncoming then sets the handle, writeIncoming advances position,
 * and finishIncoming or abandonIncoming ends the file. The open flag says whether handle is live,
 * and closeIncoming clears it.
 */
#include "transfer/incoming_file.h"

#include "pc/dos/dos.h"

namespace transfer {

namespace {

// Another node receiving the same name fails to open it rather than
// writing into it.
constexpr uint8_t kWriteMode = pc::openmode::kReadWrite | pc::openmode::kDenyWrite;

FileNameText joined(std::string_view directory, std::string_view name) {
  // "C:" gets no backslash, which would turn the drive's current directory into its root; "C:\UP"
  // does.
  FileNameText path = directory;
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/' && directory.back() != ':')
    path += "\\";
  path += name;
  return path;
}

void closeIncoming(IncomingFile& file) {
  if (file.open) pc::dos().close(file.handle);
  file.open = false;
}

}  // namespace

void nameIncoming(IncomingFile& file, std::string_view directory, DosName name) {
  // Clears handle and open without closing, so an earlier file must have ended; offeredSize and
  // dosTime are set after this call.
  file = IncomingFile{};
  file.name = name;
  file.finalPath = joined(directory, name);
  file.partialPath = joined(directory, partialName(name));
}

bool fileExists(std::string_view path) { return pc::dos().getAttributes(path).ok(); }

int32_t partialLength(const IncomingFile& file) {
  pc::Dos& dos = pc::dos();
  const pc::DosResult<uint16_t> opened = dos.open(file.partialPath.view(), pc::openmode::kRead);
  if (!opened.ok()) return -1;
  const pc::DosResult<uint32_t> end = dos.seek(opened.value, 0, 2);
  dos.close(opened.value);
  return end.ok() && end.value <= INT32_MAX ? static_cast<int32_t>(end.value) : -1;
}

uint16_t openIncoming(IncomingFile& file, int32_t from) {
  pc::Dos& dos = pc::dos();
  pc::DosResult<uint16_t> opened{};
  if (from > 0) {
    opened = dos.open(file.partialPath.view(), kWriteMode);
    if (opened.ok()) {
      const pc::DosResult<uint32_t> at = dos.seek(opened.value, from, 0);
      if (!at.ok()) {
        // The record does not hold this handle yet, so abandonIncoming could not close it later.
        dos.close(opened.value);
        return at.error;
      }
    }
  } else {
    opened = dos.create(file.partialPath.view(), 0);
  }
  if (!opened.ok()) return opened.error;
  file.handle = opened.value;
  file.open = true;
  file.position = from;
  return 0;
}

WriteResult writeIncoming(IncomingFile& file, const uint8_t* data, uint16_t length) {
  // A DOS write of zero bytes cuts the file at the current position, which finishIncoming uses on
  // purpose.
  if (length == 0) return WriteResult::written;
  const pc::DosResult<uint16_t> wrote = pc::dos().write(file.handle, data, length);
  if (!wrote.ok()) return WriteResult::failed;
  file.position += wrote.value;
  // DOS tells a full disk by writing less than it was given.
  return wrote.value == length ? WriteResult::written : WriteResult::diskFull;
}

uint16_t finishIncoming(IncomingFile& file, bool replace) {
  pc::Dos& dos = pc::dos();
  // Ended by the position written: bytes from a longer earlier try go.
  uint16_t error = dos.write(file.handle, nullptr, 0).error;
  if (error == 0 && file.dosTime != 0)
    error = dos.setFileTime(file.handle, static_cast<uint16_t>(file.dosTime >> 16),
                            static_cast<uint16_t>(file.dosTime));
  closeIncoming(file);
  // DOS does not rename onto an existing name, so a file being replaced goes first.
  if (error == 0 && replace && fileExists(file.finalPath.view())) error = dos.remove(file.finalPath.view());
  if (error == 0) error = dos.rename(file.partialPath.view(), file.finalPath.view());
  if (error != 0) dos.remove(file.partialPath.view());
  return error;
}

void abandonIncoming(IncomingFile& file, bool keepPartial) {
  // Read before closeIncoming clears it: a record that never opened its file must not delete an
  // earlier transfer's partial file.
  const bool wasOpen = file.open;
  closeIncoming(file);
  if (wasOpen && !keepPartial) pc::dos().remove(file.partialPath.view());
}

}  // namespace transfer
