// The serial port layer (comm/): the kit's own serial driver, which reaches
// the caller's modem through a DOS PC's UART or a FOSSIL driver and lets
// the rest of the kit use one set of port operations whichever drives it.
// Its parts: this registry, the status word (comm_status.h), the port
// operations (port_ops.h), tick timers, the modem layer, the hardware's
// names (hardware.h), and the device layers in their own folders (uart/).
//
// The port registry: the device-layer table of 30 port operations that the
// installed layer (UART, FOSSIL, or the stub that refuses everything)
// fills, and the port slots they share.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "comm/port_record.h"

namespace comm {

struct DeviceLayer {
  bool (*openPortConfigured)(PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity,
                             uint8_t dataBits, uint8_t stopBits, uint16_t inSize, uint16_t outSize,
                             uint16_t options);
  bool (*openPort)(PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize);
  void (*closePort)(PortRecord*& port);
  bool (*setLine)(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
  void (*getLine)(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                  bool fromHardware);
  void (*setModemControl)(PortRecord* port, bool dtr, bool rts);
  void (*getModemControl)(PortRecord* port, bool& dtr, bool& rts);
  void (*getChar)(PortRecord* port, uint8_t& ch);
  void (*peekChar)(PortRecord* port, uint8_t& ch, uint16_t index);
  void (*putChar)(PortRecord* port, uint8_t ch);
  void (*startTransmitter)(PortRecord* port);
  bool (*charReady)(PortRecord* port);
  bool (*transmitReady)(PortRecord* port);
  void (*sendBreak)(PortRecord* port);
  void (*activatePort)(PortRecord* port, bool hookVector);
  void (*deactivatePort)(PortRecord* port, bool restoreVector);
  void (*savePortState)(PortRecord* port, UartSavedState& state);
  void (*restorePortState)(PortRecord* port, const UartSavedState& state);
  void (*reportError)(PortRecord* port, uint16_t code);
  uint8_t (*lineStatus)(PortRecord* port);
  uint8_t (*modemStatus)(PortRecord* port);
  void (*setHardwareFlow)(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options);
  uint8_t (*hardwareFlowState)(PortRecord* port);
  void (*setSoftwareFlow)(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options);
  uint8_t (*softwareFlowState)(PortRecord* port);
  void (*setFlowChars)(PortRecord* port, uint8_t xon, uint8_t xoff, bool release);
  void (*bufferStatus)(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                       uint16_t& outUsed);
  void (*flushBuffers)(PortRecord* port, bool input, bool output);
  void (*setPortResources)(uint8_t portNumber, uint16_t baseAddress, uint8_t irq, uint8_t vector);
  // putBlock's send on a port without rings of its own: the bytes queued in
  // order, each as putChar queues it, until a non-zero status or all are
  // sent; sent := the count accepted.
  void (*writeBlock)(PortRecord* port, const uint8_t* data, uint16_t length, uint16_t& sent);
};

// The table's 30 entries in their fixed order.
inline constexpr auto kDeviceLayerEntries = std::make_tuple(
    &DeviceLayer::openPortConfigured, &DeviceLayer::openPort, &DeviceLayer::closePort, &DeviceLayer::setLine,
    &DeviceLayer::getLine, &DeviceLayer::setModemControl, &DeviceLayer::getModemControl,
    &DeviceLayer::getChar, &DeviceLayer::peekChar, &DeviceLayer::putChar, &DeviceLayer::startTransmitter,
    &DeviceLayer::charReady, &DeviceLayer::transmitReady, &DeviceLayer::sendBreak, &DeviceLayer::activatePort,
    &DeviceLayer::deactivatePort, &DeviceLayer::savePortState, &DeviceLayer::restorePortState,
    &DeviceLayer::reportError, &DeviceLayer::lineStatus, &DeviceLayer::modemStatus,
    &DeviceLayer::setHardwareFlow, &DeviceLayer::hardwareFlowState, &DeviceLayer::setSoftwareFlow,
    &DeviceLayer::softwareFlowState, &DeviceLayer::setFlowChars, &DeviceLayer::bufferStatus,
    &DeviceLayer::flushBuffers, &DeviceLayer::setPortResources, &DeviceLayer::writeBlock);
static_assert(std::tuple_size_v<decltype(kDeviceLayerEntries)> == 30);
static_assert(sizeof(DeviceLayer) == 30 * sizeof(void (*)()), "every entry of the table is listed above");

template <typename Visit>
constexpr void forEachLayerEntry(Visit visit) {
  std::apply([&](auto... entry) { (visit(entry), ...); }, kDeviceLayerEntries);
}

// Whether the layer leaves exactly the named entries empty. A layer's table
// is written with designated initialisers, which leave out an entry without
// a word: each layer checks its own with this.
template <typename Entry, typename Named>
constexpr bool sameEntry(Entry entry, Named named) {
  if constexpr (std::is_same_v<Entry, Named>)
    return entry == named;
  else
    return false;
}

template <typename... Entry>
constexpr bool leavesEmptyOnly(const DeviceLayer& layer, Entry... leftEmpty) {
  bool exact = true;
  forEachLayerEntry([&](auto entry) {
    const bool named = (sameEntry(entry, leftEmpty) || ... || false);
    exact = exact && (layer.*entry == nullptr) == named;
  });
  return exact;
}

// The one installed table; every port operation goes through it.
DeviceLayer& deviceLayer();
// Installs a layer: every entry it fills replaces the table's (a layer that
// leaves an entry empty keeps the one in force).
void installLayer(const DeviceLayer& layer);
// The layer installed when no device layer is: every entry but reportError
// and writeBlock (the shared ones below) refuses with status 8905 and
// returns false or 0.
const DeviceLayer& stubLayer();

// Entry 19 of every layer: CommStatus := code, reduced to its condition
// (mod 10000) while the port strips the error class.
void reportError(PortRecord* port, uint16_t code);
// Entry 30 of a layer with no block write of its own: the installed
// layer's putChar, byte by byte.
void writeBlockByCharacter(PortRecord* port, const uint8_t* data, uint16_t length, uint16_t& sent);

// A layer's open allocates the port's record, in its initial state; nullptr
// and status 8 when memory is short. Its close releases the record (nothing
// for an empty reference) and empties the reference.
PortRecord* allocPortRecord();
void freePortRecord(PortRecord*& port);

inline constexpr int kPortSlots = 36;
// Slots 1..36 (index 0 unused); empty at start.
std::array<PortRecord*, kPortSlots + 1>& portSlots();

// Registry start-up: stub table, empty slots, closeAllPorts chained in front
// of the program's exit procedures.
void initPortRegistry();

}  // namespace comm
