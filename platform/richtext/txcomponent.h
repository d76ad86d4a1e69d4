#pragma once
// The outside rich-text component as the rich-text control reaches it: the
// class ids of its four objects, its event interface, the library entry
// that hands out class objects, and the attach interface through which a
// host window embeds one of the objects.
//
// The stand-in (library "tp4ole15.ocx", built into bin/rtc/) keeps a real
// document (platform/richtext/txdocument.h) and answers the dispatch names
// that the control calls; it lays no text out in lines beyond paragraphs,
// draws plain text only and shows no dialogs of its own.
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

// What a host window asks of an object to embed it: the object makes its
// windows inside the host window and answers the window of its hWnd
// property. The host window's procedure stays the host's.
inline constexpr IID IID_IKVAxEmbed = {0x5A1C7E21, 0x0B6D, 0x4F3A, {0x9E, 0x41, 0x6B, 0x2D, 0x80, 0x17, 0xC3, 0x55}};
class IKVAxEmbed : public IUnknown {
 public:
  virtual HRESULT EmbedIn(HWND host, HWND* window) = 0;

 protected:
  ~IKVAxEmbed() = default;
};

// The library entry: a class object (IClassFactory) of one of the four ids.
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, REFIID iid, void** out);

}  // namespace kvp::tx
