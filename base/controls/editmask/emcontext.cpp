#include <algorithm>
#include <cstring>

#include "base/controls/editmask/emc.h"
#include "base/heap/kvheap.h"
#include "base/install/install.h"
#include "base/locale/culture.h"
#include "base/locale/intl.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/text/text.h"
#include "platform/user/input.h"

namespace kvshared::editmask {

namespace {

EMDataFormat g_format{};
bool g_autoComplete = true;
bool g_allowExceed = false;
bool g_inManagedHost = false;

void put(char16_t* out, std::size_t capacity, std::u16string_view text) {
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// The symbol (at most 9 units, so that the blank of a placement still fits
// with the terminator only where there is room) with its placement's blank.
void currency_text(EMDataFormat& f, std::u16string symbol, std::int32_t placement) {
  if (symbol.size() > 9) symbol.resize(9);
  std::u16string text = symbol;
  if (placement == 2) text = symbol + u" ";
  if (placement == 3) text = u" " + symbol;
  if (placement >= 0 && placement <= 3) {
    put(f.currency, 10, text);
    f.currencyLength = static_cast<std::int32_t>(std::char_traits<char16_t>::length(f.currency));
  }
}

std::int32_t group_of(std::int32_t v) { return v == 0 ? 0 : 3; }

void read_behaviors() {
  char16_t buf[16] = {};
  OS_UtilGetProfStr(u"Edit Mask Behaviors", u"AutoCompleteDates", u"YES", buf, 16);
  g_autoComplete = kvp::text::lstrcmpi(buf, u"YES") == 0;
  buf[0] = 0;
  OS_UtilGetProfStr(u"Edit Mask Behaviors", u"AllowExceedMaskSize", u"NO", buf, 16);
  g_allowExceed = kvp::text::lstrcmpi(buf, u"YES") == 0;
}

// Reads a format through get(key, default) for texts and geti for integers.
template <typename GetStr, typename GetInt>
void fill_format(EMDataFormat& f, GetStr get, GetInt geti) {
  std::u16string dec = get(u"sDecimal", u".");
  f.decimal = dec.empty() ? u'.' : dec[0];
  std::u16string th = get(u"sThousand", u",");
  f.thousands = th.empty() ? u',' : th[0];
  f.currencyPlacement = geti(u"iCurrency", 0);
  f.currency[0] = 0;
  f.currencyLength = 0;
  currency_text(f, get(u"sCurrency", u"$"), f.currencyPlacement);
  f.grouping = group_of(geti(u"sGrouping", 3));
  f.monetaryGrouping = group_of(geti(u"sMonGrouping", 3));
  f.currencyDigits = geti(u"iCurrDigits", 2);
  f.negativeCurrency = geti(u"iNegCurr", 0);
  std::u16string am = get(u"s1159", u"AM"), pm = get(u"s2359", u"PM");
  put(f.am, 5, am.empty() ? u"AM" : am);
  put(f.pm, 5, pm.empty() ? u"PM" : pm);
}

}  // namespace

bool g_loaded = false;

// Loaded on first use: the class registers while the library is attached,
// before the settings services are constructed.
void ensure_loaded() {
  if (!g_loaded) load_process_format();
}

const EMDataFormat& process_format() {
  ensure_loaded();
  return g_format;
}
bool auto_complete_dates() {
  ensure_loaded();
  return g_autoComplete;
}
bool allow_exceed_mask_size() {
  ensure_loaded();
  return g_allowExceed;
}
bool in_managed_host() { return g_inManagedHost; }
void set_in_managed_host() { g_inManagedHost = true; }

void load_process_format() {
  fill_format(
      g_format,
      [](const char16_t* key, const char16_t* def) { return kvshared::locale::intl_profile_string(key, def); },
      [](const char16_t* key, int def) { return kvshared::locale::intl_profile_int(key, def); });
  g_format.set = 0;
  g_format.culture = nullptr;
  read_behaviors();
  g_loaded = true;
}

const EMDataFormat& format_of(const EMC* c) {
  if (c && c->format.set) return c->format;
  ensure_loaded();
  return g_format;
}

std::int32_t set_data_format(const char16_t* culture, EMC* c) {
  if (!culture || !c) return -1;
  if (c->format.culture) KvHeap_free(c->format.culture);
  const std::size_t n = std::char_traits<char16_t>::length(culture);
  c->format.culture = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((n + 1) * sizeof(char16_t))));
  if (c->format.culture) std::copy(culture, culture + n + 1, c->format.culture);
  fill_format(
      c->format,
      [culture](const char16_t* key, const char16_t* def) {
        char16_t buf[64];
        getCultureValueStr(culture, key, def, buf, 64);
        return std::u16string(buf);
      },
      [culture](const char16_t* key, int def) {
        int v = def;
        getCultureValueInt(culture, key, def, &v);
        return v;
      });
  c->format.set = 1;
  read_behaviors();
  return 0;
}

// ---- Code tables ---------------------------------------------------------------

CodeTable* build_code_table(const char16_t* text) {
  auto* t = new CodeTable();
  if (!text) return t;
  const char16_t* p = text;
  if (p[0] == u'/' && p[1] != u'/') ++p;
  CodeTable::Entry e;
  std::u16string cur;
  bool tab = false;
  const auto finish = [&] {
    if (tab) {
      e.data = cur;
      e.hasData = true;
    } else {
      e.display = cur;
    }
    t->entries.push_back(e);
    e = CodeTable::Entry();
    cur.clear();
    tab = false;
  };
  for (; *p; ++p) {
    if (p[0] == u'/' && p[1] == u'/') {
      cur.push_back(u'/');
      ++p;
    } else if (*p == u'\t' && !tab) {
      e.display = cur;
      cur.clear();
      tab = true;
    } else if (*p == u'/') {
      finish();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty() || tab) finish();
  for (std::size_t i = 0; i < t->entries.size(); ++i) {
    if (t->entries[i].hasData) t->listed.push_back(i);
  }
  return t;
}

const std::u16string* code_display_of(CodeTable* t, const char16_t* data) {
  if (!t) return nullptr;
  const std::u16string want = data ? data : u"null!";
  for (std::size_t k = 0; k < t->listed.size(); ++k) {
    const CodeTable::Entry& e = t->entries[t->listed[k]];
    if (e.data == want) {
      t->current = 1;
      t->at = static_cast<std::int32_t>(k);
      return &e.display;
    }
  }
  return nullptr;
}

const std::u16string* code_data_of(CodeTable* t, const char16_t* display) {
  if (!t) return nullptr;
  const std::u16string want = display ? display : u"null!";
  for (std::size_t i : t->listed) {
    if (t->entries[i].display == want) return &t->entries[i].data;
  }
  return nullptr;
}

// ---- Text and caret -------------------------------------------------------------

namespace {
kvp::LRESULT prev(EMC* c, std::uint32_t m, kvp::WPARAM w, kvp::LPARAM l) {
  return kvp::usr::call_window_proc(c->previous, c->edit, m, w, l);
}
}  // namespace

Snapshot snapshot(EMC* c) {
  Snapshot s;
  if (!c->edit) {
    s.text = c->windowless;
    s.start = std::clamp<std::int32_t>(c->selStart, 0, static_cast<std::int32_t>(s.text.size()));
    s.end = std::clamp<std::int32_t>(c->selEnd, s.start, static_cast<std::int32_t>(s.text.size()));
    return s;
  }
  // As long as the edit's text is: no fixed buffer.
  const auto length = static_cast<std::size_t>(std::max<kvp::LRESULT>(prev(c, kvp::WM_GETTEXTLENGTH, 0, 0), 0));
  std::u16string buffer(length + 1, u'\0');
  prev(c, kvp::WM_GETTEXT, length + 1, reinterpret_cast<kvp::LPARAM>(buffer.data()));
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  s.text = buffer;
  std::uint32_t a = 0, b = 0;
  prev(c, kvp::EM_GETSEL, reinterpret_cast<kvp::WPARAM>(&a), reinterpret_cast<kvp::LPARAM>(&b));
  s.start = static_cast<std::int32_t>(a);
  s.end = static_cast<std::int32_t>(b);
  return s;
}

void set_text(EMC* c, const std::u16string& text) {
  if (!c->edit) {
    const std::size_t n = std::min<std::size_t>(text.size(), 254);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), c->windowless);
    c->windowless[n] = 0;
    c->selStart = std::min<std::int32_t>(c->selStart, static_cast<std::int32_t>(n));
    c->selEnd = std::min<std::int32_t>(c->selEnd, static_cast<std::int32_t>(n));
    return;
  }
  kvp::usr::set_window_text(c->edit, text.c_str());
}

void set_selection(EMC* c, std::int32_t start, std::int32_t end) {
  if (!c->edit) {
    c->selStart = start;
    c->selEnd = end;
    return;
  }
  prev(c, kvp::EM_SETSEL, static_cast<kvp::WPARAM>(start), end);
  prev(c, kvp::EM_SCROLLCARET, 0, 0);
}

void caret_home(EMC* c) { set_selection(c, c->home, c->home); }

void press(EMC* c, bool right, std::int32_t times) {
  if (!c->edit) {
    Snapshot s = snapshot(c);
    const std::int32_t len = static_cast<std::int32_t>(s.text.size());
    std::int32_t k = right ? std::max(s.start, s.end) : std::min(s.start, s.end);
    if (s.start == s.end) k = std::clamp(k + (right ? times : -times), 0, len);
    set_selection(c, k, k);
    return;
  }
  for (std::int32_t i = 0; i < times; ++i) {
    const auto key = static_cast<kvp::WPARAM>(right ? kvp::VK_RIGHT : kvp::VK_LEFT);
    prev(c, kvp::WM_KEYDOWN, key, 0);
    prev(c, kvp::WM_KEYUP, key, 0);
  }
}

void notify(EMC* c, std::uint16_t code) {
  if (!c->edit) return;
  const kvp::WPARAM w = (static_cast<kvp::WPARAM>(code) << 16) | (static_cast<kvp::WPARAM>(c->id) & 0xFFFF);
  kvp::HWND to = c->parent;
  if ((code == EMN_AUTOSKIPNEXT || code == EMN_AUTOSKIPPREV) && g_inManagedHost && !c->secondBuild) to = c->edit;
  if (to) kvp::usr::send_message(to, kvp::WM_COMMAND, w, reinterpret_cast<kvp::LPARAM>(c->edit));
}

void replace_selection(EMC* c, const std::u16string& text) {
  Snapshot s = snapshot(c);
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  std::u16string out = s.text.substr(0, static_cast<std::size_t>(a)) + text;
  if (b > a) out += s.text.substr(static_cast<std::size_t>(b));
  set_text(c, out);
  const std::int32_t k = a + static_cast<std::int32_t>(text.size());
  set_selection(c, k, k);
  // The platform's order: EN_UPDATE, then EN_CHANGE.
  notify(c, kvp::EN_UPDATE);
  notify(c, kvp::EN_CHANGE);
}

void beep() { kvp::usr::message_beep(1); }

void mark_modified(EMC* c) {
  if (c->edit) prev(c, kvp::EM_SETMODIFY, 1, 0);
}

char16_t* pool_copy(EMC* c, const std::u16string& text) {
  const std::uint32_t bytes = static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
  auto* p = static_cast<char16_t*>(c->context ? kvstg_alc(c->context, bytes, c->pool) : KvHeap_malloc(bytes));
  if (!p) return nullptr;
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  return p;
}

const std::u16string& default_string_mask() {
  static const std::u16string m(255, u'X');
  return m;
}

}  // namespace kvshared::editmask
