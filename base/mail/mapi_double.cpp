// A stand-in for the Simple MAPI library. It keeps what it was given, so a
// test can read it back, and makes its answers in blocks of its own that
// MAPIFreeBuffer releases. Built a second time without MAPIDetails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/mail/mail.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::map<std::string, std::string>& seen() {
  static std::map<std::string, std::string> s;
  return s;
}

void keep(const char* key, const char* value) { seen()[key] = value ? value : "<null>"; }

// Answers are a top block with the blocks hanging from it.
std::map<void*, std::vector<void*>>& blocks() {
  static std::map<void*, std::vector<void*>> b;
  return b;
}

void* top(std::size_t n) {
  void* p = std::calloc(1, n);
  blocks()[p];
  return p;
}

char* text(void* owner, const std::string& s) {
  char* p = static_cast<char*>(std::calloc(1, s.size() + 1));
  std::memcpy(p, s.c_str(), s.size());
  blocks()[owner].push_back(p);
  return p;
}

void fill_recipient(void* owner, KvMapiRecipient* r, const std::string& name, const std::string& address) {
  r->recipientClass = 1;
  r->name = text(owner, name);
  r->address = text(owner, address);
  r->entryIdSize = 4;
  r->entryId = text(owner, "EID");
}

}  // namespace

KV_EXPORT std::int32_t MAPIInitialize(void*) { return 0; }
KV_EXPORT void MAPIUninitialize() {}

KV_EXPORT std::uint32_t MAPILogon(std::uintptr_t, char* profile, char* password, std::uint32_t flags, std::uint32_t,
                                  std::uintptr_t* session) {
  keep("profile", profile);
  keep("password", password);
  keep("logon.flags", std::to_string(flags).c_str());
  if (::chdir("/") != 0) return 2;  // mail systems are known to move the current folder
  if (password && std::strcmp(password, "bad") == 0) return 3;
  *session = 0x5150;
  return 0;
}

KV_EXPORT std::uint32_t MAPILogoff(std::uintptr_t session, std::uintptr_t, std::uint32_t, std::uint32_t) {
  keep("logoff", std::to_string(session).c_str());
  return 0;
}

KV_EXPORT std::uint32_t MAPISendMail(std::uintptr_t session, std::uintptr_t, KvMapiMessage* m, std::uint32_t,
                                     std::uint32_t) {
  keep("send.session", std::to_string(session).c_str());
  keep("send.subject", m->subject);
  keep("send.note", m->noteText);
  std::string recipients;
  for (std::uint32_t i = 0; i < m->recipientCount; ++i)
    recipients += std::string(m->recipients[i].name ? m->recipients[i].name : "<null>") + ";";
  keep("send.recipients", recipients.c_str());
  keep("send.originator", m->originator ? m->originator->name : nullptr);
  keep("send.file", m->fileCount ? m->files[0].pathName : nullptr);
  return 0;
}

KV_EXPORT std::uint32_t MAPISendDocuments(std::uintptr_t, char* delimiters, char* paths, char* names,
                                          std::uint32_t) {
  keep("docs.delimiters", delimiters);
  keep("docs.paths", paths);
  keep("docs.names", names);
  return 0;
}

KV_EXPORT std::uint32_t MAPIFindNext(std::uintptr_t, std::uintptr_t, char* type, char* seed, std::uint32_t flags,
                                     std::uint32_t, char* id) {
  keep("find.type", type);
  keep("find.flags", std::to_string(flags).c_str());
  std::snprintf(id, 512, "next-after-%s", seed ? seed : "none");
  return seed && std::strcmp(seed, "last") == 0 ? 4 : 0;  // MAPI_E_NO_MESSAGES for the last one
}

KV_EXPORT std::uint32_t MAPIReadMail(std::uintptr_t, std::uintptr_t, char* id, std::uint32_t, std::uint32_t,
                                     KvMapiMessage** out) {
  if (!id || std::strcmp(id, "missing") == 0) return 17;  // MAPI_E_INVALID_MESSAGE
  auto* m = static_cast<KvMapiMessage*>(top(sizeof(KvMapiMessage)));
  m->subject = text(m, std::string("Re: ") + id);
  m->noteText = text(m, "Gr\xfc\xdf" "e");
  m->originator = static_cast<KvMapiRecipient*>(std::calloc(1, sizeof(KvMapiRecipient)));
  blocks()[m].push_back(m->originator);
  fill_recipient(m, m->originator, "Ann", "SMTP:ann@example.org");
  m->recipientCount = 2;
  m->recipients = static_cast<KvMapiRecipient*>(std::calloc(2, sizeof(KvMapiRecipient)));
  blocks()[m].push_back(m->recipients);
  fill_recipient(m, &m->recipients[0], "Bob", "SMTP:bob@example.org");
  fill_recipient(m, &m->recipients[1], "Cy", "SMTP:cy@example.org");
  m->fileCount = 1;
  m->files = static_cast<KvMapiFile*>(std::calloc(1, sizeof(KvMapiFile)));
  blocks()[m].push_back(m->files);
  m->files[0].pathName = text(m, "C:\\mail\\a.txt");
  m->files[0].fileName = text(m, "a.txt");
  m->files[0].fileType = text(m, "type");
  *out = m;
  return 0;
}

KV_EXPORT std::uint32_t MAPISaveMail(std::uintptr_t, std::uintptr_t, KvMapiMessage* m, std::uint32_t,
                                     std::uint32_t, char* id) {
  keep("save.subject", m ? m->subject : nullptr);
  keep("save.id", id);
  std::string next = std::string("saved-") + id + std::string(80, 'x');  // longer than the caller keeps
  std::snprintf(id, 512, "%s", next.c_str());
  return 0;
}

KV_EXPORT std::uint32_t MAPIDeleteMail(std::uintptr_t, std::uintptr_t, char* id, std::uint32_t, std::uint32_t) {
  keep("delete.id", id);
  return 0;
}

KV_EXPORT std::uint32_t MAPIFreeBuffer(void* p) {
  auto it = blocks().find(p);
  if (it == blocks().end()) return 2;
  for (void* child : it->second) std::free(child);
  std::free(p);
  blocks().erase(it);
  return 0;
}

KV_EXPORT std::uint32_t MAPIAddress(std::uintptr_t, std::uintptr_t, char* caption, std::uint32_t, char*,
                                    std::uint32_t count, KvMapiRecipient* recipients, std::uint32_t, std::uint32_t,
                                    std::uint32_t* newCount, KvMapiRecipient** newRecipients) {
  keep("address.caption", caption);
  auto* r = static_cast<KvMapiRecipient*>(top(sizeof(KvMapiRecipient) * (count + 1)));
  for (std::uint32_t i = 0; i < count; ++i) fill_recipient(r, &r[i], recipients[i].name, "SMTP:known");
  fill_recipient(r, &r[count], "Added", "SMTP:added@example.org");
  *newCount = count + 1;
  *newRecipients = r;
  return 0;
}

#ifndef KV_MAPI_WITHOUT_DETAILS
KV_EXPORT std::uint32_t MAPIDetails(std::uintptr_t, std::uintptr_t, KvMapiRecipient* r, std::uint32_t,
                                    std::uint32_t) {
  keep("details.name", r ? r->name : nullptr);
  return 0;
}
#endif

KV_EXPORT std::uint32_t MAPIResolveName(std::uintptr_t, std::uintptr_t, char* name, std::uint32_t, std::uint32_t,
                                        KvMapiRecipient** out) {
  if (!name || !*name) return 14;  // MAPI_E_UNKNOWN_RECIPIENT
  auto* r = static_cast<KvMapiRecipient*>(top(sizeof(KvMapiRecipient)));
  fill_recipient(r, r, name, std::string("SMTP:") + name + "@example.org");
  *out = r;
  return 0;
}

// For the test: what the library was given, and its answers not yet freed.
KV_EXPORT const char* MapiDouble_Seen(const char* key) {
  auto it = seen().find(key);
  return it == seen().end() ? "<unset>" : it->second.c_str();
}
KV_EXPORT std::int32_t MapiDouble_Outstanding() { return static_cast<std::int32_t>(blocks().size()); }
