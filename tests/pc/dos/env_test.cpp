// The environment and the command line.
#include "dos_fixture.h"

namespace {

class DosEnvTest : public DosTest {
 protected:
  void SetUp() override {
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

}  // namespace
