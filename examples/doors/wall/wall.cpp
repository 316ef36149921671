// A one-liner wall: the caller reads the last lines callers left on it and
// adds lines of their own, until an empty line ends the visit. Colour codes
// and @-macros in the lines work as in any text the door sends.
#include <tessel/tessel.h>

#include "line_input.h"
#include "wall_file.h"

namespace {

// In the door's directory, shared by every node that runs the door there.
constexpr std::string_view kWallFile = "WALL.TXT";
// The screen above the lines: WALL.ANS, or WALL.ASC for a caller without ANSI.
constexpr std::string_view kHeaderScreen = "WALL";
constexpr std::size_t kShownLines = 10;
// What fits after a name of 30 characters and ": " on a line of 80.
constexpr std::size_t kLineWidth = 46;

void showWall() {
  kit::clearScreen();
  kit::showDisplayFile(kHeaderScreen, false);
  const auto entries = wall::lastEntries(kWallFile, kShownLines);
  if (!entries) {
    kit::sendLine("|12The wall is busy just now.");
    return;
  }
  for (const wall::Entry& entry : *entries) kit::sendLine(pc::Text("|11") + entry.name + "|08: |07" + entry.text);
}

void visitWall() {
  const pc::Text name = kit::doorState().dropFile.userName();
  for (;;) {
    showWall();
    kit::newLine();
    kit::sendText("|15Your line (Enter alone leaves): |07");
    const pc::Text text = wall::readLine(kLineWidth);
    kit::newLine();
    if (text.empty()) return;
    if (!wall::addEntry(kWallFile, {name, text})) kit::sendLine("|12The wall is busy: your line was not added.");
  }
}

void wallMain() {
  kit::initialiseUnits();
  kit::initHotKeys();
  kit::kitStartUp();
  if (!kit::doorState().dropFileRead) {
    kit::sendLine("No drop file found.");
    return;
  }
  visitWall();
  kit::sendLine("|07Thanks for writing on the wall.");
}

}  // namespace

int main(int argc, char** argv) { return kit::runDoorProgram(argc, argv, "wall", wallMain); }
