// Copying the files of a resource list into a library.
#include "platform/res/resources.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/libexe/libexe.h"
#include "base/libfile/library.h"
#include "base/libsession/libsession.h"
#include "base/textfile/textfile.h"
#include "platform/user/user.h"

using namespace kvshared::libfile;

namespace {

constexpr std::uint32_t kStrNotFound = 21303;
constexpr std::uint32_t kFileChunk = 4000;
constexpr std::size_t kTitleMax = 150;

struct Copier {
  kvstg_context* context;
  kvstg_pool* pool;
  LmiLibrary* target;  // the caller's handle, or null
  std::u16string libraryPath;
  std::u16string folder;

  // Writes one whole entry into a library.
  static bool put_entry(LmiLibrary* lib, std::u16string_view name, const std::uint8_t* data, std::uint32_t n) {
    const std::u16string entry(name);
    if (LMI_OpenEntry(lib, entry.c_str(), LMI_MODE_WRITE, nullptr) != 0) return false;
    bool ok = n == 0 || LMI_WriteEntry(lib, data, n) == static_cast<std::int32_t>(n);
    if (!ok) lib->entry.failure = LMI_E_IO;  // keep what the entry held
    return LMI_CloseEntry(lib) == 0 && ok;
  }

  // The whole content of an entry, read into a block of the sub-pool.
  bool read_whole(LmiLibrary* lib, const std::u16string& name, std::uint8_t** data, std::uint32_t* n) {
    LmiEntryInfo info{};
    if (LMI_EntryInformation(lib, name.c_str(), &info) != 0) return false;
    *n = info.size;
    *data = static_cast<std::uint8_t*>(kvstg_alc(context, info.size ? info.size : 1, pool));
    if (!*data || LMI_OpenEntry(lib, name.c_str(), LMI_MODE_READ, nullptr) != 0) return false;
    const std::int32_t got = info.size ? LMI_ReadEntry(lib, *data, info.size) : 0;
    LMI_CloseEntry(lib);
    return got == static_cast<std::int32_t>(info.size);
  }

  bool copy_definition(LmiLibrary* into, const std::u16string& source, const std::u16string& definition) {
    const std::u16string rpo = definition + u".rpo", bin = definition + u".bin";
    LmiLibrary* from = LMI_OpenLibrary(context, source.c_str(), LMI_MODE_READ, 0);
    if (!from) return false;
    std::uint8_t *rpoData = nullptr, *binData = nullptr;
    std::uint32_t rpoSize = 0, binSize = 0;
    const bool haveRpo = read_whole(from, rpo, &rpoData, &rpoSize);
    const bool haveBin = LMI_EntryExists(from, bin.c_str()) == 0 && read_whole(from, bin, &binData, &binSize);
    LMI_CloseLibrary(from);
    bool ok = haveRpo && put_entry(into, rpo, rpoData, rpoSize);
    if (haveBin) ok = put_entry(into, bin, binData, binSize) && ok;
    return ok;
  }

  bool copy_file(LmiLibrary* into, const std::u16string& line) {
    std::optional<std::u16string> full = kvp::file::search_path(line);
    if (!full && !folder.empty()) {
      const std::u16string saved = kvp::file::current_directory();
      if (kvp::file::set_current_directory(folder)) {
        full = kvp::file::search_path(line);
        kvp::file::set_current_directory(saved);
      }
    }
    if (!full) return false;
    const kvp::HFILE file =
        kvp::file::create_file(*full, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                               kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
    if (file == kvp::INVALID_HANDLE_VALUE) return false;
    auto* chunk = static_cast<std::uint8_t*>(kvstg_alc(context, kFileChunk, pool));
    bool ok = chunk && LMI_OpenEntry(into, line.c_str(), LMI_MODE_WRITE, nullptr) == 0;
    if (ok) {
      for (;;) {
        std::uint32_t got = 0;
        if (!kvp::file::read_file(file, chunk, kFileChunk, &got)) {
          ok = false;
          break;
        }
        if (got == 0) break;
        if (LMI_WriteEntry(into, chunk, got) != static_cast<std::int32_t>(got)) {
          ok = false;
          break;
        }
      }
      if (!ok) into->entry.failure = LMI_E_IO;
      ok = LMI_CloseEntry(into) == 0 && ok;
    }
    kvp::file::close_handle(file);
    return ok;
  }

  bool copy_item(const std::u16string& line) {
    // "library(definition)": the definition's entries of that library.
    std::u16string source, definition;
    const std::size_t open = line.rfind(u'(');
    const bool isDefinition = line.back() == u')' && open != std::u16string::npos;
    if (isDefinition) {
      source = line.substr(0, open);
      definition = line.substr(open + 1, line.size() - open - 2);
      if (source.empty() || definition.empty()) return false;
    }
    LmiLibrary* into = target;
    if (!into) {
      into = LMI_OpenLibrary(context, libraryPath.c_str(), LMI_MODE_WRITE, 0);
      if (!into) return false;
      const std::u16string entry = isDefinition ? definition + u".rpo" : line;
      if (LMI_EntryExists(into, entry.c_str()) == 0) return LMI_CloseLibrary(into) == 0;
    }
    bool ok = isDefinition ? copy_definition(into, source, definition) : copy_file(into, line);
    if (!target) ok = LMI_CloseLibrary(into) == 0 && ok;
    return ok;
  }
};

std::u16string prompt_text(std::u16string_view line) {
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&prompt_text));
  std::u16string text(kvp::res::find_string(module, kStrNotFound));
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, line);
  return text;
}

std::int32_t copy_buffer(kvstg_context* context, kvp::HWND window, LmiLibrary* library, const char16_t* libraryPath,
                         const char16_t* list, std::uint32_t listBytes, const char16_t* folder) {
  if (!context) return LMI_E_NOCONTEXT;
  kvstg_pool* pool = kvstg_new_pool(context);
  if (!pool) return LMI_E_IO;
  Copier copier{context, pool, library, std::u16string(view(libraryPath)), std::u16string(view(folder))};
  const std::u16string title = window ? kvp::usr::get_window_text(window).substr(0, kTitleMax) : std::u16string();
  const std::u16string_view text = list ? std::u16string_view(list, listBytes / 2) : std::u16string_view();
  bool failed = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) continue;
    const std::u16string item(line.substr(first));
    if (copier.copy_item(item)) continue;
    failed = true;
    if (window &&
        kvp::usr::message_box(window, prompt_text(item), title, kvp::MB_YESNO | kvp::MB_ICONQUESTION) == kvp::IDNO)
      break;
  }
  const std::int32_t released = static_cast<std::int32_t>(kvstg_free_pool(context, pool));
  return failed ? LMI_E_IO : released;
}

// The whole text of a file, in any form the text-file reader knows.
bool read_list(kvstg_context* context, const char16_t* path, std::u16string* out) {
  const kvp::HFILE file = kvp::file::create_file(path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                                 kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (file == kvp::INVALID_HANDLE_VALUE) return false;
  const std::int64_t size = kvp::file::file_size(file);
  constexpr std::int32_t kChunk = 4096;
  auto* buffer = static_cast<char16_t*>(kvstg_alc(context, kChunk * 2, nullptr));
  OS_TEXT_FLAGS flags = 0;
  bool ok = buffer != nullptr && size >= 0;
  for (std::int64_t guard = 0; ok && guard <= size; ++guard) {
    const std::int32_t n = osTextFileRead32(context, nullptr, file, &buffer, kChunk, 1, &flags, 0);
    if (n < 0) {
      ok = false;
      break;
    }
    out->append(buffer, n);
    if (kvp::file::set_file_pointer(file, 0, kvp::FILE_CURRENT) >= size) break;
  }
  if (buffer) kvstg_fee(context, buffer);
  kvp::file::close_handle(file);
  return ok;
}

}  // namespace

extern "C" {

std::int32_t LMI_CopyResourceFileBuffer(kvstg_context* context, kvp::HWND window, LmiLibrary* library,
                                        const char16_t* libraryPath, const char16_t* list, std::uint32_t listBytes,
                                        const char16_t* folder) {
  return guarded<std::int32_t>(
      LMI_E_IO, [&] { return copy_buffer(context, window, library, libraryPath, list, listBytes, folder); });
}

std::int32_t LMI_CopyResourceFiles(ob_this* session, kvp::HWND window, const char16_t* libraryPath,
                                   const char16_t* listPath) {
  kvstg_context* context = kvshared::libsession::session_storage(session);
  if (!context) return LMI_E_NOSESSION;
  if (view(listPath).empty()) return 0;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::u16string list;
    if (!read_list(context, listPath, &list)) return 0;
    const std::u16string named(view(kvshared::libsession::session_resource_file(session)));
    const std::size_t sep = named.find_last_of(u"\\/:");
    const std::u16string folder = sep == std::u16string::npos ? std::u16string() : named.substr(0, sep + 1);
    const std::int32_t rc = copy_buffer(context, window, nullptr, libraryPath, list.c_str(),
                                        static_cast<std::uint32_t>(list.size() * 2), folder.c_str());
    return rc < 0 ? rc : 0;
  });
}

}  // extern "C"
