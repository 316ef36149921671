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

#include <string_view>

#include "comm/port_record.h"
#include "transfer/receiver_record.h"

namespace transfer {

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
