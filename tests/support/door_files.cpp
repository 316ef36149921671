/*
 * Lays out a scratch directory the door can run in and builds the shell line that starts it there.
 * The remote flag marks the drop file's call as local or not and decides whether a host
 * configuration is written. The command relies on the same two directory names, so the setup comes
 * first.
 */
#include "door_files.h"

#include <sys/stat.h>

#include "host_files.h"
#include "process.h"

namespace support {

void writeDoorSetup(const TempDir& dir, int16_t minutesLeft, bool remote) {
  // TempDir::write makes no directories and reports no failure, so both must exist before the
  // first file goes in.
  mkdir(dir.file("bbs").c_str(), 0755);
  mkdir(dir.file("door").c_str(), 0755);
  kit::DropFileRecord record;
  record.setStringAt(kit::DropFileRecord::kUserName, 30, "JOHN DOE");
  record.setSecurityLevel(100);
  record.setMinutesLeft(minutesLeft);
  record.setWordAt(kit::DropFileRecord::kScreenLength, 25);
  record.setFlagAt(kit::DropFileRecord::kAnsi, true);
  record.setFlagAt(kit::DropFileRecord::kLocal, !remote);
  record.setByteAt(kit::DropFileRecord::kComPort, 1);
  record.setLongAt(kit::DropFileRecord::kConnectRate, 38400);
  record.setByteAt(1500, 0x5A);  // a byte the kit does not use
  dir.write("bbs/PCEDOOR.DA0", std::string(reinterpret_cast<const char*>(record.bytes()), record.kSize));
  if (remote) {
    kit::HostConfigRecord config;
    config.setStringAt(kit::HostConfigRecord::kBoardName, 30, "TEST BOARD");
    dir.write("bbs/EXPRESS.CF0", std::string(reinterpret_cast<const char*>(config.bytes()), config.kSize));
  }
  std::vector<std::string> fast, slow;
  for (int i = 1; i <= 28; ++i) {
    fast.push_back("FAST " + std::to_string(i));
    slow.push_back("SLOW " + std::to_string(i));
  }
  dir.write("door/KELD!MOR.CFG", "Y\r\n10\r\n");
  dir.write("door/KELD!MOR.FST", crlfLines(fast));
  dir.write("door/KELD!MOR.SLW", crlfLines(slow));
  dir.write("door/KELD!MOR.ANS", "\x1B[0;1;33mPick your logon\r\n");
}

std::string sysopDoorCommand(const TempDir& dir, int port, const std::string& settings) {
  // settings is pasted straight before PCEXPRESS=, so each entry needs its trailing space. The
  // semicolon shows EXIT after a failing door too.
  return "cd " + dir.file("door") + " && " + settings + "PCEXPRESS=" + dir.file("bbs") +
         " TERM=tmux-256color TESSEL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw " + doorBinary() +
         "; echo EXIT=$?; exec sleep infinity";
}

}  // namespace support
