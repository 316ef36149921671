// One offered file: the ZFILE subpacket read, the decision made from the
// limits and what the directory holds, the data taken to ZEOF, and the
// file given its name, or removed, or kept for a resume.
#include <charconv>
#include <string_view>

#include "comm/comm_status.h"
#include "transfer/file_time.h"
#include "transfer/frame_names.h"
#include "transfer/receiver_steps.h"

namespace transfer::receiving {

namespace {

// The offer: the name, then its size in decimal and its time in octal
// seconds since 1970, each after a space, in the subpacket's second part.
struct Offer {
  std::string_view name;
  int64_t size = -1;
  uint32_t time = 0;
  bool resume = false;
};

Offer readOffer(const ReceiverRecord& r) {
  const std::string_view data(reinterpret_cast<const char*>(r.reader.data.data()), r.reader.length);
  Offer offer;
  const std::size_t nameEnd = data.find('\0');
  offer.name = data.substr(0, nameEnd);
  if (nameEnd == std::string_view::npos) return offer;
  std::string_view rest = data.substr(nameEnd + 1);
  rest = rest.substr(0, rest.find('\0'));
  const char* end = rest.data() + rest.size();
  int64_t size = 0;
  auto [afterSize, sizeError] = std::from_chars(rest.data(), end, size);
  if (sizeError != std::errc() || size < 0) return offer;
  offer.size = size;
  if (afterSize < end && *afterSize == ' ') {
    uint64_t time = 0;
    auto [afterTime, timeError] = std::from_chars(afterSize + 1, end, time, 8);
    if (timeError == std::errc() && time <= UINT32_MAX) offer.time = static_cast<uint32_t>(time);
  }
  offer.resume = r.zm.rxHeaderData[zm::kF0] == kConvertResume;
  return offer;
}

bool overLimit(const ReceiverRecord& r, int64_t fileBytes, int64_t batchBytes) {
  const ReceiveLimits& limits = r.limits;
  return (limits.largestFile > 0 && fileBytes > limits.largestFile) ||
         (limits.totalBytes > 0 && batchBytes > limits.totalBytes) || fileBytes > INT32_MAX;
}

// Where the file starts: 0, or the partial file's length for a resume;
// -1 when it is refused.
int32_t startingPoint(ReceiverRecord& r, const Offer& offer) {
  IncomingFile& file = r.file;
  if (file.name.empty()) return -1;
  if (offer.size >= 0 && overLimit(r, offer.size, r.batchBytes + offer.size)) return -1;
  if (!r.limits.mayReplace && fileExists(file.finalPath.view())) return -1;
  if (!offer.resume || !r.limits.mayResume) return 0;
  const int32_t partial = partialLength(file);
  return partial > 0 && (offer.size < 0 || partial <= offer.size) ? partial : 0;
}

void showFile(ReceiverRecord& r, int32_t from) {
  ProtocolRecord& p = *r.zm.protocol;
  p.fileName = r.file.name.view();
  p.fileSize = r.file.offeredSize > 0 ? r.file.offeredSize : 0;
  p.startOffset = from;
  p.bytesTransferred = from;
  p.bytesRemaining = p.fileSize - from;
  comm::setTimer(p.elapsedTimer, 0);
  p.statusDue = true;
}

void counted(ReceiverRecord& r, uint16_t length) {
  ProtocolRecord& p = *r.zm.protocol;
  r.batchBytes += length;
  r.errorsInRow = 0;
  p.bytesTransferred = r.file.position;
  p.bytesRemaining = p.fileSize > r.file.position ? p.fileSize - r.file.position : 0;
}

// The transfer broke off: the partial file stays for a resume when that
// is allowed.
FileEnd cut(ReceiverRecord& r, OfferedFile& entry) {
  entry.fate = FileFate::failed;
  entry.size = r.file.position;
  abandonIncoming(r.file, r.limits.mayResume);
  r.zm.protocol->logFileProc(r.zm.protocol, file_event::kFailed);
  return FileEnd::batchOver;
}

// The file is given up for good: nothing of it stays.
FileEnd drop(ReceiverRecord& r, OfferedFile& entry, FileFate fate) {
  entry.fate = fate;
  entry.size = r.file.position;
  abandonIncoming(r.file, false);
  r.zm.protocol->logFileProc(r.zm.protocol, fate == FileFate::skipped ? file_event::kSkipped : file_event::kFailed);
  return FileEnd::skipped;
}

FileEnd endOfFile(ReceiverRecord& r, OfferedFile& entry) {
  IncomingFile& file = r.file;
  if (file.offeredSize >= 0 && file.position != file.offeredSize) return drop(r, entry, FileFate::failed);
  entry.size = file.position;
  if (finishIncoming(file, r.limits.mayReplace) != 0) {
    entry.fate = FileFate::failed;
    r.zm.protocol->logFileProc(r.zm.protocol, file_event::kFailed);
    return FileEnd::skipped;
  }
  entry.fate = FileFate::received;
  r.zm.protocol->statusDue = true;
  r.zm.protocol->logFileProc(r.zm.protocol, file_event::kReceived);
  return FileEnd::taken;
}

// What a ZDATA frame came to.
enum class FrameEnd : uint8_t { nextHeader, fileOver, batchOver };

// A write failed or the disk is full: ZFERR, and the batch is over, as
// the files after it would fare no better.
FileEnd writeFailed(ReceiverRecord& r, OfferedFile& entry) {
  const int32_t position = r.file.position;
  drop(r, entry, FileFate::failed);
  sendPositionHeader(r, frame::kFError, position);
  failBatch(r, receiver_status::kWriteFailed);
  return FileEnd::batchOver;
}

FrameEnd takeFrame(ReceiverRecord& r, OfferedFile& entry, FileEnd& end) {
  ProtocolRecord& p = *r.zm.protocol;
  startSubpacket(r.reader, r.zm.crc32ThisFrame);
  for (;;) {
    bool aborted = false;
    const SubpacketRead read = awaitSubpacket(r, p.handshakeTimeout, aborted);
    if (aborted || read == SubpacketRead::cancelled) {
      aborted ? abortBatch(r) : cancelledBySender(r);
      end = cut(r, entry);
      return FrameEnd::batchOver;
    }
    if (read != SubpacketRead::complete) {
      if (!countError(r, comm::status::kTimeout)) {
        end = cut(r, entry);
        return FrameEnd::batchOver;
      }
      askForPosition(r);
      return FrameEnd::nextHeader;
    }
    const uint16_t length = r.reader.length;
    // Over a limit on the way: the batch's reply is ZSKIP.
    if (overLimit(r, int64_t{r.file.position} + length, int64_t{r.batchBytes} + length)) {
      end = drop(r, entry, FileFate::skipped);
      return FrameEnd::fileOver;
    }
    if (writeIncoming(r.file, r.reader.data.data(), length) != WriteResult::written) {
      end = writeFailed(r, entry);
      return FrameEnd::fileOver;
    }
    counted(r, length);
    const uint8_t frameEnd = r.reader.frameEnd;
    if (frameEnd == zm::kCrcW || frameEnd == zm::kCrcQ) sendPositionHeader(r, zm::kAck, r.file.position);
    if (frameEnd == zm::kCrcW || frameEnd == zm::kCrcE) return FrameEnd::nextHeader;
    startSubpacket(r.reader, r.zm.crc32ThisFrame);
  }
}

// The file's data from the position asked for to ZEOF.
FileEnd takeData(ReceiverRecord& r, OfferedFile& entry) {
  ProtocolRecord& p = *r.zm.protocol;
  askForPosition(r);
  for (;;) {
    const Heard heard = awaitHeader(r, p.handshakeTimeout);
    if (heard == Heard::aborted || heard == Heard::cancelled) {
      heard == Heard::aborted ? abortBatch(r) : cancelledBySender(r);
      return cut(r, entry);
    }
    if (heard != Heard::header) {
      if (!countError(r, failureCode(heard))) return cut(r, entry);
      askForPosition(r);
      continue;
    }
    const int32_t position = static_cast<int32_t>(headerValueOf(r.zm.rxHeaderData));
    switch (r.zm.rxFrameType) {
      case zm::kData: {
        if (position != r.file.position) break;
        FileEnd end = FileEnd::batchOver;
        if (takeFrame(r, entry, end) != FrameEnd::nextHeader) return end;
        continue;
      }
      case zm::kEof:
        if (position == r.file.position) return endOfFile(r, entry);
        break;
      case zm::kFin:
      case zm::kCancelFrame:
      case zm::kAbort: cancelledBySender(r); return cut(r, entry);
      default: break;
    }
    // Anything else, or data from elsewhere: back to the last good position.
    if (!countError(r, comm::status::kTimeout)) return cut(r, entry);
    askForPosition(r);
  }
}

}  // namespace

FileEnd takeOffer(ReceiverRecord& r) {
  ProtocolRecord& p = *r.zm.protocol;
  startSubpacket(r.reader, r.zm.crc32ThisFrame);
  bool aborted = false;
  const SubpacketRead read = awaitSubpacket(r, p.handshakeTimeout, aborted);
  if (aborted) {
    abortBatch(r);
    return FileEnd::batchOver;
  }
  if (read == SubpacketRead::cancelled) {
    cancelledBySender(r);
    return FileEnd::batchOver;
  }
  // A damaged offer: ZRINIT again brings it again.
  if (read != SubpacketRead::complete) {
    ++p.totalErrors;
    return FileEnd::taken;
  }
  traceFileInfo(FrameDirection::received, {reinterpret_cast<const char*>(r.reader.data.data()), r.reader.length});
  const Offer offer = readOffer(r);
  nameIncoming(r.file, r.directory.view(), safeDosName(offer.name));
  r.file.offeredSize = offer.size >= 0 && offer.size <= INT32_MAX ? static_cast<int32_t>(offer.size) : -1;
  r.file.dosTime = offer.time != 0 ? unixToDosTime(offer.time) : 0;
  r.files.push_back(OfferedFile{r.file.name, FileFate::skipped, 0});
  OfferedFile& entry = r.files.back();
  const int32_t from = startingPoint(r, offer);
  if (from < 0 || openIncoming(r.file, from) != 0) {
    p.logFileProc(&p, file_event::kSkipped);
    return FileEnd::skipped;
  }
  entry.startedAt = from;
  showFile(r, from);
  p.logFileProc(&p, file_event::kBegins);
  return takeData(r, entry);
}

}  // namespace transfer::receiving
