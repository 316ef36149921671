/*
 * Writes messages to standard error as single lines, steered by one shared record. While that
 * record is held, messages queue in arrival order; the release writes them out and empties the
 * queue.
 */
#include "pc/host/sysop_report.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace pc {
namespace {

struct SysopReports {
  bool toStandardError = false;
  std::string programName;
  bool held = false;
  std::vector<std::string> waiting;
};

SysopReports reports;

void write(std::string_view message) {
  std::string line;
  if (!reports.programName.empty()) line = reports.programName + ": ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void reportToSysop(std::string_view message) {
  if (!reports.toStandardError) return;
  if (reports.held)
    reports.waiting.emplace_back(message);
  else
    write(message);
}

void sendSysopReports(bool toStandardError, std::string programName) {
  // Replacing the whole record also ends a hold and discards the queue, so a console still drawing
  // must hold reports again afterwards.
  reports = SysopReports{.toStandardError = toStandardError, .programName = std::move(programName)};
}

bool sysopReportsOnStandardError() { return reports.toStandardError; }

void holdSysopReports() { reports.held = true; }

void releaseSysopReports() {
  reports.held = false;
  for (const std::string& message : reports.waiting) write(message);
  reports.waiting.clear();
}

}  // namespace pc
