#pragma once
// The menu and toolbar renderers, painted by the system itself in its own
// look. KVBaseMenuRenderer holds every colour, font and picture setting of
// owner-drawn menu items, counts the item records that name it, keeps three
// pictures per item (normal, shadow, disabled) and paints the picture
// column; KVContempMenuRenderer is the contemporary style. KVBToolbarRenderer
// and KVContempToolBar do the same for toolbars.
#include <cstdint>
#include <map>
#include <string>

#include "base/export.h"
#include "base/render/colorhelper.h"
#include "base/render/menu/menurecords.h"
#include "platform/gdi/gpgraphics.h"
#include "platform/user/controls/controls.h"

class KVSHARED_API KVBaseMenuRenderer {
 public:
  enum BitmapEffect : std::int32_t {
    EffectNone = 0,
    EffectPressed = 1,
    EffectPressedShadow = 2,
    EffectRaised = 3,
    EffectRaisedShadow = 4,
  };
  using Bitmap = kvp::gdiplus::GpImage;

  KVBaseMenuRenderer();
  KVBaseMenuRenderer(const KVBaseMenuRenderer&) = delete;
  KVBaseMenuRenderer& operator=(const KVBaseMenuRenderer&) = delete;

  // Virtual operations, in this order.
  virtual ~KVBaseMenuRenderer();
  virtual void DeleteObject() = 0;
  virtual std::int32_t Init(kvp::HMENU menu, std::int32_t isMenuBar);
  virtual void OnMeasureItem(rtmen* item, kvp::MeasureItemStruct* measure) = 0;
  virtual void OnDrawItem(rtmen* item, kvp::DrawItemStruct* draw) = 0;
  virtual void DrawBitmap(kvp::HDC dc, std::uint32_t itemId, kvp::gdi::Rect* column, std::uint32_t itemAction,
                          std::uint32_t itemState, BitmapEffect effect);

  std::int32_t AddRef();
  std::int32_t Release();

  // Colours: COLORREFs in, stored with alpha 255, COLORREFs out.
  void SetTextBKColor(kvp::COLORREF c);
  kvp::COLORREF GetTextBKColor() const;
  void SetTextColor(kvp::COLORREF c);
  kvp::COLORREF GetTextColor() const;
  void SetHighlightColor(kvp::COLORREF c, std::int32_t transparent);
  kvp::COLORREF GetHighlightColor() const;
  void SetHighlightPenColor(kvp::COLORREF c);
  kvp::COLORREF GetHighlightPenColor() const;
  void SetMenuBarColor(kvp::COLORREF c);
  kvp::COLORREF GetMenuBarColor() const;
  void SetHotlightColor(kvp::COLORREF c);
  kvp::COLORREF GetHotlightColor() const;
  void SetBitmapBKColor(kvp::COLORREF c, std::int32_t unused);
  kvp::COLORREF GetBitmapBKColor() const;
  void SetBitmapTransparentColor(kvp::COLORREF c);
  kvp::COLORREF GetBitmapTransparentColor() const;
  void SetCheckboxBKColor(kvp::COLORREF c);
  kvp::COLORREF GetCheckboxBKColor() const;

  void SetHighlightBorder(std::int32_t on);
  std::int32_t GetHighlightBorder() const;
  void SetHighlightTransparent(std::int32_t on);
  std::int32_t GetHighlightTransparent() const;
  void SetHighlightDisabledItems(std::int32_t on);
  std::int32_t GetHighlightDisabledItems() const;
  void SetMenuBarRenderer(std::int32_t on);
  std::int32_t IsMenuBarRenderer() const;
  void SetShowBitmaps(std::int32_t on);
  std::int32_t GetShowBitmaps() const;
  void SetBitmapWidth(std::int32_t width);
  std::int32_t GetBitmapWidth() const;
  void SetBitmapBKGradient(std::int32_t on);
  std::int32_t GetBitmapBKGradient() const;
  void SetHighlightAlpha(std::uint8_t alpha);
  std::uint8_t GetHighlightAlpha() const;
  std::uint32_t GetStyleFlags() const;

  void SetFontFamily(const char16_t* family);
  const char16_t* GetFontFamiy() const;
  void SetFontPointSize(std::int32_t points);
  std::int32_t GetPointSize() const;
  void SetFontBold(std::int32_t on);
  std::int32_t GetFontBold() const;
  void SetFontItalic(std::int32_t on);
  std::int32_t GetFontItalic() const;
  void SetFontUnderline(std::int32_t on);
  std::int32_t GetFontUnderline() const;

  void SetMenuCount(std::int32_t count);
  std::int32_t GetMenuCount() const;
  void SetLargerBitmap(std::int32_t on);
  std::int32_t IsLargerBitmap() const;
  std::int32_t IsCurrImageLarger16X16() const;
  void SetRunInPainter(std::int32_t on);
  std::int32_t IsRunInPainter() const;
  void SetIDEMenu(std::int32_t on);
  std::int32_t IsIDEMenu() const;
  void SetSeperatorNumber(std::int32_t count);
  std::int32_t GetSeperatorNumber() const;
  void SetOBThis(ob_this* session);
  void SetKVThis(tagThis* host);
  tagThis* GetKVThis() const;
  kvp::HMENU GetMenuHandle() const;
  void SetMenuBarBrush(kvp::HBRUSH brush);
  kvp::HBRUSH GetMenuBarBrush() const;
  void SetCheckBitmap(Bitmap* bitmap);  // taken over
  Bitmap* GetcheckBitmap() const;

  // Pictures, under the item's id. All overloads keep a picture already
  // stored under the id.
  bool AddBitmap(Bitmap* picture, std::uintptr_t id);  // taken over
  bool AddBitmap(kvp::HBITMAP bitmap, kvp::HPALETTE palette, std::uintptr_t id, kvp::COLORREF key);
  bool AddBitmap(kvp::HMODULE module, std::uint32_t resourceId, std::uintptr_t id);
  bool AddBitmap(std::uint32_t iconId, std::uintptr_t id);
  bool AddBitmap(kvp::HICON icon, std::uintptr_t id);
  bool AddBitmap(const char16_t* file, std::uintptr_t id, std::int32_t* key);
  bool AddDisabledBitmap(Bitmap* picture, std::uintptr_t id);  // taken over
  bool RemoveBitmap(std::uintptr_t id);
  const Bitmap* GetBitmap(std::uintptr_t id) const;
  const Bitmap* GetShadowBitmap(std::uintptr_t id) const;
  const Bitmap* GetDisabledBitmap(std::uintptr_t id) const;

  // The shadow and the disabled look of a picture; also used by the toolbar
  // renderers. key is a COLORREF, or -1 for none.
  static Bitmap* MakeShadowBitmap(const Bitmap* picture, kvp::gdiplus::ARGB transparent, std::int32_t key);
  static Bitmap* MakeDisabledBitmap(const Bitmap* picture, kvp::gdiplus::ARGB transparent, std::int32_t key);
  // The icon drawn at 16 x 16 onto a background colour (the caller deletes it).
  static kvp::HBITMAP IconOnColour(kvp::HICON icon, kvp::COLORREF background);
  // A copy of the picture composited onto a background colour.
  static Bitmap* FlattenOnto(const Bitmap* picture, kvp::gdiplus::ARGB background);
  // An icon's picture: its own alpha when keepAlpha and the icon has a
  // partial alpha, else opaque with the mask's transparent pixels cleared.
  static Bitmap* IconPicture(kvp::HICON icon, bool keepAlpha);
  // The smallest side among the images of an icon file (0 stands for 256
  // and asks for the icon's own size); 16 without images or file.
  static std::int32_t IconFileSize(const char16_t* file);

  static std::int32_t m_nRefCount;
  static std::uintptr_t m_gdiplusToken;

 protected:
  std::int32_t Subclass();
  std::int32_t UnSubclass();
  static kvp::LRESULT SubclassWndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                      kvp::LPARAM lParam);

  std::uint32_t GetContrastColor(const KVColorHelper& text, const KVColorHelper& background);
  void DrawTextWithTab(kvp::gdiplus::GpGraphics* graphics, const kvp::gdiplus::GpFont* font,
                       const kvp::gdiplus::GpStringFormat* format, const char16_t* text, kvp::gdiplus::RectF* rect,
                       const kvp::gdiplus::GpBrush* brush);
  // The menu font of the settings, "Tahoma" when the family cannot be had.
  kvp::gdiplus::GpFont* MakeFont(const char16_t* family, float points, int style) const;
  bool IsRightToLeft() const;
  bool NoteSize(const Bitmap* picture);

  kvp::WNDPROC m_prevProc = nullptr;
  kvp::HMENU m_menu = nullptr;
  kvp::HWND m_popup = nullptr;
  KVColorHelper m_textBK;
  KVColorHelper m_text;
  KVColorHelper m_highlight;
  KVColorHelper m_highlightPen;
  KVColorHelper m_menuBar;
  KVColorHelper m_hotlight;
  std::int32_t m_highlightBorder = 1;
  std::int32_t m_highlightTransparent = 1;
  std::int32_t m_highlightDisabled = 1;
  std::int32_t m_isMenuBar = 0;
  std::map<std::uintptr_t, Bitmap*> m_normal;
  std::map<std::uintptr_t, Bitmap*> m_shadow;
  std::map<std::uintptr_t, Bitmap*> m_disabled;
  Bitmap* m_checkBitmap = nullptr;
  KVColorHelper m_bitmapBK;
  KVColorHelper m_bitmapTransparent;
  KVColorHelper m_checkboxBK;
  std::int32_t m_showBitmaps = 0;
  std::int32_t m_bitmapWidth = 16;
  std::int32_t m_bitmapBKGradient = 0;
  std::uint8_t m_highlightAlpha = 60;
  std::uint32_t m_styleFlags = 0;
  std::int32_t m_checkMarkWidth = 0;
  std::u16string m_fontFamily = u"Tahoma";
  std::int32_t m_pointSize = 8;
  std::int32_t m_bold = 0, m_italic = 0, m_underline = 0;
  std::int32_t m_menuCount = 0;
  std::int32_t m_refs = 0;
  std::int32_t m_largerBitmap = 0;
  std::int32_t m_currLarger = 0;
  std::int32_t m_titleOrigin = 0;
  std::int32_t m_runInPainter = 0;
  std::int32_t m_ideMenu = 0;
  std::int32_t m_separators = 0;
  std::int32_t m_largestHeight = 8;
  rtmen* m_current = nullptr;
  std::int32_t m_showTitleBar = 0, m_titleBarWidth = 32;
  ob_this* m_session = nullptr;
  tagThis* m_host = nullptr;
  std::int32_t m_pictureKey = -1;
  kvp::HBRUSH m_menuBarBrush = nullptr;
};

class KVSHARED_API KVContempMenuRenderer : public KVBaseMenuRenderer {
 public:
  KVContempMenuRenderer();
  ~KVContempMenuRenderer() override;
  void DeleteObject() override;
  void OnMeasureItem(rtmen* item, kvp::MeasureItemStruct* measure) override;
  void OnDrawItem(rtmen* item, kvp::DrawItemStruct* draw) override;

  void SetTitleBarText(const char16_t* text);
  const char16_t* GetTitleBarText() const;
  void SetTitleBarColor(kvp::COLORREF c, std::int32_t gradient);
  kvp::COLORREF GetTitleBarColor() const;
  void SetTitleBarGradient(std::int32_t on);
  std::int32_t IsTitleBarGradient() const;
  void SetTitleBarTextColor(kvp::COLORREF c);
  kvp::COLORREF GetTitleBarTextColor() const;
  void SetTitleFontFamily(const char16_t* family);
  const char16_t* GetTitleFontFamiy() const;
  void SetTitleFontPointSize(float points);
  float GetTitlePointSize() const;
  void SetTitleFontBold(std::int32_t on);
  std::int32_t GetTitleFontBold() const;
  void SetTitleFontItalic(std::int32_t on);
  std::int32_t GetTitleFontItalic() const;
  void SetTitleFontUnderline(std::int32_t on);
  std::int32_t GetTitleFontUnderline() const;
  void SetShowTitleBar(std::int32_t on);
  std::int32_t GetShowTitleBar() const;
  void SetTitleBarWidth(std::int32_t width);
  std::int32_t GetTitleBarWidth() const;
  void ResetTitleBarText();
  void ResetData();
  const Bitmap* GetTitleStrip() const { return m_titleStrip; }

 protected:
  void DrawMenuItem(kvp::HDC dc, const char16_t* text, std::uint16_t type, kvp::gdi::Rect* rect,
                    std::uint32_t itemAction, std::uint32_t itemState);
  void DrawTitleBar(kvp::HDC dc, std::uint32_t itemId, kvp::gdi::Rect* rect, std::uint32_t itemAction,
                    std::uint32_t itemState);

  std::u16string m_titleText;
  KVColorHelper m_titleColor;
  std::int32_t m_titleGradient = 0;
  KVColorHelper m_titleTextColor;
  std::u16string m_titleFamily = u"Tahoma";
  float m_titlePoints = 12.0f;
  std::int32_t m_titleBold = 1, m_titleItalic = 0, m_titleUnderline = 0;
  Bitmap* m_titleStrip = nullptr;
};

// ---- Toolbars ----------------------------------------------------------------------------------

// Optional information about a toolbar item known by id.
struct KVToolBarItemInfo {
  std::int32_t kind = 0;  // 2: DrawItem draws the item as a drop-down
  std::uint32_t id = 0;
  std::int32_t reserved = 0;
  std::u16string text;
};

// The base of the toolbar renderers: the look's settings, item pictures in
// four versions (normal, shadow, disabled, pressed) keyed by item id or by
// the address of the window layer's item record, and item information. The
// drawing operations belong to a concrete look.
class KVSHARED_API KVBToolbarRenderer {
 public:
  using BitmapEffect = KVBaseMenuRenderer::BitmapEffect;
  using Bitmap = kvp::gdiplus::GpImage;
  using Rect = kvp::gdi::Rect;

  // Item state bits of every drawing operation.
  static constexpr std::uint32_t kPressed = 0x1, kDisabled = 0x2, kChecked = 0x4, kShownDisabled = 0x20,
                                 kHot = 0x40;

  KVBToolbarRenderer();
  KVBToolbarRenderer(const KVBToolbarRenderer&) = delete;
  KVBToolbarRenderer& operator=(const KVBToolbarRenderer&) = delete;

  // Virtual operations, in this order.
  virtual void DeleteObject() = 0;
  virtual ~KVBToolbarRenderer();
  virtual std::int32_t Init();
  virtual void DrawBackground(kvp::HDC dc, Rect* rect, std::int32_t plain) = 0;
  virtual void DrawItemBackground(kvp::HDC dc, Rect* rect, std::int32_t vertical, std::int32_t plain) = 0;
  virtual void DrawEdges(kvp::HDC dc, Rect* rect, std::int32_t flag) = 0;
  virtual void DrawGrabBar(kvp::HDC dc, Rect* rect, std::int32_t across) = 0;
  virtual void DrawSeparator(kvp::HDC dc, Rect* rect, std::int32_t across) = 0;
  virtual void DrawHighlight(kvp::HDC dc, Rect* rect, std::uint32_t state) = 0;
  virtual void DrawItem(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state, std::int32_t hot) = 0;
  virtual void DrawToolBarItem(kvp::HDC dc, Rect* rect, fn_toolitem* item, std::uint32_t state,
                               std::int32_t dropWidth, std::int32_t hot, std::int32_t pictureHeight) = 0;
  virtual void DrawToolBarItemText(kvp::HDC dc, Rect* rect, std::uint32_t state, const char16_t* text) = 0;
  virtual void DrawItemText(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state) = 0;
  virtual void DrawDropDown(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state) = 0;
  virtual void DrawDropDownButton(kvp::HDC dc, Rect* rect, std::int32_t arrowWidth, std::uint32_t state,
                                  std::int32_t atEdge) = 0;

  std::int32_t AddRef();
  std::int32_t Release();
  void SetOBThis(ob_this* session);
  void SetTBThis(fn_toolthis* toolbar);

  void SetBKColor(kvp::COLORREF c, std::int32_t gradient);
  kvp::COLORREF GetBKColor() const;
  void SetGradientBackground(std::int32_t on);
  std::int32_t GetGradientBackground() const;
  void SetTextColor(kvp::COLORREF c);
  kvp::COLORREF GetTextColor() const;
  void SetHighlightColor(kvp::COLORREF c, std::int32_t transparent);
  kvp::COLORREF GetHighlightColor() const;
  void SetHighlightTransparent(std::int32_t on);
  std::int32_t GetHighlightTransparent() const;
  void SetHighlightPenColor(kvp::COLORREF c);
  kvp::COLORREF GetHighlightPenColor() const;
  void SetHotlightColor(kvp::COLORREF c);
  kvp::COLORREF GetHotlightColor() const;
  void SetCheckBKColor(kvp::COLORREF c);
  kvp::COLORREF GetCheckBKColor() const;
  void SetBitmapTransparentColor(kvp::COLORREF c);
  kvp::COLORREF GetBitmapTransparentColor() const;
  void SetHighlightAlpha(std::uint8_t alpha);
  std::uint8_t GetHighlightAlpha() const;
  void SetHighlightDisabledItems(std::int32_t on);
  std::int32_t GetHighlightDisabledItems() const;
  void SetHighlightBorder(std::int32_t on);
  std::int32_t GetHighlightBorder() const;
  void SetGrabBarWidth(std::int32_t width);
  std::int32_t GetGrabBarWidth() const;
  void SetSeparatorWidth(std::int32_t width);
  std::int32_t GetSeparatorWidth() const;
  void SetFontFamily(const char16_t* family);
  const char16_t* GetFontFamiy() const;
  void SetFontPointSize(float points);
  float GetPointSize() const;
  void SetFontBold(std::int32_t on);
  std::int32_t GetFontBold() const;
  void SetFontItalic(std::int32_t on);
  std::int32_t GetFontItalic() const;
  void SetFontUnderline(std::int32_t on);
  std::int32_t GetFontUnderline() const;
  void SetShowTextLabels(std::int32_t on);
  std::int32_t GetShowTextLabels() const;
  void SetRunInPainter(std::int32_t on);
  std::int32_t IsRunInPainter() const;
  void SetIDEToolBar(std::int32_t on);
  std::int32_t IsIDEToolBar() const;
  void SetQVFormBar(std::int32_t on);
  std::int32_t IsQVFormBar() const;
  kvp::COLORREF GetPictureBackground() const { return m_pictureBackground; }

  // Pictures (true on success). Every overload but the first keeps a picture
  // already stored under the id and answers true; the first stores nothing
  // then and answers false.
  bool AddBitmap(Bitmap* picture, std::uintptr_t id);  // taken over
  bool AddBitmap(const char16_t* file, std::uintptr_t id);
  bool AddBitmap(kvp::HBITMAP bitmap, kvp::HPALETTE palette, std::uintptr_t id, kvp::COLORREF transparent);
  bool AddBitmap(kvp::HMODULE module, std::uint32_t resource, std::uintptr_t id);
  bool AddBitmap(kvp::HICON icon, std::uintptr_t id);
  bool AddDownBitmap(Bitmap* picture, std::uintptr_t id);  // taken over
  // True only when the normal, shadow and disabled versions were all there.
  bool RemoveBitmap(std::uintptr_t id);
  const Bitmap* GetBitmap(std::uintptr_t id) const;
  const Bitmap* GetShadowBitmap(std::uintptr_t id) const;
  const Bitmap* GetDisabledBitmap(std::uintptr_t id) const;
  const Bitmap* GetDownBitmap(std::uintptr_t id) const;
  // A stored picture, centred in the rectangle, with the effect when hot.
  void DrawBitmap(kvp::HDC dc, std::uintptr_t id, Rect* rect, std::uint32_t state, BitmapEffect effect);
  // The current item's picture, loaded into the store on first use; picture
  // is the item's loaded bitmap, used when nothing else gives one.
  void DrawBitmap(kvp::HDC dc, std::uint32_t commandId, Rect* rect, std::uint32_t state, kvp::HBITMAP picture,
                  kvp::COLORREF colour, BitmapEffect effect);

  bool AddItemInfo(std::uint32_t id, const char16_t* text);
  KVToolBarItemInfo* GetItemInfo(std::uint32_t id);
  bool DeleteItemInfo(std::uint32_t id);

  static std::int32_t m_nRefCount;
  static std::uintptr_t m_gdiplusToken;

 protected:
  using Store = std::map<std::uintptr_t, Bitmap*>;
  static bool Insert(Store& store, std::uintptr_t id, Bitmap* picture);  // deletes a picture not taken
  static const Bitmap* Find(const Store& store, std::uintptr_t id);
  // A label font of the settings.
  kvp::gdiplus::GpFont* MakeFont() const;
  // Draws the picture at (x, y) in w x h through the attributes; with the
  // effect, the shadow (when given) first at (x, y), then the picture moved
  // by 2 pixels down-right (pushed) or up-left (raised).
  static void DrawPicture(kvp::gdiplus::GpGraphics* graphics, const kvp::gdiplus::GpImageAttributes* attributes,
                          const Bitmap* picture, const Bitmap* shadow, std::int32_t x, std::int32_t y,
                          std::int32_t w, std::int32_t h, BitmapEffect effect);
  static bool WantsShadow(BitmapEffect effect);

  KVColorHelper m_bk;
  KVColorHelper m_text;
  KVColorHelper m_highlight;
  KVColorHelper m_highlightPen;
  KVColorHelper m_hotlight;
  std::int32_t m_highlightBorder = 1;
  std::int32_t m_highlightTransparent = 1;
  std::int32_t m_highlightDisabled = 1;
  std::int32_t m_grabBarWidth = 3;
  std::int32_t m_separatorWidth = 1;
  std::int32_t m_gradient = 0;
  std::uint8_t m_highlightAlpha = 60;
  std::int32_t m_showTextLabels = 0;
  Store m_normal, m_shadow, m_disabled, m_pressed;
  std::map<std::uint32_t, KVToolBarItemInfo> m_info;
  KVColorHelper m_checkBK;
  KVColorHelper m_pictureKey;
  std::u16string m_fontFamily = u"Tahoma";
  float m_pointSize = 8.0f;
  std::int32_t m_bold = 0, m_italic = 0, m_underline = 0;
  fn_toolthis* m_toolbar = nullptr;
  ob_this* m_session = nullptr;
  fn_toolitem* m_current = nullptr;
  std::int32_t m_pendingKey = -1;
  kvp::COLORREF m_pictureBackground = 0;
  std::int32_t m_addingPressed = 0;
  std::int32_t m_refs = 0;
  std::int32_t m_runInPainter = 0;
  std::int32_t m_ideToolBar = 0;
  std::int32_t m_qvFormBar = 0;
};

// The contemporary toolbar look.
class KVSHARED_API KVContempToolBar : public KVBToolbarRenderer {
 public:
  void DeleteObject() override;
  ~KVContempToolBar() override;
  std::int32_t Init() override;
  void DrawBackground(kvp::HDC dc, Rect* rect, std::int32_t plain) override;
  void DrawItemBackground(kvp::HDC dc, Rect* rect, std::int32_t vertical, std::int32_t plain) override;
  void DrawEdges(kvp::HDC dc, Rect* rect, std::int32_t flag) override;
  void DrawGrabBar(kvp::HDC dc, Rect* rect, std::int32_t across) override;
  void DrawSeparator(kvp::HDC dc, Rect* rect, std::int32_t across) override;
  void DrawHighlight(kvp::HDC dc, Rect* rect, std::uint32_t state) override;
  void DrawItem(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state, std::int32_t hot) override;
  void DrawToolBarItem(kvp::HDC dc, Rect* rect, fn_toolitem* item, std::uint32_t state, std::int32_t dropWidth,
                       std::int32_t hot, std::int32_t pictureHeight) override;
  void DrawToolBarItemText(kvp::HDC dc, Rect* rect, std::uint32_t state, const char16_t* text) override;
  void DrawItemText(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state) override;
  void DrawDropDown(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state) override;
  void DrawDropDownButton(kvp::HDC dc, Rect* rect, std::int32_t arrowWidth, std::uint32_t state,
                          std::int32_t atEdge) override;

 private:
  void Gradient(kvp::HDC dc, const Rect* rect, bool acrossX, std::int32_t plain) const;
};
