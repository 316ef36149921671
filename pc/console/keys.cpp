#include "pc/console/keys.h"

#include <termkey.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "pc/chips/memory.h"
#include "pc/console/cp437.h"

namespace pc {
namespace {

// The PC's main keys, row by row from the digits down, unshifted and
// shifted, with the scan code of the row's first key (US layout).
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  uint8_t firstScan;
};
constexpr KeyRow kKeyRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 2},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
};
constexpr uint8_t kSpaceScan = 57;
// Alt with the digit row gives scan codes 120..131 instead.
constexpr uint8_t kAltDigitScan = 120;

struct MainKey {
  uint8_t scan;
  bool shifted;
  bool digitRow;
};

std::optional<MainKey> mainKey(long c) {
  if (c == ' ') return MainKey{kSpaceScan, false, false};
  if (c <= ' ' || c >= 0x7F) return std::nullopt;
  for (const KeyRow& row : kKeyRows) {
    for (bool shifted : {false, true}) {
      std::size_t at = (shifted ? row.shifted : row.plain).find(static_cast<char>(c));
      if (at != std::string_view::npos) {
        return MainKey{static_cast<uint8_t>(row.firstScan + at), shifted, &row == kKeyRows};
      }
    }
  }
  return std::nullopt;
}

bool isLetter(long c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

uint8_t flagsOf(int modifiers) {
  uint8_t flags = 0;
  if (modifiers & TERMKEY_KEYMOD_SHIFT) flags |= shift::kLeftShift;
  if (modifiers & TERMKEY_KEYMOD_CTRL) flags |= shift::kCtrl;
  if (modifiers & TERMKEY_KEYMOD_ALT) flags |= shift::kAlt;
  return flags;
}

// Alt before Ctrl before Shift, as the BIOS picks the form of a key.
enum Form { kPlain, kShifted, kControl, kAlternate };
Form formOf(uint8_t flags) {
  if (flags & shift::kAlt) return kAlternate;
  if (flags & shift::kCtrl) return kControl;
  if (flags & shift::kLeftShift) return kShifted;
  return kPlain;
}

// A typed character. Alt with a letter or the digit row and Ctrl with a
// letter or @[\]^_ give what the PC gives for them; other combinations
// give the character itself, the modifiers showing only in the flags.
void characterKey(long c, uint8_t flags, std::vector<Keystroke>& out) {
  std::optional<MainKey> key = mainKey(c);
  if (key && (flags & shift::kAlt)) {
    if (isLetter(c)) {
      out.push_back({0, key->scan, flags});
      return;
    }
    if (key->digitRow && !key->shifted) {
      out.push_back({0, static_cast<uint8_t>(kAltDigitScan + key->scan - kKeyRows[0].firstScan), flags});
      return;
    }
  }
  if (flags & shift::kCtrl) {
    // Terminals send NUL for Ctrl+Space and Ctrl+@, and ^H for Backspace.
    if (c == ' ') c = '@';
    if (c == 'h' || c == 'H') {
      out.push_back({8, 14, flags});
      return;
    }
    if ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z')) {
      key = mainKey(c);
      out.push_back({static_cast<uint8_t>(c & 0x1F), key->scan, flags});
      return;
    }
  }
  if (key) {
    if (key->shifted) flags |= shift::kLeftShift;
    out.push_back({static_cast<uint8_t>(c), key->scan, flags});
  } else if (std::optional<uint8_t> b = cp437::fromUnicode(static_cast<char32_t>(c))) {
    out.push_back({*b, 0, flags});  // as typed on the numeric keypad with Alt
  }
}

// Function keys. Terminals report modified function keys as higher
// numbers: F13..F24 are Shift+F1..F12, then Ctrl, Ctrl+Shift, Alt and
// Alt+Shift in blocks of 12. The Linux console instead sends F11..F20 for
// Shift+F1..F10, so there F13..F20 are Shift+F3..F10 and Shift+F1/F2 cannot
// be told from F11/F12.
void functionKey(int number, uint8_t flags, bool linuxConsole, std::vector<Keystroke>& out) {
  constexpr uint8_t kBlockFlags[] = {0,
                                     shift::kLeftShift,
                                     shift::kCtrl,
                                     shift::kCtrl | shift::kLeftShift,
                                     shift::kAlt,
                                     shift::kAlt | shift::kLeftShift};
  int base = number;
  if (linuxConsole && number >= 13 && number <= 20) {
    base = number - 10;
    flags |= shift::kLeftShift;
  } else if (!linuxConsole && number > 12) {
    std::size_t block = static_cast<std::size_t>(number - 1) / 12;
    if (block >= std::size(kBlockFlags)) return;
    base = (number - 1) % 12 + 1;
    flags |= kBlockFlags[block];
  }
  if (base < 1 || base > 12) return;
  constexpr uint8_t kF1Scan[] = {59, 84, 94, 104};  // plain, Shift, Ctrl, Alt
  constexpr uint8_t kF11Scan[] = {133, 135, 137, 139};
  Form form = formOf(flags);
  uint8_t scan = base <= 10 ? kF1Scan[form] + base - 1 : kF11Scan[form] + base - 11;
  out.push_back({0, scan, flags});
}

// The cursor and editing keys: scan code, and the Ctrl form where the PC
// has one (the others keep their scan code and show Ctrl in the flags).
struct EditKey {
  TermKeySym sym;
  uint8_t scan;
  uint8_t ctrlScan;
};
constexpr EditKey kEditKeys[] = {
    // Find and Select are the VT220 names of the keys where Home and End
    // sit: ESC [1~ and ESC [4~ under some terminal types.
    {TERMKEY_SYM_HOME, 71, 119},     {TERMKEY_SYM_FIND, 71, 119},   {TERMKEY_SYM_UP, 72, 0},
    {TERMKEY_SYM_PAGEUP, 73, 132},   {TERMKEY_SYM_LEFT, 75, 115},   {TERMKEY_SYM_RIGHT, 77, 116},
    {TERMKEY_SYM_END, 79, 117},      {TERMKEY_SYM_SELECT, 79, 117}, {TERMKEY_SYM_DOWN, 80, 0},
    {TERMKEY_SYM_PAGEDOWN, 81, 118}, {TERMKEY_SYM_INSERT, 82, 0},   {TERMKEY_SYM_DELETE, 83, 0},
};

void symbolKey(TermKeySym sym, uint8_t flags, std::vector<Keystroke>& out) {
  switch (sym) {
    case TERMKEY_SYM_ENTER: out.push_back({13, 28, flags}); return;
    case TERMKEY_SYM_BACKSPACE: out.push_back({8, 14, flags}); return;
    case TERMKEY_SYM_TAB:
      out.push_back({static_cast<uint8_t>(flags & shift::kLeftShift ? 0 : 9), 15, flags});
      return;
    case TERMKEY_SYM_ESCAPE:
      // ESC ESC is two presses of Esc far more often than Alt+Esc.
      if (flags & shift::kAlt) out.push_back({27, 1, 0});
      out.push_back({27, 1, static_cast<uint8_t>(flags & ~shift::kAlt)});
      return;
    default: break;
  }
  for (const EditKey& key : kEditKeys) {
    if (key.sym == sym) {
      bool ctrlForm = formOf(flags) == kControl && key.ctrlScan != 0;
      out.push_back({0, ctrlForm ? key.ctrlScan : key.scan, flags});
      return;
    }
  }
}

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsi = 0x9B;  // the one-byte CSI, which termkey takes too
// ESCs in a row that termkey is given before it must read what it holds:
// two, as some terminals send Alt+Esc and Alt with a cursor key.
constexpr int kMostEscsInARow = 2;
// A key's sequence is a few bytes; a longer one is not a key.
constexpr std::size_t kLongestSequence = 32;

// The byte that ends a CSI sequence, as termkey finds it.
bool isFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7F; }

std::string_view introOf(std::string_view sequence) {
  return sequence.substr(0, static_cast<uint8_t>(sequence.front()) == kEsc ? 2 : 1);
}

// Whether every parameter of a CSI sequence (digits and ';') is at most the
// largest character code.
bool parametersWithinCharacterCodes(std::string_view parameters) {
  constexpr uint32_t kLargestCharacterCode = 0x10FFFF;
  uint32_t value = 0;
  for (char c : parameters) {
    value = c == ';' ? 0 : value * 10 + static_cast<uint32_t>(c - '0');
    if (value > kLargestCharacterCode) return false;
  }
  return true;
}

// What termkey is given in place of a sequence it would misread: a CSI
// sequence with the same introducer that termkey reads safely, as no key.
std::string noKeyInPlaceOf(std::string_view sequence) { return std::string(introOf(sequence)) + "0~"; }

// libtermkey 0.22 misreads CSI sequences that no key sends. With any byte
// but digits and ';' before the final byte (the initial and intermediate
// bytes of mouse and terminal reports) it looks the final byte up past the
// end of its tables: a crash, or a key of no known type. A '~' or 'u'
// sequence without its first parameter makes it read a parameter it never
// set, and so does a '~' sequence whose first parameter is 27 (a key given
// with its modifiers and character) without all three, or with one empty.
// A mouse report ('M') may take the bytes after it as its own, which would
// hide a sequence that follows from this check. A parameter too large for its int
// wraps, and a character code that wraps below 0 is looked up far outside
// its tables: no key has a parameter above the largest character code.
bool termkeyReadsSafely(std::string_view sequence) {
  sequence.remove_prefix(introOf(sequence).size());
  const char finalByte = sequence.back();
  const std::string_view parameters = sequence.substr(0, sequence.size() - 1);
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return false;
  if (!parametersWithinCharacterCodes(parameters)) return false;
  const bool firstMissing = parameters.empty() || parameters.front() == ';';
  if (finalByte == 'M' || (firstMissing && (finalByte == '~' || finalByte == 'u'))) return false;
  if (finalByte != '~') return true;
  const std::string_view first = parameters.substr(0, parameters.find(';'));
  const bool keyWithModifiers = first.find_first_not_of('0') != std::string_view::npos &&
                                first.substr(first.find_first_not_of('0')) == "27";
  if (!keyWithModifiers) return true;
  // 27;modifiers;character, each of the three given.
  const std::size_t second = parameters.find(';') + 1;
  const std::size_t third = parameters.find(';', second);
  return third != std::string_view::npos && third > second && third + 1 < parameters.size() &&
         parameters[third + 1] != ';';
}

// UTF-8 continuation bytes that follow a byte, counted afresh at a lead byte.
int continuationsAfter(uint8_t b, int due) {
  if (b >= 0x80 && b <= 0xBF) return due > 0 ? due - 1 : 0;
  if (b >= 0xC0 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF7) return 3;
  return 0;
}

}  // namespace

KeyDecoder::KeyDecoder(const std::string& term)
    : termkey_(termkey_new_abstract(term.c_str(), TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP)),
      linuxConsole_(term.rfind("linux", 0) == 0) {
  if (termkey_ == nullptr) std::abort();  // out of memory
}

KeyDecoder::~KeyDecoder() { termkey_destroy(termkey_); }

int KeyDecoder::waitMillis() const { return termkey_get_waittime(termkey_); }

std::vector<Keystroke> KeyDecoder::feed(std::string_view bytes) {
  std::string ready;
  for (char byte : bytes) screen(static_cast<uint8_t>(byte), ready);
  std::vector<Keystroke> out;
  push(ready, out);
  return out;
}

void KeyDecoder::screen(uint8_t byte, std::string& ready) {
  if (discarding_) {
    discarding_ = !isFinalByte(byte);
    return;
  }
  bool afterEsc = false;
  if (held_.size() == 1 && static_cast<uint8_t>(held_[0]) == kEsc) {
    if (byte == '[') {
      held_ += '[';
      return;
    }
    // Not a CSI sequence: termkey takes the ESC with the key after it.
    ready += held_;
    held_.clear();
    afterEsc = true;
  } else if (!held_.empty()) {
    held_ += static_cast<char>(byte);
    if (isFinalByte(byte)) {
      ready += termkeyReadsSafely(held_) ? held_ : noKeyInPlaceOf(held_);
      held_.clear();
    } else if (held_.size() > kLongestSequence) {
      ready += noKeyInPlaceOf(held_);
      held_.clear();
      discarding_ = true;
    }
    return;
  }
  // After ESC O termkey takes the next byte as it is, never as the start
  // of a UTF-8 character.
  const bool rawByte = std::exchange(rawByteDue_, afterEsc && byte == 'O');
  if (byte == kEsc || (byte == kCsi && utf8Continuations_ == 0)) {
    held_ = static_cast<char>(byte);
    utf8Continuations_ = 0;
    return;
  }
  utf8Continuations_ = rawByte ? 0 : continuationsAfter(byte, utf8Continuations_);
  ready += static_cast<char>(byte);
}

// Byte by byte, so that what termkey holds never depends on where the
// terminal's reads ended.
void KeyDecoder::push(std::string_view bytes, std::vector<Keystroke>& out) {
  for (char byte : bytes) {
    if (static_cast<uint8_t>(byte) == kEsc) {
      // termkey reads a run of ESCs as one key with ever more Alt, and a
      // run of some hundred reads past its buffer: more than two in a row
      // are Esc pressed again and again (an Alt+key keeps its two).
      if (escsPending_ == kMostEscsInARow) {
        collect(true, out);
        escsPending_ = 0;
      }
      ++escsPending_;
    } else {
      escsPending_ = 0;
    }
    if (termkey_get_buffer_remaining(termkey_) == 0) collect(true, out);  // full of an unfinished sequence
    termkey_push_bytes(termkey_, &byte, 1);
    collect(false, out);
  }
}

std::vector<Keystroke> KeyDecoder::flush() {
  std::vector<Keystroke> out;
  // An unfinished sequence is taken as the keys it starts with.
  push(std::exchange(held_, std::string()), out);
  escsPending_ = 0;
  discarding_ = false;
  rawByteDue_ = false;
  utf8Continuations_ = 0;
  collect(true, out);
  return out;
}

void KeyDecoder::collect(bool force, std::vector<Keystroke>& out) {
  TermKeyKey key;
  TermKeyResult result;
  while ((result = force ? termkey_getkey_force(termkey_, &key) : termkey_getkey(termkey_, &key)) ==
         TERMKEY_RES_KEY) {
    const std::optional<uint8_t> prefixFlags = std::exchange(linuxFunctionPrefix_, std::nullopt);
    uint8_t flags = flagsOf(key.modifiers);
    switch (key.type) {
      case TERMKEY_TYPE_UNICODE:
        // The Linux console's F1..F5 are ESC [ [ A..E; termkey knows them
        // only under TERM=linux, so they are caught here for any TERM. An
        // ESC before them (Alt) may have come with the prefix.
        if (prefixFlags && key.code.codepoint >= 'A' && key.code.codepoint <= 'E') {
          functionKey(static_cast<int>(key.code.codepoint - 'A' + 1), flags | *prefixFlags, linuxConsole_,
                      out);
        } else {
          characterKey(key.code.codepoint, flags, out);
        }
        break;
      case TERMKEY_TYPE_FUNCTION: functionKey(key.code.number, flags, linuxConsole_, out); break;
      case TERMKEY_TYPE_KEYSYM: symbolKey(key.code.sym, flags, out); break;
      case TERMKEY_TYPE_UNKNOWN_CSI: {
        long args[16];
        std::size_t count = std::size(args);
        unsigned long command = 0;
        if (termkey_interpret_csi(termkey_, &key, args, &count, &command) == TERMKEY_RES_KEY &&
            command == '[')
          linuxFunctionPrefix_ = flags;
        break;
      }
      default: break;  // mouse and terminal reports: not keys
    }
  }
  waiting_ = result == TERMKEY_RES_AGAIN;
}

}  // namespace pc
