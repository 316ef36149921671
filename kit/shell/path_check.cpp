/*
 * Splits a DOS path into drive, rooted directory, name and extension, asking DOS about the disk on
 * the way, and reports the outcome as bits or a negative error. checkPath wraps the work in a
 * temporary critical error handler; takeApart does the splitting and look-up, and resolveDirectory
 * lets DOS itself expand relative directories. The handler and checkPath share one flag, so a
 * drive failure anywhere in between overrides the result.
 */
#include "kit/shell/path_check.h"

#include "pc/chips/cpu.h"
#include "pc/dos/dos.h"

namespace kit {
namespace {

// The longest directory part DOS takes in a path.
constexpr size_t kMostDirectoryCharacters = 66;
constexpr size_t kNameCharacters = 8;
constexpr size_t kExtensionCharacters = 3;
constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint8_t kIgnoreTheError = 0;
// What the look-up finds besides plain files.
constexpr uint8_t kSearchAttributes = pc::attr::kHidden | pc::attr::kSystem | pc::attr::kDirectory;

bool criticalErrorSeen = false;

// In place while the path is checked: a failing drive must not stop the
// program with DOS's "Abort, Retry, Ignore" question.
void recordCriticalError(pc::Registers& regs) {
  criticalErrorSeen = true;
  // Ignoring lets the DOS call return to takeApart, which runs on to its end; checkPath reads the
  // flag only afterwards.
  regs.setAl(kIgnoreTheError);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSeparator(char c) { return c == '\\' || c == '/'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "\" + DOS's form of a current directory + "\" ("\" for the root).
pc::Text fromRoot(std::string_view current) {
  // An empty current directory, which is the root, gives "\" alone because the back() test sees
  // the slash already there; "DOS" gives "\DOS\".
  pc::Text directory = "\\";
  directory += current;
  if (directory.back() != '\\') directory += '\\';
  return directory;
}

// A directory's attribute 0x10 becomes 0x1000, which is pathbits::kIsDirectory; read-only 0x01
// becomes 0x0100.
int16_t attributeBits(uint8_t attributes) {
  return static_cast<int16_t>(attributes << pathbits::kAttributeShift);
}

// Enters the directory to learn its full form and goes back to where the
// drive was.
int16_t resolveDirectory(PathParts& parts, uint8_t drive, std::string_view current) {
  pc::Dos& dos = pc::dos();
  pc::Text target = parts.drive;
  target += parts.directory;
  // DOS refuses a trailing backslash when changing directory, except for the root, so "\DOS\"
  // loses its last character and "\" keeps it.
  if (parts.directory.size() > 1 && isSeparator(parts.directory.back())) target.truncate(target.size() - 1);
  if (dos.changeDirectory(target) != 0) return patherr::kNoSuchDirectory;
  const pc::DosResult<std::string> entered = dos.currentDirectory(static_cast<uint8_t>(drive + 1));
  pc::Text back = parts.drive;
  back += fromRoot(current);
  // "C:\" is three characters long and must keep its slash; "C:\DOS\" is cut to "C:\DOS".
  if (back.size() > 3) back.truncate(back.size() - 1);
  // Goes back before entered is tested, so a failed query doesn't leave the drive in the other
  // directory.
  dos.changeDirectory(back);
  if (!entered.ok()) return patherr::kNoSuchDirectory;
  parts.directory = fromRoot(entered.value);
  return 0;
}

int16_t takeApart(std::string_view path, bool treatDirAsFile, PathParts& parts) {
  pc::Dos& dos = pc::dos();
  while (!path.empty() && isBlank(path.front())) path.remove_prefix(1);
  int16_t bits = 0;
  uint8_t drive = dos.currentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return patherr::kBadDriveLetter;
    drive = static_cast<uint8_t>(letter - 'A');
    bits |= pathbits::kDrive;
    path.remove_prefix(2);
  }
  parts.drive = pc::Text(std::string{static_cast<char>('A' + drive), ':'});
  // Serves twice: it shows whether the drive answers at all, and it keeps the directory that
  // resolveDirectory must return to. The call counts drives from 1, while drive counts from 0.
  const pc::DosResult<std::string> current = dos.currentDirectory(static_cast<uint8_t>(drive + 1));
  if (!current.ok()) return patherr::kDriveNotReady;

  size_t nameStart = path.find_last_of("\\/");
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  std::string_view directory = path.substr(0, nameStart);
  std::string_view name = path.substr(nameStart);
  // These two name directories, and ".." would otherwise fail the check for a second dot below.
  if (name == "." || name == "..") {
    directory = path;
    name = {};
  }
  if (directory.size() > kMostDirectoryCharacters) return patherr::kDirectoryTooLong;
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos)
    return patherr::kMisplacedDot;
  // Overlong parts are cut, not refused: "LONGFILENAME.TEXT" gives "LONGFILE" and ".TEX". Without
  // a dot, the npos in dot makes the minimum 8.
  parts.name = name.substr(0, std::min(dot, kNameCharacters));
  parts.extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot, 1 + kExtensionCharacters);
  if (parts.name.contains('?') || parts.name.contains('*') || parts.extension.contains('?') ||
      parts.extension.contains('*'))
    bits |= pathbits::kWildcards;
  if (!parts.extension.empty()) bits |= pathbits::kExtension;
  if (!parts.name.empty()) bits |= pathbits::kFileName;

  if (directory.empty()) {
    parts.directory = fromRoot(current.value);
  } else {
    bits |= pathbits::kDirectory;
    parts.directory = directory;
    if (const int16_t error = resolveDirectory(parts, drive, current.value); error != 0) return error;
  }
  parts.fullPath = parts.drive;
  parts.fullPath += parts.directory;
  // A pattern names no single file, so it is returned without a look-up and without kExists.
  if (bits & pathbits::kWildcards) {
    parts.fullPath += parts.name;
    parts.fullPath += parts.extension;
    return bits;
  }

  if (!parts.name.empty() || !parts.extension.empty()) {
    pc::Text file = parts.fullPath;
    file += parts.name;
    file += parts.extension;
    pc::SearchRec found;
    // A name that isn't found is no error: the bits come back without kExists, so a caller can
    // also ask about a file yet to be created.
    if (dos.findFirst(file, kSearchAttributes, found) == 0) {
      if ((found.attr & pc::attr::kDirectory) && !treatDirAsFile) {
        parts.directory += parts.name;
        parts.directory += parts.extension;
        parts.directory += '\\';
        parts.name.clear();
        parts.extension.clear();
        // For "C:\DOS" with DOS a directory, the file name bit goes and the result is 0x1018:
        // directory attribute, drive and directory. kExists stays clear here.
        bits = static_cast<int16_t>((bits & ~(pathbits::kFileName | pathbits::kExtension)) |
                                    pathbits::kDirectory | attributeBits(found.attr));
        parts.fullPath = parts.drive;
        parts.fullPath += parts.directory;
        return bits;
      }
      bits |= static_cast<int16_t>(pathbits::kExists | attributeBits(found.attr));
    }
    parts.fullPath += parts.name;
    parts.fullPath += parts.extension;
    return bits;
  }

  // A bare "C:" stands for that drive's current directory, already known from DOS, so no
  // attributes are fetched.
  if (!(bits & pathbits::kDirectory) && (bits & pathbits::kDrive)) return bits | pathbits::kIsDirectory;
  pc::Text named = parts.fullPath;
  if (parts.directory != "\\") named.truncate(named.size() - 1);
  const pc::DosResult<uint8_t> attributes = dos.getAttributes(named);
  if (!attributes.ok()) return patherr::kNoSuchDirectory;
  return bits | attributeBits(attributes.value);
}

}  // namespace

int16_t checkPath(std::string_view path, bool treatDirAsFile, PathParts& parts) {
  // Cleared first, so nothing from an earlier call remains; after an error the parts may be only
  // partly filled.
  parts = PathParts{};
  pc::Cpu& cpu = pc::cpu();
  const pc::InterruptHandler previous = cpu.vector(kCriticalErrorVector);
  criticalErrorSeen = false;
  cpu.setVector(kCriticalErrorVector, recordCriticalError);
  int16_t result = takeApart(path, treatDirAsFile, parts);
  // takeApart has many exits, so the old handler is put back here, once for all of them.
  cpu.setVector(kCriticalErrorVector, previous);
  if (criticalErrorSeen) result = patherr::kCriticalError;
  return result;
}

// Runs under whatever critical error handler is installed, as checkPath's own is in place only
// during checkPath.
bool isExistingFile(std::string_view name) {
  const pc::DosResult<uint8_t> attributes = pc::dos().getAttributes(name);
  return attributes.ok() && !(attributes.value & pc::attr::kDirectory);
}

}  // namespace kit
