/*
 * Edits one line in memory while keeping the caller's screen in step. Each key goes from the read
 * loop to the editor, which changes the text, sends the changed tail again and backs the cursor
 * into place. This works only while cursor_ matches the column where the caller's cursor really
 * stands.
 */
#include "line_input.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace wall {
namespace {

constexpr uint8_t kBackspace = 8;
// What many terminals send for Backspace.
constexpr uint8_t kRubout = 127;

// Leaves out control codes, 127 and everything above it.
bool printable(uint8_t key) { return key >= ' ' && key < kRubout; }

class LineEditor {
 public:
  explicit LineEditor(std::size_t width) : width_(width) {}

  // Acts on the key; false once it was Enter.
  bool take(uint8_t key) {
    switch (key) {
      case kit::key::kEnter: return false;
      case kBackspace:
      case kRubout:
        if (cursor_ != 0) erase(cursor_ - 1);
        break;
      case kit::key::kDelete:
        if (cursor_ != text_.size()) erase(cursor_);
        break;
      case kit::key::kLeft: moveTo(cursor_ == 0 ? 0 : cursor_ - 1); break;
      case kit::key::kRight: moveTo(std::min(cursor_ + 1, text_.size())); break;
      case kit::key::kHome: moveTo(0); break;
      case kit::key::kEnd: moveTo(text_.size()); break;
      case kit::key::kEscape: clear(); break;
      default:
        // Once the line holds width_ characters, further ones are dropped without an echo.
        if (printable(key) && text_.size() < width_) insert(static_cast<char>(key));
        break;
    }
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  // The caller's cursor to that column of the line.
  void moveTo(std::size_t column) {
    // Going left needs just the count, so cursor_ may stand past the text here; going right
    // resends characters, so column must lie within it.
    if (column < cursor_)
      kit::sendTextAsIs(std::string(cursor_ - column, '\b'));
    else
      kit::sendTextAsIs(std::string_view(text_).substr(cursor_, column - cursor_));
    cursor_ = column;
  }
  // The line from the column on drawn again, with blanks over what it lost.
  void redrawFrom(std::size_t column, std::size_t lost) {
    // Draws from where the cursor already is, so callers move to the column first.
    kit::sendTextAsIs(text_.substr(column) + std::string(lost, ' '));
    cursor_ = text_.size() + lost;
  }
  // X typed after the a of "abc" sends "Xbc", then two backspaces to stand after the X.
  void insert(char ch) {
    const std::size_t at = cursor_;
    text_.insert(at, 1, ch);
    redrawFrom(at, 0);
    moveTo(at + 1);
  }
  void erase(std::size_t at) {
    // Backspace at the end of "abcd" sends a backspace, a blank over the d, and another backspace.
    moveTo(at);
    text_.erase(at, 1);
    redrawFrom(at, 1);
    moveTo(at);
  }
  void clear() {
    moveTo(0);
    // Taken before the text goes, as it sets how many blanks to send.
    const std::size_t lost = text_.size();
    text_.clear();
    redrawFrom(0, lost);
    moveTo(0);
  }

  std::size_t width_;
  std::string text_;
  std::size_t cursor_ = 0;
};

}  // namespace

pc::Text readLine(std::size_t width) {
  LineEditor editor(width);
  while (editor.take(kit::getKey())) {
  }
  return editor.text();
}

}  // namespace wall
