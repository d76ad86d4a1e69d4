/*
 * Wraps the XML provider so that callers deal in counted holders and HRESULTs rather than raw
 * references. An RPXML gets its service and document once, in the constructor, and its methods
 * pass their work on to one of the two. A new node passes the process-wide create hook first,
 * comes back unattached, and joins the tree only when a caller appends it. Loading can leave parse
 * errors in the document, which GetErrorText reads afterwards. The free functions at the end match
 * names from XML against the report's columns and objects and build file and node names.
 */
#include "engine/saveas/xml/rpxml.h"

#include <string>

#include "base/strings/kvtext.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"

using kvp::E_FAIL;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::S_OK;

// ---------------------------------------------------------------- holders

void RPStringRef::Set(const char16_t* text) {
  // The old object is released before the text is read, so the text must not point into the string
  // this holder has.
  Reset();
  if (text && CreateString(text, &s_) < 0) s_ = nullptr;
}

const char16_t* RPStringRef::Text() const {
  const char16_t* t = nullptr;
  if (s_ && s_->GetText(&t) >= 0 && t) return t;
  return u"";
}

// Concat makes a new object and leaves both inputs alone. It has to run before Reset, because
// other may be this same holder or share its object. The returned copy adds a reference of its
// own.
RPStringRef RPStringRef::AppendInPlace(const RPStringRef& other) {
  if (!s_) {
    Assign(other.s_);
  } else if (other.s_) {
    ISH_String* joined = nullptr;
    if (s_->Concat(other.s_, &joined) < 0) joined = nullptr;
    Reset();
    s_ = joined;
  }
  return *this;
}

kvp::HRESULT RPStringRef::Trim(char16_t c, std::int32_t mode, RPStringRef* out) const {
  if (!out) return kvp::E_POINTER;
  // Out() runs before the check of s_, so out is emptied even when this holder has nothing to
  // trim. For that reason out must be a different holder: passing this one would release the text
  // first.
  ISH_String** place = out->Out();
  if (!s_) return kvp::E_POINTER;
  return s_->Trim(c, mode, place);
}

// ---------------------------------------------------------------- nodes

std::int32_t rpXMLNodeType(IKV_XMLNode* node) {
  std::int32_t type = 0;
  if (node) node->GetNodeType(&type);
  return type;
}

// Takes over the caller's reference: the text is copied out before Release, and the caller must
// not use the object afterwards. A null object gives an empty text.
static std::u16string text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  std::u16string out;
  if (s && s->GetText(&t) >= 0 && t) out = t;
  if (s) s->Release();
  return out;
}

std::u16string rpXMLNodeName(IKV_XMLNode* node) {
  ISH_String* s = nullptr;
  if (node) node->GetNodeName(&s);
  return text_of(s);
}

std::u16string rpXMLNodeValue(IKV_XMLNode* node) {
  ISH_String* s = nullptr;
  if (node) node->GetNodeValue(&s);
  return text_of(s);
}

// A failed call gives an empty holder, just as a node without children does, so loops over
// siblings end on both.
RPNodePtr rpXMLFirstChild(IKV_XMLNode* node) {
  RPNodePtr out;
  if (node && node->GetFirstChild(out.Out()) < 0) out.Reset();
  return out;
}

RPNodePtr rpXMLNextSibling(IKV_XMLNode* node) {
  RPNodePtr out;
  if (node && node->GetNextSibling(out.Out()) < 0) out.Reset();
  return out;
}

HRESULT rpXMLAppendChild(IKV_XMLNode* parent, IKV_XMLNode* child) {
  if (!parent || !child) return E_POINTER;
  // With no reference child, InsertBefore puts the node after the last child.
  return parent->InsertBefore(child, nullptr, nullptr);
}

// An attribute that cannot be fetched is skipped, so the result may be shorter than the provider's
// count and its indexes need not match the provider's.
std::vector<RPXMLAttribute> rpXMLAttributes(IKV_XMLNode* element) {
  std::vector<RPXMLAttribute> out;
  std::int32_t count = 0;
  if (!element || element->GetAttributeCount(&count) < 0) return out;
  for (std::int32_t i = 0; i < count; ++i) {
    RPXMLAttribute a;
    if (element->GetAttributeAt(i, a.node.Out()) < 0) continue;
    a.name = rpXMLNodeName(a.node.get());
    a.value = rpXMLNodeValue(a.node.get());
    out.push_back(std::move(a));
  }
  return out;
}

// ---------------------------------------------------------------- the document

RPXML::RPXML() {
  if (KV_CreateXMLServiceProvider(&service_) < 0) service_ = nullptr;
  if (!service_) return;
  IKV_XMLDocument* document = nullptr;
  if (service_->CreateXMLDOMDocument(reinterpret_cast<KvXmlArg>(&document)) >= 0) document_ = document;
}

RPXML::~RPXML() {
  // The document goes before the service that made it.
  if (document_) document_->Release();
  if (service_) service_->Release();
}

namespace {

// Wraps a provider call that fills out: the code passes through unchanged, and a failure also
// empties the holder, so a caller cannot pick up a node from a failed call.
HRESULT made(HRESULT hr, RPNodePtr* out) {
  if (hr < 0 && out) out->Reset();
  return hr;
}

// One hook serves all RPXML objects of the process. Being a local static, it is built on first use
// and does not depend on the order in which other globals are initialised.
RPXMLCreateHook& create_hook() {
  static RPXMLCreateHook hook;
  return hook;
}

// Without a hook the creation goes ahead. Callers test for values below 0, so a hook can also let
// a node through with a positive success code.
HRESULT hooked(std::int32_t type, const char16_t* name) {
  const RPXMLCreateHook& hook = create_hook();
  return hook ? hook(type, name) : S_OK;
}

}  // namespace

RPXMLCreateHook rpXMLSetCreateHook(RPXMLCreateHook hook) {
  // A moved-from function has no defined content, so the assignment that follows is needed even
  // for an empty hook. Passing the returned hook back in restores the earlier state.
  RPXMLCreateHook previous = std::move(create_hook());
  create_hook() = std::move(hook);
  return previous;
}

HRESULT RPXML::CreateDocument(const char16_t* namespaceUri, const char16_t* rootName, const char16_t* doctypeName,
                              const char16_t* publicId, const char16_t* systemId, RPNodePtr* out) {
  if (!out) return E_POINTER;
  if (!document_) return made(E_FAIL, out);
  // The hook comes before the provider call, so a failure it injects leaves the held document as
  // it was.
  if (const HRESULT hr = hooked(KV_XML_DOCUMENT, rootName); hr < 0) return made(hr, out);
  return made(document_->CreateDocument(namespaceUri, rootName, doctypeName, publicId, systemId, out->Out()), out);
}

// Body of the node creators; it uses the out and document_ of the method around it, and its last
// return has no semicolon because the method supplies it. The argument a is both the provider's
// first text and what the hook sees as the name: the tag for an element, but the content for text,
// CDATA and comments, the version for a declaration, and null for a fragment.
#define RP_XML_CREATE(type, a, b, c)                                                  \
  if (!out) return E_POINTER;                                                         \
  if (!document_) return made(E_FAIL, out);                                           \
  if (const HRESULT hr = hooked(type, a); hr < 0) return made(hr, out);              \
  return made(document_->CreateNode(type, a, b, c, out->Out()), out)

HRESULT RPXML::CreateElement(const char16_t* name, RPNodePtr* out) { RP_XML_CREATE(KV_XML_ELEMENT, name, nullptr, nullptr); }
HRESULT RPXML::CreateAttribute(const char16_t* name, RPNodePtr* out) {
  RP_XML_CREATE(KV_XML_ATTRIBUTE, name, nullptr, nullptr);
}
HRESULT RPXML::CreateTextNode(const char16_t* text, RPNodePtr* out) { RP_XML_CREATE(KV_XML_TEXT, text, nullptr, nullptr); }
HRESULT RPXML::CreateXMLDeclaration(const char16_t* version, const char16_t* encoding, const char16_t* standalone,
                                    RPNodePtr* out) {
  RP_XML_CREATE(KV_XML_DECLARATION, version, encoding, standalone);
}
HRESULT RPXML::CreateProcessingInstruction(const char16_t* target, const char16_t* data, RPNodePtr* out) {
  RP_XML_CREATE(KV_XML_PI, target, data, nullptr);
}
HRESULT RPXML::CreateCDATASection(const char16_t* text, RPNodePtr* out) {
  RP_XML_CREATE(KV_XML_CDATA, text, nullptr, nullptr);
}
HRESULT RPXML::CreateComment(const char16_t* text, RPNodePtr* out) {
  RP_XML_CREATE(KV_XML_COMMENT, text, nullptr, nullptr);
}
HRESULT RPXML::CreateDocumentFragment(RPNodePtr* out) { RP_XML_CREATE(KV_XML_FRAGMENT, nullptr, nullptr, nullptr); }

#undef RP_XML_CREATE

namespace {

// Shared reader for node kinds that carry several texts; what a to d mean depends on the type. The
// holders are emptied before the checks, so a null node or a wrong type (E_FAIL) leaves no old
// text behind. A null holder is passed on as null, for a text the caller does not want.
HRESULT texts(IKV_XMLNode* node, std::int32_t type, RPStringRef* a, RPStringRef* b, RPStringRef* c, RPStringRef* d) {
  RPStringRef* outs[] = {a, b, c, d};
  for (RPStringRef* o : outs)
    if (o) o->Reset();
  if (!node) return E_POINTER;
  if (rpXMLNodeType(node) != type) return E_FAIL;
  return node->GetTexts(a ? a->Out() : nullptr, b ? b->Out() : nullptr, c ? c->Out() : nullptr,
                        d ? d->Out() : nullptr);
}

}  // namespace

HRESULT RPXML::GetXMLDeclaration(IKV_XMLNode* node, RPStringRef* version, RPStringRef* encoding,
                                 RPStringRef* standalone) {
  return texts(node, KV_XML_DECLARATION, version, encoding, standalone, nullptr);
}

HRESULT RPXML::GetDocumentTypeInfo(IKV_XMLNode* node, RPStringRef* name, RPStringRef* publicId, RPStringRef* systemId,
                                   RPStringRef* internalSubset) {
  return texts(node, KV_XML_DOCTYPE, name, publicId, systemId, internalSubset);
}

HRESULT RPXML::GetProcessingInstructionInfo(IKV_XMLNode* node, RPStringRef* target, RPStringRef* data) {
  return texts(node, KV_XML_PI, target, data, nullptr, nullptr);
}

// Unlike the readers above, this does not check the node type but returns whatever the node's
// value is, which is why GetCommentText can share it.
HRESULT RPXML::GetCDATAText(IKV_XMLNode* node, RPStringRef* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!node) return E_POINTER;
  return node->GetNodeValue(out->Out());
}

HRESULT RPXML::GetCommentText(IKV_XMLNode* node, RPStringRef* out) { return GetCDATAText(node, out); }

HRESULT RPXML::AppendText(IKV_XMLNode* node, const char16_t* text) {
  // If the append fails, this holder releases the unattached text node on return.
  RPNodePtr t;
  const HRESULT hr = CreateTextNode(text, &t);
  if (hr < 0) return hr;
  return rpXMLAppendChild(node, t.get());
}

HRESULT RPXML::GetText(IKV_XMLNode* node, RPStringRef* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!node) return E_POINTER;
  // The next sibling is fetched before the assignment lets go of the current node. Only direct
  // children count and the first text wins: <a>one<b/>two</a> gives "one".
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) == KV_XML_TEXT) return c->GetNodeValue(out->Out());
  }
  return S_OK;
}

HRESULT RPXML::SetAttribute(IKV_XMLNode* element, const char16_t* name, const char16_t* value) {
  if (!element) return E_POINTER;
  return element->SetAttribute(name, value);
}

HRESULT RPXML::GetAttribute(IKV_XMLNode* element, const char16_t* name, RPStringRef* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!element) return E_POINTER;
  return element->GetAttribute(name, out->Out());
}

HRESULT RPXML::SetAttributeNode(IKV_XMLNode* element, IKV_XMLNode* attribute) {
  if (!element || !attribute) return E_POINTER;
  return element->SetAttributeNode(attribute);
}

HRESULT RPXML::RemoveAttributeNode(IKV_XMLNode* element, IKV_XMLNode* attribute) {
  if (!element || !attribute) return E_POINTER;
  return element->RemoveAttributeNode(attribute);
}

HRESULT RPXML::LoadFile(const char16_t* fileName) {
  if (!document_) return E_FAIL;
  const HRESULT hr = document_->LoadFile(fileName);
  if (hr < 0) return hr;
  // The provider can answer success and still have recorded parse errors, so the count decides.
  // The texts stay in the document for GetErrorText.
  std::int32_t errors = 0;
  document_->GetErrorCount(&errors);
  return errors ? E_FAIL : hr;
}

// Treats parse errors as LoadFile does, but reads the XML from memory.
HRESULT RPXML::LoadString(const char16_t* text) {
  if (!document_) return E_FAIL;
  const HRESULT hr = document_->LoadText(text);
  if (hr < 0) return hr;
  std::int32_t errors = 0;
  document_->GetErrorCount(&errors);
  return errors ? E_FAIL : hr;
}

HRESULT RPXML::SaveToFile(const char16_t* fileName, const char16_t* encoding, std::int32_t indent) {
  if (!document_) return E_FAIL;
  return document_->SaveToFile(fileName, encoding, indent);
}

HRESULT RPXML::GetRootElement(RPNodePtr* out) {
  if (!out) return E_POINTER;
  if (!document_) return made(E_FAIL, out);
  return made(document_->GetDocumentElement(out->Out()), out);
}

HRESULT RPXML::GetDocumentNode(RPNodePtr* out) {
  if (!out) return E_POINTER;
  if (!document_) return made(E_FAIL, out);
  return made(document_->GetDocumentNode(out->Out()), out);
}

// Indent comes before encoding here, the reverse of SaveToFile; the provider takes encoding first
// in both.
HRESULT RPXML::SaveToString(std::int32_t indent, const char16_t* encoding, RPStringRef* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!document_) return E_FAIL;
  return document_->SaveToText(encoding, indent, out->Out());
}

// Joins the recorded errors in index order and skips one whose text cannot be had. With no errors,
// out gets an empty string object rather than none.
HRESULT RPXML::GetErrorText(RPStringRef* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!document_) return E_FAIL;
  std::int32_t count = 0;
  const HRESULT hr = document_->GetErrorCount(&count);
  if (hr < 0) return hr;
  std::u16string all;
  for (std::int32_t i = 0; i < count; ++i) {
    ISH_String* s = nullptr;
    if (document_->GetErrorText(i, &s) < 0) continue;
    if (i) all += u"\r\n";
    all += text_of(s);
  }
  out->Set(all);
  return S_OK;
}

// The document type is a sibling of the root element, so the search runs over the children of the
// document node. Without one the text is used nowhere and the answer is still S_OK; a caller that
// must know looks at out.
HRESULT RPXML::SetInternalSubset(const char16_t* text, RPNodePtr* out) {
  if (out) out->Reset();
  RPNodePtr document;
  HRESULT hr = GetDocumentNode(&document);
  if (hr < 0) return hr;
  for (RPNodePtr c = rpXMLFirstChild(document.get()); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_DOCTYPE) continue;
    hr = c->SetInternalSubset(text);
    // Assign adds a reference, as c gives up its own on return. The node is handed out even when
    // setting the subset failed.
    if (out) out->Assign(c.get());
    return hr;
  }
  return S_OK;
}

// Needs only the service, not the document. The holders t, f and e keep the string objects alive
// while the provider sees them as bare arguments. A null text or file name makes no object and
// gives E_POINTER; a null encoding becomes an empty string.
HRESULT RPXML::WriteTextFile(const char16_t* text, const char16_t* fileName, const char16_t* encoding) {
  if (!service_) return E_FAIL;
  RPStringRef t(text), f(fileName), e(encoding ? encoding : u"");
  if (!t.get() || !f.get()) return E_POINTER;
  return static_cast<HRESULT>(service_->StringToFileEncoded(reinterpret_cast<KvXmlArg>(t.get()),
                                                            reinterpret_cast<KvXmlArg>(f.get()),
                                                            reinterpret_cast<KvXmlArg>(e.get())));
}

HRESULT RPXML::IsEncodingSupported(const char16_t* encoding, std::int32_t* out) {
  // A null argument gives E_FAIL here, not the E_POINTER used elsewhere.
  if (!encoding || !out) return E_FAIL;
  if (!service_) return E_FAIL;
  RPStringRef e(encoding);
  // Only the UTF forms on systems whose ANSI code page has double-byte
  // characters; this system's ANSI code page is single-byte, so the
  // service decides.
  return static_cast<HRESULT>(
      service_->IsEncodingSupported(reinterpret_cast<KvXmlArg>(e.get()), reinterpret_cast<KvXmlArg>(out)));
}

HRESULT RPXML::SetCodePage(std::int32_t category, const char16_t* locale) {
  if (!service_) return E_FAIL;
  // A null locale makes no string object, so the service then receives null.
  RPStringRef l(locale);
  return static_cast<HRESULT>(service_->SetLocale(category, reinterpret_cast<KvXmlArg>(l.get())));
}

// ---------------------------------------------------------------- helpers

extern "C" HRESULT rpXMLGetDefaultEncoding(ISH_String** out) {
  if (!out) return E_POINTER;
  // The caller owns the new string object and has to release it.
  return CreateString(kRPXMLDefaultEncoding, out);
}

// Leaves the rules for names to the provider: a throwaway document is made with the name as root
// and document type, and success means valid. Without a provider, or when the create hook refuses
// the document, the answer is therefore 0 for any name.
std::int32_t rpXMLIsValidRootName(const char16_t* name) {
  if (!name || !*name) return 0;
  RPXML probe;
  RPNodePtr root;
  return probe.CreateDocument(u"", name, name, u"", u"", &root) >= 0 && root ? 1 : 0;
}

std::u16string rpXMLMetadataFileName(const std::u16string& fileName, std::int32_t metadataType) {
  // Only the file's own name loses its extension: a full stop of a folder
  // stays, so the metadata goes beside the data.
  const std::size_t slash = fileName.find_last_of(u"\\/");
  const std::size_t dot = fileName.rfind(u'.');
  // For "a.b\c" the dot is at 1 and the slash at 3, so nothing is cut and type 1 gives
  // "a.b\c.xsd". For "a\c.txt" the dot at 3 is past the slash at 1, which gives "a\c.xsd".
  const bool extension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  std::u16string out = extension ? fileName.substr(0, dot) : fileName;
  if (metadataType == 1) out += u".xsd";
  else if (metadataType == 2) out += u".dtd";
  return out;
}

namespace {

// The text without blanks at both ends.
std::u16string without_blanks(std::u16string_view text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  // Since a non-blank was found, the search from the end finds one too. "  ab " has first 2 and
  // last 3, so 2 characters are kept. Only spaces are removed, not tabs or line breaks.
  return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

}  // namespace

std::int16_t rpXMLFindDataColumn(const RPInstance* instance, std::u16string_view name) {
  const RPDataTable* t = instance ? instance->dataTable : nullptr;
  const std::u16string key = without_blanks(name);
  if (!t || key.empty()) return 0;
  // Entry 0 is no column and columnCount includes it, so a count of 4 means columns 1 to 3. That
  // leaves 0 free to mean "not found". The first match wins, and columns without a name are passed
  // over.
  for (std::int16_t c = 1; c < t->columnCount; ++c)
    if (t->columns[c].name && kvshared::text::same_ascii_nocase(t->columns[c].name, key)) return c;
  return 0;
}

RPObjectDef* rpXMLFindReportObject(RPInstance* instance, const char16_t* name) {
  if (!instance || !instance->report || !name) return nullptr;
  std::u16string key = without_blanks(name);
  if (key.empty()) return nullptr;
  // Object names are kept in lower case.
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  RPGob* object = instance->report->FindObjectByName(key.c_str());
  return object ? object->definition : nullptr;
}

bool rpXMLIsBandMarker(const std::u16string& name, const std::u16string& value) {
  return name == u"__kvband" && (value == u"group" || value == u"detail");
}

std::u16string rpXMLQualifiedName(const char16_t* prefix, const char16_t* local) {
  // Present means not null: an empty prefix still brings the colon, so "" and "a" give ":a".
  if (prefix && local) return std::u16string(prefix) + u":" + local;
  if (local) return local;
  if (prefix) return prefix;
  return {};
}

// Text before the marker is dropped: "ab~tx+1" has it at 2 and gives "x+1". A marker at the very
// end gives true and an empty expression. Without a marker, expression keeps its old value; it may
// be null when only the answer matters.
bool rpXMLSplitExpression(const std::u16string& text, std::u16string* expression) {
  const std::size_t at = text.find(u"~t");
  if (at == std::u16string::npos) return false;
  if (expression) *expression = text.substr(at + 2);
  return true;
}
