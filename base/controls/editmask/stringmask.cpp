// String masks (type 1): placeholders, literals and case conversion.
#include <algorithm>
#include <cwctype>

#include "base/controls/editmask/masks.h"
#include "base/strings/kvstgstr.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"

namespace kvshared::editmask {

namespace {
bool placeholder(char16_t m) {
  return m == u'!' || m == u'#' || m == u'0' || m == u'A' || m == u'X' || m == u'^' || m == u'a' || m == u'x';
}
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_alnum(char16_t c) { return std::iswalnum(static_cast<std::wint_t>(c)) != 0; }
// A text that a key changed: setting it clears the edit's modification
// flag, so the edit is marked modified again for its owner to hear of it.
void change_text(EMC* c, const std::u16string& text) {
  set_text(c, text);
  mark_modified(c);
}
}  // namespace

StringMask::StringMask(EMC* c, const char16_t* mask) {
  std::u16string m = mask ? std::u16string(mask).substr(0, 255) : std::u16string();
  std::u16string parsed;
  if (!ParseMask(c, m.c_str(), &parsed)) {
    parsed = default_string_mask();
    ParseMask(c, parsed.c_str(), &parsed);
  }
  mask_ = parsed;
}

std::int32_t StringMask::ParseMask(EMC*, const char16_t* mask, std::u16string* out) {
  if (!mask || !mask[0]) return 0;
  std::vector<char16_t> positions, literals;
  std::int32_t lit = 0;
  for (const char16_t* p = mask; *p; ++p) {
    if (*p == u'~') {
      if (!p[1]) return 0;  // a single "~" at the end
      ++p;
      positions.push_back(0);
      literals.push_back(*p);
      lit = 1;
    } else if (placeholder(*p)) {
      positions.push_back(*p);
      literals.push_back(0);
    } else {
      positions.push_back(0);
      literals.push_back(*p);
      lit = 1;
    }
  }
  positions_ = positions;
  literals_ = literals;
  literal = lit;
  if (out) *out = mask;
  return 1;
}

std::u16string StringMask::format_text(EMC* c, const std::u16string& data) {
  if (mask_.empty()) return data;
  if (codeTableSpin && codeTable) {
    const std::u16string* d = code_display_of(codeTable, data.c_str());
    return d ? *d : std::u16string();
  }
  const EMDataFormat& f = format_of(c);
  const bool blankFill = literal && std::all_of(data.begin(), data.end(), [](char16_t ch) { return ch == u' '; });
  std::u16string out;
  std::size_t j = 0;
  bool homeSet = false;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const char16_t m = positions_[i];
    if (!m) {
      out.push_back(literals_[i]);
      continue;
    }
    if (!homeSet) {
      c->home = static_cast<std::int32_t>(out.size());
      homeSet = true;
    }
    if (!literal && j >= data.size()) break;
    if (blankFill || j >= data.size()) {
      out.push_back(u' ');
      continue;
    }
    const char16_t ch = data[j++];
    switch (m) {
      case u'!':
        out.push_back(kvstg_ansitoupper(ch));
        break;
      case u'^':
        out.push_back(kvstg_ansitolower(ch));
        break;
      case u'#':
      case u'0':
        out.push_back(is_digit(ch) || ch == f.decimal || ch == f.thousands || ch == u' ' ? ch : u' ');
        break;
      case u'A':
      case u'a':
        out.push_back(is_alnum(ch) ? ch : u' ');
        break;
      default:
        out.push_back(ch);
        break;
    }
  }
  if (!homeSet) c->home = 0;
  return out;
}

std::u16string StringMask::strip(const std::u16string& display) const {
  if (!literal) return display;
  std::u16string out;
  for (std::size_t i = 0; i < display.size() && i < positions_.size(); ++i) {
    if (positions_[i]) out.push_back(display[i]);
  }
  return out;
}

char16_t* StringMask::FormatData(EMC* c, const void* value) {
  const auto* data = static_cast<const char16_t*>(value);
  return pool_copy(c, format_text(c, data ? data : u""));
}

std::int32_t StringMask::SetData(EMC* c, const void* value) {
  const auto* data = static_cast<const char16_t*>(value);
  const std::u16string shown = format_text(c, data ? data : u"");
  set_text(c, shown);
  caret_home(c);
  return 1;
}

std::int32_t StringMask::SetDataString(EMC* c, const char16_t* text) {
  set_text(c, u"");
  return SetData(c, text);
}

char16_t* StringMask::GetData(EMC* c) { return pool_copy(c, snapshot(c).text); }

void* StringMask::GetValue(EMC* c) {
  const std::u16string text = snapshot(c).text;
  if (codeTableSpin && codeTable) {
    const std::u16string* d = code_data_of(codeTable, text.c_str());
    return pool_copy(c, d ? *d : std::u16string());
  }
  return pool_copy(c, strip(text));
}

char16_t StringMask::MaskCharAt(EMC*, const std::u16string&, std::int32_t position) {
  if (position < 0 || static_cast<std::size_t>(position) >= positions_.size()) return 0;
  return positions_[static_cast<std::size_t>(position)];
}

std::int32_t StringMask::IsPlaceholder(EMC*, char16_t ch) { return placeholder(ch) ? 1 : 0; }

std::int32_t StringMask::IsValidChar(EMC*, char16_t ch, char16_t m) {
  switch (m) {
    case u'!':
    case u'^':
    case u'X':
    case u'x':
      return 1;
    case u'#':
    case u'0':
      return is_digit(ch);
    case u'A':
    case u'a':
      return is_alnum(ch);
    default:
      return 0;
  }
}

std::int32_t StringMask::steps_right_from(std::int32_t k) const {
  const auto full = static_cast<std::int32_t>(positions_.size());
  std::int32_t n = 1;
  for (std::int32_t i = k + 1; i < full && !positions_[static_cast<std::size_t>(i)]; ++i) ++n;
  return n;
}

std::int32_t StringMask::StepsRight(EMC* c) {
  Snapshot s = snapshot(c);
  const auto full = static_cast<std::int32_t>(positions_.size());
  if (s.start >= full && static_cast<std::int32_t>(s.text.size()) >= full) {
    if (!c->autoskip) return 0;
    notify(c, EMN_AUTOSKIPNEXT);
    return 0;
  }
  return steps_right_from(s.start);
}

std::int32_t StringMask::StepsLeft(EMC* c, std::int32_t backspace) {
  Snapshot s = snapshot(c);
  const bool whole = !s.text.empty() && s.start == 0 && s.end == static_cast<std::int32_t>(s.text.size());
  if (s.start <= c->home && !whole) {
    if (!c->autoskip) return 0;
    notify(c, EMN_AUTOSKIPPREV);
    return 0;
  }
  std::int32_t n = 1;
  for (std::int32_t i = s.start - 1 - (backspace ? 1 : 0); i >= 0 && !positions_[static_cast<std::size_t>(i)]; --i) ++n;
  return n;
}

std::int32_t StringMask::OnChar(EMC* c, char16_t ch, kvp::LPARAM) {
  if (mask_.empty()) return 0;
  Snapshot s = snapshot(c);
  const auto full = static_cast<std::int32_t>(positions_.size());
  if ((static_cast<std::int32_t>(s.text.size()) >= full && s.start >= full) ||
      (c->maxLength >= 0 && static_cast<std::int32_t>(s.text.size()) >= c->maxLength && s.start >= c->maxLength)) {
    beep();
    return 1;
  }
  const bool selected = s.start != s.end;
  const std::int32_t selectionEnd = std::max(s.start, s.end);
  // Whether this key fills the last position.
  const bool last = s.start + steps_right_from(s.start) >= full;
  bool insert = false;
  if (selected) {
    if (!ClearSelection(c, ch, 0, 0)) insert = true;
    s = snapshot(c);
  }
  std::int32_t k = s.start;
  char16_t m = MaskCharAt(c, s.text, k);
  if (!IsValidChar(c, ch, m)) {
    if (!literal) {
      beep();
      return 1;
    }
    if (m) {
      for (std::int32_t i = k; i < full; ++i) {
        if (!positions_[static_cast<std::size_t>(i)] && literals_[static_cast<std::size_t>(i)] == ch) {
          set_selection(c, i + 1, i + 1);
          break;
        }
      }
      beep();
      return 1;
    }
    while (k < full && !positions_[static_cast<std::size_t>(k)]) ++k;
    m = MaskCharAt(c, s.text, k);
    if (!IsValidChar(c, ch, m)) {
      beep();
      return 1;
    }
  }
  if (m == u'!') ch = kvstg_ansitoupper(ch);
  if (m == u'^') ch = kvstg_ansitolower(ch);
  std::u16string text = s.text;
  if (insert || static_cast<std::size_t>(k) >= text.size()) {
    text.insert(std::min(text.size(), static_cast<std::size_t>(k)), 1, ch);
  } else {
    text[static_cast<std::size_t>(k)] = ch;
  }
  change_text(c, text);
  set_selection(c, k + 1, k + 1);
  bool skipped = false, focusStayed = false;
  if (last && c->autoskip) {
    notify(c, EMN_AUTOSKIPNEXT);
    skipped = true;
    focusStayed = c->edit && kvp::usr::get_focus() == c->edit;
  }
  if (!literal) return 1;
  std::int32_t caret = k;
  if (skipped && focusStayed) {
    // Still here after the skip: back to the first placeholder.
    caret = std::max(c->home, 0);
    while (caret < full && !positions_[static_cast<std::size_t>(caret)]) ++caret;
  } else {
    set_selection(c, k, k);
    caret = k + StepsRight(c);
  }
  if (selected) caret = selectionEnd;
  set_selection(c, caret, caret);
  return 1;
}

std::int32_t StringMask::ClearSelection(EMC* c, char16_t, kvp::LPARAM, std::int32_t) {
  Snapshot s = snapshot(c);
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  if (a == 0 && b >= static_cast<std::int32_t>(s.text.size())) {
    SetData(c, nullptr);
    notify(c, kvp::EN_CHANGE);
    caret_home(c);
    return 1;
  }
  const std::u16string empty = format_text(c, u"");
  if (empty.empty()) return 0;
  std::u16string text = s.text;
  if (literal) {
    for (std::int32_t i = a; i < b && static_cast<std::size_t>(i) < text.size(); ++i) {
      text[static_cast<std::size_t>(i)] = static_cast<std::size_t>(i) < empty.size() ? empty[static_cast<std::size_t>(i)] : u' ';
    }
  } else {
    text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  }
  set_text(c, text);
  set_selection(c, a, a);
  return 1;
}

std::int32_t StringMask::OnDelete(EMC* c, kvp::WPARAM, kvp::LPARAM) {
  if (mask_.empty()) return 0;
  Snapshot s = snapshot(c);
  if (s.start != s.end) {
    ClearSelection(c, 0, 0, 1);
    notify(c, kvp::EN_UPDATE);
    mark_modified(c);
    return 1;
  }
  const std::int32_t k = s.start;
  if (k >= static_cast<std::int32_t>(s.text.size()) || static_cast<std::size_t>(k) >= positions_.size()) return 1;
  std::u16string text = s.text;
  if (!positions_[static_cast<std::size_t>(k)]) {
    set_selection(c, k + 1, k + 1);
  } else if (literal) {
    text[static_cast<std::size_t>(k)] = u' ';
    change_text(c, text);
    set_selection(c, k, k);
    const std::int32_t step = StepsRight(c);
    set_selection(c, k + step, k + step);
  } else {
    text.erase(static_cast<std::size_t>(k), 1);
    change_text(c, text);
    set_selection(c, k, k);
  }
  return 1;
}

std::int32_t StringMask::OnBackspace(EMC* c, kvp::WPARAM w, kvp::LPARAM l) {
  if (mask_.empty()) return 0;
  Snapshot s = snapshot(c);
  if (s.start != s.end) return OnDelete(c, w, l);
  const std::int32_t k = s.start;
  if (k <= c->home) return 1;
  std::u16string text = s.text;
  const std::size_t before = static_cast<std::size_t>(k - 1);
  if (before < positions_.size() && !positions_[before]) {
    set_selection(c, k - 1, k - 1);
  } else if (literal) {
    if (before < text.size()) text[before] = u' ';
    change_text(c, text);
    set_selection(c, k, k);
    const std::int32_t step = StepsLeft(c, 0);
    set_selection(c, k - step, k - step);
  } else {
    if (before < text.size()) text.erase(before, 1);
    change_text(c, text);
    set_selection(c, k - 1, k - 1);
  }
  return 1;
}

void StringMask::Release(EMC*) { mask_.clear(); }
void StringMask::OnMouseUp(EMC*, kvp::WPARAM, kvp::LPARAM) {}

}  // namespace kvshared::editmask
