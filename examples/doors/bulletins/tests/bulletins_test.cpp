// The bulletin reader over a real socket: the door run as its callers' BBS
// runs it, with a DORINFO1.DEF and the caller on COM1, the bulletins in a
// scratch door directory; downloads taken by lrzsz's rz on the caller's line.
#include <gtest/gtest.h>
#include <tessel/testing/caller.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tessel::testing::Caller;
using tessel::testing::Listener;
using tessel::testing::Process;
using tessel::testing::ScratchDirectory;

constexpr std::string_view kMenuPrompt = "Bulletin to read, ";
constexpr std::string_view kMorePrompt = "More [Y/n] >";
// A DORINFO1.DEF gives no page length: the kit's 24 rows, 23 lines a page.
constexpr int kPageLines = 23;

std::string numberedLine(int line) { return "Bulletin one, line " + std::to_string(100 + line); }

class BulletinsTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  Listener listener;
  std::unique_ptr<Process> door;
  Caller caller;

  void SetUp() override {
    dir.write("door/BULLET.ANS", "\x1B[1;33mBULLETINS\x1B[0m\r\n1) A long one\r\n2) Odd bytes\r\n");
    std::string first;
    for (int line = 1; line <= 30; ++line) first += numberedLine(line) + "\r\n";
    dir.write("door/BULLET1.ASC", first);
    dir.write("door/BULLET2.ANS", oddBytes());
    dir.write("DORINFO1.DEF", tessel::testing::dorinfoFor("BULLETIN READER"));
    door = std::make_unique<Process>(
        BULLETINS_PROGRAM, std::vector<std::string>{"-F", dir.file("DORINFO1.DEF")}, dir.file("door"),
        std::vector<std::string>{"TESSEL_CONSOLE=headless", "TESSEL_COM1=tcp:127.0.0.1:" + listener.portText()});
    caller = listener.accept();
    ASSERT_TRUE(caller.waitFor(kMenuPrompt)) << caller.received();
  }

  // Every byte value, ZMODEM's and the flow control's own among them, in
  // more than one of the sender's blocks.
  static std::string oddBytes() {
    std::string bytes = "\x1B[0;1;36mOdd bytes\x1B[0m\r\n";
    for (int round = 0; round < 40; ++round)
      for (int value = 0; value < 256; ++value) bytes += static_cast<char>((value + round) & 0xFF);
    return bytes;
  }

  // Sends the keys and waits for what follows them.
  bool press(std::string_view keys, std::string_view then) {
    const std::size_t from = caller.received().size();
    return caller.send(keys) && caller.waitFor(then, from);
  }
};

TEST_F(BulletinsTest, AChoiceShowsTheBulletinAPageAtATime) {
  // Enter at the More prompt goes on; N stops the bulletin there.
  for (const std::string answer : {"\r", "n"}) {
    SCOPED_TRACE(answer == "\r" ? "Enter" : "N");
    const std::size_t from = caller.received().size();
    ASSERT_TRUE(press("1", kMorePrompt)) << caller.received().substr(from);
    const std::string firstPage = caller.received().substr(from);
    EXPECT_NE(firstPage.find(numberedLine(kPageLines)), std::string::npos) << firstPage;
    EXPECT_EQ(firstPage.find(numberedLine(kPageLines + 1)), std::string::npos) << firstPage;

    ASSERT_TRUE(press(answer, "Press any key for the menu.")) << caller.received().substr(from);
    const std::string rest = caller.received().substr(from + firstPage.size());
    EXPECT_EQ(rest.find(numberedLine(30)) != std::string::npos, answer == "\r") << rest;
    ASSERT_TRUE(press(" ", kMenuPrompt));
  }
  ASSERT_TRUE(caller.send("q"));
  EXPECT_EQ(door->wait(), 0);
}

TEST_F(BulletinsTest, ADownloadSendsTheBulletinByZmodem) {
  ASSERT_TRUE(press("d", "Download which bulletin?"));
  ASSERT_TRUE(press("2", "rz\r")) << caller.received();
  std::filesystem::create_directories(dir.file("received"));
  Process rz(RZ_PROGRAM, {"-q"}, dir.file("received"), {}, caller.fd());
  ASSERT_EQ(rz.wait(), 0);
  // rz gives a name sent all in capitals in small letters.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("received")))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names, std::vector<std::string>{"bullet2.ans"});
  EXPECT_TRUE(dir.read("received/bullet2.ans") == oddBytes()) << "the bulletin arrives byte for byte";

  // What the door says right after the transfer may have gone to rz with
  // the transfer's last bytes, as it may on a caller's terminal.
  const std::size_t afterTransfer = caller.received().size();
  ASSERT_TRUE(press(" ", kMenuPrompt)) << caller.received().substr(afterTransfer);
  EXPECT_EQ(caller.received().find("did not finish", afterTransfer), std::string::npos);
  // A digit with no bulletin behind it sends nothing.
  ASSERT_TRUE(press("d", "Download which bulletin?"));
  ASSERT_TRUE(press("7", kMenuPrompt));
  ASSERT_TRUE(caller.send("q"));
  EXPECT_EQ(door->wait(), 0);
  EXPECT_EQ(caller.received().find("ZMODEM download now", caller.received().rfind("Download which")), std::string::npos);
}

}  // namespace
