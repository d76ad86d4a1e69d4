// The XML export of a report: settings, the template parsers and the data
// document's renderer.
#include "engine/saveas/xml/rpxmlexport.h"

#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/saveas/xml/rpxmlitems.h"
#include "engine/saveas/xml/rpxmlschema.h"
#include "engine/saveas/xml/rpxmltemplates.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// Turns a report into an XML document by walking a template document and writing its counterpart.
// The settings gather what the export list and the chosen template say, and Walk creates the
// output document at the first top-level node that needs it. The part of the template before the
// detail band is rendered once as it is met; the band becomes a tree of items that is rendered for
// the rows. The plain parser renders that tree once per row, while the group parser also keeps the
// header items, to repeat them at a group break, and lets nested bands use up several rows.
// Results go through Note, and the main loops stop once status_ is negative.
std::u16string upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

using Attribute = RPXMLAttribute;

std::vector<Attribute> attributes_of(IKV_XMLNode* element) { return rpXMLAttributes(element); }

}  // namespace

// ---------------------------------------------------------------- settings

void rpXMLKeepErrorText(RPInstance* instance, const char16_t* text) {
  // The instance owns its copy of the text; null just clears it. The old copy is freed before the
  // new one is made, so text must not be the instance's own lastErrorText.
  if (!instance) return;
  if (instance->lastErrorText) kvstg_fee(instance->storage, instance->lastErrorText);
  instance->lastErrorText = text ? kvstg_strdup(instance->storage, text, instance->pool) : nullptr;
}

namespace {

std::u16string text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  return s && s->GetText(&t) >= 0 && t ? t : u"";
}

}  // namespace

// Without an export list the members keep their initial values, apart from the version and root
// name set at the end.
RPXMLExportSettings::RPXMLExportSettings(RPInstance* instance) : instance(instance) {
  if (CRP_ExportDataXMLTemplateList* list = rpXMLGetExportList(instance)) {
    metadataType = list->GetMetadataType();
    saveMetadata = list->GetSaveMetadata();
    // An expression in the list wins and is evaluated for this instance, giving 1 or 0. The list's
    // plain number counts only when there is no expression. includeWhitespace follows the same
    // rule.
    headGroups = list->HeadGroupsValue() ? (rpEvalBoolAttr(instance, list->HeadGroupsValue()) ? 1 : 0)
                                         : list->GetHeadGroups();
    includeWhitespace = list->IncludeWhitespaceValue()
                            ? (rpEvalBoolAttr(instance, list->IncludeWhitespaceValue()) ? 1 : 0)
                            : list->GetIncludeWhitespace();
    if (IRP_ExportDataXMLTemplate* t = rpXMLGetExportTemplate(instance)) {
      templateText.Assign(t->GetXML());
      templateName.Assign(t->GetName());
      // The options text is read for metadata type 1 alone. It has to be read before the default
      // below, which fills the root name only if it is still empty.
      if (metadataType == 1) ReadSchemaAttributes(text_of(t->GetOptions()));
    }
  }
  version.Set(u"1.0");
  if (rootName.Empty()) rootName.Set(u"table");
}

// Takes the source as a small XML document and looks at the root's direct children named "schema".
// Their rootname, prefix and uri attributes fill the settings, a later element overwriting an
// earlier one. A text that does not load changes nothing.
void RPXMLExportSettings::ReadSchemaAttributes(const std::u16string& source) {
  if (source.empty()) return;
  RPXML document;
  RPNodePtr root;
  if (document.LoadString(source.c_str()) < 0 || document.GetRootElement(&root) < 0 || !root) return;
  for (RPNodePtr c = rpXMLFirstChild(root.get()); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_ELEMENT || rpXMLNodeName(c.get()) != u"schema") continue;
    for (const RPXMLAttribute& a : rpXMLAttributes(c.get())) {
      if (a.name == u"rootname") rootName.Set(a.value);
      else if (a.name == u"prefix") namespacePrefix.Set(a.value);
      else if (a.name == u"uri") namespaceUri.Set(a.value);
    }
  }
}

RPXMLExportSettings::~RPXMLExportSettings() {
  // A nested report's settings borrow the document of their parent, so only the outermost settings
  // delete it.
  if (!parentSettings) delete xml;
}

// Nested settings write into their parent's document, which has to exist by then. Otherwise the
// previous document is deleted, and pointers taken from xml earlier are no longer valid.
void RPXMLExportSettings::NewDocument() {
  if (parentSettings) {
    xml = parentSettings->xml;
    return;
  }
  delete xml;
  xml = new RPXML();
}

// ---------------------------------------------------------------- the plain parser

RPXMLRPTemplateParser::RPXMLRPTemplateParser(RPXMLExportSettings* settings)
    : settings_(settings),
      instance_(settings->instance),
      root_(std::make_unique<RPXMLElementItem>(settings->templateName.Str())) {}

RPXMLRPTemplateParser::~RPXMLRPTemplateParser() = default;

// Gives 0 when there is no instance, no data table or no primary buffer, and also while processing
// is 5. The header part of a template is still written then, but no band is rendered.
std::int32_t RPXMLRPTemplateParser::RowCount() const {
  const RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  if (!t || !t->primaryBuffer || instance_->processing == 5) return 0;
  return t->primaryBuffer->rowCount;
}

// Both overloads say yes here, so under schema metadata a value that comes out empty can be marked
// with xsi:nil.
bool RPXMLRPTemplateParser::MayBeNull(const RPObjectDef*) const { return true; }
bool RPXMLRPTemplateParser::MayBeNull(const std::u16string&) const { return true; }

// With prefix "o" and a URI, "order" becomes "o:order". Both have to be set, since a prefix
// without a URI would have no namespace declaration to stand on.
std::u16string RPXMLRPTemplateParser::ElementName(const std::u16string& name) const {
  if (settings_->metadataType == 1 && !settings_->namespacePrefix.Empty() && !settings_->namespaceUri.Empty())
    return settings_->namespacePrefix.Str() + u":" + name;
  return name;
}

// The text is tried as the name of a report object first and is taken as an expression otherwise.
// An object that is itself a report also gets these settings. mayBeNull may be null if the caller
// does not need it.
std::unique_ptr<RPXMLItem> RPXMLRPTemplateParser::TextItem(const std::u16string& text, bool* mayBeNull) {
  const bool schema = settings_->metadataType == 1;
  if (RPObjectDef* object = rpXMLFindReportObject(instance_, text.c_str())) {
    auto item = std::make_unique<RPXMLRPControlItem>(this, instance_, object, schema);
    if (object->kind == RP_GOB_REPORT) item->SetExportSettings(settings_);
    if (mayBeNull) *mayBeNull = MayBeNull(object);
    return item;
  }
  if (mayBeNull) *mayBeNull = MayBeNull(text);
  return std::make_unique<RPXMLRPExprTextItem>(instance_, text, schema, rpXMLFindDataColumn(instance_, text));
}

// Tries the value as an object name, then as an expression, and keeps it as fixed text when it is
// neither. The order matters where a value could be read in more than one way.
std::unique_ptr<RPXMLItem> RPXMLRPTemplateParser::AttributeItem(const std::u16string& name,
                                                                const std::u16string& value) {
  if (RPObjectDef* object = rpXMLFindReportObject(instance_, value.c_str()))
    return std::make_unique<RPXMLRPAttributeItem>(instance_, object, name);
  std::u16string expression;
  if (rpXMLSplitExpression(value, &expression))
    return std::make_unique<RPXMLRPExprAttributeItem>(instance_, name, expression);
  return std::make_unique<RPXMLAttributeItem>(name, value);
}

std::unique_ptr<RPXMLItem> RPXMLRPTemplateParser::CDATAItem(const std::u16string& text) {
  std::u16string expression;
  if (rpXMLSplitExpression(text, &expression))
    return std::make_unique<RPXMLRPExprCDATASectionItem>(instance_, expression);
  return std::make_unique<RPXMLCDATASectionItem>(text);
}

// Compares in upper case, so "utf-8" and "UTF-8" are alike. The three names at the end pass only
// with extraEncodings: Process of the plain parser allows them, that of the group parser does not.
bool RPXMLRPTemplateParser::AcceptEncoding(const RPStringRef& encoding, bool extraEncodings) const {
  if (encoding.Empty()) return true;
  const std::u16string name = upper(encoding.Str());
  if (name == upper(kRPXMLDefaultEncoding)) return true;
  std::int32_t supported = 0;
  RPXML probe;
  if (probe.IsEncodingSupported(name.c_str(), &supported) >= 0 && supported) return true;
  return extraEncodings && (name == u"GB2312" || name == u"BIG5" || name == u"EUC-KR");
}

HRESULT RPXMLRPTemplateParser::Process(RPXML* templateDocument) { return Walk(templateDocument, true); }

// Goes through the nodes on the document level, beside the root element. A template without a root
// element yields S_OK and no output. extraEncodings is passed on to the encoding test.
HRESULT RPXMLRPTemplateParser::Walk(RPXML* templateDocument, bool extraEncodings) {
  RPNodePtr root, document;
  templateDocument->GetRootElement(&root);
  if (!root || root->GetParentNode(document.Out()) < 0 || !document) return S_OK;
  const bool nested = settings_->parentSettings != nullptr;
  for (RPNodePtr n = rpXMLFirstChild(document.get()); n && status_ >= 0; n = rpXMLNextSibling(n.get())) {
    switch (rpXMLNodeType(n.get())) {
      case KV_XML_DECLARATION: {
        templateDocument->GetXMLDeclaration(n.get(), &version_, &encoding_, &standalone_);
        // The template object's encoding names the output's.
        if (IRP_ExportDataXMLTemplate* t = rpXMLGetExportTemplate(instance_)) encoding_.Assign(t->GetEncoding());
        // This happens before an output document exists, as the declaration comes first in a
        // document.
        if (!AcceptEncoding(encoding_, extraEncodings)) return E_FAIL;
        break;
      }
      case KV_XML_DOCTYPE:
        // Just the name is taken from the template's DOCTYPE. The public and system ids come from
        // the template object in CreateOutputDocument.
        templateDocument->GetDocumentTypeInfo(n.get(), &doctypeName_, nullptr, nullptr, nullptr);
        // The first DOCTYPE, processing instruction, comment or root element creates the output;
        // created_ keeps the later ones from doing it again.
        if (!created_) Note(CreateOutputDocument(templateDocument, rpXMLNodeName(root.get()), version_, encoding_,
                                                 standalone_, doctypeName_, &outputParent_, &documentNode_));
        break;
      case KV_XML_PI:
      case KV_XML_COMMENT: {
        if (!created_) Note(CreateOutputDocument(templateDocument, rpXMLNodeName(root.get()), version_, encoding_,
                                                 standalone_, doctypeName_, &outputParent_, &documentNode_));
        if (!output_) break;
        RPNodePtr copy;
        if (rpXMLNodeType(n.get()) == KV_XML_PI) {
          RPStringRef target, data;
          templateDocument->GetProcessingInstructionInfo(n.get(), &target, &data);
          Note(output_->CreateProcessingInstruction(target.Text(), data.Text(), &copy));
        } else {
          RPStringRef text;
          templateDocument->GetCommentText(n.get(), &text);
          Note(output_->CreateComment(text.Text(), &copy));
        }
        if (!copy) break;
        // A nested report has no prolog of its own, so the node becomes content at its place in
        // the parent's document. Otherwise it goes right before the root element, which keeps
        // several such nodes in template order.
        if (nested || !documentNode_) {
          Note(rpXMLAppendChild(outputParent_.get(), copy.get()));
        } else {
          RPNodePtr outputRoot;
          output_->GetRootElement(&outputRoot);
          documentNode_->InsertBefore(copy.get(), outputRoot.get(), nullptr);
        }
        break;
      }
      case KV_XML_ELEMENT:
        if (!created_) Note(CreateOutputDocument(templateDocument, rpXMLNodeName(root.get()), version_, encoding_,
                                                 standalone_, doctypeName_, &outputParent_, &documentNode_));
        if (status_ < 0) break;
        // outputParent_ stands for the template's root element here. It can be the inner element
        // below a schema wrapper or, for a nested report, the node of the outer one.
        if (output_ && outputParent_) CopyAttributes(n.get(), outputParent_.get(), false, nullptr);
        ParseRoot(templateDocument, n.get());
        break;
      default: break;
    }
  }
  return status_;
}

void RPXMLRPTemplateParser::ParseRoot(RPXML* templateDocument, IKV_XMLNode* root) {
  bool done = false;
  ParseHeader(templateDocument, output_, root, outputParent_.get(), &done);
}

// Decides the root name, the document type and the place where content goes, by metadata type and
// by whether the metadata is kept separate. The encoding comes from encoding_, not from the
// unnamed parameter. parent receives the node that the content is put under.
HRESULT RPXMLRPTemplateParser::CreateOutputDocument(RPXML*, const std::u16string& rootName,
                                                    const RPStringRef& version, const RPStringRef&,
                                                    const RPStringRef& standalone, const RPStringRef& doctypeName,
                                                    RPNodePtr* parent, RPNodePtr* documentNode) {
  // Set before anything can fail, so a failed creation is not tried again at the next node.
  created_ = true;
  const bool nested = settings_->parentSettings != nullptr;
  if (!encoding_.Empty()) settings_->encoding = encoding_;
  settings_->NewDocument();
  output_ = settings_->xml;
  if (nested) {
    // The outer report is in charge of metadata, so a nested one writes none. It returns with
    // documentNode untouched, which Walk tests for.
    settings_->metadataType = 0;
    parent->Assign(settings_->parentOutputNode.get());
    return S_OK;
  }
  const std::int32_t type = settings_->metadataType;
  const bool separate = settings_->saveMetadata != 0;
  const bool qualified = !settings_->namespacePrefix.Empty() && !settings_->namespaceUri.Empty();
  std::u16string root = rootName;
  std::u16string doctype = doctypeName.Empty() ? rootName : doctypeName.Str();
  std::u16string systemId;
  RPStringRef standaloneText = standalone;
  // With a separate schema the template's root keeps its place and gains the prefix, so "orders"
  // becomes "o:orders". With the schema inside the document the root is a wrapper instead, named
  // by rootName or "table", and the template's root moves into it below.
  if (type == 1 && separate && qualified) root = doctype = settings_->namespacePrefix.Str() + u":" + rootName;
  if (type == 1 && !separate) root = doctype = settings_->rootName.Empty() ? u"table" : settings_->rootName.Str();

  // A DTD inside the document leaves no outside declarations to rely on, which is what
  // standalone="yes" states.
  if (type == 2 && !separate) standaloneText.Set(u"yes");
  std::u16string publicId;
  IRP_ExportDataXMLTemplate* exportTemplate = rpXMLGetExportTemplate(instance_);
  if (exportTemplate) {
    publicId = text_of(exportTemplate->GetPublicId());
    systemId = text_of(exportTemplate->GetSystemId());
  }
  // The template's own system id wins; the schema location is used only when there is none.
  if (type == 2 && separate && systemId.empty()) systemId = settings_->schemaLocation.Str();
  RPNodePtr rootElement;
  HRESULT hr = output_->CreateDocument(u"", root.c_str(), doctype.c_str(), publicId.c_str(), systemId.c_str(),
                                       &rootElement);
  if (hr < 0) return hr;
  parent->Assign(rootElement.get());
  if (type == 1 && separate) {
    auto writer = std::make_unique<RPXMLSchema2001>(instance_, settings_);
    writer->SetNamespace(settings_->namespacePrefix, settings_->namespaceUri);
    writer->SetSchemaLocation(rootElement.get(), settings_->schemaLocation.Text());
    settings_->metadataWriter = std::move(writer);
  } else if (type == 1) {
    // The data goes into an element of the template root's name inside the
    // wrapper root, beside the schema.
    RPNodePtr inner;
    const std::u16string name = qualified ? settings_->namespacePrefix.Str() + u":" + rootName : rootName;
    Note(output_->CreateElement(name.c_str(), &inner));
    if (inner) {
      // The content below may carry xsi:nil, so the prefix has to be declared on this element.
      Note(output_->SetAttribute(inner.get(), u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance"));
      if (!settings_->namespaceUri.Empty()) {
        const std::u16string xmlns = u"xmlns:" + settings_->namespacePrefix.Str();
        Note(output_->SetAttribute(inner.get(), xmlns.c_str(), settings_->namespaceUri.Text()));
      }
      Note(rpXMLAppendChild(rootElement.get(), inner.get()));
      // From here on the content goes into the inner element instead of the wrapper.
      parent->Assign(inner.get());
    }
  }
  RPNodePtr docNode;
  rootElement->GetParentNode(docNode.Out());
  documentNode->Assign(docNode.get());
  // Has to be looked up before the declaration is inserted at the front, as the document's first
  // child would then be the declaration.
  RPNodePtr doctypeNode = rpXMLFirstChild(docNode.get());
  if (doctypeNode && rpXMLNodeType(doctypeNode.get()) != KV_XML_DOCTYPE) doctypeNode.Reset();
  if (!version.Empty() || !settings_->encoding.Empty() || !standaloneText.Empty()) {
    RPNodePtr declaration;
    // The version falls back on 1.0 because a declaration can also be written for the sake of the
    // encoding or standalone alone.
    const std::u16string v = version.Empty() ? u"1.0" : version.Str();
    Note(output_->CreateXMLDeclaration(v.c_str(), settings_->encoding.Text(), standaloneText.Text(), &declaration));
    if (declaration) docNode->InsertBefore(declaration.get(), rpXMLFirstChild(docNode.get()).get(), nullptr);
  }
  // No document type unless the template gave one or a DTD goes with it.
  const bool subset = exportTemplate && !text_of(exportTemplate->GetInternalSubset()).empty();
  // CreateDocument was given a document type name in any case, so an unwanted node is taken out
  // afterwards. One reason is enough to keep it: metadata type 2, a DOCTYPE in the template, a
  // public or system id, or an internal subset.
  if (doctypeNode && type != 2 && doctypeName.Empty() && systemId.empty() && publicId.empty() && !subset)
    docNode->RemoveChild(doctypeNode.get());
  return S_OK;
}

// With dropBands the band markers are left out of the output, and *detail tells whether one of
// them had the value "detail". Without it the markers are treated like other attributes and
// *detail stays false. output_ has to exist.
void RPXMLRPTemplateParser::CopyAttributes(IKV_XMLNode* from, IKV_XMLNode* to, bool dropBands, bool* detail) {
  if (detail) *detail = false;
  for (const Attribute& a : attributes_of(from)) {
    if (dropBands && rpXMLIsBandMarker(a.name, a.value)) {
      if (detail && a.value == u"detail") *detail = true;
      continue;
    }
    std::unique_ptr<RPXMLItem> item = AttributeItem(a.name, a.value);
    // Kind 2 is written with the template's text as it stands. Other kinds are rendered into an
    // attribute node first.
    if (item->GetKind() == 2) {
      Note(output_->SetAttribute(to, a.name.c_str(), a.value.c_str()));
      continue;
    }
    RPNodePtr node;
    Note(item->Render(output_, to, nullptr, &node));
    if (node) Note(output_->SetAttributeNode(to, node.get()));
  }
}

// Copies the template with its values filled in until it meets the detail band. done is shared by
// the whole recursion, so the enclosing levels stop as well once the band has been rendered.
// Siblings behind the band belong to its item tree and come out with each row.
void RPXMLRPTemplateParser::ParseHeader(RPXML* templateDocument, RPXML* output, IKV_XMLNode* node,
                                        IKV_XMLNode* parent, bool* done) {
  for (RPNodePtr n = rpXMLFirstChild(node); n && !*done; n = rpXMLNextSibling(n.get())) {
    switch (rpXMLNodeType(n.get())) {
      case KV_XML_ELEMENT: {
        bool detail = false;
        RPNodePtr element;
        if (output) {
          Note(output->CreateElement(ElementName(rpXMLNodeName(n.get())).c_str(), &element));
          if (element) Note(rpXMLAppendChild(parent, element.get()));
        }
        // The marker is found while the attributes are copied. Without an output element there is
        // no copying, so the branch below looks for the marker directly.
        if (element) CopyAttributes(n.get(), element.get(), true, &detail);
        else
          for (const Attribute& a : attributes_of(n.get()))
            if (a.name == u"__kvband" && a.value == u"detail") detail = true;
        if (!detail) {
          ParseHeader(templateDocument, output, n.get(), element ? element.get() : parent, done);
          break;
        }
        const std::int32_t rows = RowCount();
        if (rows > 0) BuildItems(root_.get(), node, n.get());
        // The element was appended before its marker was known. It is taken out again because
        // RenderRows makes a new one for each row; with no rows nothing of it remains.
        if (element) parent->RemoveChild(element.get());
        if (rows > 0 && output) RenderRows(output, parent);
        *done = true;
        return;
      }
      case KV_XML_TEXT: {
        if (!output) break;
        bool mayBeNull = false;
        std::unique_ptr<RPXMLItem> item = TextItem(rpXMLNodeValue(n.get()), &mayBeNull);
        RPNodePtr text;
        // The header stands outside the rows, so the item gets no row number.
        Note(item->Render(output, parent, nullptr, &text));
        if (text) Note(rpXMLAppendChild(parent, text.get()));
        if (settings_->metadataType == 1 && mayBeNull && IsValueEmpty(item.get(), text.get()))
          Note(output->SetAttribute(parent, u"xsi:nil", u"true"));
        break;
      }
      case KV_XML_CDATA: {
        if (!output) break;
        RPStringRef text;
        templateDocument->GetCDATAText(n.get(), &text);
        RPNodePtr copy;
        Note(CDATAItem(text.Str())->Render(output, parent, nullptr, &copy));
        if (copy) Note(rpXMLAppendChild(parent, copy.get()));
        break;
      }
      case KV_XML_PI:
      case KV_XML_COMMENT: {
        if (!output) break;
        RPNodePtr copy;
        if (rpXMLNodeType(n.get()) == KV_XML_PI) output->CreateProcessingInstruction(rpXMLNodeName(n.get()).c_str(),
                                                                                   rpXMLNodeValue(n.get()).c_str(), &copy);
        else output->CreateComment(rpXMLNodeValue(n.get()).c_str(), &copy);
        if (copy) Note(rpXMLAppendChild(parent, copy.get()));
        break;
      }
      default: break;
    }
  }
}

// Builds items without rendering anything. With start it begins at that node and goes on through
// its following siblings, which is how the band and what stands behind it are taken together;
// without it, at the first child of node.
void RPXMLRPTemplateParser::BuildItems(RPXMLElementItem* parent, IKV_XMLNode* node, IKV_XMLNode* start) {
  RPNodePtr n;
  if (start) n.Assign(start);
  else n = rpXMLFirstChild(node);
  for (; n; n = rpXMLNextSibling(n.get())) {
    switch (rpXMLNodeType(n.get())) {
      case KV_XML_ELEMENT: {
        auto item = std::make_unique<RPXMLElementItem>(ElementName(rpXMLNodeName(n.get())));
        BuildItems(item.get(), n.get(), nullptr);
        BuildAttributeItems(item.get(), n.get());
        parent->children.push_back(std::move(item));
        break;
      }
      case KV_XML_TEXT: {
        bool mayBeNull = false;
        parent->children.push_back(TextItem(rpXMLNodeValue(n.get()), &mayBeNull));
        // The mark goes on the element that holds the text, because xsi:nil is an attribute of
        // that element. RenderAttributes reads it for each row.
        if (settings_->metadataType == 1 && mayBeNull) parent->nillable = 1;
        break;
      }
      case KV_XML_CDATA: parent->children.push_back(CDATAItem(rpXMLNodeValue(n.get()))); break;
      case KV_XML_PI:
        parent->children.push_back(
            std::make_unique<RPXMLProcessingInstructionItem>(rpXMLNodeName(n.get()), rpXMLNodeValue(n.get())));
        break;
      case KV_XML_COMMENT: parent->children.push_back(std::make_unique<RPXMLCommentItem>(rpXMLNodeValue(n.get()))); break;
      default: break;
    }
  }
}

void RPXMLRPTemplateParser::BuildAttributeItems(RPXMLElementItem* item, IKV_XMLNode* element) {
  for (const Attribute& a : attributes_of(element)) {
    // The marker steers the export and would otherwise appear in the output of each row.
    if (a.name == u"__kvband" && a.value == u"detail") continue;
    item->attributes.push_back(AttributeItem(a.name, a.value));
  }
}

bool RPXMLRPTemplateParser::IsValueEmpty(const RPXMLItem* item, IKV_XMLNode* node) {
  // Only kinds 100 and 102 can count as empty values. For these a missing node is as empty as a
  // node without text.
  if (!item || (item->GetKind() != 100 && item->GetKind() != 102)) return false;
  return !node || rpXMLNodeValue(node).empty();
}

// Row numbers start at 1. Each top item that is an element (kind 1) starts from r again through
// its own copy, so what one does to the number does not reach the next.
HRESULT RPXMLRPTemplateParser::RenderRows(RPXML* output, IKV_XMLNode* parent) {
  const std::int32_t rows = RowCount();
  for (std::int32_t r = 1; r <= rows && status_ >= 0; ++r) {
    for (auto& top : root_->children) {
      RPNodePtr node;
      Note(top->Render(output, parent, nullptr, &node));
      if (!node) continue;
      Note(rpXMLAppendChild(parent, node.get()));
      if (top->GetKind() != 1) continue;
      auto* element = static_cast<RPXMLElementItem*>(top.get());
      std::int32_t row = r;
      RenderChildren(output, element, node.get(), &row);
    }
  }
  return S_OK;
}

// Renders the content first and the attributes last, because xsi:nil depends on whether the
// content came out empty.
void RPXMLRPTemplateParser::RenderChildren(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element,
                                           std::int32_t* row) {
  const std::int32_t start = *row;
  bool empty = false;
  for (auto& child : item->children) {
    const std::int32_t at = *row;
    RPNodePtr node;
    Note(child->Render(output, element, row, &node));
    if (!node) continue;
    if (child->GetKind() == 1) {
      // The inner element works on a copy taken before the render, so movement inside it does not
      // reach this level.
      std::int32_t inner = at;
      RenderChildren(output, static_cast<RPXMLElementItem*>(child.get()), node.get(), &inner);
    }
    // Emptiness counts only for an element whose one child is the value. Beside other children an
    // empty text does not make it nil.
    if (item->children.size() == 1) empty = IsValueEmpty(child.get(), node.get());
    Note(rpXMLAppendChild(element, node.get()));
  }
  // The row pointer moves only through the values; every value of one row
  // instance is read for the same row.
  *row = start;
  RenderAttributes(output, item, element, empty, start);
}

void RPXMLRPTemplateParser::RenderAttributes(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element, bool empty,
                                             std::int32_t row) {
  for (auto& a : item->attributes) {
    // A copy for each attribute, so that they all read the row the element began with.
    std::int32_t at = row;
    RPNodePtr node;
    Note(a->Render(output, element, &at, &node));
    if (node) Note(output->SetAttributeNode(element, node.get()));
  }
  if (item->nillable && item->children.size() == 1 && empty) output->SetAttribute(element, u"xsi:nil", u"true");
}

HRESULT RPXMLRPTemplateParser::BuildMetadata(RPXML* templateDocument, RPXML*, std::int32_t separate) {
  return rpXMLBuildMetadata(settings_, templateDocument, separate);
}

// ---------------------------------------------------------------- the group parser

RPXMLRPGroupTemplateParser::RPXMLRPGroupTemplateParser(RPXMLExportSettings* settings)
    : RPXMLRPTemplateParser(settings), groupRoot_(std::make_unique<RPXMLElementItem>(settings->templateName.Str())) {}

// Walks like the plain parser but without the extra encodings.
HRESULT RPXMLRPGroupTemplateParser::Process(RPXML* templateDocument) { return Walk(templateDocument, false); }

// The level of the group that starts at the zero-based row index, or -1 when none starts there.
// Level 0 is the one at which RenderGroupRows repeats the header.
std::int32_t RPXMLRPGroupTemplateParser::GroupBreakLevel(std::int32_t index) const {
  const RPGroupBreak* b = rpRowGroupBreak(rpRowSlotAt(instance_, index));
  return b && b->starting ? b->starting->level : -1;
}

void RPXMLRPGroupTemplateParser::ParseRoot(RPXML*, IKV_XMLNode* root) {
  if (!output_) return;
  output_->GetRootElement(&outputRoot_);
  // Repeated headers go below outputRoot_. In a nested report the document's root belongs to the
  // outer report, so the nested one uses its own parent node.
  if (settings_->parentSettings) outputRoot_.Assign(outputParent_.get());
  bool done = false;
  ParseChildren(output_, groupRoot_.get(), root, outputParent_.get(), &done);
}

// Removes the marker from the template document itself. ParseBand calls itself again for the same
// element and relies on the marker being gone then; otherwise it would not end.
bool RPXMLRPGroupTemplateParser::TakeBandAttribute(IKV_XMLNode* element) {
  for (const Attribute& a : attributes_of(element))
    if (rpXMLIsBandMarker(a.name, a.value)) {
      element->RemoveAttributeNode(a.node.get());
      return true;
    }
  return false;
}

// Renders the header for the first group at once and keeps the same items in a tree below
// groupRoot_, from which RenderGroupRows repeats them for later groups. done stops the enclosing
// levels once the band has been dealt with.
void RPXMLRPGroupTemplateParser::ParseChildren(RPXML* output, RPXMLElementItem* parent, IKV_XMLNode* element,
                                               IKV_XMLNode* outputParent, bool* done) {
  for (RPNodePtr n = rpXMLFirstChild(element); n && !*done; n = rpXMLNextSibling(n.get())) {
    switch (rpXMLNodeType(n.get())) {
      case KV_XML_ELEMENT: {
        const std::u16string name = ElementName(rpXMLNodeName(n.get()));
        RPNodePtr out;
        Note(output->CreateElement(name.c_str(), &out));
        if (out) Note(rpXMLAppendChild(outputParent, out.get()));
        auto item = std::make_unique<RPXMLElementItem>(name);
        bool band = false;
        for (const Attribute& a : attributes_of(n.get())) {
          if (rpXMLIsBandMarker(a.name, a.value)) {
            band = true;
            continue;
          }
          std::unique_ptr<RPXMLItem> attribute = AttributeItem(a.name, a.value);
          if (out) {
            if (attribute->GetKind() == 2) {
              Note(output->SetAttribute(out.get(), a.name.c_str(), a.value.c_str()));
            } else {
              RPNodePtr node;
              Note(attribute->Render(output, out.get(), nullptr, &node));
              if (node) Note(output->SetAttributeNode(out.get(), node.get()));
            }
          }
          item->attributes.push_back(std::move(attribute));
        }
        if (band) {
          // n still carries its marker, so ParseBand makes a band item of it. The item and the
          // output element prepared above are dropped, because the rows bring their own.
          ParseBand(root_.get(), element, n.get());
          if (out) outputParent->RemoveChild(out.get());
          // Tells a repeated header which of its elements takes the rows of the new group.
          parent->holdsBand = 1;
          RenderGroupRows(output, outputParent);
          *done = true;
          return;
        }
        RPXMLElementItem* kept = item.get();
        parent->children.push_back(std::move(item));
        if (out) ParseChildren(output, kept, n.get(), out.get(), done);
        break;
      }
      case KV_XML_TEXT: {
        bool mayBeNull = false;
        std::unique_ptr<RPXMLItem> item = TextItem(rpXMLNodeValue(n.get()), &mayBeNull);
        RPNodePtr text;
        Note(item->Render(output, outputParent, nullptr, &text));
        if (text) Note(rpXMLAppendChild(outputParent, text.get()));
        // Marks the kept item for later groups and the output element for this one, which is
        // rendered already.
        if (settings_->metadataType == 1 && mayBeNull) {
          parent->nillable = 1;
          if (IsValueEmpty(item.get(), text.get())) output->SetAttribute(outputParent, u"xsi:nil", u"true");
        }
        parent->children.push_back(std::move(item));
        break;
      }
      case KV_XML_CDATA: {
        std::unique_ptr<RPXMLItem> item = CDATAItem(rpXMLNodeValue(n.get()));
        RPNodePtr node;
        Note(item->Render(output, outputParent, nullptr, &node));
        if (node) Note(rpXMLAppendChild(outputParent, node.get()));
        parent->children.push_back(std::move(item));
        break;
      }
      case KV_XML_PI:
      case KV_XML_COMMENT: {
        std::unique_ptr<RPXMLItem> item;
        if (rpXMLNodeType(n.get()) == KV_XML_PI)
          item = std::make_unique<RPXMLProcessingInstructionItem>(rpXMLNodeName(n.get()), rpXMLNodeValue(n.get()));
        else item = std::make_unique<RPXMLCommentItem>(rpXMLNodeValue(n.get()));
        RPNodePtr node;
        Note(item->Render(output, outputParent, nullptr, &node));
        if (node) Note(rpXMLAppendChild(outputParent, node.get()));
        parent->children.push_back(std::move(item));
        break;
      }
      default: break;
    }
  }
}

// Sorts a band's template into items. An element with a marker becomes a band item whose holder
// takes that element and its following siblings; the holder itself is not written out. Elements
// without a marker are taken with their attributes and children.
void RPXMLRPGroupTemplateParser::ParseBand(RPXMLElementItem* parent, IKV_XMLNode* templateParent,
                                           IKV_XMLNode* start) {
  RPNodePtr n;
  if (start) n.Assign(start);
  else n = rpXMLFirstChild(templateParent);
  for (; n; n = rpXMLNextSibling(n.get())) {
    switch (rpXMLNodeType(n.get())) {
      case KV_XML_ELEMENT: {
        const std::u16string name = ElementName(rpXMLNodeName(n.get()));
        // A band element of its own starts a band template (the first
        // element of a band template is its band element, whose marker
        // was taken already).
        if (TakeBandAttribute(n.get())) {
          ++bandLevel_;
          auto band = std::make_unique<RPXMLElementItem>(name);
          ParseBand(band.get(), templateParent, n.get());
          parent->children.push_back(std::make_unique<RPXMLGroupDetailItem>(this, std::move(band), bandLevel_));
          // The inner call has already gone through the remaining siblings, so going on here would
          // add them twice.
          return;
        }
        auto item = std::make_unique<RPXMLElementItem>(name);
        for (const Attribute& a : attributes_of(n.get())) item->attributes.push_back(AttributeItem(a.name, a.value));
        ParseBand(item.get(), n.get(), nullptr);
        parent->children.push_back(std::move(item));
        break;
      }
      case KV_XML_TEXT: {
        bool mayBeNull = false;
        parent->children.push_back(TextItem(rpXMLNodeValue(n.get()), &mayBeNull));
        if (settings_->metadataType == 1 && mayBeNull) parent->nillable = 1;
        break;
      }
      case KV_XML_CDATA: parent->children.push_back(CDATAItem(rpXMLNodeValue(n.get()))); break;
      case KV_XML_PI:
        parent->children.push_back(
            std::make_unique<RPXMLProcessingInstructionItem>(rpXMLNodeName(n.get()), rpXMLNodeValue(n.get())));
        break;
      case KV_XML_COMMENT: parent->children.push_back(std::make_unique<RPXMLCommentItem>(rpXMLNodeValue(n.get()))); break;
      default: break;
    }
  }
}

// Runs through the rows by zero-based index, while the items take a row number that starts at 1,
// hence i + 1. A band item may use several rows in one call.
HRESULT RPXMLRPGroupTemplateParser::RenderGroupRows(RPXML* output, IKV_XMLNode* parent) {
  const std::int32_t rows = RowCount();
  RPNodePtr current;
  current.Assign(parent);
  for (std::int32_t i = 0; i < rows && status_ >= 0;) {
    // The first row is left out because ParseChildren has already written its header. At a later
    // level 0 break the header is rendered again for row i + 1, and the rows that follow go into
    // its new container.
    if (i > 0 && GroupBreakLevel(i) == 0) {
      detailContainer_.Reset();
      for (auto& item : groupRoot_->children) {
        RPNodePtr node;
        std::int32_t row = i + 1;
        Note(item->Render(output, outputRoot_.get(), &row, &node));
        if (!node) continue;
        Note(rpXMLAppendChild(outputRoot_.get(), node.get()));
        if (item->GetKind() == 1) {
          auto* element = static_cast<RPXMLElementItem*>(item.get());
          if (element->holdsBand) detailContainer_.Assign(node.get());
          RenderHeaderElement(output, element, node.get(), i);
        }
      }
      // When no header element holds the band, the rows go straight below the root. Without header
      // items at all they stay where they were going.
      if (detailContainer_) current.Assign(detailContainer_.get());
      else if (!groupRoot_->children.empty()) current.Assign(outputRoot_.get());
    }
    // On entry this is row i counted from 1; a band item returns the index of the next unread row
    // in it. If a break at index 3 ends the band, row goes in as 1 and comes back as 3, so i moves
    // from 0 to 3. After the last of five rows it is 6, which ends the loop.
    std::int32_t row = i + 1;
    for (auto& item : root_->children) {
      RPNodePtr node;
      Note(item->Render(output, current.get(), &row, &node));
      if (!node) continue;
      Note(rpXMLAppendChild(current.get(), node.get()));
      if (item->GetKind() == 1) RenderDetailElement(output, static_cast<RPXMLElementItem*>(item.get()), node.get(), &row);
    }
    // The next index follows the last row consumed.
    i = row > i ? row : i + 1;
  }
  return S_OK;
}

void RPXMLRPGroupTemplateParser::RenderHeaderElement(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element,
                                                     std::int32_t index) {
  bool empty = false;
  for (auto& child : item->children) {
    RPNodePtr node;
    // Set anew for each child, since a header's values are read from the first row of its group.
    std::int32_t row = index + 1;
    Note(child->Render(output, element, &row, &node));
    if (!node) continue;
    Note(rpXMLAppendChild(element, node.get()));
    if (child->GetKind() == 1) {
      auto* inner = static_cast<RPXMLElementItem*>(child.get());
      // Found again at each repeat, because the container is a new node each time.
      if (inner->holdsBand) detailContainer_.Assign(node.get());
      RenderHeaderElement(output, inner, node.get(), index);
    }
    if (item->children.size() == 1) empty = IsValueEmpty(child.get(), node.get());
  }
  RenderHeaderAttributes(output, item, element, empty, index);
}

void RPXMLRPGroupTemplateParser::RenderHeaderAttributes(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element,
                                                        bool empty, std::int32_t index) {
  RenderAttributes(output, item, element, empty, index + 1);
}

// Unlike RenderChildren this passes the same row pointer down, so rows used up by a nested band
// count for the callers too. The attributes are rendered last but for start: an element that
// covers rows 1 to 3 reads its attributes from row 1.
void RPXMLRPGroupTemplateParser::RenderDetailElement(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element,
                                                     std::int32_t* row) {
  const std::int32_t start = *row;
  bool empty = false;
  for (auto& child : item->children) {
    RPNodePtr node;
    Note(child->Render(output, element, row, &node));
    if (!node) continue;
    Note(rpXMLAppendChild(element, node.get()));
    if (child->GetKind() == 1) RenderDetailElement(output, static_cast<RPXMLElementItem*>(child.get()), node.get(), row);
    if (item->children.size() == 1) empty = IsValueEmpty(child.get(), node.get());
  }
  RenderAttributes(output, item, element, empty, start);
}

// ---------------------------------------------------------------- band templates

HRESULT RPXMLGroupDetailItem::Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) {
  // The instances are appended to parent directly and no node is returned, so the callers' test
  // for a null node passes over this item. Without a row number, as in a header, nothing is
  // rendered.
  if (out) out->Reset();
  if (!row) return S_OK;
  const std::int32_t rows = parser_->RowCount();
  const std::int32_t start = *row - 1;
  for (std::int32_t i = start; i < rows;) {
    // A break at the first row is the one that began this run, so it is not tested. Later a break
    // of this level or an outer one ends the band: with level_ 1, levels 0 and 1 end it and level
    // 2 does not.
    if (i != start) {
      const std::int32_t level = parser_->GroupBreakLevel(i);
      if (level >= 0 && level <= level_) {
        *row = i;
        return S_OK;
      }
    }
    // One instance: the band element and its trailer siblings. Only a
    // nested band moves the row number on; without one an instance is one
    // row.
    std::int32_t n = i + 1;
    for (auto& child : band_->children) {
      RPNodePtr node;
      HRESULT hr = child->Render(xml, parent, &n, &node);
      if (hr >= 0 && node) hr = rpXMLAppendChild(parent, node.get());
      // A failure returns at once and leaves *row as it was.
      if (hr < 0) return hr;
      if (!node) continue;
      if (child->GetKind() == 1)
        parser_->RenderDetailElement(xml, static_cast<RPXMLElementItem*>(child.get()), node.get(), &n);
    }
    // Without a nested band n is still i + 1 and the next row follows. A nested band that stopped
    // at a break has left the index of that row in n, so the loop goes on there.
    i = n;
  }
  *row = rows + 1;
  return S_OK;
}
