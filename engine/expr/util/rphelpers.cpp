/*
 * Gives the report engine small services that share no state of their own: walking the objects of
 * a report's bands, turning colour flags into colours, whole-file reading and writing, text
 * replacement, name lookup, and window and cursor handling. Memory handed out comes from the
 * storage context of the instance or the caller, and the caller owns it. Failure is told by the
 * return value: null, 0 or -1.
 */
#include "engine/expr/util/rphelpers.h"

#include <cstring>
#include <string>

#include "base/files/osfile.h"
#include "platform/gdi/syscolor.h"

namespace {

// A kind of 0 accepts every object. The link to the next object is read after the callback returns
// false, so the callback must not free the object it was given.
RPObjectDef* walk_band(RPInstance* r, RPBandDef* band, void* user, RPObjectCallback callback, std::int16_t kind) {
  if (!band) return nullptr;
  for (RPObjectDef* o = band->firstObject; o; o = o->next) {
    if (kind != 0 && o->kind != kind) continue;
    if (callback(r, o, user)) return o;
  }
  return nullptr;
}

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Folding is to lower case and for A to Z only, which sets the order: '_' (0x5F) sorts before any
// letter, as 'Z' counts as 'z' (0x7A). A prefix sorts before the longer text.
int compare_folded(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

}  // namespace

// The first object whose callback returns true ends the walk and is returned, so the band order
// here decides which of several matches wins.
RPObjectDef* rpForEachObject(RPInstance* r, void* user, RPObjectCallback callback, std::int16_t kind) {
  if (!r || !callback) return nullptr;
  if (RPObjectDef* o = walk_band(r, r->foreground, user, callback, kind)) return o;
  for (RPBandDef* b = r->header; b; b = b->next)
    if (RPObjectDef* o = walk_band(r, b, user, callback, kind)) return o;
  if (RPObjectDef* o = walk_band(r, r->detail, user, callback, kind)) return o;
  if (RPObjectDef* o = walk_band(r, r->footer, user, callback, kind)) return o;
  if (RPObjectDef* o = walk_band(r, r->summary, user, callback, kind)) return o;
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (RPObjectDef* o = walk_band(r, g->headerBand, user, callback, kind)) return o;
    if (RPObjectDef* o = walk_band(r, g->trailerBand, user, callback, kind)) return o;
  }
  return walk_band(r, r->background, user, callback, kind);
}

// The flags are tested in a fixed order and the first one set wins, whatever the lower bits hold.
std::uint32_t rpResolveColor(std::uint32_t color) {
  using kvp::gdi::get_sys_color;
  if (color & (1u << 30)) return get_sys_color(kvp::COLOR_WINDOW);
  if (color & RP_COLOR_APPWORKSPACE) return get_sys_color(kvp::COLOR_APPWORKSPACE);
  if (color & RP_COLOR_WINDOW) return get_sys_color(kvp::COLOR_WINDOW);
  if (color & RP_COLOR_BUTTONFACE) return get_sys_color(kvp::COLOR_BTNFACE);
  if (color & RP_COLOR_WINDOWTEXT) return get_sys_color(kvp::COLOR_WINDOWTEXT);
  if (color & RP_COLOR_SYSTEM) {
    const std::uint32_t index = color & 0xFFFF;
    if (index <= 127) return get_sys_color(static_cast<int>(index));
    switch (index) {
      // Indexes above 127 are not passed to the system but have fixed colours, with red in the low
      // byte: 129 gives 255, pure red.
      case 128: return 0xFF0000;
      case 129: return 255;
      case 130: case 131: return 0x800080;
      default: return 0xFFFFFF;
    }
  }
  return color & 0xFFFFFF;
}

// The block starts with the size in four bytes, then the contents: a 10-byte file gives 14 bytes,
// the first four holding 10. An empty file gives null, just as a failure does.
void* rpReadWholeFile(RPInstance* r, const char16_t* path) {
  if (!r || !path) return nullptr;
  OS_FILE file{};
  if (!osFileOpenRead(r->storage, r->pool, &file, path, 0)) return nullptr;
  const std::uint32_t size = osFileSize(&file);
  void* block = nullptr;
  // The limit keeps size + 4 within 0x7FFFFFFF.
  if (size > 0 && size <= 0x7FFFFFFBu) {
    block = kvstg_alc(r->storage, size + 4, r->pool);
    if (block) {
      std::memcpy(block, &size, 4);
      if (osFileRead(&file, static_cast<std::uint8_t*>(block) + 4, size) != size) {
        kvstg_fee(r->storage, block);
        block = nullptr;
      }
    }
  }
  osFileClose(&file, 0);
  return block;
}

std::int32_t rpWriteWholeFile(RPInstance* r, const char16_t* path, const void* bytes, std::uint32_t count) {
  if (!r || !path || (!bytes && count)) return 0;
  OS_FILE file{};
  if (!osFileOpenNew(r->storage, r->pool, &file, path, 0)) return 0;
  const std::uint32_t written = count ? osFileWrite(&file, bytes, count) : 0;
  // The file is closed even after a short write, and success needs both the full count and a good
  // close. A count of 0 leaves an empty file.
  const std::int32_t flushed = osFileClose(&file, 1);
  return written == count && flushed ? 1 : 0;
}

// Inserted text is not searched again, so replacing '&' by "&&" turns "a&b" into "a&&b". A null
// replacement removes the character.
char16_t* rpStrReplaceChar(kvstg_context* storage, const char16_t* text, char16_t character,
                           const char16_t* replacement) {
  if (!storage || !text) return nullptr;
  std::u16string out;
  const std::u16string_view with = replacement ? replacement : u"";
  for (const char16_t* p = text; *p; ++p) {
    if (*p == character) out.append(with);
    else out.push_back(*p);
  }
  const std::size_t bytes = (out.size() + 1) * 2;
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* made = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>(bytes), nullptr));
  if (made) std::memcpy(made, out.c_str(), bytes);
  return made;
}

// The table must be sorted in the order of compare_folded, or the halving misses entries. An entry
// whose value is -1 would look like no match.
std::int16_t rpTableSearch(const char16_t* text, const RPNameEntry* table, std::int32_t count) {
  if (!text || !table || count <= 0) return -1;
  std::int32_t low = 0, high = count - 1;
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    const int c = compare_folded(text, table[mid].text);
    if (c == 0) return table[mid].value;
    if (c < 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
}

kvp::HWND rpGetTopLevelParent(kvp::HWND window, bool stopAtPopup) {
  kvp::HWND last = window;
  for (kvp::HWND w = window; w; w = kvp::usr::get_parent(w)) {
    // Set before the popup test, so that the popup itself is the answer when the walk stops there.
    last = w;
    if (stopAtPopup && (static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE)) & kvp::WS_POPUP)) break;
  }
  return last;
}

// The destructor undoes both steps, so nested cursors must end in reverse order for the right one
// to come back.
RPCursor::RPCursor(std::uintptr_t id) : previous_(SetCursor(kvp::usr::load_stock_cursor(id))) { ShowCursor(true); }

RPCursor::~RPCursor() {
  ShowCursor(false);
  SetCursor(previous_);
}
