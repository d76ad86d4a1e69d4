// The mail session's built-ins over the shared library's mail service.
#include "vm/sysfunc/fnmail.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/mail/mail.h"
#include "base/process/kvprocess.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"
#include "vm/window/fntoken.h"

namespace kvvm::sysfunc {

namespace {

// Simple MAPI flags.
constexpr std::uint32_t kLogonUi = 0x1, kNewSession = 0x2, kForceDownload = 0x1000, kServiceLogon = 0x18012;
constexpr std::uint32_t kUnreadOnly = 0x20;
constexpr std::uint32_t kMapiNoMessages = 16;
constexpr std::int32_t kMailFailure = 1, kMailNoMessages = 17;

// The task's logged-on sessions.
struct MailState {
  std::int32_t count = 0;
  std::vector<KVMailSession*> sessions;
};

const MailSeams kDefaultSeams{KV_MAPIInitialize, KV_CreateMailSession, KV_RunAsNTService, KV_MailWithAttachment};
const MailSeams* g_seams = &kDefaultSeams;

MailState* mail_state(ob_this* s) {
  FnTaskState* task = kvvm::fn::task_state(s);
  return task ? static_cast<MailState*>(task->mailState) : nullptr;
}

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// The receiver's logged-on service object; null unless the task's mail
// state lists it.
KVMailSession* service_of(ob_this* s, OB_OBJECT* o) {
  MailState* state = mail_state(s);
  if (!o || !state) return nullptr;
  auto* service = static_cast<KVMailSession*>(
      const_cast<void*>(FN_TokenResolve(static_cast<std::uint32_t>(ob_get_long_field(s, o, kMailSessionId)))));
  if (!service) return nullptr;
  return std::find(state->sessions.begin(), state->sessions.end(), service) != state->sessions.end() ? service
                                                                                                    : nullptr;
}

// The token that stands for a service object in sessionid, one per object.
std::map<KVMailSession*, std::uint32_t>& tokens() {
  static std::map<KVMailSession*, std::uint32_t> t;
  return t;
}
std::uint32_t token_of(KVMailSession* service) {
  std::uint32_t& token = tokens()[service];
  if (!token) token = FN_TokenAdd(service);
  return token;
}
// The service object's token resolves to nothing any more.
void forget(KVMailSession* service) {
  auto it = tokens().find(service);
  if (it == tokens().end()) return;
  FN_TokenRelease(it->second);
  tokens().erase(it);
}

std::int32_t result(ob_this* s, std::int32_t code) { return int_result(s, code); }

// The first steps every built-in shares: the secure mode and the receiver.
// False when the built-in is done (its result set).
bool begin(ob_this* s, const char16_t* name, std::int32_t* answer, std::uint16_t nullType = OT_INTEGER) {
  if (auto refused = refused_secured(s, name)) {
    *answer = std::u16string_view(name) == u"mailHandle" ? 0 : 1;
    return false;
  }
  if (!self(s)) {
    *answer = null_result(s, nullType);
    return false;
  }
  return true;
}

}  // namespace

std::int32_t mail_return_code(MailOp op, std::uint32_t code) {
  if (code == 0) return 0;
  if (code == 5) return 5;  // insufficient memory, everywhere
  struct Pair {
    std::uint32_t mapi;
    std::int32_t script;
  };
  static constexpr Pair kAddress[] = {{1, 2}};
  static constexpr Pair kLogon[] = {{1, 2}, {3, 3}, {8, 7}};
  static constexpr Pair kRead[] = {{4, 4}, {9, 8}, {10, 9}, {13, 12}};
  static constexpr Pair kDetails[] = {{1, 2}, {14, 13}};
  static constexpr Pair kSend[] = {{1, 2}, {3, 3}, {4, 4}, {8, 7}, {9, 8}, {10, 9}, {11, 10}, {14, 13}};
  auto look = [code](auto& table) {
    for (const Pair& p : table)
      if (p.mapi == code) return p.script;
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
  const MailSeams* previous = g_seams;
  g_seams = table ? table : &kDefaultSeams;
  return previous;
}

std::uint32_t mail_sessions(ob_this* s) {
  MailState* state = mail_state(s);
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
  if (!task || !g_seams->initialize()) return result(s, 1);
  if (!task->mailState) task->mailState = new MailState;
  auto* state = static_cast<MailState*>(task->mailState);
  ++state->count;

  std::uint32_t flags = argCount < 2 ? kLogonUi : 0;
  if (g_seams->run_as_service(s->storage)) {
    flags |= kServiceLogon;
  } else if (hasOption) {
    static constexpr std::uint32_t kOptions[] = {kForceDownload, kNewSession, kForceDownload | kNewSession};
    if (option >= 0 && option <= 2) flags |= kOptions[option];
  }
  KVMailSession* service = g_seams->create_session(task->storage ? task->storage : s->storage);
  if (!service) return result(s, 1);
  const std::uint32_t code = service->ops->Logon(service, 0, user ? user : u"", password ? password : u"", flags, 0);
  if (code != 0) {
    service->ops->Destroy(service);
    return result(s, mail_return_code(MailOp::Logon, code));
  }
  ob_set_long_field(s, self(s), kMailSessionId, static_cast<std::int32_t>(token_of(service)));
  state->sessions.push_back(service);
  return result(s, 0);
}

std::int32_t fnMailLogoff(ob_this* s, std::uint32_t) {
  std::int32_t answer = 1;
  if (!begin(s, u"mailLogoff", &answer)) return answer;
  KVMailSession* service = service_of(s, self(s));
  if (!service) return result(s, 1);
  const std::uint32_t code = service->ops->Logoff(service, 0, 0, 0);
  if (code != 0) return result(s, mail_return_code(MailOp::Logoff, code));
  ob_set_long_field(s, self(s), kMailSessionId, 0);
  MailState* state = mail_state(s);
  state->sessions.erase(std::find(state->sessions.begin(), state->sessions.end(), service));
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
    const char16_t* seed = ids.empty() ? nullptr : ids.back().c_str();
    code = service->ops->FindNext(service, 0, type, seed, unreadOnly ? kUnreadOnly : 0, 0, found);
    if (code != 0) break;
    found[KV_MAIL_FOUND_ID_UNITS - 1] = 0;
    ids.emplace_back(view(found));
  }
  if (void* array = string_array(s, ids)) ob_set_array_field(s, self(s), kMailMessageIds, array);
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
  return result(s, mail_return_code(MailOp::Address, service->ops->DeleteMail(service, 0, id, 0, 0)));
}

std::int32_t fnMailHandle(ob_this* s, std::uint32_t) {
  std::int32_t answer = 0;
  if (!begin(s, u"mailHandle", &answer, OT_ULONG)) return answer;
  OB_OBJECT* o = self(s);
  auto* service = static_cast<KVMailSession*>(
      const_cast<void*>(FN_TokenResolve(static_cast<std::uint32_t>(ob_get_long_field(s, o, kMailSessionId)))));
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
    service->ops->Logoff(service, 0, 0, 0);
    forget(service);
    service->ops->Destroy(service);
  }
  delete state;
  task->mailState = nullptr;
}

void FN_MailWithAttachment(ob_this* s, kvp::HWND parent, const char16_t* path) {
  FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
  if (!task || !path) return;
  const std::u16string_view whole = view(path);
  const std::size_t slash = whole.rfind(u'\\');
  const std::u16string name(slash == std::u16string_view::npos ? whole : whole.substr(slash + 1));
  g_seams->mail_with_attachment(task->storage ? task->storage : s->storage, reinterpret_cast<std::uintptr_t>(parent),
                                u";", path, name.c_str(), 0);
}
