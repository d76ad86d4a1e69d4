// The texts of the layer's codes, the status box, and the events and
// run-time errors of failed automation calls.
#include "vm/ole/auto/kvoleerr.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/ole/ole.h"
#include "platform/ui/msgbox.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obvalue.h"
#include "vm/ole/auto/kvoleauto_layer.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

namespace kvvm::ole {
namespace {

struct Text {
  std::uint32_t id;
  const char16_t* text;
};

// Entries have to stand in ascending id order without repeats: layer_string finds them by binary
// search, so an entry out of place can make itself or others unfindable.
constexpr Text kTexts[] = {
#define KV_OLE_TEXT(id, text) {id, text},
#include "vm/ole/auto/kvolemsg.inc"
#undef KV_OLE_TEXT
};

// Type under which both events pass their action argument. It is part of the signature that the
// routine search matches.
constexpr std::uint16_t kExceptionActionType = 0x4016;

// A small printf for the status box: %d and %s in order.
std::u16string format_status(const char16_t* format, std::int32_t code, const char16_t* message, std::int32_t user) {
  std::u16string out;
  // Counts %d and %s together, so only a %d that is the very first placeholder prints code; a
  // later one prints user. "%d: %s (%d)" gives code, message, user.
  int n = 0;
  for (const char16_t* p = format; *p; ++p) {
    // At the last character p[1] is the terminating zero, so a trailing % is copied as it stands.
    if (*p == u'%' && (p[1] == u'd' || p[1] == u's')) {
      if (p[1] == u's') {
        out += message;
      } else {
        const std::string digits = std::to_string(n == 0 ? code : user);
        out.append(digits.begin(), digits.end());
      }
      ++n;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Makes a string record that owns its own copy of the text. Null text becomes an empty string; if
// the copy fails, the record carries no pointer.
OT_DATA_NODE text_node(ob_this* s, const char16_t* text) {
  char16_t* copy = ob_dup_string(s, text ? text : u"");
  return copy ? OT_DATA_NODE{ot_word(copy), OT_STORE_POINTER, OT_STRING} : OT_DATA_NODE{0, 0x0C01, OT_STRING};
}

// The eight arguments of either event: six values, then the action and the
// return value by reference.
struct EventArgs {
  // Slots 6 and 7 refer to own[0] and own[1], so the struct must stay in place while the
  // references exist.
  OT_DATA_NODE v[8]{};
  OT_DATA_NODE own[2]{};  // the action and the return value
  bool byRef[2]{};
  ob_this* s;

  explicit EventArgs(ob_this* session) : s(session) {
    own[0] = {0, 0x0402, kExceptionActionType};
    ot_init_class_data_node(s, &own[1], OT_ANY);
    own[1].style |= OT_STYLE_NULL;
    for (int i = 0; i < 2; ++i) {
      RT_REFERENCE_SOURCE source{nullptr, &own[i]};
      // The reference is built over a copy of the value. When that fails the plain value goes back
      // in, so the argument count and types still hold, but no reference ties the slot to own[i].
      v[6 + i] = own[i];
      byRef[i] = rtReferenceArgCreate(s, &v[6 + i], &source) != 0;
      if (!byRef[i]) v[6 + i] = own[i];
    }
  }
  ~EventArgs() {
    for (int i = 0; i < 2; ++i)
      if (byRef[i]) rtReferenceArgFree(s, &v[6 + i]);
    // Only the text records own memory; the numeric ones are skipped by their type.
    for (int i = 0; i < 6; ++i)
      if (v[i].type == OT_STRING) ot_free_out_node(s, &v[i]);
  }
  // Runs the routine and hands over what the script decided.
  void Run(OB_OBJECT* object, std::uint16_t routine, EventAnswer* answer) {
    rtRoutineExec(s, RT_CALL_TARGET{0, object, 0, 0}, v, 8, routine, 1, 0);
    // Clearing the flag keeps the destructor from freeing the same reference again.
    for (int i = 0; i < 2; ++i)
      if (byRef[i]) rtReferenceArgFree(s, &v[6 + i]), byRef[i] = false;
    if (answer) {
      // A null action counts as 0. Otherwise the low 16 bits are taken as a signed number.
      answer->action = static_cast<std::int16_t>(ot_is_null(&own[0]) ? 0 : own[0].value & 0xFFFF);
      // The return value now belongs to the caller, who must free it; without an answer it is
      // freed here.
      answer->returnValue = own[1];
    } else {
      ot_free_out_node(s, &own[1]);
    }
  }
};

// Order and types are the event's signature. FindErrorEventScripts searches with records built
// here too, so a change affects both finding and running the script.
void fill_exception_args(EventArgs& a, const ExceptionRecord& r) {
  a.v[0] = {r.resultCode, OT_STORE_LONG, OT_ULONG};
  a.v[1] = {r.exceptionCode, OT_STORE_LONG, OT_ULONG};
  a.v[2] = text_node(a.s, r.source);
  a.v[3] = text_node(a.s, r.description);
  a.v[4] = text_node(a.s, r.helpFile);
  a.v[5] = {r.helpContext, OT_STORE_LONG, OT_ULONG};
}

void fill_error_args(EventArgs& a, const ErrorRecordArgs& r) {
  a.v[0] = {r.number, OT_STORE_SHORT, OT_UINT};
  a.v[1] = text_node(a.s, r.text);
  a.v[2] = text_node(a.s, r.windowMenu);
  a.v[3] = text_node(a.s, r.object);
  a.v[4] = text_node(a.s, r.script);
  a.v[5] = {r.line, OT_STORE_SHORT, OT_UINT};
}

// The exception object takes over the copy.
void set_text_field(ob_this* s, OB_OBJECT* o, std::uint16_t field, const char16_t* text) {
  OT_DATA_NODE n = text_node(s, text);
  kvvm::rt::call_seams().set_field(s, o, field, &n);
}

// Raises the OLERuntimeError of the failure, with the server's exception of
// the call when it gave one.
void raise_ole_error(const ErrorNotify& n, RT_ERROR_STRUCT* r) {
  ob_this* s = n.session;
  rt_error_using_struct(s, r, u"OLERuntimeError");
  // The error just raised is the session's pending exception. The server's texts are added only if
  // it really is an OLERuntimeError, since the field numbers belong to that class.
  void* exc = kvvm::rt::run_context(s).pendingException;
  auto* o = static_cast<OB_OBJECT*>(exc);
  if (!o || ob_get_obinst_system_class(s, o) != kOleRuntimeErrorClass) return;
  const kvp::EXCEPINFO& e = n.excepinfo;
  set_text_field(s, o, kOleErrSource, e.bstrSource);
  set_text_field(s, o, kOleErrDescription, e.bstrDescription);
  set_text_field(s, o, kOleErrHelpFile, e.bstrHelpFile);
  OT_DATA_NODE ctx{e.dwHelpContext, OT_STORE_LONG, OT_ULONG};
  kvvm::rt::call_seams().set_field(s, o, kOleErrHelpContext, &ctx);
}

}  // namespace

// Gives an empty string for an unknown id, never null, so callers can use the result directly.
const char16_t* layer_string(std::uint32_t id) {
  const Text* end = std::end(kTexts);
  const Text* t = std::lower_bound(std::begin(kTexts), end, id, [](const Text& a, std::uint32_t b) { return a.id < b; });
  return t != end && t->id == id ? t->text : u"";
}

// Maps a code to its text id: -4076 gives 10076, -6101 gives 11101, 6001 gives 12001. The -6001
// test must come first because such codes also pass the -4001 test. Codes from -4000 to 6000 and
// above 6004 have no text here.
const char16_t* code_text(std::int32_t code) {
  if (code <= -6001) return layer_string(static_cast<std::uint32_t>(5000 - code));
  if (code <= -4001) return layer_string(static_cast<std::uint32_t>(6000 - code));
  if (code >= 6001 && code <= 6004) return layer_string(static_cast<std::uint32_t>(6000 + code));
  return u"";
}

void FindErrorEventScripts(ErrorNotify* n) {
  // Reset first, so a missing session or owner leaves both events without a script.
  n->externalExceptionScript = n->errorScript = kNoScript;
  if (!n->session || !n->owner) return;
  ob_this* s = n->session;
  RT_CALL_TARGET target{0, n->owner, 0, 0};
  {
    // Blank records are enough, as they serve only to give the search its argument types.
    EventArgs a(s);
    fill_exception_args(a, ExceptionRecord{});
    std::uint16_t id = kNoScript;
    if (rtRoutineSearch(s, target, layer_string(kStrExternalException), a.v, 8, 1, &id) && id != 0xFFFF)
      n->externalExceptionScript = id;
  }
  {
    EventArgs a(s);
    fill_error_args(a, ErrorRecordArgs{});
    std::uint16_t id = kNoScript;
    if (rtRoutineSearch(s, target, layer_string(kStrError), a.v, 8, 1, &id) && id != 0xFFFF) n->errorScript = id;
  }
}

// The record borrows the strings of e and must not outlive them. Only the low word of scode is
// kept: 0x80020009 becomes 9.
ExceptionRecord exception_record(const kvp::EXCEPINFO& e) {
  ExceptionRecord r;
  r.resultCode = static_cast<std::uint32_t>(e.scode) & 0xFFFF;
  r.exceptionCode = e.wCode;
  r.source = e.bstrSource ? e.bstrSource : layer_string(kStrNoErrorInfo);
  r.description = e.bstrDescription ? e.bstrDescription : layer_string(kStrComponentDied);
  r.helpFile = e.bstrHelpFile ? e.bstrHelpFile : u"";
  r.helpContext = e.dwHelpContext;
  return r;
}

std::int32_t FireExternalExceptionEvent(ob_this* s, OB_OBJECT* object, std::uint16_t routine,
                                        const ExceptionRecord& record, EventAnswer* answer) {
  // Here answer is left untouched; after a run the result is 0 whatever the script decided.
  if (routine == kNoScript) return kNoExternalExceptionScript;
  EventArgs a(s);
  fill_exception_args(a, record);
  a.Run(object, routine, answer);
  return 0;
}

std::int32_t FireErrorEvent(ob_this* s, OB_OBJECT* object, std::uint16_t routine, const ErrorRecordArgs& record,
                            EventAnswer* answer) {
  if (routine == kNoScript) return kNoErrorScript;
  EventArgs a(s);
  fill_error_args(a, record);
  a.Run(object, routine, answer);
  return 0;
}

std::int32_t ReportAutomationError(const ErrorNotify& n, std::int32_t messageId, const char16_t* name,
                                   bool wantsResult) {
  ob_this* s = n.session;
  RT_ERROR_STRUCT* r = _rt_build_error_struct(s, messageId, name ? name : u"");
  if (!r) return 1;
  // Stays -1 while the script has made no usable decision, for instance a substitute value where
  // no result is wanted; the error is then raised after all.
  std::int32_t report = -1;
  if (n.errorScript != kNoScript) {
    ErrorRecordArgs args;
    args.number = static_cast<std::uint16_t>(r->number);
    // These pointers lead into r, which is therefore freed only at the end.
    args.text = r->text ? r->text : u"";
    args.windowMenu = r->objectName ? r->objectName : u"";
    args.object = r->className ? r->className : u"";
    args.script = r->routineName ? r->routineName : u"";
    args.line = r->line;
    EventAnswer answer;
    FireErrorEvent(s, n.owner, n.errorScript, args, &answer);
    // Checked before the action, because an error raised inside the script outranks its answer.
    if (kvvm::rt::run_context(s).pendingException) {
      report = 1;  // the script itself failed
    } else if (answer.action == kExceptionIgnore) {
      if (wantsResult) ot_set_return_null(s, OT_ANY);
      report = 0;
    } else if (answer.action == kExceptionRetry) {
      report = 2;
    } else if (answer.action == kExceptionSubstitute && wantsResult) {
      ot_set_return_val(s, &answer.returnValue);
      report = 0;
    }
    ot_free_out_node(s, &answer.returnValue);
    if (report < 0) {
      // exceptionfail: the error as without the script, the server's text kept.
      raise_ole_error(n, r);
      report = 1;
    }
  } else {
    raise_ole_error(n, r);
    report = 1;
  }
  rt_free_error_struct(s, r);
  return report;
}

}  // namespace kvvm::ole

using namespace kvvm::ole;

extern "C" {

std::int32_t KVROI_ErrorMessage(kvp::HWND owner, std::uint32_t status) {
  if (status == 0) return 0;
  // The high word holds the code and the low word a user number: 0xF0140005 is code -4076 with
  // user 5.
  std::int32_t code = static_cast<std::int16_t>(status >> 16);
  std::int32_t user = static_cast<std::int16_t>(status & 0xFFFF);
  const std::uint32_t high = status >> 16;
  // Here the status is a bare code, perhaps sign-extended: 0xFFFFF014 is -4076 with no user
  // number.
  if (high == 0 || high == 0xFFFF) {
    code = static_cast<std::int16_t>(status & 0xFFFF);
    user = 0;
  }
  const bool negative = static_cast<std::int32_t>(status) < 0;
  // Codes out of range, or a server context, show no box; the result still tells whether the
  // status was negative.
  if (code < -6000 || code > 6000 || layer().server_context()) return negative ? 1 : 0;
  // Computed directly for zero and negative codes, since code_text has nothing for -4000 to 0.
  std::u16string message = code <= 0 ? layer_string(static_cast<std::uint32_t>(6000 - code)) : code_text(code);
  if (message.size() > 255) message.resize(255);
  const char16_t* format = layer_string(static_cast<std::int32_t>(status) <= 0 ? kStrFacilityError : kStrInformation);
  kvp::usr::message_box(owner, format_status(format, -code, message.c_str(), user), u"KV Remote Object", kvp::MB_OK);
  return negative ? 1 : 0;
}

// Number 1 gives wCode 1001 and text 18001. The strings are newly allocated and pass to whoever
// receives the EXCEPINFO; earlier ones in it are overwritten, not freed.
std::int32_t KVROI_PopulateOLEException(void*, kvp::EXCEPINFO* e, const char16_t* source, std::int32_t number) {
  if (!e) return 0;
  e->wCode = static_cast<std::uint16_t>(number + 1000);
  e->scode = kvp::DISP_E_EXCEPTION;
  e->bstrDescription = kvp::ole::sys_alloc_string(layer_string(static_cast<std::uint32_t>(18000 + number)));
  e->bstrSource = kvp::ole::sys_alloc_string(source ? source : layer_string(kStrProduct));
  e->bstrHelpFile = kvp::ole::sys_alloc_string(u"");
  e->dwHelpContext = 0;
  return 0;
}

}  // extern "C"
