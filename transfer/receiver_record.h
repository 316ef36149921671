// The ZMODEM receiver's record: what one batch keeps (the frame layer's
// record, the door's limits, the directory, the subpacket being read, the
// file coming in, the files offered so far) and the outcomes it leaves in
// CommStatus. The receiver's parts all work on it (receiver_steps.h).
#pragma once

#include <cstdint>
#include <vector>

#include "comm/tick_timer.h"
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

}  // namespace transfer
