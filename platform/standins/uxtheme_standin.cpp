// A stand-in for the visual-styles library, for tests only: it opens themes
// of a few classes, draws every part as a flat rectangle of a colour made
// from its part and state numbers, and records each drawing call. Built
// twice: complete, and without one export (KV_STANDIN_WITHOUT_SETWINDOWTHEME).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/standins/theme_functions.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

using namespace kvtheme_types;

// C linkage keeps the plain function names, by which a library's exports are looked up at run
// time. The visibility attribute exports them even when the build hides symbols by default.
#define STANDIN extern "C" __attribute__((visibility("default")))

namespace {

// The object behind a KVHTHEME: made by OpenThemeData, deleted by CloseThemeData. className keeps
// the caller's spelling, so the log shows the letter case that was asked for.
struct Theme {
  std::u16string className;
};

std::mutex g_lock;
std::string g_log;
int g_active = 1;
int g_transparent = 0;
// Goes up with each successful open and down with each close of a theme, so a test can find
// handles left open by a value other than 0.
int g_open = 0;

// The attribute lets the compiler check the arguments against the format: 1 is the position of the
// format, 2 that of the first value. It needs this separate declaration, as GCC does not take it
// in this place on a definition.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  // A line holds at most 255 characters and the terminator; vsnprintf cuts a longer one.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Taken after the formatting and held for both appends, so a line and its line break stay
  // together.
  std::lock_guard<std::mutex> g(g_lock);
  g_log += line;
  g_log += '\n';
}

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
const char* name_of(KVHTHEME t) { return t ? "theme" : "null"; }

}  // namespace

// ---- Controls of the tests ------------------------------------------------------------

STANDIN const char* UxStandin_Log() {
  // The returned pointer refers to this copy, so clearing the log or recording more leaves the
  // text alone. It is valid until the next call of this function.
  static std::string copy;
  std::lock_guard<std::mutex> g(g_lock);
  copy = g_log;
  return copy.c_str();
}
STANDIN void UxStandin_Clear() {
  std::lock_guard<std::mutex> g(g_lock);
  g_log.clear();
}
STANDIN void UxStandin_SetActive(int active) { g_active = active; }
STANDIN void UxStandin_SetTransparent(int transparent) { g_transparent = transparent; }
STANDIN int UxStandin_OpenThemes() { return g_open; }

// ---- The library's functions ----------------------------------------------------------------

STANDIN HRESULT CloseThemeData(KVHTHEME t) {
  if (!t) return kvp::E_FAIL;
  // Must come before the delete, since it reads the class name from the theme. A null handle has
  // already failed without a log line or a change of the count.
  record("Close %s", narrow(static_cast<Theme*>(t)->className).c_str());
  delete static_cast<Theme*>(t);
  --g_open;
  return kvp::S_OK;
}
STANDIN HRESULT DrawThemeBackground(KVHTHEME t, HDC dc, int part, int state, const Rect* r, const Rect* clip) {
  if (!t || !r) return kvp::E_FAIL;
  // Logs the rectangle as the caller gave it, before clipping, so a test sees the arguments and
  // not the area that was painted.
  record("Background %s %d %d %d %d %d %d", narrow(static_cast<Theme*>(t)->className).c_str(), part, state, r->left,
         r->top, r->right, r->bottom);
  Rect fill = *r;
  if (clip) {
    // The intersection of both rectangles: the larger left and top, the smaller right and bottom.
    // A width of 0 to 100 clipped to 20 to 50 leaves 20 to 50.
    fill.left = std::max(fill.left, clip->left);
    fill.top = std::max(fill.top, clip->top);
    fill.right = std::min(fill.right, clip->right);
    fill.bottom = std::min(fill.bottom, clip->bottom);
  }
  // Part 2 in state 3 gives the colour (40, 60, 200). The casts keep the low 8 bits, so part 13
  // gives 260 - 256 = 4.
  HBRUSH b = kvp::gdi::create_solid_brush(kvp::rgb(static_cast<std::uint8_t>(part * 20), static_cast<std::uint8_t>(state * 20), 200));
  kvp::gdi::fill_rect(dc, &fill, b);
  kvp::gdi::delete_object(b);
  return kvp::S_OK;
}
// Like the other functions here that do nothing but return S_OK, it leaves its output parameters
// untouched and no line in the log. A caller sees the values it put there before.
STANDIN HRESULT DrawThemeEdge(KVHTHEME, HDC, int, int, const Rect*, unsigned, unsigned, Rect*) { return kvp::S_OK; }
STANDIN HRESULT DrawThemeIcon(KVHTHEME, HDC, int, int, const Rect*, void*, int) { return kvp::S_OK; }
STANDIN HRESULT DrawThemeParentBackground(HWND window, HDC, Rect* r) {
  record("ParentBackground %p %d %d %d %d", window, r ? r->left : 0, r ? r->top : 0, r ? r->right : 0,
         r ? r->bottom : 0);
  // Decided after the logging, so a call with a null window is recorded although it fails.
  return window ? kvp::S_OK : kvp::E_FAIL;
}
STANDIN HRESULT DrawThemeText(KVHTHEME t, HDC dc, int part, int state, const char16_t* text, int length, u32, u32,
                              const Rect* r) {
  if (!t || !r) return kvp::E_FAIL;
  record("Text %d %d", part, state);
  // The text starts at the top left corner of the rectangle; its right and bottom edges and both
  // flag words have no effect.
  return kvp::gdi::text_out(dc, r->left, r->top, text, length) ? kvp::S_OK : kvp::E_FAIL;
}
STANDIN HRESULT EnableThemeDialogTexture(HWND, u32) { return kvp::S_OK; }
STANDIN HRESULT EnableTheming(int) { return kvp::S_OK; }
STANDIN HRESULT GetCurrentThemeName(char16_t*, int, char16_t*, int, char16_t*, int) { return kvp::S_OK; }
STANDIN u32 GetThemeAppProperties() { return 3; }
STANDIN HRESULT GetThemeBackgroundContentRect(KVHTHEME t, HDC, int, int, const Rect* bounds, Rect* content) {
  // Each edge moves inwards by 2: (0, 0, 100, 20) gives (2, 2, 98, 18).
  if (!t || !bounds || !content) return kvp::E_FAIL;
  *content = {bounds->left + 2, bounds->top + 2, bounds->right - 2, bounds->bottom - 2};
  return kvp::S_OK;
}
STANDIN HRESULT GetThemeBackgroundExtent(KVHTHEME, HDC, int, int, const Rect*, Rect*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeBackgroundRegion(KVHTHEME, HDC, int, int, const Rect*, HRGN*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeBool(KVHTHEME, int, int, int, int*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeColor(KVHTHEME t, int, int, int, u32* color) {
  // The colour is the same for every part, state and property, and differs from the one
  // GetThemeSysColor gives, so a test can tell which of the two was asked.
  if (!t || !color) return kvp::E_FAIL;
  *color = kvp::rgb(1, 2, 3);
  return kvp::S_OK;
}
STANDIN HRESULT GetThemeDocumentationProperty(const char16_t*, const char16_t*, char16_t*, int) { return kvp::S_OK; }
STANDIN HRESULT GetThemeEnumValue(KVHTHEME, int, int, int, int*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeFilename(KVHTHEME, int, int, int, char16_t*, int) { return kvp::S_OK; }
STANDIN HRESULT GetThemeFont(KVHTHEME, HDC, int, int, int, LogFont*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeInt(KVHTHEME, int, int, int, int*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeIntList(KVHTHEME, int, int, int, KVThemeIntList*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeMargins(KVHTHEME, HDC, int, int, int, Rect*, KVThemeMargins*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeMetric(KVHTHEME, HDC, int, int, int, int*) { return kvp::S_OK; }
STANDIN HRESULT GetThemePartSize(KVHTHEME t, HDC, int part, int, Rect*, int kind, Size* size) {
  // A null theme is accepted here, unlike in the drawing functions, and the log names it "null".
  if (!size) return kvp::E_FAIL;
  record("PartSize %s %d %d", name_of(t), part, kind);
  *size = kind == 1 ? Size{13, 13} : Size{16, 8};
  return kvp::S_OK;
}
STANDIN HRESULT GetThemePosition(KVHTHEME, int, int, int, Point*) { return kvp::S_OK; }
STANDIN HRESULT GetThemePropertyOrigin(KVHTHEME, int, int, int, int*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeRect(KVHTHEME, int, int, int, Rect*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeString(KVHTHEME, int, int, int, char16_t*, int) { return kvp::S_OK; }
STANDIN int GetThemeSysBool(KVHTHEME, int) { return 1; }
STANDIN u32 GetThemeSysColor(KVHTHEME, int) { return kvp::rgb(4, 5, 6); }
STANDIN HBRUSH GetThemeSysColorBrush(KVHTHEME, int) { return nullptr; }
STANDIN HRESULT GetThemeSysFont(KVHTHEME, int, LogFont*) { return kvp::S_OK; }
STANDIN HRESULT GetThemeSysInt(KVHTHEME, int, int*) { return kvp::S_OK; }
STANDIN int GetThemeSysSize(KVHTHEME, int) { return 7; }
STANDIN HRESULT GetThemeSysString(KVHTHEME, int, char16_t*, int) { return kvp::S_OK; }
STANDIN HRESULT GetThemeTextExtent(KVHTHEME, HDC, int, int, const char16_t*, int, u32, const Rect*, Rect*) {
  return kvp::S_OK;
}
STANDIN HRESULT GetThemeTextMetrics(KVHTHEME, HDC, int, int, TextMetric*) { return kvp::S_OK; }
// No link between a window and its theme is kept, so the answer is null even after OpenThemeData
// was called for that window.
STANDIN KVHTHEME GetWindowTheme(HWND) { return nullptr; }
STANDIN HRESULT HitTestThemeBackground(KVHTHEME, HDC, int, int, u32, const Rect*, HRGN, Point, std::uint16_t*) {
  return kvp::S_OK;
}
STANDIN int IsAppThemed() { return g_active; }
STANDIN int IsThemeActive() { return g_active; }
STANDIN int IsThemeBackgroundPartiallyTransparent(KVHTHEME, int, int) { return g_transparent; }
STANDIN int IsThemeDialogTextureEnabled(HWND) { return 0; }
STANDIN int IsThemePartDefined(KVHTHEME, int, int) { return 1; }
STANDIN KVHTHEME OpenThemeData(HWND, const char16_t* classList) {
  if (!classList) return nullptr;
  const std::u16string name(classList);
  // Recorded before the comparison, so attempts to open an unknown class appear in the log as
  // well.
  record("Open %s", narrow(name).c_str());
  // Class names are compared without regard to case.
  auto same = [](const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Adds 32 to the letters A to Z, so 'B' (66) becomes 'b' (98); other characters are compared
      // as they are.
      auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  // The whole string must equal one of these names. For anything else the answer is null and the
  // open count stays as it was.
  for (const char16_t* known : {u"Button", u"Spin", u"Tab", u"ComboBox", u"Edit"}) {
    if (same(name, known)) {
      ++g_open;
      return new Theme{name};
    }
  }
  return nullptr;
}
STANDIN void SetThemeAppProperties(u32) {}
#ifndef KV_STANDIN_WITHOUT_SETWINDOWTHEME
// Left out of one of the two builds, so that binding can also be tested against a library that
// lacks this export.
STANDIN HRESULT SetWindowTheme(HWND, const char16_t*, const char16_t*) { return kvp::S_OK; }
#endif
