/*
 * Turns a failed DOS call into one line of trace text. writeDosFailure joins the call, its file
 * and the error number, and takes the wording from dosErrorName, which searches a constant table.
 * Neither checks whether tracing is on; traceFailure does so before it calls.
 */
#include "pc/dos/dos_trace.h"

#include <string>

namespace pc {
namespace {

struct ErrorName {
  uint16_t error;
  std::string_view name;
};

// A code without a row here is still traced, but by number alone.
constexpr ErrorName kErrorNames[] = {
    {doserr::kInvalidFunction, "invalid function"},
    {doserr::kFileNotFound, "file not found"},
    {doserr::kPathNotFound, "path not found"},
    {doserr::kTooManyOpenFiles, "too many open files"},
    {doserr::kAccessDenied, "access denied"},
    {doserr::kInvalidHandle, "invalid handle"},
    {doserr::kArenaTrashed, "memory control blocks destroyed"},
    {doserr::kNotEnoughMemory, "not enough memory"},
    {doserr::kInvalidBlock, "invalid memory block"},
    {doserr::kBadEnvironment, "bad environment"},
    {doserr::kBadFormat, "bad format"},
    {doserr::kInvalidAccess, "invalid access code"},
    {doserr::kInvalidDrive, "invalid drive"},
    {doserr::kCurrentDirectory, "the current directory cannot be removed"},
    {doserr::kNoMoreFiles, "no more files"},
    {doserr::kSharingViolation, "sharing violation"},
    {doserr::kFileExists, "file exists"},
};

}  // namespace

std::string_view dosErrorName(uint16_t error) {
  for (const ErrorName& entry : kErrorNames)
    if (entry.error == error) return entry.name;
  return {};
}

// Error 2 from open on A.TXT reads: open A.TXT failed: error 2 (file not found). An empty file is
// left out.
void writeDosFailure(std::string_view call, std::string_view file, uint16_t error) {
  std::string text(call);
  if (!file.empty()) text += " " + std::string(file);
  text += " failed: error " + std::to_string(error);
  const std::string_view name = dosErrorName(error);
  if (!name.empty()) text += " (" + std::string(name) + ")";
  trace::write(trace::Topic::dos, text);
}

}  // namespace pc
