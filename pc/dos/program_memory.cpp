/*
 * Lays out a program's memory in the arena: the environment is placed first, then the program
 * block, and both are handed to the new PSP segment once it is known. Until then they carry DOS as
 * owner, because owner 0 would mark them free and the next allocation could take them. Starting
 * the first program resets the arena and also writes its PSP, while a child gets only its blocks,
 * beside those already there.
 */
#include "pc/dos/program_memory.h"

#include <algorithm>

#include "pc/dos/far_memory.h"
#include "pc/dos/path.h"
#include "pc/dos/psp.h"

namespace pc::dos_detail {

namespace {

// The program's name as its control blocks carry it: the file name without
// directory and extension, upper case.
std::string ownerName(std::string_view path) {
  const size_t start = path.find_last_of("\\/:");
  std::string_view name = start == std::string_view::npos ? path : path.substr(start + 1);
  // find() gives npos when there is no dot, and the minimum then leaves the 8-character limit:
  // "C:\TOOLS\packer2.exe" gives "PACKER2".
  name = name.substr(0, std::min(name.find('.'), size_t{mcb::kNameLength}));
  std::string upper(name);
  for (char& c : upper) c = asciiUpper(c);
  return upper;
}

// An environment block in a block of its own, DOS's until it has an owner.
DosResult<uint16_t> placeEnvironment(MemoryArena& arena, const std::vector<std::string>& environment,
                                     const std::string& programPath) {
  const std::vector<uint8_t> block = environmentBlock(environment, programPath);
  const DosResult<uint16_t> placed =
      arena.allocate(static_cast<uint16_t>((block.size() + 15) / 16), mcb::kDosOwner);
  if (placed.ok())
    for (size_t i = 0; i < block.size(); ++i) pokeByte(placed.value, static_cast<uint16_t>(i), block[i]);
  return placed;
}

}  // namespace

ProgramImage startProgram(MemoryArena& arena, const std::vector<std::string>& environment,
                          const std::string& programPath, std::string_view tail, uint16_t paragraphs) {
  arena.reset(kFirstMcbSegment);
  pokeWord(kDosDataSegment, kListOfListsOffset - 2, kFirstMcbSegment);
  ProgramImage image;
  image.environment = placeEnvironment(arena, environment, programPath).value;
  image.paragraphs = paragraphs;
  DosResult<uint16_t> program = arena.allocate(image.paragraphs, mcb::kDosOwner);
  if (!program.ok()) {  // all there is
    // A failed allocation carries the largest free size, so asking again for exactly that takes
    // the whole block.
    image.paragraphs = program.value;
    program = arena.allocate(image.paragraphs, mcb::kDosOwner);
  }
  image.psp = program.value;
  image.loadSegment = static_cast<uint16_t>(image.psp + psp::kParagraphs);
  const std::string name = ownerName(programPath);
  arena.setOwner(image.environment, image.psp, name);
  arena.setOwner(image.psp, image.psp, name);
  const std::vector<uint8_t> firstHandles = {0, 1, 2, 3, 4};
  // The first program is its own parent, and its top of memory is the segment just past its block.
  buildPsp(image.psp, image.psp, static_cast<uint16_t>(image.psp + image.paragraphs), image.environment,
           firstHandles, tail);
  return image;
}

DosResult<uint16_t> giveChildMemory(MemoryArena& arena, const std::vector<std::string>& environment,
                                    const std::string& programPath) {
  const DosResult<uint16_t> block = placeEnvironment(arena, environment, programPath);
  if (!block.ok()) return block;
  // No block can hold 0xFFFF paragraphs below 0xA000, so this request fails on purpose to learn
  // the largest free size. If that is under kChildParagraphs, the failure stands and the
  // environment block is released again.
  DosResult<uint16_t> program = arena.allocate(0xFFFF, mcb::kDosOwner);
  if (program.value >= kChildParagraphs) program = arena.allocate(program.value, mcb::kDosOwner);
  if (!program.ok()) {
    arena.free(block.value);
    return {program.error};
  }
  const std::string name = ownerName(programPath);
  arena.setOwner(block.value, program.value, name);
  arena.setOwner(program.value, program.value, name);
  return program;
}

}  // namespace pc::dos_detail
