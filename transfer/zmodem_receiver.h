// The ZMODEM receiver: takes the files the caller's sender offers into one
// directory. It answers the sender's ZRQINIT (or a ZFILE that comes first)
// with ZRINIT, and for each file reads the ZFILE header and its subpacket,
// decides from the limits (take it from the start, resume a partial file
// where it ends with ZRPOS, or ZSKIP), takes the ZDATA subpackets checked
// by CRC-32 or CRC-16, goes back with ZRPOS to the last good position on
// any error, checks ZEOF against the bytes received and gives the file its
// name and time; ZFIN is answered (again, should it come again) and the
// sender's "OO" read or waited out.
// The port's abort check and five CANs from the sender cancel the batch.
//
// Use: initZmodemReceiver on the caller's port; setStatusProc on the
// handle's protocol; setReceiveTarget; zmodemReceive; read the outcome
// from CommStatus and the files from the record; doneZmodemReceiver.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "comm/port_record.h"
#include "transfer/incoming_file.h"
#include "transfer/received_files.h"
#include "transfer/subpacket_reader.h"
#include "transfer/zmodem.h"

namespace transfer {

// Outcomes left in CommStatus by the receiver, beyond those of the
// framework and the frame layer.
namespace receiver_status {
inline constexpr uint16_t kNoSender = 9937;     // no offer after the start and every retry
inline constexpr uint16_t kWriteFailed = 9938;  // the disk was full or a write failed (ZFERR)
}  // namespace receiver_status

struct ReceiverRecord {
  ZmodemRecord zm;
  ReceiveLimits limits;
  FileNameText directory;
  SubpacketReader reader;
  IncomingFile file;
  int32_t batchBytes = 0;  // received into files so far this batch
  std::vector<OfferedFile> files;
  // Errors in a row with nothing good between them.
  uint16_t errorsInRow = 0;
  comm::TickTimer waitTimer;
};
using ReceiverHandle = ReceiverRecord*;

// ZRINIT's capabilities: full duplex, disk I/O overlapped with the line,
// CRC-32.
inline constexpr uint8_t kCanFullDuplex = 0x01;
inline constexpr uint8_t kCanOverlapIo = 0x02;
// The buffer size ZRINIT names: 0, any stream. The receiver writes while
// it reads and the line is flow-controlled, so the sender need not stop.
inline constexpr uint16_t kReceiveBufferSize = 0;
// Failed waits or bad frames in a row before the batch is given up: each
// costs the sender only a return to the last good position.
inline constexpr uint16_t kReceiveErrorLimit = 10;
// The sender's "OO" follows ZFIN at once; a sender that sends none is not
// waited for longer than a second.
inline constexpr uint16_t kOverAndOutTicks = 18;
// After a cancel the sender's data still on its way is read and dropped
// until the line has been quiet for half a second, or for five seconds at
// most: none of it is the caller's typing.
inline constexpr uint16_t kQuietLineTicks = 9;
inline constexpr uint16_t kMostDrainTicks = 91;
// The window's counters refresh twice a second while data flows.
inline constexpr uint16_t kReceiveStatusIntervalTicks = 9;

// Creates the record and its protocol record on the port; CommStatus 0, or
// 8 (out of memory) with the handle empty.
void initZmodemReceiver(ReceiverHandle& handle, comm::PortRecord* port);
void doneZmodemReceiver(ReceiverHandle& handle);
// The directory (a DOS path; empty for the current one) and the limits.
void setReceiveTarget(ReceiverHandle handle, std::string_view directory, const ReceiveLimits& limits);
// Runs a whole batch; the outcome is left in CommStatus, each offered
// file in the record's files.
void zmodemReceive(ReceiverHandle handle);

}  // namespace transfer
