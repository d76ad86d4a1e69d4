#pragma once
// Mail through the Simple MAPI interface of "MAPI32.DLL", which is loaded by
// name. Scripts work with UTF-16; Simple MAPI takes 8-bit texts in the ANSI
// code page, so a mail session converts every text, message, recipient and
// file description both ways. Session operations return the Simple MAPI
// result code (0 for success).
//
// The fourteen entry points are looked up once per process, under a lock:
// a thread that asks while another loads waits for that load. The library is
// never released.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

// Simple MAPI's own records with 8-bit texts, in its field order.
struct KvMapiRecipient {
  std::uint32_t reserved;
  std::uint32_t recipientClass;
  char* name;
  char* address;
  std::uint32_t entryIdSize;
  void* entryId;
};

struct KvMapiFile {
  std::uint32_t reserved;
  std::uint32_t flags;
  std::uint32_t position;
  char* pathName;
  char* fileName;
  void* fileType;
};

struct KvMapiMessage {
  std::uint32_t reserved;
  char* subject;
  char* noteText;
  char* messageType;
  char* dateReceived;
  char* conversationId;
  std::uint32_t flags;
  KvMapiRecipient* originator;
  std::uint32_t recipientCount;
  KvMapiRecipient* recipients;
  std::uint32_t fileCount;
  KvMapiFile* files;
};

// The same records with UTF-16 texts, as the session's callers see them.
struct KVMailRecipient {
  std::uint32_t reserved;
  std::uint32_t recipientClass;
  char16_t* name;
  char16_t* address;
  std::uint32_t entryIdSize;
  void* entryId;
};

struct KVMailFile {
  std::uint32_t reserved;
  std::uint32_t flags;
  std::uint32_t position;
  char16_t* pathName;
  char16_t* fileName;
  void* fileType;
};

struct KVMailMessage {
  std::uint32_t reserved;
  char16_t* subject;
  char16_t* noteText;
  char16_t* messageType;
  char16_t* dateReceived;
  char16_t* conversationId;
  std::uint32_t flags;
  KVMailRecipient* originator;
  std::uint32_t recipientCount;
  KVMailRecipient* recipients;
  std::uint32_t fileCount;
  KVMailFile* files;
};

// Simple MAPI flag that FindNext always adds.
inline constexpr std::uint32_t KV_MAPI_LONG_MSGID = 0x4000;
// Message ids handed back: FindNext writes at most 200 units, SaveMail at
// most 65, terminator included.
inline constexpr std::uint32_t KV_MAIL_FOUND_ID_UNITS = 200;
inline constexpr std::uint32_t KV_MAIL_SAVED_ID_UNITS = 65;

struct KVMailSession;

// The operations of a session, each taking the session first. Structures
// handed back (ReadMail, Address, ResolveName) are blocks of the session's
// storage context, released with FreeMessages and FreeRecipients.
struct KVMailSessionOps {
  void (*Destroy)(KVMailSession* s);
  std::uintptr_t (*GetSession)(KVMailSession* s);
  // Keeps the process's current folder across the mail system's logon.
  std::uint32_t (*Logon)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* profile,
                         const char16_t* password, std::uint32_t flags, std::uint32_t reserved);
  std::uint32_t (*Logoff)(KVMailSession* s, std::uintptr_t uiParam, std::uint32_t flags, std::uint32_t reserved);
  // 1 without calling the mail system when the message cannot be converted.
  std::uint32_t (*SendMail)(KVMailSession* s, std::uintptr_t uiParam, const KVMailMessage* message,
                            std::uint32_t flags, std::uint32_t reserved);
  std::uint32_t (*SendDocuments)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* delimiters,
                                 const char16_t* paths, const char16_t* names, std::uint32_t reserved);
  // foundId receives the id found (KV_MAIL_FOUND_ID_UNITS), whatever the result.
  std::uint32_t (*FindNext)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* messageType,
                            const char16_t* seedId, std::uint32_t flags, std::uint32_t reserved, char16_t* foundId);
  std::uint32_t (*ReadMail)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* id, std::uint32_t flags,
                            std::uint32_t reserved, KVMailMessage** message);
  // id: the message's id going in, its new id (KV_MAIL_SAVED_ID_UNITS) on success.
  std::uint32_t (*SaveMail)(KVMailSession* s, std::uintptr_t uiParam, const KVMailMessage* message,
                            std::uint32_t flags, std::uint32_t reserved, char16_t* id);
  std::uint32_t (*DeleteMail)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* id, std::uint32_t flags,
                              std::uint32_t reserved);
  std::uint32_t (*Address)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* caption,
                           std::uint32_t editFields, const char16_t* labels, std::uint32_t recipientCount,
                           const KVMailRecipient* recipients, std::uint32_t flags, std::uint32_t reserved,
                           std::uint32_t* newCount, KVMailRecipient** newRecipients);
  std::uint32_t (*Details)(KVMailSession* s, std::uintptr_t uiParam, const KVMailRecipient* recipient,
                           std::uint32_t flags, std::uint32_t reserved);
  std::uint32_t (*ResolveName)(KVMailSession* s, std::uintptr_t uiParam, const char16_t* name, std::uint32_t flags,
                               std::uint32_t reserved, KVMailRecipient** recipient);
  void (*FreeRecipients)(KVMailSession* s, KVMailRecipient* recipients, std::uint32_t count);
  void (*FreeMessages)(KVMailSession* s, KVMailMessage* messages, std::uint32_t count);
};

struct KVMailSession {
  const KVMailSessionOps* ops;
  kvstg_context* storage;   // the session and every text it converts
  std::uintptr_t session;   // the mail system's session handle, 0 until a logon succeeds
};

extern "C" {

// 1 when "MAPI32.DLL" can be loaded and exports MAPISendDocuments (it is
// loaded and released again for the test); the argument is not used.
KVSHARED_API std::int32_t FN_MailIsAvailable(std::int32_t unused);
// 1 when all fourteen entry points were found (loading them on the first call).
KVSHARED_API std::int32_t KV_MAPIInitialize(void);
KVSHARED_API std::int32_t KV_MAPIUninitialize(void);
// A session in the storage context, or null when the context has no room.
// Callers test KV_MAPIInitialize first.
KVSHARED_API KVMailSession* KV_CreateMailSession(kvstg_context* storage);
// MAPISendDocuments with the three texts converted in the storage context;
// 2 when the entry points are not complete.
KVSHARED_API std::uint32_t KV_MailWithAttachment(kvstg_context* storage, std::uintptr_t uiParam,
                                                 const char16_t* delimiters, const char16_t* paths,
                                                 const char16_t* names, std::int32_t unused);

}  // extern "C"

namespace kvshared::mail {

// Forgets the finished load of the entry points, so that the next use loads
// them again (for tests that change what the library name finds).
void reset_mail_table();

}  // namespace kvshared::mail
