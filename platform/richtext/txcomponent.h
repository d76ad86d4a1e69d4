#pragma once
// The outside rich-text component as the rich-text control reaches it: the
// class ids of its four objects, its event interface and the library
// entry that hands out class objects. Each object is an ActiveX control that the
// platform's host window (platform/ole/axhost.h) attaches and activates in
// place.
//
// The stand-in (library "tp4ole15.ocx", built into bin/rtc/) keeps a real
// document (platform/richtext/txdocument.h) and answers the dispatch names
// that the control calls; it lays no text out in lines beyond paragraphs,
// draws plain text only and shows no dialogs of its own.
#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/user/user.h"

namespace kvp::tx {

inline constexpr CLSID CLSID_TxText = {0xCC801001, 0xC931, 0x11DE, {0xA4, 0xF8, 0x00, 0x13, 0xD3, 0x50, 0x66, 0x7C}};
inline constexpr CLSID CLSID_TxButtonBar = {0xCC801009, 0xC931, 0x11DE, {0xA4, 0xF8, 0x00, 0x13, 0xD3, 0x50, 0x66, 0x7C}};
inline constexpr CLSID CLSID_TxRuler = {0xCC80100D, 0xC931, 0x11DE, {0xA4, 0xF8, 0x00, 0x13, 0xD3, 0x50, 0x66, 0x7C}};
inline constexpr CLSID CLSID_TxStatusBar = {0xCC801011, 0xC931, 0x11DE, {0xA4, 0xF8, 0x00, 0x13, 0xD3, 0x50, 0x66, 0x7C}};
// The outgoing event interface of the text object.
inline constexpr IID DIID_TxEvents = {0xCC801008, 0xC931, 0x11DE, {0xA4, 0xF8, 0x00, 0x13, 0xD3, 0x50, 0x66, 0x7C}};

// The library entry: a class object (IClassFactory) of one of the four ids.
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, REFIID iid, void** out);

// The stand-in lays no picture out: of each picture that a text object is
// asked to insert (ImageInsertAsChar, ObjectInsertAsChar) it keeps the call
// and the bytes that the file held at that moment, for tests. The insertion
// answers the picture's number (from 1) when the file could be read and is
// not empty, else 0.
struct TxPictureCall {
  const char16_t* method;  // the dispatch name called
  const char16_t* file;
  std::int32_t position;   // -1: at the caret
  std::int32_t scaleX, scaleY;  // per cent
  std::int32_t caret;      // SelStart at the call
  bool read;               // the file could be read
  const std::uint8_t* bytes;
  std::size_t size;
};
// "TxStandInPictures": the calls kept since the last clearing, valid until
// the next insertion or clearing. "TxStandInClearPictures" forgets them.
using TxStandInPicturesFn = std::int32_t (*)(const TxPictureCall** calls);
using TxStandInClearPicturesFn = void (*)();

}  // namespace kvp::tx
