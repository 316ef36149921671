// Reports to the sysop: what the machine and the kit have to tell besides
// the local screen (a screen dump that could not be written, a host file
// found unusable, a caller that cannot come). Power-on says where they go.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Tells the sysop something the local screen does not show: one line on
// standard error after the program's name, while reports go there; else
// nothing.
void reportToSysop(std::string_view message);

// From now on reports go to standard error, after the program's name (none
// when empty), or nowhere; reports still held are dropped.
void sendSysopReports(bool toStandardError, std::string programName);
bool sysopReportsOnStandardError();
// While a console draws on the sysop's terminal, which may be standard
// error too, reports wait; releasing them writes those that waited.
void holdSysopReports();
void releaseSysopReports();

}  // namespace pc
