// The mail session's built-ins over the shared library's mail service.
#include "vm/sysfunc/fnmail.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/mail/mail.h"
#include "base/process/kvprocess.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"
#include "vm/window/fntoken.h"
#include "vm/values/otseams.h"

namespace kvvm::sysfunc {

namespace {

// Simple MAPI flags.
constexpr std::uint32_t kLogonUi = 0x1, kNewSession = 0x2, kForceDownload = 0x1000, kServiceLogon = 0x18012;
constexpr std::uint32_t kUnreadOnly = 0x20;
// Simple MAPI's code for no more messages. fnMailGetMessages meets it as the normal end of its
// search loop, so it is kept apart from the codes mail_return_code translates.
constexpr std::uint32_t kMapiNoMessages = 16;
// Return codes on the script's side: 1 is also the answer for a MAPI code without a row in
// mail_return_code's tables.
constexpr std::int32_t kMailFailure = 1, kMailNoMessages = 17;

// The task's logged-on sessions.
struct MailState {
  std::int32_t count = 0;
  // Holds a service from its successful logon until fnMailLogoff or FN_MailCloseAll, which also
  // destroy it. service_of accepts a service only while it stands here.
  std::vector<KVMailSession*> sessions;
};

// The array record of a field, when it is an array of the object layer.
OB_NARRAY* array_field(ob_this*, OB_OBJECT* owner, std::uint32_t field) {
  OT_DATA_NODE v{};
  // A negative answer of getField means the field could not be read; v is then not looked at.
  if (!owner || owner->getField(field, &v) < 0 || !ot_is_array(&v) || !v.value) return nullptr;
  // The value is cast only once the object layer confirms the record's kind.
  return kvvm::ob::is_narray(ot_ptr<void>(&v)) ? ot_ptr<OB_NARRAY>(&v) : nullptr;
}
// A field that holds no array of the object layer is left as it is.
void d_empty_structures(ob_this* s, OB_OBJECT* owner, std::uint32_t field) {
  if (OB_NARRAY* a = array_field(s, owner, field)) ob_remove_array_data(s, a, 0);
}
OB_OBJECT* d_structure_item(ob_this* s, OB_OBJECT* owner, std::uint32_t field, std::uint32_t index) {
  OB_NARRAY* a = array_field(s, owner, field);
  // A null answer makes the writers skip that one record and go on with the next index.
  auto* item = a ? static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, index, 1)) : nullptr;
  return item && !ot_is_simple(item->type) && item->value ? ot_ptr<OB_OBJECT>(item) : nullptr;
}

const MailSeams kDefaultSeams = {KV_FN_MAIL_SEAMS(KV_SEAM_DEFAULT)};
// Not null at any time: install_mail_seams puts the default table back when it is given null, so
// callers use it unchecked.
const MailSeams* g_seams = &kDefaultSeams;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sysfunc::MailSeams", KV_FN_MAIL_SEAMS, *g_seams, kDefaultSeams);

MailState* mail_state(ob_this* s) {
  FnTaskState* task = kvvm::fn::task_state(s);
  // Null before the task's first logon and again after FN_MailCloseAll. Readers take that as
  // having no sessions.
  return task ? static_cast<MailState*>(task->mailState) : nullptr;
}

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// The receiver's logged-on service object; null unless the task's mail
// state lists it.
KVMailSession* service_of(ob_this* s, OB_OBJECT* o) {
  MailState* state = mail_state(s);
  if (!o || !state) return nullptr;
  // The session id is a plain number in an object field and may be stale or belong to another
  // task. What it resolves to is merely compared with the list's pointers below and is not
  // dereferenced here.
  auto* service = static_cast<KVMailSession*>(
      const_cast<void*>(FN_TokenResolve(static_cast<std::uint32_t>(ob_get_long_field(s, o, kMailSessionId)))));
  if (!service) return nullptr;
  return std::find(state->sessions.begin(), state->sessions.end(), service) != state->sessions.end() ? service
                                                                                                    : nullptr;
}

// The token that stands for a service object in sessionid, one per object.
std::map<KVMailSession*, std::uint32_t>& tokens() {
  // One map for the whole process, keyed by the object's address. An entry has to go before its
  // service is destroyed, or a later service at the same address would inherit the old token.
  static std::map<KVMailSession*, std::uint32_t> t;
  return t;
}
std::uint32_t token_of(KVMailSession* service) {
  // A new map entry starts as 0, which stands for no token yet, so a second call for the same
  // service gives the first call's token.
  std::uint32_t& token = tokens()[service];
  if (!token) token = FN_TokenAdd(service);
  return token;
}
// The service object's token resolves to nothing any more.
void forget(KVMailSession* service) {
  // A service without a token is passed over, so this may be called for one that was not given
  // any.
  auto it = tokens().find(service);
  if (it == tokens().end()) return;
  FN_TokenRelease(it->second);
  tokens().erase(it);
}

// Sets the built-in's integer result and gives the handler's own return value, so handlers can end
// with it in one statement.
std::int32_t result(ob_this* s, std::int32_t code) { return int_result(s, code); }

// The first steps every built-in shares: the secure mode and the receiver.
// False when the built-in is done (its result set).
bool begin(ob_this* s, const char16_t* name, std::int32_t* answer, std::uint16_t nullType = OT_INTEGER) {
  // The view compares the characters of the name, not its address. Only mailHandle returns 0 when
  // refused; the others return 1.
  if (auto refused = refused_secured(s, name)) {
    *answer = std::u16string_view(name) == u"mailHandle" ? 0 : 1;
    return false;
  }
  // Without a receiver there is no session id to read, so the result is a null of the caller's
  // type: OT_ULONG for mailHandle, an integer elsewhere.
  if (!self(s)) {
    *answer = null_result(s, nullType);
    return false;
  }
  return true;
}

// Simple MAPI's entries, and the task's mail state made on first use.
bool FN_MailInit(FnTaskState* task) {
  // The state is made only after the entries are there, so a failed start leaves none behind. A
  // second logon in the task finds the first one's state and keeps its sessions.
  if (!g_seams->initialize()) return false;
  if (!task->mailState) task->mailState = new MailState;
  return true;
}

// ---- Records from script values ----
// The records point into the script values' own texts and blobs; they live
// for the service call.

enum : std::uint32_t {
  // Field numbers for getField and setField. Each structure counts from 0 again, so the
  // recipient's, the file's and the message's numbers must not be mixed, and they have to follow
  // the field order of the script's structures.
  kRecipEntryId = 0, kRecipType = 1, kRecipName = 2, kRecipAddress = 3,
  kFileType = 0, kFilePath = 1, kFileName = 2, kFilePosition = 3,
  kMsgReceipt = 0, kMsgSent = 1, kMsgUnread = 2, kMsgSubject = 3, kMsgNote = 4, kMsgType = 5, kMsgDate = 6,
  kMsgConversation = 7, kMsgRecipients = 8, kMsgFiles = 9,
};

OT_DATA_NODE field_of(OB_OBJECT* o, std::uint32_t field) {
  OT_DATA_NODE v{};
  // A missing object and an unreadable field both come back as a null value, so callers need just
  // the one null test.
  if (!o || o->getField(field, &v) < 0) return OT_DATA_NODE{0, OT_STYLE_NULL, 0};
  return v;
}
char16_t* text_field(ob_this* s, OB_OBJECT* o, std::uint32_t field) {
  const OT_DATA_NODE v = field_of(o, field);
  // Null, not "", for a null or absent text, so the service sees the record's member as not given.
  // The cast only fits the record's non-const member.
  return ot_is_null(&v) || !v.value ? nullptr : const_cast<char16_t*>(text_of(s, &v));
}
std::int32_t number_field(OB_OBJECT* o, std::uint32_t field) {
  const OT_DATA_NODE v = field_of(o, field);
  // Reads the low 16 bits with their sign: 0xFFFF gives -1. A null reads as 0, which the callers
  // take as their default kind: a "to" recipient, a plain file, no receipt.
  return ot_is_null(&v) ? 0 : static_cast<std::int16_t>(v.value & 0xFFFF);
}
// The structures of an array field, in order.
std::vector<OB_OBJECT*> structures(ob_this* s, OB_OBJECT* o, std::uint32_t field) {
  // Null items and items without an instance are dropped, so a place in the result can differ from
  // the script's index: a structure, a null and a structure give two entries, not three.
  std::vector<OB_OBJECT*> out;
  OT_DATA_NODE v = field_of(o, field);
  if (ot_is_null(&v) || !v.value) return out;
  for (std::uint32_t i = 0;; ++i) {
    OT_DATA_NODE* item = kvvm::ot::seams().array_item(s, ot_ptr<void>(&v), i, false);
    // The first index without an item ends the walk; no length is asked for beforehand.
    if (!item) break;
    if (!ot_is_null(item) && item->value) out.push_back(ot_ptr<OB_OBJECT>(item));
  }
  return out;
}

void FN_MailRecipientFromObject(ob_this* s, OB_OBJECT* r, KVMailRecipient* out) {
  *out = KVMailRecipient{};
  // The entry id is lent from the blob, not copied. Without a blob the pointer and size stay null
  // and 0 from the reset above.
  const OT_DATA_NODE id = field_of(r, kRecipEntryId);
  if (const void* blob = ot_is_null(&id) ? nullptr : blob_of(s, &id)) {
    out->entryId = const_cast<std::uint8_t*>(ot_blob_bytes(blob));
    out->entryIdSize = ot_blob_size(blob);
  }
  out->name = text_field(s, r, kRecipName);
  out->address = text_field(s, r, kRecipAddress);
  // Script and MAPI number the recipient kinds differently: script 0, 1, 2, 3 become classes 1, 2,
  // 0, 3. FN_MailRecipientToObject holds the reverse table, and the two must be changed together.
  switch (number_field(r, kRecipType)) {
    case 1: out->recipientClass = 2; break;  // mailcc
    case 2: out->recipientClass = 0; break;  // mailoriginator
    case 3: out->recipientClass = 3; break;  // mailbcc
    // Script type 0 (to) lands here, and with it a null type or an unlisted number.
    default: out->recipientClass = 1; break;
  }
}

void FN_MailFileFromObject(ob_this* s, OB_OBJECT* f, KVMailFile* out) {
  *out = KVMailFile{};
  out->pathName = text_field(s, f, kFilePath);
  out->fileName = text_field(s, f, kFileName);
  const OT_DATA_NODE position = field_of(f, kFilePosition);
  // Taken from the whole value and not through number_field, whose 16 bits would turn position
  // 70000 into 4464.
  out->position = ot_is_null(&position) ? 0 : static_cast<std::uint32_t>(position.value);
  const std::int32_t type = number_field(f, kFileType);
  // MAPI's flags for an embedded OLE object (1) and a static one (2); any other type goes out as
  // an ordinary file.
  out->flags = type == 1 ? 1u : type == 2 ? 2u : 0u;
}

// A message record with its recipients and files, kept together.
struct MessageRecords {
  // Its recipients and files members point into the two vectors below. The vectors must not grow
  // after they are set, and a copy of this struct would still point into the original's vectors.
  KVMailMessage message{};
  std::vector<KVMailRecipient> recipients;
  std::vector<KVMailFile> files;
};

void FN_MailMessageFromObject(ob_this* s, OB_OBJECT* m, MessageRecords* out) {
  out->message = KVMailMessage{};
  out->message.subject = text_field(s, m, kMsgSubject);
  out->message.noteText = text_field(s, m, kMsgNote);
  out->message.conversationId = text_field(s, m, kMsgConversation);
  char16_t* type = text_field(s, m, kMsgType);
  // An empty type is passed as null, which Simple MAPI takes as an ordinary interpersonal message.
  out->message.messageType = type && *type ? type : nullptr;
  // 2 is MAPI's receipt-requested flag. The sent and unread marks and the date are not sent out;
  // they are filled only by FN_MailMessageToObject.
  if (number_field(m, kMsgReceipt)) out->message.flags = 2;
  // The reference from emplace_back is used for this one call only, because the next one may move
  // the records.
  for (OB_OBJECT* r : structures(s, m, kMsgRecipients)) FN_MailRecipientFromObject(s, r, &out->recipients.emplace_back());
  for (OB_OBJECT* f : structures(s, m, kMsgFiles)) FN_MailFileFromObject(s, f, &out->files.emplace_back());
  // Counts and pointers are taken after both loops, when the vectors have their final storage. An
  // empty list is passed as null with count 0.
  out->message.recipientCount = static_cast<std::uint32_t>(out->recipients.size());
  out->message.recipients = out->recipients.empty() ? nullptr : out->recipients.data();
  out->message.fileCount = static_cast<std::uint32_t>(out->files.size());
  out->message.files = out->files.empty() ? nullptr : out->files.data();
}

// ---- Script values from records ----

void set_text(ob_this* s, OB_OBJECT* o, std::uint32_t field, const char16_t* text) {
  // The text is duplicated because callers free the service's record soon after filling the
  // object. A null text is stored as "".
  const OT_DATA_NODE v{ot_word(kvvm::ot::dup_string(s, text ? text : u"")), OT_STORE_POINTER, OT_STRING};
  o->setField(field, &v);
}

void FN_MailRecipientToObject(ob_this* s, const KVMailRecipient& r, OB_OBJECT* out) {
  set_text(s, out, kRecipName, r.name);
  set_text(s, out, kRecipAddress, r.address);
  // The reverse of the table in FN_MailRecipientFromObject: classes 1, 2, 3 become 0, 1, 3, and
  // class 0 (the originator) or an unknown one becomes 2.
  const std::int16_t type = r.recipientClass == 1 ? 0 : r.recipientClass == 2 ? 1 : r.recipientClass == 3 ? 3 : 2;
  const OT_DATA_NODE t{static_cast<std::uint16_t>(type), OT_STORE_SHORT, OT_INTEGER};
  out->setField(kRecipType, &t);
  void* blob = kvvm::ot::alloc_blob(s, r.entryIdSize);
  // The copy needs a blob, a size and a source; a record without an entry id stores a blob of size
  // 0.
  if (blob && r.entryIdSize && r.entryId) std::memcpy(ot_blob_bytes(blob), r.entryId, r.entryIdSize);
  const OT_DATA_NODE b{ot_word(blob), OT_STORE_POINTER, OT_BLOB};
  out->setField(kRecipEntryId, &b);
}

void FN_MailFileToObject(ob_this* s, const KVMailFile& f, OB_OBJECT* out) {
  set_text(s, out, kFilePath, f.pathName);
  set_text(s, out, kFileName, f.fileName);
  // Stored as a full unsigned long, matching the untruncated read in FN_MailFileFromObject.
  const OT_DATA_NODE position{f.position, OT_STORE_LONG, OT_ULONG};
  out->setField(kFilePosition, &position);
  const OT_DATA_NODE type{static_cast<std::uint16_t>(f.flags == 1 ? 1 : f.flags == 2 ? 2 : 0), OT_STORE_SHORT, OT_INTEGER};
  out->setField(kFileType, &type);
}

void set_flag(OB_OBJECT* o, std::uint32_t field, bool on) {
  // The bool parameter reduces a masked flag such as 4 to 1, so the stored boolean is 0 or 1.
  const OT_DATA_NODE v{on ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN};
  o->setField(field, &v);
}

// The recipients of an array field replaced by records, in order.
void recipients_to_object(ob_this* s, OB_OBJECT* owner, std::uint32_t field, const KVMailRecipient* first,
                          const KVMailRecipient* records, std::uint32_t count) {
  // Emptied first, so that a shorter new list leaves none of the old entries behind it.
  g_seams->empty_structures(s, owner, field);
  // The index advances even when no structure is given for it, so the later records keep their
  // places. With first given, records[i] goes to index i + 1; without it, to index i.
  std::uint32_t at = 0;
  if (first) {
    if (OB_OBJECT* r = g_seams->structure_item(s, owner, field, at++)) FN_MailRecipientToObject(s, *first, r);
  }
  for (std::uint32_t i = 0; i < count; ++i)
    if (OB_OBJECT* r = g_seams->structure_item(s, owner, field, at++)) FN_MailRecipientToObject(s, records[i], r);
}

void FN_MailMessageToObject(ob_this* s, const KVMailMessage& m, OB_OBJECT* out) {
  set_text(s, out, kMsgSubject, m.subject);
  set_text(s, out, kMsgNote, m.noteText);
  set_text(s, out, kMsgType, m.messageType);
  set_text(s, out, kMsgDate, m.dateReceived);
  set_text(s, out, kMsgConversation, m.conversationId);
  // MAPI's message flags: 1 unread, 2 receipt requested, 4 sent.
  set_flag(out, kMsgReceipt, m.flags & 2);
  set_flag(out, kMsgSent, m.flags & 4);
  set_flag(out, kMsgUnread, m.flags & 1);
  // The originator first, an empty one when the record has none.
  static const KVMailRecipient kNobody{};
  recipients_to_object(s, out, kMsgRecipients, m.originator ? m.originator : &kNobody, m.recipients, m.recipientCount);
  g_seams->empty_structures(s, out, kMsgFiles);
  // Files have no leading entry as recipients do: record i goes to index i.
  for (std::uint32_t i = 0; i < m.fileCount; ++i)
    if (OB_OBJECT* f = g_seams->structure_item(s, out, kMsgFiles, i)) FN_MailFileToObject(s, m.files[i], f);
}

// The optional allow-updates flag after the first argument; a null one
// sets *null.
bool allow_updates(ob_this* s, std::uint32_t argCount, bool* null) {
  // int_arg takes the next argument in turn, so it may be called only when a second one was
  // passed, and only after the caller has read the first.
  if (argCount < 2) return false;
  bool n = false;
  const bool on = int_arg(s, &n) != 0;
  // Only ever set to true, so a null found earlier in the first argument is kept.
  if (n) *null = true;
  return on;
}

// The argument as a structure instance; null for a null one.
OB_OBJECT* structure_arg(ob_this* s, bool* isNull) {
  OT_DATA_NODE* a = any_arg(s, isNull);
  // A value without an instance counts as null too, so a caller that saw no null has an object it
  // can use.
  if (!a || *isNull || !a->value) {
    *isNull = true;
    return nullptr;
  }
  return ot_ptr<OB_OBJECT>(a);
}

}  // namespace

std::int32_t mail_return_code(MailOp op, std::uint32_t code) {
  // Success is settled here, so the tables list failures only.
  if (code == 0) return 0;
  // Tested before the tables, so it also holds for Logoff, which has no table.
  if (code == 5) return 5;  // insufficient memory, everywhere
  struct Pair {
    std::uint32_t mapi;
    std::int32_t script;
  };
  static constexpr Pair kAddress[] = {{1, 2}};
  static constexpr Pair kLogon[] = {{1, 2}, {3, 3}, {8, 7}};
  static constexpr Pair kRead[] = {{4, 4}, {9, 8}, {10, 9}, {13, 12}};
  static constexpr Pair kDetails[] = {{1, 2}, {14, 13}};
  // Most rows give the script code as one below MAPI's: 8 becomes 7 and 14 becomes 13. But 1 (the
  // user's cancel) becomes 2, and 3, 4 and 5 keep their numbers.
  static constexpr Pair kSend[] = {{1, 2}, {3, 3}, {4, 4}, {8, 7}, {9, 8}, {10, 9}, {11, 10}, {14, 13}};
  // The table is taken by reference so that it keeps its array length; the tables differ in size.
  auto look = [code](auto& table) {
    for (const Pair& p : table)
      if (p.mapi == code) return p.script;
    // A code that the operation does not list becomes the general failure: 8 gives 7 for Logon but
    // 1 for ReadMessage.
    return kMailFailure;
  };
  switch (op) {
    case MailOp::Address: return look(kAddress);
    case MailOp::Logon: return look(kLogon);
    case MailOp::Logoff: return kMailFailure;
    case MailOp::ReadMessage: return look(kRead);
    case MailOp::RecipientDetails: return look(kDetails);
    case MailOp::Send: return look(kSend);
  }
  return kMailFailure;
}

const MailSeams* install_mail_seams(const MailSeams* table) {
  // The table is used in place, not copied, so it must outlive its installation. The previous one
  // is returned so that the caller can put it back.
  const MailSeams* previous = g_seams;
  g_seams = table ? table : &kDefaultSeams;
  return previous;
}

std::uint32_t mail_sessions(ob_this* s) {
  MailState* state = mail_state(s);
  // Counts the sessions logged on now; a task without a mail state has 0.
  return state ? static_cast<std::uint32_t>(state->sessions.size()) : 0;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

std::int32_t fnMailLogon(ob_this* s, std::uint32_t argCount) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailLogon", &answer)) return answer;
  // (); (option); (user, password); (user, password, option)
  bool null = false, hasOption = argCount == 1 || argCount == 3;
  const char16_t* user = nullptr;
  const char16_t* password = nullptr;
  if (argCount >= 2) {
    bool nu = false, np = false;
    // Arguments are taken in the order passed, and all of them before the null test, so one null
    // anywhere gives a null result without starting the mail service.
    user = string_arg(s, &nu);
    password = string_arg(s, &np);
    null = nu || np;
  }
  std::int32_t option = 0;
  if (hasOption) {
    bool no = false;
    option = int_arg(s, &no);
    null = null || no;
  }
  if (null) return null_result(s);

  FnTaskState* task = kvvm::fn::task_state(s);
  // From here on failures give a return code and no longer a null.
  if (!task || !FN_MailInit(task)) return result(s, 1);
  auto* state = static_cast<MailState*>(task->mailState);
  ++state->count;

  // MAPI's logon dialog is allowed only when the script passed no user and password.
  std::uint32_t flags = argCount < 2 ? kLogonUi : 0;
  // A process that runs as a service gets its own logon flags, and the script's option is not
  // applied.
  if (g_seams->run_as_service(s->storage)) {
    flags |= kServiceLogon;
  } else if (hasOption) {
    // Option 0 forces the download, 1 asks for a new session and 2 does both (0x1000 | 0x2 =
    // 0x1002). Other numbers add no flag.
    static constexpr std::uint32_t kOptions[] = {kForceDownload, kNewSession, kForceDownload | kNewSession};
    if (option >= 0 && option <= 2) flags |= kOptions[option];
  }
  KVMailSession* service = g_seams->create_session(task->storage ? task->storage : s->storage);
  if (!service) return result(s, 1);
  // Null arguments have already been turned away, so a null user or password here means it was not
  // passed, and "" goes in its place.
  const std::uint32_t code = service->ops->Logon(service, 0, user ? user : u"", password ? password : u"", flags, 0);
  if (code != 0) {
    // At this point the service has no token and is not in the list, so destroying it is the whole
    // cleanup.
    service->ops->Destroy(service);
    return result(s, mail_return_code(MailOp::Logon, code));
  }
  ob_set_long_field(s, self(s), kMailSessionId, static_cast<std::int32_t>(token_of(service)));
  // From here service_of accepts the id just stored, and FN_MailCloseAll will end the session if
  // the script does not.
  state->sessions.push_back(service);
  return result(s, 0);
}

std::int32_t fnMailLogoff(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailLogoff", &answer)) return answer;
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  const std::uint32_t code = service->ops->Logoff(service, 0, 0, 0);
  // A refused logoff changes nothing: the id, the token and the list entry stay, so the script can
  // call again.
  if (code != 0) return result(s, mail_return_code(MailOp::Logoff, code));
  ob_set_long_field(s, self(s), kMailSessionId, 0);
  MailState* state = mail_state(s);
  // The search cannot miss, since service_of found the service in this same list. Erasing the end
  // iterator would be undefined.
  state->sessions.erase(std::find(state->sessions.begin(), state->sessions.end(), service));
  // Before Destroy, because the token map is keyed by the object's address.
  forget(service);
  service->ops->Destroy(service);
  return result(s, 0);
}

std::int32_t fnMailGetMessages(ob_this* s, std::uint32_t argCount) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailGetMessage", &answer)) return answer;
  const char16_t* type = nullptr;
  bool unreadOnly = false, null = false;
  if (argCount >= 1) {
    bool n = false;
    OT_DATA_NODE* first = any_arg(s, &n);
    // The first argument decides the form of the call: a boolean is the unread-only flag, anything
    // else is the message type.
    if (first && first->type == OT_BOOLEAN) {
      null = n;
      unreadOnly = !n && (first->value & 0xFFFF) != 0;
    } else {
      // A null text asks for every type.
      type = n || !first ? nullptr : text_of(s, first);
    }
  }
  if (argCount >= 2) {
    bool n = false;
    // With two arguments the flag is the second one, and unlike the type it may not be null.
    unreadOnly = int_arg(s, &n) != 0;
    null = null || n;
  }
  if (null) return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);

  std::vector<std::u16string> ids;
  std::uint32_t code = 0;
  for (;;) {
    char16_t found[KV_MAIL_FOUND_ID_UNITS] = {};
    // Each search continues after the id found last; a null seed starts from the beginning.
    const char16_t* seed = ids.empty() ? nullptr : ids.back().c_str();
    code = service->ops->FindNext(service, 0, type, seed, unreadOnly ? kUnreadOnly : 0, 0, found);
    if (code != 0) break;
    // Ends the text even if the service filled the buffer to its last unit.
    found[KV_MAIL_FOUND_ID_UNITS - 1] = 0;
    ids.emplace_back(view(found));
  }
  // Done before the code is examined, so a search that broke off still leaves the ids it found,
  // and one that found none replaces the old list with an empty one.
  if (void* array = string_array(s, ids)) ob_set_array_field(s, self(s), kMailMessageIds, array);
  // The normal end: three ids and then code 16 give 0, while code 16 on the first search gives 17.
  if (code == kMapiNoMessages) return result(s, ids.empty() ? kMailNoMessages : 0);
  return result(s, mail_return_code(MailOp::Address, code));
}

std::int32_t fnMailDeleteMessage(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailDeleteMessage", &answer)) return answer;
  bool null = false;
  const char16_t* id = string_arg(s, &null);
  if (null) return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  // Deletion has no table of its own; with the Address one a cancel gives 2, lack of memory 5 and
  // other failures 1.
  return result(s, mail_return_code(MailOp::Address, service->ops->DeleteMail(service, 0, id, 0, 0)));
}

std::int32_t fnMailHandle(ob_this* s, std::uint32_t) {
  std::int32_t answer = 0;
  if (!begin(s, u"mailHandle", &answer, OT_ULONG)) return answer;
  OB_OBJECT* o = self(s);
  auto* service = static_cast<KVMailSession*>(
      const_cast<void*>(FN_TokenResolve(static_cast<std::uint32_t>(ob_get_long_field(s, o, kMailSessionId)))));
  // The result is a handle, not a return code, so a missing session is told by a null and not by
  // 1.
  if (!service) return null_result(s, OT_ULONG);
  return_ulong(s, static_cast<std::uint32_t>(service->ops->GetSession(service)));
  return 1;
}

std::int32_t fnMailSend(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailSend", &answer)) return answer;
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  // The mail system composes the message itself.
  const std::uint32_t code =
      service->ops->SendDocuments(service, service->ops->GetSession(service), u"", u"", u"", 0);
  return result(s, mail_return_code(MailOp::Send, code));
}

void FN_MailCloseAll(ob_this* s) {
  FnTaskState* task = kvvm::fn::task_state(s);
  auto* state = task ? static_cast<MailState*>(task->mailState) : nullptr;
  if (!state) return;
  for (KVMailSession* service : state->sessions) {
    // The logoff's answer is not looked at: the session is forgotten and destroyed either way, as
    // the task's whole mail state goes.
    service->ops->Logoff(service, 0, 0, 0);
    forget(service);
    service->ops->Destroy(service);
  }
  delete state;
  // Cleared so that a second call returns early and a later logon makes a new state.
  task->mailState = nullptr;
}

void FN_MailWithAttachment(ob_this* s, kvp::HWND parent, const char16_t* path) {
  FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
  // Needs a task but no logged-on session, so it works without mailLogon.
  if (!task || !path) return;
  const std::u16string_view whole = view(path);
  const std::size_t slash = whole.rfind(u'\\');
  // The name shown is what follows the last backslash: "C:\docs\a.txt" gives "a.txt", and a path
  // without a backslash is used whole.
  const std::u16string name(slash == std::u16string_view::npos ? whole : whole.substr(slash + 1));
  g_seams->mail_with_attachment(task->storage ? task->storage : s->storage, reinterpret_cast<std::uintptr_t>(parent),
                                u";", path, name.c_str(), 0);
}

std::int32_t fnMailResolveRecipient(ob_this* s, std::uint32_t argCount) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailResolveRecipient", &answer)) return answer;
  // (ref name [, allow updates]) or (ref recipient [, allow updates])
  const Variable target = variable_arg(s);
  bool null = !target.record || ot_is_null(target.record);
  const bool allowUpdates = allow_updates(s, argCount, &null);
  if (null) return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  const bool isText = target.record->type == OT_STRING;
  // Something that is neither a text nor a structure with an instance answers with failure 1, not
  // with a null.
  if (!isText && (ot_is_simple(target.record->type) || ot_is_array(target.record) || !target.record->value))
    return result(s, 1);
  OB_OBJECT* recipient = isText ? nullptr : ot_ptr<OB_OBJECT>(target.record);
  const char16_t* name = isText ? text_of(s, target.record) : text_field(s, recipient, kRecipName);
  KVMailRecipient* resolved = nullptr;
  // 8 is MAPI's dialog flag, so an ambiguous name can be settled by the user; 0x400 makes the
  // address entries read-only unless updates were allowed.
  const std::uint32_t code =
      service->ops->ResolveName(service, 0, name ? name : u"", 8 | (allowUpdates ? 0 : 0x400), 0, &resolved);
  if (code == 0 && resolved) {
    // The answer returns in the form of the question: a text variable gets the resolved name, a
    // structure all its fields. Both are filled before the record is freed below.
    if (isText) assign_text(s, target, resolved->name ? view(resolved->name) : std::u16string_view());
    else FN_MailRecipientToObject(s, *resolved, recipient);
  }
  // Freed whenever a record was handed out, also when the code tells of a failure.
  if (resolved) service->ops->FreeRecipients(service, resolved, 1);
  return result(s, mail_return_code(MailOp::Address, code));
}

std::int32_t fnMailRecipientDetails(ob_this* s, std::uint32_t argCount) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailRecipientDetails", &answer)) return answer;
  bool null = false;
  OB_OBJECT* recipient = structure_arg(s, &null);
  const bool allowUpdates = allow_updates(s, argCount, &null);
  if (null) return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  KVMailRecipient record{};
  // The record borrows the structure's texts and blob and is used for this call alone; nothing is
  // written back to the script's structure.
  FN_MailRecipientFromObject(s, recipient, &record);
  const std::uint32_t code = service->ops->Details(service, 0, &record, allowUpdates ? 0 : 0x400, 0);
  return result(s, mail_return_code(MailOp::RecipientDetails, code));
}

std::int32_t fnMailSendMessage(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  // The same script name as in fnMailSend, which is the form without a message.
  if (!begin(s, u"mailSend", &answer)) return answer;
  bool null = false;
  OB_OBJECT* message = structure_arg(s, &null);
  if (null) return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  // Has to live until SendMail returns, since the message points into its vectors.
  MessageRecords records;
  FN_MailMessageFromObject(s, message, &records);
  // Without a first recipient's name the mail system asks for one.
  const bool dialog = records.recipients.empty() || !records.recipients[0].name || !*records.recipients[0].name;
  // 8 is MAPI's dialog flag. Only the first recipient's name counts: one with an address but no
  // name still opens the dialog.
  const std::uint32_t code = service->ops->SendMail(service, 0, &records.message, dialog ? 8 : 0, 0);
  return result(s, mail_return_code(MailOp::Send, code));
}

std::int32_t fnMailSaveMessage(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailSaveMessage", &answer)) return answer;
  bool nid = false, nm = false;
  const char16_t* id = string_arg(s, &nid);
  OB_OBJECT* message = structure_arg(s, &nm);
  if (nid || nm) return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  MessageRecords records;
  FN_MailMessageFromObject(s, message, &records);
  // The id goes in a buffer of the service's size; a longer one is cut.
  char16_t buffer[KV_MAIL_SAVED_ID_UNITS] = {};
  const std::u16string_view given = view(id);
  // copy adds no terminator; the zeroed buffer supplies it, which is why one unit is held back.
  given.copy(buffer, std::min<std::size_t>(given.size(), KV_MAIL_SAVED_ID_UNITS - 1));
  const std::uint32_t code = service->ops->SaveMail(service, 0, &records.message, 0, 0, buffer);
  return result(s, mail_return_code(MailOp::Address, code));
}

std::int32_t fnMailReadMessage(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailReadMessage", &answer)) return answer;
  bool nid = false, no = false, nk = false;
  const char16_t* id = string_arg(s, &nid);
  const Variable target = variable_arg(s);
  const std::int32_t option = int_arg(s, &no);
  const bool markRead = int_arg(s, &nk) != 0;
  // The structure is filled in place, so the variable must already hold an instance; a null or
  // simple variable gives a null result.
  if (nid || no || nk || !target.record || ot_is_null(target.record) || ot_is_simple(target.record->type) ||
      !target.record->value)
    return null_result(s);
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  // By option: 0 the entire message, 1 the envelope only (0x40), 2 without attachments (0x800), 3
  // the body as a file (0x200). Another number reads the entire message.
  static constexpr std::uint32_t kOptions[] = {0, 0x40, 0x800, 0x200};
  std::uint32_t flags = option >= 0 && option <= 3 ? kOptions[option] : 0;
  if (!markRead) flags |= 0x80;  // peek: the message stays unread
  KVMailMessage* read = nullptr;
  const std::uint32_t code = service->ops->ReadMail(service, 0, id, flags, 0, &read);
  // Copied into the script's structure before the service's record is freed on the next line. On a
  // failure the structure keeps its contents.
  if (code == 0 && read) FN_MailMessageToObject(s, *read, ot_ptr<OB_OBJECT>(target.record));
  if (read) service->ops->FreeMessages(service, read, 1);
  return result(s, mail_return_code(MailOp::ReadMessage, code));
}

std::int32_t fnMailAddress(ob_this* s, std::uint32_t argCount) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailAddress", &answer)) return answer;
  OB_OBJECT* message = nullptr;
  // Without an argument the address book is only shown; with a message its recipients are offered
  // for editing and replaced.
  if (argCount > 0) {
    const Variable target = variable_arg(s);
    if (!target.record || ot_is_null(target.record) || ot_is_simple(target.record->type) || !target.record->value)
      return null_result(s);
    message = ot_ptr<OB_OBJECT>(target.record);
  }
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  MessageRecords records;
  // Without a message the records stay empty, and the call below passes count 0 and a null list.
  if (message) FN_MailMessageFromObject(s, message, &records);
  std::uint32_t newCount = 0;
  KVMailRecipient* chosen = nullptr;
  // The 2 lets the user edit the "to" and "cc" lists; 0 allows browsing only.
  const std::uint32_t code = service->ops->Address(
      service, 0, u"", message ? 2 : 0, u"", static_cast<std::uint32_t>(records.recipients.size()),
      records.recipients.empty() ? nullptr : records.recipients.data(), 0, 0, &newCount, &chosen);
  // A cancelled or empty choice leaves the message's recipients as they were. No originator is put
  // first here, so the chosen ones start at the first element.
  if (code == 0 && message && chosen && newCount) recipients_to_object(s, message, kMsgRecipients, nullptr, chosen, newCount);
  if (chosen) service->ops->FreeRecipients(service, chosen, newCount);
  return result(s, mail_return_code(MailOp::Address, code));
}
