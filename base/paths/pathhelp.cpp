#include "base/paths/pathhelp.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/paths/pathresolver.h"
#include "base/strings/kvtext.h"
#include "platform/dl/dl.h"

namespace {

std::u16string_view view(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

char16_t* heap_text(std::u16string_view text) {
  auto* out = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t))));
  if (!out) return nullptr;
  text.copy(out, text.size());
  out[text.size()] = 0;
  return out;
}

// The lower-case form, unit by unit (the mapping of the string objects' Lower).
std::u16string lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = kvshared::text::to_lower(c);
  return out;
}

// Applies one conversion to every part of a ";"-separated list (empty parts
// are dropped) or to the single path.
template <typename Fn>
std::u16string per_part(std::u16string_view path, Fn convert) {
  if (path.find(u';') == std::u16string_view::npos) return convert(path);
  std::u16string out;
  std::size_t i = 0;
  bool first = true;
  while (i <= path.size()) {
    std::size_t j = path.find(u';', i);
    if (j == std::u16string_view::npos) j = path.size();
    if (j > i) {
      if (!first) out += u';';
      out += convert(path.substr(i, j - i));
      first = false;
    }
    i = j + 1;
  }
  return out;
}

std::u16string relative_one(std::u16string_view path, std::u16string_view base_in) {
  std::u16string base(base_in);
  if (base.empty() || base.back() != u'\\') base += u'\\';
  const std::u16string lpath = lower(path);
  std::u16string lbase = lower(base);
  std::u16string up;
  for (;;) {
    if (lpath.compare(0, lbase.size(), lbase) == 0) return up + std::u16string(path.substr(lbase.size()));
    // Drop the base's last component, keeping the backslash before it.
    if (lbase == u"\\") break;
    std::u16string trimmed = lbase.substr(0, lbase.size() - 1);
    const std::size_t bs = trimmed.rfind(u'\\');
    if (bs == std::u16string::npos) break;
    lbase.resize(bs + 1);
    up += u"..\\";
  }
  return std::u16string(path);
}

// Normalises a path text in place: blanks at both ends, "." and ".."
// components, nothing above a root.
std::u16string normalize(std::u16string_view in) {
  std::size_t b = 0, e = in.size();
  while (b < e && in[b] == u' ') ++b;
  while (e > b && in[e - 1] == u' ') --e;
  const std::u16string_view s = in.substr(b, e - b);

  std::size_t root = 0;
  if (s.size() >= 3 && s[1] == u':' && s[2] == u'\\') {
    root = 3;
  } else if (s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\') {
    std::size_t j = s.find(u'\\', 2);
    if (j != std::u16string_view::npos) j = s.find(u'\\', j + 1);
    root = j == std::u16string_view::npos ? s.size() : j + 1;
  } else if (!s.empty() && s[0] == u'\\') {
    root = 1;
  }
  // Components, each with the backslash after it (the last may have none).
  std::vector<std::u16string> parts;
  std::size_t i = root;
  while (i < s.size()) {
    std::size_t j = s.find(u'\\', i);
    const bool sep = j != std::u16string_view::npos;
    if (!sep) j = s.size();
    parts.emplace_back(s.substr(i, j - i + (sep ? 1 : 0)));
    i = j + (sep ? 1 : 0);
  }
  std::vector<std::u16string> out;
  for (auto& c : parts) {
    if (c == u".\\") continue;
    if (c == u"..\\" && !out.empty() && out.back() != u"..\\" && out.back() != u"..") {
      out.pop_back();
      continue;
    }
    out.push_back(std::move(c));
  }
  std::size_t skip = 0;
  if (root) {
    while (skip < out.size() && (out[skip] == u"..\\" || out[skip] == u"..")) ++skip;
  }
  std::u16string result(s.substr(0, root));
  for (std::size_t k = skip; k < out.size(); ++k) result += out[k];
  return result;
}

std::u16string absolute_one(std::u16string_view path, std::u16string_view base) {
  const std::u16string p = normalize(path);
  if ((p.size() >= 3 && p[1] == u':' && p[2] == u'\\') || (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\'))
    return p;
  if (!p.empty() && p[0] == u'\\') return std::u16string(base.substr(0, std::min<std::size_t>(2, base.size()))) + p;
  std::u16string joined = normalize(base);
  if (!joined.empty() && joined.back() != u'\\') joined += u'\\';
  joined += p;
  return normalize(joined);
}

bool is_folder(const std::u16string& path) {
  const std::uint32_t a = kvp::file::file_attributes(path);
  return a != kvp::INVALID_FILE_ATTRIBUTES && (a & kvp::FILE_ATTRIBUTE_DIRECTORY);
}

struct Accessibility {
  bool tried = false;
  kvp::HRESULT failure = kvp::S_OK;  // the binding error, reported once
  bool reported = false;
  void* library = nullptr;
  void* from_window = nullptr;
  void* std_object = nullptr;
  void* lresult = nullptr;
};
Accessibility g_acc;

// Binds on the first call. The function's address, or null with *error set
// to the binding error on the first failing call and E_FAIL on every later one.
void* bound(void* Accessibility::*slot, kvp::HRESULT* error) {
  if (!g_acc.tried) {
    g_acc.tried = true;
    g_acc.library = kvp::dl::load_library_for(u"oleacc.dll", reinterpret_cast<const void*>(&bound));
    if (!g_acc.library) {
      g_acc.failure = kvp::E_HANDLE;
    } else {
      g_acc.from_window = kvp::dl::get_proc_address(g_acc.library, "AccessibleObjectFromWindow");
      g_acc.std_object = kvp::dl::get_proc_address(g_acc.library, "CreateStdAccessibleObject");
      g_acc.lresult = kvp::dl::get_proc_address(g_acc.library, "LresultFromObject");
      if (!g_acc.from_window || !g_acc.std_object || !g_acc.lresult) g_acc.failure = kvp::E_POINTER;
    }
  }
  if (void* fn = g_acc.*slot) return fn;
  *error = g_acc.reported ? kvp::E_FAIL : g_acc.failure;
  g_acc.reported = true;
  return nullptr;
}

}  // namespace

namespace kvshared::paths {
void reset_accessibility_binding() {
  if (g_acc.library) kvp::dl::free_library(g_acc.library);
  g_acc = Accessibility{};
}
}  // namespace kvshared::paths

extern "C" {

char16_t* KV_GetPath(const char16_t* path) {
  const std::u16string_view p = view(path);
  const std::size_t bs = p.rfind(u'\\');
  return heap_text(bs == std::u16string_view::npos ? std::u16string_view() : p.substr(0, bs + 1));
}

char16_t* KV_GetRelativeName(const char16_t* path, const char16_t* base) {
  const std::u16string_view b = view(base);
  return heap_text(per_part(view(path), [&](std::u16string_view one) { return relative_one(one, b); }));
}

char16_t* KV_GetAbsoluteName(const char16_t* path, const char16_t* base) {
  const std::u16string_view b = view(base);
  return heap_text(per_part(view(path), [&](std::u16string_view one) { return absolute_one(one, b); }));
}

std::int32_t KV_BuildRelativeDirectory(const char16_t* relative, const char16_t* base) {
  const std::u16string_view rel = view(relative);
  std::u16string path(view(base));
  if (path.size() + rel.size() > 511) return 0;
  std::size_t i = 0;
  while (i < rel.size()) {
    std::size_t j = rel.find_first_of(u"\\/", i);
    if (j == std::u16string_view::npos) j = rel.size();
    if (j > i) {
      if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
      path += rel.substr(i, j - i);
      if (!is_folder(path) && !kvp::file::create_directory(path)) return 0;
    }
    i = j + 1;
  }
  return 1;
}

kvp::HFILE KV_CreateFileWithPath(const char16_t* path, std::int32_t overwrite) {
  using namespace kvp;
  if (!path) return INVALID_HANDLE_VALUE;
  std::u16string current = file::current_directory();
  if (current.size() > 260) return INVALID_HANDLE_VALUE;
  PathResolver* resolver = CreatePathResolver(current.c_str(), 0, u"/\\", u"/", 0, u"/");
  if (!resolver) return INVALID_HANDLE_VALUE;
  std::u16string full;
  bool ok = resolver->IsValid(path) != 0;
  if (ok) {
    if (resolver->IsAbsolute(path)) {
      full = path;
    } else if (const char16_t* abs = resolver->MakeAbsolute(path, nullptr)) {
      full = abs;
    } else {
      ok = false;
    }
  }
  ReleasePathResovler(resolver);
  if (!ok || full.size() > 259) return INVALID_HANDLE_VALUE;

  auto is_sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  std::size_t i = 0;
  if (full.size() >= 2 && is_sep(full[0]) && is_sep(full[1])) {
    i = 2;
    while (i < full.size() && !is_sep(full[i])) ++i;
    if (i == full.size()) return INVALID_HANDLE_VALUE;
    ++i;
  }
  for (; i < full.size(); ++i) {
    if (!is_sep(full[i])) continue;
    const std::u16string folder = full.substr(0, i);
    if (folder.empty() || (folder.size() == 2 && folder[1] == u':')) continue;
    if (!is_folder(folder) && !file::create_directory(folder)) return INVALID_HANDLE_VALUE;
  }
  if (full.empty() || is_sep(full.back())) return INVALID_HANDLE_VALUE;

  const std::uint32_t attrs = file::file_attributes(full);
  if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!overwrite) return INVALID_HANDLE_VALUE;
    file::set_file_attributes(full, attrs & ~FILE_ATTRIBUTE_READONLY);
    file::delete_file(full);
  }
  return file::create_file(full, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

kvp::HRESULT KV_AccessibleObjectFromWindow(kvp::HWND window, std::uint32_t objectId, kvp::REFIID iid, void** out) {
  kvp::HRESULT error = kvp::E_FAIL;
  void* fn = bound(&Accessibility::from_window, &error);
  if (!fn) return error;
  using Fn = kvp::HRESULT (*)(kvp::HWND, std::uint32_t, kvp::REFIID, void**);
  return reinterpret_cast<Fn>(fn)(window, objectId, iid, out);
}

kvp::HRESULT KV_CreateStdAccessibleObject(kvp::HWND window, std::int32_t objectId, kvp::REFIID iid, void** out) {
  kvp::HRESULT error = kvp::E_FAIL;
  void* fn = bound(&Accessibility::std_object, &error);
  if (!fn) return error;
  using Fn = kvp::HRESULT (*)(kvp::HWND, std::int32_t, kvp::REFIID, void**);
  return reinterpret_cast<Fn>(fn)(window, objectId, iid, out);
}

std::intptr_t KV_LresultFromObject(kvp::REFIID iid, std::uintptr_t wparam, kvp::IUnknown* object) {
  kvp::HRESULT error = kvp::E_FAIL;
  void* fn = bound(&Accessibility::lresult, &error);
  if (!fn) return error;
  using Fn = std::intptr_t (*)(kvp::REFIID, std::uintptr_t, kvp::IUnknown*);
  return reinterpret_cast<Fn>(fn)(iid, wparam, object);
}

}  // extern "C"
