// The drop-file bridge: a door on the kit run by a BBS that writes a text
// drop file (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF) instead of the kit's own
// host files. Before the machine powers on, the bridge reads the BBS's
// file and writes the kit's files for the call into a private scratch
// directory, which PCEXPRESS then names; a line the BBS hands down becomes
// TESSEL_COM1. After the program, the caller's level and time go back into
// the BBS's file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/bridge/bbs_call.h"
#include "kit/bridge/drop_file_source.h"

namespace kit::bridge {

class DropFileBridge {
 public:
  DropFileBridge() = default;
  ~DropFileBridge();
  DropFileBridge(const DropFileBridge&) = delete;
  DropFileBridge& operator=(const DropFileBridge&) = delete;

  // Takes -F PATH out of the arguments, or looks in the host directory.
  // Without a BBS's drop file it does nothing. False with a message, before
  // anything reaches the caller, when the file or its line is unusable.
  bool start(std::vector<std::string>& arguments, std::string& error);
  // After the program: the level and time the kit wrote back go into the
  // BBS's file, the files the door wrote into the host directory go beside
  // the BBS's file, and the scratch directory goes. False with a message
  // when something could not be written.
  bool finish(std::string& error);
  bool active() const { return !scratch_.empty(); }

 private:
  bool prepareScratch(std::string& error);
  void removeScratch();
  std::string kitFile(const char* name) const;

  DropFileSource source_;
  std::string text_;  // the BBS's file as read
  BbsCall call_;
  uint8_t kitNode_ = 0;
  std::string scratch_;
};

}  // namespace kit::bridge
