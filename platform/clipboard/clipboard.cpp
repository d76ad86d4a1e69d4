#include "platform/clipboard/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace kvp::clip {
namespace {

struct Store {
  std::mutex lock;
  bool open = false;
  std::thread::id opener;
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::map<std::uint32_t, HGLOBAL> data;  // null: promised (delayed rendering)
  std::thread::id renderer;                // the thread rendering a format now
};

Store& store() {
  static Store* s = new Store;  // lives to the end of the process
  return *s;
}

// True when the calling thread holds the clipboard open; sets the error otherwise.
bool held(const Store& s) {
  if (s.open && s.opener == std::this_thread::get_id()) return true;
  file::set_last_error(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void free_handle(std::uint32_t format, HGLOBAL handle) {
  if (!handle) return;
  if (format == CF_BITMAP) gdi::delete_object(handle);
  else gmem::global_free(handle);
}

void free_all(Store& s) {
  for (auto& [format, handle] : s.data) free_handle(format, handle);
  s.data.clear();
}

// Code page 1252: the units 0x80..0x9F differ from Latin-1.
constexpr char16_t k1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char from_unit(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (k1252[i] == c && c != 0xFFFD) return static_cast<char>(0x80 + i);
  return '?';
}
char16_t to_unit(unsigned char c) { return (c >= 0x80 && c < 0xA0) ? k1252[c - 0x80] : static_cast<char16_t>(c); }

HGLOBAL block(const void* bytes, std::size_t n) {
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE, n);
  if (!h) return nullptr;
  std::memcpy(gmem::global_lock(h), bytes, n);
  gmem::global_unlock(h);
  return h;
}

// A format made from another one on the clipboard, or null. Texts are read
// only as far as their blocks go.
HGLOBAL synthesize(std::uint32_t format, std::uint32_t from, HGLOBAL source) {
  std::size_t size = gmem::global_size(source);
  if (format == CF_TEXT && from == CF_UNICODETEXT) {
    const auto* p = static_cast<const char16_t*>(gmem::global_lock(source));
    std::string out;
    for (std::size_t i = 0; p && i < size / 2 && p[i]; ++i) out.push_back(from_unit(p[i]));
    gmem::global_unlock(source);
    return block(out.c_str(), out.size() + 1);
  }
  if (format == CF_UNICODETEXT && (from == CF_TEXT || from == CF_OEMTEXT)) {
    const auto* p = static_cast<const unsigned char*>(gmem::global_lock(source));
    std::u16string out;
    for (std::size_t i = 0; p && i < size && p[i]; ++i) out.push_back(to_unit(p[i]));
    gmem::global_unlock(source);
    return block(out.c_str(), (out.size() + 1) * 2);
  }
  if (format == CF_DIB && from == CF_BITMAP) {
    gdi::BitmapDesc bm{};
    if (!gdi::get_object(source, sizeof bm, &bm)) return nullptr;
    gdi::BitmapInfoHeader bih{};
    bih.biSize = 40;
    bih.biWidth = bm.bmWidth;
    bih.biHeight = bm.bmHeight;
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    std::size_t pixels = static_cast<std::size_t>(bm.bmWidth) * static_cast<std::size_t>(bm.bmHeight) * 4;
    std::vector<std::uint8_t> bytes(40 + pixels);
    HDC dc = gdi::create_compatible_dc(nullptr);
    int lines = gdi::get_dib_bits(dc, source, 0, static_cast<std::uint32_t>(bm.bmHeight), bytes.data() + 40,
                                  reinterpret_cast<gdi::BitmapInfo*>(&bih), 0);
    gdi::delete_dc(dc);
    if (lines <= 0) return nullptr;
    bih.biSizeImage = static_cast<std::uint32_t>(pixels);
    // The header field by field.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(bih.biWidth));
    put32(8, static_cast<std::uint32_t>(bih.biHeight));
    put32(12, 1u | (32u << 16));
    put32(16, 0);
    put32(20, bih.biSizeImage);
    put32(24, 0);
    put32(28, 0);
    put32(32, 0);
    put32(36, 0);
    return block(bytes.data(), bytes.size());
  }
  if (format == CF_BITMAP && from == CF_DIB) {
    const void* p = gmem::global_lock(source);
    HBITMAP bmp = p ? gdi::create_bitmap_from_packed_dib(p, size, false) : nullptr;
    gmem::global_unlock(source);
    return bmp;
  }
  return nullptr;
}

std::uint32_t source_of(std::uint32_t format) {
  switch (format) {
    case CF_TEXT: return CF_UNICODETEXT;
    case CF_UNICODETEXT: return CF_TEXT;
    case CF_DIB: return CF_BITMAP;
    case CF_BITMAP: return CF_DIB;
    default: return 0;
  }
}

}  // namespace

bool open_clipboard(HWND owner) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.open && (s.opener != std::this_thread::get_id() || s.openWindow != owner)) {
    file::set_last_error(ERROR_ACCESS_DENIED);
    return false;
  }
  s.open = true;
  s.opener = std::this_thread::get_id();
  s.openWindow = owner;
  return true;
}

bool close_clipboard() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (!held(s)) return false;
  s.open = false;
  s.openWindow = nullptr;
  return true;
}

bool empty_clipboard() {
  Store& s = store();
  HWND oldOwner = nullptr;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!held(s)) return false;
    oldOwner = s.owner;
  }
  if (oldOwner) usr::send_message(oldOwner, WM_DESTROYCLIPBOARD, 0, 0);
  std::lock_guard<std::mutex> g(s.lock);
  free_all(s);
  s.owner = s.openWindow;
  return true;
}

HGLOBAL set_clipboard_data(std::uint32_t format, HGLOBAL data) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  // The owner rendering a promised format sets it without opening.
  bool rendering = s.renderer == std::this_thread::get_id();
  if (!rendering && !held(s)) return nullptr;
  bool valid = data && (format == CF_BITMAP ? gdi::get_object_type(data) == 7 /*OBJ_BITMAP*/
                                            : !(gmem::global_flags(data) & GMEM_INVALID_HANDLE));
  if (format == 0 || (data && !valid)) {
    file::set_last_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto it = s.data.find(format);
  if (it != s.data.end()) {
    if (it->second != data) free_handle(format, it->second);
    it->second = data;
  } else {
    s.data.emplace(format, data);
  }
  return data;
}

HGLOBAL get_clipboard_data(std::uint32_t format) {
  Store& s = store();
  HWND owner = nullptr;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!held(s)) return nullptr;
    auto it = s.data.find(format);
    if (it != s.data.end() && it->second) return it->second;
    if (it != s.data.end()) owner = s.owner;
  }
  if (owner) {
    // A promised format: the owner renders it now.
    {
      std::lock_guard<std::mutex> g(s.lock);
      s.renderer = std::this_thread::get_id();
    }
    usr::send_message(owner, WM_RENDERFORMAT, format, 0);
    std::lock_guard<std::mutex> g(s.lock);
    s.renderer = std::thread::id();
    auto it = s.data.find(format);
    return it == s.data.end() ? nullptr : it->second;
  }
  std::lock_guard<std::mutex> g(s.lock);
  std::uint32_t from = source_of(format);
  auto src = s.data.find(from);
  if (!from || src == s.data.end() || !src->second) return nullptr;
  HGLOBAL made = synthesize(format, from, src->second);
  if (made) s.data.emplace(format, made);
  return made;
}

bool is_clipboard_format_available(std::uint32_t format) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.data.count(format)) return true;
  std::uint32_t from = source_of(format);
  return from && s.data.count(from) && s.data.at(from);
}

std::int32_t count_clipboard_formats() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<std::int32_t>(s.data.size());
}

HWND get_clipboard_owner() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  return s.owner;
}

HWND get_open_clipboard_window() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  return s.open ? s.openWindow : nullptr;
}

std::uint32_t register_clipboard_format(const char16_t* name) { return usr::register_window_message(name); }

std::u16string get_clipboard_format_name(std::uint32_t format) {
  if (format < MAXINTATOM || format > 0xFFFF) return {};
  return usr::atom_name(static_cast<ATOM>(format));
}

std::uint32_t enum_clipboard_formats(std::uint32_t format) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (!held(s)) return 0;
  auto it = s.data.upper_bound(format);
  return it == s.data.end() ? 0 : it->first;
}

void window_destroying(HWND window) {
  Store& s = store();
  bool owes = false;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!window || s.owner != window) return;
    for (auto& [f, h] : s.data) owes = owes || !h;
    if (owes) s.renderer = std::this_thread::get_id();
  }
  if (owes) usr::send_message(window, WM_RENDERALLFORMATS, 0, 0);
  std::lock_guard<std::mutex> g(s.lock);
  s.renderer = std::thread::id();
  // What is still owed cannot be had any more.
  for (auto it = s.data.begin(); it != s.data.end();) it = it->second ? std::next(it) : s.data.erase(it);
  s.owner = nullptr;
}

}  // namespace kvp::clip
