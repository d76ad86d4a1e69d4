#pragma once
// Wrappers over the handwriting controls: the ink edit (handwriting turned
// into text) and the ink picture (strokes over a picture). The wrappers
// never make a window or a control: a host creates the control, stores its
// interface and the created flag, runs the post-creation steps, and from
// then on sets properties and runs operations through the wrapper, which
// forwards them to the control's interface, its window or its font object.
// Without a control every getter answers its "no control" value and every
// setter and operation does nothing. Nothing here throws.
#include <cstdint>

#include "base/blob/kvblob.h"
#include "base/export.h"
#include "platform/com/connpt.h"
#include "platform/gdi/gpcodec.h"
#include "platform/ole/ink.h"
#include "platform/ole/oleobject.h"
#include "platform/ole/picture.h"
#include "platform/storage/storage.h"

// The shape every ink event sink shares: the control's connection point and
// the connection's cookie, and the free-threaded marshaler aggregated with
// the sink. A sink lives as long as its wrapper keeps it (AddRef and
// Release answer 1) and comes from the shared heap.
class KVSHARED_API CKVInkEventSink : public kvp::IDispatch {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count, kvp::LCID lcid,
                             kvp::DISPID* ids) override;

  virtual ~CKVInkEventSink();
  // Connects the sink to the control's connection point for its event
  // interface; false when the marshaler cannot be made, the sink is already
  // connected or the control has no such connection point.
  virtual bool Connect(kvp::IUnknown* control);

  bool IsConnected() const { return m_pConnectionPoint != nullptr; }

 protected:
  explicit CKVInkEventSink(const kvp::IID& events) : m_events(events) {}
  // The value word of argument i (0 the first) of the call; 0 when missing.
  static std::intptr_t Word(const kvp::DISPPARAMS* params, std::uint32_t i);
  // Argument i as a whole variant (an empty one when missing).
  static const kvp::Variant& Whole(const kvp::DISPPARAMS* params, std::uint32_t i);

  kvp::IConnectionPoint* m_pConnectionPoint = nullptr;
  std::uint32_t m_nCookie = 0;
  kvp::IUnknown* m_pFreeThreadedMarshaler = nullptr;

 private:
  const kvp::IID& m_events;
};

class KVSHARED_API CKVInkBase {
 public:
  CKVInkBase();
  virtual ~CKVInkBase();
  CKVInkBase(const CKVInkBase&) = delete;
  CKVInkBase& operator=(const CKVInkBase&) = delete;

  // Loads a cursor or picture file as the control's custom pointer.
  virtual bool LoadCustomCursor(const char16_t* path);
  // Sets one of the pointers 1-14 (MousePointer's numbers).
  virtual bool LoadStandardCursor(std::int32_t pointer);
  virtual bool PreCreateControlInitialization();
  virtual bool PostCreateControlInitialization();

  // The default drawing attributes of the control's ink.
  void put_InkColor(std::uint32_t color);
  std::uint32_t get_InkColor();
  void put_InkWidth(std::int32_t width);
  std::int32_t get_InkWidth();
  void put_InkHeight(std::int32_t height);
  std::int32_t get_InkHeight();
  void put_InkTransparency(std::int32_t transparency);
  std::int32_t get_InkTransparency();
  void put_InkAntiAliased(bool on);
  bool get_InkAntiAliased();
  void put_IgnorePressure(bool on);
  bool get_IgnorePressure();
  void put_PenTip(kvp::InkPenTip tip);
  kvp::InkPenTip get_PenTip();
  // A new reference, or null.
  kvp::IDispatch* get_DrawingAttributes();
  // A pointer by name ("Cross!", "Arrow!" ...; any other name is a file).
  bool LoadCursorW(const char16_t* name);

  // The control of the class made by its programmatic identifier inside a
  // container window through the platform's ActiveX hosting (the window's
  // host when it has one): a new reference, or null when the class has no
  // programmatic identifier or the control cannot be made.
  static kvp::IUnknown* CreateHostedControl(kvp::HWND container, const kvp::CLSID& clsid);

  // Living wrappers of both kinds; the drawing sessions' token while any
  // lives.
  static std::int32_t m_nRefCount;
  static std::uintptr_t m_gdiplusToken;

 protected:
  // The text of a control's string into the text buffer (the string is
  // freed); the buffer is answered, empty for a null string.
  char16_t* TextOf(kvp::BSTR text);
  // Empties the buffer and makes room for n units and a terminator (and
  // one more); on failure the buffer is empty and keeps its size.
  void ReallocTextBuffer(std::int32_t n);

  kvp::IInkDrawingAttributes* m_pDrawingAttributes = nullptr;
  bool m_bCreated = false;
  char16_t* m_pTextBuffer = nullptr;
  std::int32_t m_nTextBufferSize = 0;
};

class KVSHARED_API CKVInkEditSink : public CKVInkEventSink {
 public:
  CKVInkEditSink() : CKVInkEventSink(kvp::DIID_IInkEditEvents) {}
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  virtual void Stroke(std::intptr_t cursor, std::intptr_t stroke, std::intptr_t cancel);
  virtual void Gesture(std::intptr_t cursor, std::intptr_t strokes, const kvp::Variant& gestures,
                       std::intptr_t cancel);
  virtual void RecognitionResult(std::intptr_t result);
  virtual void MouseDown(std::intptr_t button, std::intptr_t shift, std::intptr_t x, std::intptr_t y);
  virtual void MouseUp(std::intptr_t button, std::intptr_t shift, std::intptr_t x, std::intptr_t y);
  virtual void MouseMove(std::intptr_t button, std::intptr_t shift, std::intptr_t x, std::intptr_t y);
  virtual void KeyPress(std::intptr_t key);
  virtual void Change();
};

class KVSHARED_API CKVInkEdit : public CKVInkBase {
 public:
  CKVInkEdit();
  ~CKVInkEdit() override;

  bool LoadCustomCursor(const char16_t* path) override;
  bool LoadStandardCursor(std::int32_t pointer) override;
  bool PostCreateControlInitialization() override;
  // Takes over the caller's reference to the control.
  virtual bool Init(kvp::IInkEdit* control);
  // Takes the border styles off the control's window.
  virtual bool PostCreateInitialization();
  // A control a host made (the host's reference, let go here): the
  // wrapper keeps its ink edit interface and is created when it has one.
  bool TakeControl(kvp::IUnknown* control);
  // A pen input panel attached to the control's window and not shown by
  // itself (a new reference), or null when none can be made.
  kvp::IPenInputPanel* AttachPenInputPanel();

  kvp::IOleObject* GetInterface();

  std::int32_t get_Status();
  std::int32_t get_UseMouseForInput();
  void put_UseMouseForInput(std::int32_t on);
  std::int32_t get_InkMode();
  void put_InkMode(std::int32_t mode);
  std::int32_t get_InkInsertMode();
  void put_InkInsertMode(std::int32_t mode);
  std::int32_t get_RecognitionTimeout();
  void put_RecognitionTimeout(std::int32_t ms);
  kvp::IInkRecognizer* get_Recognizer();
  const char16_t* get_Factoid();
  void put_Factoid(const char16_t* factoid);
  std::int32_t get_SelInksDisplayMode();
  void put_SelInksDisplayMode(std::int32_t mode);
  std::uint32_t get_BackColor();
  void put_BackColor(std::uint32_t color);
  std::int32_t get_FlatAppearance();
  void put_FlatAppearance(std::int32_t flat);
  std::int32_t get_BorderStyle();
  void put_BorderStyle(std::int32_t style);
  kvp::HWND get_hWnd();
  const char16_t* get_Text();
  void put_Text(const char16_t* text);
  const char16_t* get_TextRTF();
  void put_TextRTF(const char16_t* text);
  const char16_t* get_SelText();
  void put_SelText(const char16_t* text);
  const char16_t* get_SelRTF();
  void put_SelRTF(const char16_t* text);
  std::int32_t get_Locked();
  void put_Locked(std::int32_t on);
  std::int32_t get_Enabled();
  void put_Enabled(std::int32_t on);
  std::int32_t get_DisableNoScroll();
  void put_DisableNoScroll(std::int32_t on);
  std::int32_t get_MaxLength();
  void put_MaxLength(std::int32_t length);
  std::int32_t get_MultiLine();
  void put_MultiLine(std::int32_t on);
  std::int32_t get_ScrollBars();
  void put_ScrollBars(std::int32_t bars);
  std::int32_t get_SelStart();
  void put_SelStart(std::int32_t start);
  std::int32_t get_SelLength();
  void put_SelLength(std::int32_t length);
  std::int32_t get_MousePointer();
  void put_MousePointer(std::int32_t pointer);
  void Recognize();
  void Refresh();

  std::int32_t get_SelAlignment();
  void put_SelAlignment(std::int32_t alignment);
  std::int32_t get_SelBold();
  void put_SelBold(std::int32_t on);
  std::int32_t get_SelItalic();
  void put_SelItalic(std::int32_t on);
  std::int32_t get_SelUnderline();
  void put_SelUnderline(std::int32_t on);
  std::int32_t get_SelColor();
  void put_SelColor(std::int32_t color);
  std::int32_t get_SelFontSize();
  void put_SelFontSize(std::int32_t size);
  std::int32_t get_SelCharOffset();
  void put_SelCharOffset(std::int32_t offset);
  const char16_t* get_SelFontName();
  void put_SelFontName(const char16_t* name);

  std::int32_t get_Modify();
  void put_Modify(std::int32_t modified);
  std::int32_t get_HideSelection();
  void put_HideSelection(std::int32_t hide);
  std::int32_t get_RTL();
  void put_RTL(std::int32_t on);
  std::int32_t get_IMEMode();
  void Cut();
  void Copy();
  void Paste();
  void Clear();
  void Undo();
  void Redo();
  void put_FontHeight(std::int32_t height);

  const char16_t* get_FontName();
  void put_FontName(const char16_t* name);
  std::int32_t get_FontPointSize();
  void put_FontPointSize(std::int32_t points);
  bool get_FontBold();
  void put_FontBold(bool on);
  void put_FontItalic(bool on);
  void put_FontUnderLine(bool on);
  void put_FontCharSet(const char16_t* charset);

  void SetGestureStatus(std::int32_t gesture, std::int32_t on);
  std::int32_t GetGestureStatus(std::int32_t gesture);

  // Applied to the whole text (at the insertion point when it is empty).
  void put_TextAlignment(std::int32_t alignment);
  void put_TextColor(std::int32_t color);

 protected:
  static const kvp::CLSID& GetClsid();

  kvp::IInkEdit* m_pInkEdit = nullptr;
  CKVInkEditSink* m_pEventSink = nullptr;

 private:
  kvp::HWND Window();
  void SendToWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  void PutSelectionVariant(kvp::HRESULT (kvp::IInkEdit::*put)(kvp::Variant), const kvp::Variant& value);
  void ApplyToWholeText(kvp::HRESULT (kvp::IInkEdit::*put)(kvp::Variant), std::int32_t value);
  // The font object's property by dispatch id: a put of one argument, a get
  // into *result; false when the font object cannot be had.
  bool FontPut(kvp::DISPID id, const kvp::Variant& value);
  bool FontGet(kvp::DISPID id, kvp::Variant* result);
};

class KVSHARED_API CKVInkPictureSink : public CKVInkEventSink {
 public:
  CKVInkPictureSink() : CKVInkEventSink(kvp::DIID_IInkPictureEvents) {}
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  virtual void Stroke(std::intptr_t cursor, std::intptr_t stroke, std::intptr_t cancel);
  virtual void Gesture(std::intptr_t cursor, std::intptr_t strokes, const kvp::Variant& gestures,
                       std::intptr_t cancel);
  virtual void SelectionChanged();
  virtual void Event41(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d);
  virtual void SelectionChanging(std::intptr_t selection);
  virtual void MouseDown(std::intptr_t button, std::intptr_t shift, std::intptr_t x, std::intptr_t y,
                         std::intptr_t cancel);
  virtual void MouseUp(std::intptr_t button, std::intptr_t shift, std::intptr_t x, std::intptr_t y,
                       std::intptr_t cancel);
  virtual void MouseMove(std::intptr_t button, std::intptr_t shift, std::intptr_t x, std::intptr_t y,
                         std::intptr_t cancel);
  virtual void CursorInRange(std::intptr_t cursor, std::intptr_t newCursor, const kvp::Variant& buttons);
  virtual void CursorOutOfRange(std::intptr_t cursor);
  virtual void NewInAirPackets(std::intptr_t cursor, std::intptr_t count, std::intptr_t packets);
};

class CKVInkPictContainer;

class KVSHARED_API CKVInkPicture : public CKVInkBase {
 public:
  // Formats of saved pictures; any other value saves as GIF.
  enum InkPictureFormat : std::int32_t { BMP = 0, JPEG = 1, GIF = 2, TIFF = 3, PNG = 4 };

  CKVInkPicture();
  ~CKVInkPicture() override;

  bool LoadCustomCursor(const char16_t* path) override;
  bool LoadStandardCursor(std::int32_t pointer) override;
  bool PostCreateControlInitialization() override;
  // Takes over the caller's reference to the control.
  virtual bool Init(kvp::IInkPicture* control);
  // A control a host made (the host's reference, let go here): the
  // wrapper keeps its ink picture interface and is created when it has one.
  bool TakeControl(kvp::IUnknown* control);

  kvp::IOleObject* GetInterface();

  kvp::HWND get_hWnd();
  std::int32_t get_AutoRedraw();
  void put_AutoRedraw(std::int32_t on);
  std::int32_t get_CollectingInk();
  std::int32_t get_CollectionMode();
  void put_CollectionMode(std::int32_t mode);
  std::int32_t get_DynamicRendering();
  void put_DynamicRendering(std::int32_t on);
  std::int32_t get_MousePointer();
  void put_MousePointer(std::int32_t pointer);
  std::int32_t get_EditingMode();
  void put_EditingMode(std::int32_t mode);
  std::int32_t get_EraserMode();
  void put_EraserMode(std::int32_t mode);
  std::int32_t get_EraserWidth();
  void put_EraserWidth(std::int32_t width);
  std::int32_t get_SizeMode();
  void put_SizeMode(std::int32_t mode);
  std::uint32_t get_BackColor();
  void put_BackColor(std::uint32_t color);
  std::int32_t get_MarginX();
  void put_MarginX(std::int32_t margin);
  std::int32_t get_MarginY();
  void put_MarginY(std::int32_t margin);
  std::int32_t get_SupportHighContrastInk();
  void put_SupportHighContrastInk(std::int32_t on);
  std::int32_t get_SupportHighContrastSelectionUI();
  void put_SupportHighContrastSelectionUI(std::int32_t on);
  std::int32_t get_InkEnabled();
  void put_InkEnabled(std::int32_t on);
  std::int32_t get_Enabled();
  void put_Enabled(std::int32_t on);
  std::int32_t HitTestSelection(std::int32_t x, std::int32_t y);
  std::int32_t SetGestureStatus(kvp::InkApplicationGesture gesture, std::int32_t on);
  std::int32_t GetGestureStatus(kvp::InkApplicationGesture gesture);
  void SetEventInterest(kvp::InkCollectorEventInterest interest, std::int32_t on);
  std::int32_t GetEventInterest(kvp::InkCollectorEventInterest interest);

  std::int32_t get_AutoErase() const { return m_bAutoErase; }
  void put_AutoErase(std::int32_t on) { m_bAutoErase = on; }
  const char16_t* get_PictureFilename() const { return m_pszPictureFilename; }
  const char16_t* get_InkFilename() const { return m_pszInkFilename; }

  void put_DesiredPacketDescription(const char16_t* const* names, std::int32_t count);
  std::int32_t get_DesiredPacketDescription(const char16_t* name);

  std::int32_t ClearInk();
  std::int32_t get_StrokeCount();
  std::int32_t HitTestAndErase(std::int32_t x, std::int32_t y);

  // Pictures: loaded through the picture decoders and shown by the control;
  // saved as snapshots of the picture (with the ink when withInk is set).
  // The stream form of LoadPicture takes over the caller's reference.
  std::int32_t LoadPicture(const char16_t* file);
  std::int32_t LoadPicture(kvp::IStream* stream);
  std::int32_t LoadPicture(shBinary* blob);
  std::int32_t ClearPicture();
  std::int32_t SavePicture(const char16_t* file, std::int32_t withInk, InkPictureFormat format);
  std::int32_t SavePicture(shBinary** blob, std::int32_t withInk, InkPictureFormat format);
  std::int32_t SavePicture(kvp::IStream* stream, std::int32_t withInk, InkPictureFormat format);

  // Ink: every load gives the control a new, empty ink object first. Saved
  // blobs come from the shared heap and belong to the caller (KvHeap_free).
  std::int32_t LoadInk(const char16_t* file, std::int32_t redraw);
  std::int32_t LoadInk(shBinary* blob, std::int32_t redraw);
  std::int32_t LoadInk(kvp::IStream* stream, std::int32_t redraw);
  std::int32_t SaveInk(const char16_t* file, kvp::InkPersistenceFormat format,
                       kvp::InkPersistenceCompressionMode compression);
  std::int32_t SaveInk(shBinary** blob, kvp::InkPersistenceFormat format,
                       kvp::InkPersistenceCompressionMode compression);
  std::int32_t SaveInk(kvp::IStream* stream, kvp::InkPersistenceFormat format,
                       kvp::InkPersistenceCompressionMode compression);

  // "Ink1.isf" (the serialized ink) and "Picture1.jpg" (the picture without
  // the ink at quality 100) in the storage.
  std::int32_t Save(kvp::IStorage* storage);
  std::int32_t Load(kvp::IStorage* storage);

 protected:
  friend class CKVInkPictContainer;
  std::int32_t GetPictureBitmap(std::int32_t withInk, kvp::gdiplus::GpImage** bitmap, kvp::HBITMAP* handle,
                                kvp::HPALETTE* palette);
  // The index of the format's encoder in the encoder list, or -1.
  std::int32_t GetEncoderClsid(InkPictureFormat format, kvp::CLSID* clsid);
  // A block of the shared heap that the caller frees, or none.
  kvp::gdiplus::EncoderParameters* GetEncoderParams(InkPictureFormat format);
  std::int32_t UpdateContainer();

  static const kvp::CLSID& GetClsid();
  kvp::IPicture* GetIPicture() const { return m_pPicture; }
  std::int32_t DoNewInkObjectHelper();
  void AttachHelper(kvp::IPicture* picture, kvp::IInkDisp* ink);
  std::int32_t RenderInkHelper(kvp::HDC dc);

  kvp::IInkPicture* m_pInkPicture = nullptr;
  kvp::IPicture* m_pPicture = nullptr;
  CKVInkPictContainer* m_pContainer = nullptr;
  std::int32_t m_bAutoErase = 0;
  CKVInkPictureSink* m_pEventSink = nullptr;
  char16_t* m_pszPictureFilename = nullptr;
  char16_t* m_pszInkFilename = nullptr;

 private:
  // Runs the change with ink collection off, turning it back on when it
  // was on (or could not be read).
  template <class Change>
  void WithInkSuspended(Change&& change);
  // Re-encodes the image as BMP and shows the picture made of it; a file
  // name is kept, none empties the kept name.
  std::int32_t ShowImage(kvp::gdiplus::GpImage* image, const char16_t* file);
  std::int32_t SaveSnapshot(const char16_t* file, kvp::IStream* stream, std::int32_t withInk,
                            InkPictureFormat format);
  std::int32_t LoadInkBytes(const std::uint8_t* bytes, std::uint32_t count, std::int32_t redraw);
};

// A snapshot of an ink picture's picture with its ink.
class KVSHARED_API CKVInkPictContainer {
 public:
  CKVInkPictContainer();
  explicit CKVInkPictContainer(CKVInkPicture* control);
  virtual ~CKVInkPictContainer();
  CKVInkPictContainer(const CKVInkPictContainer&) = delete;
  CKVInkPictContainer& operator=(const CKVInkPictContainer&) = delete;

  void SetInkPictureControl(CKVInkPicture* control) { m_pInkPictureControl = control; }
  const CKVInkPicture* GetInkPictureControl() const { return m_pInkPictureControl; }
  void SetControlRect(const kvp::gdi::Rect* rect);
  void GetControlRect(kvp::gdi::Rect* rect) const;
  // Takes a new snapshot; 0 when none could be made.
  std::int32_t Update();
  // The snapshot at (x, y) in its own size.
  void Render(kvp::HDC dc, std::int32_t x, std::int32_t y);
  // Refreshes the wrapper's container and hands it the held ink and picture.
  void Attach();

 protected:
  void CleanUp();

  kvp::gdiplus::GpImage* m_pBitmap = nullptr;
  kvp::HBITMAP m_hBitmap = nullptr;
  kvp::HPALETTE m_hPalette = nullptr;
  CKVInkPicture* m_pInkPictureControl = nullptr;
  kvp::gdi::Rect m_rcControl{};
  kvp::IInkDisp* m_pInk = nullptr;
  kvp::IPicture* m_pPicture = nullptr;
};
