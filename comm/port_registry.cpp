#include "comm/port_registry.h"

#include <new>
#include <type_traits>

#include "comm/comm_status.h"
#include "pc/runtime/runtime.h"

namespace comm {
namespace {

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
  forEachLayerEntry(
      [&](auto entry) { stub.*entry = Refuse<std::remove_reference_t<decltype(stub.*entry)>>::call; });
  stub.reportError = reportError;
  stub.writeBlock = writeBlockByCharacter;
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
  forEachLayerEntry([&](auto entry) {
    if (layer.*entry != nullptr) installedLayer.*entry = layer.*entry;
  });
}

const DeviceLayer& stubLayer() { return kStubLayer; }

void reportError(PortRecord* port, uint16_t code) {
  // Without a port the code is stored unchanged. When stripping, 10008 becomes 8, while 8 stays 8.
  setCommStatus(port != nullptr && port->stripErrorClass ? code % status::kReported : code);
}

void writeBlockByCharacter(PortRecord* port, const uint8_t* data, uint16_t length, uint16_t& sent) {
  for (sent = 0; sent < length; ++sent) {
    installedLayer.putChar(port, data[sent]);
    if (getCommStatus() != status::kSuccess) return;
  }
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
