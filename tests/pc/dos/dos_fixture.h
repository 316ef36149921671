// A scratch directory per test, with a Dos whose C: is that directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pc/dos/dos.h"

// Tests name files relative to the scratch directory on the host side and reach the same files
// through C: on the DOS side.
class DosTest : public ::testing::Test {
 protected:
  DosTest() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array.
    char pattern[] = "/tmp/dos_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    root_ = made ? made : "";
  }
  ~DosTest() override {
    // Members are destroyed only after this body has run, so the Dos is released by hand before
    // its directory is removed.
    dos_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The configuration of a Dos whose C: is the scratch directory; each
  // further drive letter maps to a subdirectory of it (made here).
  pc::Dos::Config configFor(const std::vector<std::pair<char, std::string>>& drives = {},
                            std::vector<std::string> arguments = {},
                            std::vector<std::string> environment = {}) {
    pc::Dos::Config config;
    // Index 0 is A:, so C: is 2 and a letter such as D gives 3. Letters must be capitals, and an
    // empty string marks a drive without a directory.
    config.drives.assign(26, "");
    config.drives[2] = root_;
    for (const auto& [letter, directory] : drives) {
      makeDirectory(directory);
      config.drives[static_cast<size_t>(letter - 'A')] = path(directory);
    }
    config.arguments = std::move(arguments);
    config.environment = std::move(environment);
    return config;
  }

  // Replaces the Dos of an earlier call, which leaves references to that one dangling.
  pc::Dos& makeDos(const std::vector<std::pair<char, std::string>>& drives = {},
                   std::vector<std::string> arguments = {},
                   std::vector<std::string> environment = {}) {
    dos_ = std::make_unique<pc::Dos>(configFor(drives, std::move(arguments), std::move(environment)));
    return *dos_;
  }

  // Makes a default Dos on first use, so a test that needs drives, arguments or an environment
  // calls makeDos first.
  pc::Dos& dos() { return dos_ ? *dos_ : makeDos(); }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void makeDirectory(const std::string& relative) {
    std::error_code error;
    std::filesystem::create_directories(path(relative), error);
    ASSERT_FALSE(error) << relative;
  }

  void writeFile(const std::string& relative, const std::string& content) {
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << relative;
  }

  // A file that is missing reads as empty; exists tells the two apart.
  std::string readFile(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // lstat looks at the entry itself, so a link counts even when its target is gone.
  bool exists(const std::string& relative) const {
    struct stat st;
    return lstat(path(relative).c_str(), &st) == 0;
  }

  std::string root_;
  std::unique_ptr<pc::Dos> dos_;
};
