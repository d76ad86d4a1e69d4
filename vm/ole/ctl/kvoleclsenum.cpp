// Registered OLE classes by group, from HKEY_CLASSES_ROOT.
#include "vm/ole/ctl/kvoleclsenum.h"

#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/file/file.h"
#include "platform/kernel/errors.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "vm/ole/site/kvroiscope.h"

namespace reg = kvp::reg;

namespace {

// Walks the subkeys of HKEY_CLASSES_ROOT, or of its CLSID key, and hands the classes that pass the
// filters to the caller's consumer through the one record in the context. RegistryText reads the
// texts into local strings and fill points the record at them, so those pointers hold only until
// the consumer returns; a consumer that keeps a text must copy it. An optional iterator gathers
// the accepted ids, and its array can serve as the exclusions of a later pass.
constexpr std::uint32_t kTextBytes = 256;
constexpr std::uint32_t kClsidNameChars = 40;
constexpr std::size_t kIdentityChars = 60;

using kvvm::ole::RegistryText;
using kvvm::ole::detail::WaitCursor;

}  // namespace

namespace kvvm::ole {

// A text value of a key (its default value for a null name), read with a
// limit of 256 bytes; false when it cannot be read.
bool RegistryText(kvp::HKEY key, const char16_t* subKey, const char16_t* name, std::u16string* out) {
  // Without a subkey the caller's own key is read and stays open; only a key opened here is closed
  // below.
  kvp::HKEY k = key;
  if (subKey && reg::open_key(key, subKey, 0, kvp::KEY_READ, &k) != 0) return false;
  char16_t buffer[kTextBytes / 2 + 1] = {};
  std::uint32_t size = kTextBytes, type = 0;
  const auto status = reg::query_value(k, name, &type, buffer, &size);
  if (subKey) reg::close_key(k);
  if (status != 0) return false;
  // The size comes back in bytes, so half of it is the index after the text: 10 bytes give index
  // 5. The cap is index 128, the spare last element, which ends a value that fills all 256 bytes
  // without a terminator.
  buffer[std::min<std::uint32_t>(size / 2, kTextBytes / 2)] = 0;
  *out = buffer;
  return true;
}

}  // namespace kvvm::ole

namespace {

bool has_subkey(kvp::HKEY key, const char16_t* name) {
  kvp::HKEY k{};
  if (reg::open_key(key, name, 0, kvp::KEY_READ, &k) != 0) return false;
  reg::close_key(k);
  return true;
}

bool exists(const std::u16string& path) {
  return !path.empty() && kvp::file::file_attributes(path) != kvp::INVALID_FILE_ATTRIBUTES;
}

// The server file, or the program of a command line: cut at the last run
// of blanks until a file exists; empty when none does.
std::u16string server_file(std::u16string path) {
  // The whole text is tried first, so a path with blanks in it can match. Each round then shortens
  // it, which ends the loop: "C:\server.exe /Automation" becomes "C:\server.exe".
  while (!exists(path)) {
    std::size_t end = path.find_last_of(u" \t\n");
    if (end == std::u16string::npos) return {};
    while (end > 0 && (path[end - 1] == u' ' || path[end - 1] == u'\t' || path[end - 1] == u'\n')) --end;
    path.resize(end);
    if (path.empty()) return {};
  }
  return path;
}

// A local server started for automation: "/automation" at one of its '/'.
bool automation_switch(const std::u16string& command) {
  for (std::size_t at = command.find(u'/'); at != std::u16string::npos; at = command.find(u'/', at + 1)) {
    // Eleven characters are the slash and the ten letters after it. Near the end of the command
    // substr gives a shorter word, which cannot match.
    const std::u16string word = command.substr(at, 11);
    if (word == u"/automation" || word == u"/Automation") return true;
  }
  return false;
}

// With null exclusions nothing is excluded, whatever the count says.
bool excluded(const kvp::CLSID& id, std::int32_t count, const kvp::CLSID* exclusions) {
  for (std::int32_t i = 0; exclusions && i < count; ++i)
    if (exclusions[i] == id) return true;
  return false;
}

void fill(KVOLE_ClassRecord& r, kvp::HKEY key, const std::u16string& server, const std::u16string& keyName,
          const std::u16string& display, const std::u16string& identity) {
  r.key = key;
  r.serverPath = server.c_str();
  r.keyName = keyName.c_str();
  r.displayName = display.c_str();
  r.identity = identity.c_str();
  // At most 256 characters are copied, which leaves the last of the 257 elements for the
  // terminator.
  const std::size_t n = std::min<std::size_t>(server.size(), 256);
  std::memcpy(r.server, server.data(), n * sizeof(char16_t));
  r.server[n] = 0;
}

}  // namespace

std::int32_t KVOLECLSIDITERATOR::AllocCLSIDs(std::int32_t n) {
  // Freeing first also zeroes the capacity and count, so a failed allocation leaves an empty array
  // that Add can still grow.
  Free();
  if (n < 1) n = 20;
  m_ids = static_cast<kvp::CLSID*>(KvHeap_malloc(static_cast<std::uint32_t>(sizeof(kvp::CLSID) * n)));
  if (!m_ids) return -1;
  std::memset(m_ids, 0, sizeof(kvp::CLSID) * n);
  m_capacity = n;
  return 0;
}

std::int32_t KVOLECLSIDITERATOR::ReAllocCLSIDs(std::int32_t n) {
  // Takes n when it is above the capacity, else adds 20: ReAllocCLSIDs(0) turns 20 into 40. The
  // old array is freed only after the copy, so a failure leaves the ids as they were.
  const std::int32_t grown = n > m_capacity ? n : m_capacity + 20;
  auto* ids = static_cast<kvp::CLSID*>(KvHeap_malloc(static_cast<std::uint32_t>(sizeof(kvp::CLSID) * grown)));
  if (!ids) return -1;
  std::memset(ids, 0, sizeof(kvp::CLSID) * grown);
  if (m_ids && m_count > 0) std::memcpy(ids, m_ids, sizeof(kvp::CLSID) * m_count);
  if (m_ids) KvHeap_free(m_ids);
  m_ids = ids;
  m_capacity = grown;
  return 0;
}

std::int32_t KVOLECLSIDITERATOR::Add(const kvp::CLSID& id) {
  if (m_count >= m_capacity && ReAllocCLSIDs(0) != 0) return -1;
  m_ids[m_count++] = id;
  return 0;
}

void KVOLECLSIDITERATOR::Free() {
  if (m_ids) KvHeap_free(m_ids);
  m_ids = nullptr;
  m_capacity = m_count = 0;
}

extern "C" {

std::int32_t KVOLE_EnumClassesByClsid(KVOLE_EnumContext* context, std::int32_t exclusionCount,
                                      const kvp::CLSID* exclusions, KVOLECLSIDITERATOR* iterator,
                                      std::int32_t group) {
  if (group < KVOLE_GROUP_CONTROLS || group > KVOLE_GROUP_PROGRAMMABLE) return -1;
  if (!context || !context->consumer) return 0;
  // The group is checked before the context, so an unknown group gives -1 even with a null
  // context.
  WaitCursor wait;
  kvp::HKEY root{};
  if (reg::open_key(kvp::HKEY_CLASSES_ROOT, u"CLSID", 0, kvp::KEY_READ, &root) != 0) return 0;
  if (group != KVOLE_GROUP_INSERTABLE && context->list)
    kvp::usr::send_message(context->list, kvp::LB_RESETCONTENT, 0, 0);
  std::int32_t best = 0;
  bool listed = false;
  for (std::uint32_t index = 0;; ++index) {
    char16_t name[kClsidNameChars + 1] = {};
    // Set again for each key because enum_key receives its address. A name too long for the buffer
    // is skipped, not taken as the end of the keys.
    std::uint32_t chars = kClsidNameChars + 1;
    const auto status = reg::enum_key(root, index, name, &chars);
    if (status == kvp::ERROR_MORE_DATA) continue;
    if (status != 0) break;
    kvp::HKEY cls{};
    if (reg::open_key(root, name, 0, kvp::KEY_READ, &cls) != 0) continue;
    std::u16string display, server, local;
    bool member = false;
    // A class is programmable by its own subkey, or, if it is not insertable, by a non-empty
    // display name and an automation switch in its local server command.
    if (group == KVOLE_GROUP_CONTROLS) member = has_subkey(cls, u"Control");
    else if (group == KVOLE_GROUP_INSERTABLE) member = has_subkey(cls, u"Insertable");
    else
      member = has_subkey(cls, u"Programmable") ||
               (!has_subkey(cls, u"Insertable") && RegistryText(cls, nullptr, nullptr, &display) && display.size() >= 1 &&
                RegistryText(cls, u"LocalServer32", nullptr, &local) && !local.empty() && automation_switch(local));
    // InProcServer32 is read only when LocalServer32 cannot be.
    if (member && RegistryText(cls, nullptr, nullptr, &display) &&
        (RegistryText(cls, u"LocalServer32", nullptr, &server) || RegistryText(cls, u"InProcServer32", nullptr, &server))) {
      const std::u16string file = server_file(server);
      kvp::CLSID id{};
      const std::u16string keyName(name);
      bool take = !file.empty();
      // The id is parsed only when something needs it; then a key name that is no class id drops
      // the class. The iterator gets the id before the consumer answers.
      if (take && (exclusions || iterator)) {
        take = kvp::SUCCEEDED(kvp::com::clsid_from_string(name, &id)) && !excluded(id, exclusionCount, exclusions);
        if (take && iterator) iterator->Add(id);
      }
      if (take) {
        const std::u16string identity = keyName.substr(0, kIdentityChars);
        fill(context->record, root, server, keyName, display, identity);
        const std::int32_t r = context->consumer(context->list, &context->record);
        // Going on takes an answer of 0 or more, so best is never negative here once a class was
        // listed, and any negative answer ends the pass. Answers 1, 3, -5 stop at the third and
        // return 3; a first answer of -5 is returned itself.
        const bool stop = r < 0 && (!listed || r <= best);
        if (!listed || r > best) best = r;
        listed = true;
        if (stop) {
          // The break skips the close at the end of the loop body, so the class key is closed
          // here.
          reg::close_key(cls);
          break;
        }
      }
    }
    reg::close_key(cls);
  }
  reg::close_key(root);
  return listed ? best : 0;
}

std::int32_t KVOLE_EnumClassesByProgId(KVOLE_EnumContext* context, std::int32_t exclusionCount,
                                       const kvp::CLSID* exclusions, KVOLECLSIDITERATOR* iterator) {
  if (!context || !context->consumer) return 0;
  if (context->list) kvp::usr::send_message(context->list, kvp::LB_RESETCONTENT, 0, 0);
  std::int32_t result = 0;
  // Unlike the pass over CLSID, this one goes on after a negative answer, and the record's key is
  // the class's own key, open only until the consumer returns.
  for (std::uint32_t index = 0;; ++index) {
    char16_t name[257] = {};
    std::uint32_t chars = 257;
    const auto status = reg::enum_key(kvp::HKEY_CLASSES_ROOT, index, name, &chars);
    if (status == kvp::ERROR_MORE_DATA) continue;
    if (status != 0) break;
    kvp::HKEY key{};
    if (reg::open_key(kvp::HKEY_CLASSES_ROOT, name, 0, kvp::KEY_READ, &key) != 0) continue;
    std::u16string display, server;
    kvp::CLSID id{};
    std::u16string progId;
    // The order matters: clsid_from_prog_id fills the id that the later conditions use. The server
    // file is not looked for on disk here.
    if (!has_subkey(key, u"NotInsertable") && RegistryText(key, u"protocol\\StdFileEditing\\server", nullptr, &server) &&
        RegistryText(key, nullptr, nullptr, &display) && kvp::SUCCEEDED(kvp::com::clsid_from_prog_id(name, &id)) &&
        kvp::SUCCEEDED(kvp::com::prog_id_from_clsid(id, &progId)) && id != kvp::CLSID{} &&
        !excluded(id, exclusionCount, exclusions)) {
      if (iterator) iterator->Add(id);
      const std::u16string keyName(name);
      const std::u16string identity = keyName.substr(0, 255);
      fill(context->record, key, server, keyName, display, identity);
      result = context->consumer(context->list, &context->record);
    }
    reg::close_key(key);
  }
  return result;
}

}  // extern "C"
