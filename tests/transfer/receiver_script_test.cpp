// The ZMODEM receiver against a scripted sender on the loopback line, on
// the virtual clock: between the receiver's steps (through the idle hook)
// the sender reads the hex headers the receiver sent and, when the next
// one its script waits for comes, sends that step's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "transfer/crc.h"
#include "transfer/zmodem_receiver.h"
#include "uart_machine.h"
#include "zmodem_stream.h"

namespace {

namespace z = support::zmodem;
using transfer::FileFate;

// A byte as a sender puts it in a binary frame: every control character,
// with or without the high bit, after a ZDLE.
void putEscaped(std::string& out, uint8_t byte) {
  if ((byte & 0x60) != 0) {
    out += static_cast<char>(byte);
    return;
  }
  out += static_cast<char>(z::kDle);
  out += static_cast<char>(byte ^ 0x40);
}

void putCrc32(std::string& out, uint32_t reg) {
  const uint32_t crc = ~reg;
  for (int shift = 0; shift < 32; shift += 8) putEscaped(out, static_cast<uint8_t>(crc >> shift));
}

// A binary header with CRC-32, as a sender sends ZFILE, ZDATA and ZEOF.
std::string senderHeader(uint8_t type, uint32_t value = 0) {
  std::string out = "*\x18"
                    "C";
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : std::string(1, static_cast<char>(type)) + support::headerBytes(value)) {
    reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
    putEscaped(out, static_cast<uint8_t>(ch));
  }
  putCrc32(out, reg);
  return out;
}

std::string subpacket(const std::string& data, uint8_t end) {
  std::string out;
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : data) {
    reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
    putEscaped(out, static_cast<uint8_t>(ch));
  }
  out += static_cast<char>(z::kDle);
  out += static_cast<char>(end);
  putCrc32(out, transfer::crc32Update(reg, end));
  return out;
}

// ZFILE and its subpacket: the name, and the size when there is one.
std::string offer(const std::string& name, const std::string& size) {
  std::string info = name + '\0' + size;
  if (!size.empty()) info += " 0 0";
  return senderHeader(z::kFile) + subpacket(info + '\0', z::kCrcW);
}

// ZDATA at 0 with the content in subpackets of 512 bytes, then ZEOF.
std::string fileData(const std::string& content) {
  std::string out = senderHeader(z::kData, 0);
  for (std::size_t at = 0; at < content.size() || at == 0; at += 512) {
    const bool last = at + 512 >= content.size();
    out += subpacket(content.substr(at, 512), last ? z::kCrcE : z::kCrcG);
  }
  return out + senderHeader(z::kEof, static_cast<uint32_t>(content.size()));
}

std::string text(std::size_t size, char first) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(first + i % 23);
  return content;
}

// One step of the sender: the receiver's header it waits for, and what it
// sends then.
struct Step {
  uint8_t awaits;
  std::string sends;
};

class ReceiverScriptTest : public support::UartMachineTest {
 protected:
  void SetUp() override {
    attach(0);
    start();
    port = open();
    transfer::initZmodemReceiver(receiver, port);
    ASSERT_NE(receiver, nullptr);
    active = this;
    receiver->zm.protocol->idleProc = [](transfer::ProtocolHandle) { active->exchange(); };
  }
  void TearDown() override {
    transfer::doneZmodemReceiver(receiver);
    UartMachineTest::TearDown();
  }

  // The batch with the sender's opening bytes and its script; the outcome.
  uint16_t run(const std::string& opening, std::vector<Step> steps, const transfer::ReceiveLimits& limits = {}) {
    script = std::move(steps);
    line().peerSends(opening);
    transfer::setReceiveTarget(receiver, "", limits);
    transfer::zmodemReceive(receiver);
    const uint16_t outcome = comm::getCommStatus();
    exchange();
    return outcome;
  }

  // The sender's turn: the receiver's headers read, the script's steps
  // sent as their headers come.
  void exchange() {
    sent += line().takeSent();
    for (std::size_t at = sent.find("\x18"
                                    "B");
         at != std::string::npos && at + 16 <= sent.size(); at = sent.find("\x18"
                                                                           "B")) {
      uint8_t bytes[5];
      for (int i = 0; i < 5; ++i) bytes[i] = static_cast<uint8_t>(std::stoi(sent.substr(at + 2 + 2 * i, 2), nullptr, 16));
      sent.erase(0, at + 16);
      heard.push_back(bytes[0]);
      if (next < script.size() && script[next].awaits == bytes[0]) line().peerSends(script[next++].sends);
    }
  }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  long count(uint8_t type) const { return std::count(heard.begin(), heard.end(), type); }

  static inline ReceiverScriptTest* active = nullptr;
  comm::PortRecord* port = nullptr;
  transfer::ReceiverHandle receiver = nullptr;
  std::vector<Step> script;
  std::size_t next = 0;
  std::string sent;
  std::vector<uint8_t> heard;  // the receiver's headers, in order
};

const std::string kFin = support::receiverHeader(z::kFin);

TEST_F(ReceiverScriptTest, ASenderThatOpensWithZfileIsServed) {
  const std::string content = text(1300, 'a');
  const uint16_t outcome = run(offer("first.txt", "1300"), {{z::kRPos, fileData(content)},
                                                            {z::kRInit, kFin},
                                                            {z::kFin, "OO"}});
  EXPECT_EQ(outcome, comm::status::kSuccess);
  ASSERT_EQ(receiver->files.size(), 1u);
  EXPECT_EQ(receiver->files[0].fate, FileFate::received);
  EXPECT_EQ(dir.read("FIRST.TXT"), content);
  EXPECT_EQ(next, 3u) << "the whole script was played";
}

// The receiver's ZFIN was lost: the sender's second ZFIN has it again,
// within the wait for "OO", which then ends the batch.
TEST_F(ReceiverScriptTest, ASecondZfinIsAnsweredAgain) {
  const std::string content = text(700, 'k');
  const uint16_t outcome = run(support::receiverHeader(z::kRqInit), {{z::kRInit, offer("again.txt", "700")},
                                                                     {z::kRPos, fileData(content)},
                                                                     {z::kRInit, kFin},
                                                                     {z::kFin, kFin},
                                                                     {z::kFin, "OO"}});
  EXPECT_EQ(outcome, comm::status::kSuccess);
  EXPECT_EQ(next, 5u) << "the second ZFIN was answered";
  EXPECT_EQ(count(z::kFin), 2);
  EXPECT_EQ(dir.read("AGAIN.TXT"), content);
  EXPECT_FALSE(comm::deviceLayer().charReady(port)) << "the \"OO\" was read";
}

// A file that passes the largest size on the way, announced within it or
// with no size: skipped once, removed with its partial file, and the next
// file of the batch arrives.
TEST_F(ReceiverScriptTest, AFileThatPassesTheLimitOnTheWayIsSkippedAndTheBatchGoesOn) {
  for (const std::string& announced : {std::string("900"), std::string()}) {
    SCOPED_TRACE(announced.empty() ? "no size" : "announced " + announced);
    const std::string big = text(2000, 'A'), small = text(300, 'a');
    transfer::ReceiveLimits limits;
    limits.largestFile = 1000;
    const uint16_t outcome = run(support::receiverHeader(z::kRqInit), {{z::kRInit, offer("big.txt", announced)},
                                                                       {z::kRPos, fileData(big)},
                                                                       {z::kSkip, offer("small.txt", "300")},
                                                                       {z::kRPos, fileData(small)},
                                                                       {z::kRInit, kFin},
                                                                       {z::kFin, "OO"}},
                                 limits);
    EXPECT_EQ(outcome, comm::status::kSuccess);
    EXPECT_EQ(next, 6u) << "the whole script was played";
    EXPECT_EQ(count(z::kSkip), 1) << "a ZSKIP that comes late would skip the next file";
    ASSERT_EQ(receiver->files.size(), 2u);
    EXPECT_EQ(receiver->files[0].fate, FileFate::skipped);
    EXPECT_EQ(receiver->files[1].fate, FileFate::received);
    EXPECT_EQ(names(), std::vector<std::string>{"SMALL.TXT"}) << "nothing of the big file stays";
    EXPECT_EQ(dir.read("SMALL.TXT"), small);
    std::filesystem::remove(dir.file("SMALL.TXT"));
    next = 0;
    heard.clear();
  }
}

}  // namespace
