// What the parts of the ZMODEM receiver share: the waits for the sender,
// which serve the abort check, the status refresh and the idle hook, and
// the replies. The batch (zmodem_receiver.cpp) hands each offered file to
// the file's part (receiver_file.cpp). Only the receiver's files include
// this.
#pragma once

#include <cstdint>

#include "transfer/receiver_record.h"

namespace transfer::receiving {

// What a wait for the sender brought.
enum class Heard : uint8_t { header, badHeader, timeout, cancelled, aborted };

// How a file's part ended: the batch goes on with ZRINIT (the file was
// taken) or ZSKIP (it was refused or given up), or it is over (the
// outcome already in the record).
enum class FileEnd : uint8_t { taken, skipped, batchOver };

namespace frame {
inline constexpr uint8_t kSInit = 2;
inline constexpr uint8_t kFError = 12;
inline constexpr uint8_t kFreeCount = 17;
inline constexpr uint8_t kCommand = 18;
}  // namespace frame
// ZFILE's ZF0: the sender asks to continue a partial file.
inline constexpr uint8_t kConvertResume = 3;

Heard awaitHeader(ReceiverRecord& r, uint16_t ticks);
// A subpacket after a header, within ticks of silence.
SubpacketRead awaitSubpacket(ReceiverRecord& r, uint16_t ticks, bool& aborted);
// The user's abort: the cancel sequence, the outcome cancelled.
void abortBatch(ReceiverRecord& r);
void cancelledBySender(ReceiverRecord& r);
void failBatch(ReceiverRecord& r, uint16_t code);
void sendPositionHeader(ReceiverRecord& r, uint8_t type, int32_t position);
// ZRPOS at the last good position, after the attention string.
void askForPosition(ReceiverRecord& r);
// An error on the way: counted; false once there have been too many in a
// row (the batch is then failed with code).
bool countError(ReceiverRecord& r, uint16_t code);
// The code a failed wait fails the batch with.
uint16_t failureCode(Heard heard);
void sendReceiverInit(ReceiverRecord& r);

// The offered file, its header just read: its subpacket, the decision,
// its data to ZEOF.
FileEnd takeOffer(ReceiverRecord& r);

}  // namespace transfer::receiving
