// Find first/next: wildcards, the 8.3 filter and attributes.
#include <fcntl.h>

#include <algorithm>
#include <ctime>

#include "dos_fixture.h"

namespace {

namespace doserr = pc::doserr;
namespace attr = pc::attr;

// Searches a directory of mixed names with findFirst and findNext, whose state between calls is
// carried in the SearchRec. SetUp lays out names that fit 8.3 beside names that do not, and
// findAll runs a whole search and returns a sorted list. The tests compare such lists, then the
// errors for bad directories, then the fields of a single entry.
class DosFindTest : public DosTest {
 protected:
  void SetUp() override {
    for (const char* name : {"GAME.EXE", "game.cfg", "Notes.txt", "NOEXT", "x.y",
                             // not 8.3, never listed
                             "longfilename.txt", "page.html", "two.dots.x", "has space.txt",
                             "plus+.txt", "semi;.txt", "brack[.t", ".profile", "TRAIL."}) {
      // The five bytes are the size that FillsInTheEntry expects.
      writeFile(name, "12345");
    }
    makeDirectory("SUBDIR");
    makeDirectory("Sub.D/inner");
    writeFile("Sub.D/inner/deep.txt", "");
  }

  // Every name a search finds, sorted; the error of the first search.
  std::vector<std::string> findAll(const std::string& pattern, uint8_t attributes,
                                   uint16_t& error) {
    std::vector<std::string> names;
    pc::SearchRec rec;
    error = dos().findFirst(pattern, attributes, rec);
    if (error != 0) return names;
    do {
      names.push_back(rec.name);
    } while (dos().findNext(rec) == 0);
    // A finished search stays finished: asking once more gives the same error and does not start
    // over.
    EXPECT_EQ(dos().findNext(rec), doserr::kNoMoreFiles);
    // The host lists a directory in no fixed order. Sorting is by byte value, so capitals come
    // first and the expected lists below must put "Notes.txt" before "game.cfg".
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DosFindTest, WildcardsOnShortNames) {
  using Names = std::vector<std::string>;
  // Patterns match in any case, but the names come back as the host spells them. The directory bit
  // adds directories to the plain files instead of replacing them, while the volume bit alone
  // finds nothing. "NOTES.T?" fails because "?" covers at most one character and "xt" is two.
  const struct {
    const char* pattern;
    uint8_t attributes;
    Names names;
  } cases[] = {
      {"*.*", 0, {"GAME.EXE", "NOEXT", "Notes.txt", "game.cfg", "x.y"}},
      {"*.*",
       attr::kDirectory,
       {"GAME.EXE", "NOEXT", "Notes.txt", "SUBDIR", "Sub.D", "game.cfg", "x.y"}},
      {"*.*",
       attr::kDirectory | attr::kVolume,
       {"GAME.EXE", "NOEXT", "Notes.txt", "SUBDIR", "Sub.D", "game.cfg", "x.y"}},
      {"*", attr::kDirectory, {"NOEXT", "SUBDIR"}},  // no extension
      {"*.", 0, {"NOEXT"}},
      {"game.*", 0, {"GAME.EXE", "game.cfg"}},
      {"G???.C*", 0, {"game.cfg"}},
      {"NOTES.TX?", 0, {"Notes.txt"}},
      {"NO?????.*", 0, {"NOEXT", "Notes.txt"}},  // "?" also matches no character
      {"?.?", 0, {"x.y"}},
      {"*.E*", 0, {"GAME.EXE"}},
      {"C:\\*.TXT", 0, {"Notes.txt"}},
      {"SUB.D\\INNER\\*.*", 0, {"deep.txt"}},
      {"C:SUB.D\\..\\GAME.EXE", 0, {"GAME.EXE"}},
      {"GAMES.EXE", 0, {}},
      {"NOTES.T?", 0, {}},
      {"LONGFILE.TXT", 0, {}},  // its host name is not 8.3
      {"*.HTM", 0, {}},
      {"TRAIL", 0, {}},
      {".PROFILE", attr::kHidden, {}},
      {"*.*", attr::kVolume, {}},  // there are no volume labels
  };
  for (const auto& c : cases) {
    uint16_t error = 0;
    const Names names = findAll(c.pattern, c.attributes, error);
    EXPECT_EQ(names, c.names) << c.pattern << " attributes " << int{c.attributes};
    // A first search without a match reports a missing file; the error for no more files belongs
    // to findNext.
    EXPECT_EQ(error, c.names.empty() ? doserr::kFileNotFound : 0) << c.pattern;
  }
}

TEST_F(DosFindTest, MissingDirectoryIsPathNotFound) {
  pc::SearchRec rec;
  EXPECT_EQ(dos().findFirst("NOPE\\*.*", 0, rec), doserr::kPathNotFound);
  // A plain file used as a directory, like a drive that is not there, counts as a missing path and
  // not as an empty search.
  EXPECT_EQ(dos().findFirst("GAME.EXE\\*.*", 0, rec), doserr::kPathNotFound);
  EXPECT_EQ(dos().findFirst("Q:\\*.*", 0, rec), doserr::kPathNotFound);
}

TEST_F(DosFindTest, FillsInTheEntry) {
  // The fields count years from 1900 and months from 0, so 95 and 11 are December 1995.
  struct tm local {};
  local.tm_year = 95;
  local.tm_mon = 11;
  local.tm_mday = 24;
  local.tm_hour = 18;
  local.tm_min = 30;
  local.tm_sec = 10;
  // A negative value lets mktime work out whether daylight saving applies; 0 would claim it does
  // not and could shift the hour in some time zones.
  local.tm_isdst = -1;
  const struct timespec stamped[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("GAME.EXE").c_str(), stamped, 0), 0);
  ASSERT_EQ(chmod(path("GAME.EXE").c_str(), 0444), 0);

  pc::SearchRec rec;
  ASSERT_EQ(dos().findFirst("GAME.EXE", 0, rec), 0);
  EXPECT_EQ(rec.name, "GAME.EXE");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_EQ(rec.attr, attr::kArchive | attr::kReadOnly);
  EXPECT_EQ(rec.date, pc::packDosDate(1995, 12, 24));
  EXPECT_EQ(rec.time, pc::packDosTime(18, 30, 10));

  ASSERT_EQ(dos().findFirst("SUBDIR", attr::kDirectory, rec), 0);
  EXPECT_EQ(rec.attr, attr::kDirectory);
  // Directories show size 0, whatever size the host gives them.
  EXPECT_EQ(rec.size, 0u);
  EXPECT_EQ(dos().findNext(rec), doserr::kNoMoreFiles);
}

}  // namespace
