// Keyboard layouts: the layouts this platform knows, the process's list of
// loaded ones, each thread's active layout, and the character a key types
// under a layout.
#include <algorithm>
#include <span>
#include <vector>

#include "platform/kernel/errors.h"
#include "platform/registry/registry.h"
#include "platform/user/input.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

// A key whose characters differ from US English.
struct KeyChar {
  // A virtual-key code, not a character: layout_char compares it with the key it is given, so two
  // entries for one key would leave the second unused.
  std::uint8_t vk;
  char16_t normal;
  char16_t shifted;
  bool caps;  // Caps Lock works as Shift on it
};

struct LayoutInfo {
  std::uint16_t id;       // the identifier's number ("0000040D" is 0x40D)
  std::uint8_t charset;   // the character set WM_INPUTLANGCHANGE names
  // An empty span means every key falls through to the US English rules in layout_char.
  std::span<const KeyChar> keys;
};

// Keys left out type what US English types: '4' and '5' are absent, so Shift gives '$' and '%'
// from layout_char's own digit row.
constexpr KeyChar kGerman[] = {
    {'1', u'1', u'!', false},      {'2', u'2', u'"', false},        {'3', u'3', u'\u00a7', false},
    {'6', u'6', u'&', false},      {'7', u'7', u'/', false},        {'8', u'8', u'(', false},
    {'9', u'9', u')', false},      {'0', u'0', u'=', false},        {VK_OEM_1, u'\u00fc', u'\u00dc', true},
    {0xC0, u'\u00f6', u'\u00d6', true}, {0xDE, u'\u00e4', u'\u00c4', true}, {0xDB, u'\u00df', u'?', false},
    {VK_OEM_2, u'#', u'\'', false}, {VK_OEM_PLUS, u'+', u'*', false}, {VK_OEM_MINUS, u'-', u'_', false},
    {VK_OEM_COMMA, u',', u';', false}, {VK_OEM_PERIOD, u'.', u':', false}, {VK_DECIMAL, u',', u',', false},
};

// Caps Lock does nothing on these keys: with it on, '2' still types the accented letter, and only
// Shift gives the digit. Letters have no entries and follow the US rule, where Caps Lock counts.
constexpr KeyChar kFrench[] = {
    {'1', u'&', u'1', false},       {'2', u'\u00e9', u'2', false}, {'3', u'"', u'3', false},
    {'4', u'\'', u'4', false},      {'5', u'(', u'5', false},      {'6', u'-', u'6', false},
    {'7', u'\u00e8', u'7', false},  {'8', u'_', u'8', false},      {'9', u'\u00e7', u'9', false},
    {'0', u'\u00e0', u'0', false},  {VK_OEM_COMMA, u';', u'.', false}, {VK_OEM_PERIOD, u':', u'/', false},
};

// Letters type Hebrew; with Shift the Latin capitals.
constexpr KeyChar kHebrew[] = {
    {'Q', u'/', u'Q', false},      {'W', u'\'', u'W', false},     {'E', u'\u05e7', u'E', false},
    {'R', u'\u05e8', u'R', false}, {'T', u'\u05d0', u'T', false}, {'Y', u'\u05d8', u'Y', false},
    {'U', u'\u05d5', u'U', false}, {'I', u'\u05df', u'I', false}, {'O', u'\u05dd', u'O', false},
    {'P', u'\u05e4', u'P', false}, {'A', u'\u05e9', u'A', false}, {'S', u'\u05d3', u'S', false},
    {'D', u'\u05d2', u'D', false}, {'F', u'\u05db', u'F', false}, {'G', u'\u05e2', u'G', false},
    {'H', u'\u05d9', u'H', false}, {'J', u'\u05d7', u'J', false}, {'K', u'\u05dc', u'K', false},
    {'L', u'\u05da', u'L', false}, {'Z', u'\u05d6', u'Z', false}, {'X', u'\u05e1', u'X', false},
    {'C', u'\u05d1', u'C', false}, {'V', u'\u05d4', u'V', false}, {'B', u'\u05e0', u'B', false},
    {'N', u'\u05de', u'N', false}, {'M', u'\u05e6', u'M', false}, {VK_OEM_1, u'\u05e3', u':', false},
    {VK_OEM_COMMA, u'\u05ea', u'>', false}, {VK_OEM_PERIOD, u'\u05e5', u'<', false}, {VK_OEM_2, u'.', u'?', false},
};

// The US entry must stay first, because info_of falls back to element 0 when it knows no better.
constexpr LayoutInfo kLayouts[] = {
    {0x0409, 0, {}},
    {0x0407, 0, kGerman},
    {0x040C, 0, kFrench},
    {0x040D, 177, kHebrew},
};

// Both words carry the same number: 0x0407 becomes 0x04070407. The high word picks the table
// (info_of), the low word is the language that loaded() matches. Widening before the shift keeps
// it out of int arithmetic.
constexpr std::uintptr_t handle_of(std::uint16_t id) { return (std::uintptr_t{id} << 16) | id; }

// Never null, so callers dereference the result directly; an unknown high word gets the US entry.
const LayoutInfo* info_of(std::uintptr_t layout) {
  const auto device = static_cast<std::uint16_t>(layout >> 16);
  for (const LayoutInfo& l : kLayouts)
    if (l.id == device) return &l;
  return &kLayouts[0];
}

// Takes the full 32 bits so that a larger number is refused rather than cut down: 0x00010409
// matches nothing, though its low word is 0x0409.
const LayoutInfo* info_by_id(std::uint32_t id) {
  for (const LayoutInfo& l : kLayouts)
    if (l.id == id) return &l;
  return nullptr;
}

// The number of an identifier text of eight hexadecimal digits; -1 for
// any other text.
std::int64_t parse_id(const char16_t* name) {
  if (!name) return -1;
  std::int64_t value = 0;
  int n = 0;
  for (; name[n]; ++n) {
    const char16_t c = name[n];
    const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    // A ninth character is rejected before it is added, so the value stays within 32 bits and
    // can't be confused with -1.
    if (d < 0 || n >= 8) return -1;
    value = value * 16 + d;
  }
  return n == 8 ? value : -1;
}

// The known layouts that the user's "Keyboard Layout\Preload" values "1",
// "2", ... name, in that order.
std::vector<std::uintptr_t> preloaded() {
  std::vector<std::uintptr_t> out;
  HKEY key{};
  if (reg::open_key(HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, KEY_READ, &key) != 0) return out;
  // The numbering has to be unbroken: with values "1", "2" and "4" present, the loop ends at the
  // failed query for "3" and never sees "4".
  for (int i = 1;; ++i) {
    std::u16string name;
    // Writes i in decimal from the last digit forward: for 12 it inserts '2', then '1' in front of
    // it.
    for (int v = i; v; v /= 10) name.insert(name.begin(), static_cast<char16_t>(u'0' + v % 10));
    char16_t text[16] = {};
    // Offers the query 30 of the 32 bytes, so the last element stays zero and parse_id always
    // finds an end.
    std::uint32_t size = sizeof(text) - sizeof(char16_t);
    std::uint32_t type = 0;
    if (reg::query_value(key, name.c_str(), &type, text, &size) != 0) break;
    const std::int64_t id = parse_id(text);
    // Malformed texts and unknown layouts are skipped without ending the loop. The narrowing loses
    // nothing, since a match in info_by_id means the number fits 16 bits.
    if (id >= 0 && info_by_id(static_cast<std::uint32_t>(id))) out.push_back(handle_of(static_cast<std::uint16_t>(id)));
  }
  reg::close_key(key);
  return out;
}

// The loaded list, read when first needed (the registry outside the lock).
void ensure_loaded() {
  {
    Lock lock;
    if (state().layoutsRead) return;
  }
  const std::vector<std::uintptr_t> more = preloaded();
  Lock lock;
  State& s = state();
  // Another thread may have filled the list while this one read the registry; its list, perhaps
  // already extended by load_keyboard_layout, must not be overwritten.
  if (s.layoutsRead) return;
  // US English goes in whatever the registry says, so the list has an entry even when preloaded()
  // returns nothing, and the modulo in activate_keyboard_layout has a nonzero divisor.
  s.layouts = {handle_of(0x0409)};
  for (std::uintptr_t l : more)
    if (std::find(s.layouts.begin(), s.layouts.end(), l) == s.layouts.end()) s.layouts.push_back(l);
  s.layoutsRead = true;
}

// Every thread starts with US English, the first loaded layout.
std::uintptr_t active_of(const ThreadQueue* q) { return q && q->layout ? q->layout : handle_of(0x0409); }

// The loaded layout a handle names (one with no device word names the
// first loaded layout of its language); 0 when none. Lock held.
std::uintptr_t loaded(std::uintptr_t layout) {
  // With German loaded, both 0x04070407 and the bare 0x0407 yield 0x04070407. A handle with a high
  // word must match in full.
  for (std::uintptr_t l : state().layouts) {
    if (l == layout) return l;
    if (!(layout >> 16) && (l & 0xFFFF) == layout) return l;
  }
  return 0;
}

}  // namespace

namespace detail {

char16_t layout_char(std::int32_t vk, const std::array<std::uint8_t, 256>& keys) {
  // Bit 0x80 of a key's byte means held down; bit 0x01, read below for Caps Lock, means toggled
  // on.
  auto down = [&](std::int32_t k) { return (keys[k & 0xFF] & 0x80) != 0; };
  const bool shift = down(VK_SHIFT);
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  // Ctrl together with Alt doesn't count as Ctrl, so such a key goes on to type its ordinary
  // character.
  const bool ctrl = down(VK_CONTROL) && !down(VK_MENU);
  // Ctrl+A gives 1 and Ctrl+Z gives 26 under every layout, because this comes before the layout's
  // table. With Ctrl, all other keys type nothing.
  if (vk >= 'A' && vk <= 'Z' && ctrl) return static_cast<char16_t>(vk - 'A' + 1);
  if (ctrl) return 0;
  const std::uintptr_t layout = active_of(&current_queue());
  // The layout's entries take precedence over the US rules below. Shift and Caps Lock cancel out
  // where caps is set: on the German VK_OEM_1 key either one alone gives the capital, both
  // together the small letter.
  for (const KeyChar& k : info_of(layout)->keys)
    if (k.vk == vk) return (shift != (k.caps && caps)) ? k.shifted : k.normal;
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>((shift != caps) ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') {
    static const char16_t kShifted[] = u")!@#$%^&*(";
    // The string starts with the character for '0', so the digit itself is the index: '4' picks
    // '$'.
    return shift ? kShifted[vk - '0'] : static_cast<char16_t>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return u'\b';
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_1: return shift ? u':' : u';';
    case VK_OEM_PLUS: return shift ? u'+' : u'=';
    case VK_OEM_COMMA: return shift ? u'<' : u',';
    case VK_OEM_MINUS: return shift ? u'_' : u'-';
    case VK_OEM_PERIOD: return shift ? u'>' : u'.';
    case VK_OEM_2: return shift ? u'?' : u'/';
    case 0xC0: return shift ? u'~' : u'`';
    case 0xDB: return shift ? u'{' : u'[';
    case 0xDC: return shift ? u'|' : u'\\';
    case 0xDD: return shift ? u'}' : u']';
    case 0xDE: return shift ? u'"' : u'\'';
    default: return 0;
  }
}

// The list is shared by the process, but only the calling thread's active layout is reset; other
// threads keep theirs.
void forget_keyboard_layouts() {
  State& s = state();
  s.layouts.clear();
  s.layoutsRead = false;
  current_queue().layout = 0;
}

}  // namespace detail

HKL load_keyboard_layout(const char16_t* name, std::uint32_t flags) {
  const std::int64_t id = parse_id(name);
  const LayoutInfo* info = id >= 0 ? info_by_id(static_cast<std::uint32_t>(id)) : nullptr;
  if (!info) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Must come before the insertion below: the first read assigns the whole list and would drop a
  // layout added earlier.
  ensure_loaded();
  const std::uintptr_t layout = handle_of(info->id);
  {
    Lock lock;
    std::vector<std::uintptr_t>& list = state().layouts;
    if (std::find(list.begin(), list.end(), layout) == list.end()) list.push_back(layout);
  }
  // Done after the lock is released, since activation may send a message to a window procedure.
  if (flags & KLF_ACTIVATE) activate_keyboard_layout(reinterpret_cast<HKL>(layout), 0);
  return reinterpret_cast<HKL>(layout);
}

HKL get_keyboard_layout(std::uint32_t threadId) {
  ensure_loaded();
  Lock lock;
  // active_of accepts a null queue, so a thread without one reports US English.
  const ThreadQueue* q = threadId ? queue_of(threadId) : &current_queue();
  return reinterpret_cast<HKL>(active_of(q));
}

std::int32_t get_keyboard_layout_list(std::int32_t count, HKL* out) {
  ensure_loaded();
  Lock lock;
  const std::vector<std::uintptr_t>& list = state().layouts;
  const auto n = static_cast<std::int32_t>(list.size());
  // With three layouts loaded, a count of 0 returns 3 and writes nothing, while a count of 2
  // writes and returns 2.
  if (count <= 0 || !out) return n;
  const std::int32_t copied = std::min(count, n);
  for (std::int32_t i = 0; i < copied; ++i) out[i] = reinterpret_cast<HKL>(list[static_cast<std::size_t>(i)]);
  return copied;
}

// Returns the previously active layout, or null with the active layout unchanged when the handle
// names no loaded one. The second argument is ignored.
HKL activate_keyboard_layout(HKL layout, std::uint32_t) {
  ensure_loaded();
  std::uintptr_t before = 0, after = 0;
  std::uint32_t focus = 0;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    const std::vector<std::uintptr_t>& list = state().layouts;
    before = active_of(&q);
    const auto at = static_cast<std::size_t>(std::find(list.begin(), list.end(), before) - list.begin());
    if (layout == HKL_NEXT || layout == HKL_PREV) {
      const std::size_t n = list.size();
      // Wraps at both ends: with three layouts and at = 0, HKL_NEXT takes index 1 and HKL_PREV (0
      // + 3 - 1) % 3 = 2. Adding n first keeps the unsigned subtraction from going below zero.
      after = list[layout == HKL_NEXT ? (at + 1) % n : (at + n - 1) % n];
    } else {
      after = loaded(reinterpret_cast<std::uintptr_t>(layout));
      if (!after) {
        set_error(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
    q.layout = after;
    // Copied under the lock because the message goes out after it is released.
    focus = q.focus;
  }
  if (after != before && focus)
    send_message(hp(focus), WM_INPUTLANGCHANGE, info_of(after)->charset, static_cast<LPARAM>(after));
  return reinterpret_cast<HKL>(before);
}

// The buffer must hold nine units: eight digits and the terminating zero.
bool get_keyboard_layout_name(char16_t* out) {
  if (!out) return false;
  const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(get_keyboard_layout(0)) >> 16);
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  // Highest digit first, by shifts from 28 down to 0: 0x040D is written as "0000040D", the form
  // parse_id reads back.
  for (int i = 0; i < 8; ++i) out[i] = kDigits[(id >> (4 * (7 - i))) & 0xF];
  out[8] = 0;
  return true;
}

}  // namespace kvp::usr

// ---- Input-method context ------------------------------------------------------

namespace kvp::usr {

using namespace detail;

namespace {

// A context is its thread's id, which is never 0.
HIMC context_of(std::uint32_t thread) { return reinterpret_cast<HIMC>(static_cast<std::uintptr_t>(thread)); }

// The calling thread's context state when the context is its own (lock held).
ThreadQueue* own(HIMC context) {
  // Contexts of other threads yield null, so the functions below read and change only the caller's
  // own state and return false for the rest.
  if (context != context_of(self_thread())) return nullptr;
  return &current_queue();
}

// Call without the lock, as the focus window's procedure may run. Without a focus window the
// notice is dropped.
void notify(std::uint32_t focus, WPARAM code) {
  if (focus) send_message(hp(focus), WM_IME_NOTIFY, code, 0);
}

}  // namespace

HIMC imm_get_context(HWND window) {
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window of another thread gives null too, but without setting an error.
  if (w->thread != self_thread()) return nullptr;
  return context_of(w->thread);
}

// Nothing is allocated for a context, so releasing one only checks that it is the caller's.
bool imm_release_context(HWND, HIMC context) { return context && context == context_of(self_thread()); }

bool imm_get_open_status(HIMC context) {
  Lock lock;
  const ThreadQueue* q = own(context);
  return q && q->ime.open;
}

bool imm_set_open_status(HIMC context, bool open) {
  std::uint32_t focus = 0;
  {
    Lock lock;
    ThreadQueue* q = own(context);
    if (!q) return false;
    // Setting the state it already has succeeds without a notice.
    if (q->ime.open == open) return true;
    q->ime.open = open;
    focus = q->focus;
  }
  notify(focus, IMN_SETOPENSTATUS);
  return true;
}

bool imm_get_conversion_status(HIMC context, std::uint32_t* conversion, std::uint32_t* sentence) {
  Lock lock;
  const ThreadQueue* q = own(context);
  if (!q) return false;
  if (conversion) *conversion = q->ime.conversion;
  if (sentence) *sentence = q->ime.sentence;
  return true;
}

bool imm_set_conversion_status(HIMC context, std::uint32_t conversion, std::uint32_t sentence) {
  std::uint32_t focus = 0;
  bool conversionChanged = false, sentenceChanged = false;
  {
    Lock lock;
    ThreadQueue* q = own(context);
    if (!q) return false;
    // Compared before the values are overwritten, so that each notice goes out only for a real
    // change.
    conversionChanged = q->ime.conversion != conversion;
    sentenceChanged = q->ime.sentence != sentence;
    q->ime.conversion = conversion;
    q->ime.sentence = sentence;
    focus = q->focus;
  }
  // Both values are already stored here, so a procedure that queries the status during the first
  // notice sees the new sentence mode as well.
  if (conversionChanged) notify(focus, IMN_SETCONVERSIONMODE);
  if (sentenceChanged) notify(focus, IMN_SETSENTENCEMODE);
  return true;
}

}  // namespace kvp::usr
