// The smallest door: it greets the caller the drop file names, with the
// kit's version, and ends.
#include <tessel/tessel.h>

#include <string>

int main(int argc, char** argv) {
  return kit::runDoorProgram(argc, argv, "hello_door", [] {
    kit::kitStartUp();
    std::string greeting = "Hello, ";
    greeting += kit::doorState().dropFile.userName();
    greeting += ", from a door on TESSEL " TESSEL_VERSION ".";
    kit::sendLine(greeting);
    pc::halt(0);
  });
}
