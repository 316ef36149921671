// The environment and the command line.
#include "dos_fixture.h"
#include "pc/dos/environment.h"
#include "pc/dos/path.h"

namespace {

class DosEnvTest : public DosTest {
 protected:
  void SetUp() override {
    // The first argument is the program's own name. The environment mixes the cases that matter: a
    // name in mixed case, an empty value and an entry without an equals sign.
    makeDos({}, {"C:\\DOOR\\KELDMOR.EXE", "-N1", "/L"},
            {"PATH=C:\\DOS", "Comspec=C:\\COMMAND.COM", "EMPTY=", "NOEQUALS", "PROMPT=$p$g"});
  }
};

TEST_F(DosEnvTest, NamesIgnoreCase) {
  const struct {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"COMSPEC", "C:\\COMMAND.COM"}, {"path", "C:\\DOS"},   {"EMPTY", ""},
      {"NOEQUALS", std::nullopt},     {"PAT", std::nullopt}, {"PATHX", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dos().getEnv(c.name), c.value) << c.name;
}

// A replaced variable moves to the end under the name as given, so PATH leaves the front and path
// follows PROMPT. Setting an empty value removes a variable, yet the EMPTY entry from the start
// stays, as does the one without an equals sign.
TEST_F(DosEnvTest, SetReplacesAddsAndRemoves) {
  dos().setEnv("path", "C:\\BIN");
  dos().setEnv("COMSPEC", "");
  dos().setEnv("NODE", "3");
  EXPECT_EQ(dos().getEnv("PATH"), "C:\\BIN");
  EXPECT_EQ(dos().getEnv("COMSPEC"), std::nullopt);
  EXPECT_EQ(dos().getEnv("node"), "3");
  const std::vector<std::string> expected = {"EMPTY=", "NOEQUALS", "PROMPT=$p$g", "path=C:\\BIN",
                                             "NODE=3"};
  EXPECT_EQ(dos().environment(), expected);
}

TEST_F(DosEnvTest, CommandLine) {
  // Three arguments were given, but the program's name is not counted.
  EXPECT_EQ(dos().paramCount(), 2);
  EXPECT_EQ(dos().paramStr(0), "C:\\DOOR\\KELDMOR.EXE");
  EXPECT_EQ(dos().paramStr(1), "-N1");
  EXPECT_EQ(dos().paramStr(2), "/L");
  EXPECT_EQ(dos().paramStr(3), "");
  EXPECT_EQ(dos().paramStr(-1), "");

  makeDos();
  EXPECT_EQ(dos().paramCount(), 0);
  EXPECT_EQ(dos().paramStr(0), "");
}

// With no directory set for C:, paths from the host's root are named on C:, but one under /srv/bbs
// goes to D: instead. The empty entry between two colons is dropped, as is a trailing slash. An
// empty COMSPEC counts as unset, and the default goes at the end.
TEST(DosEnvironmentOf, CommandProcessorAndPathInDosForm) {
  std::vector<std::string> drives(26);
  drives[3] = "/srv/bbs";  // D:
  const struct {
    const char* name;
    std::vector<std::string> host, dos;
  } cases[] = {
      {"none set",
       {"HOME=/root", "PATH=/usr/local/bin:/usr/bin::/srv/bbs/doors/"},
       {"HOME=/root", "PATH=C:\\usr\\local\\bin;C:\\usr\\bin;D:\\doors", "COMSPEC=C:\\COMMAND.COM"}},
      {"the host's own kept", {"ComSpec=C:\\4DOS.COM"}, {"ComSpec=C:\\4DOS.COM"}},
      {"set to nothing", {"COMSPEC=", "PATH="}, {"PATH=", "COMSPEC=C:\\COMMAND.COM"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::dosEnvironmentOf(c.host, drives), c.dos) << c.name;

  // A directory on no drive cannot be named.
  std::vector<std::string> cOnSrv(26);
  // Now only what lies under /srv has a name, so /usr/bin drops out of PATH and /srv/x becomes
  // C:\x.
  cOnSrv[2] = "/srv";
  EXPECT_EQ(pc::dosEnvironmentOf({"PATH=/usr/bin:/srv/x", "COMSPEC=A"}, cOnSrv),
            (std::vector<std::string>{"PATH=C:\\x", "COMSPEC=A"}));
}

TEST(HostEnvironmentOf, AnEntryTheProgramCutIsTheHostsWhole) {
  const std::vector<std::string> drives(26);
  std::string hostPath = "PATH=";
  for (int i = 0; i < 30; ++i) hostPath += "/usr/bin:";
  hostPath += "/no/such/directory";
  const std::string hostLong = "LONG=" + std::string(300, 'x');
  const std::vector<std::string> host = {hostPath, hostLong, "HOME=/root"};
  const std::vector<std::string> dos = pc::dosEnvironmentOf(host, drives);
  const std::vector<pc::dos_detail::LongEntry> longEntries = pc::dos_detail::longEntriesOf(host, dos);
  ASSERT_EQ(longEntries.size(), 2u);
  const auto cut = [](const std::string& entry, size_t length) { return entry.substr(0, length); };
  const std::string& dosPath = dos[0];
  const std::string notCut = "OTHER=" + std::string(pc::dos_detail::kLongestKeptEntry - 6, 'y');
  const struct {
    const char* name;
    std::string child, expected;
  } cases[] = {
      {"PATH cut to fit", cut(dosPath, pc::dos_detail::kLongestKeptEntry), hostPath},
      {"another variable cut to fit", cut(hostLong, pc::dos_detail::kLongestKeptEntry), hostLong},
      {"PATH the program shortened", cut(dosPath, 16), "PATH=/usr/bin"},
      {"a variable the program shortened", cut(hostLong, 40), cut(hostLong, 40)},
      {"an entry of the longest length of its own", notCut, notCut},
      {"a short entry", "HOME=/root", "HOME=/root"},
  };
  const pc::dos_detail::Drives hostDrives(drives);
  for (const auto& c : cases)
    EXPECT_EQ(pc::dos_detail::hostEnvironmentOf({c.child}, hostDrives, longEntries),
              std::vector<std::string>{c.expected})
        << c.name;
}

}  // namespace
