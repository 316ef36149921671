// The wall over real sockets: the door run as its callers' BBS runs it,
// with a DORINFO1.DEF and the caller on COM1, its wall file in a scratch
// door directory.
#include <gtest/gtest.h>
#include <tessel/testing/caller.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tessel::testing::Caller;
using tessel::testing::Listener;
using tessel::testing::Process;
using tessel::testing::ScratchDirectory;

constexpr std::string_view kPrompt = "Your line (Enter alone leaves): ";

// The wall file's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// One node's door, its caller accepted: the door runs in the shared wall
// directory, its drop file in a node directory of its own.
struct Node {
  Listener listener;
  std::unique_ptr<Process> door;
  Caller caller;

  Node(const ScratchDirectory& dir, int node, const std::string& callerName) {
    const std::string dropFile = "node" + std::to_string(node) + "/DORINFO" + std::to_string(node) + ".DEF";
    dir.write(dropFile, tessel::testing::dorinfoFor(callerName));
    door = std::make_unique<Process>(
        WALL_PROGRAM, std::vector<std::string>{"-F", dir.file(dropFile)}, dir.file("wall"),
        std::vector<std::string>{"TESSEL_CONSOLE=headless", "TESSEL_COM1=tcp:127.0.0.1:" + listener.portText()});
    caller = listener.accept();
  }
  // Types the keys and waits for the prompt that follows them.
  bool type(const std::string& keys) {
    const std::size_t from = caller.received().size();
    return caller.send(keys) && caller.waitFor(kPrompt, from);
  }
};

class WallTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  void SetUp() override { dir.write("wall/WALL.TXT", ""); }
};

TEST_F(WallTest, TwoNodesWritingAtOnceLoseAndMixNoLine) {
  // Each round both callers type a few lines in one go, so that both doors
  // read and append the wall back to back for the whole round.
  constexpr int kRounds = 40;
  constexpr int kLinesPerRound = 3;
  std::array<std::unique_ptr<Node>, 2> nodes{std::make_unique<Node>(dir, 1, "FIRST CALLER"),
                                             std::make_unique<Node>(dir, 2, "SECOND CALLER")};
  for (auto& node : nodes) ASSERT_TRUE(node->caller.waitFor(kPrompt)) << node->caller.received();
  auto lineOf = [](int node, int number) { return "node " + std::to_string(node) + " line " + std::to_string(number); };
  auto promptsIn = [](const std::string& text, std::size_t from) {
    int count = 0;
    for (std::size_t at = text.find(kPrompt, from); at != std::string::npos; at = text.find(kPrompt, at + 1)) ++count;
    return count;
  };

  for (int round = 0; round < kRounds; ++round) {
    std::array<std::size_t, 2> from{};
    for (int node = 0; node < 2; ++node) {
      std::string keys;
      for (int line = 1; line <= kLinesPerRound; ++line) keys += lineOf(node + 1, round * kLinesPerRound + line) + "\r";
      from[node] = nodes[node]->caller.received().size();
      ASSERT_TRUE(nodes[node]->caller.send(keys));
    }
    for (int node = 0; node < 2; ++node) {
      Caller& caller = nodes[node]->caller;
      while (promptsIn(caller.received(), from[node]) < kLinesPerRound)
        ASSERT_TRUE(caller.waitFor(kPrompt, caller.received().rfind(kPrompt) + 1)) << "round " << round + 1;
    }
  }
  for (auto& node : nodes) {
    ASSERT_TRUE(node->caller.send("\r"));
    EXPECT_EQ(node->door->wait(), 0);
  }
  for (auto& node : nodes)
    EXPECT_EQ(node->caller.received().find("busy"), std::string::npos) << node->caller.received();

  // Every line whole, each node's in the order written, none missing.
  const std::vector<std::string> lines = linesOf(dir.read("wall/WALL.TXT"));
  ASSERT_EQ(lines.size(), 2u * kRounds * kLinesPerRound);
  std::array<int, 2> next{1, 1};
  for (const std::string& line : lines) {
    const int node = line.rfind("FIRST CALLER\t", 0) == 0 ? 1 : 2;
    EXPECT_EQ(line, (node == 1 ? "FIRST CALLER\t" : "SECOND CALLER\t") + lineOf(node, next[node - 1]));
    ++next[node - 1];
  }
}

TEST_F(WallTest, ShowsTheLastTenLinesWithTheirCodesAndMacros) {
  std::string wall;
  for (int entry = 1; entry <= 11; ++entry) wall += "OLD CALLER\tentry " + std::to_string(100 + entry) + "\r\n";
  wall += "OLD CALLER\t|14hello @USERNAME@, @X1Eon blue\r\n";
  dir.write("wall/WALL.TXT", wall);

  Node reader(dir, 1, "WALL READER");
  ASSERT_TRUE(reader.caller.waitFor(kPrompt)) << reader.caller.received();
  const std::string& shown = reader.caller.received();
  EXPECT_EQ(shown.find("entry 102"), std::string::npos) << "only the last ten lines";
  for (int entry = 103; entry <= 111; ++entry) EXPECT_NE(shown.find("entry " + std::to_string(entry)), std::string::npos);
  EXPECT_NE(shown.find("\x1B[0;1;33mhello WALL READER, \x1B[1;33;44mon blue"), std::string::npos) << shown;

  ASSERT_TRUE(reader.caller.send("\r"));
  EXPECT_EQ(reader.door->wait(), 0);
}

TEST_F(WallTest, EditingKeysShapeTheLineAndItsCodesEchoAsTyped) {
  Node writer(dir, 1, "EDITING CALLER");
  ASSERT_TRUE(writer.caller.waitFor(kPrompt));
  const std::string left = "\x1B[D", home = "\x1B[H", end = "\x1B[K";
  // The keys, then what the door echoes for them before the rest is typed.
  struct Case {
    std::string keys;
    std::string echo;
    std::string rest;
    std::string stored;
  };
  const Case cases[] = {
      {"abc" + left + left + "X", "", "", "aXbc"},
      {"abcd\b\x7F" + home + "Z" + end + "!", "", "", "Zab!"},
      // Esc alone, not the start of a cursor key: the line is blanked.
      {"gone\x1B", "\b\b\b\b    \b\b\b\b", "kept", "kept"},
      {"|14@USERNAME@", "|14@USERNAME@", "", "|14@USERNAME@"},
  };
  std::string expected;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.stored);
    const std::size_t from = writer.caller.received().size();
    ASSERT_TRUE(writer.caller.send(entry.keys));
    EXPECT_TRUE(writer.caller.waitFor(entry.echo, from)) << writer.caller.received().substr(from);
    ASSERT_TRUE(writer.caller.send(entry.rest));
    ASSERT_TRUE(writer.type("\r")) << writer.caller.received();
    expected += "EDITING CALLER\t" + entry.stored + "\r\n";
  }
  ASSERT_TRUE(writer.caller.send("\r"));
  EXPECT_EQ(writer.door->wait(), 0);
  EXPECT_EQ(dir.read("wall/WALL.TXT"), expected);
}

}  // namespace
