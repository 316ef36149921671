// The host-file tool as a sysop runs it: a path it cannot read or write is
// reported with its name and the reason, and the tool ends with 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "process.h"

namespace {

const std::string kHostfile = std::string(TESSEL_BIN_DIR) + "/hostfile";

struct Outcome {
  int exitCode;
  std::string errors;
};

// Runs hostfile in dir with its standard output going to output and its
// standard error kept.
Outcome runHostfile(const support::TempDir& dir, const std::vector<std::string>& args,
                    const std::string& output = "out.txt") {
  std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" >" + output + " 2>errors.txt", kHostfile};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  support::ProcessResult result = support::runProcess("/bin/sh", shellArgs, dir.path(), {}, 60);
  return {result.exitCode, dir.read("errors.txt")};
}

TEST(Hostfile, PathsItCannotUseAreReportedWithTheirReason) {
  support::TempDir dir;
  dir.write("drop.txt", "kind = drop\nuserName = Some Body\n");
  std::filesystem::create_directory(dir.file("folder"));
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {{"print", "folder"}, "out.txt", "hostfile: folder: cannot read: Is a directory"},
      {{"print", "missing"}, "out.txt", "hostfile: missing: cannot read: No such file or directory"},
      {{"write", "drop", "folder", "out"}, "out.txt", "hostfile: folder: cannot read: Is a directory"},
      {{"write", "drop", "drop.txt", "folder"}, "out.txt", "hostfile: folder: cannot write: Is a directory"},
      {{"write", "drop", "drop.txt", "missing/out"},
       "out.txt",
       "hostfile: missing/out: cannot write: No such file or directory"},
      {{"write", "drop", "drop.txt", "/dev/full"},
       "out.txt",
       "hostfile: /dev/full: cannot write: No space left on device"},
      {{"print", "drop"}, "/dev/full", "hostfile: cannot write the description to standard output"},
  };
  ASSERT_EQ(runHostfile(dir, {"write", "drop", "drop.txt", "drop"}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " >" + c.output);
    Outcome outcome = runHostfile(dir, c.args, c.output);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.errors, c.message + "\n");
  }
}

}  // namespace
