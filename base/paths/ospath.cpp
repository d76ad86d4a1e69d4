/*
 * Splits, joins and completes backslash-separated paths, keeps a path record with its derived
 * parts, writes formatted text to files and shortens paths for display. The plain functions copy
 * their result into a caller's buffer and return its length, or -1 if it does not fit. A path
 * record starts at osPathCreate, which fills the full path and derives file name and extension
 * from it; the extension calls then keep these three fields in step until osPathDestroy.
 * Shortening relies on a replaceable text measure, so it does nothing until one that reports
 * widths is installed.
 */
#include "base/paths/ospath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/osfile.h"
#include "base/printf/wformat.h"
#include "base/strings/kvtext.h"

namespace kvshared::paths {

namespace {

// Stands in while no real measure is set. Its width of -1 makes osFitTextArea leave the text
// unchanged.
class NoMeasure final : public TextMeasure {
 public:
  std::int32_t text_width(kvp::HDC, const char16_t*, std::int32_t) override { return -1; }
  kvp::HDC get_dc(kvp::HWND) override { return nullptr; }
  std::int32_t release_dc(kvp::HWND, kvp::HDC) override { return 0; }
  void* window_font(kvp::HWND) override { return nullptr; }
  void* select_font(kvp::HDC, void*) override { return nullptr; }
  std::int32_t client_width(kvp::HWND) override { return 0; }
};

NoMeasure g_no_measure;
// Not null at any time, so text_measure can dereference it without a check.
TextMeasure* g_measure = &g_no_measure;

}  // namespace

TextMeasure& text_measure() { return *g_measure; }

// Null brings back the built-in measure, and null is also returned when that one was active. A
// caller can therefore pass the result back later to restore the earlier state. The caller keeps
// ownership of the measure, which must live as long as it is installed.
TextMeasure* set_text_measure(TextMeasure* measure) {
  TextMeasure* old = g_measure;
  g_measure = measure ? measure : &g_no_measure;
  return old == &g_no_measure ? nullptr : old;
}

}  // namespace kvshared::paths

namespace {

std::u16string_view view(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

bool is_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Copies text when it and its terminator are smaller than size.
std::int32_t copy_strict(std::u16string_view text, char16_t* destination, std::int32_t size) {
  // One unit more than necessary is demanded: "a.txt" has 5 units and needs a size of 7 here,
  // while copy_fit accepts 6.
  if (!destination || size <= 0 || text.size() + 1 >= static_cast<std::size_t>(size)) return -1;
  text.copy(destination, text.size());
  destination[text.size()] = 0;
  return static_cast<std::int32_t>(text.size());
}

// Copies text when it and its terminator fit in size.
std::int32_t copy_fit(std::u16string_view text, char16_t* destination, std::int32_t size) {
  if (!destination || size <= 0 || text.size() + 1 > static_cast<std::size_t>(size)) return -1;
  text.copy(destination, text.size());
  destination[text.size()] = 0;
  return static_cast<std::int32_t>(text.size());
}

std::u16string_view from_last_dot(const char16_t* path) {
  // The result includes the dot, or is empty when the path has none.
  std::u16string_view p = view(path);
  const std::size_t dot = p.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : p.substr(dot);
}

bool equal_nocase_ascii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kvshared::text::to_lower(a[i]) != kvshared::text::to_lower(b[i])) return false;
  }
  return true;
}

// Cuts the text to the field and terminates it. The field size must be at least 1, since units - 1
// would wrap at 0.
void put(char16_t* field, std::size_t units, std::u16string_view text) {
  const std::size_t n = std::min(text.size(), units - 1);
  text.copy(field, n);
  field[n] = 0;
}

// Fills extension and file name from the full path.
void derive_parts(OS_PATH* p) {
  const std::u16string_view full(p->fullPath);
  const std::size_t sep = full.rfind(p->separator);
  std::size_t scan = full.size();
  p->extension[0] = 0;
  if (sep != std::u16string_view::npos) {
    const std::size_t dot = full.rfind(u'.');
    // A dot counts just after the last separator, so "C:\v1.2\readme" has no extension, nor has a
    // bare "b.txt" without a separator.
    if (dot != std::u16string_view::npos && dot > sep) {
      const std::u16string_view ext = full.substr(dot + 1);
      // Longer extensions do not fit the field and leave it empty: "C:\a\b.html" gets no
      // extension, but its file name is still "b.html".
      if (ext.size() <= 3) put(p->extension, 4, ext);
      scan = dot;
    }
  }
  std::size_t start = 0;
  // Looks backwards for the start of the file name. In "C:\a\b.txt" the scan begins at the dot,
  // index 6, and stops at the backslash at 4, so the name starts at 5. It runs to the end of the
  // path and keeps its extension.
  for (std::size_t i = scan; i-- > 0;) {
    if (full[i] == u'\\' || full[i] == u':' || full[i] == u'/') {
      start = i + 1;
      break;
    }
  }
  put(p->fileName, 255, full.substr(start));
}

}  // namespace

extern "C" {

std::int32_t osFileGetDirectory(const char16_t* path, char16_t* destination, std::int32_t size) {
  const std::u16string_view p = view(path);
  const std::size_t bs = p.rfind(u'\\');
  std::u16string_view folder;
  if (bs != std::u16string_view::npos) {
    // A root keeps its backslash, because "C:" without it means the current folder of that drive.
    // So "C:\x" gives "C:\", "\x" gives "\", and "C:\a\b" gives "C:\a".
    const bool drive_root = bs == 2 && p[1] == u':';
    folder = p.substr(0, drive_root || bs == 0 ? bs + 1 : bs);
  } else if (p.size() >= 2 && p[1] == u':') {
    // "C:x" gives "C:"; a name with neither drive nor backslash gives an empty folder and the
    // length 0.
    folder = p.substr(0, 2);
  }
  return copy_strict(folder, destination, size);
}

std::int32_t osFileGetFileName(const char16_t* path, char16_t* destination, std::int32_t size) {
  const std::u16string_view p = view(path);
  const std::size_t bs = p.rfind(u'\\');
  std::u16string_view name = p;
  if (bs != std::u16string_view::npos) {
    // A path ending in a backslash gives an empty name, which counts as success.
    name = p.substr(bs + 1);
  } else if (p.size() >= 2 && p[1] == u':') {
    name = p.substr(2);
  }
  return copy_strict(name, destination, size);
}

std::int32_t osFileMakePath(const char16_t* folder, const char16_t* name, char16_t* destination, std::int32_t size) {
  std::u16string out(view(folder));
  // An empty folder adds no backslash, so the name stays relative.
  if (!out.empty() && out.back() != u'\\') out += u'\\';
  out += view(name);
  return copy_fit(out, destination, size);
}

// Rebuilds the path from left to right and replaces each component by the name the file system
// reports for it. Later lookups use the names already replaced. Components that are not found stay
// as they were given.
std::int32_t osFileGetLongName(const char16_t* path, char16_t* destination, std::int32_t size) {
  const std::u16string_view p = view(path);
  if (!destination || size <= 0 || p.size() + 1 > static_cast<std::size_t>(size)) return -1;
  std::u16string out;
  std::size_t i = 0;
  if (p.size() >= 3 && is_letter(p[0]) && p[1] == u':' && p[2] == u'\\') {
    out = p.substr(0, 3);
    i = 3;
  } else if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    // A network path: the server and the share are not looked up.
    i = 2;
    // Two rounds step over server and share: in "\\srv\share\dir" i goes from 2 to 6 and then 12,
    // so "\\srv\share\" is copied unchanged.
    for (int k = 0; k < 2 && i <= p.size(); ++k) {
      const std::size_t j = p.find(u'\\', i);
      i = j == std::u16string_view::npos ? p.size() : j + 1;
    }
    out = p.substr(0, i);
  } else if (!p.empty() && p[0] == u'\\') {
    out = u"\\";
    i = 1;
  }
  while (i < p.size()) {
    std::size_t j = p.find(u'\\', i);
    if (j == std::u16string_view::npos) j = p.size();
    const std::u16string_view comp = p.substr(i, j - i);
    const std::size_t keep = out.size();
    out += comp;
    // Wildcards would match other files, and empty components from doubled backslashes have
    // nothing to look up.
    if (!comp.empty() && comp.find_first_of(u"*?") == std::u16string_view::npos) {
      std::vector<kvp::file::FindData> found;
      if (kvp::file::find_files(out, &found) && found.size() == 1) {
        const std::u16string& name = found[0].name;
        // Length of the whole path if this name were used, counting the part not yet handled. A
        // name that would overflow the buffer is skipped and the given component stays, so the
        // call can still succeed.
        const std::size_t total = keep + name.size() + (p.size() - j);
        if (total + 1 <= static_cast<std::size_t>(size)) out.replace(keep, comp.size(), name);
      }
    }
    // The backslash is added just where the input had one, which also keeps a trailing one.
    if (j < p.size()) out += u'\\';
    i = j + 1;
  }
  return copy_fit(out, destination, size);
}

std::int32_t osIsApplication(const char16_t* path) {
  return equal_nocase_ascii(from_last_dot(path), u".exe") ? 1 : 0;
}

std::int32_t osIsApplicationOrLibrary(const char16_t* path) {
  const std::u16string_view ext = from_last_dot(path);
  return equal_nocase_ascii(ext, u".exe") || equal_nocase_ascii(ext, u".dll") || equal_nocase_ascii(ext, u".ocx")
             ? 1
             : 0;
}

// Returns null when the allocation fails. A null or empty path still gives a record, but with
// valid left at 0, which makes the extension calls return 0. The caller releases the record with
// osPathDestroy.
OS_PATH* osPathCreate(kvstg_context* context, kvstg_pool* pool, const char16_t* path) {
  auto* p = static_cast<OS_PATH*>(kvstg_alc(context, sizeof(OS_PATH), pool));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof *p);
  p->context = context;
  p->pool = pool;
  p->separator = u'\\';
  if (!path || !*path) return p;

  std::u16string_view name(path);
  // The leading ".\" is dropped for the lookup alone; if nothing is found, the path is stored as
  // it was given.
  if (name.size() >= 2 && name[0] == u'.' && name[1] == u'\\') name.remove_prefix(2);
  const std::u16string search(name);
  OS_OPENINFO info;
  // OF_EXIST just tests for the file, so no handle stays open.
  if (osOpenFile(search.c_str(), &info, OF_EXIST) == -1) {
    put(p->fullPath, 260, path);
  } else {
    auto back = kvshared::text::from_ansi(info.path);
    // The path comes back in ANSI, which can lose characters. It is used just when the converted
    // name exists; otherwise the search path is tried with the original UTF-16 name, and at last
    // the given path is kept.
    if (back && kvp::file::file_attributes(*back) != kvp::INVALID_FILE_ATTRIBUTES) {
      put(p->fullPath, 260, *back);
    } else if (auto found = kvp::file::search_path(search)) {
      put(p->fullPath, 260, *found);
    } else {
      put(p->fullPath, 260, path);
    }
  }
  derive_parts(p);
  p->valid = 1;
  return p;
}

// Replaces the extension, or adds one when there is none. It is passed without its dot: "log"
// turns "C:\a\b.txt" into "C:\a\b.log".
std::int32_t osPathAddExtension(OS_PATH* p, const char16_t* extension) {
  if (!p || !p->valid) return 0;
  const std::u16string_view ext = view(extension);
  std::u16string full(p->fullPath);
  const std::size_t sep = full.rfind(p->separator);
  const std::size_t dot = full.rfind(u'.');
  // A dot inside a folder name is not an extension, so "C:\v1.2\read" is extended instead of being
  // cut at "v1".
  if (dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep)) {
    full.resize(dot + 1);
  } else {
    full += u'.';
  }
  full += ext;
  std::u16string name(p->fileName);
  const std::size_t ndot = name.rfind(u'.');
  if (ndot != std::u16string::npos) name.resize(ndot + 1);
  else name += u'.';
  name += ext;
  // Both strings are built in full before any field is written, so a failure leaves the record
  // consistent.
  if (full.size() >= 260 || name.size() > 254) return 0;  // would not fit: nothing changes
  put(p->fullPath, 260, full);
  put(p->fileName, 255, name);
  // The field has room for three units: "html" is kept here as "htm", while the path and the name
  // hold all of it.
  put(p->extension, 4, ext.substr(0, 3));
  return 1;
}

std::int32_t osPathRemExtension(OS_PATH* p) {
  if (!p || !p->valid) return 0;
  std::u16string_view full(p->fullPath);
  const std::size_t sep = full.rfind(p->separator);
  const std::size_t dot = full.rfind(u'.');
  // Writing a terminator over the dot shortens the path in place, so no length check is needed.
  if (dot != std::u16string_view::npos && (sep == std::u16string_view::npos || dot > sep)) p->fullPath[dot] = 0;
  std::u16string_view name(p->fileName);
  const std::size_t ndot = name.rfind(u'.');
  if (ndot != std::u16string_view::npos) p->fileName[ndot] = 0;
  p->extension[0] = 0;
  return 1;
}

// The pointer still belongs to the record and is valid until the next osPathSetAttrs or
// osPathDestroy.
void* osPathGetAttrs(OS_PATH* p) { return p ? p->attrs : nullptr; }

std::uint32_t osPathGetAttrSize(OS_PATH* p) {
  if (!p || !p->attrs) return 0;
  // The record stores no byte count, so the allocator is asked for the block's size.
  return kvstg_sz(p->context, p->attrs);
}

// Stores a copy of the bytes. The old block is freed first, so bytes must not point into it, and a
// failed allocation leaves the record without attributes.
std::int32_t osPathSetAttrs(OS_PATH* p, const void* bytes, std::uint32_t count) {
  if (!p || !bytes) return 0;
  if (p->attrs) {
    kvstg_fee(p->context, p->attrs);
    p->attrs = nullptr;
  }
  void* block = kvstg_alc(p->context, count, p->pool);
  if (!block) return 0;
  std::memcpy(block, bytes, count);
  p->attrs = block;
  return 1;
}

std::int32_t osPathResolve(OS_PATH*, void*) { return 0; }

std::int32_t osPathDestroy(OS_PATH* p) {
  if (!p) return 1;
  // The attributes go before the record, which holds the pointer to them.
  if (p->attrs) kvstg_fee(p->context, p->attrs);
  kvstg_fee(p->context, p);
  return 1;
}

// Writes the formatted text as raw UTF-16 and returns the number of bytes, not characters: "ab"
// gives 4. Empty output gives 0 without a write, and a failed write gives -1.
std::int32_t os_vfprintf(kvp::HFILE file, const char16_t* format, va_list args) {
  char16_t buffer[kvshared::format::kWindowTextUnits];
  const std::size_t n = kvshared::format::vformat_to(buffer, kvshared::format::kWindowTextUnits, format, args);
  std::uint32_t done = 0;
  if (n == 0) return 0;
  if (!kvp::file::write_file(file, buffer, static_cast<std::uint32_t>(n * sizeof(char16_t)), &done)) return -1;
  return static_cast<std::int32_t>(done);
}

std::int32_t _os_fprintf(kvp::HFILE file, const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::int32_t r = os_vfprintf(file, format, ap);
  va_end(ap);
  return r;
}

// Shortens text in place to an estimated number of units, using the average unit width. Take
// "C:\one\two\three.txt", 20 units measuring 200: the average is 10, a width of 190 fits 19 units,
// and 16 remain beside the dots. The result is "C:\...\three.txt".
void osFitTextArea(kvp::HDC dc, std::int32_t width, char16_t* text) {
  if (!text || !*text) return;
  const std::u16string t(text);
  const auto len = static_cast<std::int64_t>(t.size());
  const std::int32_t total = kvshared::paths::text_measure().text_width(dc, t.data(), static_cast<std::int32_t>(len));
  if (total <= 0) return;
  // At least 1, because a total smaller than the length would round to 0 and then be used as a
  // divisor.
  const std::int64_t average = std::max<std::int64_t>(1, total / len);
  std::int64_t fits = width > 0 ? width / average : 0;
  if (fits > len) return;
  fits = std::min<std::int64_t>(fits, 258);
  // The three dots are paid for first; the rest is shared by head and tail.
  const std::int64_t budget = fits - 3;
  std::u16string out;
  const auto separators = std::count(t.begin(), t.end(), u'\\');
  if (budget < 0) {
    // Narrower than the dots: as many dots as fit.
    out.assign(static_cast<std::size_t>(fits), u'.');
  } else {
    bool done = false;
    if (separators >= 2) {
      std::size_t head_end = t.find(u'\\') + 1;  // the head is t[0, head_end)
      std::size_t tail_start = t.rfind(u'\\');   // the tail is t[tail_start, len)
      auto fits_budget = [&](std::size_t h, std::size_t s) {
        return static_cast<std::int64_t>(h + (t.size() - s)) <= budget;
      };
      if (fits_budget(head_end, tail_start)) {
        // Grows tail and head by one folder in turn, tail first, and ends at the first turn that
        // cannot grow. In the example, adding "\two" to the tail would need 3 + 14 = 17 units
        // against a budget of 16.
        for (bool tail_turn = true;; tail_turn = !tail_turn) {
          if (tail_turn) {
            // The test for 0 keeps tail_start - 1 from wrapping.
            const std::size_t prev = tail_start == 0 ? std::u16string::npos : t.rfind(u'\\', tail_start - 1);
            if (prev == std::u16string::npos || prev < head_end || !fits_budget(head_end, prev)) break;
            tail_start = prev;
          } else {
            const std::size_t next = t.find(u'\\', head_end);
            if (next == std::u16string::npos || next >= tail_start || !fits_budget(next + 1, tail_start)) break;
            head_end = next + 1;
          }
        }
        out = t.substr(0, head_end) + u"..." + t.substr(tail_start);
        done = true;
      }
    }
    if (!done) {
      // Without a usable folder split, equal parts from both ends are kept; an odd budget leaves
      // one unit unused.
      const auto half = static_cast<std::size_t>(budget / 2);
      out = t.substr(0, half) + u"..." + t.substr(t.size() - half);
    }
  }
  // The result has at most fits units, which is no more than the original length, so it stays
  // within the caller's buffer.
  out.copy(text, out.size());
  text[out.size()] = 0;
}

std::int32_t osFitTextCtrl(kvp::HWND window, char16_t* text) {
  auto& m = kvshared::paths::text_measure();
  kvp::HDC dc = m.get_dc(window);
  // Widths depend on the selected font, so the window's own font is selected for measuring. The
  // old one goes back before the device context is released.
  void* old = m.select_font(dc, m.window_font(window));
  osFitTextArea(dc, m.client_width(window), text);
  m.select_font(dc, old);
  return m.release_dc(window, dc);
}

}  // extern "C"
