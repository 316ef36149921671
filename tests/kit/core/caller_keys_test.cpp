// Keys from a caller on the port (a UART on a loopback line, on the virtual
// clock): a cursor sequence whose bytes come apart is read whole while they
// come within getKey's polls for the rest of it, and as separate keys when
// they come later.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_files.h"
#include "kit/core/key_wait.h"
#include "kit/core/caller_io.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/lines/loopback.h"

namespace {

constexpr int64_t kMilli = 1000;

struct Arrival {
  int64_t afterMillis;  // after the polls for the rest began
  const char* bytes;
};

class CallerKeysTest : public ::testing::Test {
 protected:
  support::TempDir dir;

  void SetUp() override {
    support::writeDropFile(dir, 0, [](kit::DropFileRecord& record) {
      record.setByteAt(kit::DropFileRecord::kComPort, 1);
      record.setMinutesLeft(30);
    });
    support::writeHostConfig(dir, 0, [](kit::HostConfigRecord&) {});
  }

  // A call whose caller sends ESC a second in, and the given arrivals;
  // body runs after the start-up.
  void call(const std::vector<Arrival>& arrivals, int64_t pollsBeginAt, const std::function<void()>& body) {
    auto line = std::make_shared<pc::LoopbackLine>();
    support::MachineRun run{dir.path()};
    run.config.comLines[0] = line;
    line->peerSendsAt(run.config.clock.startLocalMicros + 1000 * kMilli, "\x1B");
    for (const Arrival& arrival : arrivals)
      line->peerSendsAt(pollsBeginAt + arrival.afterMillis * kMilli, arrival.bytes);
    EXPECT_EQ(run.run([&] {
      kit::initialiseUnits();
      kit::kitStartUp();
      body();
    }),
              0)
        << run.screen();
  }

  // getKey first reads the ESC with waitKey; its polls begin where that
  // read ends, which a run of the same call finds (the machine repeats a
  // run exactly).
  int64_t pollsBeginAt() {
    int64_t at = 0;
    call({}, 0, [&] {
      kit::waitKey();
      at = pc::clock().localMicros();
    });
    return at;
  }
};

TEST_F(CallerKeysTest, CursorSequenceIsWholeWhileItsBytesComeWithinThePolls) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<uint8_t> keys;
  };
  const Case cases[] = {
      {"a byte a millisecond", {{1, "["}, {2, "C"}}, {205}},
      {"a packet each, 5 ms apart", {{5, "["}, {10, "A"}}, {200}},
      {"ESC [ x drops both", {{5, "["}, {10, "x"}}, {'x'}},
      {"the rest 200 ms later", {{200, "[C"}}, {27, '[', 'C'}},
      {"the rest a second later", {{1000, "["}, {1001, "D"}}, {27, '[', 'D'}},
  };
  const int64_t pollsBegin = pollsBeginAt();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> keys;
    call(c.arrivals, pollsBegin, [&] {
      while (keys.size() < c.keys.size()) keys.push_back(kit::getKey());
    });
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
