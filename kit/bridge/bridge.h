// The drop-file bridge: a door on the kit run by a BBS that writes a text
// drop file (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF) instead of the kit's own
// host files. Before the machine powers on, the bridge reads the BBS's
// file and writes the kit's files for the call into a private scratch
// directory, which PCEXPRESS then names; a line the BBS hands down becomes
// TESSEL_COM1's, with the port's options the sysop gave there. After the
// program, the caller's level and time go back into the BBS's file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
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
  // BBS's file while it is still the file read, the files the door wrote
  // into the host directory go beside the BBS's file, and the scratch
  // directory goes. A message, naming the file, for each thing not
  // written; none when all went.
  std::vector<std::string> finish();
  bool active() const { return !scratch_.empty(); }

 private:
  bool prepareScratch(std::string& error);
  // Writes bytes over the BBS's file when its path still leads to the file
  // read and that still holds what was read: a BBS that replaced or changed
  // it meanwhile (the next call on the node) keeps its own.
  bool writeBack(std::string_view bytes, std::string& error) const;
  // What differs in the file at the path (status) from the file read; its
  // text is compared too when it is open (fd). Nothing when none.
  std::optional<std::string> changeSinceRead(int fd, const struct stat& status) const;
  void removeScratch();
  std::string kitFile(const char* name) const;

  DropFileSource source_;
  std::string text_;  // the BBS's file as read
  // Which file that was: the write-back goes into it alone.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  BbsCall call_;
  uint8_t kitNode_ = 0;
  std::string scratch_;
};

}  // namespace kit::bridge
