// Test support: a program on a real terminal, in a tmux session of its own
// that the test presses keys in and reads the screen of.
#pragma once

#include <string>

namespace support {

// Runs a shell command and returns what it printed.
std::string shell(const std::string& command);

class TmuxSession {
 public:
  // Runs command on an 80x25 terminal. Each session has a server of its
  // own: a new session on the socket of one just killed may reach that
  // server while it is still going away.
  explicit TmuxSession(const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Presses keys as tmux names them ("F1", "S-Up", "C-]", "h i").
  void press(const std::string& keys);
  // The screen as text, a line per row, trailing blanks removed.
  std::string screen();
  // Waits until the screen shows text; false when it never did.
  bool waitFor(const std::string& text);

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  static inline int sessions = 0;
  std::string socket_;
};

}  // namespace support
