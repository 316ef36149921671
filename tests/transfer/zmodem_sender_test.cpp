// The ZMODEM sender against a scripted receiver on the loopback line, on
// the virtual clock: the receiver reads what the sender put on the line
// between the sender's steps (through the idle hook) and answers as the
// case says.
#include "transfer/zmodem_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "pc/dos/dos.h"
#include "transfer/crc.h"
#include "transfer/file_time.h"
#include "zmodem_line.h"
#include "zmodem_stream.h"

namespace {

namespace z = support::zmodem;
using support::receiverHeader;
using support::receiverInit;
using support::StreamItem;

std::string pattern(std::size_t size) {
  std::string content(size, '\0');
  // The product alone repeats every 256 bytes, so all 1024-byte blocks would look alike. The added
  // i / 1021 shifts the values by one every 1021 bytes, and a block that is lost, doubled or sent
  // from the wrong position then shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 13 + i / 1021) & 0xFF);
  return content;
}

// Byte-identical, told without printing the bytes.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // With both ends given, the search stops at the end of the shorter string. When one string is a
  // prefix of the other, the offset reported is therefore the shorter length.
  auto [at, ignored] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure()
         << got.size() << " bytes of " << want.size() << ", the first difference at " << (at - got.begin());
}

// What the sender says for a file of this name and size at the start.
std::vector<std::string> fileStart(const std::string& name, std::size_t size) {
  // The name, its NUL, the size in decimal, then 14 more bytes: a space, twelve octal digits of
  // time and a closing NUL. For data.bin with 1000 bytes that is 8 + 1 + 4 + 14 = 27.
  std::size_t info = name.size() + 1 + std::to_string(size).size() + 14;
  // The letter after a subpacket's length is its ZMODEM end type: h ends the frame, i lets the
  // data run on, k ends the frame and wants an answer before anything else is sent.
  return {"bin ZFILE " + std::to_string(5 << 16), "sub " + std::to_string(info) + " k"};
}

// Drives one batch at a time and plays the receiver. The sender's idle hook calls receive(), which
// parses what was sent into items and answers each one, from the case's script first and from
// wellBehaved() when the script has no answer. The stream's traces, the file data and the logged
// events are then compared with what the case expects.
class SenderTest : public transfer_test::ZmodemLineTest {
 protected:
  // The receiver's answer to an item, when the case has one of its own;
  // otherwise it answers as a well-behaved receiver does.
  using Script = std::function<std::optional<std::string>(const StreamItem&)>;

  // The base class sets up the record that hook() writes into, so it has to run first.
  void SetUp() override {
    ZmodemLineTest::SetUp();
    active = this;
    hook();
  }
  // The hooks belong to the record, not to the fixture, so each new record needs them again;
  // fresh() calls this for that reason.
  void hook() {
    zm->protocol->idleProc = [](transfer::ProtocolHandle) { active->receive(); };
    zm->protocol->logFileProc = [](transfer::ProtocolHandle, uint16_t event) {
      active->events.push_back(event);
    };
    // Counts the first and last calls of the status window. A skip has no flag of its own and is
    // recognised by the comm status at the time of the call.
    zm->protocol->statusProc = [](transfer::ProtocolHandle, bool starting, bool ending) {
      active->starts += starting;
      active->ends += ending;
      if (comm::getCommStatus() == transfer::sender_status::kSkipped) ++active->skipsShown;
    };
  }

  // Runs the batch; the outcome.
  uint16_t send(const std::string& mask) {
    transfer::setFileMask(zm->protocol, mask);
    transfer::zmodemSend(zm);
    // Taken before receive() runs, so that the outcome is the one the sender left behind.
    uint16_t outcome = comm::getCommStatus();
    // Picks up what the sender put on the line after its last idle call, such as the closing OO.
    // Without this the traces would lack their end.
    receive();
    stream.finish();
    return outcome;
  }

  // One turn of the receiver: takes everything sent since the last turn and answers item by item,
  // in order.
  void receive() {
    ++steps;
    std::string sent = line().takeSent();
    for (const StreamItem& item : stream.feed(sent)) {
      // An empty optional leaves the answer to wellBehaved(); an empty string is an answer too,
      // namely silence. Scripts that play a dead receiver must return the string.
      std::optional<std::string> reply = script ? script(item) : std::nullopt;
      if (!reply) reply = wellBehaved(item);
      // The first six characters of a hex header are its four lead-in characters and the two type
      // digits, so this finds a ZRPOS with any position. A ZRPOS whose type digit was damaged does
      // not match, and the stream goes on checking every subpacket.
      if (reply->find(receiverHeader(z::kRPos, 0).substr(0, 6)) != std::string::npos) stream.hunt();
      line().peerSends(*reply);
    }
  }

  // The answers of a receiver that takes everything: ZRINIT to ZRQINIT and ZEOF, ZFIN to ZFIN, and
  // a position to each subpacket that waits for one. Other items get an empty string, which is
  // silence.
  std::string wellBehaved(const StreamItem& item) {
    using K = StreamItem::Kind;
    if (item.kind == K::header) {
      // Kept because a subpacket does not say which frame it belongs to. This line is not reached
      // when a script answers the header itself, so such scripts set lastHeader on their own.
      lastHeader = item.type;
      switch (item.type) {
        case z::kRqInit: return receiverInit(bufferSize);
        case z::kEof: return receiverInit(bufferSize);
        case z::kFin: return receiverHeader(z::kFin);
        default: return {};
      }
    }
    // A waiting subpacket after ZFILE is the file offer and gets ZRPOS 0, which starts the data.
    // After any other header it is acknowledged at the amount of file data gathered so far.
    if (item.kind == K::subpacket && item.end == z::kCrcW)
      return lastHeader == z::kFile
                 ? receiverHeader(z::kRPos, 0)
                 : receiverHeader(z::kAck, static_cast<uint32_t>(stream.fileData().size()));
    return {};
  }

  // The traces from the first one that starts with from.
  std::vector<std::string> tracesFrom(const std::string& from) const {
    // Gives an empty list when no trace starts that way, so a comparison fails instead of reading
    // past the end.
    const auto& all = stream.traces();
    auto at = std::find_if(all.begin(), all.end(), [&](const std::string& t) { return t.starts_with(from); });
    return {at, all.end()};
  }

  // A new record for another batch, as the kit makes one for each.
  void fresh() {
    // Only the record, the stream and the counters start anew. The script, bufferSize, lastHeader
    // and the files in dir carry over, so a case that depends on them must set them again before
    // it sends.
    transfer::doneZmodem(zm);
    transfer::initZmodem(zm, port);
    ASSERT_NE(zm, nullptr);
    hook();
    stream = {};
    events.clear();
    starts = ends = skipsShown = 0;
  }

  // The record's procs are lambdas without captures, so they reach the running fixture through
  // this pointer, which SetUp sets for each test.
  static inline SenderTest* active = nullptr;
  // The tick at which a replaced closeSendProc ran; static for the same reason as active.
  static inline int32_t activeTicks = 0;
  support::SenderStream stream;
  Script script;
  // The buffer size announced in ZRINIT. With 0 the sender streams without waiting; with 2048 it
  // stops for a ZACK after every 2048 bytes.
  uint16_t bufferSize = 0;
  uint8_t lastHeader = 0xFF;
  // The logged event numbers in order. In these cases 4 comes when a file starts, then 5 when it
  // was sent, 6 when it was broken off or 7 when the receiver skipped it.
  std::vector<uint16_t> events;
  int starts = 0, ends = 0, skipsShown = 0;
  long steps = 0;
};

using Traces = std::vector<std::string>;

// The frame must end with an h subpacket even when no data is left for it. 1025 bytes leave one
// byte for it, while 0 and 8192 (eight full blocks) end with an empty one.
TEST_F(SenderTest, FilesOfTheEdgeSizesGoOutWhole) {
  struct Case {
    std::size_t size;
    Traces data;
  };
  Traces eightK{"bin ZDATA 0"};
  for (int i = 0; i < 8; ++i) eightK.push_back("sub 1024 i");
  eightK.insert(eightK.end(), {"sub 0 h", "bin ZEOF 8192"});
  for (const Case& c :
       {Case{0, {"bin ZDATA 0", "sub 0 h", "bin ZEOF 0"}},
        Case{1025, {"bin ZDATA 0", "sub 1024 i", "sub 1 h", "bin ZEOF 1025"}}, Case{8192, eightK}}) {
    SCOPED_TRACE(c.size);
    fresh();
    std::string content = pattern(c.size);
    dir.write("data.bin", content);
    EXPECT_EQ(send("DATA.BIN"), 0);
    Traces expected{"text:rz\r", "hex ZRQINIT 0"};
    for (const std::string& t : fileStart("data.bin", c.size)) expected.push_back(t);
    expected.insert(expected.end(), c.data.begin(), c.data.end());
    expected.push_back("hex ZFIN " + std::to_string(c.size));
    expected.push_back("text:OO");
    EXPECT_EQ(stream.traces(), expected);
    EXPECT_TRUE(sameBytes(stream.fileData(), content));
    EXPECT_EQ(events, (std::vector<uint16_t>{4, 5}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
  }
}

TEST_F(SenderTest, TheFileHeaderCarriesNameSizeAndTime) {
  dir.write("data.bin", pattern(1000));
  std::string info;
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    // Only the first subpacket is kept, which is the file information; the data that follows finds
    // info already filled.
    if (item.kind == StreamItem::Kind::subpacket && info.empty()) info = item.data;
    return std::nullopt;
  };
  EXPECT_EQ(send("DATA.BIN"), 0);
  ASSERT_EQ(info.size(), 8u + 1 + 4 + 14);
  // The escape \000 takes three digits at most, so the text is a NUL followed by "1000 ". The
  // explicit length of 14 is needed because the string would otherwise end at that NUL.
  EXPECT_EQ(info.substr(0, 14), std::string("data.bin\0001000 ", 14));
  EXPECT_EQ(info.back(), '\0');
  // The time announced is the file's DOS time, in octal.
  auto opened = pc::dos().open("DATA.BIN", 0);
  ASSERT_TRUE(opened.ok());
  uint32_t dosTime = pc::dos().getFileTime(opened.value).value;
  pc::dos().close(opened.value);
  EXPECT_EQ(info.substr(14, 12), transfer::octalText(transfer::dosTimeToUnix(dosTime)));
}

TEST_F(SenderTest, AReceiverWithABufferIsWaitedForEveryBufferFull) {
  // Two blocks of 1024 fill the buffer, so every second one ends in k and the next frame opens at
  // the position acknowledged: 2048, then 4096. The last 904 bytes end the file and wait for
  // nothing.
  bufferSize = 2048;
  std::string content = pattern(5000);
  dir.write("data.bin", content);
  EXPECT_EQ(send("DATA.BIN"), 0);
  EXPECT_EQ(tracesFrom("bin ZDATA 0"),
            (Traces{"bin ZDATA 0", "sub 1024 i", "sub 1024 k", "bin ZDATA 2048", "sub 1024 i", "sub 1024 k",
                    "bin ZDATA 4096", "sub 904 h", "bin ZEOF 5000", "hex ZFIN 5000", "text:OO"}));
  EXPECT_TRUE(sameBytes(stream.fileData(), content));
}

// A receiver that falls silent where the sender waits for its answer is
// given up once a minute of waits has brought nothing from it, whichever
// wait it is and however often that wait would be repeated; one that
// still sends something, if only damaged headers, is waited for through
// every retry.
TEST_F(SenderTest, AReceiverThatFallsSilentIsGivenUpAfterAMinute) {
  struct Case {
    const char* where;
    uint16_t bufferSize;
    std::function<bool(const StreamItem&)> unanswered;
    bool damagedAnswers;
    uint16_t outcome;
    std::string repeated;
    long times;
  };
  const auto isFile = [this](const StreamItem& item) {
    return item.kind == StreamItem::Kind::subpacket && item.end == z::kCrcW && lastHeader == z::kFile;
  };
  const auto isEof = [](const StreamItem& item) {
    return item.kind == StreamItem::Kind::header && item.type == z::kEof;
  };
  const auto isWaitedData = [this](const StreamItem& item) {
    return item.kind == StreamItem::Kind::subpacket && item.end == z::kCrcW && lastHeader == z::kData;
  };
  const int32_t kMinute = transfer::kReceiverSilenceTicks;
  // The first three cases end by the silence limit, with outcome 2923. In the last one each
  // damaged header still counts as a sign of life, so the retries run out instead, with 9915 and
  // the question sent 20 times.
  for (const Case& c : {Case{"after ZFILE", 0, isFile, false, 2923, "bin ZFILE", 1},
                        Case{"after ZCRCW", 2048, isWaitedData, false, 2923, "bin ZDATA", 1},
                        Case{"after ZEOF", 0, isEof, false, 2923, "sub 0 k", 2},
                        Case{"after ZEOF, answering damaged headers", 0, isEof, true, 9915, "sub 0 k", 20}}) {
    SCOPED_TRACE(c.where);
    fresh();
    bufferSize = c.bufferSize;
    dir.write("data.bin", pattern(100000));
    int32_t silentFrom = -1;
    script = [&](const StreamItem& item) -> std::optional<std::string> {
      // Once the silence begins, wellBehaved() no longer sees the headers, so the script keeps
      // lastHeader up to date for the tests above.
      if (item.kind == StreamItem::Kind::header) lastHeader = item.type;
      if (silentFrom < 0 && !c.unanswered(item)) return std::nullopt;
      // Silence starts at the first item that matches and covers everything after it, not just
      // that kind of item.
      if (silentFrom < 0) silentFrom = comm::currentTicks();
      if (!c.damagedAnswers) return std::string();
      std::string corrupt = receiverHeader(z::kRInit);
      corrupt[5] ^= 1;
      return corrupt;
    };
    EXPECT_EQ(send("DATA.BIN"), c.outcome);
    const auto& traces = stream.traces();
    EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                            [&](const std::string& t) { return t.starts_with(c.repeated); }),
              c.times);
    EXPECT_EQ(events, (std::vector<uint16_t>{4, 6}));
    EXPECT_EQ(ends, 1) << "the window is taken down";
    if (!c.damagedAnswers) {
      ASSERT_GE(silentFrom, 0);
      EXPECT_GE(comm::currentTicks() - silentFrom, kMinute);
      // The limit may be noticed only when a wait already running ends, so half a minute more is
      // allowed.
      EXPECT_LT(comm::currentTicks() - silentFrom, kMinute + kMinute / 2);
    }
  }
}

// After going back the sender waits for each subpacket's ZACK, with half
// the block, until five have been built; then it streams full blocks.
TEST_F(SenderTest, ARestartHalvesTheBlockAndWaitsUntilFiveHaveBeenBuilt) {
  std::string content = pattern(12000);
  dir.write("data.bin", content);
  bool asked = false;
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (asked || item.kind != StreamItem::Kind::subpacket || stream.fileData().size() < 6144)
      return std::nullopt;
    // Asks only once, after six full blocks, or else every later subpacket would send the sender
    // back again.
    asked = true;
    return receiverHeader(z::kRPos, 5000);
  };
  EXPECT_EQ(send("DATA.BIN"), 0);
  // Four blocks of 512 lead from 5000 to 7048. The 4952 bytes left go out as four blocks of 1024
  // and one of 856. What was sent before the restart is left out of the comparison.
  EXPECT_EQ(tracesFrom("bin ZDATA 5000"),
            (Traces{"bin ZDATA 5000", "sub 512 k", "bin ZDATA 5512", "sub 512 k", "bin ZDATA 6024", "sub 512 k",
                    "bin ZDATA 6536", "sub 512 k", "bin ZDATA 7048", "sub 1024 i", "sub 1024 i", "sub 1024 i",
                    "sub 1024 i", "sub 856 h", "bin ZEOF 12000", "hex ZFIN 12000", "text:OO"}));
  EXPECT_TRUE(sameBytes(stream.fileData(), content));
  EXPECT_EQ(zm->protocol->totalErrors, 1);
}

// A receiver that ignores a ZEOF where it is not (and waits for its own
// time-out, which a repeated ZEOF would keep away) is asked where it is:
// ZDATA at the last position it named, with an empty subpacket that wants
// an answer; its answer is where the stream goes on.
TEST_F(SenderTest, AnUnansweredZeofAsksTheReceiverWhereItIs) {
  struct Case {
    const char* where;
    std::string answer;  // to the question; the ZEOF after it is answered as usual
    Traces expected;
  };
  std::string content = pattern(3000);
  // A ZACK at 3000 just closes the file again with an empty subpacket. A ZRPOS at 2000 counts as a
  // restart: 512 bytes with a wait, then the remaining 488.
  for (const Case& c : {Case{"at the end", receiverHeader(z::kAck, 3000),
                             {"bin ZEOF 3000", "bin ZDATA 0", "sub 0 k", "bin ZDATA 3000", "sub 0 h",
                              "bin ZEOF 3000", "hex ZFIN 3000", "text:OO"}},
                        Case{"behind", receiverHeader(z::kRPos, 2000),
                             {"bin ZEOF 3000", "bin ZDATA 0", "sub 0 k", "bin ZDATA 2000", "sub 512 k",
                              "bin ZDATA 2512", "sub 488 h", "bin ZEOF 3000", "hex ZFIN 3000", "text:OO"}}}) {
    SCOPED_TRACE(c.where);
    fresh();
    dir.write("data.bin", content);
    int eofs = 0;
    script = [&](const StreamItem& item) -> std::optional<std::string> {
      if (item.kind == StreamItem::Kind::header) lastHeader = item.type;
      // Only the first ZEOF goes unanswered; the one after the question gets the usual ZRINIT, so
      // the batch can finish.
      if (item.kind == StreamItem::Kind::header && item.type == z::kEof && ++eofs == 1) return std::string();
      if (item.kind == StreamItem::Kind::subpacket && lastHeader == z::kData && item.data.empty() &&
          item.end == z::kCrcW)
        return c.answer;
      return std::nullopt;
    };
    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_EQ(tracesFrom("bin ZEOF"), c.expected);
    EXPECT_TRUE(sameBytes(stream.fileData(), content));
  }
}

TEST_F(SenderTest, ABadHeaderInTheStreamIsRefusedAndTheStreamGoesOnIntact) {
  std::string content = pattern(6000);
  dir.write("data.bin", content);
  bool sent = false;
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (sent || item.kind != StreamItem::Kind::subpacket || stream.fileData().size() < 2048)
      return std::nullopt;
    sent = true;
    std::string corrupt = receiverHeader(z::kRPos, 1000);
    corrupt[5] ^= 1;  // the type's last digit: the CRC no longer checks
    return corrupt;
  };
  EXPECT_EQ(send("DATA.BIN"), 0);
  const auto& traces = stream.traces();
  // The damaged ZRPOS must bring exactly one ZNAK and no move to position 1000.
  EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                          [](const std::string& t) { return t.starts_with("bin ZNAK"); }),
            1);
  // The subpacket built before the header came still checks.
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "bad"), 0);
  EXPECT_TRUE(sameBytes(stream.fileData(), content));
}

TEST_F(SenderTest, ADamagedHeaderBeforeTheAnswerToZfileDoesNotOfferTheFileAgain) {
  std::string content = pattern(3000);
  dir.write("data.bin", content);
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind == StreamItem::Kind::header) lastHeader = item.type;
    if (item.kind != StreamItem::Kind::subpacket || lastHeader != z::kFile) return std::nullopt;
    // The answer to ZRQINIT, late and damaged, then the answer to ZFILE.
    std::string lateInit = receiverInit(bufferSize);
    lateInit[5] ^= 1;
    return lateInit + receiverHeader(z::kRPos, 0);
  };
  EXPECT_EQ(send("DATA.BIN"), 0);
  const auto& traces = stream.traces();
  EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                          [](const std::string& t) { return t.starts_with("bin ZFILE"); }),
            1);
  EXPECT_TRUE(sameBytes(stream.fileData(), content));
}

TEST_F(SenderTest, PositionsOutsideTheFileAreKeptInside) {
  struct Case {
    uint32_t asked;
    Traces expected;
  };
  // A position past the end becomes the end, 3000. 0xFFFFFFF0 is -16 as a signed 32-bit number and
  // becomes 0, from where the whole file goes out in 1024 + 1024 + 952 bytes.
  for (const Case& c :
       {Case{99999, {"bin ZDATA 3000", "sub 0 h", "bin ZEOF 3000"}},
        Case{0xFFFFFFF0, {"bin ZDATA 0", "sub 1024 i", "sub 1024 i", "sub 952 h", "bin ZEOF 3000"}}}) {
    SCOPED_TRACE(c.asked);
    fresh();
    dir.write("data.bin", pattern(3000));
    script = [&](const StreamItem& item) -> std::optional<std::string> {
      if (item.kind == StreamItem::Kind::subpacket && item.end == z::kCrcW)
        return receiverHeader(z::kRPos, c.asked);
      return std::nullopt;
    };
    EXPECT_EQ(send("DATA.BIN"), 0);
    Traces got = tracesFrom(c.expected.front());
    // Drops the closing traces, which are not the point here. Taking the smaller length keeps a
    // short result short instead of padding it with empty strings.
    got.resize(std::min(got.size(), c.expected.size()));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(SenderTest, ChallengeAndCrcRequestsAreAnswered) {
  std::string content = pattern(3000);
  dir.write("data.bin", content);
  std::optional<uint32_t> ackedChallenge, crcAnswer;
  // Four exchanges in turn: ZRQINIT gets a challenge, its ZACK gets ZRINIT, the file offer gets a
  // request for the CRC, and the sender's ZCRC gets ZRPOS 0. The two optionals record how far this
  // has come and stay empty if the sender does not answer.
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind != StreamItem::Kind::header && item.kind != StreamItem::Kind::subpacket)
      return std::nullopt;
    if (item.kind == StreamItem::Kind::header && item.type == z::kRqInit && !ackedChallenge)
      return receiverHeader(z::kChallenge, 0x12345678);
    if (item.kind == StreamItem::Kind::header && item.type == z::kAck) {
      ackedChallenge = item.value;
      return receiverInit(0);
    }
    if (item.kind == StreamItem::Kind::subpacket && item.end == z::kCrcW && !crcAnswer)
      return receiverHeader(z::kCrc);
    if (item.kind == StreamItem::Kind::header && item.type == z::kCrc) {
      crcAnswer = item.value;
      return receiverHeader(z::kRPos, 0);
    }
    return std::nullopt;
  };
  EXPECT_EQ(send("DATA.BIN"), 0);
  EXPECT_EQ(ackedChallenge, 0x12345678u);
  // The register over the file, not complemented.
  uint32_t reg = 0xFFFFFFFF;
  // Starts from all ones and leaves out the final inversion usual for CRC-32, because the sender
  // reports the register as it stands.
  for (char ch : content) reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
  EXPECT_EQ(crcAnswer, reg);
  EXPECT_TRUE(sameBytes(stream.fileData(), content));
}

TEST_F(SenderTest, ASkippedFileIsLoggedAndTheBatchGoesOn) {
  dir.write("A.TXT", "first");
  dir.write("B.TXT", "second");
  int files = 0;
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind == StreamItem::Kind::subpacket && item.end == z::kCrcW && lastHeader == z::kFile &&
        ++files == 1)
      return receiverHeader(z::kSkip);
    return std::nullopt;
  };
  EXPECT_EQ(send("*.TXT"), 0);
  // The skipped file logs 4 and 7, the next one 4 and 5; the skip does not turn the batch's
  // outcome into an error.
  EXPECT_EQ(events, (std::vector<uint16_t>{4, 7, 4, 5}));
  EXPECT_EQ(skipsShown, 1);
  EXPECT_EQ(files, 2);
  // The file that went is whichever DOS found second.
  EXPECT_TRUE(stream.fileData() == "first" || stream.fileData() == "second") << stream.fileData();
}

TEST_F(SenderTest, ABatchWhoseOnlyFileIsSkippedSucceeds) {
  dir.write("A.TXT", "first");
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind == StreamItem::Kind::subpacket && item.end == z::kCrcW) return receiverHeader(z::kSkip);
    return std::nullopt;
  };
  EXPECT_EQ(send("A.TXT"), 0);
  EXPECT_EQ(events, (std::vector<uint16_t>{4, 7}));
  Traces end = tracesFrom("hex ZFIN");
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end.back(), "text:OO");
}

TEST_F(SenderTest, NoReceiverEndsAfterElevenOffers) {
  dir.write("data.bin", "x");
  // The empty string, not an empty optional: every item is met with silence.
  script = [](const StreamItem&) { return std::optional<std::string>(""); };
  int32_t startTicks = comm::currentTicks();
  EXPECT_EQ(send("DATA.BIN"), 9934);
  EXPECT_EQ(std::count(stream.traces().begin(), stream.traces().end(), "hex ZRQINIT 0"), 11);
  // Once a minute: eleven waits of 1092 ticks and a little.
  EXPECT_GE(comm::currentTicks() - startTicks, 11 * 1092);
  // No file was started, so nothing is logged, yet the status window is still closed once.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(ends, 1);
}

TEST_F(SenderTest, NoFileOrNoMaskFindsNothingToSend) {
  EXPECT_EQ(send("NONE.*"), 9906);
  EXPECT_EQ(stream.traces().back(), "text:OO");  // the batch is still closed
  fresh();
  EXPECT_EQ(send(""), 9906);
}

TEST_F(SenderTest, EscInTheStreamCancels) {
  dir.write("data.bin", pattern(20000));
  // abortCheck takes no captures, so the flag is static. It is cleared again below because the
  // initialiser runs only once in the process.
  static bool escNow = false;
  escNow = false;
  port->abortCheck = [] { return escNow; };
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind == StreamItem::Kind::subpacket && stream.fileData().size() >= 4096) escNow = true;
    return std::nullopt;
  };
  // CAN is the same byte as ZMODEM's escape ZDLE, so the count in the trace can vary here; only
  // the start of it is checked.
  EXPECT_EQ(send("DATA.BIN"), 9902);
  // What was already on the line of the subpacket may take the first CAN as its escape.
  EXPECT_TRUE(stream.traces().back().starts_with("cancel ")) << stream.traces().back();
  EXPECT_EQ(events, (std::vector<uint16_t>{4, 6}));
  EXPECT_LT(stream.fileData().size(), 20000u);
  EXPECT_FALSE(zm->protocol->fileOpen);
  EXPECT_FALSE(port->stripErrorClass);
}

TEST_F(SenderTest, TheCancelSequenceIsEightCansAndTenBackspaces) {
  dir.write("data.bin", pattern(20000));
  // Aborting from the first step puts no data ahead of the sequence, so its bytes can be counted
  // exactly.
  port->abortCheck = [] { return true; };
  EXPECT_EQ(send("DATA.BIN"), 9902);
  // Eight CANs and ten backspaces.
  EXPECT_EQ(stream.traces(), Traces{"cancel 8+10"});
  // Nothing of the batch went out before the first step's abort.
  EXPECT_TRUE(events.empty());
}

TEST_F(SenderTest, TheCancelSequenceOutlastsALineThatIsHeld) {
  dir.write("data.bin", pattern(20000));
  port->abortCheck = [] { return true; };
  // The line takes nothing while the cancel is queued: the batch ends with
  // it still waiting, and it must still reach the receiver when the line
  // moves again.
  comm::enableHardwareFlow(port, 4000, 500, comm::hardware_flow::kSendWhileCts);
  line().setCts(false);
  // Lets the port layer notice that CTS has dropped before the sender queues anything.
  support::pump();
  transfer::setFileMask(zm->protocol, "DATA.BIN");
  // Called directly rather than through send(), which would finish the stream while the cancel is
  // still held back in the port.
  transfer::zmodemSend(zm);
  EXPECT_EQ(comm::getCommStatus(), 9902);
  line().setCts(true);
  // An empty ring is not enough: the last bytes may still be in the transmitter.
  EXPECT_TRUE(support::pumpUntil([&] { return port->outCount == 0 && comm::transmitterEmpty(port); }));
  receive();
  stream.finish();
  EXPECT_EQ(stream.traces(), Traces{"cancel 8+10"});
}

TEST_F(SenderTest, TheReceiverCancelsMidStream) {
  dir.write("data.bin", pattern(20000));
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind == StreamItem::Kind::subpacket && stream.fileData().size() >= 4096)
      return receiverHeader(z::kCan);
    return std::nullopt;
  };
  EXPECT_EQ(send("DATA.BIN"), 9902);
  EXPECT_EQ(events, (std::vector<uint16_t>{4, 6}));
  EXPECT_EQ(std::count(stream.traces().begin(), stream.traces().end(), "bin ZEOF 20000"), 0);
  // Five CANs in a row cancel as well.
  fresh();
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    // Silent up to 4096 bytes of file data, then the bare CANs without any header around them.
    if (item.kind == StreamItem::Kind::subpacket && stream.fileData().size() >= 4096)
      return std::string(5, '\x18');
    return std::nullopt;
  };
  EXPECT_EQ(send("DATA.BIN"), 9902);
  EXPECT_EQ(events, (std::vector<uint16_t>{4, 6}));
}

TEST_F(SenderTest, AReceiverThatNeverAnswersZfinStillSucceeds) {
  std::string content = pattern(100);
  dir.write("data.bin", content);
  script = [&](const StreamItem& item) -> std::optional<std::string> {
    if (item.kind == StreamItem::Kind::header && item.type == z::kFin) return std::string();
    return std::nullopt;
  };
  int32_t before = 0;
  // Wraps the usual close procedure to note the tick at which the file was closed, which comes
  // before the wait for the answer to ZFIN.
  zm->protocol->closeSendProc = [](transfer::ProtocolHandle p) {
    transfer::closeSentFile(p);
    activeTicks = comm::currentTicks();
  };
  EXPECT_EQ(send("DATA.BIN"), 0);
  before = activeTicks;
  // 364 ticks are about 20 seconds at 18.2 ticks a second. When they have passed the batch still
  // succeeds, but without the OO, which only follows an answered ZFIN.
  EXPECT_GE(comm::currentTicks() - before, 364);
  EXPECT_EQ(stream.traces().back(), "hex ZFIN 100");
  EXPECT_TRUE(sameBytes(stream.fileData(), content));
}

TEST_F(SenderTest, AFileThatCannotBeOpenedCancelsTheBatch) {
  dir.write("data.bin", "locked");
  // Another node holds it open with every sharing denied.
  auto held = pc::dos().open("DATA.BIN", pc::openmode::kReadWrite | pc::openmode::kDenyAll);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(send("DATA.BIN"), 9902);
  pc::dos().close(held.value);
  EXPECT_EQ(stream.traces().back(), "cancel 8+10");
  EXPECT_EQ(events, (std::vector<uint16_t>{4, 6}));
}

TEST_F(SenderTest, AFileThatChangesDuringTheSendEndsWhereItEnds) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t changedTo;
    std::size_t sent;
  };
  // A file that shrinks ends at its new length, 10000. One that grows ends at the size it had when
  // it was offered, also 10000. Both versions are cut from one pattern, so the bytes they share
  // are equal.
  for (const Case& c : {Case{"shrinks", 30000, 10000, 10000}, Case{"grows", 10000, 15000, 10000}}) {
    SCOPED_TRACE(c.what);
    fresh();
    std::string content = pattern(std::max(c.size, c.changedTo));
    dir.write("data.bin", content.substr(0, c.size));
    bool changed = false;
    script = [&](const StreamItem& item) -> std::optional<std::string> {
      if (!changed && item.kind == StreamItem::Kind::subpacket && stream.fileData().size() >= 1024) {
        changed = true;
        dir.write("data.bin", content.substr(0, c.changedTo));
        // DOS serves a file read straight on from what it read ahead; a
        // change by another program shows once a tick has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
      }
      return std::nullopt;
    };
    EXPECT_EQ(send("DATA.BIN"), 0);
    EXPECT_TRUE(sameBytes(stream.fileData(), content.substr(0, c.sent)));
    EXPECT_EQ(
        std::count(stream.traces().begin(), stream.traces().end(), "bin ZEOF " + std::to_string(c.sent)), 1);
  }
}

class SenderSetUpTest : public support::UartMachineTest {};

TEST_F(SenderSetUpTest, APortWithASmallOutputRingIsRefused) {
  attach(0);
  start();
  // The two sizes on either side of the limit: 2077 is refused with status 19936 and no record,
  // 2078 is accepted.
  for (uint16_t ring : {uint16_t{2077}, uint16_t{2078}}) {
    comm::PortRecord* port = open(0, ring);
    transfer::ZmodemHandle zm = nullptr;
    transfer::initZmodem(zm, port);
    EXPECT_EQ(comm::getCommStatus(), ring < 2078 ? 19936 : 0);
    EXPECT_EQ(zm == nullptr, ring < 2078);
    if (zm != nullptr) {
      EXPECT_EQ(zm->protocol->blockLength, 1024);
      EXPECT_EQ(zm->protocol->handshakeTimeout, 1092);
    }
    // Runs for the refused port too, so it has to accept a null handle.
    transfer::doneZmodem(zm);
    EXPECT_EQ(zm, nullptr);
    // Closes the port so that the next size can open it again.
    port->closeProc(port);
  }
  EXPECT_TRUE(line().sent().empty());
}

}  // namespace
