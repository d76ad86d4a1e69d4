// A stand-in for the outside three-dimensional chart library, loaded by the
// tests under its name. It draws nothing of a scene: every call is logged,
// one line each, with its arguments after the viewport or chart handle.
// Page pictures are logged with whether anything was drawn on them.
// Rendering fills a 10 x 10 square at the top left of the target with the
// colour 0x30A050, so that a test sees where the scene went. The page
// under the mouse is what the test set.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/gdi/gdi.h"

// C linkage keeps the function names unmangled and default visibility keeps them exported even in
// a build that hides symbols. A test that looks the entries up by name needs both.
#define KV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_log;
// The count last given to SetNumberOfPagesI. There is one value for all viewports, and clearing
// the log does not reset it.
std::int32_t g_pages = 0;
std::int32_t g_underMouse = 0;
// Charts and viewports take their handles from this one counter, raised before use, so the first
// handle is 0x101. It is not reset by a clear, so a handle seen in the log depends on how many
// were made before it.
std::intptr_t g_nextHandle = 0x100;
bool g_noSession = false;

// Declared apart from the definition because GCC takes no attribute after the declarator of a
// function definition. With it the compiler checks the arguments from the second on against the
// format.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  // vsnprintf cuts a longer line to 511 characters and the terminator, so a long label shortens
  // the log line instead of overrunning the buffer.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Taken only after formatting. The line and its newline go in under one hold, so lines from two
  // threads cannot mix.
  std::lock_guard<std::mutex> hold(g_lock);
  g_log += line;
  g_log += '\n';
}

// Turns UTF-16 into plain ASCII for the log. Each code unit of 128 or more becomes one '?', so a
// surrogate pair gives two. A null pointer gives an empty string, the same as an empty text.
std::string text(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

}  // namespace

// ---- the test's side
KV_FAKE_EXPORT const char* kvd3d_fake_log() { return g_log.c_str(); }
// Empties the log only. The page count, the page under the mouse, the handle counter and the
// refusal flag carry over to the next test step.
KV_FAKE_EXPORT void kvd3d_fake_clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}
KV_FAKE_EXPORT void kvd3d_fake_set_page_under_mouse(std::int32_t page) { g_underMouse = page; }
// Stays in force until called again with 0.
KV_FAKE_EXPORT void kvd3d_fake_refuse_session(std::int32_t refuse) { g_noSession = refuse != 0; }

// ---- sessions and charts
KV_FAKE_EXPORT std::intptr_t KVD3DCHART_CreateSession() {
  // Logged before the refusal is looked at, so a refused attempt shows up too.
  log("CreateSession");
  // A refused session is 0. Otherwise every session has the same fixed value, which
  // CreateViewportI logs in hexadecimal as 5E.
  return g_noSession ? 0 : 0x5E;
}
KV_FAKE_EXPORT void KVD3DCHART_DestroySession(std::intptr_t) { log("DestroySession"); }
// Printed in decimal: the first handle, 0x101, reads 257. The cast makes the argument fit %ld.
KV_FAKE_EXPORT void KVD3DCHART_DestroyChart(std::intptr_t chart) { log("DestroyChart %ld", static_cast<long>(chart)); }
KV_FAKE_EXPORT void KVD3DCHART_ShowChart(std::intptr_t chart, void*, std::int32_t x, std::int32_t y, std::int32_t w,
                                         std::int32_t h) {
  // The pointer argument is left out of the log, as its value would differ from run to run.
  log("ShowChart %ld %d %d %d %d", static_cast<long>(chart), x, y, w, h);
}
KV_FAKE_EXPORT void KVD3DCHART_SetView(std::intptr_t, float elevation, float rotation, float perspective) {
  // The first two values have four fixed decimals and the third the shortest form, so 20, 30 and 5
  // read "20.0000 30.0000 5".
  log("SetView %.4f %.4f %g", elevation, rotation, perspective);
}
KV_FAKE_EXPORT void KVD3DCHART_SetBkColor(std::intptr_t, std::uint32_t color) { log("SetBkColor %06X", color); }
// The out-values are written only on a hit; a miss leaves the caller's as they were. Only px is
// compared: with x = 10 and w = 101 the limit is 10 + 50, so 59 hits and 60 misses.
KV_FAKE_EXPORT std::int32_t KVD3DCHART_GetClickedObject(std::intptr_t, std::int32_t px, std::int32_t py,
                                                        std::int32_t x, std::int32_t y, std::int32_t w,
                                                        std::int32_t h, std::int32_t* series, std::int32_t* item) {
  log("GetClickedObject %d %d %d %d %d %d", px, py, x, y, w, h);
  // A point in the left half hits data item 2 of series 1; elsewhere nothing.
  if (px < x + w / 2) {
    *series = 1;
    *item = 2;
    return 2;
  }
  return 0;
}

// One macro body keeps the parameter list, the format and the logged arguments of these creators
// in step. ##NAME## goes into the function name, and #NAME joins the neighbouring literals into
// one format string.
#define KV_FAKE_CARTESIAN(NAME)                                                                                  \
  KV_FAKE_EXPORT std::intptr_t KVD3DCHART_Create##NAME##Chart(                                                   \
      std::intptr_t, std::int32_t n, float vEnd, float vStart, float base, float b, float sd, float zFar,        \
      float zNear, std::int32_t n2, float c1, float c2, std::int32_t m, std::int32_t divisions, std::int32_t z) { \
    log("Create" #NAME "Chart %d %g %g %g %g %g %g %g %d %g %g %d %d %d", n, vEnd, vStart, base, b, sd, zFar,  \
        zNear, n2, c1, c2, m, divisions, z);                                                                     \
    return ++g_nextHandle;                                                                                       \
  }
// No semicolon follows, since each use expands to a whole function definition.
KV_FAKE_CARTESIAN(Column)
KV_FAKE_CARTESIAN(Bar)
KV_FAKE_CARTESIAN(Line)
KV_FAKE_CARTESIAN(Area)
KV_FAKE_EXPORT std::intptr_t KVD3DCHART_CreatePieChart(std::intptr_t, std::int32_t n) {
  // Takes only a count after the session, so it does not fit the macro above.
  log("CreatePieChart %d", n);
  return ++g_nextHandle;
}

// For the series kinds that take an overlay argument. The line series has none and the pie series
// has other values, so both are written out below.
#define KV_FAKE_SERIES(NAME)                                                                                   \
  KV_FAKE_EXPORT void KVD3DCHART_Create##NAME##ChartSeries(std::intptr_t, std::int32_t s, std::int32_t k,      \
                                                           float z, std::int32_t overlay) {                    \
    log("Create" #NAME "ChartSeries %d %d %g %d", s, k, z, overlay);                                           \
  }
KV_FAKE_SERIES(Column)
KV_FAKE_SERIES(Bar)
KV_FAKE_SERIES(Area)
KV_FAKE_EXPORT void KVD3DCHART_CreateLineChartSeries(std::intptr_t, std::int32_t s, std::int32_t k, float z) {
  log("CreateLineChartSeries %d %d %g", s, k, z);
}
KV_FAKE_EXPORT void KVD3DCHART_CreatePieChartSeries(std::intptr_t, std::int32_t s, std::int32_t k, float r, float z,
                                                    float step) {
  log("CreatePieChartSeries %d %d %g %g %g", s, k, r, z, step);
}

// The label stands in quotes, so a null or empty one still shows, as ''. The string made by text()
// lives to the end of the log call, which keeps its c_str() valid while the line is formatted.
#define KV_FAKE_BAR(NAME)                                                                                        \
  KV_FAKE_EXPORT void KVD3DCHART_Create##NAME(std::intptr_t, std::int32_t s, std::int32_t i, float x, float y,   \
                                              float length, std::uint32_t color, std::uint32_t alpha,            \
                                              const char16_t* label, const void*, std::int32_t) {                \
    log("Create" #NAME " %d %d %g %g %g %06X %u '%s'", s, i, x, y, length, color, alpha, text(label).c_str()); \
  }
// These two carry a length between the position and the colour; Line and Area points do not.
KV_FAKE_BAR(Column)
KV_FAKE_BAR(Bar)
#define KV_FAKE_POINT(NAME)                                                                                   \
  KV_FAKE_EXPORT void KVD3DCHART_Create##NAME(std::intptr_t, std::int32_t s, std::int32_t i, float x, float y, \
                                              std::uint32_t color, std::uint32_t alpha, const char16_t* label, \
                                              const void*, std::int32_t) {                                     \
    log("Create" #NAME " %d %d %g %g %06X %u '%s'", s, i, x, y, color, alpha, text(label).c_str());          \
  }
KV_FAKE_POINT(Line)
KV_FAKE_POINT(Area)
KV_FAKE_EXPORT void KVD3DCHART_CreatePieSlice(std::intptr_t, std::int32_t s, std::int32_t i, float a0, float a1,
                                              std::int32_t dx, std::int32_t dy, std::uint32_t color,
                                              std::uint32_t alpha, const char16_t* label, const void*,
                                              std::uint32_t textColor, std::uint32_t background) {
  log("CreatePieSlice %d %d %.4f %.4f %d %d %06X %u '%s' %06X %06X", s, i, a0, a1, dx, dy, color, alpha,
      text(label).c_str(), textColor, background);
}
// Each use defines two functions, the tic and the axis title. The tic logs its shown text and then
// its full text; its colours are not logged, and the casts to void only quiet the unused-parameter
// warning.
#define KV_FAKE_TIC(NAME)                                                                                        \
  KV_FAKE_EXPORT void KVD3DCHART_CreateCartesianChart##NAME##Tic(std::intptr_t, std::int32_t index,              \
                                                                 const char16_t* shown, const void*,             \
                                                                 std::uint32_t color, std::uint32_t background, \
                                                                 const char16_t* full) {                         \
    log(#NAME "Tic %d '%s' '%s'", index, text(shown).c_str(), text(full).c_str());                              \
    (void)color, (void)background;                                                                               \
  }                                                                                                              \
  KV_FAKE_EXPORT void KVD3DCHART_CreateCartesianChart##NAME##AxisTitle(                                          \
      std::intptr_t, const char16_t* title, const void*, std::uint32_t, std::uint32_t) {                         \
    log(#NAME "AxisTitle '%s'", text(title).c_str());                                                            \
  }
KV_FAKE_TIC(Series)
KV_FAKE_TIC(Category)
KV_FAKE_TIC(Values)

// ---- viewports
KV_FAKE_EXPORT std::intptr_t KVD3DVIEWPORT_CreateViewportI(std::intptr_t session) {
  log("CreateViewportI %lX", static_cast<unsigned long>(session));
  // Same counter as the charts, so a viewport never shares a handle value with a chart.
  return ++g_nextHandle;
}
KV_FAKE_EXPORT void KVD3DVIEWPORT_DestroyI(std::intptr_t) { log("DestroyI"); }
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetNumberOfPagesI(std::intptr_t, std::int32_t n) {
  g_pages = n;
  log("SetNumberOfPagesI %d", n);
}
KV_FAKE_EXPORT std::int32_t KVD3DVIEWPORT_GetNumberOfPagesI(std::intptr_t) {
  log("GetNumberOfPagesI");
  return g_pages;
}
// A page picture is logged as "ink" when anything but white was drawn on it.
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetPageI(std::intptr_t, std::int32_t page, void* dc, std::int32_t w,
                                           std::int32_t h) {
  kvp::gdi::Pixels pixels;
  bool ink = false;
  // When the pixels cannot be read, ink stays false and the page is logged as "plain". The mask
  // drops the top byte, so 0x00FFFFFF and 0xFFFFFFFF both count as white.
  if (kvp::gdi::read_pixels(static_cast<kvp::HDC>(dc), &pixels))
    for (std::uint32_t p : pixels.px) ink = ink || (p & 0xFFFFFF) != 0xFFFFFF;
  log("SetPageI %d %dx%d %s", page, w, h, ink ? "ink" : "plain");
}
KV_FAKE_EXPORT void KVD3DVIEWPORT_DisablePageI(std::intptr_t, std::int32_t page) { log("DisablePageI %d", page); }
KV_FAKE_EXPORT void KVD3DVIEWPORT_PagePushFrontI(std::intptr_t, void*) { log("PagePushFrontI"); }
KV_FAKE_EXPORT void KVD3DVIEWPORT_PagePushBackI(std::intptr_t, void*) { log("PagePushBackI"); }
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetBackgroundI(std::intptr_t, void*, std::int32_t w, std::int32_t h) {
  // Only the size is logged; unlike SetPageI, the picture itself is not looked at.
  log("SetBackgroundI %dx%d", w, h);
}
KV_FAKE_EXPORT void KVD3DVIEWPORT_ResetPageTransformI(std::intptr_t, std::int32_t page) {
  log("ResetPageTransformI %d", page);
}
// The three transforms differ in name alone and log the page before x, y and z.
#define KV_FAKE_TRANSFORM(NAME)                                                                              \
  KV_FAKE_EXPORT void KVD3DVIEWPORT_Apply##NAME##I(std::intptr_t, std::int32_t page, double x, double y,     \
                                                   double z) {                                               \
    log("Apply" #NAME "I %d %g %g %g", page, x, y, z);                                                       \
  }
KV_FAKE_TRANSFORM(Scaling)
KV_FAKE_TRANSFORM(Rotation)
KV_FAKE_TRANSFORM(Translation)
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetPageTransparencyI(std::intptr_t, std::int32_t page, std::int32_t value) {
  log("SetPageTransparencyI %d %d", page, value);
}
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetPageReflectionI(std::intptr_t, std::int32_t page, std::int32_t value) {
  log("SetPageReflectionI %d %d", page, value);
}
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetCameraI(std::intptr_t, double distance, double rotation, double elevation) {
  log("SetCameraI %g %g %g", distance, rotation, elevation);
}
KV_FAKE_EXPORT void KVD3DVIEWPORT_SetOrthogonalI(std::intptr_t, std::int32_t flag) { log("SetOrthogonalI %d", flag); }
KV_FAKE_EXPORT void KVD3DVIEWPORT_RenderI(std::intptr_t, void* dc) {
  log("RenderI");
  const kvp::gdi::Rect square{0, 0, 10, 10};
  // A GDI colour holds blue in its high byte: 0x50A030 is red 0x30, green 0xA0, blue 0x50, which
  // reads as 0x30A050 with red first.
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(0x50A030);
  kvp::gdi::fill_rect(static_cast<kvp::HDC>(dc), &square, brush);
  // The brush is made anew on each call, so it has to be deleted here or each rendering would leak
  // one.
  kvp::gdi::delete_object(brush);
}
KV_FAKE_EXPORT std::int32_t KVD3DVIEWPORT_PageUnderMouseI(std::intptr_t, std::int32_t x, std::int32_t y) {
  log("PageUnderMouseI %d %d", x, y);
  // The point is only logged; the answer is 0 until a test sets another.
  return g_underMouse;
}
