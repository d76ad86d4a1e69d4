#pragma once
// The mail session's built-ins over the mail service of the shared library
// (Simple MAPI): logon and logoff, the list of messages, deleting, sending
// and saving one, resolving recipients and their details, the mail
// system's handle and the send dialog; the Simple MAPI codes mapped to
// the script's mailreturncode values; the task's logged-on sessions.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct kvstg_context;
struct KVMailSession;
class OB_OBJECT;

extern "C" {

// mailsession (class 0x4091) methods; each answers a mailreturncode value
// (null for a null receiver or argument) unless told.
KVVM_API std::int32_t fnMailLogon(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnMailLogoff(ob_this* s, std::uint32_t argCount);
// [unread only | message type [, unread only]]: fills messageid; 17 when no
// message was found.
KVVM_API std::int32_t fnMailGetMessages(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnMailDeleteMessage(ob_this* s, std::uint32_t argCount);
// The mail system's session handle as an unsigned long; null without a
// session.
KVVM_API std::int32_t fnMailHandle(ob_this* s, std::uint32_t argCount);
// The mail system's own send dialog.
KVVM_API std::int32_t fnMailSend(ob_this* s, std::uint32_t argCount);
// Message id, ref message, read option, mark as read: the message copied
// into the structure.
KVVM_API std::int32_t fnMailReadMessage(ob_this* s, std::uint32_t argCount);
// [ref message]: the address book; the chosen recipients replace the
// message's.
KVVM_API std::int32_t fnMailAddress(ob_this* s, std::uint32_t argCount);
// A message: sent, through the send dialog when its first recipient has no
// name.
KVVM_API std::int32_t fnMailSendMessage(ob_this* s, std::uint32_t argCount);
// Message id (empty: a new message), message.
KVVM_API std::int32_t fnMailSaveMessage(ob_this* s, std::uint32_t argCount);
// Ref name or ref recipient [, allow updates]: replaced by what the mail
// system resolved it to.
KVVM_API std::int32_t fnMailResolveRecipient(ob_this* s, std::uint32_t argCount);
// Recipient [, allow updates]: the mail system's details dialog.
KVVM_API std::int32_t fnMailRecipientDetails(ob_this* s, std::uint32_t argCount);

// Logs off every session of the task still logged on and frees the task's
// mail state (the application's teardown).
KVVM_API void FN_MailCloseAll(ob_this* s);
// Mails one file through the mail service, the file name being the text
// after the path's last backslash.
KVVM_API void FN_MailWithAttachment(ob_this* s, kvp::HWND parent, const char16_t* path);

}  // extern "C"

namespace kvvm::sysfunc {

// Fields of mailsession.
enum : std::uint32_t { kMailSessionId = 1, kMailMessageIds = 2 };

// The operations whose Simple MAPI codes map alike.
enum class MailOp { Address, Logon, Logoff, ReadMessage, RecipientDetails, Send };
// The mailreturncode value of a Simple MAPI code for an operation (1 for a
// code the operation does not name). DeleteMessage, GetMessages,
// ResolveRecipient and SaveMessage map as Address.
std::int32_t mail_return_code(MailOp op, std::uint32_t code);

// What the mail built-ins ask of the mail service; the defaults are the
// shared library's (KV_MAPIInitialize, KV_CreateMailSession,
// KV_RunAsNTService, KV_MailWithAttachment).
// X(entry, type, default, kind); the defaults are fnmail.cpp's.
#define KV_FN_MAIL_SEAMS(X)                                                                                          \
  X(initialize, std::int32_t(), KV_MAPIInitialize, KV_SEAM_REAL)                                                     \
  X(create_session, KVMailSession*(kvstg_context* storage), KV_CreateMailSession, KV_SEAM_REAL)                      \
  X(run_as_service, std::int32_t(kvstg_context* storage), KV_RunAsNTService, KV_SEAM_REAL)                           \
  X(mail_with_attachment,                                                                                            \
    std::uint32_t(kvstg_context* storage, std::uintptr_t parent, const char16_t* delimiters, const char16_t* paths,  \
                  const char16_t* names, std::int32_t unused),                                                       \
    KV_MailWithAttachment, KV_SEAM_REAL)                                                                             \
  /* An unbounded array field of structures emptied (the object layer: */                                            \
  /* ob_remove_array_data), and its item i made on demand (ob_narray_item, */                                        \
  /* whose item set-up makes the structure); null when it cannot be made. */                                         \
  X(empty_structures, void(ob_this* s, OB_OBJECT* owner, std::uint32_t field), d_empty_structures, KV_SEAM_REAL)     \
  X(structure_item, OB_OBJECT*(ob_this* s, OB_OBJECT* owner, std::uint32_t field, std::uint32_t index),              \
    d_structure_item, KV_SEAM_REAL)

struct MailSeams {
  KV_FN_MAIL_SEAMS(KV_SEAM_MEMBER)
};
const MailSeams* install_mail_seams(const MailSeams* table);  // null restores the defaults

// The task's logged-on sessions (0 before the first logon).
std::uint32_t mail_sessions(ob_this* s);

}  // namespace kvvm::sysfunc
