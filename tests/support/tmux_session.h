// Test support: the sysop's terminal played by tmux, which runs a command
// in an 80x25 window, presses keys and reads the screen back.
#pragma once

#include <string>

namespace support {

class TmuxSession {
 public:
  // Each session has a server of its own: a new session on the socket of
  // one just killed may reach that server while it is still going away.
  explicit TmuxSession(const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Presses keys by tmux's names ("Right", "M-z", "Enter", "h i").
  void press(const std::string& keys);
  // Types the text as it stands, a character a key.
  void type(const std::string& text);
  std::string screen();
  // Waits until the screen shows text; false when it never did.
  bool waitFor(const std::string& text);
  // Waits until the screen no longer shows text; false when it still does.
  bool waitForGone(const std::string& text);

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  static inline int sessions = 0;
  std::string socket_;
};

// Runs a shell command and returns what it printed.
std::string shell(const std::string& command);
// The text in single quotes for the shell.
std::string shellQuoted(const std::string& text);

}  // namespace support
