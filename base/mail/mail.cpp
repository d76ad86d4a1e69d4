// Mail sessions over Simple MAPI.
#include "base/mail/mail.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/mail/simple_mapi.h"
#include "base/strings/kvtext.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"

namespace kvshared::mail {

namespace {

// Shared by the table loader and by FN_MailIsAvailable, which loads it separately.
constexpr char16_t kLibrary[] = u"MAPI32.DLL";

// The fourteen entry points, in the order they are looked up.
struct MailTable {
  // The members are filled by a raw copy from an array of addresses, so their order must match
  // kNames exactly. Swapping two of them would still compile and would call the wrong function.
  MapiInitializeFn initialize;
  MapiUninitializeFn uninitialize;
  MapiLogonFn logon;
  MapiLogoffFn logoff;
  MapiSendMailFn sendMail;
  MapiSendDocumentsFn sendDocuments;
  MapiFindNextFn findNext;
  MapiReadMailFn readMail;
  MapiSaveMailFn saveMail;
  MapiDeleteMailFn deleteMail;
  MapiFreeBufferFn freeBuffer;
  MapiAddressFn address;
  MapiDetailsFn details;
  MapiResolveNameFn resolveName;
};

// Entry i supplies member i of MailTable.
constexpr const char* kNames[14] = {"MAPIInitialize", "MAPIUninitialize", "MAPILogon",      "MAPILogoff",
                                    "MAPISendMail",   "MAPISendDocuments", "MAPIFindNext",  "MAPIReadMail",
                                    "MAPISaveMail",   "MAPIDeleteMail",   "MAPIFreeBuffer", "MAPIAddress",
                                    "MAPIDetails",    "MAPIResolveName"};

// Guards the three variables below.
std::mutex g_lock;
bool g_loaded = false;    // an attempt has finished
bool g_complete = false;  // all fourteen were found
MailTable g_table{};

// The table when it is complete, loading it on the first call; a caller that
// comes while another thread loads waits for that load.
const MailTable* mail_table() {
  std::lock_guard<std::mutex> hold(g_lock);
  // A failed attempt counts as finished too: later calls return null at once and do not search
  // again until reset_mail_table runs.
  if (!g_loaded) {
    g_table = {};
    g_complete = false;
    if (kvp::HMODULE module = kvp::dl::load_library(kLibrary)) {  // never released
      void* found[14] = {};
      // One missing entry point makes the whole table unusable, so callers never have to test a
      // single member for null.
      bool all = true;
      for (int i = 0; i < 14; ++i) {
        found[i] = kvp::dl::get_proc_address(module, kNames[i]);
        all = all && found[i];
      }
      if (all) {
        // Catches a member added or removed without the array following; it cannot catch a changed
        // order.
        static_assert(sizeof(MailTable) == sizeof found);
        std::memcpy(&g_table, found, sizeof found);
        g_complete = true;
      }
    }
    g_loaded = true;
  }
  // The pointer is used after the lock is released. That holds because a loaded table is not
  // written again except by reset_mail_table.
  return g_complete ? &g_table : nullptr;
}

void wipe(char* text) {
  if (!text) return;
  // Writing through volatile keeps the compiler from dropping stores to memory that is about to be
  // released. The loop stops at the first zero, so the block must be a terminated string.
  volatile char* p = text;
  while (*p) *p++ = 0;
}

// Blocks made for one call and released after it.
class CallBlocks {
 public:
  explicit CallBlocks(kvstg_context* storage) : storage_(storage) {}
  // A copy would hold the same block pointers and release them a second time.
  CallBlocks(const CallBlocks&) = delete;
  CallBlocks& operator=(const CallBlocks&) = delete;
  // Runs when the operation returns, after the mail system has used the blocks, so pointers from
  // this class must not outlive the call.
  ~CallBlocks() {
    for (auto [block, secret] : blocks_) {
      if (secret) wipe(static_cast<char*>(block));
      kvstg_fee(storage_, block);
    }
  }

  // Once set it stays set, which lets an operation build all its arguments first and check a
  // single time before calling the mail system.
  bool failed() const { return failed_; }

  void* alloc(std::uint64_t bytes) {
    // The size is 64 bits wide so that count times element size cannot wrap before this test. Zero
    // bytes gives null without counting as a failure; a size above the limit does count.
    if (bytes == 0 || bytes > 0x7FFFFFF0u) {
      failed_ = failed_ || bytes != 0;
      return nullptr;
    }
    void* block = kvstg_alc(storage_, static_cast<std::uint32_t>(bytes), nullptr);
    if (!block) {
      failed_ = true;
      return nullptr;
    }
    // Zeroed so that members not yet filled, or whose text is absent, read as null.
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    // Registered as not secret; text() changes the mark afterwards.
    blocks_.push_back({block, false});
    return block;
  }

  // The 8-bit form of a text (null for null or a text that cannot be
  // converted). A secret copy is wiped before it is released.
  char* text(const char16_t* t, bool secret = false) {
    if (!t) return nullptr;
    std::optional<std::string> ansi = kvshared::text::to_ansi(t);
    // This does not set failed_, so the operation goes on with a null pointer, just as if the text
    // had been left out.
    if (!ansi) return nullptr;
    auto* block = static_cast<char*>(alloc(ansi->size() + 1));
    if (block) {
      std::memcpy(block, ansi->c_str(), ansi->size() + 1);
      // The last entry is the block that alloc has just added, so nothing may be allocated between
      // the two.
      blocks_.back().second = secret;
    }
    if (secret) {
      // The temporary string holds the secret as well. It is cleared over its full size, and also
      // when the block could not be allocated.
      volatile char* p = ansi->data();
      for (std::size_t i = 0; i < ansi->size(); ++i) p[i] = 0;
    }
    return block;
  }

  KvMapiRecipient* recipients(const KVMailRecipient* r, std::uint32_t count) {
    if (!r || count == 0) return nullptr;
    // The count is widened before multiplying, which keeps the product exact for the limit check
    // in alloc.
    auto* out = static_cast<KvMapiRecipient*>(alloc(std::uint64_t{count} * sizeof(KvMapiRecipient)));
    if (!out) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Name and address become blocks of their own, but the entry id is the caller's pointer, so
      // it must stay valid during the call. A failed text does not stop the loop; it shows in
      // failed().
      out[i] = {r[i].reserved, r[i].recipientClass, text(r[i].name), text(r[i].address), r[i].entryIdSize,
                r[i].entryId};
    }
    return out;
  }

  KvMapiMessage* message(const KVMailMessage* m) {
    if (!m) return nullptr;
    auto* out = static_cast<KvMapiMessage*>(alloc(sizeof(KvMapiMessage)));
    if (!out) return nullptr;
    out->reserved = m->reserved;
    out->subject = text(m->subject);
    out->noteText = text(m->noteText);
    out->messageType = text(m->messageType);
    out->dateReceived = text(m->dateReceived);
    out->conversationId = text(m->conversationId);
    out->flags = m->flags;
    // The originator is a list of one, or null when there is none.
    out->originator = recipients(m->originator, 1);
    // A null array forces the count to 0, so the mail system is never told of recipients that have
    // no array.
    out->recipientCount = m->recipients ? m->recipientCount : 0;
    out->recipients = recipients(m->recipients, out->recipientCount);
    out->fileCount = m->files ? m->fileCount : 0;
    if (out->fileCount) {
      // If this allocation fails, fileCount is already set while files stays null. Callers
      // therefore must check failed() before passing the message on.
      out->files = static_cast<KvMapiFile*>(alloc(std::uint64_t{out->fileCount} * sizeof(KvMapiFile)));
      if (out->files) {
        for (std::uint32_t i = 0; i < out->fileCount; ++i) {
          const KVMailFile& f = m->files[i];
          // The file type is passed on as the caller's pointer and is not converted.
          out->files[i] = {f.reserved, f.flags, f.position, text(f.pathName), text(f.fileName), f.fileType};
        }
      }
    }
    return out;
  }

 private:
  kvstg_context* storage_;
  // Each block with a flag that says whether to wipe it before release.
  std::vector<std::pair<void*, bool>> blocks_;
  bool failed_ = false;
};

// ---- What comes back from the mail system: UTF-16 blocks of the context ----

class Results {
 public:
  // Unlike CallBlocks this releases nothing: the blocks pass to the caller of the operation and go
  // back through free_messages or free_recipients, on failure too.
  explicit Results(kvstg_context* storage) : storage_(storage) {}
  bool failed() const { return failed_; }

  void* alloc(std::uint64_t bytes) {
    if (bytes == 0) return nullptr;
    // A size above the limit takes the same path as a failed allocation.
    void* block = bytes <= 0x7FFFFFF0u ? kvstg_alc(storage_, static_cast<std::uint32_t>(bytes), nullptr) : nullptr;
    if (!block) {
      failed_ = true;
      return nullptr;
    }
    // The release functions rely on this: they can walk a half-built result, since whatever was
    // not reached is null or 0.
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    return block;
  }

  char16_t* text(const char* t) {
    if (!t) return nullptr;
    std::optional<std::u16string> wide = kvshared::text::from_ansi(t);
    if (!wide) return nullptr;
    // Two bytes a unit with the terminator included: "abc" takes (3 + 1) * 2 = 8 bytes.
    auto* block = static_cast<char16_t*>(alloc((wide->size() + 1) * 2));
    if (block) std::memcpy(block, wide->c_str(), (wide->size() + 1) * 2);
    return block;
  }

  // The entry id is copied, since the mail system's block goes.
  void recipient(const KvMapiRecipient& r, KVMailRecipient* out) {
    *out = {r.reserved, r.recipientClass, text(r.name), text(r.address), 0, nullptr};
    // Size and pointer start as 0 and null and the size is set only after the copy, so a failed
    // allocation never leaves a size without data.
    if (r.entryId && r.entryIdSize) {
      out->entryId = alloc(r.entryIdSize);
      if (out->entryId) {
        std::memcpy(out->entryId, r.entryId, r.entryIdSize);
        out->entryIdSize = r.entryIdSize;
      }
    }
  }

  KVMailRecipient* recipients(const KvMapiRecipient* r, std::uint32_t count) {
    if (!r || count == 0) return nullptr;
    auto* out = static_cast<KVMailRecipient*>(alloc(std::uint64_t{count} * sizeof(KVMailRecipient)));
    if (!out) return nullptr;
    // Goes on after a failed allocation; the caller sees it in failed() and releases the whole
    // array.
    for (std::uint32_t i = 0; i < count; ++i) recipient(r[i], &out[i]);
    return out;
  }

  void message(const KvMapiMessage& m, KVMailMessage* out) {
    *out = {};
    out->reserved = m.reserved;
    out->subject = text(m.subject);
    out->noteText = text(m.noteText);
    out->messageType = text(m.messageType);
    out->dateReceived = text(m.dateReceived);
    out->conversationId = text(m.conversationId);
    out->flags = m.flags;
    out->originator = recipients(m.originator, 1);
    out->recipients = recipients(m.recipients, m.recipientCount);
    // The count follows the array that was made, not the one received, because free_messages later
    // uses it to walk the array.
    out->recipientCount = out->recipients ? m.recipientCount : 0;
    if (m.files && m.fileCount) {
      out->files = static_cast<KVMailFile*>(alloc(std::uint64_t{m.fileCount} * sizeof(KVMailFile)));
      if (out->files) {
        // Set only once the array exists, for the same reason.
        out->fileCount = m.fileCount;
        for (std::uint32_t i = 0; i < m.fileCount; ++i) {
          const KvMapiFile& f = m.files[i];
          // The file type points into the mail system's block, which goes.
          out->files[i] = {f.reserved, f.flags, f.position, text(f.pathName), text(f.fileName), nullptr};
        }
      }
    }
  }

 private:
  kvstg_context* storage_;
  bool failed_ = false;
};

void free_recipient_texts(kvstg_context* storage, KVMailRecipient& r) {
  for (void* block : {static_cast<void*>(r.name), static_cast<void*>(r.address), r.entryId})
    if (block) kvstg_fee(storage, block);
  // Cleared so that no pointer to a released block stays in the entry.
  r = {};
}

// The count must be the one the array was made with: a smaller one leaves texts unreleased, a
// larger one reads past the end. A null array is accepted, whatever the count.
void free_recipients(KVMailSession* s, KVMailRecipient* recipients, std::uint32_t count) {
  if (!s || !recipients) return;
  for (std::uint32_t i = 0; i < count; ++i) free_recipient_texts(s->storage, recipients[i]);
  kvstg_fee(s->storage, recipients);
}

void free_messages(KVMailSession* s, KVMailMessage* messages, std::uint32_t count) {
  if (!s || !messages) return;
  // Texts and nested arrays go before the array that holds the pointers to them.
  for (std::uint32_t i = 0; i < count; ++i) {
    KVMailMessage& m = messages[i];
    for (char16_t* t : {m.subject, m.noteText, m.messageType, m.dateReceived, m.conversationId})
      if (t) kvstg_fee(s->storage, t);
    free_recipients(s, m.originator, 1);
    // The count is read from the message itself, so a caller must not change it between receiving
    // the message and releasing it.
    free_recipients(s, m.recipients, m.recipientCount);
    if (m.files) {
      for (std::uint32_t k = 0; k < m.fileCount; ++k) {
        if (m.files[k].pathName) kvstg_fee(s->storage, m.files[k].pathName);
        if (m.files[k].fileName) kvstg_fee(s->storage, m.files[k].fileName);
      }
      kvstg_fee(s->storage, m.files);
    }
    m = {};
  }
  kvstg_fee(s->storage, messages);
}

// An 8-bit id written back into the caller's buffer of units (terminator
// included).
void id_back(const char* id, char16_t* out, std::uint32_t units) {
  // With zero units the subtraction below would wrap to a huge limit.
  if (!out || units == 0) return;
  std::optional<std::u16string> wide = kvshared::text::from_ansi(id);
  // An id that cannot be converted is written back as an empty string.
  std::u16string text = wide ? *wide : std::u16string();
  // Leaves room for the terminator: with 4 units "abcdef" becomes "abc" and a zero. Units after
  // the terminator are left as they were.
  if (text.size() > units - 1) text.resize(units - 1);
  std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
}

// ---- The session's operations ----------------------------------------------

void op_destroy(KVMailSession* s) {
  // Releases only the session block itself; logging off is a separate operation.
  if (s) kvstg_fee(s->storage, s);
}

std::uintptr_t op_get_session(KVMailSession* s) { return s ? s->session : 0; }

std::uint32_t op_logon(KVMailSession* s, std::uintptr_t ui, const char16_t* profile, const char16_t* password,
                       std::uint32_t flags, std::uint32_t reserved) {
  // Each operation fetches the table itself, so the first one used loads the library and
  // KV_MAPIInitialize need not come before it. A null session and an incomplete table give the
  // same error.
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* profile8 = blocks.text(profile);
  // Marked secret, so the 8-bit copy is wiped when blocks goes out of scope, on the failure return
  // as well.
  char* password8 = blocks.text(password, true);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  // The current directory belongs to the whole process; it is saved here and put back below,
  // whatever the logon did to it and whatever it returned.
  const std::u16string folder = kvp::file::current_directory();
  // The handle goes straight into the session, where the later operations pick it up.
  const std::uint32_t result = t->logon(ui, profile8, password8, flags, reserved, &s->session);
  kvp::file::set_current_directory(folder);
  return result;
}

std::uint32_t op_logoff(KVMailSession* s, std::uintptr_t ui, std::uint32_t flags, std::uint32_t reserved) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  return t->logoff(s->session, ui, flags, reserved);
}

std::uint32_t op_send_mail(KVMailSession* s, std::uintptr_t ui, const KVMailMessage* message, std::uint32_t flags,
                           std::uint32_t reserved) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  KvMapiMessage* m = blocks.message(message);
  // A null message and a failed allocation both come back as MAPI_USER_ABORT. op_save_mail
  // differs: it reports the failed allocation as lack of memory and passes a null message on.
  if (!m || blocks.failed()) return MAPI_USER_ABORT;
  return t->sendMail(s->session, ui, m, flags, reserved);
}

std::uint32_t op_send_documents(KVMailSession* s, std::uintptr_t ui, const char16_t* delimiters,
                                const char16_t* paths, const char16_t* names, std::uint32_t reserved) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* d = blocks.text(delimiters);
  char* p = blocks.text(paths);
  char* n = blocks.text(names);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  // This entry point takes no session handle, so s serves only as the source of storage.
  return t->sendDocuments(ui, d, p, n, reserved);
}

std::uint32_t op_find_next(KVMailSession* s, std::uintptr_t ui, const char16_t* messageType, const char16_t* seedId,
                           std::uint32_t flags, std::uint32_t reserved, char16_t* foundId) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* type = blocks.text(messageType);
  char* seed = blocks.text(seedId);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  // MAPI asks for room for 512 characters when long message ids are requested, and the flag added
  // below requests them for every search.
  char found[512] = {};
  const std::uint32_t result =
      t->findNext(s->session, ui, type, seed, flags | KV_MAPI_LONG_MSGID, reserved, found);
  // Guarantees an end for the conversion, even if the buffer came back full.
  found[511] = 0;
  // Runs whatever the result was. As the buffer began as zeros, a search that stored nothing gives
  // the caller an empty string. foundId must be null or have room for KV_MAIL_FOUND_ID_UNITS
  // units.
  id_back(found, foundId, KV_MAIL_FOUND_ID_UNITS);
  return result;
}

std::uint32_t op_read_mail(KVMailSession* s, std::uintptr_t ui, const char16_t* id, std::uint32_t flags,
                           std::uint32_t reserved, KVMailMessage** message) {
  // Cleared before the first return, so the caller never finds a stale pointer after a failure.
  if (message) *message = nullptr;
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* id8 = blocks.text(id);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  KvMapiMessage* m = nullptr;
  const std::uint32_t result = t->readMail(s->session, ui, id8, flags, reserved, &m);
  if (result != MAPI_SUCCESS) return result;
  // Success without a message is turned into a failure, since there is nothing to copy.
  if (!m) return MAPI_E_FAILURE;
  Results made(s->storage);
  auto* out = static_cast<KVMailMessage*>(made.alloc(sizeof(KVMailMessage)));
  if (out) made.message(*m, out);
  // By now everything kept has been copied. Releasing before the check below covers the failed
  // path too.
  t->freeBuffer(m);
  if (!out || made.failed()) {
    // Some texts may be missing at this point; the zeroed blocks let the partial message be
    // released like a whole one.
    free_messages(s, out, out ? 1 : 0);
    return MAPI_E_INSUFFICIENT_MEMORY;
  }
  if (message)
    *message = out;
  else
    free_messages(s, out, 1);
  // A caller that passed no place for the message still gets the result, and the copy has been
  // released above.
  return result;
}

std::uint32_t op_save_mail(KVMailSession* s, std::uintptr_t ui, const KVMailMessage* message, std::uint32_t flags,
                           std::uint32_t reserved, char16_t* id) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  KvMapiMessage* m = blocks.message(message);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  char buffer[512] = {};
  // The id works both ways: the caller's value goes in as the message to save over, and the
  // resulting one comes back in the same buffer.
  if (id) {
    std::optional<std::string> in = kvshared::text::to_ansi(id);
    // At most 511 bytes are copied, so the last zero of the buffer stays as terminator: an id of
    // 600 bytes is cut to 511.
    if (in) std::memcpy(buffer, in->data(), std::min<std::size_t>(in->size(), 511));
  }
  const std::uint32_t result = t->saveMail(s->session, ui, m, flags, reserved, buffer);
  buffer[511] = 0;
  // Written only on success, unlike in op_find_next, so a failed save leaves the caller's id as it
  // was. A null id is ignored by id_back.
  if (result == MAPI_SUCCESS) id_back(buffer, id, KV_MAIL_SAVED_ID_UNITS);
  return result;
}

std::uint32_t op_delete_mail(KVMailSession* s, std::uintptr_t ui, const char16_t* id, std::uint32_t flags,
                             std::uint32_t reserved) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* id8 = blocks.text(id);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  return t->deleteMail(s->session, ui, id8, flags, reserved);
}

std::uint32_t op_address(KVMailSession* s, std::uintptr_t ui, const char16_t* caption, std::uint32_t editFields,
                         const char16_t* labels, std::uint32_t recipientCount, const KVMailRecipient* recipients,
                         std::uint32_t flags, std::uint32_t reserved, std::uint32_t* newCount,
                         KVMailRecipient** newRecipients) {
  // Both outputs are reset first, so each early return leaves an empty list.
  if (newCount) *newCount = 0;
  if (newRecipients) *newRecipients = nullptr;
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* caption8 = blocks.text(caption);
  char* labels8 = blocks.text(labels);
  // The same count goes to the conversion and to the mail system, and it is 0 when there is no
  // array.
  const std::uint32_t count = recipients ? recipientCount : 0;
  KvMapiRecipient* r = blocks.recipients(recipients, count);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  std::uint32_t gotCount = 0;
  KvMapiRecipient* got = nullptr;
  const std::uint32_t result =
      t->address(s->session, ui, caption8, editFields, labels8, count, r, flags, reserved, &gotCount, &got);
  if (result != MAPI_SUCCESS) return result;
  Results made(s->storage);
  // An empty answer gives null without setting failed(), so it ends as success with a count of 0.
  KVMailRecipient* out = made.recipients(got, gotCount);
  if (got) t->freeBuffer(got);
  if (made.failed()) {
    // The array may be null here or have gaps. Its full length was zeroed when made, so gotCount
    // is the right length to walk.
    free_recipients(s, out, gotCount);
    return MAPI_E_INSUFFICIENT_MEMORY;
  }
  // The count is reported only together with an array that exists.
  if (newCount) *newCount = out ? gotCount : 0;
  if (newRecipients)
    *newRecipients = out;
  else
    free_recipients(s, out, gotCount);
  return result;
}

std::uint32_t op_details(KVMailSession* s, std::uintptr_t ui, const KVMailRecipient* recipient, std::uint32_t flags,
                         std::uint32_t reserved) {
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  // One recipient is converted as a list of one; a null recipient is passed on as null.
  KvMapiRecipient* r = blocks.recipients(recipient, 1);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  return t->details(s->session, ui, r, flags, reserved);
}

std::uint32_t op_resolve_name(KVMailSession* s, std::uintptr_t ui, const char16_t* name, std::uint32_t flags,
                              std::uint32_t reserved, KVMailRecipient** recipient) {
  if (recipient) *recipient = nullptr;
  const MailTable* t = mail_table();
  if (!s || !t) return MAPI_E_FAILURE;
  CallBlocks blocks(s->storage);
  char* name8 = blocks.text(name);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  KvMapiRecipient* got = nullptr;
  const std::uint32_t result = t->resolveName(s->session, ui, name8, flags, reserved, &got);
  if (result != MAPI_SUCCESS) return result;
  Results made(s->storage);
  KVMailRecipient* out = made.recipients(got, 1);
  // The copy above is independent of this block, so it can go before the failure check and both
  // paths release it.
  if (got) t->freeBuffer(got);
  if (made.failed()) {
    free_recipients(s, out, 1);
    return MAPI_E_INSUFFICIENT_MEMORY;
  }
  if (recipient)
    *recipient = out;
  else
    free_recipients(s, out, 1);
  return result;
}

// Filled by position, so the order must follow the members of KVMailSessionOps. The two release
// functions at the end let callers return what op_read_mail, op_address and op_resolve_name hand
// out.
constexpr KVMailSessionOps kOps = {op_destroy,   op_get_session, op_logon,        op_logoff,
                                   op_send_mail, op_send_documents, op_find_next, op_read_mail,
                                   op_save_mail, op_delete_mail, op_address,      op_details,
                                   op_resolve_name, free_recipients, free_messages};

}  // namespace

// Makes the next mail_table() call search again. It must not run while an operation is under way,
// because operations use the table without holding the lock. The library itself is not released.
void reset_mail_table() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_loaded = false;
  g_complete = false;
  g_table = {};
}

}  // namespace kvshared::mail

using namespace kvshared::mail;

extern "C" {

std::int32_t FN_MailIsAvailable(std::int32_t) {
  kvp::HMODULE module = kvp::dl::load_library(kLibrary);
  if (!module) return 0;
  // Looks for this one entry point and leaves the shared table alone. A result of 1 therefore does
  // not promise that KV_MAPIInitialize succeeds, since that needs all fourteen.
  const bool found = kvp::dl::get_proc_address(module, "MAPISendDocuments") != nullptr;
  // Balances the load above, so asking does not keep the library loaded.
  kvp::dl::free_library(module);
  return found ? 1 : 0;
}

// Loads the table but does not call the library's own MAPIInitialize.
std::int32_t KV_MAPIInitialize(void) { return mail_table() ? 1 : 0; }

// Does nothing and reports success; the table stays loaded for later sessions.
std::int32_t KV_MAPIUninitialize(void) { return 1; }

KVMailSession* KV_CreateMailSession(kvstg_context* storage) {
  if (!storage) return nullptr;
  auto* s = static_cast<KVMailSession*>(kvstg_alc(storage, sizeof(KVMailSession), nullptr));
  if (!s) return nullptr;
  s->ops = &kOps;
  // The session and the results of its operations are allocated from this context, so it must
  // outlive them all.
  s->storage = storage;
  // Zero until op_logon stores a handle; operations used before that pass 0 to the mail system.
  s->session = 0;
  return s;
}

std::uint32_t KV_MailWithAttachment(kvstg_context* storage, std::uintptr_t uiParam, const char16_t* delimiters,
                                    const char16_t* paths, const char16_t* names, std::int32_t) {
  const MailTable* t = mail_table();
  // Tested before the storage, so without a complete table the answer is 2 even when storage is
  // null as well.
  if (!t) return 2;
  if (!storage) return MAPI_E_FAILURE;
  CallBlocks blocks(storage);
  char* d = blocks.text(delimiters);
  char* p = blocks.text(paths);
  char* n = blocks.text(names);
  if (blocks.failed()) return MAPI_E_INSUFFICIENT_MEMORY;
  // Needs no session object: the storage serves only for the converted texts, which are released
  // on return. The last parameter is not used.
  return t->sendDocuments(uiParam, d, p, n, 0);
}

}  // extern "C"
