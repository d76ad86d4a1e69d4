#pragma once
// The interfaces of the handwriting (ink) controls: the ink edit, a
// rich-edit window that turns handwriting into text, and the ink picture, a
// window that collects ink strokes over a picture, with the ink object, its
// strokes, drawing attributes, renderer and recognizer. The controls
// themselves belong to a tablet's ink platform, which this system does not
// carry: hosts create them by class id, and only the calls declared here are
// made on them. Booleans are VARIANT_BOOL (-1 true, 0 false).
#include <cstdint>

#include "platform/com/classobj.h"
#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/gdi/types.h"
#include "platform/ole/ole.h"

namespace kvp {

class IPictureDisp;

// The controls' classes and event interfaces, and the in-process ink object.
inline constexpr CLSID CLSID_InkEdit = {0xE5CA59F5, 0x57C4, 0x4DD8, {0x9B, 0xD6, 0x1D, 0xEE, 0xED, 0xD2, 0x7A, 0xF4}};
inline constexpr IID DIID_IInkEditEvents = {0xE3B0B797, 0xA72E, 0x46DB, {0xA0, 0xD7, 0x6C, 0x9E, 0xBA, 0x8E, 0x9B, 0xBC}};
inline constexpr CLSID CLSID_InkPicture = {0x04A1E553, 0xFE36, 0x4FDE, {0x86, 0x5E, 0x34, 0x41, 0x94, 0xE6, 0x94, 0x24}};
inline constexpr IID DIID_IInkPictureEvents = {
    0x60FF4FEE, 0x22FF, 0x4484, {0xAC, 0xC1, 0xD3, 0x08, 0xD9, 0xCD, 0x7E, 0xA3}};
inline constexpr CLSID CLSID_InkDisp = {0x937C1A34, 0x151D, 0x4610, {0x9C, 0xA6, 0xA8, 0xCC, 0x9B, 0xDB, 0x5D, 0x83}};
inline constexpr IID IID_IInkDisp = {0x9D398FA0, 0xC4E2, 0x4FCD, {0x99, 0x73, 0x97, 0x5C, 0xAA, 0xF4, 0x7E, 0xA6}};
inline constexpr IID IID_IInkDrawingAttributes = {
    0x15102205, 0xE9C4, 0x4B43, {0xB2, 0x5A, 0x9E, 0x78, 0x84, 0x16, 0xE9, 0xE7}};
inline constexpr IID IID_IInkEdit = {0x6C135720, 0xFC0F, 0x4151, {0xBA, 0xD0, 0xDE, 0xC1, 0x96, 0x40, 0xD9, 0xF2}};
inline constexpr IID IID_IInkPicture = {0x62993308, 0xE78D, 0x4A8C, {0xB7, 0xD0, 0x3E, 0xC2, 0x3F, 0x4C, 0xE0, 0xD8}};
inline constexpr IID IID_IInkStrokes = {0x59A32B8F, 0x74AC, 0x4A97, {0xB0, 0x2F, 0x8A, 0x4B, 0xD1, 0xFB, 0xCB, 0x80}};
inline constexpr IID IID_IInkRenderer = {0x33CFF2D2, 0xAAA2, 0x4476, {0x8F, 0xC8, 0xD6, 0xBB, 0xCD, 0x50, 0x24, 0xF8}};
inline constexpr IID IID_IInkRecognizer = {0xC11BB324, 0xBBA2, 0x4FEB, {0x93, 0x73, 0x23, 0x97, 0x0B, 0x41, 0x16, 0x98}};

using InkPenTip = std::int32_t;
using InkApplicationGesture = std::int32_t;
using InkCollectorEventInterest = std::int32_t;
using InkPersistenceFormat = std::int32_t;
using InkPersistenceCompressionMode = std::int32_t;

// Ink persistence forms: 0 and 2 give bytes, 1 and 3 their Base64 texts.
constexpr InkPersistenceFormat IPF_InkSerializedFormat = 0;
constexpr InkPersistenceFormat IPF_Base64InkSerializedFormat = 1;
constexpr InkPersistenceFormat IPF_GIF = 2;
constexpr InkPersistenceFormat IPF_Base64GIF = 3;

class IInkDrawingAttributes : public IDispatch {
 public:
  virtual HRESULT get_Color(std::uint32_t* color) = 0;
  virtual HRESULT put_Color(std::uint32_t color) = 0;
  virtual HRESULT get_Width(float* width) = 0;
  virtual HRESULT put_Width(float width) = 0;
  virtual HRESULT get_Height(float* height) = 0;
  virtual HRESULT put_Height(float height) = 0;
  virtual HRESULT get_Transparency(std::int32_t* transparency) = 0;
  virtual HRESULT put_Transparency(std::int32_t transparency) = 0;
  virtual HRESULT get_AntiAliased(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_AntiAliased(VARIANT_BOOL on) = 0;
  virtual HRESULT get_IgnorePressure(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_IgnorePressure(VARIANT_BOOL on) = 0;
  virtual HRESULT get_PenTip(InkPenTip* tip) = 0;
  virtual HRESULT put_PenTip(InkPenTip tip) = 0;

 protected:
  ~IInkDrawingAttributes() = default;
};

class IInkRecognizer : public IDispatch {
 protected:
  ~IInkRecognizer() = default;
};

class IInkStrokes : public IDispatch {
 public:
  virtual HRESULT get_Count(std::int32_t* count) = 0;

 protected:
  ~IInkStrokes() = default;
};

class IInkDisp : public IDispatch {
 public:
  virtual HRESULT get_Strokes(IInkStrokes** strokes) = 0;
  // Removes the given strokes (all of them for the whole collection).
  virtual HRESULT DeleteStrokes(IInkStrokes* strokes) = 0;
  // The strokes that a circle around (x, y) of that radius touches, in the
  // ink's coordinates.
  virtual HRESULT HitTestCircle(std::int32_t x, std::int32_t y, float radius, IInkStrokes** strokes) = 0;
  // The ink in a persistence form: a byte array (VT_ARRAY | VT_UI1) for the
  // byte forms, a string for the text forms.
  virtual HRESULT Save(InkPersistenceFormat format, InkPersistenceCompressionMode compression, Variant* data) = 0;
  // Ink of a byte array; fails on bytes that are no ink.
  virtual HRESULT Load(Variant data) = 0;

 protected:
  ~IInkDisp() = default;
};

class IInkRenderer : public IDispatch {
 public:
  virtual HRESULT Draw(HDC hdc, IInkStrokes* strokes) = 0;

 protected:
  ~IInkRenderer() = default;
};

class IInkEdit : public IDispatch {
 public:
  virtual HRESULT get_Status(std::int32_t* status) = 0;
  virtual HRESULT get_UseMouseForInput(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_UseMouseForInput(VARIANT_BOOL on) = 0;
  virtual HRESULT get_InkMode(std::int32_t* mode) = 0;
  virtual HRESULT put_InkMode(std::int32_t mode) = 0;
  virtual HRESULT get_InkInsertMode(std::int32_t* mode) = 0;
  virtual HRESULT put_InkInsertMode(std::int32_t mode) = 0;
  virtual HRESULT get_DrawingAttributes(IInkDrawingAttributes** attributes) = 0;
  virtual HRESULT get_RecognitionTimeout(std::int32_t* ms) = 0;
  virtual HRESULT put_RecognitionTimeout(std::int32_t ms) = 0;
  virtual HRESULT get_Recognizer(IInkRecognizer** recognizer) = 0;
  virtual HRESULT get_Factoid(BSTR* factoid) = 0;
  virtual HRESULT put_Factoid(BSTR factoid) = 0;
  virtual HRESULT get_SelInksDisplayMode(std::int32_t* mode) = 0;
  virtual HRESULT put_SelInksDisplayMode(std::int32_t mode) = 0;
  virtual HRESULT get_BackColor(std::uint32_t* color) = 0;
  virtual HRESULT put_BackColor(std::uint32_t color) = 0;
  virtual HRESULT get_Appearance(std::int32_t* appearance) = 0;
  virtual HRESULT put_Appearance(std::int32_t appearance) = 0;
  virtual HRESULT get_BorderStyle(std::int32_t* style) = 0;
  virtual HRESULT put_BorderStyle(std::int32_t style) = 0;
  virtual HRESULT get_Hwnd(HWND* window) = 0;
  // The font object, reached through its automation properties.
  virtual HRESULT get_Font(IDispatch** font) = 0;
  virtual HRESULT get_Text(BSTR* text) = 0;
  virtual HRESULT put_Text(BSTR text) = 0;
  virtual HRESULT get_TextRTF(BSTR* text) = 0;
  virtual HRESULT put_TextRTF(BSTR text) = 0;
  virtual HRESULT get_SelText(BSTR* text) = 0;
  virtual HRESULT put_SelText(BSTR text) = 0;
  virtual HRESULT get_SelRTF(BSTR* text) = 0;
  virtual HRESULT put_SelRTF(BSTR text) = 0;
  virtual HRESULT get_Locked(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Locked(VARIANT_BOOL on) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL on) = 0;
  virtual HRESULT get_DisableNoScroll(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_DisableNoScroll(VARIANT_BOOL on) = 0;
  virtual HRESULT get_MaxLength(std::int32_t* length) = 0;
  virtual HRESULT put_MaxLength(std::int32_t length) = 0;
  virtual HRESULT get_MultiLine(VARIANT_BOOL* on) = 0;
  virtual HRESULT get_ScrollBars(std::int32_t* bars) = 0;
  virtual HRESULT get_SelStart(std::int32_t* start) = 0;
  virtual HRESULT put_SelStart(std::int32_t start) = 0;
  virtual HRESULT get_SelLength(std::int32_t* length) = 0;
  virtual HRESULT put_SelLength(std::int32_t length) = 0;
  virtual HRESULT get_MousePointer(std::int32_t* pointer) = 0;
  virtual HRESULT put_MousePointer(std::int32_t pointer) = 0;
  virtual HRESULT putref_MouseIcon(IPictureDisp* icon) = 0;
  // Selection formats: an empty variant answers a mixed selection.
  virtual HRESULT get_SelAlignment(Variant* value) = 0;
  virtual HRESULT put_SelAlignment(Variant value) = 0;
  virtual HRESULT get_SelBold(Variant* value) = 0;
  virtual HRESULT put_SelBold(Variant value) = 0;
  virtual HRESULT get_SelItalic(Variant* value) = 0;
  virtual HRESULT put_SelItalic(Variant value) = 0;
  virtual HRESULT get_SelUnderline(Variant* value) = 0;
  virtual HRESULT put_SelUnderline(Variant value) = 0;
  virtual HRESULT get_SelColor(Variant* value) = 0;
  virtual HRESULT put_SelColor(Variant value) = 0;
  virtual HRESULT get_SelFontSize(Variant* value) = 0;
  virtual HRESULT put_SelFontSize(Variant value) = 0;
  virtual HRESULT get_SelCharOffset(Variant* value) = 0;
  virtual HRESULT put_SelCharOffset(Variant value) = 0;
  virtual HRESULT get_SelFontName(Variant* value) = 0;
  virtual HRESULT put_SelFontName(Variant value) = 0;
  virtual HRESULT Recognize() = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT GetGestureStatus(InkApplicationGesture gesture, VARIANT_BOOL* on) = 0;
  virtual HRESULT SetGestureStatus(InkApplicationGesture gesture, VARIANT_BOOL on) = 0;

 protected:
  ~IInkEdit() = default;
};

class IInkPicture : public IDispatch {
 public:
  virtual HRESULT get_hWnd(HWND* window) = 0;
  virtual HRESULT get_DefaultDrawingAttributes(IInkDrawingAttributes** attributes) = 0;
  virtual HRESULT get_Renderer(IInkRenderer** renderer) = 0;
  virtual HRESULT get_Ink(IInkDisp** ink) = 0;
  virtual HRESULT putref_Ink(IInkDisp* ink) = 0;
  virtual HRESULT get_AutoRedraw(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_AutoRedraw(VARIANT_BOOL on) = 0;
  virtual HRESULT get_CollectingInk(VARIANT_BOOL* on) = 0;
  virtual HRESULT get_CollectionMode(std::int32_t* mode) = 0;
  virtual HRESULT put_CollectionMode(std::int32_t mode) = 0;
  virtual HRESULT get_DynamicRendering(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_DynamicRendering(VARIANT_BOOL on) = 0;
  virtual HRESULT get_DesiredPacketDescription(Variant* names) = 0;
  virtual HRESULT put_DesiredPacketDescription(Variant names) = 0;
  virtual HRESULT get_MousePointer(std::int32_t* pointer) = 0;
  virtual HRESULT put_MousePointer(std::int32_t pointer) = 0;
  virtual HRESULT putref_MouseIcon(IPictureDisp* icon) = 0;
  virtual HRESULT get_EditingMode(std::int32_t* mode) = 0;
  virtual HRESULT put_EditingMode(std::int32_t mode) = 0;
  virtual HRESULT get_EraserMode(std::int32_t* mode) = 0;
  virtual HRESULT put_EraserMode(std::int32_t mode) = 0;
  virtual HRESULT get_EraserWidth(std::int32_t* width) = 0;
  virtual HRESULT put_EraserWidth(std::int32_t width) = 0;
  virtual HRESULT putref_Picture(IPictureDisp* picture) = 0;
  virtual HRESULT get_SizeMode(std::int32_t* mode) = 0;
  virtual HRESULT put_SizeMode(std::int32_t mode) = 0;
  virtual HRESULT get_BackColor(std::uint32_t* color) = 0;
  virtual HRESULT put_BackColor(std::uint32_t color) = 0;
  virtual HRESULT get_MarginX(std::int32_t* margin) = 0;
  virtual HRESULT put_MarginX(std::int32_t margin) = 0;
  virtual HRESULT get_MarginY(std::int32_t* margin) = 0;
  virtual HRESULT put_MarginY(std::int32_t margin) = 0;
  virtual HRESULT get_SupportHighContrastInk(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_SupportHighContrastInk(VARIANT_BOOL on) = 0;
  virtual HRESULT get_SupportHighContrastSelectionUI(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_SupportHighContrastSelectionUI(VARIANT_BOOL on) = 0;
  virtual HRESULT get_InkEnabled(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_InkEnabled(VARIANT_BOOL on) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL on) = 0;
  virtual HRESULT HitTestSelection(std::int32_t x, std::int32_t y, std::int32_t* result) = 0;
  virtual HRESULT GetGestureStatus(InkApplicationGesture gesture, VARIANT_BOOL* on) = 0;
  virtual HRESULT SetGestureStatus(InkApplicationGesture gesture, VARIANT_BOOL on) = 0;
  virtual HRESULT GetEventInterest(InkCollectorEventInterest interest, VARIANT_BOOL* on) = 0;
  virtual HRESULT SetEventInterest(InkCollectorEventInterest interest, VARIANT_BOOL on) = 0;

 protected:
  ~IInkPicture() = default;
};

// The pen input panel that follows an edit window.
inline constexpr CLSID CLSID_PenInputPanel = {
    0xF744E496, 0x1B5A, 0x489E, {0x81, 0xDC, 0xFB, 0xD7, 0xAC, 0x62, 0x98, 0xA8}};
inline constexpr IID IID_IPenInputPanel = {0xFA7A4083, 0x5747, 0x4040, {0xA1, 0x82, 0x0B, 0x0E, 0x9F, 0xD4, 0xFA, 0xC7}};

class IPenInputPanel : public IDispatch {
 public:
  virtual HRESULT get_AttachedEditWindow(std::intptr_t* window) = 0;
  virtual HRESULT put_AttachedEditWindow(std::intptr_t window) = 0;
  virtual HRESULT get_AutoShow(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_AutoShow(VARIANT_BOOL on) = 0;

 protected:
  ~IPenInputPanel() = default;
};

// The cursor of a pen event: whether the pen is held upside down.
inline constexpr IID IID_IInkCursor = {0xAD30C630, 0x40C5, 0x4350, {0x84, 0x05, 0x9C, 0x71, 0x01, 0x2F, 0xC5, 0x58}};
class IInkCursor : public IDispatch {
 public:
  virtual HRESULT get_Inverted(VARIANT_BOOL* inverted) = 0;

 protected:
  ~IInkCursor() = default;
};

// A recognised gesture of a gesture event.
inline constexpr IID IID_IInkGesture = {0x3BDC0A97, 0x04E5, 0x4E26, {0xB8, 0x13, 0x18, 0xF0, 0x52, 0xD4, 0x1D, 0xEF}};
class IInkGesture : public IDispatch {
 public:
  virtual HRESULT get_Id(InkApplicationGesture* id) = 0;

 protected:
  ~IInkGesture() = default;
};

}  // namespace kvp
