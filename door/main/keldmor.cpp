// The logon-mode door's program: the door run on the kit's machine.
#include "door/logon_mode.h"
#include "kit/bridge/door_program.h"

int main(int argc, char** argv) {
  return kit::runDoorProgram(argc, argv, "keldmor", [] { door::logonModeMain(); });
}
