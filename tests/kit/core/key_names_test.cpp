/*
 * Checks that a key number is named according to the side it came from. One table gives the number
 * and its source to keyName and compares the exact text: 163 is Alt-H from the local keyboard but
 * xA3 from the caller.
 */
#include "kit/core/key_names.h"

#include <gtest/gtest.h>

#include "kit/core/caller_io.h"

namespace {

using kit::KeySource;

TEST(KeyNamesTest, KeysAreNamedAsTheSideTheyCameFromMeansThem) {
  struct Case {
    uint8_t key;
    KeySource source;
    const char* name;
  };
  const Case cases[] = {
      {'a', KeySource::caller, "'a'"},
      {kit::key::kEnter, KeySource::caller, "Enter"},
      {kit::key::kEscape, KeySource::local, "Esc"},
      {1, KeySource::caller, "Ctrl-A"},
      {8, KeySource::caller, "Backspace"},
      {163, KeySource::local, "Alt-H"},
      {172, KeySource::local, "Alt-Z"},
      {144, KeySource::local, "Alt-Q"},
      {kit::key::kF1, KeySource::local, "F1"},
      {kit::key::kF1 + 9, KeySource::local, "F10"},
      {kit::key::kUp, KeySource::local, "Up"},
      {kit::key::kDelete, KeySource::local, "Delete"},
      {0xB3, KeySource::caller, "xB3"},  // a character of the caller's, not a key code
      {163, KeySource::caller, "xA3"},
  };
  // The sum kF1 + 9 gives F10, so the function keys must keep consecutive codes.
  for (const Case& c : cases) EXPECT_EQ(kit::keyName(c.key, c.source), c.name) << int(c.key);
}

}  // namespace
