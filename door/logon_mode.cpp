/*
 * Takes one caller from kit start-up to program exit, leaving the logon choice in a batch file in
 * the BBS directory. The kit starts first, because the drop file state and the caller's security
 * level come from it. The configuration then decides between writing the slow template unasked and
 * showing the choice. The choice loop ends in the same template copy.
 */
#include "door/logon_mode.h"

#include "kit/console/hot_keys.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "kit/screen/cursor.h"
#include "kit/text/text_format.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/textfile.h"

namespace door {
namespace {

// Both forms of a label fill six columns, with brackets or blanks, so a redraw covers the old one:
// FAST takes 52 to 57, SLOW 62 to 67.
constexpr uint8_t kFastColumn = 52;
constexpr uint8_t kSlowColumn = 62;

void showLabels(uint8_t row, bool fastChosen) {
  kit::moveCursor(kFastColumn, row);
  kit::sendText(fastChosen ? "|15|41[FAST]" : "|15 FAST ");
  kit::moveCursor(kSlowColumn, row);
  kit::sendText(fastChosen ? "|15 SLOW " : "|15|41[SLOW]");
}

}  // namespace

DoorConfig readDoorConfig() {
  pc::TextFile file(kConfigFile);
  pc::checkIo(file.reset());
  DoorConfig config{};
  pc::Text level;
  pc::checkIo(file.readLine(config.layout));
  pc::checkIo(file.readLine(level));
  pc::checkIo(file.close());
  config.minimumLevel = kit::textToInt(level);
  return config;
}

void writeLogonBatch(std::string_view templateName) {
  pc::Text lines[kTemplateLines];
  pc::TextFile source(templateName);
  pc::checkIo(source.reset());
  // The template is read whole before the batch file is opened for rewriting, and lines past
  // kTemplateLines are not copied.
  for (pc::Text& line : lines) pc::checkIo(source.readLine(line));
  pc::checkIo(source.close());

  // The name is appended as is, so bbsDirectory has to end in its own separator.
  pc::TextFile batch(kit::doorState().bbsDirectory + "LOGONALL.BAT");
  pc::checkIo(batch.rewrite());
  for (const pc::Text& line : lines) pc::checkIo(batch.writeLine(line));
  pc::checkIo(batch.close());
}

void chooseLogonMode(uint8_t row) {
  kit::moveCursor(kFastColumn, row);
  kit::sendText("|15|41[FAST]");
  kit::saveCursorPosition();
  kit::moveCursor(kSlowColumn, row);
  kit::sendText("|15 SLOW ");
  kit::restoreCursorPosition();
  // Matches the labels just drawn: Enter with no arrow pressed takes FAST.
  bool fastChosen = true;
  for (uint8_t key = 0; key != kit::key::kEnter;) {
    key = kit::getKey();
    if (key == kit::key::kRight) {
      fastChosen = false;
      showLabels(row, fastChosen);
    } else if (key == kit::key::kLeft) {
      fastChosen = true;
      showLabels(row, fastChosen);
    }
  }
  writeLogonBatch(fastChosen ? kFastTemplate : kSlowTemplate);
}

void logonModeMain() {
  kit::initialiseUnits();
  kit::initHotKeys();
  kit::kitStartUp();
  kit::hideCursor();
  const kit::DoorState& state = kit::doorState();
  if (!state.dropFileRead) {
    kit::newLine();
    kit::newLine();
    kit::sendLine("NO DROPFiLE FOUND...");
    pc::halt(0);
  }
  DoorConfig config = readDoorConfig();
  // A negative minimum turns this check off. With 50, level 49 gets the slow template and level 50
  // goes on.
  if (config.minimumLevel >= 0 && state.dropFile.securityLevel() < config.minimumLevel) {
    writeLogonBatch(kSlowTemplate);
    pc::halt(0);
  }
  // Any layout but these two letters asks nothing and leaves the batch file untouched.
  if (config.layout == "Y" || config.layout == "y") {
    kit::clearScreen();
    kit::showDisplayFile(kDisplayFile, false);
    chooseLogonMode(3);
  }
  if (config.layout == "N" || config.layout == "n") {
    kit::showDisplayFile(kDisplayFile, false);
    chooseLogonMode(23);
  }
  kit::newLine();
  kit::newLine();
  kit::newLine();
  pc::halt(0);
}

}  // namespace door
