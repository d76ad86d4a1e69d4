#include "base/render/themehelp.h"

#include <filesystem>
#include <mutex>

#include "base/install/install.h"
#include "base/os/os.h"
#include "base/theme/theme_lock.h"
#include "platform/dl/dl.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace gdi = kvp::gdi;
using namespace kvtheme_types;

struct KVXPThemeHelp::Functions {
#define KV_THEME_POINTER(name, result, params) result(*p##name) params = nullptr;
  KV_THEME_FUNCTIONS(KV_THEME_POINTER)
#undef KV_THEME_POINTER
};

namespace kvshared::render {
const char* const kThemeFunctionNames[47] = {
#define KV_THEME_NAME(name, result, params) #name,
    KV_THEME_FUNCTIONS(KV_THEME_NAME)
#undef KV_THEME_NAME
};
}  // namespace kvshared::render

namespace {

constexpr std::uint32_t RT_MANIFEST = 24;

// Set to 1 once a version test found a system with visual styles.
std::int16_t g_versionVerdict = -1;

std::mutex& fallback_lock() {
  static auto* m = new std::mutex();
  return *m;
}
std::mutex& theme_lock() {
  std::mutex* m = kvshared::theme::lock();
  return m ? *m : fallback_lock();
}

void clear_checks() {
  KVXPThemeHelp::m_bDoXPDraw = 0;
  KVXPThemeHelp::m_bManifestCheckDone = KVXPThemeHelp::m_bManifestExists = 0;
  KVXPThemeHelp::m_bDLLLoadCheckDone = KVXPThemeHelp::m_bComCtlV6Loaded = 0;
  KVXPThemeHelp::m_bRPDotNetCheckDone = KVXPThemeHelp::m_bUsingRPDotNet = 0;
}

}  // namespace

kvp::HMODULE KVXPThemeHelp::m_hThemeLibrary = nullptr;
int KVXPThemeHelp::m_nRefCount = 0;
int KVXPThemeHelp::m_bDoXPDraw = 0;
int KVXPThemeHelp::m_bManifestCheckDone = 0;
int KVXPThemeHelp::m_bManifestExists = 0;
int KVXPThemeHelp::m_bDLLLoadCheckDone = 0;
int KVXPThemeHelp::m_bComCtlV6Loaded = 0;
int KVXPThemeHelp::m_bRPDotNetCheckDone = 0;
int KVXPThemeHelp::m_bUsingRPDotNet = 0;

KVXPThemeHelp::Functions& KVXPThemeHelp::functions() {
  static auto* f = new Functions();
  return *f;
}

KVXPThemeHelp::KVXPThemeHelp() : m_hTheme(nullptr) {
  std::lock_guard<std::mutex> g(theme_lock());
  if (m_nRefCount == 0) CommonInit();
  ++m_nRefCount;
}

KVXPThemeHelp::KVXPThemeHelp(void* theme) : m_hTheme(theme) {
  std::lock_guard<std::mutex> g(theme_lock());
  if (m_nRefCount == 0) CommonInit();
  ++m_nRefCount;
}

KVXPThemeHelp::~KVXPThemeHelp() {
  if (m_hTheme) CloseThemeData();
  std::lock_guard<std::mutex> g(theme_lock());
  const int before = m_nRefCount;
  if (m_nRefCount > 0) --m_nRefCount;
  if (before == 1) CommonUnInit();
}

void KVXPThemeHelp::CommonInit() {
  if (OS_UtilGetProfInt(u"kv", u"UseVer5Control", 0) != 0) {
    CommonUnInit();
    return;
  }
  if (m_hThemeLibrary) return;
  clear_checks();
  if (g_versionVerdict == -1 && kvshared::os::process_values().version51) g_versionVerdict = 1;
  if (g_versionVerdict == 1) m_hThemeLibrary = kvp::dl::load_library(u"UxTheme.dll");
  if (!m_hThemeLibrary) return;
  Functions& f = functions();
  bool complete = true;
#define KV_THEME_BIND(name, result, params)                                                       \
  if (complete) {                                                                                 \
    f.p##name = reinterpret_cast<result(*) params>(kvp::dl::get_proc_address(m_hThemeLibrary, #name)); \
    complete = f.p##name != nullptr;                                                              \
  }
  KV_THEME_FUNCTIONS(KV_THEME_BIND)
#undef KV_THEME_BIND
  if (!complete) CommonUnInit();
}

void KVXPThemeHelp::CommonUnInit() {
  if (m_hThemeLibrary) kvp::dl::free_library(m_hThemeLibrary);
  m_hThemeLibrary = nullptr;
  clear_checks();
  functions() = Functions();
}

void KVXPThemeHelp::Attach(void* theme) {
  if (m_hTheme) CloseThemeData();
  m_hTheme = theme;
}

void* KVXPThemeHelp::Detach() {
  void* t = m_hTheme;
  m_hTheme = nullptr;
  return t;
}

kvp::HRESULT KVXPThemeHelp::OpenThemeData(kvp::HWND window, const char16_t* classList) {
  if (!functions().pOpenThemeData) return kvp::E_FAIL;
  if (m_hTheme) CloseThemeData();
  m_hTheme = functions().pOpenThemeData(window, classList);
  return m_hTheme ? kvp::S_OK : kvp::E_FAIL;
}

kvp::HRESULT KVXPThemeHelp::CloseThemeData() {
  if (!functions().pCloseThemeData || !m_hTheme) return kvp::E_FAIL;
  const kvp::HRESULT r = functions().pCloseThemeData(m_hTheme);
  if (r < 0) return kvp::E_FAIL;
  m_hTheme = nullptr;
  return kvp::S_OK;
}

void KVXPThemeHelp::SetDoXPDrawing(int draw) {
  m_bDoXPDraw = draw;
  m_bManifestCheckDone = 1;
  m_bRPDotNetCheckDone = 1;
}

int KVXPThemeHelp::IsXpThemeSupported() {
  const Functions& f = functions();
  if (!m_hThemeLibrary) return 0;
  if (!f.pIsThemeActive || !f.pIsThemeActive()) return 0;
  if (!f.pIsAppThemed || !f.pIsAppThemed()) return 0;
  if (!m_bManifestCheckDone) m_bDoXPDraw = ManifestExists() || m_bDoXPDraw ? 1 : 0;
  if (!m_bRPDotNetCheckDone) m_bDoXPDraw = IsRPDotNETControl() || m_bDoXPDraw ? 1 : 0;
  return m_bDoXPDraw;
}

int KVXPThemeHelp::ManifestExists() {
  if (m_bManifestCheckDone) return m_bManifestExists;
  m_bManifestCheckDone = 1;
  m_bManifestExists = 0;
  std::size_t size = 0;
  if (kvp::res::find_binary(nullptr, RT_MANIFEST, 1, &size)) {
    m_bManifestExists = 1;
    return 1;
  }
  // The executable's own path, however long, followed by ".manifest".
  const std::string path = kvp::text::to_utf8(kvp::kernel::executable_path()) + ".manifest";
  std::error_code ec;
  m_bManifestExists = std::filesystem::exists(path, ec) ? 1 : 0;
  return m_bManifestExists;
}

int KVXPThemeHelp::IsComCtl32V6Loaded() {
  if (m_bDLLLoadCheckDone) return m_bComCtlV6Loaded;
  m_bDLLLoadCheckDone = 1;
  m_bComCtlV6Loaded = 0;
  kvp::HMODULE comctl = kvp::dl::loaded_module(u"comctl32.dll");
  if (!comctl) return 0;
  struct DllVersionInfo {
    std::uint32_t cbSize, dwMajorVersion, dwMinorVersion, dwBuildNumber, dwPlatformID;
  };
  using GetVersion = kvp::HRESULT (*)(DllVersionInfo*);
  auto get = reinterpret_cast<GetVersion>(kvp::dl::get_proc_address(comctl, "DllGetVersion"));
  if (!get) return 0;
  DllVersionInfo info{};
  info.cbSize = sizeof info;
  m_bComCtlV6Loaded = get(&info) >= 0 && info.dwMajorVersion >= 6 ? 1 : 0;
  return m_bComCtlV6Loaded;
}

int KVXPThemeHelp::IsRPDotNETControl() {
  if (m_bRPDotNetCheckDone) return m_bUsingRPDotNet;
  m_bRPDotNetCheckDone = 1;
  const std::u16string name = std::u16string(u"KVPANEX") + u"120" + u".DLL";
  m_bUsingRPDotNet = kvp::dl::is_loaded(name) ? 1 : 0;
  return m_bUsingRPDotNet;
}

kvp::HRESULT KVXPThemeHelp::DrawThemeBackground(kvp::HDC dc, int part, int state, const gdi::Rect* rect,
                                                const gdi::Rect* clip, std::uint32_t fill, int scale) {
  if (!functions().pDrawThemeBackground) return kvp::E_FAIL;
  if (scale == 100 || scale == 0) return functions().pDrawThemeBackground(m_hTheme, dc, part, state, rect, clip);
  return scaled(dc, part, state, nullptr, 0, 0, 0, rect, clip, fill, scale);
}

kvp::HRESULT KVXPThemeHelp::DrawThemeText(kvp::HDC dc, int part, int state, const char16_t* text, int length,
                                          std::uint32_t flags, std::uint32_t flags2, const gdi::Rect* rect,
                                          std::uint32_t fill, int scale) {
  if (!functions().pDrawThemeText) return kvp::E_FAIL;
  if (scale == 100 || scale == 0) {
    return functions().pDrawThemeText(m_hTheme, dc, part, state, text, length, flags, flags2, rect);
  }
  return scaled(dc, part, state, text ? text : u"", length, flags, flags2, rect, nullptr, fill, scale);
}

kvp::HRESULT KVXPThemeHelp::scaled(kvp::HDC dc, int part, int state, const char16_t* text, int length,
                                   std::uint32_t flags, std::uint32_t flags2, const gdi::Rect* rect,
                                   const gdi::Rect* clip, std::uint32_t fill, int scale) {
  if (!rect || !functions().pGetThemePartSize) return kvp::E_FAIL;
  kvp::HDC mem = gdi::create_compatible_dc(dc);
  if (!mem) return kvp::E_FAIL;
  gdi::Size part_size{};
  functions().pGetThemePartSize(m_hTheme, dc, part, state, nullptr, TS_DRAW, &part_size);
  gdi::Rect box{0, 0, part_size.cx, part_size.cy};
  if (text) box.right = ((rect->right - rect->left) * 100) / scale;
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(dc, std::max(box.right, 1), std::max(box.bottom, 1));
  kvp::HGDIOBJ old = gdi::select_object(mem, bitmap);
  if (fill != 0xFFFFFFFFu) {
    kvp::HBRUSH b = gdi::create_solid_brush(fill);
    gdi::fill_rect(mem, &box, b);
    gdi::delete_object(b);
  }
  const kvp::HRESULT r =
      text ? functions().pDrawThemeText(m_hTheme, mem, part, state, text, length, flags, flags2, &box)
           : functions().pDrawThemeBackground(m_hTheme, mem, part, state, &box, nullptr);
  const int oldMode = gdi::set_stretch_blt_mode(dc, kvp::COLORONCOLOR);
  if (!text && clip) {
    kvp::HRGN region = gdi::create_rect_rgn(clip->left, clip->top, clip->right, clip->bottom);
    gdi::select_clip_rgn(dc, region);
    gdi::delete_object(region);
  }
  gdi::stretch_blt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, mem, 0, 0, box.right,
                   box.bottom, kvp::SRCCOPY);
  gdi::set_stretch_blt_mode(dc, oldMode);
  gdi::select_object(mem, old);
  gdi::delete_object(bitmap);
  gdi::delete_dc(mem);
  return r;
}

#define KV_THEME_CALL(name, unbound, ...) \
  return functions().p##name ? functions().p##name(__VA_ARGS__) : (unbound)

kvp::HRESULT KVXPThemeHelp::DrawThemeEdge(kvp::HDC dc, int part, int state, const gdi::Rect* dest, unsigned edge,
                                          unsigned flags, gdi::Rect* content) {
  KV_THEME_CALL(DrawThemeEdge, kvp::E_FAIL, m_hTheme, dc, part, state, dest, edge, flags, content);
}
kvp::HRESULT KVXPThemeHelp::DrawThemeIcon(kvp::HDC dc, int part, int state, const gdi::Rect* rect, void* imageList,
                                          int image) {
  KV_THEME_CALL(DrawThemeIcon, kvp::E_FAIL, m_hTheme, dc, part, state, rect, imageList, image);
}
kvp::HRESULT KVXPThemeHelp::DrawThemeParentBackground(kvp::HDC, gdi::Rect*) { return kvp::E_FAIL; }
kvp::HRESULT KVXPThemeHelp::DrawThemeParentBackground(kvp::HWND child, kvp::HDC dc, gdi::Rect* rect) {
  if (!child) return kvp::E_FAIL;
  KV_THEME_CALL(DrawThemeParentBackground, kvp::E_FAIL, child, dc, rect);
}
kvp::HRESULT KVXPThemeHelp::EnableThemeDialogTexture(kvp::HWND window, std::uint32_t flags) {
  KV_THEME_CALL(EnableThemeDialogTexture, kvp::E_FAIL, window, flags);
}
kvp::HRESULT KVXPThemeHelp::EnableTheming(int enable) { KV_THEME_CALL(EnableTheming, kvp::E_FAIL, enable); }
kvp::HRESULT KVXPThemeHelp::GetCurrentThemeName(char16_t* file, int fileSize, char16_t* color, int colorSize,
                                                char16_t* size, int sizeSize) {
  KV_THEME_CALL(GetCurrentThemeName, kvp::E_FAIL, file, fileSize, color, colorSize, size, sizeSize);
}
std::uint32_t KVXPThemeHelp::GetThemeAppProperties() { KV_THEME_CALL(GetThemeAppProperties, 0u); }
kvp::HRESULT KVXPThemeHelp::GetThemeBackgroundContentRect(kvp::HDC dc, int part, int state, const gdi::Rect* bounds,
                                                          gdi::Rect* content) {
  KV_THEME_CALL(GetThemeBackgroundContentRect, kvp::E_FAIL, m_hTheme, dc, part, state, bounds, content);
}
kvp::HRESULT KVXPThemeHelp::GetThemeBackgroundExtent(kvp::HDC dc, int part, int state, const gdi::Rect* content,
                                                     gdi::Rect* extent) {
  KV_THEME_CALL(GetThemeBackgroundExtent, kvp::E_FAIL, m_hTheme, dc, part, state, content, extent);
}
kvp::HRESULT KVXPThemeHelp::GetThemeBackgroundRegion(kvp::HDC dc, int part, int state, const gdi::Rect* rect,
                                                     kvp::HRGN* region) {
  KV_THEME_CALL(GetThemeBackgroundRegion, kvp::E_FAIL, m_hTheme, dc, part, state, rect, region);
}
kvp::HRESULT KVXPThemeHelp::GetThemeBool(int part, int state, int property, int* value) {
  KV_THEME_CALL(GetThemeBool, kvp::E_FAIL, m_hTheme, part, state, property, value);
}
kvp::HRESULT KVXPThemeHelp::GetThemeColor(int part, int state, int property, std::uint32_t* color) {
  KV_THEME_CALL(GetThemeColor, kvp::E_FAIL, m_hTheme, part, state, property, color);
}
kvp::HRESULT KVXPThemeHelp::GetThemeDocumentationProperty(const char16_t* theme, const char16_t* property,
                                                          char16_t* value, int size) {
  KV_THEME_CALL(GetThemeDocumentationProperty, kvp::E_FAIL, theme, property, value, size);
}
kvp::HRESULT KVXPThemeHelp::GetThemeEnumValue(int part, int state, int property, int* value) {
  KV_THEME_CALL(GetThemeEnumValue, kvp::E_FAIL, m_hTheme, part, state, property, value);
}
kvp::HRESULT KVXPThemeHelp::GetThemeFilename(int part, int state, int property, char16_t* file, int size) {
  KV_THEME_CALL(GetThemeFilename, kvp::E_FAIL, m_hTheme, part, state, property, file, size);
}
kvp::HRESULT KVXPThemeHelp::GetThemeFont(kvp::HDC dc, int part, int state, int property, gdi::LogFont* font) {
  KV_THEME_CALL(GetThemeFont, kvp::E_FAIL, m_hTheme, dc, part, state, property, font);
}
kvp::HRESULT KVXPThemeHelp::GetThemeInt(int part, int state, int property, int* value) {
  KV_THEME_CALL(GetThemeInt, kvp::E_FAIL, m_hTheme, part, state, property, value);
}
kvp::HRESULT KVXPThemeHelp::GetThemeIntList(int part, int state, int property, KVThemeIntList* list) {
  KV_THEME_CALL(GetThemeIntList, kvp::E_FAIL, m_hTheme, part, state, property, list);
}
kvp::HRESULT KVXPThemeHelp::GetThemeMargins(kvp::HDC dc, int part, int state, int property, gdi::Rect* rect,
                                            KVThemeMargins* margins) {
  KV_THEME_CALL(GetThemeMargins, kvp::E_FAIL, m_hTheme, dc, part, state, property, rect, margins);
}
kvp::HRESULT KVXPThemeHelp::GetThemeMetric(kvp::HDC dc, int part, int state, int property, int* value) {
  KV_THEME_CALL(GetThemeMetric, kvp::E_FAIL, m_hTheme, dc, part, state, property, value);
}
kvp::HRESULT KVXPThemeHelp::GetThemePartSize(kvp::HDC dc, int part, int state, gdi::Rect* rect, int themeSize,
                                             gdi::Size* size) {
  KV_THEME_CALL(GetThemePartSize, kvp::E_FAIL, m_hTheme, dc, part, state, rect, themeSize, size);
}
kvp::HRESULT KVXPThemeHelp::GetThemePosition(int part, int state, int property, gdi::Point* point) {
  KV_THEME_CALL(GetThemePosition, kvp::E_FAIL, m_hTheme, part, state, property, point);
}
kvp::HRESULT KVXPThemeHelp::GetThemePropertyOrigin(int part, int state, int property, int* origin) {
  KV_THEME_CALL(GetThemePropertyOrigin, kvp::E_FAIL, m_hTheme, part, state, property, origin);
}
kvp::HRESULT KVXPThemeHelp::GetThemeRect(int part, int state, int property, gdi::Rect* rect) {
  KV_THEME_CALL(GetThemeRect, kvp::E_FAIL, m_hTheme, part, state, property, rect);
}
kvp::HRESULT KVXPThemeHelp::GetThemeString(int part, int state, int property, char16_t* text, int size) {
  KV_THEME_CALL(GetThemeString, kvp::E_FAIL, m_hTheme, part, state, property, text, size);
}
int KVXPThemeHelp::GetThemeSysBool(int id) { KV_THEME_CALL(GetThemeSysBool, 0, m_hTheme, id); }
std::uint32_t KVXPThemeHelp::GetThemeSysColor(int id) { KV_THEME_CALL(GetThemeSysColor, 0u, m_hTheme, id); }
kvp::HBRUSH KVXPThemeHelp::GetThemeSysColorBrush(int id) {
  KV_THEME_CALL(GetThemeSysColorBrush, static_cast<kvp::HBRUSH>(nullptr), m_hTheme, id);
}
kvp::HRESULT KVXPThemeHelp::GetThemeSysFont(int id, gdi::LogFont* font) {
  KV_THEME_CALL(GetThemeSysFont, kvp::E_FAIL, m_hTheme, id, font);
}
kvp::HRESULT KVXPThemeHelp::GetThemeSysInt(int id, int* value) {
  KV_THEME_CALL(GetThemeSysInt, kvp::E_FAIL, m_hTheme, id, value);
}
int KVXPThemeHelp::GetThemeSysSize(int id) {
  KV_THEME_CALL(GetThemeSysSize, static_cast<int>(kvp::E_FAIL), m_hTheme, id);
}
kvp::HRESULT KVXPThemeHelp::GetThemeSysString(int id, char16_t* text, int size) {
  KV_THEME_CALL(GetThemeSysString, kvp::E_FAIL, m_hTheme, id, text, size);
}
kvp::HRESULT KVXPThemeHelp::GetThemeTextExtent(kvp::HDC dc, int part, int state, const char16_t* text, int length,
                                               std::uint32_t flags, const gdi::Rect* bounds, gdi::Rect* extent) {
  KV_THEME_CALL(GetThemeTextExtent, kvp::E_FAIL, m_hTheme, dc, part, state, text, length, flags, bounds, extent);
}
kvp::HRESULT KVXPThemeHelp::GetThemeTextMetrics(kvp::HDC dc, int part, int state, gdi::TextMetric* metrics) {
  KV_THEME_CALL(GetThemeTextMetrics, kvp::E_FAIL, m_hTheme, dc, part, state, metrics);
}
KVHTHEME KVXPThemeHelp::GetWindowTheme(kvp::HWND window) {
  KV_THEME_CALL(GetWindowTheme, static_cast<KVHTHEME>(nullptr), window);
}
kvp::HRESULT KVXPThemeHelp::HitTestThemeBackground(kvp::HDC dc, int part, int state, std::uint32_t options,
                                                   const gdi::Rect* rect, kvp::HRGN region, gdi::Point point,
                                                   std::uint16_t* hit) {
  KV_THEME_CALL(HitTestThemeBackground, kvp::E_FAIL, m_hTheme, dc, part, state, options, rect, region, point, hit);
}
int KVXPThemeHelp::IsAppThemed() { KV_THEME_CALL(IsAppThemed, 0); }
int KVXPThemeHelp::IsThemeActive() { KV_THEME_CALL(IsThemeActive, 0); }
int KVXPThemeHelp::IsThemeBackgroundPartiallyTransparent(int part, int state) {
  KV_THEME_CALL(IsThemeBackgroundPartiallyTransparent, 0, m_hTheme, part, state);
}
int KVXPThemeHelp::IsThemeDialogTextureEnabled(kvp::HWND window) {
  KV_THEME_CALL(IsThemeDialogTextureEnabled, 0, window);
}
int KVXPThemeHelp::IsThemePartDefined(int part, int state) {
  KV_THEME_CALL(IsThemePartDefined, 0, m_hTheme, part, state);
}
void KVXPThemeHelp::SetThemeAppProperties(std::uint32_t flags) {
  if (functions().pSetThemeAppProperties) functions().pSetThemeAppProperties(flags);
}
kvp::HRESULT KVXPThemeHelp::SetWindowTheme(kvp::HWND window, const char16_t* appName, const char16_t* idList) {
  KV_THEME_CALL(SetWindowTheme, kvp::E_FAIL, window, appName, idList);
}

#undef KV_THEME_CALL
