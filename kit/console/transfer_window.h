// The transfer window: while a file goes to or comes from the caller by
// ZMODEM, the top ten rows of the local text window show its name, size,
// bytes moved and left, elapsed time, throughput, efficiency, errors and a
// progress bar; its words say which way the file goes.
// The screen under it is saved first and restored after; the caller sees
// nothing of it. Esc at the local keyboard stops the transfer. A door
// reaches it through file_transfer.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/console/file_transfer.h"
#include "pc/runtime/text.h"
#include "transfer/protocol.h"

namespace kit {

// The way the file goes, which the window's words name.
enum class TransferWay : uint8_t { sending, receiving };
// The words of the window drawn from now on.
void useTransferWindowFor(TransferWay way);
// The port's abort check during a transfer: the sysop's Esc, or the caller
// gone (a line that would otherwise hold the node through every time-out).
bool transferStopRequested();
// The status procedure of a transfer: starting saves the screen and the
// cursor and draws the window; ending puts them back; otherwise the value
// fields and the bar are refreshed.
void transferWindow(transfer::ProtocolHandle handle, bool starting, bool ending);
// True when a key is waiting at the local keyboard and it is Esc; a
// waiting key is read and dropped in any case, one byte per call.
bool escPressed();
// Rows 1 to 10 of the window, the label in its top rule.
void drawTransferWindow(std::string_view label);
// The bar's shaded row, empty again.
void drawBarBackground();
// The filled part of a bar width cells wide at the cursor.
void drawBarBlocks(uint16_t width, double fraction);
// A count right-aligned in width places. One too wide for them, as today's
// lines give in bytes per second and a big file in bytes, is shown in
// thousands, millions or thousands of millions, marked k, M or G.
pc::Text fittedCount(int32_t value, uint8_t width);
// A percentage with no decimals, right-aligned in width places; one too
// wide for them shows as the widest that fits.
pc::Text fittedPercent(double value, uint8_t width);
// Minutes right-aligned in 3 places, ":", two digits of seconds.
pc::Text elapsedText(uint32_t seconds);
// Start-up state: nothing shown yet, no key half read.
void initTransferWindow();

}  // namespace kit
