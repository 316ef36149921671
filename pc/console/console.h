// The physical monitor and keyboard behind the machine.
//
// The tty console shows video memory on the sysop's terminal (UTF-8, the
// code page 437 glyphs, the PC's 16 colours) and turns the terminal's key
// sequences into keystrokes. The headless console has no terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

class Keyboard;
class Video;

class Console {
 public:
  virtual ~Console() = default;
  // Descriptor to wait on for input, or -1.
  virtual int inputFd() const { return -1; }
  // Reads what the terminal has sent (without blocking) into the keyboard,
  // as far as the buffer has room: the rest waits, nothing is lost.
  virtual void takeInput(Keyboard& keyboard) { (void)keyboard; }
  // Whether typed keys wait for room in the keyboard buffer. They are no
  // reason to wake (inputFd() leaves them out), and every reason not to
  // sleep once the program has made room.
  virtual bool keysWaiting() const { return false; }
  // Milliseconds until the console has work of its own due (a key sequence
  // cut short to be taken as it stands), for which the idle call wakes; -1
  // for none.
  virtual int64_t millisToNextDue() const { return -1; }
  // Brings the terminal up to date with video memory and the cursor.
  virtual void render(const Video& video) { (void)video; }
  // Sounds the terminal's bell.
  virtual void beep() {}
  // Whether beep() reaches anyone's ears.
  virtual bool sounds() const { return false; }
  // Gives the terminal to a child program and takes it back afterwards.
  virtual void suspend() {}
  virtual void resume() {}
  // Leaves the terminal as it was found; safe to call more than once.
  virtual void restore() {}
  // Once restored for good: shows the lines of text (the final screen) on
  // the terminal, below what it showed before the machine took it, as the
  // machine's own screen is gone. False when there is no terminal.
  virtual bool showAfterRestore(std::string_view lines) {
    (void)lines;
    return false;
  }
};

// The machine's console, which power-on chooses.
Console& console();
void setConsole(std::unique_ptr<Console> console);

}  // namespace pc
