/*
 * Keeps the names and signatures of the theme functions in one macro table, together with the
 * types they mention. A user defines a macro of three arguments and passes it to
 * KV_THEME_FUNCTIONS, which expands it once for each row, so that pointers, name strings and
 * lookups made from the table stay in step. The short type names in the rows resolve where the
 * table is expanded, which needs the names of kvtheme_types in scope there. uxtheme_standin.cpp
 * takes the types from here but writes its functions out by hand, so a changed row must be changed
 * there too; with C linkage the linker does not notice a difference.
 */
#pragma once
// The functions of the visual-styles library that the theme helper binds,
// in binding order, as one table: X(name, result, parameters).
#include <cstdint>

#include "platform/com/com.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

using KVHTHEME = void*;

// Filled through a pointer by GetThemeIntList, so its layout is part of the call's contract. All
// members are 32 bits wide and leave no padding: 4 + 402 * 4 = 1612 bytes.
struct KVThemeIntList {
  std::int32_t iValueCount;
  // Stored in the record itself, not behind a pointer, so the caller provides room for all 402
  // values however few are used. Code that walks the values by iValueCount must stay within that
  // number.
  std::int32_t iValues[402];
};
// The order is left, right, top, bottom, unlike a rectangle's left, top, right, bottom. All four
// have the same type, so a braced list in the wrong order compiles without complaint. The size is
// 16 bytes.
struct KVThemeMargins {
  std::int32_t cxLeftWidth;
  std::int32_t cxRightWidth;
  std::int32_t cyTopHeight;
  std::int32_t cyBottomHeight;
};

namespace kvtheme_types {
using HRESULT = kvp::HRESULT;
using HDC = kvp::HDC;
using HWND = kvp::HWND;
using HRGN = kvp::HRGN;
using HBRUSH = kvp::HBRUSH;
using Rect = kvp::gdi::Rect;
using Size = kvp::gdi::Size;
using Point = kvp::gdi::Point;
using LogFont = kvp::gdi::LogFont;
using TextMetric = kvp::gdi::TextMetric;
using u32 = std::uint32_t;
}  // namespace kvtheme_types

// The parameter list keeps its own parentheses so that its commas do not split it into more macro
// arguments. With X(name, result, params) defined as "result (*name) params;", the row of
// IsAppThemed becomes "int (*IsAppThemed) ();". Rows are joined without a separator, so X must
// supply its own comma or semicolon. Each row but the last ends in a backslash, and a line comment
// inside the table would swallow the rows after it. A code that indexes by position depends on the
// order, so inserting or moving a row shifts the ones behind it.
#define KV_THEME_FUNCTIONS(X)                                                                                    \
  X(CloseThemeData, HRESULT, (KVHTHEME))                                                                         \
  X(DrawThemeBackground, HRESULT, (KVHTHEME, HDC, int, int, const Rect*, const Rect*))                           \
  X(DrawThemeEdge, HRESULT, (KVHTHEME, HDC, int, int, const Rect*, unsigned, unsigned, Rect*))                   \
  X(DrawThemeIcon, HRESULT, (KVHTHEME, HDC, int, int, const Rect*, void*, int))                                  \
  X(DrawThemeParentBackground, HRESULT, (HWND, HDC, Rect*))                                                      \
  X(DrawThemeText, HRESULT, (KVHTHEME, HDC, int, int, const char16_t*, int, u32, u32, const Rect*))              \
  X(EnableThemeDialogTexture, HRESULT, (HWND, u32))                                                              \
  X(EnableTheming, HRESULT, (int))                                                                               \
  X(GetCurrentThemeName, HRESULT, (char16_t*, int, char16_t*, int, char16_t*, int))                              \
  X(GetThemeAppProperties, u32, ())                                                                              \
  X(GetThemeBackgroundContentRect, HRESULT, (KVHTHEME, HDC, int, int, const Rect*, Rect*))                       \
  X(GetThemeBackgroundExtent, HRESULT, (KVHTHEME, HDC, int, int, const Rect*, Rect*))                            \
  X(GetThemeBackgroundRegion, HRESULT, (KVHTHEME, HDC, int, int, const Rect*, HRGN*))                            \
  X(GetThemeBool, HRESULT, (KVHTHEME, int, int, int, int*))                                                      \
  X(GetThemeColor, HRESULT, (KVHTHEME, int, int, int, u32*))                                                     \
  X(GetThemeDocumentationProperty, HRESULT, (const char16_t*, const char16_t*, char16_t*, int))                  \
  X(GetThemeEnumValue, HRESULT, (KVHTHEME, int, int, int, int*))                                                 \
  X(GetThemeFilename, HRESULT, (KVHTHEME, int, int, int, char16_t*, int))                                        \
  X(GetThemeFont, HRESULT, (KVHTHEME, HDC, int, int, int, LogFont*))                                             \
  X(GetThemeInt, HRESULT, (KVHTHEME, int, int, int, int*))                                                       \
  X(GetThemeIntList, HRESULT, (KVHTHEME, int, int, int, KVThemeIntList*))                                        \
  X(GetThemeMargins, HRESULT, (KVHTHEME, HDC, int, int, int, Rect*, KVThemeMargins*))                            \
  X(GetThemeMetric, HRESULT, (KVHTHEME, HDC, int, int, int, int*))                                               \
  X(GetThemePartSize, HRESULT, (KVHTHEME, HDC, int, int, Rect*, int, Size*))                                     \
  X(GetThemePosition, HRESULT, (KVHTHEME, int, int, int, Point*))                                                \
  X(GetThemePropertyOrigin, HRESULT, (KVHTHEME, int, int, int, int*))                                            \
  X(GetThemeRect, HRESULT, (KVHTHEME, int, int, int, Rect*))                                                     \
  X(GetThemeString, HRESULT, (KVHTHEME, int, int, int, char16_t*, int))                                          \
  X(GetThemeSysBool, int, (KVHTHEME, int))                                                                       \
  X(GetThemeSysColor, u32, (KVHTHEME, int))                                                                      \
  X(GetThemeSysColorBrush, HBRUSH, (KVHTHEME, int))                                                              \
  X(GetThemeSysFont, HRESULT, (KVHTHEME, int, LogFont*))                                                         \
  X(GetThemeSysInt, HRESULT, (KVHTHEME, int, int*))                                                              \
  X(GetThemeSysSize, int, (KVHTHEME, int))                                                                       \
  X(GetThemeSysString, HRESULT, (KVHTHEME, int, char16_t*, int))                                                 \
  X(GetThemeTextExtent, HRESULT, (KVHTHEME, HDC, int, int, const char16_t*, int, u32, const Rect*, Rect*))       \
  X(GetThemeTextMetrics, HRESULT, (KVHTHEME, HDC, int, int, TextMetric*))                                        \
  X(GetWindowTheme, KVHTHEME, (HWND))                                                                            \
  X(HitTestThemeBackground, HRESULT, (KVHTHEME, HDC, int, int, u32, const Rect*, HRGN, Point, std::uint16_t*))   \
  X(IsAppThemed, int, ())                                                                                        \
  X(IsThemeActive, int, ())                                                                                      \
  X(IsThemeBackgroundPartiallyTransparent, int, (KVHTHEME, int, int))                                            \
  X(IsThemeDialogTextureEnabled, int, (HWND))                                                                    \
  X(IsThemePartDefined, int, (KVHTHEME, int, int))                                                               \
  X(OpenThemeData, KVHTHEME, (HWND, const char16_t*))                                                            \
  X(SetThemeAppProperties, void, (u32))                                                                          \
  X(SetWindowTheme, HRESULT, (HWND, const char16_t*, const char16_t*))
