// A bulletin reader: the menu screen BULLET lists the bulletins BULLET1 to
// BULLET9; the caller reads one by pressing its digit, or takes it home by
// ZMODEM with D and its digit. Each screen is a display file, BULLETn.ANS
// for callers with ANSI and BULLETn.ASC for the others.
#include <tessel/tessel.h>

#include <optional>

namespace {

constexpr std::string_view kMenuScreen = "BULLET";
using FileName = pc::ShortString<79>;

// The file of bulletin digit that this caller sees, or nothing when there
// is no such bulletin.
std::optional<FileName> bulletinFile(uint8_t digit) {
  if (digit < '1' || digit > '9') return std::nullopt;
  FileName base = kMenuScreen;
  base += static_cast<char>(digit);
  const FileName ansi = base + ".ANS";
  const FileName plain = base + ".ASC";
  if (kit::doorState().ansiEnabled && kit::fileExists(ansi)) return ansi;
  if (kit::fileExists(plain)) return plain;
  return std::nullopt;
}

void readBulletin(const FileName& file) {
  kit::clearScreen();
  kit::displayTextFile(file, true);
  kit::sendText("|15Press any key for the menu. |07");
  kit::getKey();
}

void downloadBulletin() {
  kit::sendText("|15Download which bulletin? |07");
  const uint8_t digit = kit::getKey();
  kit::newLine();
  const std::optional<FileName> file = bulletinFile(digit);
  if (!file) return;
  if (kit::doorState().localMode) {
    kit::sendText("|12In local mode there is no line to send it on.|07 Press any key. ");
  } else {
    kit::sendLine("|07Start your ZMODEM download now.");
    const bool sent = kit::sendFileToCaller(*file);
    kit::newLine();
    kit::sendText(sent ? "|10Sent.|07 Press any key. " : "|12The download did not finish.|07 Press any key. ");
  }
  kit::getKey();
}

void bulletinMenu() {
  for (;;) {
    kit::clearScreen();
    kit::showDisplayFile(kMenuScreen, false);
    kit::sendText("|15Bulletin to read, |14D|15 to download, |14Q|15 to quit: |07");
    const uint8_t key = static_cast<uint8_t>(kit::upperCase(static_cast<char>(kit::getKey())));
    kit::newLine();
    if (key == 'Q' || key == kit::key::kEnter) return;
    if (key == 'D') {
      downloadBulletin();
    } else if (const std::optional<FileName> file = bulletinFile(key)) {
      readBulletin(*file);
    }
  }
}

void bulletinsMain() {
  kit::initialiseUnits();
  kit::initHotKeys();
  kit::kitStartUp();
  if (!kit::doorState().dropFileRead) {
    kit::sendLine("No drop file found.");
    return;
  }
  bulletinMenu();
}

}  // namespace

int main(int argc, char** argv) { return kit::runDoorProgram(argc, argv, "bulletins", bulletinsMain); }
