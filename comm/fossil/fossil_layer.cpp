// The FOSSIL layer's table: each entry calls the driver for the port's
// driver port number and keeps the status it gives in the port's shadows.
#include "comm/fossil/fossil_layer.h"

#include <algorithm>
#include <limits>

#include "comm/comm_status.h"
#include "comm/fossil/driver_calls.h"
#include "comm/fossil/line_parameters.h"
#include "comm/hardware.h"
#include "comm/port_trace.h"
#include "pc/chips/uart_registers.h"

namespace comm {
namespace {

using namespace fossil;

// Slots 1..8 are the UART layer's, one for each of its interrupt entries.
constexpr int kFirstSlot = 9;
// The record's ring sizes: the driver has the buffers, the record none.
constexpr uint16_t kNoRing = 65535;
constexpr uint16_t kStartingOptions =
    option::kDefault | option::kFossilWaitingSend | option::kFossilOneByteEmpty;
// bufferStatus without the exact count: the output counts as free when
// more than this share of it is.
constexpr uint32_t kFreePercent = 90;
constexpr uint16_t kAllFree = 65535;
// The look-ahead's size: as much as the driver's block read takes in one
// call, the size of the driver's own input buffer. Bytes leave the driver
// for it only when the port's input is read in place and it is empty, so
// the port never holds more than the driver's buffer and this.
constexpr uint16_t kLookAheadSize = 4096;
// What a FOSSIL line is taken to carry when read back from the driver,
// which tells only its rate.
constexpr uint8_t kDriverDataBits = 8;
constexpr uint8_t kDriverStopBits = 1;

void reportNotOffered(PortRecord* port) { reportError(port, status::kNotOffered); }

pc::Registers callForPort(PortRecord* port, uint8_t function, uint8_t al = 0) {
  return callDriver(function, port->portNumber, al);
}
// The status a call gave (03h and the transmit functions: AH line status,
// AL modem status) into the port's shadows.
void keepStatus(PortRecord* port, const pc::Registers& regs) {
  port->modemStatusShadow = regs.al();
  port->lineStatusShadow = regs.ah();
}
uint8_t requestStatus(PortRecord* port) {
  pc::Registers regs = callForPort(port, function::kStatus);
  keepStatus(port, regs);
  return port->lineStatusShadow;
}

// The look-ahead: what the driver handed over and the port has not read.
bool aheadWaiting(const PortRecord* port) { return port->lookAhead.count != 0; }
uint8_t nextAhead(const PortRecord* port) { return port->lookAhead.storage[port->lookAhead.next]; }
uint8_t takeAhead(PortRecord* port) {
  LookAhead& ahead = port->lookAhead;
  --ahead.count;
  return ahead.storage[ahead.next++];
}
void emptyLookAhead(PortRecord* port) { port->lookAhead.count = 0; }

void fillLookAhead(PortRecord* port) {
  LookAhead& ahead = port->lookAhead;
  ahead.next = 0;
  ahead.count = readFromDriver(port->portNumber, ahead.storage, kLookAheadSize);
}

// The reference may be the port's slot itself (the registry's exit
// procedure closes ports that way).
void releasePort(PortRecord*& port) {
  PortRecord* record = port;
  port = nullptr;
  portSlots()[record->slotNumber] = nullptr;
  void* storage = record->lookAhead.storage;
  freeBlock(storage, kLookAheadSize);
  freePortRecord(record);
}

// No driver call: the driver stays initialised, and the caller connected.
void closePort(PortRecord*& port) {
  setCommStatus(status::kSuccess);
  if (port == nullptr) return;
  tracePortClosed(*port);
  releasePort(port);
}

bool setLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  setCommStatus(status::kSuccess);
  std::optional<uint8_t> rate = rateCode(baud != 0 ? baud : port->baud);
  if (baud == 0) rate = rate.value_or(0);
  if (!rate) {
    reportError(port, status::kFossilBaud);
    return false;
  }
  std::optional<uint8_t> parityBits = parityCode(parity);
  if (!parityBits) {
    reportError(port, status::kFossilParity);
    return false;
  }
  if (dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2)) {
    reportError(port, status::kInvalidArgument);
    return false;
  }
  const uint8_t parameters = lineParameterByte(*rate, *parityBits, dataBits, stopBits);
  pc::Registers regs = callDriver(function::kSetLine, port->portNumber & 7, parameters);
  if (regs.ax == static_cast<uint16_t>(function::kSetLine << 8 | parameters)) {
    reportError(port, status::kFossilLineRefused);
    return false;
  }
  if (baud != 0) port->baud = baud;
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
  return true;
}

void getLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  setCommStatus(status::kSuccess);
  if (fromHardware) {
    port->baud = rateOfCode(rateCodeOf(driverInformation(port->portNumber).rate));
    port->parity = hw::parity::kNone;
    port->dataBits = kDriverDataBits;
    port->stopBits = kDriverStopBits;
  }
  baud = port->baud;
  parity = port->parity;
  dataBits = port->dataBits;
  stopBits = port->stopBits;
}

bool openPort(PortRecord*& port, uint8_t portNumber, uint16_t, uint16_t) {
  setCommStatus(status::kSuccess);
  if (callDriver(function::kInitialise, portNumber).ax != kSignature) {
    setCommStatus(status::kNoFossil);
    return false;
  }
  PortRecord* record = allocPortRecord();
  if (record == nullptr) return false;
  void* storage = nullptr;
  if (!allocBlock(storage, kLookAheadSize)) {
    freePortRecord(record);
    setCommStatus(status::kNoMemory);
    return false;
  }
  record->lookAhead.storage = static_cast<uint8_t*>(storage);
  record->fillLookAhead = fillLookAhead;
  int slot = kFirstSlot;
  while (slot <= kPortSlots && portSlots()[slot] != nullptr) ++slot;
  if (slot > kPortSlots) {
    freeBlock(storage, kLookAheadSize);
    freePortRecord(record);
    setCommStatus(status::kNoFreeSlot);
    return false;
  }
  portSlots()[slot] = record;
  record->slotNumber = static_cast<uint8_t>(slot);
  record->portNumber = portNumber;
  record->options = kStartingOptions;
  record->ownBuffers = false;
  record->inSize = kNoRing;
  record->outSize = kNoRing;
  record->closeProc = closePort;
  getLine(record, record->baud, record->parity, record->dataBits, record->stopBits, true);
  port = record;
  tracePortOpened(*record, "FOSSIL");
  return true;
}

bool openPortConfigured(PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  if (!openPort(port, portNumber, inSize, outSize)) return false;
  if (!setLine(port, baud, parity, dataBits, stopBits)) {
    // The failure's status stays.
    releasePort(port);
    return false;
  }
  port->options =
      static_cast<uint16_t>((port->options & option::kProtected) | (options & ~option::kProtected));
  return true;
}

void setModemControl(PortRecord* port, bool dtr, bool rts) {
  setCommStatus(status::kSuccess);
  callForPort(port, function::kDtr, dtr ? 1 : 0);
  // RTS belongs to the driver's flow control: it is only recorded.
  port->modemControlShadow =
      static_cast<uint8_t>((dtr ? pc::uart_reg::mcr::kDtr : 0) | (rts ? pc::uart_reg::mcr::kRts : 0));
}

void getModemControl(PortRecord* port, bool& dtr, bool& rts) {
  setCommStatus(status::kSuccess);
  reportNotOffered(port);
  dtr = true;
  rts = true;
}

// The look-ahead's bytes wait as well as the driver's. The driver is asked
// first: its answer keeps the status shadows as fresh as without them.
bool charReady(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return (requestStatus(port) & line_status::kInputWaiting) != 0 || aheadWaiting(port);
}

bool transmitReady(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return (requestStatus(port) & line_status::kRoomToSend) != 0;
}

// A byte of the look-ahead is served without a driver call, so the status
// shadows keep what the last call gave: they are read only through
// lineStatus, modemStatus and charReady, which ask the driver first.
void getChar(PortRecord* port, uint8_t& ch) {
  setCommStatus(status::kSuccess);
  if (aheadWaiting(port)) {
    ch = takeAhead(port);
    return;
  }
  if ((requestStatus(port) & line_status::kInputWaiting) == 0) {
    ch = 255;
    reportError(port, status::kNothingWaiting + status::kReported);
    return;
  }
  pc::Registers regs = callForPort(port, function::kReceiveWaiting);
  if ((regs.ah() & kReceiveFailedBits) == kReceiveFailedBits) {
    ch = 255;
    reportError(port, status::kTimeout + status::kReported);
    return;
  }
  ch = regs.al();
  port->lineStatusShadow = regs.ah();
}

void peekChar(PortRecord* port, uint8_t& ch, uint16_t index) {
  setCommStatus(status::kSuccess);
  // The driver shows only the next character.
  if (index != 1) {
    ch = 255;
    reportError(port, status::kInvalidArgument);
    return;
  }
  if (aheadWaiting(port)) {
    ch = nextAhead(port);
    return;
  }
  pc::Registers regs = callForPort(port, function::kPeek);
  if (regs.ah() == kNoCharacterStatus) {
    reportError(port, status::kNothingWaiting + status::kReported);
    return;
  }
  port->lineStatusShadow = regs.ah();
  ch = regs.al();
}

void putChar(PortRecord* port, uint8_t ch) {
  setCommStatus(status::kSuccess);
  const bool waiting = (port->options & option::kFossilWaitingSend) != 0;
  pc::Registers regs = callForPort(port, waiting ? function::kTransmitWaiting : function::kTransmit, ch);
  if (waiting || regs.ax != 0)
    keepStatus(port, regs);
  else
    reportError(port, status::kRingOverflow + status::kReported);
}

// As much of the block as the driver's output buffer has room for goes in
// one block write; the byte it has no room for goes through putChar, which
// waits for room, watches the carrier and reports as it does for every
// byte. So does the last byte, which leaves the status shadows as putChar
// leaves them.
void writeBlock(PortRecord* port, const uint8_t* data, uint16_t length, uint16_t& sent) {
  sent = 0;
  while (sent < length) {
    const auto allButTheLast = static_cast<uint16_t>(length - sent - 1);
    sent = static_cast<uint16_t>(sent + writeToDriver(port->portNumber, data + sent, allButTheLast));
    putChar(port, data[sent]);
    if (getCommStatus() != status::kSuccess) return;
    ++sent;
  }
}

void sendBreak(PortRecord* port) {
  setCommStatus(status::kSuccess);
  reportNotOffered(port);
}

// The driver keeps the port going across a DOS shell: nothing to suspend.
// What the look-ahead holds is dropped there, as the input flush before a
// shell drops it: the program run in the shell reads the driver, and bytes
// from before it must not come back after.
void activatePort(PortRecord*, bool) { setCommStatus(status::kSuccess); }
void deactivatePort(PortRecord* port, bool) {
  setCommStatus(status::kSuccess);
  emptyLookAhead(port);
}
void savePortState(PortRecord*, UartSavedState&) { setCommStatus(status::kSuccess); }
void restorePortState(PortRecord*, const UartSavedState&) { setCommStatus(status::kSuccess); }

uint8_t lineStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return requestStatus(port);
}

uint8_t modemStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  requestStatus(port);
  return port->modemStatusShadow;
}

// The flow bits of the software setting in force, for a 0Fh call that
// changes the hardware side.
uint8_t softwareFlowBits(uint8_t swOptions) {
  return static_cast<uint8_t>(((swOptions & software_flow::kTransmitSide) ? flow::kObeyXonXoff : 0) |
                              ((swOptions & software_flow::kReceiveSide) ? flow::kSendXonXoff : 0));
}

// The driver keeps its own thresholds: stopAt and resumeAt are not used.
void setHardwareFlow(PortRecord* port, bool enable, uint16_t, uint16_t, uint16_t options) {
  setCommStatus(status::kSuccess);
  constexpr uint16_t kRtsAndCts = hardware_flow::kRtsCarriesReceiveFlow | hardware_flow::kSendWhileCts;
  if (enable && (options & kRtsAndCts) != kRtsAndCts) {
    reportError(port, status::kFossilFlow);
    return;
  }
  const uint8_t bits =
      static_cast<uint8_t>((enable ? flow::kCtsRts : 0) | softwareFlowBits(port->swFlowOptions));
  callForPort(port, function::kFlowControl, bits);
  port->flowLines = enable ? 1 : 0;
}

uint8_t hardwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->flowLines == 1 ? flow_state::kIdle : flow_state::kOff;
}

void setSoftwareFlow(PortRecord* port, bool enable, uint16_t, uint16_t, uint16_t options) {
  setCommStatus(status::kSuccess);
  const uint8_t swOptions = enable ? static_cast<uint8_t>(options) : 0;
  const uint8_t bits =
      static_cast<uint8_t>(softwareFlowBits(swOptions) | (port->flowLines == 1 ? flow::kCtsRts : 0));
  callForPort(port, function::kFlowControl, bits);
  port->swFlowOptions = swOptions;
}

uint8_t softwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->swFlowOptions != 0 ? flow_state::kIdle : flow_state::kOff;
}

void setFlowChars(PortRecord* port, uint8_t, uint8_t, bool) {
  setCommStatus(status::kSuccess);
  reportNotOffered(port);
}

void bufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                  uint16_t& outUsed) {
  setCommStatus(status::kSuccess);
  const DriverInformation info = driverInformation(port->portNumber);
  inFree = info.inputFree;
  // The look-ahead's bytes count as input still waiting.
  const uint32_t used = uint32_t{info.inputSize} - info.inputFree + port->lookAhead.count;
  inUsed = static_cast<uint16_t>(std::min<uint32_t>(used, std::numeric_limits<uint16_t>::max()));
  const bool oneByteEmpty = (port->options & option::kFossilOneByteEmpty) != 0;
  if (port->options & option::kFossilExactFree) {
    outFree = oneByteEmpty && info.outputFree == static_cast<uint16_t>(info.outputSize - 1) ? info.outputSize
                                                                                            : info.outputFree;
  } else {
    // In 32 bits: the share of a large buffer does not wrap.
    const bool mostlyFree =
        info.outputSize != 0 && uint32_t{info.outputFree} * 100 / info.outputSize > kFreePercent;
    outFree = mostlyFree ? kAllFree : 0;
  }
  outUsed = static_cast<uint16_t>(info.outputSize - info.outputFree);
  if (oneByteEmpty && outUsed == 1) outUsed = 0;
}

void flushBuffers(PortRecord* port, bool input, bool output) {
  setCommStatus(status::kSuccess);
  if (input) {
    emptyLookAhead(port);
    callForPort(port, function::kPurgeInput);
  }
  if (output) callForPort(port, function::kPurgeOutput);
}

void setPortResources(uint8_t, uint16_t, uint8_t, uint8_t) { setCommStatus(status::kNotOffered); }

constexpr DeviceLayer kFossilLayer{
    .openPortConfigured = openPortConfigured,
    .openPort = openPort,
    .closePort = closePort,
    .setLine = setLine,
    .getLine = getLine,
    .setModemControl = setModemControl,
    .getModemControl = getModemControl,
    .getChar = getChar,
    .peekChar = peekChar,
    .putChar = putChar,
    .charReady = charReady,
    .transmitReady = transmitReady,
    .sendBreak = sendBreak,
    .activatePort = activatePort,
    .deactivatePort = deactivatePort,
    .savePortState = savePortState,
    .restorePortState = restorePortState,
    .reportError = reportError,
    .lineStatus = lineStatus,
    .modemStatus = modemStatus,
    .setHardwareFlow = setHardwareFlow,
    .hardwareFlowState = hardwareFlowState,
    .setSoftwareFlow = setSoftwareFlow,
    .softwareFlowState = softwareFlowState,
    .setFlowChars = setFlowChars,
    .bufferStatus = bufferStatus,
    .flushBuffers = flushBuffers,
    .setPortResources = setPortResources,
    .writeBlock = writeBlock,
};
// The driver sends by itself: the layer has no transmitter to start.
static_assert(leavesEmptyOnly(kFossilLayer, &DeviceLayer::startTransmitter),
              "the FOSSIL layer fills every entry but startTransmitter");

}  // namespace

const DeviceLayer& fossilLayer() { return kFossilLayer; }

void initFossilLayer() { installLayer(kFossilLayer); }

}  // namespace comm
