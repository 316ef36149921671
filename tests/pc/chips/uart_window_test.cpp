// A UART on a socket line puts THR bytes straight into the line's output
// window, and with the host clock most accesses take the board's short
// way to the chip. The program must see the same chip either way: the
// same register values, the interrupt service run at the same points of
// the program, the same bytes on the line. Each case runs one script on a
// loopback line with the virtual clock, where every access takes the full
// way, and compares what the program saw there with what it sees on a
// socket line and with the host clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"
#include "pc/lines/loopback.h"
#include "pc/lines/socket.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t kData = kBase + pc::uart_reg::kThr, kIer = kBase + pc::uart_reg::kIer,
                   kIir = kBase + pc::uart_reg::kIir, kFcr = kBase + pc::uart_reg::kFcr,
                   kLcr = kBase + pc::uart_reg::kLcr, kMcr = kBase + pc::uart_reg::kMcr,
                   kLsr = kBase + pc::uart_reg::kLsr;

// What the program saw, in order: register values it read, the points it
// reached (marked without a machine call) and the service's runs.
std::string trace;
std::string toSend;
// Bytes the service writes at a THR-empty interrupt, as one block write.
std::size_t serviceBlock = 1;

void note(const char* what, unsigned value) { trace += std::string(what) + std::to_string(value) + ' '; }

// A serial driver's service: sends one byte, or a block, per THR-empty
// interrupt from toSend, then ends the interrupt and rewrites IER for a
// fresh edge.
void service(pc::Registers&) {
  trace += "[isr ";
  for (uint8_t id = pc::inb(kIir); !(id & pc::uart_reg::iir::kNoInterrupt); id = pc::inb(kIir)) {
    note("iir", id);
    if ((id & pc::uart_reg::iir::kIdBits) == pc::uart_reg::iir::kThre) {
      note("lsr", pc::inb(kLsr));
      if (toSend.empty()) {
        pc::outb(kIer, 0x05);
      } else {
        const std::size_t count = std::min(serviceBlock, toSend.size());
        pc::outsb(kData, reinterpret_cast<const uint8_t*>(toSend.data()), count);
        toSend.erase(0, count);
      }
    } else if ((id & pc::uart_reg::iir::kIdBits) == pc::uart_reg::iir::kRda) {
      while (pc::inb(kLsr) & pc::uart_reg::lsr::kDr) note("rbr", pc::inb(kData));
    } else {
      note("lsr", pc::inb(kLsr));
    }
  }
  pc::outb(0x20, 0x20);
  uint8_t ier = pc::inb(kIer);
  pc::outb(kIer, 0);
  pc::outb(kIer, ier);
  trace += "] ";
}

// One program run on a fresh machine whose COM1 is the given line, with the
// service hooked and IRQ 4 unmasked; returns the trace.
std::string run(std::shared_ptr<pc::Line> line, const std::string& uart, bool hostClock,
                const std::function<void()>& script) {
  trace.clear();
  toSend.clear();
  serviceBlock = 1;
  pc::MachineConfig config = support::testMachineConfig();
  if (hostClock) config.clock = pc::ClockConfig{};
  config.comPorts[0] = uart;
  config.comLines[0] = std::move(line);
  pc::resetMachine(config);
  pc::cpu().setVector(0x0C, service);
  pc::outb(kFcr, 0xC7);
  pc::outb(kMcr, 0x0B);
  pc::outb(0x21, pc::inb(0x21) & ~0x10);
  script();
  pc::shutDownMachine();
  return trace;
}

void dropEverySource() {
  bool flag = pc::disableInterrupts();
  pc::outb(kIer, 0);
  pc::restoreInterrupts(flag);
}

struct Script {
  const char* name;
  std::function<void()> body;
};

const Script kScripts[] = {
    {"PolledWritesWithInterruptsOff",
     [] {
       dropEverySource();
       for (char ch : std::string("abc")) {
         note("lsr", pc::inb(kLsr));
         pc::outb(kData, static_cast<uint8_t>(ch));
         note("lsr", pc::inb(kLsr));
       }
     }},
    {"WriteWhileHeldThenServiceAtRestore",
     [] {
       bool flag = pc::disableInterrupts();
       pc::outb(kIer, 0x07);
       note("iir", pc::inb(kIir));
       pc::outb(kData, 'x');
       trace += "written ";
       note("iir", pc::inb(kIir));
       toSend = "yz";
       trace += "restore ";
       pc::restoreInterrupts(flag);
       trace += "restored ";
       note("lsr", pc::inb(kLsr));
     }},
    {"ServiceRunsAtTheAccessAfterAWrite",
     [] {
       bool flag = pc::disableInterrupts();
       pc::outb(kIer, 0x07);
       note("iir", pc::inb(kIir));  // takes the THR-empty source
       pc::restoreInterrupts(flag);
       trace += "enabled ";
       pc::outb(kData, 'p');
       trace += "written ";  // the THR-empty interrupt comes at the next machine call, not before
       note("lsr", pc::inb(kLsr));
       trace += "read ";
     }},
    {"BlockSentByTheService",
     [] {
       // With the virtual clock every delivery point flushes the line, a
       // host write per byte: few enough for the socket's buffer.
       toSend = std::string(100, 'q') + "end";
       bool flag = pc::disableInterrupts();
       pc::outb(kIer, 0x07);
       trace += "armed ";
       pc::restoreInterrupts(flag);
       trace += "back ";
       note("ier", pc::inb(kIer));
     }},
    {"FifoFilledByTheServiceInBlocks",
     [] {
       serviceBlock = 16;
       for (int i = 0; i < 103; ++i) toSend += static_cast<char>('a' + i % 26);
       bool flag = pc::disableInterrupts();
       pc::outb(kIer, 0x07);
       trace += "armed ";
       pc::restoreInterrupts(flag);
       trace += "back ";
       note("lsr", pc::inb(kLsr));
     }},
    {"BlockWrittenWithInterruptsOn",
     [] {
       // The service sends between the block's bytes.
       toSend = "XYZ";
       pc::outb(kIer, 0x07);
       trace += "armed ";
       const std::string block = "abcdefghijklmnopqrst";
       pc::outsb(kData, reinterpret_cast<const uint8_t*>(block.data()), block.size());
       trace += "written ";
       note("lsr", pc::inb(kLsr));
     }},
    {"BlocksWithInterruptsOffToThrTheDivisorAndTheLoop",
     [] {
       bool flag = pc::disableInterrupts();
       pc::outb(kIer, 0);
       const std::string block = "abcdefghijklmnopqrst";  // more than a FIFO's worth
       pc::outsb(kData, reinterpret_cast<const uint8_t*>(block.data()), block.size());
       note("lsr", pc::inb(kLsr));
       pc::outb(kLcr, 0x83);
       const uint8_t divisor[] = {0x06, 0x0C};
       pc::outsb(kData, divisor, 2);
       note("dll", pc::inb(kData));
       pc::outb(kLcr, 0x03);
       pc::outb(kMcr, 0x1B);
       pc::outsb(kData, reinterpret_cast<const uint8_t*>("lmn"), 3);
       for (int i = 0; i < 3; ++i) note("rbr", pc::inb(kData));
       note("lsr", pc::inb(kLsr));
       pc::outb(kMcr, 0x0B);
       pc::outsb(kData, reinterpret_cast<const uint8_t*>("uv"), 2);
       note("lsr", pc::inb(kLsr));
       pc::restoreInterrupts(flag);
     }},
    {"RequestWithdrawnByAnIirReadWhileHeld",
     [] {
       bool flag = pc::disableInterrupts();
       pc::outb(kIer, 0x07);  // THR empty: the request is raised, held by the flag
       pc::outb(0x20, 0x0A);
       note("irr", pc::inb(0x20) & 0x10);
       note("iir", pc::inb(kIir));  // takes the THR-empty source
       pc::outb(0x20, 0x0A);
       note("irr", pc::inb(0x20) & 0x10);
       trace += "restore ";
       pc::restoreInterrupts(flag);
       trace += "restored ";
       pc::outb(kData, 'w');
       note("lsr", pc::inb(kLsr));
     }},
};

class UartWindowTest : public ::testing::TestWithParam<Script> {
 protected:
  void TearDown() override {
    if (fds_[1] >= 0) close(fds_[1]);
  }

  // What reached the socket's peer.
  std::string peerReceived() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) bytes.append(buffer, got);
    return bytes;
  }

  int fds_[2] = {-1, -1};
};

TEST_P(UartWindowTest, ProgramSeesTheSameChipAsOnTheFullWayWithoutAWindow) {
  for (const char* uart : {"uart=16450", "uart=16550a"}) {
    auto loopback = std::make_shared<pc::LoopbackLine>();
    const std::string expected = run(loopback, uart, false, GetParam().body);
    const std::string sent = loopback->sent();
    ASSERT_FALSE(sent.empty());

    for (bool hostClock : {false, true}) {
      SCOPED_TRACE(std::string(uart) + (hostClock ? ", host clock" : ", virtual clock"));
      if (hostClock) {
        loopback = std::make_shared<pc::LoopbackLine>();
        EXPECT_EQ(run(loopback, uart, true, GetParam().body), expected) << "loopback line";
        EXPECT_EQ(loopback->sent(), sent);
      }
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
      EXPECT_EQ(run(std::make_shared<pc::SocketLine>(fds_[0], true), uart, hostClock, GetParam().body),
                expected)
          << "socket line";
      EXPECT_EQ(peerReceived(), sent);
      close(fds_[1]);
      fds_[1] = -1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, UartWindowTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
