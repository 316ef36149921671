/*
 * Holds the table of function pointers through which port operations reach a device layer, and the
 * slots of the open ports. The table starts as a stub whose entries refuse, and installLayer
 * copies a real layer over it entry by entry, so references from deviceLayer stay valid across the
 * change. initPortRegistry must run before ports are opened, because it empties the slots without
 * closing anything. At exit the remaining ports are closed through their records.
 */
#include "comm/port_registry.h"

#include <new>
#include <tuple>
#include <type_traits>

#include "comm/comm_status.h"
#include "pc/runtime/runtime.h"

namespace comm {
namespace {

// The table's 29 entries in their fixed order.
constexpr auto kEntries = std::make_tuple(
    &DeviceLayer::openPortConfigured, &DeviceLayer::openPort, &DeviceLayer::closePort, &DeviceLayer::setLine,
    &DeviceLayer::getLine, &DeviceLayer::setModemControl, &DeviceLayer::getModemControl,
    &DeviceLayer::getChar, &DeviceLayer::peekChar, &DeviceLayer::putChar, &DeviceLayer::startTransmitter,
    &DeviceLayer::charReady, &DeviceLayer::transmitReady, &DeviceLayer::sendBreak, &DeviceLayer::activatePort,
    &DeviceLayer::deactivatePort, &DeviceLayer::savePortState, &DeviceLayer::restorePortState,
    &DeviceLayer::reportError, &DeviceLayer::lineStatus, &DeviceLayer::modemStatus,
    &DeviceLayer::setHardwareFlow, &DeviceLayer::hardwareFlowState, &DeviceLayer::setSoftwareFlow,
    &DeviceLayer::softwareFlowState, &DeviceLayer::setFlowChars, &DeviceLayer::bufferStatus,
    &DeviceLayer::flushBuffers, &DeviceLayer::setPortResources);
static_assert(std::tuple_size_v<decltype(kEntries)> == 29);
// An entry added to DeviceLayer but not to kEntries fails here; otherwise stub and install would
// silently pass it over.
static_assert(sizeof(DeviceLayer) == 29 * sizeof(void (*)()), "every entry of the table is listed above");

template <typename Visit>
constexpr void forEachEntry(Visit visit) {
  std::apply([&](auto... entry) { (visit(entry), ...); }, kEntries);
}

// A stub entry of the given type: no layer to do the work.
template <typename Entry>
struct Refuse;
// Takes the entry's signature apart, so one template yields a matching refusal for each function
// pointer type.
template <typename Result, typename... Args>
struct Refuse<Result (*)(Args...)> {
  static Result call(Args...) {
    setCommStatus(status::kNoLayer);
    // Gives false or 0, and also compiles for void entries.
    return Result();
  }
};

constexpr DeviceLayer makeStubLayer() {
  DeviceLayer stub{};
  forEachEntry(
      [&](auto entry) { stub.*entry = Refuse<std::remove_reference_t<decltype(stub.*entry)>>::call; });
  // Error reporting has to work without a layer; a refusing entry would replace each reported code
  // with kNoLayer.
  stub.reportError = reportError;
  return stub;
}

// Both tables are fixed before the program runs: no unit can see an empty one.
constexpr DeviceLayer kStubLayer = makeStubLayer();
constinit DeviceLayer installedLayer = kStubLayer;
std::array<PortRecord*, kPortSlots + 1> slots{};
pc::ExitProcedure exitProcedureBeforeRegistry = nullptr;

// Exit procedure: closes every port the program left open, each through its
// own layer's close, which also empties the slot.
void closeAllPorts() {
  // The earlier exit procedure is put back first, so the chain goes on past this one.
  pc::setExitProcedure(exitProcedureBeforeRegistry);
  for (int slot = 1; slot <= kPortSlots; ++slot) {
    // The slot itself is passed by reference, which lets the close procedure empty it.
    if (slots[slot] != nullptr) slots[slot]->closeProc(slots[slot]);
  }
}

}  // namespace

DeviceLayer& deviceLayer() { return installedLayer; }

void installLayer(const DeviceLayer& layer) {
  forEachEntry([&](auto entry) {
    if (layer.*entry != nullptr) installedLayer.*entry = layer.*entry;
  });
}

const DeviceLayer& stubLayer() { return kStubLayer; }

void reportError(PortRecord* port, uint16_t code) {
  // Without a port the code is stored unchanged. When stripping, 10008 becomes 8, while 8 stays 8.
  setCommStatus(port != nullptr && port->stripErrorClass ? code % status::kReported : code);
}

PortRecord* allocPortRecord() {
  void* block = nullptr;
  if (!allocBlock(block, sizeof(PortRecord))) {
    setCommStatus(status::kNoMemory);
    return nullptr;
  }
  // The block is raw memory, so the record is constructed in place to get its default field
  // values.
  return new (block) PortRecord{};
}

void freePortRecord(PortRecord*& port) {
  if (port == nullptr) return;
  port->~PortRecord();
  void* block = port;
  freeBlock(block, sizeof(PortRecord));
  port = nullptr;
}

std::array<PortRecord*, kPortSlots + 1>& portSlots() { return slots; }

void initPortRegistry() {
  installLayer(kStubLayer);
  slots.fill(nullptr);
  setCommStatus(status::kSuccess);
  // Saved before closeAllPorts takes its place, since closeAllPorts restores this value.
  exitProcedureBeforeRegistry = pc::exitProcedure();
  pc::setExitProcedure(closeAllPorts);
}

}  // namespace comm
