#include "kit/text/shared_files.h"

#include "pc/dos/dos.h"

namespace kit {
namespace {
uint8_t openMode = 2;
constexpr uint8_t kAccessBits = 0x07;
}  // namespace

uint8_t fileOpenMode() { return openMode; }
void setFileOpenMode(uint8_t mode) { openMode = mode; }

// The high digit is the DOS sharing mode: 1 denies all, 2 writing, 3 reading, 4 nothing.
void setShareMode(bool othersMayRead, bool othersMayWrite) {
  if (othersMayRead)
    openMode = othersMayWrite ? 0x42 : 0x22;
  else
    openMode = othersMayWrite ? 0x32 : 0x12;
}

void assignSharedText(SharedTextFile& file, std::string_view name, bool othersMayRead, bool othersMayWrite) {
  setShareMode(othersMayRead, othersMayWrite);
  file.assign(name);
}

uint16_t SharedTextFile::openHandle(Kind kind, uint16_t& handle) {
  pc::Dos& dos = pc::dos();
  const auto sharing = static_cast<uint8_t>(openMode & ~kAccessBits);
  auto openWith = [&](uint8_t access) { return dos.open(name(), static_cast<uint8_t>(sharing | access)); };
  // A new file is created, closed and opened again, so that the sharing mode
  // holds for it too.
  auto reopen = [&](pc::DosResult<uint16_t> created, uint8_t access) {
    if (!created.ok()) return created;
    dos.close(created.value);
    return openWith(access);
  };
  pc::DosResult<uint16_t> opened;
  switch (kind) {
    case Kind::input: opened = openWith(pc::openmode::kRead); break;
    case Kind::rewrite: opened = reopen(dos.create(name(), 0), pc::openmode::kWrite); break;
    case Kind::append:
      // Only a missing file is made, and never over one another node made
      // meanwhile: that node's lines stay and this one's follow them.
      opened = openWith(pc::openmode::kReadWrite);
      if (opened.error == pc::doserr::kFileNotFound) {
        opened = reopen(dos.createNew(name(), 0), pc::openmode::kReadWrite);
        if (opened.error == pc::doserr::kFileExists) opened = openWith(pc::openmode::kReadWrite);
      }
      if (opened.ok()) {
        if (auto end = dos.seek(opened.value, 0, 2); !end.ok()) {
          dos.close(opened.value);
          return end.error;
        }
      }
      break;
  }
  handle = opened.value;
  return opened.error;
}

}  // namespace kit
