/*
 * Splits redirections off the end of a command tail: parseRedirection starts at a given offset,
 * stores the file names by stream and cuts the tail back to what precedes the first sign. A
 * leading > in an output or error name marks appending. On failure the tail must stay unchanged,
 * which the second test checks.
 */
#include "kit/shell/redirection.h"

#include <gtest/gtest.h>

namespace {

TEST(RedirectionTest, PeelsTheStreamsOffTheTail) {
  const struct {
    const char* tail;
    // The scan begins at the sign here: offset 5 skips "SORT ".
    size_t start;
    const char* left;
    const char* input;
    const char* output;
    const char* error;
  } cases[] = {
      {"SORT <IN.TXT >OUT.TXT", 5, "SORT ", "IN.TXT", "OUT.TXT", ""},
      {"/C DIR >> LOG.TXT", 7, "/C DIR ", "", ">LOG.TXT", ""},
      {"X >&ERR.TXT", 2, "X ", "", "", "ERR.TXT"},
      {"X >&>ERR.TXT<\tIN", 2, "X ", "IN", "", ">ERR.TXT"},
      {"X >OUT;REST", 2, "X ", "", "OUT", ""},  // a name ends at a delimiter
      {"X <IN /R", 2, "X ", "IN", "", ""},      // what follows is no redirection
      {"<C:\\A\\IN.TXT", 0, "", "C:\\A\\IN.TXT", "", ""},
      {"X >OUT/B", 2, "X ", "", "OUT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    pc::Text tail = c.tail;
    kit::RedirectionNames names;
    ASSERT_TRUE(kit::parseRedirection(tail, c.start, names));
    EXPECT_EQ(tail, c.left);
    EXPECT_EQ(names[0], c.input);
    EXPECT_EQ(names[1], c.output);
    EXPECT_EQ(names[2], c.error);
  }
}

TEST(RedirectionTest, FailsOnASignWithoutANameOrAStreamGivenTwice) {
  for (const char* tail : {"PROG >", "PROG > ", "PROG >A >B", "PROG <A <B", "PROG >A >>B", "PROG >&A >&>B",
                           "PROG >;X", "PROG <"}) {
    SCOPED_TRACE(tail);
    pc::Text text = tail;
    kit::RedirectionNames names;
    // Offset 5 is just past "PROG ".
    EXPECT_FALSE(kit::parseRedirection(text, 5, names));
    EXPECT_EQ(text, tail);
  }
}

}  // namespace
