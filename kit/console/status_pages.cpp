/*
 * Builds the two text lines of each bar page from the caller's record or from fixed text and hands
 * them to drawBar. showStatusPage stores the page number in the door state before it draws; the
 * redraw calls compare against that number, so a changed value touches the screen only while its
 * own page shows. Marks and numbers are written over the drawn lines at fixed places, which ties
 * the Place constants to the widths of the page texts. Highlighting is a switch that runs on from
 * one line to the next, so the labels of each line hold "^" in pairs.
 */
#include "kit/console/status_pages.h"

#include <string_view>

#include "kit/console/status_bar.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/text/text_format.h"
#include "pc/runtime/text.h"

namespace kit {
namespace {

// Decimal megabytes, and the division drops the rest: 2,750,000 bytes show as 2.
constexpr int32_t kBytesPerMegabyte = 1000000;
constexpr char kMarkGlyph = '\x04';
constexpr uint8_t kVipMarkColour = 138;    // blinking light green
constexpr uint8_t kAlertMarkColour = 140;  // blinking light red
// Where the marks and the changing numbers stand (column, row).
struct Place {
  uint8_t column, row;
};
constexpr Place kVipMark{78, 1};
constexpr Place kChatRequestMark{78, 2};
constexpr Place kKillMark{62, 2};
// " LvL [" takes six columns, so the number starts at 7, as it does after " Min [".
constexpr Place kSecurityLevel{7, 1};
constexpr Place kMinutesLeft{7, 2};
// The same width as in the counts page's lines, so a shorter number also blanks the old digits:
// going from 100 to 99 writes " 99".
constexpr uint8_t kNumberWidth = 3;

// The door kit's line on the About page.
constexpr std::string_view kRuleLine =
    " \xC4\xC4^[^ ^TESSEL^ Version 2.66  (c) 1993-1995 ^Ola Brenner^  Doors that open ^]^\xC4\xC4";

pc::Text padded(std::string_view text, uint8_t width) { return padRight(text, width, ' '); }
// A byte count in whole megabytes, right-aligned.
pc::Text megabytes(int32_t bytes, uint8_t width) { return intToText(bytes / kBytesPerMegabyte, width); }

bool pageShown(uint8_t page) {
  // barPage keeps its number after the bar is removed, so barVisible has to be checked as well;
  // otherwise a redraw would write into the caller's text.
  const DoorState& state = doorState();
  return state.barVisible && state.barPage == page;
}

void drawMark(Place place, bool shown, uint8_t colour) {
  // The length of 1 is given outright because kMarkGlyph is a single char with no terminator. A
  // mark that is off is written as a space, which wipes an earlier one.
  drawBarField(colour, doorState().barBackColour, place.column, place.row,
               std::string_view(shown ? &kMarkGlyph : " ", 1));
}

void drawNumber(Place place, int32_t value) {
  const DoorState& state = doorState();
  drawBarField(state.barHighlightColour, state.barBackColour, place.column, place.row,
               intToText(value, kNumberWidth));
}

void drawUserPage() {
  const DropFileRecord& drop = doorState().dropFile;
  pc::Text line1 = " User [^";
  line1 += padded(drop.userName(), 30);
  line1 += "^][^";
  line1 += padded(drop.location(), 30);
  line1 += "^]  Vip [ ]";
  pc::Text line2 = " Comment [^";
  line2 += padded(drop.comment(), 45);
  line2 += "^]  Help F5-F8   Chat [ ]";
  drawBar(line1, line2);
  // Marks come after drawBar, which writes the whole line and would overwrite them with the blank
  // in "[ ]".
  drawMark(kVipMark, drop.vip(), kVipMarkColour);
  drawMark(kChatRequestMark, drop.chatRequest(), kAlertMarkColour);
}

void drawCountsPage() {
  const DropFileRecord& drop = doorState().dropFile;
  pc::Text line1 = " LvL [^";
  line1 += intToText(drop.securityLevel(), 3);
  line1 += "^] UL(#/Mb) [^";
  line1 += intToText(drop.uploads(), 5);
  line1 += "^/^";
  line1 += megabytes(drop.uploadAmount(), 5);
  line1 += "^] Posted  [^";
  line1 += intToText(drop.messagesPosted(), 5);
  line1 += "^] Calls [^";
  line1 += intToText(drop.calls(), 5);
  line1 += "^]";
  pc::Text line2 = " Min [^";
  line2 += intToText(minutesLeft(), 3);
  line2 += "^] DL(#/Mb) [^";
  line2 += intToText(drop.downloads(), 5);
  line2 += "^/^";
  line2 += megabytes(drop.downloadAmount(), 5);
  line2 += "^] Recived [^";
  line2 += intToText(drop.messagesReceived(), 5);
  line2 += "^] Kill User [ ]";
  drawBar(line1, line2);
  drawMark(kKillMark, drop.kill(), kAlertMarkColour);
}

void drawTransferPage() {
  const DropFileRecord& drop = doorState().dropFile;
  pc::Text line1 = " UL Week [^";
  line1 += intToText(drop.uploadedWeek(), 11);
  line1 += "^]      UL Month [^";
  line1 += intToText(drop.uploadedMonth(), 11);
  line1 += "^]      Byte Cred [^";
  line1 += intToText(drop.byteCredits(), 11);
  line1 += "^]";
  pc::Text line2 = " DL Week [^";
  line2 += intToText(drop.downloadedWeek(), 11);
  line2 += "^]      UL Month [^";
  line2 += intToText(drop.downloadedMonth(), 11);
  line2 += "^]      File Cred [^";
  line2 += intToText(drop.fileCredits(), 11);
  line2 += "^]";
  drawBar(line1, line2);
}

void drawConnectionPage() {
  const DropFileRecord& drop = doorState().dropFile;
  pc::Text line1 = " Baud rate  [^";
  line1 += intToText(drop.connectRate(), 5);
  line1 += "^] Top UL CPS [^";
  line1 += intToText(drop.topUploadCps(), 4);
  line1 += "^] Lastdate [^";
  line1 += drop.lastDate();
  line1 += "^] First date [^";
  line1 += drop.firstDate();
  line1 += "^]";
  pc::Text line2 = " Lock rate [^";
  line2 += intToText(drop.lockedRate(), 6);
  line2 += "^] Top DL CPS [^";
  line2 += intToText(drop.topDownloadCps(), 4);
  line2 += "^] Lasttime [^";
  line2 += drop.lastTime();
  line2 += "^] Birthdate  [^";
  line2 += drop.birthDate();
  line2 += "^]";
  drawBar(line1, line2);
}

// The help pages' fixed lines.
struct HelpPage {
  std::string_view line1, line2;
};
constexpr HelpPage kHelpPages[] = {
    {" Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
     "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout"},
    {" Shift: [^\x18^] Inc Time 1 Min    [^\x1A^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]",
     "        [^\x19^] Dec Time 1 Min    [^\x1B^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]"},
    {" Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)",
     "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode"},
    {" [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
     " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar"},
};
constexpr uint8_t kFirstHelpPage = 5;

}  // namespace

void showStatusPage(uint8_t page) {
  if (page == kRemoveBarPage) {
    removeBar();
    return;
  }
  if (page < 1 || page > 9) return;
  // toggleScreenLines passes this number back in to draw the same page again after a mode change.
  doorState().barPage = page;
  switch (page) {
    case 1: drawUserPage(); break;
    case 2: drawCountsPage(); break;
    case 3: drawTransferPage(); break;
    case 4: drawConnectionPage(); break;
    case 9: drawBar(doorState().aboutText, kRuleLine); break;
    default: {
      // Pages 5 to 8 land here, since the range check and the cases above take the rest: page 7
      // gives index 2.
      const HelpPage& help = kHelpPages[page - kFirstHelpPage];
      drawBar(help.line1, help.line2);
    }
  }
}

void redrawVipMark() {
  if (pageShown(1)) drawMark(kVipMark, doorState().dropFile.vip(), kVipMarkColour);
}

void redrawKillMark() {
  if (pageShown(2)) drawMark(kKillMark, doorState().dropFile.kill(), kAlertMarkColour);
}

void redrawSecurityLevel() {
  if (pageShown(2)) drawNumber(kSecurityLevel, doorState().dropFile.securityLevel());
}

void redrawMinutesLeft() {
  if (pageShown(2)) drawNumber(kMinutesLeft, minutesLeft());
}

}  // namespace kit
