// What the parts of the ZMODEM sender share: what one step heard from
// the receiver, the batch's outcome, and the work of each state. The batch
// (its start, each file's offer, its end and its abandon) and a file's data
// (subpackets, acknowledgements, the end of the file) each do their states;
// the driver steps through them. Only the sender's own files include this.
#pragma once

#include <cstdint>

#include "comm/comm_status.h"
#include "transfer/zmodem.h"

namespace transfer::steps {

using S = SendState;

// What a wait for the receiver brought in one step.
enum class Heard : uint8_t { nothing, header, badHeader, timeout, cancelled };

// A bad header CRC as CommStatus holds it while the transfer strips the
// error class.
inline constexpr uint16_t kBadHeaderCondition = zmodem_status::kBadHeaderCrc % comm::status::kReported;

// The driver's helpers for every state (zmodem_sender.cpp).
uint16_t frameworkStatus();
void fail(ZmodemRecord& zm, uint16_t code);
bool isError(Heard heard);
uint16_t errorOutcome(Heard heard);
bool receiverGone(ZmodemRecord& zm, Heard heard, uint16_t waited);
bool isCancel(uint8_t type);
void cancelledByReceiver(ZmodemRecord& zm);
void setHeaderValue(ZmodemRecord& zm, int32_t value);

// The batch (sender_batch.cpp).
void startBatch(ZmodemRecord& zm);
void awaitInit(ZmodemRecord& zm, Heard heard);
void nextFile(ZmodemRecord& zm);
void sendFile(ZmodemRecord& zm);
void awaitFileAnswer(ZmodemRecord& zm, Heard heard);
// ZFIN, the first time or again for a receiver that missed it.
void sendFin(ZmodemRecord& zm, bool first);
void awaitFin(ZmodemRecord& zm, Heard heard);
void abandon(ZmodemRecord& zm);
void closeBatch(ZmodemRecord& zm);

// A file's data (sender_data.cpp).
int32_t askedPosition(const ZmodemRecord& zm);
void sendData(ZmodemRecord& zm);
void buildDataSubpacket(ZmodemRecord& zm);
void sendDataSubpacket(ZmodemRecord& zm, Heard heard);
void awaitAck(ZmodemRecord& zm, Heard heard);
void sendEof(ZmodemRecord& zm);
void drain(ZmodemRecord& zm);
void awaitEofAnswer(ZmodemRecord& zm, Heard heard);

}  // namespace transfer::steps
