#pragma once
// KVXPThemeHelp: the only way into the visual-styles library ("UxTheme.dll",
// loaded by name, never linked). The first helper of the process loads it
// and binds its 47 functions, all or none; the last one unloads it. Each
// helper holds one theme handle and offers the library's functions as
// members that pass it. IsXpThemeSupported is the process-wide verdict on
// whether controls are drawn in the themed look. Without the library every
// member answers its unbound value and the callers draw the classic look.
//
// Hosts in other deliverables derive from this class: its virtual
// operations are, in order, the destructor, CommonInit and CommonUnInit.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"
#include "platform/gdi/gdi.h"
#include "platform/standins/theme_functions.h"
#include "platform/user/user.h"

// THEMESIZE
constexpr std::int32_t TS_MIN = 0;
constexpr std::int32_t TS_TRUE = 1;
constexpr std::int32_t TS_DRAW = 2;

class KVSHARED_API KVXPThemeHelp {
 public:
  KVXPThemeHelp();
  explicit KVXPThemeHelp(void* theme);
  virtual ~KVXPThemeHelp();
  KVXPThemeHelp(const KVXPThemeHelp&) = delete;
  KVXPThemeHelp& operator=(const KVXPThemeHelp&) = delete;

  void Attach(void* theme);
  void* Detach();
  operator void*() const { return m_hTheme; }

  kvp::HRESULT OpenThemeData(kvp::HWND window, const char16_t* classList);
  kvp::HRESULT CloseThemeData();

  static void SetDoXPDrawing(int draw);
  static int IsXpThemeSupported();
  static int ManifestExists();
  static int IsComCtl32V6Loaded();
  static int IsRPDotNETControl();

  // Scale 100 (or 0) draws through the library; any other scale draws the
  // part at its natural size into a bitmap stretched into rect.
  kvp::HRESULT DrawThemeBackground(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* rect,
                                   const kvp::gdi::Rect* clip, std::uint32_t fill, int scale);
  kvp::HRESULT DrawThemeText(kvp::HDC dc, int part, int state, const char16_t* text, int length, std::uint32_t flags,
                             std::uint32_t flags2, const kvp::gdi::Rect* rect, std::uint32_t fill, int scale);

  kvp::HRESULT DrawThemeEdge(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* dest, unsigned edge,
                             unsigned flags, kvp::gdi::Rect* content);
  kvp::HRESULT DrawThemeIcon(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* rect, void* imageList, int image);
  // The helper holds no window: E_FAIL. The drawing services, and callers
  // that give the child window, draw the parent's background.
  kvp::HRESULT DrawThemeParentBackground(kvp::HDC dc, kvp::gdi::Rect* rect);
  kvp::HRESULT DrawThemeParentBackground(kvp::HWND child, kvp::HDC dc, kvp::gdi::Rect* rect);
  kvp::HRESULT EnableThemeDialogTexture(kvp::HWND window, std::uint32_t flags);
  kvp::HRESULT EnableTheming(int enable);
  kvp::HRESULT GetCurrentThemeName(char16_t* file, int fileSize, char16_t* color, int colorSize, char16_t* size,
                                   int sizeSize);
  std::uint32_t GetThemeAppProperties();
  kvp::HRESULT GetThemeBackgroundContentRect(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* bounds,
                                             kvp::gdi::Rect* content);
  kvp::HRESULT GetThemeBackgroundExtent(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* content,
                                        kvp::gdi::Rect* extent);
  kvp::HRESULT GetThemeBackgroundRegion(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* rect,
                                        kvp::HRGN* region);
  kvp::HRESULT GetThemeBool(int part, int state, int property, int* value);
  kvp::HRESULT GetThemeColor(int part, int state, int property, std::uint32_t* color);
  kvp::HRESULT GetThemeDocumentationProperty(const char16_t* theme, const char16_t* property, char16_t* value,
                                             int size);
  kvp::HRESULT GetThemeEnumValue(int part, int state, int property, int* value);
  kvp::HRESULT GetThemeFilename(int part, int state, int property, char16_t* file, int size);
  kvp::HRESULT GetThemeFont(kvp::HDC dc, int part, int state, int property, kvp::gdi::LogFont* font);
  kvp::HRESULT GetThemeInt(int part, int state, int property, int* value);
  kvp::HRESULT GetThemeIntList(int part, int state, int property, KVThemeIntList* list);
  kvp::HRESULT GetThemeMargins(kvp::HDC dc, int part, int state, int property, kvp::gdi::Rect* rect,
                               KVThemeMargins* margins);
  kvp::HRESULT GetThemeMetric(kvp::HDC dc, int part, int state, int property, int* value);
  kvp::HRESULT GetThemePartSize(kvp::HDC dc, int part, int state, kvp::gdi::Rect* rect, int themeSize,
                                kvp::gdi::Size* size);
  kvp::HRESULT GetThemePosition(int part, int state, int property, kvp::gdi::Point* point);
  kvp::HRESULT GetThemePropertyOrigin(int part, int state, int property, int* origin);
  kvp::HRESULT GetThemeRect(int part, int state, int property, kvp::gdi::Rect* rect);
  kvp::HRESULT GetThemeString(int part, int state, int property, char16_t* text, int size);
  int GetThemeSysBool(int id);
  std::uint32_t GetThemeSysColor(int id);
  kvp::HBRUSH GetThemeSysColorBrush(int id);
  kvp::HRESULT GetThemeSysFont(int id, kvp::gdi::LogFont* font);
  kvp::HRESULT GetThemeSysInt(int id, int* value);
  int GetThemeSysSize(int id);
  kvp::HRESULT GetThemeSysString(int id, char16_t* text, int size);
  kvp::HRESULT GetThemeTextExtent(kvp::HDC dc, int part, int state, const char16_t* text, int length,
                                  std::uint32_t flags, const kvp::gdi::Rect* bounds, kvp::gdi::Rect* extent);
  kvp::HRESULT GetThemeTextMetrics(kvp::HDC dc, int part, int state, kvp::gdi::TextMetric* metrics);
  KVHTHEME GetWindowTheme(kvp::HWND window);
  kvp::HRESULT HitTestThemeBackground(kvp::HDC dc, int part, int state, std::uint32_t options,
                                      const kvp::gdi::Rect* rect, kvp::HRGN region, kvp::gdi::Point point,
                                      std::uint16_t* hit);
  int IsAppThemed();
  int IsThemeActive();
  int IsThemeBackgroundPartiallyTransparent(int part, int state);
  int IsThemeDialogTextureEnabled(kvp::HWND window);
  int IsThemePartDefined(int part, int state);
  void SetThemeAppProperties(std::uint32_t flags);
  kvp::HRESULT SetWindowTheme(kvp::HWND window, const char16_t* appName, const char16_t* idList);

  // The library's functions, bound by name; null while unbound.
  struct Functions;
  static Functions& functions();

  static kvp::HMODULE m_hThemeLibrary;
  static int m_nRefCount;
  static int m_bDoXPDraw;
  static int m_bManifestCheckDone, m_bManifestExists;
  static int m_bDLLLoadCheckDone, m_bComCtlV6Loaded;
  static int m_bRPDotNetCheckDone, m_bUsingRPDotNet;

 protected:
  virtual void CommonInit();
  virtual void CommonUnInit();

  kvp::HRESULT scaled(kvp::HDC dc, int part, int state, const char16_t* text, int length, std::uint32_t flags,
                      std::uint32_t flags2, const kvp::gdi::Rect* rect, const kvp::gdi::Rect* clip,
                      std::uint32_t fill, int scale);

  KVHTHEME m_hTheme;
};

namespace kvshared::render {
// The names bound, in binding order.
extern const char* const kThemeFunctionNames[47];
}  // namespace kvshared::render
