#pragma once
// A stand-in for the rich-text control while its library is not part of
// the build: a window class of the control's name that keeps the document
// as plain text, fields as {NAME}, and answers the messages the generator
// sends. Installed with the library loader for as long as it lives.
#include <cstring>
#include <string>

#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"

class FakeRichText {
 public:
  FakeRichText() {
    document().clear();
    releases() = 0;
    kvp::usr::WindowClass c{};
    c.proc = Proc;
    c.className = u"KVRICHTEXT";
    kvp::usr::register_class(c);
    previous_ = rpSynSetRichTextLibrary({[]() -> void* { return &loads(); }, [](void*) { ++releases(); }});
  }
  ~FakeRichText() {
    rpSynSetRichTextLibrary(previous_);
    kvp::usr::unregister_class(u"KVRICHTEXT", nullptr);
  }
  static std::u16string& document() {
    static std::u16string d;
    return d;
  }
  static int& releases() {
    static int n = 0;
    return n;
  }

  static void PutText(const std::u16string& text) {
    kvp::clip::open_clipboard(nullptr);
    kvp::clip::empty_clipboard();
    kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, (text.size() + 1) * 2);
    std::memcpy(kvp::gmem::global_lock(h), text.c_str(), (text.size() + 1) * 2);
    kvp::gmem::global_unlock(h);
    kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, h);
    kvp::clip::close_clipboard();
  }
  static std::u16string ClipboardText() {
    std::u16string out;
    if (!kvp::clip::open_clipboard(nullptr)) return out;
    if (kvp::HGLOBAL h = kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT)) {
      out = static_cast<const char16_t*>(kvp::gmem::global_lock(h));
      kvp::gmem::global_unlock(h);
    }
    kvp::clip::close_clipboard();
    return out;
  }

 private:
  static int& loads() {
    static int n = 0;
    return n;
  }
  static kvp::LRESULT Proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
    std::u16string& d = document();
    switch (m) {
      case 3011: d += ClipboardText(); return 1;
      case 3006: d += u"{" + std::u16string(reinterpret_cast<const char16_t*>(lp)) + u"}"; return 1;
      case 3049: return static_cast<kvp::LRESULT>(d.size());
      case 3048: {
        const std::size_t n = std::min<std::size_t>(wp ? wp - 1 : 0, d.size());
        std::memcpy(reinterpret_cast<char16_t*>(lp), d.data(), n * 2);
        reinterpret_cast<char16_t*>(lp)[n] = 0;
        return static_cast<kvp::LRESULT>(n);
      }
      case 3007: {
        std::size_t lines = 1;
        for (std::size_t at = d.find(u"\r\n"); at != std::u16string::npos; at = d.find(u"\r\n", at + 2)) ++lines;
        return static_cast<kvp::LRESULT>(lines);
      }
      case 3008: {
        const std::size_t start = d.rfind(u"\r\n");
        return static_cast<kvp::LRESULT>(start == std::u16string::npos ? d.size() : d.size() - start - 2);
      }
      case 3056: return 1;
      default: return kvp::usr::def_window_proc(w, m, wp, lp);
    }
  }
  RPSynRichTextLibrary previous_{};
};
