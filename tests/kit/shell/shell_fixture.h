// A machine whose C: is a scratch directory (D: a folder in it), with the
// kit's shell started afresh and the given DOS environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kit/shell/environment.h"
#include "kit/shell/program_search.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/dos/dos.h"
#include "pc/io/io.h"

class ShellTest : public ::testing::Test {
 protected:
  void startWith(std::vector<std::string> environment) {
    pc::MachineConfig config = support::testMachineConfig();
    config.drives[2] = dir.path();
    mkdir(dir.file("ddrive").c_str(), 0755);
    config.drives[3] = dir.file("ddrive");
    config.environment = std::move(environment);
    pc::resetMachine(config);
    kit::resetEnvCopy();
    kit::resetCommandProcessor();
  }
  void SetUp() override { startWith({}); }
  void TearDown() override { pc::shutDownMachine(); }

  void makeDirectory(const std::string& name) { ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0) << name; }
  void makeFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) dir.write(name, "");
  }

  support::TempDir dir;
};
