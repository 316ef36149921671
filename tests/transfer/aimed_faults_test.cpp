// The sender against rz through single faults aimed where a receiver loses
// its place at the end of a file: each must end with the file whole and
// both sides done. The relay's waits are short, as in the fault runs, so a
// sender that repeats ZEOF keeps rz's own time-out from ever running out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "machine_harness.h"
#include "relay_runs.h"

namespace {

TEST(AimedFaultsTest, AReceiverThatLostItsPlaceNearTheEndIsFoundAgain) {
  using namespace transfer_test;
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "rz is not installed";
  struct Case {
    const char* what;
    const char* fault;  // the relay's aimed fault
  };
  // The sender's second CRC-32 binary header is the first ZDATA: without
  // its "C", rz hunts through the whole stream for a header, and the ZEOF
  // it finds is not where it is.
  // The first "**\x18B08" is ZFIN: with its type made 9, its CRC fails.
  // rz's second "**\x18B01" answers ZRQINIT and comes after the ZFILE: a
  // sender that offers the file again on it makes rz, already receiving,
  // open the file twice, which it does not survive (seen under load).
  // rz's third "**\x18B01" is its ZRINIT after ZEOF: the sender reads a
  // damaged header when it waits for it, and rz has closed the file.
  for (const Case& c :
       {Case{"the first ZDATA header lost", "to:drop:2a1843:2"}, Case{"ZFIN damaged", "to:flip:2a2a18423038"},
        Case{"rz's ZRINIT before the file damaged", "from:drop:2a2a18423031:2"},
        Case{"rz's ZRINIT after ZEOF damaged", "from:drop:2a2a18423031:3"}}) {
    SCOPED_TRACE(c.what);
    support::TempDir dir;
    EXPECT_TRUE(kitThroughRelay(c.fault, dir.path(), relayRunContent(1)));
  }
}

}  // namespace
