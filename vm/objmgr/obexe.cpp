// The "ob.exe" entry, the start from an executable and the name rule of
// machine-code entry points.
#include "vm/objmgr/obexe.h"

#include <cstring>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/libsession/libsession.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {
namespace {

constexpr std::uint16_t kNoClass = 0xC000;
constexpr std::uint16_t kNoGroup = 0xFFFF;
// The class word sits in the high 16 bits and the group in the low 16, so "no class" is
// 0xC000FFFF. Failing paths return this value, not 0.
constexpr ob_class_hndl kNone = (static_cast<ob_class_hndl>(kNoClass) << 16) | kNoGroup;
constexpr std::uint16_t kApplicationType = 0x4081;
constexpr std::uint32_t kTraceRefused = 1u << 2;  // the session's flags: trace and profiling refused

// A borrowed pointer, set through ob_set_current_build_request; the request must stay alive while
// it is set.
OB_BUILD_REQUEST* g_request = nullptr;

std::uint16_t group_of(ob_class_hndl h) { return static_cast<std::uint16_t>(h & 0xFFFF); }

OB_GROUP_ENTRY* table(ob_this* c) { return static_cast<OB_GROUP_ENTRY*>(c->groupTable); }

// Reads the entry's little-endian words and zero-terminated UTF-16 texts,
// never past its end.
class EntryReader {
 public:
  // Keeps the pointer without copying, so the data must outlive the reader.
  EntryReader(const void* data, std::uint32_t size) : p_(static_cast<const unsigned char*>(data)), size_(size) {}
  bool word(std::uint16_t* out) {
    // at_ never passes size_, so the subtraction cannot wrap. An odd last byte is never read: with
    // size 5 and at_ 4, one byte is left and the call fails.
    if (size_ - at_ < 2) return false;
    *out = static_cast<std::uint16_t>(p_[at_] | (p_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }
  // A failure, when the data ends before a zero word, leaves the characters read so far in out. A
  // lone zero word is a valid empty text.
  bool text(std::u16string* out) {
    out->clear();
    for (std::uint16_t ch = 0;;) {
      if (!word(&ch)) return false;
      if (!ch) return true;
      out->push_back(static_cast<char16_t>(ch));
    }
  }

 private:
  const unsigned char* p_;
  std::uint32_t size_;
  std::uint32_t at_ = 0;
};

// The writes of one entry: the first short write makes every later one a no-op.
class EntryWriter {
 public:
  explicit EntryWriter(LmiLibrary* library) : library_(library) {}
  void word(std::uint16_t value) {
    // Low byte first on any host, the order EntryReader::word puts together again.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    put(bytes, 2);
  }
  // Characters and terminator go out in one write: u"AB" becomes 41 00 42 00 00 00.
  void text(const std::u16string& s) {
    std::vector<unsigned char> bytes;
    bytes.reserve(s.size() * 2 + 2);
    for (char16_t ch : s) {
      bytes.push_back(static_cast<unsigned char>(ch & 0xFF));
      bytes.push_back(static_cast<unsigned char>(ch >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    put(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // Failures are remembered, so callers write everything and ask once at the end.
  std::int32_t result() const { return ok_ ? 0 : LMI_E_IO; }

 private:
  void put(const void* data, std::uint32_t n) {
    if (ok_ && LMI_WriteEntry(library_, data, n) != static_cast<std::int32_t>(n)) ok_ = false;
  }
  LmiLibrary* library_;
  bool ok_ = true;
};

// The libraries that stay separate, in list order.
std::vector<const OB_BUILD_LIBITEM*> dynamic_items(OB_BUILD_REQUEST* request) {
  // The returned pointers belong to the request's list and are valid only as long as it is.
  std::vector<const OB_BUILD_LIBITEM*> out;
  for (void* e : list_elements(request ? request->libraryItems : nullptr)) {
    const auto* item = static_cast<const OB_BUILD_LIBITEM*>(e);
    if (item && item->dynamic) out.push_back(item);
  }
  return out;
}

// ob_find_appl_in_liblist: the group of the first library of the list with
// an application class of that name. ok is cleared when a search could not
// have the group of a matching entry.
std::uint16_t find_appl_in_liblist(ob_this* c, const std::u16string& base, bool* ok) {
  for (void* e : list_elements(static_cast<shlist*>(c->libraryList))) {
    auto* record = static_cast<OB_LIBREC*>(e);
    // Preset to "nothing found", so a search that leaves them alone counts as a miss and the next
    // library is tried.
    std::uint16_t groupId = kNoGroup, word = kNoClass;
    std::int32_t found = 1;
    ob_class_srch_by_qualified_name(c, record, base.c_str(), &groupId, &word, kApplicationType, 0, &found);
    // Ends the whole search; no later library is tried.
    if (!found) {
      *ok = false;
      return kNoGroup;
    }
    if (groupId != kNoGroup) return groupId;
  }
  return kNoGroup;
}

// The class handle of the cut name in the group, the group's library and the
// name becoming the default application.
ob_class_hndl application_class(ob_this* c, std::uint16_t groupId, const std::u16string& base) {
  const ob_class_hndl h = ob_class_reference(c, groupId, base.c_str());
  // Either half missing means that the name did not resolve to a class.
  if (group_of(h) == kNoGroup || (h >> 16) == kNoClass) {
    seams().rt_error(c, 25000, nullptr);
    return kNone;
  }
  // The library comes from the handle's own group, not from groupId, so the default application
  // follows the class that was found.
  const char16_t* library = ob_get_group_lib(c, group_of(h));
  const std::u16string where = library ? library : u"";
  ob_set_default_appl(c, where.c_str(), base.c_str());
  return h;
}

}  // namespace

// The folder goes first, so a dot in it cannot cut the name: "C:\v1.2\tool" with machineCode gives
// "tool.dll". Only the last extension is dropped: "my.base.kvd" gives "my.base.dll". Only a
// backslash separates folders.
std::u16string exe_library_name(const char16_t* path, bool machineCode) {
  std::u16string name(path ? path : u"");
  const std::size_t slash = name.rfind(u'\\');
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  return name + (machineCode ? u".dll" : u".kvd");
}

std::int32_t ob_write_exe_header(ob_this* c, LmiLibrary* library) {
  EntryWriter out(library);
  // Written inverted: 1 when the refusing bit is clear, 0 when it is set. ob_read_exe_entry turns
  // a 0 back into the bit.
  out.word((c->flags & kTraceRefused) ? 0 : 1);
  out.text(c->applName ? c->applName : u"");
  return out.result();
}

std::int32_t ob_write_exe_liblist(ob_this*, LmiLibrary* library) {
  OB_BUILD_REQUEST* request = g_request;
  const std::vector<const OB_BUILD_LIBITEM*> items = dynamic_items(request);
  EntryWriter out(library);
  // The reader takes exactly this many texts next, so the count must match the loop below.
  out.word(static_cast<std::uint16_t>(items.size()));
  for (const OB_BUILD_LIBITEM* item : items) out.text(exe_library_name(item->path, request->machineCode != 0));
  return out.result();
}

std::int32_t ob_write_exe_grouplist(ob_this* c, LmiLibrary* library) {
  EntryWriter out(library);
  const std::uint32_t count = c->linkedGroupCount;
  out.word(static_cast<std::uint16_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    // An index outside the table or a group without a name still writes an empty text; this keeps
    // the number of texts equal to the count and every later name at its own index.
    const char16_t* name = i < c->groupTableSize && table(c)[i].name ? table(c)[i].name : u"";
    out.text(name);
  }
  return out.result();
}

// Header, library list and group list must follow in this order, because ob_read_exe_entry reads
// them one after another with no markers between. The entry is closed even after a failed write,
// and the write's error wins over the close's.
std::int32_t ob_write_exe_entry(ob_this* c, LmiLibrary* library) {
  if (LMI_OpenEntry(library, u"ob.exe", LMI_MODE_WRITE, nullptr) != LMI_OK) return LMI_E_NOTOPEN;
  std::int32_t rc = ob_write_exe_header(c, library);
  if (rc == 0) rc = ob_write_exe_liblist(c, library);
  if (rc == 0) rc = ob_write_exe_grouplist(c, library);
  const std::int32_t closed = LMI_CloseEntry(library);
  return rc != 0 ? rc : (closed == LMI_OK ? 0 : LMI_E_IO);
}

// Parses the entry into local strings, then sets up the library list, the groups and the system
// group, and last looks for the application class: first in the executable itself, then along the
// library list. A refused entry leaves the context untouched; a failure after the parse does not
// undo the setup.
ob_class_hndl ob_read_exe_entry(ob_this* c, const void* entry, std::uint32_t size, const char16_t* path) {
  // The whole entry is checked before any of it is used.
  EntryReader in(entry, size);
  std::uint16_t flag = 0, libraryCount = 0, groupCount = 0;
  std::u16string application;
  if (!in.word(&flag) || !in.text(&application) || !in.word(&libraryCount)) return kNone;
  std::vector<std::u16string> libraries(libraryCount);
  for (auto& l : libraries) {
    if (!in.text(&l)) return kNone;
  }
  if (!in.word(&groupCount)) return kNone;
  std::u16string packed;
  std::vector<std::u16string> groups(groupCount);
  for (auto& g : groups) {
    if (!in.text(&g)) return kNone;
    // Each name is followed by its own zero, as in "a.x", 0, "b.y", 0. The zeros inside hide the
    // full length from a reader of c_str(), so groupCount is passed along.
    packed += g;
    packed.push_back(0);
  }
  // The name needs a dot with something before it: "main.apl" passes, "main" and ".apl" are
  // refused.
  const std::size_t lastDot = application.rfind(u'.');
  if (lastDot == std::u16string::npos || lastDot == 0) return kNone;

  // Only ever sets the bit; a nonzero flag leaves it as the session had it.
  if (!flag) c->flags |= kTraceRefused;
  // The executable heads the list, before the separate libraries in their stored order. The order
  // matters, as find_appl_in_liblist returns the first match.
  std::vector<const char16_t*> list{path ? path : u""};
  for (const auto& l : libraries) list.push_back(l.c_str());
  ob_set_liblist(c, list.data(), static_cast<std::uint32_t>(list.size()), 0);
  if (groupCount) ob_loader_preset_groups(c, packed.c_str(), groupCount);

  // The system group: the first entry whose name begins with "_".
  std::uint16_t systemId = kNoGroup;
  for (std::uint32_t i = 0; i < c->groupTableSize && systemId == kNoGroup; ++i) {
    const char16_t* n = table(c)[i].name;
    if (n && n[0] == u'_') systemId = static_cast<std::uint16_t>(i);
  }
  OB_GROUP_DATA* system = nullptr;
  if (systemId != kNoGroup) {
    // Cleared so that the comparison with 5 further down cannot see a value from before this call.
    c->groupSearchResult = 0;
    system = ob_group_data(c, systemId);
  }
  // Reached both when no name begins with "_" and when that group could not be loaded.
  if (!system) {
    seams().rt_error(c, 25001, nullptr);
    return kNone;
  }
  // table(c) reads the table pointer afresh, so the line still holds if the load replaced the
  // table.
  table(c)[systemId].lockState = OB_LOCK_PERMANENT;
  c->systemGroup = system;
  c->systemGroupId = systemId;

  // The full name, extension included, is looked up as a group of the executable. The class name
  // is that text cut at its last dot: "a.b.apl" asks for class "a.b".
  const std::uint16_t own = ob_find_group_id(c, path, application.c_str());
  if (own != kNoGroup) return application_class(c, own, application.substr(0, lastDot));

  // Cut at the first dot, unlike the class name: "a.b.apl" gives "a" here.
  const std::u16string first = application.substr(0, application.find(u'.'));
  // A hit only sets the default application; the group still has to come from the list search
  // below.
  if (const char16_t* found = ob_grp_srch_in_appl(c, application.c_str())) {
    const std::u16string library = found;
    ob_set_default_appl(c, library.c_str(), first.c_str());
  }
  bool ok = true;
  const std::uint16_t id = find_appl_in_liblist(c, first, &ok);
  if (!ok) {
    // Both errors mean that the search was broken off, not that it found nothing; a plain miss is
    // reported after the extension check below.
    if (c->groupSearchResult == 5) {
      seams().rt_error(c, 20511, first.c_str());
    } else {
      seams().rt_error(c, 25000, nullptr);
    }
    return kNone;
  }
  // The found group's entry name, with its extension.
  const char16_t* groupName = id < c->groupTableSize ? table(c)[id].name : nullptr;
  const std::u16string found = groupName ? groupName : u"";
  const std::size_t dot = found.rfind(u'.');
  // The group's extension must contain a lower-case "a": "main.apl" passes, "main.fun" does not. A
  // miss in the list search ends here too.
  if (id == kNoGroup || dot == std::u16string::npos || found.find(u'a', dot + 1) == std::u16string::npos) {
    seams().rt_error(c, 25000, nullptr);
    return kNone;
  }
  return application_class(c, id, application.substr(0, lastDot));
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

OB_BUILD_REQUEST* ob_current_build_request() { return g_request; }
void ob_set_current_build_request(OB_BUILD_REQUEST* request) { g_request = request; }

// Loads the "ob.exe" entry into a temporary buffer and hands it to ob_read_exe_entry. Failures
// return kNone, and once the path is copied it stays in the context even if a later step fails.
ob_class_hndl ob_init_executable(ob_this* c, const char16_t* path) {
  if (!c || !path) return kNone;
  char16_t* copy = ob_pool_dup_wstring(c, path, nullptr);
  if (!copy) return kNone;
  c->executablePath = copy;
  LmiLibrary* library = LMI_OpenRuntimeLibrary(c, c->storage, copy);
  if (!library) return kNone;
  LmiEntryInfo info{};
  if (LMI_EntryInformation(library, u"ob.exe", &info) != LMI_OK ||
      LMI_OpenEntry(library, u"ob.exe", LMI_MODE_READ, nullptr) != LMI_OK) {
    LMI_CloseLibrary(library);
    return kNone;
  }
  const std::uint32_t size = info.size;
  // At least one byte is asked for, so a null buffer means a failed allocation and not an empty
  // entry.
  void* buffer = kvstg_alc(c->storage, size ? size : 1, c->compilePool);
  const std::int32_t read = buffer ? LMI_ReadEntry(library, buffer, size) : -1;
  // Entry and library are closed before the parse, which works from the buffer alone.
  LMI_CloseEntry(library);
  LMI_CloseLibrary(library);
  ob_class_hndl h = kNone;
  if (read >= 0 && static_cast<std::uint32_t>(read) == size) h = ob_read_exe_entry(c, buffer, size, copy);
  // Can be freed now because EntryReader copied the texts into strings of their own.
  if (buffer) kvstg_fee(c->storage, buffer);
  return h;
}

// Letters come out lower-cased, digits and "_" stay, and listed signs become one capital: "Get#1"
// gives "getN1". Anything else becomes X and two hex digits, so a space gives "X20". Not
// reversible: "." and "_" both give "_", and the hex form keeps only the low byte, so 0x20AC gives
// "XAC".
void ob_sanitize_kv_name(ob_this*, char16_t* out, std::uint32_t size, const char16_t* name) {
  if (!out || !size) return;
  std::uint32_t n = 0;
  // Keeps one place free for the terminator. A null name gives an empty text.
  for (const char16_t* p = name; p && *p && n + 1 < size; ++p) {
    const char16_t ch = *p;
    char16_t one = 0;
    switch (ch) {
      case 0x0001: one = u'H'; break;
      case u'#': one = u'N'; break;
      case u'$': one = u'L'; break;
      case u'%': one = u'R'; break;
      case u'-': one = u'D'; break;
      case u'.': one = u'_'; break;
      case u'@': one = u'A'; break;
      default: break;
    }
    // Characters from 128 up skip this test and take the hex form.
    if (!one && ch < 128) {
      if (ch >= u'A' && ch <= u'Z') one = static_cast<char16_t>(ch + 32);
      if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'_') one = ch;
    }
    if (one) {
      out[n++] = one;
      continue;
    }
    // Three characters and the terminator must fit, otherwise a single X is written and the loop
    // goes on: a space and "a" with size 3 give "Xa", with size 4 "X20".
    if (n + 3 < size) {
      static const char16_t kHex[] = u"0123456789ABCDEF";
      const unsigned low = ch & 0xFF;
      out[n++] = u'X';
      out[n++] = kHex[low >> 4];
      out[n++] = kHex[low & 0xF];
    } else {
      out[n++] = u'X';
    }
  }
  out[n] = 0;
}

}  // extern "C"
