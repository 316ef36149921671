// The status bar's nine pages: the caller's data (F1..F4), help on the
// sysop's keys (F5..F8) and the door's About line (F9); and the fields of
// them that the sysop's keys change, redrawn in place while their page shows.
#pragma once

#include <cstdint>

namespace kit {

inline constexpr uint8_t kRemoveBarPage = 10;

// Pages 1..9 draw that page; 10 removes the bar; other numbers do nothing.
void showStatusPage(uint8_t page);

// Each redraws its field when its page is the one shown, else nothing.
void redrawVipMark();        // page 1
void redrawKillMark();       // page 2
void redrawSecurityLevel();  // page 2
void redrawMinutesLeft();    // page 2

}  // namespace kit
