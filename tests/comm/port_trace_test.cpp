/*
 * Checks that changes of the comm status are written to the port trace, each code with its meaning
 * where it has one. The test sets a series of codes between starting and stopping the trace, then
 * searches the file for the expected lines in order.
 */
#include "comm/port_trace.h"

#include <gtest/gtest.h>

#include "comm/comm_status.h"
#include "machine_harness.h"

namespace {

TEST(PortTraceTest, StatusCodesAreTracedWithTheirMeaningWhenTheyChange) {
  support::TempDir dir;
  ASSERT_TRUE(pc::trace::start({dir.file("port.trace"), pc::trace::topicBit(pc::trace::Topic::port)}));
  comm::setCommStatus(comm::status::kTimeout);
  comm::setCommStatus(comm::status::kTimeout);  // a poll that finds the same again
  comm::setCommStatus(comm::status::kSuccess);
  // The sum is 12923: a reported code keeps the text of the plain code 2923.
  comm::setCommStatus(comm::status::kTimeout + comm::status::kReported);
  comm::setCommStatus(comm::status::kBaudRange);
  comm::setCommStatus(9902);  // a code of the layers above
  pc::trace::stop();
  comm::setCommStatus(comm::status::kSuccess);
  const std::string trace = dir.read("port.trace");
  const char* expected[] = {"port     status 2923: timed out\n", "port     status 12923: timed out\n",
                            "port     status 18903: rate out of range\n", "port     status 9902\n"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = trace.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after " << at << " in\n" << trace;
    // Moving past each match enforces the order while letting other lines stand between.
    at = found + 1;
  }
  EXPECT_EQ(trace.find("status 2923", trace.find("status 2923") + 1), std::string::npos) << "once:\n"
                                                                                         << trace;
}

}  // namespace
