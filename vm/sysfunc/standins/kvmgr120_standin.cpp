// The outside manager of 8-bit libraries as the tests load it, over the
// shared library manager. An 8-bit library is a library of the shared
// manager whose header spells the product name in 8-bit characters; the
// stand-in lists a copy of it with the name widened back, and hands each
// entry to the caller in the outside manager's record. Every call is
// recorded for the tests ("kvmgr_standin_log").
#include <cstring>
#include <string>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "vm/sysfunc/fnlibrary.h"

namespace {

// The string is a function-local static, built at the first call and shared by the factory and
// every manager. Each entry ends with ";", so a sequence of calls reads as one line.
std::string& log() {
  static std::string text;
  return text;
}

// sizeof counts the terminator, 12 letters plus 1, so the checks and writes below that use sizeof
// kProduct cover 13 characters.
constexpr char kProduct[] = "Kyvanestrand";

// The buffer holds twice the byte count plus one, and the result is cut to the count the
// conversion returns. A count of zero or less gives an empty string. The text must not be null, as
// strlen reads it.
std::u16string widen(const char* text) {
  std::u16string out(std::strlen(text) * 2 + 1, u'\0');
  const std::int64_t n = kvp::text::from_multibyte(text, std::strlen(text), out.data(), out.size(), nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The first conversion, with no buffer, only asks for the size; the second fills a buffer with one
// more place for a terminator, which the last resize drops.
std::string narrow(const char16_t* text) {
  const std::int64_t need = kvp::text::to_multibyte(text, nullptr, 0);
  if (need <= 0) return {};
  std::string out(static_cast<std::size_t>(need) + 1, '\0');
  kvp::text::to_multibyte(text, out.data(), out.size());
  out.resize(static_cast<std::size_t>(need));
  return out;
}

// What callers hold as the opaque library pointer. The path is kept so that CloseLibrary can
// delete the widened copy.
struct Opened {
  LmiLibrary* library;
  std::u16string copy;
};

struct Relay {
  KvMgrListCallback callback;
  void* context;
};

// The record and the name it points to live on this stack frame, so the callback must copy what it
// wants to keep. The comment is cut to its field, and the zeroed record supplies the terminator.
std::int32_t relay(LmiEntryInfoExtended* entry, void* context) {
  auto* r = static_cast<Relay*>(context);
  KvMgrEntry record{};
  const std::string name = narrow(entry->name);
  const std::string comment = narrow(entry->comment);
  std::strncpy(record.comment, comment.c_str(), sizeof record.comment - 1);
  record.name = name.c_str();
  record.time = entry->time;
  return r->callback(reinterpret_cast<LmiEntryInfoExtended*>(&record), r->context);
}

class Manager final : public IKvLibMgr {
 public:
  Manager() : storage_(kvstg_begin(0)) {}
  void Release() override {
    log() += "release;";
    kvstg_end(storage_);
    delete this;
  }
  void* OpenLibrary(const char* name, std::int32_t mode) override {
    log() += "open " + std::string(name) + " " + std::to_string(mode) + ";";
    const std::u16string path = widen(name);
    kvp::HFILE f = kvp::file::create_file(path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                          kvp::FILE_ATTRIBUTE_NORMAL);
    if (f == kvp::INVALID_HANDLE_VALUE) return nullptr;
    char head[4 + sizeof kProduct] = {};
    std::uint32_t got = 0;
    kvp::file::read_file(f, head, sizeof head, &got);
    kvp::file::close_handle(f);
    // The comparison includes the terminator, so a longer name with the same start is refused. A
    // header already in 16-bit characters fails at its second byte, which is 0 and not 'y'.
    if (got != sizeof head || std::memcmp(head, "HDR*", 4) != 0 || std::memcmp(head + 4, kProduct, sizeof kProduct))
      return nullptr;
    const std::u16string copy = path + u".wide";
    // The false lets the copy replace one left behind by an earlier run.
    if (!kvp::file::copy_file(path, copy, false)) return nullptr;
    f = kvp::file::create_file(copy, kvp::GENERIC_READ | kvp::GENERIC_WRITE, 0, kvp::OPEN_EXISTING,
                               kvp::FILE_ATTRIBUTE_NORMAL);
    std::uint8_t wide[2 * sizeof kProduct] = {};
    // Only the low bytes are set; the zeroed array supplies the high ones, giving 'K', 0, 'y', 0
    // and so on, 26 bytes in all.
    for (std::size_t i = 0; i < sizeof kProduct; ++i) wide[2 * i] = static_cast<std::uint8_t>(kProduct[i]);
    std::uint32_t done = 0;
    const bool patched = f != kvp::INVALID_HANDLE_VALUE && kvp::file::set_file_pointer(f, 4, 0) == 4 &&
                         kvp::file::write_file(f, wide, sizeof wide, &done) && done == sizeof wide;
    // This handle shares the file with nobody, so it has to be closed before the library manager
    // opens the copy.
    if (f != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(f);
    LmiLibrary* lib = patched ? LMI_OpenLibrary(storage_, copy.c_str(), LMI_MODE_READ, 0) : nullptr;
    if (!lib) {
      kvp::file::delete_file(copy);
      return nullptr;
    }
    return new Opened{lib, copy};
  }
  void CloseLibrary(void* library) override {
    log() += "close;";
    auto* opened = static_cast<Opened*>(library);
    LMI_CloseLibrary(opened->library);
    kvp::file::delete_file(opened->copy);
    delete opened;
  }
  void Unused() override { log() += "unused;"; }
  std::int32_t ListEntries(void* library, const char* pattern, KvMgrListCallback callback, void* context) override {
    log() += "list " + std::string(pattern) + ";";
    Relay r{callback, context};
    const std::u16string wide = widen(pattern);
    return LMI_ListEntriesExtended(static_cast<Opened*>(library)->library, wide.c_str(), relay, &r);
  }

 private:
  kvstg_context* storage_;
};

}  // namespace

extern "C" {

// The version is only recorded. The caller owns the new manager and ends it with Release, after
// closing the libraries opened through it, because they were opened with its storage context.
__attribute__((visibility("default"))) std::int32_t KV_LibMgrFactory(IKvLibMgr** object, std::int32_t version) {
  log() += "factory " + std::to_string(version) + ";";
  if (!object) return -1;
  *object = new Manager();
  return 0;
}

// The calls so far, and a fresh record.
__attribute__((visibility("default"))) const char* kvmgr_standin_log() { return log().c_str(); }
__attribute__((visibility("default"))) void kvmgr_standin_clear() { log().clear(); }

}  // extern "C"
