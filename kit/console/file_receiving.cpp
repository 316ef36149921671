/*
 * Runs one ZMODEM upload from the caller into a DOS directory. The path is normalised and checked
 * first, so local mode or an unusable directory returns the default result, incomplete and without
 * files, before a receiver is created. The abort check, status window and target are all attached
 * before the transfer, which runs to its end inside one call.
 */
#include "kit/console/file_receiving.h"

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "kit/console/receiver_leftovers.h"
#include "kit/console/transfer_window.h"
#include "kit/core/door_state.h"
#include "pc/dos/dos.h"
#include "transfer/zmodem_receiver.h"

namespace kit {

namespace {

bool isDirectory(std::string_view path) {
  if (path.empty()) return true;
  const pc::DosResult<uint8_t> attributes = pc::dos().getAttributes(path);
  return attributes.ok() && (attributes.value & pc::attr::kDirectory) != 0;
}

}  // namespace

ReceivedFiles receiveFilesFromCaller(std::string_view directory, const ReceiveLimits& limits) {
  ReceivedFiles result;
  const DoorState& state = doorState();
  transfer::FileNameText path = directory;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == '/') path[i] = '\\';
  if (state.localMode || !isDirectory(path.view())) return result;
  transfer::ReceiverHandle receiver = nullptr;
  transfer::initZmodemReceiver(receiver, state.callPort);
  if (receiver == nullptr) return result;
  useTransferWindowFor(TransferWay::receiving);
  comm::setAbortFunction(state.callPort, transferStopRequested);
  transfer::setStatusProc(receiver->zm.protocol, transferWindow);
  transfer::setReceiveTarget(receiver, path.view(), limits);
  transfer::zmodemReceive(receiver);
  // The outcome and the file list are taken while the receiver still exists, since
  // doneZmodemReceiver ends it.
  result.complete = comm::getCommStatus() == comm::status::kSuccess;
  result.files = receiver->files;
  transfer::doneZmodemReceiver(receiver);
  // Back to the sending form, which the window has outside an upload.
  useTransferWindowFor(TransferWay::sending);
  // What the sender still says after a cancel is not the caller's typing.
  expectReceiverLeftovers();
  return result;
}

}  // namespace kit
