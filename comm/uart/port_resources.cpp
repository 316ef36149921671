/*
 * Keeps the changeable table of UART addresses, IRQs and vectors, and decides which addresses COM3
 * and COM4 use. The lookups return the table as it stands, so applyPs2Rule has to run before them
 * for its choice to count. An override through setPortResources switches that rule off until the
 * mode is set again or the tables are reset.
 */
#include "comm/uart/port_resources.h"

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "pc/bios/data_area.h"
#include "pc/chips/cpu.h"

namespace comm {
namespace uart {
namespace {

constexpr ResourceTable kDefaultResources{{
    {0x3F8, 4, 0x0C},
    {0x2F8, 3, 0x0B},
    {0x3E8, 4, 0x0C},
    {0x2E8, 3, 0x0B},
    {0x4220, 3, 0x0B},
    {0x4228, 3, 0x0B},
    {0x5220, 3, 0x0B},
    {0x5228, 3, 0x0B},
}};
// COM3 and COM4 on a PS/2 and on an AT.
constexpr std::array<PortResources, 2> kPs2Resources{{{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}}};
constexpr std::array<PortResources, 2> kAtResources{{{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};

constexpr uint8_t kPs2ModeAlways = 0;
constexpr uint8_t kPs2ModeNever = 1;
constexpr uint8_t kPs2ModeDetect = 2;
constexpr uint8_t kPs2ModeFixed = 3;

ResourceTable resources = kDefaultResources;
uint8_t ps2Mode = kPs2ModeDetect;

}  // namespace

const ResourceTable& resourceTable() { return resources; }

// Accepts just 2 and 3 (COM3 and COM4), because portNumber - 2 indexes the two-row tables.
void applyPs2Rule(uint8_t portNumber) {
  bool ps2;
  switch (ps2Mode) {
    case kPs2ModeAlways: ps2 = true; break;
    case kPs2ModeNever: ps2 = false; break;
    case kPs2ModeDetect: ps2 = isPs2Machine(); break;
    default: return;
  }
  resources[portNumber] = ps2 ? kPs2Resources[portNumber - 2] : kAtResources[portNumber - 2];
}

// A zero argument means not given. An IRQ alone also sets its matching vector, as IRQ 4 goes with
// 0x0C, and a vector alone sets its IRQ; when both are given they are stored as they are.
void setPortResources(uint8_t portNumber, uint16_t baseAddress, uint8_t irq, uint8_t vector) {
  setCommStatus(status::kSuccess);
  if (portNumber >= resources.size()) return;
  PortResources& entry = resources[portNumber];
  if (baseAddress != 0) entry.base = baseAddress;
  if (irq != 0) {
    entry.irq = irq;
    if (vector == 0) entry.vector = hw::vectorOfIrq(irq);
  }
  if (vector != 0) {
    entry.vector = vector;
    if (irq == 0) entry.irq = hw::irqOfVector(vector);
  }
  // Otherwise applyPs2Rule would write its own row over this override.
  if (portNumber == 2 || portNumber == 3) ps2Mode = kPs2ModeFixed;
}

void resetPortResources() {
  resources = kDefaultResources;
  ps2Mode = kPs2ModeDetect;
}

}  // namespace uart

// The model byte rules out machines above kModelAt without a BIOS call; for the rest the BIOS
// configuration table decides.
bool isPs2Machine() {
  using namespace hw::bios;
  if (pc::peekByte(kModelSegment, kModelOffset) > kModelAt) return false;
  pc::Registers regs;
  regs.setAh(kSystemConfiguration);
  // Cleared beforehand so that a BIOS that returns no table address can be told by ES:BX still
  // being zero.
  regs.es = 0;
  regs.bx = 0;
  pc::cpu().interrupt(kSystemServices, regs);
  if ((regs.es == 0 && regs.bx == 0) || regs.carry()) return false;
  uint8_t model = pc::peekByte(regs.es, static_cast<uint16_t>(regs.bx + kConfigurationModel));
  uint8_t submodel = pc::peekByte(regs.es, static_cast<uint16_t>(regs.bx + kConfigurationSubmodel));
  if (submodel & kSubmodelNotPs2) return false;
  // A model byte equal to kModelAt is shared by both kinds of machine, so there the submodel
  // decides.
  return model < kModelAt || (model == kModelAt && submodel > kLastAtSubmodel);
}

// Port numbers beyond the tables have no resources: 0.
uint16_t portBaseAddress(uint8_t portNumber) {
  return portNumber < uart::resources.size() ? uart::resources[portNumber].base : 0;
}
uint8_t portIrq(uint8_t portNumber) {
  return portNumber < uart::resources.size() ? uart::resources[portNumber].irq : 0;
}
uint8_t portVector(uint8_t portNumber) {
  return portNumber < uart::resources.size() ? uart::resources[portNumber].vector : 0;
}
// A reference, so callers can set the mode; the table changes at the next applyPs2Rule.
uint8_t& ps2PortMode() { return uart::ps2Mode; }

}  // namespace comm
