#include "platform/clipboard/clipboard.h"

#include <map>
#include <mutex>
#include <thread>

#include "platform/file/file.h"

namespace kvp::clip {
namespace {

struct Store {
  std::mutex lock;
  bool open = false;
  std::thread::id opener;
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::map<std::uint32_t, HGLOBAL> data;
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

void free_all(Store& s) {
  for (auto& [format, handle] : s.data) gmem::global_free(handle);
  s.data.clear();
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
  std::lock_guard<std::mutex> g(s.lock);
  if (!held(s)) return false;
  free_all(s);
  s.owner = s.openWindow;
  return true;
}

HGLOBAL set_clipboard_data(std::uint32_t format, HGLOBAL data) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (!held(s)) return nullptr;
  if (format == 0 || !data || (gmem::global_flags(data) & GMEM_INVALID_HANDLE)) {
    file::set_last_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto it = s.data.find(format);
  if (it != s.data.end()) {
    if (it->second != data) gmem::global_free(it->second);
    it->second = data;
  } else {
    s.data.emplace(format, data);
  }
  return data;
}

HGLOBAL get_clipboard_data(std::uint32_t format) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (!held(s)) return nullptr;
  auto it = s.data.find(format);
  return it == s.data.end() ? nullptr : it->second;
}

bool is_clipboard_format_available(std::uint32_t format) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  return s.data.count(format) != 0;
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

}  // namespace kvp::clip
