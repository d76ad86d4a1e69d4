#pragma once
// The wrappers of the component's four objects, the event sink of the text
// object, and the host windows that embed the objects (the hosted classes).
// Every use of the component by the control goes through these classes.
#include <cstdint>

#include "platform/com/connpt.h"
#include "platform/richtext/txcomponent.h"
#include "richtext/component/txbase.h"

// The event sink: each event the control uses becomes WM_COMMAND 3247 with
// the event's code in the high word, sent to the notify window.
class CKVTxTextEventsSink final : public kvp::IDispatch {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT GetTypeInfoCount(std::uint32_t*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT GetTypeInfo(std::uint32_t, kvp::LCID, kvp::ITypeInfo**) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT GetIDsOfNames(kvp::REFIID, char16_t**, std::uint32_t, kvp::LCID, kvp::DISPID*) override {
    return kvp::E_NOTIMPL;
  }
  kvp::HRESULT Invoke(kvp::DISPID id, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS* params,
                      kvp::Variant*, kvp::EXCEPINFO*, std::uint32_t*) override;

  // Connects to the component object; false when already connected or when
  // it has no connection point of the event interface.
  bool Advise(kvp::IDispatch* component);
  // Creates the free-threaded marshaler aggregated with the sink.
  bool CreateMarshaler();
  virtual ~CKVTxTextEventsSink();

  kvp::IConnectionPoint* connectionPoint = nullptr;
  std::uint32_t cookie = 0;
  kvp::IUnknown* marshaler = nullptr;
  kvp::HWND notifyWindow = nullptr;

 private:
  void Send(std::uint32_t code, std::intptr_t lParam);
};

class CKVTxText : public CKVTXBase {
 public:
  CKVTxText() = default;
  ~CKVTxText() override;

  const kvp::CLSID* GetClassId() override { return &kvp::tx::CLSID_TxText; }
  bool AttachEvents() override;
  virtual bool Initialise();
  virtual bool HasWindow();
  virtual std::int32_t GetImageDisplayMode() { return static_cast<std::int16_t>(ReadLong(u"ImageDisplayMode", -1)); }
  virtual bool SetImageDisplayMode(std::int32_t v) { return WriteShort(u"ImageDisplayMode", v); }

  bool SetEventWindow(kvp::HWND window);
  void SetModified(bool v) { modified = v; }
  bool GetModified() const { return modified; }
  void SetInputFieldNamesVisible(bool v) { inputFieldNamesVisible = v; }
  bool GetInputFieldNamesVisible() const { return inputFieldNamesVisible; }
  void SetInputFieldsVisible(bool v) { inputFieldsVisible = v; }
  bool GetInputFieldsVisible() const { return inputFieldsVisible; }
  std::uint32_t GetInputFieldBackColor() const { return inputFieldBackColor; }
  void SetInputFieldBackColor(std::uint32_t c) { inputFieldBackColor = c; }

  // Properties: long reads fail as 0, short reads as -1, texts as null.
#define KV_TX_LONG(name, vt)                                                       \
  std::int32_t Get##name() { return ReadLong(u## #name, 0); }                      \
  bool Set##name(std::int32_t v) { return vt == kvp::VT_I2 ? WriteShort(u## #name, v) : WriteLong(u## #name, v); }
#define KV_TX_SHORT(name)                                                          \
  std::int32_t Get##name() { return static_cast<std::int16_t>(ReadLong(u## #name, -1)); } \
  bool Set##name(std::int32_t v) { return WriteShort(u## #name, v); }
#define KV_TX_LONG_M1(name)                                                        \
  std::int32_t Get##name() { return ReadLong(u## #name, -1); }                     \
  bool Set##name(std::int32_t v) { return WriteLong(u## #name, v); }
#define KV_TX_BOOL(name)                                                           \
  bool Get##name() { return ReadBool(u## #name); }                                 \
  bool Set##name(std::int32_t v) { return WriteLong(u## #name, v); }
#define KV_TX_TEXT(name)                                                           \
  const char16_t* Get##name() { return ReadText(u## #name); }                      \
  bool Set##name(const char16_t* v) { return WriteText(u## #name, v); }
  KV_TX_LONG(BaseLine, kvp::VT_I2)
  KV_TX_LONG(FontBold, kvp::VT_I2)
  KV_TX_LONG(FontItalic, kvp::VT_I2)
  KV_TX_LONG(FontSize, kvp::VT_I2)
  KV_TX_LONG(FontStrikethru, kvp::VT_I2)
  KV_TX_LONG(FontUnderline, kvp::VT_I2)
  KV_TX_LONG(BackStyle, kvp::VT_I2)
  KV_TX_LONG(BorderStyle, kvp::VT_I2)
  KV_TX_LONG(PrintZoom, kvp::VT_I2)
  KV_TX_LONG(ForeColor, kvp::VT_UI4)
  KV_TX_LONG(TextBkColor, kvp::VT_UI4)
  KV_TX_LONG(BackColor, kvp::VT_UI4)
  KV_TX_LONG(ButtonBarHandle, kvp::VT_I4)
  KV_TX_LONG(RulerHandle, kvp::VT_I4)
  KV_TX_LONG(StatusBarHandle, kvp::VT_I4)
  KV_TX_SHORT(Alignment)
  KV_TX_SHORT(ObjectScaleX)
  KV_TX_SHORT(ObjectScaleY)
  KV_TX_SHORT(ViewMode)
  KV_TX_SHORT(ObjectCurrent)
  KV_TX_SHORT(EditMode)
  KV_TX_SHORT(WordWrapMode)
  KV_TX_SHORT(FieldCurrent)
  KV_TX_SHORT(ScrollBars)
  KV_TX_SHORT(ImageExportFormat)
  KV_TX_SHORT(ObjectSizeMode)
  KV_TX_SHORT(ObjectTextflow)
  KV_TX_LONG_M1(HeaderFooter)
  KV_TX_LONG_M1(HeaderFooterStyle)
  KV_TX_LONG_M1(PageHeight)
  KV_TX_LONG_M1(PageMarginB)
  KV_TX_LONG_M1(PageMarginL)
  KV_TX_LONG_M1(PageMarginR)
  KV_TX_LONG_M1(PageMarginT)
  KV_TX_LONG_M1(PageWidth)
  KV_TX_LONG_M1(ScrollPosX)
  KV_TX_LONG_M1(ScrollPosY)
  KV_TX_LONG_M1(SelLength)
  KV_TX_BOOL(ControlChars)
  KV_TX_BOOL(HideSelection)
  KV_TX_BOOL(LockWindowUpdate)
  KV_TX_BOOL(FormatSelection)
  KV_TX_TEXT(FontName)
  KV_TX_TEXT(Text)
  KV_TX_TEXT(RTFSelText)
  KV_TX_TEXT(FieldText)
  KV_TX_TEXT(ImageExportFilename)
  KV_TX_TEXT(ImageExportFilters)
  KV_TX_TEXT(ImageFilename)
  KV_TX_TEXT(ImageFilters)

  std::int32_t GethWnd() { return ReadLong(u"hWnd", 0); }
  std::int32_t GetCanUndo() { return ReadLong(u"CanUndo", 0); }
  bool GetCanCopy() { return ReadBool(u"CanCopy", true); }
  bool GetCanPaste() { return ReadBool(u"CanPaste", true); }
  bool SetAllowUndo(std::int32_t v) { return WriteShort(u"AllowUndo", v); }
  std::int32_t GetZoomFactor() { return static_cast<std::int16_t>(ReadLong(u"ZoomFactor", 100)); }
  bool SetZoomFactor(std::int32_t v) { return WriteShort(u"ZoomFactor", v); }
  std::int32_t GetCurrentPages() { return ReadLong(u"CurrentPages", -1); }
  std::int32_t GetFieldAtInputPos() { return static_cast<std::int16_t>(ReadLong(u"FieldAtInputPos", -1)); }
  std::int32_t GetHeaderFooterAtInputPos() { return static_cast<std::int16_t>(ReadLong(u"HeaderFooterAtInputPos", 16)); }
  // 0 without asking when the text is empty or cannot be read.
  std::int32_t GetSelStart();
  bool SetSelStart(std::int32_t v) { return WriteLong(u"SelStart", v); }
  // The buffer is cleared first, so a failed read leaves an empty text.
  const char16_t* GetSelText();
  bool SetSelText(const char16_t* v) { return WriteText(u"SelText", v); }
  std::int32_t GetLoadSaveAttributeLong(std::int32_t attribute);
  bool SetLoadSaveAttribute(std::int32_t attribute, std::int32_t value);
  // Arrays of longs from the shared heap, freed by the caller with KvHeap_free.
  std::int32_t* GetCurrentInputPosition(std::int32_t* count);
  bool SetCurrentInputPosition(std::int32_t page, std::int32_t line, std::int32_t column);
  std::int32_t* GetTextExtent(std::int32_t* count);

  bool Undo() { return CallBool(u"Undo", {}); }
  bool FontDialog() { return CallBool(u"FontDialog", {}); }
  bool ResetContents() { return CallBool(u"ResetContents", {}); }
  void Refresh() { Call(u"Refresh", {}, nullptr); }
  std::int32_t GetLineCount() { return CallLong(u"GetLineCount", {}, -1); }
  std::int32_t GetCharFromLine(std::int32_t line) { return CallLong(u"GetCharFromLine", {I4(line)}, 0); }
  std::int32_t GetBaseLinePos(std::int32_t position) { return CallLong(u"GetBaseLinePos", {I4(position)}, 0); }
  std::int32_t GetLineFromPoint(std::int32_t x, std::int32_t y) {
    return CallLong(u"GetLineFromPoint", {I4(x), I4(y)}, -1);
  }
  std::int32_t InputPosFromPoint(std::int32_t x, std::int32_t y) {
    return CallLong(u"InputPosFromPoint", {I4(x), I4(y)}, -1);
  }
  void FindReplace(std::int32_t action) { Call(u"FindReplace", {I2(action)}, nullptr); }
  bool ObjectDelete(std::int32_t id) { return CallBool(u"ObjectDelete", {I2(id)}); }
  void PrintDoc(const char16_t* name, std::int32_t from, std::int32_t to, std::int32_t copies) {
    Call(u"PrintDoc", {Str(name), I2(from), I2(to), I2(copies)}, nullptr);
  }
  std::int32_t GetLineFromChar(std::int32_t position) {
    return position < 1 ? 0 : CallLong(u"GetLineFromChar", {I4(position)}, 0);
  }
  bool SetPrintDevice(kvp::HDC dc) {
    return WriteLong(u"PrintDevice", static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(dc)));
  }
  void PrintPage(std::int32_t page) { Call(u"PrintPage", {I2(page)}, nullptr); }
  void Clip(std::int32_t action) { Call(u"Clip", {I2(action)}, nullptr); }
  bool HeaderFooterActivate(std::int32_t code) { return CallBool(u"HeaderFooterActivate", {I4(code)}); }
  bool HeaderFooterSelect(std::int32_t code) { return CallBool(u"HeaderFooterSelect", {I4(code)}); }
  bool ActivateHeaderFooter(std::int32_t code);
  bool SelectHeaderFooter(std::int32_t code, bool selectNoneAfter);
  // Input fields of the component, by field id.
  std::int32_t FieldNext(std::int32_t id) {
    return static_cast<std::int16_t>(CallLong(u"FieldNext", {I2(id), I2(0)}, -1));
  }
  bool FieldGoto(std::int32_t id) { return CallBool(u"FieldGoto", {I4(1), I4(id)}); }
  bool SetFieldTypeDataLong(std::int32_t id, std::int32_t value);
  bool FieldSetInputPos(std::int32_t position) { return CallBool(u"FieldSetInputPos", {I2(position)}); }
  std::int32_t GetFieldStart() { return ReadLong(u"FieldStart", -1); }
  std::int32_t GetFieldPosX() { return ReadLong(u"FieldPosX", -1); }
  std::int32_t GetFieldPosY() { return ReadLong(u"FieldPosY", -1); }
  // The length of the current field's text in UTF-16 units; -1 when it
  // cannot be read.
  std::int32_t GetFieldTextLength();
  std::int32_t GetFieldEnd() { return ReadLong(u"FieldEnd", -1); }
  bool GetFieldDeleteable() { return ReadBool(u"FieldDeleteable"); }
  bool SetFieldDeleteable(bool v) { return WriteLong(u"FieldDeleteable", v ? 1 : 0); }
  std::int32_t GetFieldType(std::int32_t id);
  bool SetFieldType(std::int32_t id, std::int32_t type);
  const char16_t* GetFieldData(std::int32_t id);
  bool SetFieldData(std::int32_t id, const char16_t* text);
  bool SetFieldEditAttr(std::int32_t id, std::int32_t value);
  std::int32_t GetFieldEditAttr(std::int32_t id);
  // The type data of fields of types 1, 2, 4, 7 and 8 (null otherwise); of
  // a type-7 merge field, its second word.
  const char16_t* GetFieldTypeDataText(std::int32_t id, std::int32_t type);
  bool SetFieldTypeDataText(std::int32_t id, const char16_t* text);
  // (0, file, -1, 100, 100, display mode, 1, 0): a picture at the caret.
  std::int32_t ObjectInsertAsChar(const char16_t* file, std::int32_t displayMode) {
    return static_cast<std::int16_t>(CallLong(
        u"ObjectInsertAsChar", {I4(0), Str(file), I4(-1), I2(100), I2(100), I2(displayMode), I2(1), I2(0)}, 0));
  }
  // (file, position, scale x, scale y): a picture file as a character; -1
  // places it at the caret, the scales are per cent.
  std::int32_t ImageInsertAsChar(const char16_t* file, std::int32_t position, std::int32_t scaleX, std::int32_t scaleY) {
    return static_cast<std::int16_t>(
        CallLong(u"ImageInsertAsChar", {Str(file), I4(position), I2(scaleX), I2(scaleY)}, 0));
  }
  bool TableDeleteLines() { return CallBool(u"TableDeleteLines", {}); }
  // The identifier of the object after id (0: the first) of a kind in the
  // selected text part; 0 or less when there is none.
  std::int32_t ObjectNext(std::int32_t id, std::int32_t kind) {
    return static_cast<std::int16_t>(CallLong(u"ObjectNext", {I2(id), I2(kind)}, -1));
  }
  static kvp::Variant MakeI2(std::int32_t v) { return I2(v); }
  // Typed reads and writes by name, for the rows without an operation of their own.
  using CKVTXBase::ReadBool;
  using CKVTXBase::ReadLong;
  using CKVTXBase::Write;
  using CKVTXBase::WriteShort;
  bool FieldInsert(const char16_t* text) { return CallBool(u"FieldInsert", {Str(text)}); }
  bool FieldDelete(bool keepText) { return CallBool(u"FieldDelete", {Bool(keepText)}); }
  std::int32_t Save(const char16_t* file, std::int32_t format) {
    return CallLong(u"Save", {Str(file), I4(0), Int(format), Bool(false)}, -1);
  }
  std::int32_t Load(const char16_t* file, std::int32_t format, bool insert) {
    return CallLong(u"Load", {Str(file), I4(0), Int(format), Bool(insert)}, -1);
  }
  // format 6 takes UTF-16 text; other formats 8-bit text given as UTF-16.
  bool LoadFromMemory(const char16_t* data, std::int32_t format, bool intoSelection);
  // The data in a block of the shared heap (zero-terminated), its size in
  // bytes in *size; null on failure.
  char* SaveToMemory(std::int32_t format, bool selectionOnly, std::uint32_t* size);
  std::int32_t Find(const char16_t* text, std::int32_t start, std::int32_t flags);

  CKVTxTextEventsSink* eventSink = nullptr;
  bool modified = false;
  std::uint32_t inputFieldBackColor = 0xFFFFFF;
  bool inputFieldNamesVisible = false;
  bool inputFieldsVisible = true;
  bool switchingHeaderFooter = false;
};

// What the three bars share: the window handle and the rows every bar has.
// The control itself reads only hWnd of a bar, the status bar's font and
// the ruler's unit.
class CKVTxBar : public CKVTXBase {
 public:
  ~CKVTxBar() override;
  virtual bool Initialise() { return true; }
  std::int32_t GethWnd() { return ReadLong(u"hWnd", 0); }
  KV_TX_LONG(BorderStyle, kvp::VT_I2)
  KV_TX_LONG(Language, kvp::VT_I2)
  KV_TX_BOOL(Enabled)
  KV_TX_TEXT(ResourceFile)
};

class CKVTxButtonBar : public CKVTxBar {
 public:
  const kvp::CLSID* GetClassId() override { return &kvp::tx::CLSID_TxButtonBar; }
  KV_TX_LONG(Appearance, kvp::VT_I4)
  KV_TX_LONG(Style, kvp::VT_I4)
  // where each button stands on the bar
  KV_TX_LONG(PosFontName, kvp::VT_I2)
  KV_TX_LONG(PosFontSize, kvp::VT_I2)
  KV_TX_LONG(PosFontBold, kvp::VT_I2)
  KV_TX_LONG(PosFontItalic, kvp::VT_I2)
  KV_TX_LONG(PosFontUnderline, kvp::VT_I2)
  KV_TX_LONG(PosParaLeft, kvp::VT_I2)
  KV_TX_LONG(PosParaRight, kvp::VT_I2)
  KV_TX_LONG(PosParaCentered, kvp::VT_I2)
  KV_TX_LONG(PosParaJustified, kvp::VT_I2)
  KV_TX_LONG(PosListBulleted, kvp::VT_I2)
  KV_TX_LONG(PosListNumbered, kvp::VT_I2)
  KV_TX_LONG(PosZoom, kvp::VT_I2)
  KV_TX_LONG(PosControlChars, kvp::VT_I2)
  KV_TX_LONG(PosTabLeft, kvp::VT_I2)
  KV_TX_LONG(PosTabRight, kvp::VT_I2)
  KV_TX_LONG(PosTabCentered, kvp::VT_I2)
  KV_TX_LONG(PosTabDecimal, kvp::VT_I2)
  KV_TX_LONG(PosTabSelect, kvp::VT_I2)
  KV_TX_LONG(PosStyle, kvp::VT_I2)
  KV_TX_LONG(PosXMLAdd, kvp::VT_I2)
  KV_TX_LONG(PosXMLRemove, kvp::VT_I2)
};

class CKVTxRuler : public CKVTxBar {
 public:
  const kvp::CLSID* GetClassId() override { return &kvp::tx::CLSID_TxRuler; }
  KV_TX_LONG(Appearance, kvp::VT_I4)
  KV_TX_LONG(ScaleUnits, kvp::VT_I2)
};

class CKVTxStatusBar : public CKVTxBar {
 public:
  const kvp::CLSID* GetClassId() override { return &kvp::tx::CLSID_TxStatusBar; }
  KV_TX_BOOL(FontBold)
  KV_TX_BOOL(FontItalic)
  KV_TX_BOOL(FontStrikethru)
  KV_TX_BOOL(FontUnderline)
  KV_TX_TEXT(FontName)
  float GetFontSize() { return ReadFloat(u"FontSize", 0.0f); }
  bool SetFontSize(float v) {
    const double d = v;
    return Write(u"FontSize", kvp::VT_R4, &d);
  }
  KV_TX_TEXT(TextLine)
  KV_TX_TEXT(TextColumn)
  KV_TX_TEXT(TextPage)
  KV_TX_TEXT(Text)
  KV_TX_LONG(PageMode, kvp::VT_I2)
};
#undef KV_TX_LONG
#undef KV_TX_SHORT
#undef KV_TX_LONG_M1
#undef KV_TX_BOOL
#undef KV_TX_TEXT

// The host window of one component object. The component file is looked for
// in the folder "rtc" beside kvvm (or kvrtn120, or the executable), then in
// that folder itself; without it the object is made through its registered
// programmatic identifier. The platform's hosting attaches the object to the
// window; while it is made, a hook of the thread's window calls gives the
// window the fixed procedure HostWindowProc in place of the hosting's, and
// the window property "KVRICHTEXT_HOST" holds the hosting object.
class CKVAxTxContainer {
 public:
  CKVAxTxContainer();
  virtual ~CKVAxTxContainer();
  virtual bool Create(kvp::gdi::Rect rect, kvp::HWND parent, std::uint32_t style, std::uint32_t exStyle);
  virtual bool CreateNonStatic(kvp::gdi::Rect rect, kvp::HWND parent, std::uint32_t style, std::uint32_t exStyle);
  virtual bool CreateControl() = 0;
  virtual const char16_t* GetWndClassName() = 0;
  virtual const char16_t* GetNonStaticWndClassName() { return nullptr; }
  virtual bool RegisterWndClasses();
  virtual bool UnregisterWndClasses();
  virtual bool PreCreate() { return true; }
  virtual bool PostCreate() { return true; }

  kvp::HWND m_hWnd = nullptr;
  std::uint32_t windowStyle = 0;
  std::uint32_t windowExStyle = 0;
  kvp::tx::DllGetClassObjectFn getClassObject = nullptr;

  static constexpr const char16_t* kHostProperty = u"KVRICHTEXT_HOST";
  static kvp::LRESULT HostWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

 protected:
  static kvp::LRESULT CreationHookProc(std::int32_t code, kvp::WPARAM wParam, kvp::LPARAM lParam);
  // Creates the object of the class id in the host window; the dispatch
  // interface of the host's control on success.
  kvp::IDispatch* CreateComponent(const kvp::CLSID& clsid);
  // Destroys the host window when it still exists.
  void DestroyHostWindow();
  bool CreateWindowOfClass(const char16_t* className, kvp::gdi::Rect rect, kvp::HWND parent, std::uint32_t style,
                           std::uint32_t exStyle);
};

class CKVTxTextCtl final : public CKVAxTxContainer, public CKVTxText {
 public:
  CKVTxTextCtl();
  ~CKVTxTextCtl() override;
  CKVTxTextCtl(const CKVTxTextCtl&) = delete;
  CKVTxTextCtl& operator=(const CKVTxTextCtl&) = delete;
  bool CreateControl() override;
  const char16_t* GetWndClassName() override { return u"KVTxTextControl"; }
  bool PostCreate() override { return AttachEvents() && HasWindow(); }
  // The mode of the pictures: the component's, else the last one set. Set
  // gives it to every picture of the header, the footer and the main text.
  std::int32_t GetImageDisplayMode() override;
  bool SetImageDisplayMode(std::int32_t mode) override;
  std::int16_t imageDisplayMode = 0;

  // The host's own state (key and focus routing).
  bool focusEntered = false;
  bool ownFocusChange = false;
  std::int32_t measureUnit = 2;  // 2 thousandths of an inch, 1 of a centimetre
  void SetOwnFocusChange(bool v) { ownFocusChange = v; }
  void SetMeasureUnit(std::int32_t unit) { measureUnit = unit; }
  std::int32_t GetMeasureUnit() const { return measureUnit; }
  // The print preview needs the platform's preview window, which this
  // system does not have: it is never shown.
  // The print preview: a window over the parent's client area that shows
  // one page at a time, drawn by the component for the selected printer.
  bool IsPreviewShown() const { return previewShown; }
  bool ShowPreview(kvp::HWND parent, bool show);
  void ClosePreview() { ShowPreview(nullptr, false); }
  void FitPreview(kvp::HWND parent);
  // Moves the shown preview one page on or back: false at the last (first) page.
  bool PreviewNextPage();
  bool PreviewPriorPage();
  std::int32_t PreviewPage() const { return previewPage; }
  // Opens the named printer (closing the one open) and keeps a copy of the
  // device mode given, or of the printer's own: printerOpen.
  bool SelectPrinter(const char16_t* name, const void* devMode);
  // Draws the page (counted from 0) into the context: false for a page
  // past the component's page count.
  bool PrintPage(std::int32_t page, kvp::HDC dc);
  using CKVTxText::PrintPage;
  bool IsLandscape() { return GetPageWidth() >= GetPageHeight(); }
  void SetOrientation(std::int32_t orientation);
  std::int32_t GetEventState() const { return eventState; }
  void SetEventState(std::int32_t v) { eventState = static_cast<std::int16_t>(v); }
  std::int16_t eventState = 0;
  std::int32_t lastPageCount = 0;
  bool previewShown = false;
  bool printerOpen = false;
  void* printer = nullptr;       // the spooler's open printer
  void* devMode = nullptr;       // a movable block holding the device mode
  kvp::HWND previewWindow = nullptr;
  std::int32_t previewPage = 0;  // counted from 0
  std::int32_t previewPageCount = 0;
  // The subclass procedure of the component's text windows: keys, double
  // clicks and focus changes reach the control window first.
  static kvp::LRESULT TextWindowProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
  static kvp::HWND FindControlWindow(kvp::HWND text);
  // How the procedure finds a control's text host and its in-place flag
  // (the control's record is the control library's).
  using HostLookup = void (*)(kvp::HWND control, CKVTxTextCtl** host, std::int32_t** inPlaceEditor);
  static void SetHostLookup(HostLookup lookup);
  static HostLookup g_hostOf;

  static std::int32_t instanceCount;

 private:
  void OpenDefaultPrinter();
  void ClosePrinter();
  static void RegisterPreviewClass();
  static void UnregisterPreviewClass();
  static kvp::LRESULT PreviewWindowProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
};

// The host window of one bar. The window classes of a kind of bar are
// registered with its first host and removed with its last.
template <class Bar>
class CKVTxBarCtl : public CKVAxTxContainer, public Bar {
 public:
  bool CreateControl() override {
    this->dispatch = CreateComponent(*this->GetClassId());
    this->available = this->dispatch != nullptr;
    return this->available;
  }
  bool PostCreate() override { return this->AttachEvents() && this->Initialise(); }

 protected:
  void Enter(std::int32_t& count) {
    if (count++ == 0) RegisterWndClasses();
  }
  void Leave(std::int32_t& count) {
    if (--count == 0) {
      DestroyHostWindow();
      UnregisterWndClasses();
    }
  }
};

class CKVTxButtonBarCtl final : public CKVTxBarCtl<CKVTxButtonBar> {
 public:
  CKVTxButtonBarCtl() { Enter(instanceCount); }
  ~CKVTxButtonBarCtl() override { Leave(instanceCount); }
  const char16_t* GetWndClassName() override { return u"KVTxButtonBar"; }
  const char16_t* GetNonStaticWndClassName() override { return u"KVTxButtonBarNonStatic"; }
  static inline std::int32_t instanceCount = 0;
};

class CKVTxRulerCtl final : public CKVTxBarCtl<CKVTxRuler> {
 public:
  CKVTxRulerCtl() { Enter(instanceCount); }
  ~CKVTxRulerCtl() override { Leave(instanceCount); }
  const char16_t* GetWndClassName() override { return u"KVTxRuler"; }
  static inline std::int32_t instanceCount = 0;
};

class CKVTxStatusBarCtl final : public CKVTxBarCtl<CKVTxStatusBar> {
 public:
  CKVTxStatusBarCtl() { Enter(instanceCount); }
  ~CKVTxStatusBarCtl() override { Leave(instanceCount); }
  const char16_t* GetWndClassName() override { return u"KVTxStatusBar"; }
  static inline std::int32_t instanceCount = 0;
};
