/*
 * Runs the edit functions a script calls on a report control: each handler resolves the receiver,
 * its control window and the current editor, calls one edit operation and hands the answer back
 * through the script host. An EditCall made at the top of a handler does that resolving, one step
 * depending on the one before. Handlers without arguments share two helpers that take the
 * operation as a function pointer; the others read their arguments first and then call the
 * operation themselves.
 */
#include "engine/api/rpeditexports.h"

#include <string>
#include <utility>

#include "engine/api/rpscript.h"
#include "engine/instance/rpeditops.h"

namespace {

// One call: the receiver, the control's window and its current editor.
struct EditCall {
  // Each step runs only when the one before gave something, so a null receiver leaves control and
  // editor null as well. The handlers test only self; a null editor is passed on to the operation.
  explicit EditCall(ob_this* r) : host(rpScriptHost()), run(r), self(host.Receiver(r)) {
    if (self) control = static_cast<kvp::HWND>(host.ControlWindow(run, self));
    if (control) editor = rpCurrentEditorOf(control);
  }
  // The next argument; false when it is missing or null.
  bool Argument(RPScriptValue* out) { return host.NextArgument(run, out) && !out->null; }
  // Stores the result with the host and returns 1, so a handler can end with "return
  // c.Answer(...)". Null does the same, which makes a null result a completed call too.
  std::int32_t Answer(RPScriptValue::Kind kind, std::int64_t n) {
    RPScriptValue v;
    v.kind = kind;
    v.integer = n;
    host.SetResult(run, std::move(v));
    return 1;
  }
  std::int32_t Answer(std::u16string text) {
    RPScriptValue v;
    v.kind = RPScriptValue::String;
    v.text = std::move(text);
    host.SetResult(run, std::move(v));
    return 1;
  }
  std::int32_t Null(RPScriptValue::Kind kind) {
    host.SetResult(run, RPScriptValue::Null(kind));
    return 1;
  }

  // Members are initialised in the order declared here, and self is read through host, so host has
  // to stay ahead of self.
  RPScriptHost& host;
  ob_this* run;
  void* self;
  kvp::HWND control = nullptr;
  kvp::HWND editor = nullptr;
};

// A function without arguments that answers a 16-bit integer.
std::int32_t integer_of(ob_this* run, std::int16_t (*operation)(kvp::HWND)) {
  EditCall c(run);
  if (!c.self) return c.Null(RPScriptValue::Integer);
  return c.Answer(RPScriptValue::Integer, operation(c.editor));
}

std::int32_t text_of(ob_this* run, std::u16string (*operation)(kvp::HWND)) {
  EditCall c(run);
  if (!c.self) return c.Null(RPScriptValue::String);
  return c.Answer(operation(c.editor));
}

// An integer argument as the script's 16-bit integer.
std::int32_t int_argument(const RPScriptValue& v) { return static_cast<std::int16_t>(v.IntegerValue()); }

}  // namespace

std::int32_t RP_Clear(ob_this* run, std::uint32_t) { return integer_of(run, rpEditClear); }
std::int32_t RP_Copy(ob_this* run, std::uint32_t) { return integer_of(run, rpEditCopy); }
std::int32_t RP_Cut(ob_this* run, std::uint32_t) { return integer_of(run, rpEditCut); }
std::int32_t RP_Paste(ob_this* run, std::uint32_t) { return integer_of(run, rpEditPaste); }
std::int32_t RP_Undo(ob_this* run, std::uint32_t) { return integer_of(run, rpEditUndo); }
std::int32_t RP_LineCount(ob_this* run, std::uint32_t) { return integer_of(run, rpEditLineCount); }
std::int32_t RP_Position(ob_this* run, std::uint32_t) { return integer_of(run, rpEditPosition); }
std::int32_t RP_SelectedLength(ob_this* run, std::uint32_t) { return integer_of(run, rpEditSelectedLength); }
std::int32_t RP_SelectedLine(ob_this* run, std::uint32_t) { return integer_of(run, rpEditSelectedLine); }
std::int32_t RP_SelectedStart(ob_this* run, std::uint32_t) { return integer_of(run, rpEditSelectedStart); }
std::int32_t RP_SelectedText(ob_this* run, std::uint32_t) { return text_of(run, rpEditSelectedText); }
std::int32_t RP_TextLine(ob_this* run, std::uint32_t) { return text_of(run, rpEditTextLine); }

std::int32_t RP_CanUndo(ob_this* run, std::uint32_t) {
  EditCall c(run);
  if (!c.self) return c.Null(RPScriptValue::Boolean);
  return c.Answer(RPScriptValue::Boolean, rpEditCanUndo(c.editor) ? 1 : 0);
}

std::int32_t RP_ReplaceText(ob_this* run, std::uint32_t) {
  EditCall c(run);
  RPScriptValue text;
  // The argument is taken before the receiver is tested, so it is consumed from the call even when
  // the receiver is null.
  if (!c.Argument(&text) || !c.self) return c.Null(RPScriptValue::Integer);
  return c.Answer(RPScriptValue::Integer, rpEditReplaceText(c.editor, text.text.c_str(), c.control));
}

std::int32_t RP_Scroll(ob_this* run, std::uint32_t) {
  EditCall c(run);
  RPScriptValue lines;
  if (!c.Argument(&lines) || !c.self) return c.Null(RPScriptValue::Integer);
  return c.Answer(RPScriptValue::Integer, rpEditScroll(c.editor, int_argument(lines)));
}

std::int32_t RP_SelectText(ob_this* run, std::uint32_t) {
  EditCall c(run);
  RPScriptValue start, length;
  if (!c.Argument(&start) || !c.Argument(&length) || !c.self)
    return c.Null(RPScriptValue::Integer);
  return c.Answer(RPScriptValue::Integer, rpEditSelectText(c.editor, int_argument(start), int_argument(length)));
}
