#include "kit/console/chat.h"

#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "pc/runtime/text.h"

namespace kit {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kReturn = 13;

}  // namespace

void chat(uint8_t& key) {
  const DoorState& state = doorState();
  showHostScreen("CHATSTART");
  do {
    key = getKey();
    // Backspace blanks the cell on its left; the BS itself then goes back.
    if (key == kBackspace) sendText("\x1B[1D ");
    if (key == kReturn) newLine();
    pc::Text echo =
        state.keyFromCaller ? state.hostConfig.chatCallerColour() : state.hostConfig.chatSysopColour();
    echo += static_cast<char>(key);
    sendText(echo);
  } while (key != key::kEscape);
  showHostScreen("CHATEND");
}

}  // namespace kit
