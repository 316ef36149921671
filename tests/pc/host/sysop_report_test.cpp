#include "pc/host/sysop_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class SysopReportTest : public testing::Test {
 protected:
  void TearDown() override { pc::sendSysopReports(false, ""); }
};

TEST_F(SysopReportTest, AReportIsOneLineAfterTheProgramsNameOrNothing) {
  struct Case {
    bool toStandardError;
    std::string programName;
    std::string written;
  };
  for (const Case& c : {Case{true, "keldmor", "keldmor: COM1: no caller\n"}, Case{true, "", "COM1: no caller\n"},
                        Case{false, "keldmor", ""}}) {
    pc::sendSysopReports(c.toStandardError, c.programName);
    CaptureStderr();
    pc::reportToSysop("COM1: no caller");
    EXPECT_EQ(GetCapturedStderr(), c.written) << c.programName << " " << c.toStandardError;
  }
}

TEST_F(SysopReportTest, HeldReportsWaitForTheReleaseInTheirOrder) {
  pc::sendSysopReports(true, "keldmor");
  pc::holdSysopReports();
  CaptureStderr();
  pc::reportToSysop("first");
  pc::reportToSysop("second");
  EXPECT_EQ(GetCapturedStderr(), "");
  CaptureStderr();
  pc::releaseSysopReports();
  pc::reportToSysop("third");
  EXPECT_EQ(GetCapturedStderr(), "keldmor: first\nkeldmor: second\nkeldmor: third\n");
}

TEST_F(SysopReportTest, NewSettingsDropWhatWasHeld) {
  pc::sendSysopReports(true, "keldmor");
  pc::holdSysopReports();
  pc::reportToSysop("from the last machine");
  pc::sendSysopReports(true, "keldmor");
  CaptureStderr();
  pc::releaseSysopReports();
  EXPECT_EQ(GetCapturedStderr(), "");
}

}  // namespace
