/*
 * Turns the sysop's local key presses into actions on the running call. Once initHotKeys has
 * installed handleSysopKey in the key wait, F1 to F10 pick a status page and other keys are looked
 * up in one table of actions. Those actions change the shared door state and redraw its mark on
 * the bar, or hand over to chat, a prompt or the end of the call. Sending files and the DOS shell
 * go through two replaceable function pointers, which are null until they are installed and are
 * tested before use.
 */
#include "kit/console/hot_keys.h"

#include <algorithm>
#include <random>

#include "kit/console/call_endings.h"
#include "kit/console/chat.h"
#include "kit/console/prompt.h"
#include "kit/console/screen_lines.h"
#include "kit/console/status_pages.h"
#include "kit/console/tones.h"
#include "kit/console/transfer_window.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/key_names.h"
#include "kit/core/key_wait.h"
#include "kit/shell/command_runner.h"
#include "kit/text/text_format.h"
#include "pc/bios/data_area.h"
#include "pc/chips/memory.h"
#include "pc/dos/dos.h"
#include "pc/host/trace.h"

namespace kit {
namespace {

// Key codes of the Alt keys and F10 (the others are the caller I/O's).
constexpr uint8_t kAltQ = 144, kAltT = 148, kAltS = 159, kAltG = 162, kAltH = 163, kAltJ = 164, kAltL = 166,
                  kAltZ = 172, kAltC = 174;
// Relies on the function keys having consecutive codes, as does the page number worked out in
// handleSysopKey.
constexpr uint8_t kF10 = key::kF1 + 9;

constexpr int32_t kHighestLevel = 255;
constexpr int32_t kLevelStep = 5;
constexpr int32_t kMostMinutes = 999;
constexpr int32_t kMinuteStep = 5;
// Alt-G: 8..22 characters of 33..254, none of them a control character.
constexpr int kGarbageLeast = 8, kGarbageMost = 22;
constexpr int kGarbageLowest = 33, kGarbageHighest = 254;

constexpr std::string_view kTypeFilePrompt = "[ ^Enter path + filename to display or Esc to quit^ ]";
constexpr std::string_view kSendFilePrompt = "[ ^Enter path & filename of the file to send, Esc=Quit ^]";
constexpr std::string_view kShellPromptEntry = "PROMPT=Type \"EXIT\" to return to TESSEL Version 2.66$_$p$g";

// What a mask may match for sending: files of any attribute but
// directories and volume labels.
constexpr uint8_t kSendableAttributes =
    pc::attr::kReadOnly | pc::attr::kHidden | pc::attr::kSystem | pc::attr::kArchive;
constexpr std::string_view kWildcards = "*?";

FileSender fileSender = nullptr;
ShellRunner shellRunner = nullptr;
std::minstd_rand garbageRandom;

// Both ends are included, and least must not exceed most.
int randomBetween(int least, int most) {
  return std::uniform_int_distribution<int>(least, most)(garbageRandom);
}

// The cast keeps 16 bits, so callers bring the level into range first. The value is stored before
// the redraw, which is passed nothing and has to find it in the door state.
void setSecurityLevel(int32_t level) {
  doorState().dropFile.setSecurityLevel(static_cast<uint16_t>(level));
  redrawSecurityLevel();
  sysopClick();
}

void raiseLevel() {
  // Near the top the step is cut short: 253 gives 255, not 258.
  setSecurityLevel(std::min(doorState().dropFile.securityLevel() + kLevelStep, kHighestLevel));
}

void lowerLevel() {
  const int32_t level = doorState().dropFile.securityLevel() - kLevelStep;
  // The difference is signed, so 3 less 5 is -2 and becomes 0 instead of wrapping to a huge
  // unsigned level. A result still above 255 also becomes 0: 300 gives 295, which is stored as 0.
  setSecurityLevel(level < 0 || level > kHighestLevel ? 0 : level);
}

// Changes the caller's time allowance by minutes, within 0..999.
void changeMinutes(int32_t minutes) {
  int16_t& limit = doorState().timeLimitMinutes;
  // Added in 32 bits, so the sum cannot overflow before it is limited. Only the bound in the
  // direction of the change is applied: 997 plus 5 gives 999, and 3 less 5 gives 0.
  const int32_t changed = limit + minutes;
  limit = static_cast<int16_t>(minutes > 0 ? std::min(changed, kMostMinutes) : std::max(changed, 0));
  redrawMinutesLeft();
  sysopClick();
}

void toggleVip() {
  DropFileRecord& drop = doorState().dropFile;
  drop.setVip(!drop.vip());
  redrawVipMark();
  sysopClick();
}

void toggleKill() {
  DropFileRecord& drop = doorState().dropFile;
  // The new state is kept because the record, the sound and the redraw must agree on it.
  const bool set = !drop.kill();
  drop.setKill(set);
  markSweep(set);
  redrawKillMark();
}

void sendGarbage() {
  // The length is drawn once, when the loop starts; each character is then drawn and sent by
  // itself.
  for (int count = randomBetween(kGarbageLeast, kGarbageMost); count > 0; --count) {
    const char ch = static_cast<char>(randomBetween(kGarbageLowest, kGarbageHighest));
    sendText(std::string_view(&ch, 1));
  }
}

void typeFile() {
  const pc::ShortString<79> name = promptFileName(kTypeFilePrompt);
  if (!fileExists(name)) return;
  newLine();
  showDisplayFile(name, true);
}

// An existing file, or a DOS wildcard mask that some file matches: the
// transfer sends either.
bool sendable(std::string_view name) {
  if (fileExists(name)) return true;
  // A plain name that does not exist stops here; only a name with * or ? is worth a directory
  // search.
  if (name.find_first_of(kWildcards) == std::string_view::npos) return false;
  pc::SearchRec found;
  // A DOS error code of 0 means at least one match. The entry found is dropped, since only its
  // existence matters and the sender gets the mask itself.
  return pc::dos().findFirst(name, kSendableAttributes, found) == 0;
}

void sendFile() {
  const pc::ShortString<79> name = promptFileName(kSendFilePrompt);
  if (sendable(name) && fileSender != nullptr) fileSender(name);
}

void shellToDos() {
  sendText("SysOp has left the building...");
  if (shellRunner != nullptr) shellRunner(kShellPromptEntry);
  // Must follow the shell: keys left waiting from that time would otherwise be read as input once
  // the call goes on.
  discardPendingKeys();
  sendText("Thnx for waiting.");
}

// One hot key: its code, whether it counts only with Shift held, and what
// it does (given the key, which chat changes).
struct HotKey {
  uint8_t code;
  bool withShift;
  void (*action)(uint8_t& key);
  std::string_view name;  // for the call's trace
};

void traceHotKey(uint8_t key, bool withShift, std::string_view name) {
  if (!pc::trace::on(pc::trace::Topic::keys)) return;
  pc::trace::write(pc::trace::Topic::keys, std::string("hot key ") + (withShift ? "Shift-" : "") +
                                               keyName(key, KeySource::local) + ": " + std::string(name));
}

// Adapts an action without parameters to the table's signature. The action is a template argument,
// so each use is an ordinary function whose address fits the table, and key stays as it was.
template <void (*Action)()>
void ignoringKey(uint8_t&) {
  Action();
}

// The search stops at the first entry with a matching code, so a code may stand here only once.
// The lambdas capture nothing, which lets them convert to plain function pointers.
constexpr HotKey kHotKeys[] = {
    {kAltC, false, chat, "chat"},
    {kAltG, false, ignoringKey<sendGarbage>, "a line of random characters"},
    {kAltH, false, ignoringKey<endCall>, "hang up"},
    {kAltQ, false, ignoringKey<throwCallerOut>, "throw the caller back to the BBS"},
    {kAltS, false, ignoringKey<clearScreen>, "clear the screen"},
    {kAltT, false, ignoringKey<typeFile>, "type a file"},
    {kAltZ, false, ignoringKey<sendFile>, "send a file"},
    {kAltJ, false, ignoringKey<shellToDos>, "DOS shell"},
    {kAltL, false, ignoringKey<lockCallerOut>, "lock the caller out"},
    {key::kInsert, true, ignoringKey<toggleVip>, "VIP mark on or off"},
    {key::kDelete, true, ignoringKey<toggleKill>, "kill mark on or off"},
    {key::kHome, true, [](uint8_t&) { sendText("\a"); }, "ring the caller's bell"},
    {key::kEnd, true, ignoringKey<toggleScreenLines>, "25 or more screen lines"},
    {key::kPgUp, true, ignoringKey<raiseLevel>, "security level up"},
    {key::kPgDn, true, ignoringKey<lowerLevel>, "security level down"},
    {key::kUp, true, [](uint8_t&) { changeMinutes(1); }, "a minute more"},
    {key::kDown, true, [](uint8_t&) { changeMinutes(-1); }, "a minute less"},
    {key::kRight, true, [](uint8_t&) { changeMinutes(kMinuteStep); }, "five minutes more"},
    {key::kLeft, true, [](uint8_t&) { changeMinutes(-kMinuteStep); }, "five minutes less"},
};

}  // namespace

bool handleSysopKey(uint8_t& key) {
  if (key >= key::kF1 && key <= kF10) {
    traceHotKey(key, false, "status bar");
    // F1 gives page 1 and F10 page 10.
    showStatusPage(static_cast<uint8_t>(key - key::kF1 + 1));
    return true;
  }
  for (const HotKey& hotKey : kHotKeys) {
    if (hotKey.code != key) continue;
    // Without Shift the key is reported as not handled, so the door still gets its plain arrow,
    // Home or Insert key.
    if (hotKey.withShift && !isShiftDown()) return false;
    // Traced before the action runs, because throwing out or locking out the caller never returns.
    traceHotKey(key, hotKey.withShift, hotKey.name);
    hotKey.action(key);
    return true;
  }
  return false;
}

bool isShiftDown() {
  // Reads the flags as they are now, not as they were when the key was pressed; either Shift bit
  // is enough.
  return (pc::peekByte(pc::bda::kSegment, pc::bda::kShiftFlags) &
          (pc::shift::kLeftShift | pc::shift::kRightShift)) != 0;
}

void initHotKeys() {
  // The lambda drops the sender's success result to fit FileSender. Running this start-up again
  // replaces any sender or shell runner set through the setters, so substitutes go in afterwards.
  fileSender = [](std::string_view fileName) { sendFileToCaller(fileName); };
  initTransferWindow();
  initShell();
  shellRunner = runSysopShell;
  // Seeded from the BIOS tick count, so the random characters differ from run to run.
  garbageRandom.seed(pc::peekLong(pc::bda::kSegment, pc::bda::kTicks));
  // Installed last, so that no key can reach an action before the sender, the shell and the window
  // are ready.
  setSysopKeyHandler(handleSysopKey);
}

void setFileSender(FileSender sender) { fileSender = sender; }
void setShellRunner(ShellRunner runner) { shellRunner = runner; }

}  // namespace kit
