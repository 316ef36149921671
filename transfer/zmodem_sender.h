// The ZMODEM sender: a state machine that sends the files a mask selects
// to the caller's ZMODEM receiver, one piece of work a step, so that the
// status procedure, the idle hook and the port's abort check are served
// between steps. It types "rz\r" to start the receiver, offers the batch
// with ZRQINIT, takes the receiver's ZRINIT, and for each file sends
// ZFILE, streams ZDATA subpackets from where the receiver asks (going back
// on ZRPOS with a halved block), ZEOF, and at the end ZFIN and "OO".
//
// Use: initZmodem on the caller's port; setStatusProc and setFileMask on
// the handle's protocol; zmodemSend; read the outcome from CommStatus;
// doneZmodem whatever the outcome.
#pragma once

#include <cstdint>

#include "comm/port_record.h"
#include "transfer/zmodem.h"

namespace transfer {

using ZmodemHandle = ZmodemRecord*;

// Block length at the start of every batch, and the ceiling it grows back to.
inline constexpr uint16_t kMaxBlockLength = kMaxDataLength;
// Halving after an error stops here: shorter blocks cost more in framing
// than a retransmission of 256 bytes costs on a noisy line.
inline constexpr uint16_t kMinHalvingLength = 256;
// Framing bytes per subpacket assumed when the bytes still in the output
// ring are counted back (ZDLE, frame end, an escaped CRC-32 and slack).
inline constexpr uint16_t kZmodemBlockOverhead = 20;
// Room the output ring must have beyond a subpacket before it is handed
// over: the frame end, its CRC escaped and an XON, with slack for a header.
inline constexpr uint16_t kOutputMargin = 30;
// The output ring must take a whole escaped subpacket and the margin.
inline constexpr uint16_t kMinOutputRing = kWorkBufferSize + kOutputMargin;
// ZEOF is repeated this often before the batch is given up: the receiver
// may be slow to close a large file, and each try costs only a header.
inline constexpr uint16_t kEofRetryLimit = 20;
// Subpackets built after a halving before the block grows back to full
// length: enough to tell a burst of noise from a bad line.
inline constexpr uint16_t kGoodBlocksToGrow = 4;
// While the output drains after ZEOF the window refreshes about once a
// second, as the counters then move fast towards the end.
inline constexpr uint16_t kDrainStatusIntervalTicks = 18;
// A receiver that has sent nothing at all through waits for its answers
// adding up to a minute has stopped, or its line has: the batch ends as
// failed then, rather than repeating its offers for a quarter of an hour
// while the window holds the sysop's screen.
inline constexpr uint16_t kReceiverSilenceTicks = 1092;
// A receiver that is starting up or reading a slow disk answers a
// handshake within a minute.
inline constexpr uint16_t kZmodemHandshakeTimeoutTicks = 1092;
// The attention string typed first: the usual command that starts a
// ZMODEM receiver on a shell or in a terminal program.
inline constexpr char kStartCommand[] = "rz\r";

// Outcomes left in CommStatus by the sender, beyond those of the framework
// and the frame layer.
namespace sender_status {
inline constexpr uint16_t kSkipped = 9930;        // shown to the status procedure for a ZSKIP
inline constexpr uint16_t kNoReceiver = 9934;     // no ZRINIT after the start and every retry
inline constexpr uint16_t kPortTooSmall = 19936;  // the output ring cannot hold a subpacket
}  // namespace sender_status

// zmodemStep's results.
namespace step_result {
inline constexpr uint8_t kReady = 0;    // the next step has work at once
inline constexpr uint8_t kWaiting = 1;  // waiting for the receiver or the line
inline constexpr uint8_t kFinished = 2;
}  // namespace step_result

// Creates the record, its protocol record and buffers on the port;
// CommStatus 0, or 8 (out of memory) or 19936 with the handle empty.
void initZmodem(ZmodemHandle& handle, comm::PortRecord* port);
// Frees everything initZmodem made; the handle becomes empty.
void doneZmodem(ZmodemHandle& handle);
// Resets the record for a new batch.
void prepareSend(ZmodemHandle handle);
// One step of the state machine; a step_result.
uint8_t zmodemStep(ZmodemHandle handle);
// Runs a whole batch; the outcome is left in CommStatus.
void zmodemSend(ZmodemHandle handle);

}  // namespace transfer
