// A door for the receiving tests, built on the kit as a door author builds
// one: it asks the caller to start the upload, takes it into the folder
// RECEIVE_DIR names, within the limits RECEIVE_LARGEST, RECEIVE_TOTAL
// (bytes), RECEIVE_RESUME and RECEIVE_REPLACE (1 allows) give, and tells
// the caller what came, a line a file, at the caller's "R" once the
// caller's program has ended; "Q" ends the call.
#include <tessel/tessel.h>

#include <cstdlib>
#include <string>

namespace {

int32_t number(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
}

const char* fateName(kit::FileFate fate) {
  switch (fate) {
    case kit::FileFate::received: return "received";
    case kit::FileFate::skipped: return "skipped";
    case kit::FileFate::failed: return "failed";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const char* directory = std::getenv("RECEIVE_DIR");
  const std::string folder = directory != nullptr ? directory : "";
  kit::ReceiveLimits limits;
  limits.largestFile = number("RECEIVE_LARGEST");
  limits.totalBytes = number("RECEIVE_TOTAL");
  limits.mayResume = number("RECEIVE_RESUME") == 1;
  limits.mayReplace = number("RECEIVE_REPLACE") == 1;
  return kit::runDoorProgram(argc, argv, "receive_door", [&] {
    kit::initialiseUnits();
    kit::kitStartUp();
    kit::sendLine("Start your upload now.");
    const kit::ReceivedFiles got = kit::receiveFilesFromCaller(folder, limits);
    // The caller's program has the line until it ends, and may leave some
    // of its traffic behind: the report waits for the caller's "R".
    while (kit::waitKey() != 'R') {
    }
    kit::newLine();
    for (const kit::ReceivedFile& file : got.files)
      kit::sendLine("FILE [" + file.name.str() + "] " + fateName(file.fate) + " " + std::to_string(file.size) +
                    " from " + std::to_string(file.startedAt));
    kit::sendLine(got.complete ? "UPLOAD COMPLETE" : "UPLOAD INCOMPLETE");
    while (kit::waitKey() != 'Q') {
    }
    kit::endCall();
  });
}
