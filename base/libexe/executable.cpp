// Building executables: the stub, the script compiler's resources, the
// temporary library and the library appended behind the stub.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/libexe/libexe.h"
#include "base/libfile/library.h"
#include "platform/dl/dl.h"
#include "platform/res/resources.h"

using namespace kvshared::libfile;

namespace {

constexpr std::uint32_t kStubType = 256;
constexpr std::uint32_t kStubByteCode = 305;
constexpr std::uint32_t kStubMachineCode = 306;
constexpr const char16_t* kTemporaryComment = u"KVD For PCODE exe Generation";

// The executables being built, by the handle of their temporary library.
struct Building {
  std::u16string executable;
  std::u16string temporary;  // its full path
};
std::mutex g_lock;
std::map<LmiLibrary*, Building> g_building;

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

std::u16string temporary_path(std::u16string_view executable) {
  bool dot = false;
  const std::u16string_view ext = extension_of(executable, &dot);
  if (!dot) return std::u16string(executable) + u".tmp";
  return std::u16string(executable.substr(0, executable.size() - ext.size())) + u"tmp";
}

bool make_folders_for(const std::u16string& full) {
  const std::size_t sep = full.find_last_of(u'\\');
  if (sep == std::u16string::npos) return false;
  for (std::size_t i = full.find(u'\\', 3); i != std::u16string::npos && i <= sep; i = full.find(u'\\', i + 1)) {
    const std::u16string folder = full.substr(0, i);
    if (kvp::file::file_attributes(folder) == kvp::INVALID_FILE_ATTRIBUTES && !kvp::file::create_directory(folder))
      return false;
  }
  return true;
}

bool write_all(kvp::HFILE file, const void* data, std::uint32_t n) {
  std::uint32_t done = 0;
  return kvp::file::write_file(file, data, n, &done) && done == n;
}

// Execute permission wherever there is read permission.
bool make_executable(const std::u16string& full) {
  const std::optional<std::string> host = kvp::file::host_path(full);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777;
  return ::chmod(host->c_str(), mode | ((mode & 0444) >> 2)) == 0;
}

bool add_resources(kvstg_context* context, ob_executable_description* description, const std::u16string& path,
                   void* extra) {
  const kvp::HMODULE compiler = kvp::dl::load_library(u"kvcmp120.dll");
  if (!compiler) return false;
  auto fn = reinterpret_cast<LmiAddResourcesFn>(kvp::dl::get_proc_address(compiler, "cm_addResourcesToExe"));
  const bool ok =
      fn && fn(context, path.c_str(), description->compilerData, description->kind, description, extra) != 0;
  kvp::dl::free_library(compiler);
  return ok;
}

LmiLibrary* create_executable(kvstg_context* context, ob_executable_description* description, std::uint32_t batchSize,
                              void* extra) {
  if (!context || !description || view(description->path).empty()) return nullptr;
  if (batchSize >= 1 && batchSize < kBlock) return nullptr;
  const std::optional<std::u16string> full = kvp::file::full_path_name(description->path);
  if (!full || kvp::file::file_attributes(*full) != kvp::INVALID_FILE_ATTRIBUTES) return nullptr;
  // 1. The file, with any missing folders.
  if (!make_folders_for(*full)) return nullptr;
  const kvp::HFILE file = kvp::file::create_file(*full, kvp::GENERIC_READ | kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ,
                                                 kvp::CREATE_NEW, kvp::FILE_ATTRIBUTE_NORMAL);
  if (file == kvp::INVALID_HANDLE_VALUE) return nullptr;
  // 2. The stub.
  std::size_t stubSize = 0;
  const void* stub = kvp::res::find_binary(own_module(), kStubType,
                                           description->kind == 1 ? kStubMachineCode : kStubByteCode, &stubSize);
  bool ok = stub && stubSize > 0 && write_all(file, stub, static_cast<std::uint32_t>(stubSize));
  kvp::file::close_handle(file);
  ok = ok && make_executable(*full);
  // 3. The application's resources.
  ok = ok && add_resources(context, description, *full, extra);
  // 4. The temporary library.
  std::u16string temporary;
  LmiLibrary* lib = nullptr;
  if (ok) {
    temporary = temporary_path(*full);
    kvp::file::delete_file(temporary);
    if (LMI_CreateLibrary(context, temporary.c_str(), kTemporaryComment) == 0) {
      lib = LMI_OpenLibrary(context, temporary.c_str(), LMI_MODE_READWRITE, batchSize);
      if (!lib) kvp::file::delete_file(temporary);
    }
  }
  if (!lib) {
    kvp::file::delete_file(*full);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_lock);
  g_building[lib] = Building{*full, lib->path};
  return lib;
}

// An empty compiled library without comment: header, first free-list block
// (blocks 0 to 8 in use) and an empty root node.
void empty_library(std::uint8_t* area) {
  std::memset(area, 0, kHeaderArea);
  put_magic(area, "HDR*");
  put_text(area + kHdrProduct, u"Kyvanestrand");
  put_text(area + kHdrVersion, u"0600");
  put32(area + kHdrCreated, static_cast<std::uint32_t>(now_seconds()));
  put16(area + kHdrType, LMI_TYPE_COMPILED);
  std::uint8_t* fre = area + kFreeListOffset;
  put_magic(fre, "FRE*");
  fre[kFreBitmap] = 0xFF;
  fre[kFreBitmap + 1] = 0x80;
  std::uint8_t* root = area + kRootOffset;
  put_magic(root, "NOD*");
  put16(root + kNodFree, 3072 - kNodeHeader);
}

std::int32_t append_executable(kvstg_context* context, const char16_t* executablePath, const char16_t* libraryPath) {
  if (!context) return LMI_E_NOCONTEXT;
  if (view(executablePath).empty() || view(libraryPath).empty()) return LMI_E_BADARG;
  const std::optional<std::u16string> exe = kvp::file::full_path_name(executablePath);
  const std::optional<std::u16string> lib = kvp::file::full_path_name(libraryPath);
  if (!exe || !lib || fold(*exe) == fold(*lib)) return LMI_E_BADARG;
  // 1 and 2: padding, an empty library and its trailer.
  const kvp::HFILE file = kvp::file::create_file(*exe, kvp::GENERIC_READ | kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ,
                                                 kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (file == kvp::INVALID_HANDLE_VALUE) return LMI_E_EXECUTABLE;
  const std::int64_t size = kvp::file::file_size(file);
  const std::uint64_t start = size < 0 ? 0 : (static_cast<std::uint64_t>(size) + kBlock - 1) / kBlock * kBlock;
  bool ok = size >= 0 && start + kHeaderArea + kBlock <= kLastOffset &&
            kvp::file::set_file_pointer(file, size, kvp::FILE_BEGIN) == size;
  if (ok && start > static_cast<std::uint64_t>(size)) {
    const std::vector<std::uint8_t> zeros(start - size, 0);
    ok = write_all(file, zeros.data(), static_cast<std::uint32_t>(zeros.size()));
  }
  if (ok) {
    std::vector<std::uint8_t> area(kHeaderArea + kBlock, 0);
    empty_library(area.data());
    std::uint8_t* trailer = area.data() + kHeaderArea;
    put_magic(trailer, "TRL*");
    put32(trailer + kTrlStart, static_cast<std::uint32_t>(start));
    ok = write_all(file, area.data(), static_cast<std::uint32_t>(area.size()));
  }
  ok = kvp::file::flush_file_buffers(file) && ok;
  kvp::file::close_handle(file);
  if (!ok) return LMI_E_IO;
  // 3. Every entry of the library.
  LmiLibrary* source = LMI_OpenLibrary(context, lib->c_str(), LMI_MODE_READ, 0);
  if (!source) return LMI_E_IO;
  shlist* names = shlist_new(context, nullptr);
  if (!names) {
    LMI_CloseLibrary(source);
    return LMI_E_IO;
  }
  LmiNameCollector collector{context, names};
  std::int32_t rc = LMI_ListEntries(source, u".*", &LMI_AppendExecutableList, &collector);
  LMI_CloseLibrary(source);
  std::int32_t last = rc < 0 ? rc : 0;
  for (void* name = shlist_get_first(names); name; name = shlist_get_next(names)) {
    rc = LMI_CopyEntry(context, static_cast<const char16_t*>(name), nullptr, lib->c_str(), exe->c_str());
    if (rc != 0) last = rc;
  }
  for (void* name = shlist_get_first(names); name; name = shlist_get_next(names)) kvstg_fee(context, name);
  shlist_delete(names);
  return last;
}

}  // namespace

extern "C" {

LmiLibrary* LMI_CreateExecutable(kvstg_context* context, ob_executable_description* description,
                                 std::uint32_t batchSize, void* extra) {
  return guarded<LmiLibrary*>(nullptr, [&] { return create_executable(context, description, batchSize, extra); });
}

std::int32_t LMI_CloseExecutable(LmiLibrary* library) {
  if (!library) return LMI_E_NOHANDLE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::optional<Building> building;
    {
      std::lock_guard<std::mutex> g(g_lock);
      auto it = g_building.find(library);
      if (it != g_building.end() && fold(it->second.temporary) == fold(library->path)) building = it->second;
    }
    kvstg_context* context = library->context;
    std::int32_t rc = LMI_CloseLibrary(library);
    if (!building || rc != 0) return rc;
    {
      std::lock_guard<std::mutex> g(g_lock);
      g_building.erase(library);
    }
    rc = append_executable(context, building->executable.c_str(), building->temporary.c_str());
    if (rc == 0) kvp::file::delete_file(building->temporary);
    return rc;
  });
}

std::int32_t LMI_AppendExecutable(kvstg_context* context, const char16_t* executablePath, const char16_t* libraryPath) {
  return guarded<std::int32_t>(LMI_E_IO, [&] { return append_executable(context, executablePath, libraryPath); });
}

}  // extern "C"
