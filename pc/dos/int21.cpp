/*
 * Answers a DOS program's INT 21h calls: the function number in AH picks a case, which takes its
 * arguments from the registers and the program's memory, hands the work to the Dos object and puts
 * the outcome back in registers. Outcomes passed through answer, succeed or fail set or clear the
 * carry flag; cases that only load registers leave it as it was. The state kept here is the DTA's
 * address and the searches tied to it. Installation resets both and takes the DTA's segment from
 * the current PSP, so that PSP must be set beforehand.
 */
#include "pc/dos/int21.h"

#include <algorithm>
#include <map>
#include <vector>

#include "pc/chips/cpu.h"
#include "pc/dos/dos.h"
#include "pc/dos/far_memory.h"
#include "pc/dos/path.h"
#include "pc/dos/psp.h"

namespace pc {

namespace {

using dos_detail::peekByte;
using dos_detail::peekText;
using dos_detail::peekWord;
using dos_detail::pokeByte;
using dos_detail::pokeText;
using dos_detail::pokeWord;

// A DOS path: 128 bytes with its zero.
constexpr size_t kMaxPath = 127;
// What 47h gives: 64 bytes with the zero.
constexpr size_t kMaxDirectory = 63;
// The DTA's fields of a search: attribute, time, date, size and name.
constexpr uint16_t kDtaAttribute = 0x15;
constexpr uint16_t kDtaTime = 0x16;
constexpr uint16_t kDtaDate = 0x18;
// The size takes four bytes, low word first, which is why the name starts at 1Eh.
constexpr uint16_t kDtaSize = 0x1A;
constexpr uint16_t kDtaName = 0x1E;
// Where the DTA starts: PSP offset 80h, over the command tail.
constexpr uint16_t kDefaultDtaOffset = 0x80;
constexpr uint16_t kRemoteDriveBit = 0x1000;

struct Services {
  uint16_t dtaSegment = 0, dtaOffset = kDefaultDtaOffset;
  // The searches under way, by the DTA they fill (its reserved bytes hold
  // a search's state on the PC).
  std::map<uint32_t, SearchRec> searches;
};

// The state is built on the first call and lives until the process ends, so a new machine starts
// fresh only because installDosServices assigns over it.
Services& services() {
  static Services state;
  return state;
}

// Only the carry bit changes; AX and the other flags keep what they held.
void succeed(Registers& regs) { regs.flags &= static_cast<uint16_t>(~Registers::kCarry); }

void fail(Registers& regs, uint16_t error) {
  regs.ax = error;
  regs.flags |= Registers::kCarry;
}

// AX = the value, or the error.
void answer(Registers& regs, const DosResult<uint16_t>& result) {
  if (!result.ok()) return fail(regs, result.error);
  regs.ax = result.value;
  succeed(regs);
}

// For calls without a result value: AX is written only on an error, and an error of 0 means
// success.
void answer(Registers& regs, uint16_t error) {
  if (error) return fail(regs, error);
  succeed(regs);
}

std::string pathAt(uint16_t segment, uint16_t offset) { return peekText(segment, offset, kMaxPath); }

void fillDta(const SearchRec& rec) {
  const Services& state = services();
  const uint16_t segment = state.dtaSegment, offset = state.dtaOffset;
  pokeByte(segment, offset + kDtaAttribute, rec.attr);
  pokeWord(segment, offset + kDtaTime, rec.time);
  pokeWord(segment, offset + kDtaDate, rec.date);
  // The 32-bit size goes out as two words: 12345h bytes are stored as 2345h, then 0001h.
  pokeWord(segment, offset + kDtaSize, static_cast<uint16_t>(rec.size));
  pokeWord(segment, offset + kDtaSize + 2, static_cast<uint16_t>(rec.size >> 16));
  std::string name = rec.name;
  for (char& c : name) c = dos_detail::asciiUpper(c);
  pokeText(segment, offset + kDtaName, name);
}

void findFirst(Registers& regs) {
  Services& state = services();
  const uint32_t key = linear(state.dtaSegment, state.dtaOffset);
  // Creates the search for this DTA or takes over the one already there. The record has to sit in
  // the map before the call, since findNext continues from that same record.
  SearchRec& rec = state.searches[key];
  const uint16_t error = dos().findFirst(pathAt(regs.ds, regs.dx), static_cast<uint8_t>(regs.cx), rec);
  if (error) {
    // A failed search must not stay behind, or a later findNext on this DTA would try to continue
    // it. rec refers to the erased element and is not to be used after this.
    state.searches.erase(key);
    return fail(regs, error);
  }
  fillDta(rec);
  succeed(regs);
}

void findNext(Registers& regs) {
  Services& state = services();
  // The DTA set at the time of the call selects the search, so a program can run several at once
  // by switching DTAs. With no search there, the answer is the same as for one that has run out.
  const auto search = state.searches.find(linear(state.dtaSegment, state.dtaOffset));
  if (search == state.searches.end()) return fail(regs, doserr::kNoMoreFiles);
  if (const uint16_t error = dos().findNext(search->second)) {
    state.searches.erase(search);
    return fail(regs, error);
  }
  fillDta(search->second);
  succeed(regs);
}

void readFile(Registers& regs) {
  std::vector<uint8_t> buffer(regs.cx);
  const DosResult<uint16_t> got = dos().read(regs.bx, buffer.data(), regs.cx);
  // Program memory is touched only after a successful read, and only for the bytes received. The
  // cast wraps the offset within the segment: with DX = FFFEh the third byte goes to offset 0000h.
  if (got.ok())
    for (uint16_t i = 0; i < got.value; ++i) pokeByte(regs.ds, static_cast<uint16_t>(regs.dx + i), buffer[i]);
  answer(regs, got);
}

void writeFile(Registers& regs) {
  std::vector<uint8_t> buffer(regs.cx);
  for (uint16_t i = 0; i < regs.cx; ++i) buffer[i] = peekByte(regs.ds, static_cast<uint16_t>(regs.dx + i));
  answer(regs, dos().write(regs.bx, buffer.data(), regs.cx));
}

void seek(Registers& regs) {
  // CX is the high word and DX the low word of a signed distance: CX = FFFFh with DX = FFF0h means
  // 16 bytes back. Widening CX first keeps the shift in unsigned arithmetic.
  const auto offset = static_cast<int32_t>(uint32_t{regs.cx} << 16 | regs.dx);
  const DosResult<uint32_t> moved = dos().seek(regs.bx, offset, regs.al());
  if (!moved.ok()) return fail(regs, moved.error);
  regs.ax = static_cast<uint16_t>(moved.value);
  regs.dx = static_cast<uint16_t>(moved.value >> 16);
  succeed(regs);
}

void attributes(Registers& regs) {
  const std::string path = pathAt(regs.ds, regs.dx);
  if (regs.al() == 1) return answer(regs, dos().setAttributes(path, static_cast<uint8_t>(regs.cx)));
  if (regs.al() != 0) return fail(regs, doserr::kInvalidFunction);
  const DosResult<uint8_t> found = dos().getAttributes(path);
  if (!found.ok()) return fail(regs, found.error);
  // Assigning the byte to the whole of CX also clears CH.
  regs.cx = found.value;
  succeed(regs);
}

void ioctl(Registers& regs) {
  if (regs.al() != 0x09) return fail(regs, doserr::kInvalidFunction);
  const DosResult<bool> remote = dos().isRemoteDrive(regs.bl());
  if (!remote.ok()) return fail(regs, remote.error);
  regs.dx = remote.value ? kRemoteDriveBit : 0;
  succeed(regs);
}

void currentDirectory(Registers& regs) {
  const DosResult<std::string> directory = dos().currentDirectory(regs.dl());
  if (!directory.ok()) return fail(regs, directory.error);
  // Cutting at 63 characters leaves room for the zero byte that pokeText adds, so the 64 bytes are
  // not overrun.
  pokeText(regs.ds, regs.si, std::string_view(directory.value).substr(0, kMaxDirectory));
  succeed(regs);
}

// BX = the largest block there is (allocation) or the block could have
// (resize) when there is not enough memory.
void memoryAnswer(Registers& regs, const DosResult<uint16_t>& result) {
  // Here a failed result still carries a value, the block size that would have been possible. BX
  // has to be set separately because answer looks only at the error in that case.
  if (result.error == doserr::kNotEnoughMemory) regs.bx = result.value;
  answer(regs, result);
}

void exec(Registers& regs) {
  if (regs.al() != 0) return fail(regs, doserr::kInvalidFunction);
  // ES:BX points to the parameter block: the environment's segment in its first word, then the far
  // pointer to the command tail, offset before segment.
  const uint16_t environment = peekWord(regs.es, regs.bx);
  const uint16_t tailOffset = peekWord(regs.es, regs.bx + 2);
  const uint16_t tailSegment = peekWord(regs.es, regs.bx + 4);
  answer(regs,
         dos().exec(pathAt(regs.ds, regs.dx), environment, dos_detail::readTail(tailSegment, tailOffset)));
}

void parseFileName(Registers& regs) {
  const std::string text = peekText(regs.ds, regs.si, kMaxPath);
  const auto driveExists = [](uint8_t drive) {
    // The parser counts drives from 0 for A:, while currentDirectory takes 1 for A: and 0 for the
    // current drive. Without the + 1, asking about A: would test the current drive instead.
    return dos().currentDirectory(static_cast<uint8_t>(drive + 1)).ok();
  };
  const dos_detail::ParsedName parsed = dos_detail::parseFileName(text, regs.es, regs.di, driveExists);
  regs.si = static_cast<uint16_t>(regs.si + parsed.taken);
  // A bad drive outranks wildcards in AL. The carry flag plays no part in this call's answer.
  regs.setAl(parsed.badDrive ? 0xFF : parsed.wildcards ? 1 : 0);
}

void fileTime(Registers& regs) {
  if (regs.al() == 1) return answer(regs, dos().setFileTime(regs.bx, regs.dx, regs.cx));
  if (regs.al() != 0) return fail(regs, doserr::kInvalidFunction);
  const DosResult<uint32_t> stamp = dos().getFileTime(regs.bx);
  if (!stamp.ok()) return fail(regs, stamp.error);
  // The packed stamp has the date in its high word and the time in its low word, the same DX and
  // CX that setting the time takes.
  regs.dx = static_cast<uint16_t>(stamp.value >> 16);
  regs.cx = static_cast<uint16_t>(stamp.value);
  succeed(regs);
}

void createUnique(Registers& regs) {
  std::string name;
  const DosResult<uint16_t> created =
      dos().createUnique(pathAt(regs.ds, regs.dx), static_cast<uint8_t>(regs.cx), name);
  // The finished name overwrites the directory path the program passed, so its buffer needs space
  // for the added file name. After an error the path is left as it was.
  if (created.ok()) pokeText(regs.ds, regs.dx, name);
  answer(regs, created);
}

}  // namespace

void dosServices(Registers& regs) {
  Dos& machineDos = dos();
  switch (regs.ah()) {
    case 0x0E:
      machineDos.setCurrentDrive(regs.dl());
      // AL gives the number of drives whatever drive was asked for; the call has no error answer.
      regs.setAl(dos_detail::kDriveCount);
      return;
    case 0x19: return regs.setAl(machineDos.currentDrive());
    case 0x1A:
      services().dtaSegment = regs.ds;
      services().dtaOffset = regs.dx;
      return;
    case 0x29: return parseFileName(regs);
    case 0x2F:
      regs.es = services().dtaSegment;
      regs.bx = services().dtaOffset;
      return;
    case 0x30:
      regs.ax = machineDos.version();
      regs.bx = regs.cx = 0;
      return;
    case 0x3B: return answer(regs, machineDos.changeDirectory(pathAt(regs.ds, regs.dx)));
    case 0x3C:
      return answer(regs, machineDos.create(pathAt(regs.ds, regs.dx), static_cast<uint8_t>(regs.cx)));
    case 0x3D: return answer(regs, machineDos.open(pathAt(regs.ds, regs.dx), regs.al()));
    case 0x3E: return answer(regs, machineDos.close(regs.bx));
    case 0x3F: return readFile(regs);
    case 0x40: return writeFile(regs);
    case 0x41: return answer(regs, machineDos.remove(pathAt(regs.ds, regs.dx)));
    case 0x42: return seek(regs);
    case 0x43: return attributes(regs);
    case 0x44: return ioctl(regs);
    case 0x45: return answer(regs, machineDos.duplicate(regs.bx));
    case 0x46: return answer(regs, machineDos.forceDuplicate(regs.bx, regs.cx));
    case 0x47: return currentDirectory(regs);
    case 0x48: return memoryAnswer(regs, machineDos.allocateMemory(regs.bx));
    case 0x49: return answer(regs, machineDos.freeMemory(regs.es));
    case 0x4A: return memoryAnswer(regs, machineDos.resizeMemory(regs.es, regs.bx));
    case 0x4B: return exec(regs);
    case 0x4D: regs.ax = machineDos.terminationCode(); return;
    case 0x4E: return findFirst(regs);
    case 0x4F: return findNext(regs);
    case 0x51:
    case 0x62: regs.bx = machineDos.currentPsp(); return;
    case 0x52: {
      const auto [segment, offset] = machineDos.listOfLists();
      regs.es = segment;
      regs.bx = offset;
      return;
    }
    case 0x56: return answer(regs, machineDos.rename(pathAt(regs.ds, regs.dx), pathAt(regs.es, regs.di)));
    case 0x57: return fileTime(regs);
    case 0x5A: return createUnique(regs);
    case 0x5B:
      return answer(regs, machineDos.createNew(pathAt(regs.ds, regs.dx), static_cast<uint8_t>(regs.cx)));
    // A function without a case fails with carry set, so a program can tell that it is not
    // available.
    default: return fail(regs, doserr::kInvalidFunction);
  }
}

void installDosServices(Cpu& cpu) {
  // The reset has to come before the segment is set, as it puts the whole state back to its
  // defaults. It drops searches left from an earlier run and returns the offset to 80h.
  services() = Services{};
  services().dtaSegment = dos().currentPsp();
  cpu.setVector(0x21, dosServices);
}

}  // namespace pc
