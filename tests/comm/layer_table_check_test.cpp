// The completeness check that every device layer's table passes at
// compile time: it must tell a forgotten entry, and an entry said to be
// left empty that is filled after all.
#include <gtest/gtest.h>

#include "comm/port_registry.h"

namespace {

using comm::DeviceLayer;

// Does nothing, because the check only looks at whether an entry is filled: this gives the last
// case a non-null startTransmitter and is not called in this test.
void noTransmitter(comm::PortRecord*) {}

TEST(LayerTableCheckTest, TellsExactlyWhichEntriesAreEmpty) {
  // The baseline has no empty entry, so naming none passes, and naming a filled one must fail.
  DeviceLayer full = comm::stubLayer();
  EXPECT_TRUE(comm::leavesEmptyOnly(full));
  EXPECT_FALSE(comm::leavesEmptyOnly(full, &DeviceLayer::startTransmitter)) << "named empty, but filled";

  // A copy, so the one entry cleared next is the only difference from the full table.
  DeviceLayer gap = full;
  gap.startTransmitter = nullptr;
  EXPECT_FALSE(comm::leavesEmptyOnly(gap)) << "a forgotten entry";
  EXPECT_TRUE(comm::leavesEmptyOnly(gap, &DeviceLayer::startTransmitter));
  // Wrong on both counts: startTransmitter is empty but not named, and putChar is named but
  // filled.
  EXPECT_FALSE(comm::leavesEmptyOnly(gap, &DeviceLayer::putChar)) << "another entry of the same type named";

  // startTransmitter is still null from above, so two entries are now empty and both must be named
  // to pass.
  gap.writeBlock = nullptr;
  EXPECT_FALSE(comm::leavesEmptyOnly(gap, &DeviceLayer::startTransmitter)) << "the last entry counts too";
  EXPECT_TRUE(comm::leavesEmptyOnly(gap, &DeviceLayer::startTransmitter, &DeviceLayer::writeBlock));

  // The reverse of the full table: the initializer fills one entry and leaves the rest null, so
  // every entry except startTransmitter has to be listed. An entry added to DeviceLayer must be
  // added here too, or it counts as forgotten and this expectation fails.
  EXPECT_TRUE(comm::leavesEmptyOnly(DeviceLayer{.startTransmitter = noTransmitter},
                                    &DeviceLayer::openPortConfigured, &DeviceLayer::openPort,
                                    &DeviceLayer::closePort, &DeviceLayer::setLine, &DeviceLayer::getLine,
                                    &DeviceLayer::setModemControl, &DeviceLayer::getModemControl,
                                    &DeviceLayer::getChar, &DeviceLayer::peekChar, &DeviceLayer::putChar,
                                    &DeviceLayer::charReady, &DeviceLayer::transmitReady,
                                    &DeviceLayer::sendBreak, &DeviceLayer::activatePort,
                                    &DeviceLayer::deactivatePort, &DeviceLayer::savePortState,
                                    &DeviceLayer::restorePortState, &DeviceLayer::reportError,
                                    &DeviceLayer::lineStatus, &DeviceLayer::modemStatus,
                                    &DeviceLayer::setHardwareFlow, &DeviceLayer::hardwareFlowState,
                                    &DeviceLayer::setSoftwareFlow, &DeviceLayer::softwareFlowState,
                                    &DeviceLayer::setFlowChars, &DeviceLayer::bufferStatus,
                                    &DeviceLayer::flushBuffers, &DeviceLayer::setPortResources,
                                    &DeviceLayer::writeBlock));
}

}  // namespace
