#include "tools/libbuilder/library.h"

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"

namespace kvbuild {

Bytes build_exe_entry(const ExeEntry& e) {
  ByteWriter out;
  out.u16(e.trace_allowed ? 1 : 0);
  out.text(e.application);
  out.u16(static_cast<std::uint16_t>(e.libraries.size()));
  for (const auto& name : e.libraries) out.text(name);
  out.u16(static_cast<std::uint16_t>(e.groups.size()));
  for (const auto& name : e.groups) out.text(name);
  return out.take();
}

std::unique_ptr<LibraryWriter> LibraryWriter::open(const std::u16string& path, std::string* error,
                                                   const char16_t* comment) {
  kvstg_context* context = kvstg_begin(0);
  if (!context) {
    if (error) *error = "no storage context";
    return nullptr;
  }
  std::int32_t rc = LMI_CreateLibrary(context, path.c_str(), comment);
  if (rc != LMI_OK && rc != LMI_E_EXISTS) {
    if (error) *error = "cannot create the library " + utf8_of(path) + " (" + std::to_string(rc) + ")";
    kvstg_end(context);
    return nullptr;
  }
  LmiLibrary* library = LMI_OpenLibrary(context, path.c_str(), LMI_MODE_WRITE, 0);
  if (!library) {
    if (error) *error = "cannot open the library " + utf8_of(path) + " for writing";
    kvstg_end(context);
    return nullptr;
  }
  return std::unique_ptr<LibraryWriter>(new LibraryWriter(context, library));
}

LibraryWriter::~LibraryWriter() {
  LMI_CloseLibrary(library_);
  kvstg_end(context_);
}

std::int32_t LibraryWriter::write_entry(std::u16string_view name, const Bytes& data, const char16_t* comment) {
  std::u16string n(name);
  std::int32_t rc = LMI_OpenEntry(library_, n.c_str(), LMI_MODE_WRITE, comment);
  if (rc < 0) return rc;
  if (!data.empty()) {
    rc = LMI_WriteEntry(library_, data.data(), static_cast<std::uint32_t>(data.size()));
    if (rc < 0) {
      LMI_CloseEntry(library_);
      return rc;
    }
  }
  rc = LMI_CloseEntry(library_);
  return rc < 0 ? rc : 0;
}

std::int32_t LibraryWriter::delete_entry(std::u16string_view name) {
  std::u16string n(name);
  std::int32_t rc = LMI_DeleteEntry(library_, n.c_str());
  return rc == LMI_E_NOTFOUND ? 0 : (rc < 0 ? rc : 0);
}

std::int32_t LibraryWriter::write_group(const BuiltGroup& g, const char16_t* comment) {
  if (std::int32_t rc = write_entry(g.entry_name, g.compiled, comment)) return rc;
  if (!g.source.empty()) {
    if (std::int32_t rc = write_entry(g.source_name, g.source, comment)) return rc;
  }
  std::u16string prp = g.entry_name.substr(0, g.entry_name.rfind(u'.')) + u".prp";
  return g.properties.empty() ? delete_entry(prp) : write_entry(prp, g.properties);
}

std::int32_t LibraryWriter::write_exe(const ExeEntry& entry) { return write_entry(u"ob.exe", build_exe_entry(entry)); }

namespace {

struct Listing {
  std::vector<std::u16string> names;
};

std::int32_t collect(LmiEntryInfo* record, void* argument) {
  static_cast<Listing*>(argument)->names.emplace_back(record->name);
  return 0;
}

}  // namespace

std::optional<std::vector<std::u16string>> list_library(const std::u16string& path) {
  kvstg_context* context = kvstg_begin(0);
  LmiLibrary* library = LMI_OpenLibrary(context, path.c_str(), LMI_MODE_READ, 0);
  if (!library) {
    kvstg_end(context);
    return std::nullopt;
  }
  Listing listing;
  std::int32_t rc = LMI_ListEntries(library, u".*", collect, &listing);
  LMI_CloseLibrary(library);
  kvstg_end(context);
  if (rc < 0) return std::nullopt;
  return listing.names;
}

std::optional<Bytes> read_library_entry(const std::u16string& path, std::u16string_view name) {
  kvstg_context* context = kvstg_begin(0);
  LmiLibrary* library = LMI_OpenLibrary(context, path.c_str(), LMI_MODE_READ, 0);
  if (!library) {
    kvstg_end(context);
    return std::nullopt;
  }
  std::u16string n(name);
  std::optional<Bytes> out;
  LmiEntryInfo info{};
  if (LMI_EntryInformation(library, n.c_str(), &info) >= 0 && LMI_OpenEntry(library, n.c_str(), LMI_MODE_READ,
                                                                            nullptr) >= 0) {
    Bytes data(info.size);
    std::int32_t got = info.size ? LMI_ReadEntry(library, data.data(), info.size) : 0;
    if (got == static_cast<std::int32_t>(info.size)) out = std::move(data);
    LMI_CloseEntry(library);
  }
  LMI_CloseLibrary(library);
  kvstg_end(context);
  return out;
}

bool patch_word(Bytes& entry, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > entry.size()) return false;
  put_u16(entry, offset, value);
  return true;
}

bool patch_long(Bytes& entry, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > entry.size()) return false;
  put_u32(entry, offset, value);
  return true;
}

void truncate_entry(Bytes& entry, std::size_t length) {
  if (length < entry.size()) entry.resize(length);
}

bool clear_format_marker(Bytes& entry) { return patch_word(entry, 6, 0); }

}  // namespace kvbuild
