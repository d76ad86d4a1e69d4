// XMLParseFile and XMLParseString.
#include "vm/builtins/services/fnxml.h"

#include <optional>
#include <string>

#include "base/dbi/dbi.h"
#include "base/values/values.h"
#include "base/xmlsvc/xmlparser.h"
#include "base/xmlsvc/xmlsvc.h"
#include "platform/ui/msgbox.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"

namespace kvvm::services {

namespace {

using namespace kvvm::sysfunc;

// Texts of kvshared's string table.
enum : std::uint32_t {
  kTextNoService = 1100,
  kTextCaption = 1102,
  kTextWhere = 1103,
  kTextParseError = 1104,
  kTextUnknown = 1106,
  kTextNoHandler = 1113,
};

// kRefused is settled while the arguments are read, before the XML service is created; failures
// from that point on are kFailed.
constexpr std::int32_t kFailed = -1, kRefused = -2;

std::u16string load(std::uint32_t id) { return DBI_LoadString(id); }

// Releases a COM reference when it goes.
template <typename T>
struct Held {
  // Holds one reference. A Held must not be copied, since both copies would release it.
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  // For creating calls that write the pointer. It overwrites p without a release, so use it on an
  // empty Held.
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The text of a parse error: the headline, then the error's message, its
// source and where it was found; the unknown-error text when nothing is
// known. Without a usable variable the text is shown in a message box and
// nothing is answered.
std::optional<std::u16string> error_report(std::uint32_t headline, IKV_XMLError* error, bool toVariable) {
  std::u16string text;
  if (headline) text += load(headline) + u"\r\n";
  if (error) {
    const char16_t* part = nullptr;
    if (error->GetMessage(&part) >= 0 && part) text += std::u16string(part) + u"\r\n";
    // Cleared so that a GetSource that succeeds without writing cannot repeat the message as the
    // source.
    part = nullptr;
    if (error->GetSource(&part) >= 0 && part) text += std::u16string(part) + u", ";
    std::int32_t line = 0, position = 0;
    // The place is added when both numbers are known, giving an ending such as "bad.xml, Line: 3,
    // Position: 3."
    if (error->GetLine(&line) >= 0 && error->GetPosition(&position) >= 0)
      text += DBI_LoadString(kTextWhere, static_cast<int>(line), static_cast<int>(position));
  }
  if (text.empty()) text = load(kTextUnknown);
  if (toVariable) return text;
  kvp::usr::message_box(nullptr, text, load(kTextCaption), kvp::MB_ICONHAND | kvp::MB_TASKMODAL);
  return std::nullopt;
}

// The arguments after the document.
struct Settings {
  std::int32_t scheme = KV_XML_VAL_AUTO;
  std::int32_t options[3] = {0, 0, 0};
  Variable errorText;  // record null: none given
};

// False for a refused argument.
bool read_settings(ob_this* s, std::uint32_t argCount, Settings* out) {
  std::uint32_t options = 0;
  // Starts at 1 because string_arg has already taken the document; arguments are consumed in
  // order, one per turn.
  for (std::uint32_t i = 1; i < argCount; ++i) {
    const Variable v = variable_arg(s);
    if (!v.arg) return false;
    const bool byReference = ot_is_refpkt(v.arg);
    const OT_DATA_NODE* r = v.record;
    if (!r) return false;
    if (r->type == OT_STRING) {
      // A string after the document is the variable of the error text (the
      // last one given).
      out->errorText = v;
      continue;
    }
    // Strings have been accepted above, so this refuses a scheme or boolean passed by reference.
    if (byReference) return false;
    if (r->type == kValSchemeType) {
      // A later scheme replaces an earlier one.
      if (ot_is_null(r) || r->value > KV_XML_VAL_AUTO) return false;
      out->scheme = static_cast<std::int32_t>(r->value);
    } else if (r->type == OT_BOOLEAN) {
      // Tested before the store, so options[3] is never written: a fourth boolean refuses the
      // whole call.
      if (ot_is_null(r) || options == 3) return false;
      out->options[options++] = r->value != 0 ? 1 : 0;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::int32_t fnXMLParse(ob_this* s, std::uint32_t argCount, XmlSource kind, bool* firstNull) {
  bool null = false;
  const char16_t* document = string_arg(s, &null);
  *firstNull = null;
  // The other arguments stay unread. parse_call answers null here, so this -2 does not reach the
  // script.
  if (null) return kRefused;
  Settings settings;
  if (!read_settings(s, argCount, &settings)) return kRefused;
  // A variable holding null counts as none, which sends the report to the message box.
  const bool toVariable = settings.errorText.record && !ot_is_null(settings.errorText.record);

  // Declared before parser and handler, and so released after both of them.
  Held<ISH_XMLServiceProvider> provider;
  // Ends without a report: no box appears and the error variable keeps its text.
  if (KV_CreateXMLServiceProvider(provider.out()) < 0 || !provider) return kFailed;
  Held<IKV_XMLSAXParser> parser;
  provider->CreateXMLSAXParser(reinterpret_cast<KvXmlArg>(parser.out()));
  std::optional<std::u16string> report;
  std::int32_t result = 0;
  if (!parser) {
    report = error_report(kTextNoService, nullptr, toVariable);
    result = kFailed;
  }
  Held<kvp::IUnknown> handler;
  if (result == 0 && (parser->SetDefaultImportHandler(s->lvaluePool, 0, 1, handler.out()) < 0 || !handler)) {
    report = error_report(kTextNoHandler, nullptr, toVariable);
    result = kFailed;
  }
  // A setting the parser rejects gives -1 with no report, so a given variable ends up empty.
  if (result == 0 &&
      (parser->SetValidationScheme(settings.scheme) != 0 || parser->SetOption1(settings.options[0]) != 0 ||
       parser->SetOption2(settings.options[1]) != 0 || parser->SetOption3(settings.options[2]) != 0))
    result = kFailed;
  if (result == 0) {
    Held<ISH_String> text;
    // This early return also skips the assignment below and leaves the variable as it was.
    if (CreateString(document, text.out()) < 0 || !text) return kFailed;
    if ((kind == XmlSource::File ? parser->ParseFile(text.p) : parser->ParseText(text.p)) != 0) {
      Held<IKV_XMLError> error;
      parser->GetLastError(error.out());
      report = error_report(kTextParseError, error.p, toVariable);
      result = kFailed;
    }
  }
  // Runs after success too: text left from an earlier call is replaced by the empty string.
  if (toVariable) assign_text(s, settings.errorText, report ? *report : std::u16string());
  return result;
}

}  // namespace kvvm::services

using namespace kvvm::sysfunc;
using namespace kvvm::services;

namespace {

std::int32_t parse_call(ob_this* s, std::uint32_t argCount, XmlSource kind) {
  bool firstNull = false;
  const std::int32_t result = fnXMLParse(s, argCount, kind, &firstNull);
  if (firstNull) {
    return_null(s, OT_LONG);
  } else {
    return_long(s, result);
  }
  return 1;
}

}  // namespace

extern "C" {

// The file is reached only outside a secured session.
std::int32_t fnXMLParseFile(ob_this* s, std::uint32_t argCount) {
  // Checked before an argument is read; a refused call returns 0 instead of the 1 that parse_call
  // gives.
  if (refused_secured(s, u"XMLParseFile")) return 0;
  return parse_call(s, argCount, XmlSource::File);
}

std::int32_t fnXMLParseString(ob_this* s, std::uint32_t argCount) {
  return parse_call(s, argCount, XmlSource::Text);
}

}  // extern "C"
