// The XML schema and the DTD of an XML export, from its template.
#include "engine/saveas/xml/rpxmlschema.h"

#include "engine/saveas/xml/rpxmllists.h"

#include <string>

#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"

using kvp::E_FAIL;
using kvp::E_NOTIMPL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// Both URIs are fixed by the XML Schema standard. A processor recognises the xs: and xsi: names by
// these exact strings, so they must not be edited or localised.
constexpr const char16_t* kSchemaNamespace = u"http://www.w3.org/2001/XMLSchema";
constexpr const char16_t* kInstanceNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

// What one pass over the direct children of an element finds. bandIndex is the 1-based position
// among the element children only, and 0 means that no child carries a band marker.
struct Scan {
  std::int32_t elements = 0;
  std::int32_t bandIndex = 0;
  bool text = false;
};

// Band markers steer the layout of the template and are not data, so they are left out here and
// never reach a declared attribute list.
std::vector<std::u16string> plain_attributes(IKV_XMLNode* element) {
  std::vector<std::u16string> out;
  for (const RPXMLAttribute& a : rpXMLAttributes(element))
    if (!rpXMLIsBandMarker(a.name, a.value)) out.push_back(a.name);
  return out;
}

// Looks at direct children only. For the children text, a, b (marked), c it gives elements 3,
// bandIndex 2 and text true. If several children are marked, the last one sets bandIndex.
Scan scan(IKV_XMLNode* element) {
  Scan s;
  for (RPNodePtr c = rpXMLFirstChild(element); c; c = rpXMLNextSibling(c.get())) {
    const std::int32_t type = rpXMLNodeType(c.get());
    if (type == KV_XML_ELEMENT) {
      ++s.elements;
      if (rpXMLHasBandMarker(c.get())) s.bandIndex = s.elements;
    } else if (type == KV_XML_TEXT) {
      s.text = true;
    }
  }
  return s;
}

// Returns null for a type without a mapping, which lets TypeOf go on to its next source instead of
// settling on a wrong type. The results are string literals, so callers may keep the pointer.
const char16_t* type_of_column(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_CHAR: return u"xs:string";
    case RP_TYPE_NUMBER: return u"xs:double";
    case RP_TYPE_DATETIME: return u"xs:dateTime";
    case RP_TYPE_DATE: return u"xs:date";
    case RP_TYPE_TIME: return u"xs:time";
    case RP_TYPE_BLOB: return u"xs:hexBinary";
    case RP_TYPE_BLOB2: return u"xs:string";
    case 9: return u"xs:boolean";
    case RP_TYPE_DECIMAL: return u"xs:decimal";
    case RP_TYPE_REAL: return u"xs:float";
    case RP_TYPE_LONG: return u"xs:int";
    case RP_TYPE_ULONG: return u"xs:unsignedInt";
    default: return nullptr;
  }
}

// The schema type of an expression by its result.
const char16_t* type_of_expression(const RPAttrValue* value) {
  if (!value) return nullptr;
  std::int16_t type = rpExprResultType(rpAsNode(value));
  // The value as a whole is asked first. Its inner expression is consulted only when that gives no
  // known result.
  if (type == RP_RESULT_UNKNOWN && value->expr) type = rpExprResultType(value->expr);
  // The mapping differs from that of the columns: a boolean result is declared as xs:string, and a
  // date result as xs:dateTime rather than xs:date.
  switch (type) {
    case RP_RESULT_BOOLEAN:
    case RP_RESULT_STRING: return u"xs:string";
    case RP_RESULT_NUMBER: return u"xs:double";
    case RP_RESULT_TIME: return u"xs:time";
    case RP_RESULT_DATE: return u"xs:dateTime";
    case RP_RESULT_DECIMAL: return u"xs:decimal";
    default: return nullptr;
  }
}

// Strips spaces only, so tabs and line breaks stay. For "  a b " the first kept index is 2 and the
// last is 4, giving a length of 3 and the text "a b". A text of nothing but spaces becomes empty,
// which TypeOf takes as no name.
std::u16string trimmed(const std::u16string& s) {
  const std::size_t first = s.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return s.substr(first, s.find_last_not_of(u' ') - first + 1);
}

}  // namespace

// ---------------------------------------------------------------- the base

RPXMLSchema::RPXMLSchema(RPInstance* instance, RPXMLExportSettings* settings)
    : output_(settings->xml), instance_(instance), settings_(settings) {}

// An element without a parent is not a root either. Both BuildElement methods use this to limit
// the repeated head to the outermost element.
bool RPXMLSchema::IsTemplateRoot(IKV_XMLNode* element) {
  RPNodePtr parent;
  element->GetParentNode(parent.Out());
  return parent && rpXMLNodeType(parent.get()) == KV_XML_DOCUMENT;
}

// Needs an instance with groups as well as the setting. When true, the children of the template
// root may occur any number of times, except where a band already decides their occurrence.
bool RPXMLSchema::RepeatsHead() const { return instance_ && instance_->groups && settings_->headGroups; }

// Adds one entry to leaves_ per distinct name. The declarations are written later from that list,
// once the whole template has been walked, so a second leaf of the same name adds neither a
// declaration nor its attributes.
void RPXMLSchema::CollectLeafElement(IKV_XMLNode* element) {
  RPXMLSchemaInfo leaf;
  leaf.name = rpXMLNodeName(element);
  for (const RPXMLSchemaInfo& l : leaves_)
    if (l.name == leaf.name) return;
  for (RPNodePtr c = rpXMLFirstChild(element); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_TEXT) continue;
    const std::u16string text = rpXMLNodeValue(c.get());
    if (!leaf.hasText) {
      leaf.text = text;
      leaf.hasText = true;
    }
    leaf.object = rpXMLFindReportObject(instance_, text.c_str());
  }
  // A computed field that only names another object stands for that object.
  if (leaf.object && leaf.object->kind == RP_GOB_COMPUTE) {
    const RPAttrValue* e = static_cast<RPComputeDef*>(leaf.object)->expression;
    // Follows a single step only: if the named object is itself a computed field, it is kept as it
    // is. When nothing is found under that text, the computed field stays and is typed by its own
    // expression.
    if (RPObjectDef* named = e && e->text ? rpXMLFindReportObject(instance_, e->text) : nullptr) leaf.object = named;
  }
  leaf.attributes = plain_attributes(element);
  leaves_.push_back(std::move(leaf));
}

// ---------------------------------------------------------------- XML schema

RPXMLSchema2001::RPXMLSchema2001(RPInstance* instance, RPXMLExportSettings* settings)
    : RPXMLSchema(instance, settings) {}

// Must run before CreateSchemaRoot and Generate, since both read the prefix and URI to place the
// namespace and to decide how references are written.
void RPXMLSchema2001::SetNamespace(const RPStringRef& prefix, const RPStringRef& uri) {
  prefix_ = prefix;
  uri_ = uri;
}

// Creates and attaches a node in one step. A creation that reports success but yields no node
// counts as E_FAIL. Failures go to Note, and the null result tells the caller to skip that part,
// so building goes on while Generate still answers the first failure.
RPNodePtr RPXMLSchema2001::Append(IKV_XMLNode* parent, const char16_t* name) {
  RPNodePtr node;
  HRESULT hr = output_->CreateElement(name, &node);
  if (hr >= 0 && !node) hr = E_FAIL;
  if (hr >= 0) hr = rpXMLAppendChild(parent, node.get());
  Note(hr);
  return hr < 0 ? RPNodePtr() : node;
}

// Yields the node under which Generate puts its declarations. With flag 0 that is a new xs:schema
// inside the data document. Otherwise it is the parent export's output node, or the root that
// Prepare has already created.
HRESULT RPXMLSchema2001::CreateSchemaRoot(std::int32_t flag, RPNodePtr* out) {
  output_ = settings_->xml;
  if (!output_) return E_FAIL;
  const bool withUri = !uri_.Empty();
  if (flag == 0) {
    RPNodePtr schema, dataRoot;
    if (const HRESULT hr = output_->CreateElement(u"xs:schema", &schema); hr < 0) return hr;
    if (!schema) return E_FAIL;
    output_->SetAttribute(schema.get(), u"xmlns:xs", kSchemaNamespace);
    if (withUri) {
      output_->SetAttribute(schema.get(), u"targetNamespace", uri_.Text());
      const std::u16string xmlns = prefix_.Empty() ? u"xmlns" : u"xmlns:" + prefix_.Str();
      output_->SetAttribute(schema.get(), xmlns.c_str(), uri_.Text());
      // With qualified elements, those declared locally inside a type belong to the target
      // namespace just like the top-level ones. Attributes stay unqualified, so the data can write
      // them without a prefix.
      output_->SetAttribute(schema.get(), u"elementFormDefault", u"qualified");
      output_->SetAttribute(schema.get(), u"attributeFormDefault", u"unqualified");
    }
    output_->GetRootElement(&dataRoot);
    if (!dataRoot) return E_FAIL;
    // The schema goes in front of the data, so a reader meets the declarations before the elements
    // they describe.
    if (const HRESULT hr = dataRoot->InsertBefore(schema.get(), rpXMLFirstChild(dataRoot.get()).get(), nullptr);
        hr < 0)
      return hr;
    out->Assign(schema.get());
    return S_OK;
  }
  // A nested export adds to its parent's schema, so the root attributes are not set again here.
  if (settings_->parentSettings) {
    out->Assign(settings_->parentOutputNode.get());
    return S_OK;
  }
  RPNodePtr root;
  output_->GetRootElement(&root);
  if (!root) return E_FAIL;
  output_->SetAttribute(root.get(), u"xmlns:xs", kSchemaNamespace);
  if (withUri) {
    output_->SetAttribute(root.get(), u"targetNamespace", uri_.Text());
    // Here the URI is the default namespace even when a prefix is set. Qualified relies on this
    // when it leaves names bare for a separate schema.
    output_->SetAttribute(root.get(), u"xmlns", uri_.Text());
    output_->SetAttribute(root.get(), u"elementFormDefault", u"qualified");
    output_->SetAttribute(root.get(), u"attributeFormDefault", u"unqualified");
  }
  out->Assign(root.get());
  return S_OK;
}

HRESULT RPXMLSchema2001::SetSchemaLocation(IKV_XMLNode* dataRoot, const char16_t* fileName) {
  RPXML* xml = settings_->xml;
  if (!xml || !dataRoot) return E_FAIL;
  xml->SetAttribute(dataRoot, u"xmlns:xsi", kInstanceNamespace);
  const std::u16string file = fileName ? fileName : u"";
  if (!uri_.Empty()) {
    const std::u16string xmlns = prefix_.Empty() ? u"xmlns" : u"xmlns:" + prefix_.Str();
    xml->SetAttribute(dataRoot, xmlns.c_str(), uri_.Text());
    // The attribute holds a pair of namespace and location separated by a space, for example
    // "urn:a out.xsd". Without a namespace the other attribute is used, which takes the file name
    // alone.
    xml->SetAttribute(dataRoot, u"xsi:schemaLocation", (uri_.Str() + u" " + file).c_str());
  } else if (!file.empty()) {
    xml->SetAttribute(dataRoot, u"xsi:noNamespaceSchemaLocation", file.c_str());
  }
  return S_OK;
}

HRESULT RPXMLSchema2001::Finish(std::int32_t) { return E_NOTIMPL; }

// Tries the sources from most to least certain: the report object found for the leaf, a column
// with the same name as the text, then the text compiled as an expression. The first that yields a
// type wins, and xs:string is the fallback.
std::u16string RPXMLSchema2001::TypeOf(const RPXMLSchemaInfo& leaf) const {
  const RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  if (RPObjectDef* o = leaf.object) {
    if (o->kind == RP_GOB_COLUMN) {
      const std::int16_t column = static_cast<RPColumnDef*>(o)->column;
      // Column numbers start at 1 and must stay below columnCount. The bound protects the array
      // access, and a column outside it falls through to the lookup by name.
      if (t && column > 0 && column < t->columnCount)
        if (const char16_t* type = type_of_column(t->columns[column].type)) return type;
    } else if (o->kind == RP_GOB_COMPUTE) {
      if (const char16_t* type = type_of_expression(static_cast<RPComputeDef*>(o)->expression)) return type;
    }
  }
  const std::u16string name = trimmed(leaf.text);
  for (std::int32_t c = 1; t && !name.empty() && c < t->columnCount; ++c)
    if (t->columns[c].name && name == t->columns[c].name)
      if (const char16_t* type = type_of_column(t->columns[c].type)) return type;
  if (!name.empty() && instance_) {
    RPExprCompileContext* env = instance_->exprContext ? instance_->exprContext : rpExprCreateContext(instance_);
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    if (RPAttrValue* e = env ? rpExprCompile(env, name.c_str(), 175, 0, error) : nullptr) {
      const char16_t* type = type_of_expression(e);
      // The compiled expression is freed before its type is used. That works because the type
      // points to a string literal and not into the expression.
      rpExprFree(instance_, e);
      if (type) return type;
    }
  }
  return u"xs:string";
}

// With the prefix p, row becomes "p:row" when the schema sits inside the data document, and stays
// "row" in a separate one.
std::u16string RPXMLSchema2001::Qualified(const std::u16string& name) const {
  return qualify_ ? prefix_.Str() + u":" + name : name;
}

// Walks the template first, which writes the elements with element children and fills leaves_, and
// then writes the leaves. The lists and status_ are not reset, so each run needs a fresh writer,
// as rpXMLBuildMetadata makes.
HRESULT RPXMLSchema2001::Generate(RPXML* templateDocument, IKV_XMLNode* parent, std::int32_t flag, RPStringRef*) {
  output_ = settings_->xml;
  if (!output_ || !parent) return E_FAIL;
  // Inside the data document the target namespace is declared under the
  // prefix, so references to the schema's own declarations carry it; a
  // schema of its own has the namespace as its default one.
  qualify_ = flag == 0 && !prefix_.Empty() && !uri_.Empty();
  RPNodePtr root;
  templateDocument->GetRootElement(&root);
  if (!root) return E_FAIL;
  BuildElement(root.get(), parent);
  for (const RPXMLSchemaInfo& leaf : leaves_) {
    const std::u16string type = TypeOf(leaf);
    // A leaf with attributes gets a named type instead of an element: price with the attribute cur
    // and decimal content becomes price_type, which extends xs:decimal by cur. AddChildElement
    // builds the same "_type" name, so the two must change together.
    if (!leaf.attributes.empty()) {
      RPNodePtr complexType = Append(parent, u"xs:complexType");
      if (!complexType) continue;
      output_->SetAttribute(complexType.get(), u"name", (leaf.name + u"_type").c_str());
      RPNodePtr content = Append(complexType.get(), u"xs:simpleContent");
      RPNodePtr extension = content ? Append(content.get(), u"xs:extension") : RPNodePtr();
      if (!extension) continue;
      output_->SetAttribute(extension.get(), u"base", type.c_str());
      for (const std::u16string& a : leaf.attributes) {
        RPNodePtr attribute = Append(extension.get(), u"xs:attribute");
        if (!attribute) continue;
        output_->SetAttribute(attribute.get(), u"name", a.c_str());
        output_->SetAttribute(attribute.get(), u"type", u"xs:string");
      }
      continue;
    }
    RPNodePtr element = Append(parent, u"xs:element");
    if (!element) continue;
    output_->SetAttribute(element.get(), u"name", leaf.name.c_str());
    output_->SetAttribute(element.get(), u"type", type.c_str());
    // Without a description of the result set every value may be null.
    output_->SetAttribute(element.get(), u"nillable", u"true");
  }
  return status_;
}

// Writes one top-level declaration per distinct name and recurses into the children.
void RPXMLSchema2001::BuildElement(IKV_XMLNode* e, IKV_XMLNode* parent) {
  const Scan s = scan(e);
  if (s.elements == 0) {
    CollectLeafElement(e);
    return;
  }
  // An element used in more than one place is declared at its first
  // occurrence; the later ones refer to that declaration.
  const std::u16string own = rpXMLNodeName(e);
  for (const std::u16string& d : declared_)
    if (d == own) return;
  // The name is recorded before the recursion, so an element nested in one of the same name is not
  // declared a second time.
  declared_.push_back(own);
  RPNodePtr declaration = Append(parent, u"xs:element");
  if (!declaration) return;
  output_->SetAttribute(declaration.get(), u"name", own.c_str());
  RPNodePtr complexType = Append(declaration.get(), u"xs:complexType");
  if (!complexType) return;
  if (s.text) output_->SetAttribute(complexType.get(), u"mixed", u"true");
  RPNodePtr sequence = Append(complexType.get(), u"xs:sequence");
  if (!sequence) return;
  const bool head = RepeatsHead() && IsTemplateRoot(e);
  RPNodePtr repeated;
  std::int32_t i = 0;
  for (RPNodePtr c = rpXMLFirstChild(e); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_ELEMENT) continue;
    ++i;
    const std::u16string name = rpXMLNodeName(c.get());
    // From the marked child on, the content repeats. If the marked child is the last one, it
    // carries the occurrence itself. Otherwise it and all children after it share a nested
    // sequence, so they repeat as a group and in order: with a, b (marked), c the content is a,
    // then any number of b, c pairs.
    if (s.bandIndex > 0 && i >= s.bandIndex) {
      if (s.bandIndex == s.elements) {
        AddChildElement(c.get(), sequence.get(), name, 2);
      } else {
        if (i == s.bandIndex) {
          repeated = Append(sequence.get(), u"xs:sequence");
          if (repeated) {
            output_->SetAttribute(repeated.get(), u"minOccurs", u"0");
            output_->SetAttribute(repeated.get(), u"maxOccurs", u"unbounded");
          }
        }
        if (repeated) AddChildElement(c.get(), repeated.get(), name, 0);
      }
    } else {
      AddChildElement(c.get(), sequence.get(), name, head ? 2 : 0);
    }
    // The recursion gets the schema node and not the sequence. All declarations thus end up side
    // by side at the top level, where the ref attributes can reach them.
    BuildElement(c.get(), parent);
  }
  // Attributes come last because XML Schema requires them after the sequence within a complexType.
  AddAttributes(e, complexType.get());
}

void RPXMLSchema2001::AddAttributes(IKV_XMLNode* element, IKV_XMLNode* complexType) {
  for (const std::u16string& a : plain_attributes(element)) {
    RPNodePtr attribute = Append(complexType, u"xs:attribute");
    if (!attribute) continue;
    output_->SetAttribute(attribute.get(), u"name", a.c_str());
    output_->SetAttribute(attribute.get(), u"type", u"xs:string");
  }
}

// Writes how a child appears within its parent, while the child's own declaration comes from
// BuildElement or from the leaf loop in Generate. Mode 2 means zero or more, mode 3 one or more,
// and any other mode leaves the default of exactly one.
void RPXMLSchema2001::AddChildElement(IKV_XMLNode* child, IKV_XMLNode* sequence, const std::u16string& name,
                                      std::int32_t mode) {
  RPNodePtr x;
  Note(output_->CreateElement(u"xs:element", &x));
  if (!x) return;
  std::int32_t hasChildren = 0;
  child->HasChildNodes(&hasChildren);
  const bool attributes = rpXMLCountPlainAttributes(child) > 0;
  // A child with attributes and no content at all gets its type written in place, so it needs no
  // reference to a named one.
  if (!hasChildren && attributes) {
    output_->SetAttribute(x.get(), u"name", name.c_str());
    RPNodePtr complexType = Append(x.get(), u"xs:complexType");
    if (complexType) AddAttributes(child, complexType.get());
  } else if (rpXMLCountChildrenOfType(child, KV_XML_ELEMENT) > 0) {
    output_->SetAttribute(x.get(), u"ref", Qualified(name).c_str());
  } else if (attributes) {
    output_->SetAttribute(x.get(), u"name", name.c_str());
    // Refers to the named type that Generate writes for leaves with attributes, for example
    // "p:price_type". The element is declared here by name because such leaves have no top-level
    // element to refer to.
    output_->SetAttribute(x.get(), u"type", Qualified(name + u"_type").c_str());
    output_->SetAttribute(x.get(), u"nillable", u"true");
  } else {
    output_->SetAttribute(x.get(), u"ref", Qualified(name).c_str());
  }
  if (mode == 2 || mode == 3) {
    output_->SetAttribute(x.get(), u"minOccurs", mode == 2 ? u"0" : u"1");
    output_->SetAttribute(x.get(), u"maxOccurs", u"unbounded");
  }
  Note(rpXMLAppendChild(sequence, x.get()));
}

// ---------------------------------------------------------------- DTD

RPXMLDTD::RPXMLDTD(RPInstance* instance, RPXMLExportSettings* settings) : RPXMLSchema(instance, settings) {}

// A DTD is plain text without a root node or a location attribute, so rpXMLBuildMetadata calls
// nothing but Generate on this writer.
HRESULT RPXMLDTD::CreateSchemaRoot(std::int32_t, RPNodePtr*) { return E_NOTIMPL; }
HRESULT RPXMLDTD::Finish(std::int32_t) { return E_NOTIMPL; }
HRESULT RPXMLDTD::SetSchemaLocation(IKV_XMLNode*, const char16_t*) { return E_NOTIMPL; }

// Collects records instead of writing text at once, because a record is complete only after its
// children have been visited. Leaves go to leaves_ and are written after all records.
void RPXMLDTD::BuildElement(IKV_XMLNode* e) {
  const Scan s = scan(e);
  if (s.elements == 0) {
    CollectLeafElement(e);
    return;
  }
  ElementRecord record;
  record.name = rpXMLNodeName(e);
  // An element used in more than one place is declared at its first
  // occurrence.
  for (const std::u16string& d : declared_)
    if (d == record.name) return;
  declared_.push_back(record.name);
  record.mixed = s.text;
  record.bandIndex = s.bandIndex;
  const bool head = RepeatsHead() && IsTemplateRoot(e);
  // Records go in front after their descendants.
  std::vector<ElementRecord> mine;
  for (RPNodePtr c = rpXMLFirstChild(e); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_ELEMENT) continue;
    // Occurrence 2 becomes "*", so with a repeated head the root reads like (a*, b*).
    record.children.emplace_back(rpXMLNodeName(c.get()), head ? 2 : 0);
    BuildElement(c.get());
  }
  record.attributes = plain_attributes(e);
  // Inserting in front after the recursion puts each parent before the elements below it. Siblings
  // come out reversed: a root with the children a and b, both with elements of their own, gives
  // root, b, a.
  records_.insert(records_.begin(), std::move(record));
}

// Writes the children in fixed order, as in <!ELEMENT r (a, b*)>. The leaves use it too, with
// #PCDATA as the only child.
void RPXMLDTD::WriteElementSequence(const std::u16string& name,
                                    const std::vector<std::pair<std::u16string, std::int32_t>>& children) {
  if (children.empty()) return;
  text_ += u"<!ELEMENT " + name + u" (";
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i) text_ += u", ";
    text_ += children[i].first;
    // Indexed by the occurrence. Values outside 1 to 3 add no mark, which also keeps the index
    // within the array.
    static const char16_t* const kMarks[] = {u"", u"?", u"*", u"+"};
    if (children[i].second > 0 && children[i].second < 4) text_ += kMarks[children[i].second];
  }
  text_ += u")>\r\n";
}

// XML allows text mixed with elements only as a repeated choice with #PCDATA first, as in (#PCDATA
// | a | b)*. Order and count of the children cannot be expressed, so the band position plays no
// part here.
void RPXMLDTD::WriteElementMixed(const ElementRecord& r) {
  if (r.children.empty()) return;
  text_ += u"<!ELEMENT " + r.name + u" (#PCDATA | ";
  for (std::size_t i = 0; i < r.children.size(); ++i) {
    if (i) text_ += u" | ";
    text_ += r.children[i].first;
  }
  text_ += u")*>\r\n";
}

// The group opens at the band and runs to the last child: a, b, c with bandIndex 2 gives (a, (b,
// c)*). A single child needs no inner group and becomes (a*).
void RPXMLDTD::WriteElementWithBand(const ElementRecord& r) {
  if (r.children.empty()) return;
  text_ += u"<!ELEMENT " + r.name + u" (";
  if (r.children.size() == 1) {
    text_ += r.children[0].first + u"*)>\r\n";
    return;
  }
  for (std::size_t i = 0; i < r.children.size(); ++i) {
    // bandIndex counts from 1 and i from 0. The closing text after the loop expects exactly one
    // opening here, which holds because bandIndex lies between 1 and the number of children.
    if (static_cast<std::int32_t>(i + 1) == r.bandIndex) text_ += u"(";
    text_ += r.children[i].first;
    if (i + 1 < r.children.size()) text_ += u", ";
  }
  text_ += u")*)>\r\n";
}

// Puts one attribute on each line, and the closing bracket follows the last one. An empty list
// writes nothing, so elements without attributes get no ATTLIST.
void RPXMLDTD::WriteAttributeList(const std::u16string& name, const std::vector<std::u16string>& attributes) {
  if (attributes.empty()) return;
  text_ += u"<!ATTLIST " + name + u"\r\n";
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    text_ += u"\t" + attributes[i] + u" CDATA #REQUIRED";
    if (i + 1 == attributes.size()) text_ += u">";
    text_ += u"\r\n";
  }
}

// No nodes are created, so a missing template root is the only failure. A null out is allowed, and
// the text then stays in the writer.
HRESULT RPXMLDTD::Generate(RPXML* templateDocument, IKV_XMLNode*, std::int32_t, RPStringRef* out) {
  RPNodePtr root;
  templateDocument->GetRootElement(&root);
  if (!root) return E_FAIL;
  BuildElement(root.get());
  for (const ElementRecord& r : records_) {
    // Mixed content is tested first, because an element with text must use the choice form even
    // when it has a band.
    if (r.mixed) WriteElementMixed(r);
    else if (r.bandIndex > 0) WriteElementWithBand(r);
    else WriteElementSequence(r.name, r.children);
    WriteAttributeList(r.name, r.attributes);
  }
  records_.clear();
  for (const RPXMLSchemaInfo& leaf : leaves_) {
    WriteElementSequence(leaf.name, {{u"#PCDATA", 0}});
    WriteAttributeList(leaf.name, leaf.attributes);
  }
  if (out) out->Set(text_);
  return S_OK;
}

// ---------------------------------------------------------------- the separate document

HRESULT RPXMLSchemaRPTemplateParser::Prepare(RPXML* templateDocument) {
  const std::int32_t type = settings_->metadataType;
  if (type != 1 && type != 2) return S_OK;
  settings_->NewDocument();
  // A nested export gets its new document but no root, since its schema is added to the parent's
  // output node.
  if (settings_->parentSettings) return S_OK;
  RPNodePtr templateRoot;
  templateDocument->GetRootElement(&templateRoot);
  // A schema document is rooted at xs:schema, while for a DTD the root takes the name of the
  // template's root. A template without a root therefore fails only for the DTD.
  const std::u16string root = type == 1 ? std::u16string(u"xs:schema") : rpXMLNodeName(templateRoot.get());
  if (root.empty()) return E_FAIL;
  RPXML* xml = settings_->xml;
  RPNodePtr element, document, declaration;
  HRESULT hr = xml->CreateDocument(u"", root.c_str(), root.c_str(), u"", u"", &element);
  if (hr >= 0) hr = xml->GetDocumentNode(&document);
  if (hr >= 0) hr = xml->CreateXMLDeclaration(u"1.0", settings_->encoding.Text(), u"", &declaration);
  if (hr < 0) return hr;
  RPNodePtr doctype = rpXMLFirstChild(document.get());
  // The document type node serves as the anchor that puts the XML declaration at the very start.
  // It can be removed only after this insertion.
  if (declaration) document->InsertBefore(declaration.get(), doctype.get(), nullptr);
  if (doctype && rpXMLNodeType(doctype.get()) == KV_XML_DOCTYPE) document->RemoveChild(doctype.get());
  return S_OK;
}

// Makes a new writer for each call. The settings take it over even when building failed, so a
// caller must go by the result and not by the presence of a writer.
HRESULT rpXMLBuildMetadata(RPXMLExportSettings* settings, RPXML* templateDocument, std::int32_t separate) {
  RPInstance* instance = settings->instance;
  HRESULT hr = S_OK;
  if (settings->metadataType == 1) {
    auto writer = std::make_unique<RPXMLSchema2001>(instance, settings);
    writer->SetNamespace(settings->namespacePrefix, settings->namespaceUri);
    RPNodePtr parent;
    hr = writer->CreateSchemaRoot(separate, &parent);
    // Skipped when no schema root could be made, so that first failure is the one returned.
    if (hr >= 0) hr = writer->Generate(templateDocument, parent.get(), separate, nullptr);
    settings->metadataWriter = std::move(writer);
  } else if (settings->metadataType == 2) {
    auto writer = std::make_unique<RPXMLDTD>(instance, settings);
    hr = writer->Generate(templateDocument, nullptr, separate, &settings->dtdText);
    settings->metadataWriter = std::move(writer);
  }
  return hr;
}

HRESULT RPXMLSchemaRPTemplateParser::BuildMetadata(RPXML* templateDocument, RPXML*) {
  return rpXMLBuildMetadata(settings_, templateDocument, 1);
}

// ---------------------------------------------------------------- renderers

HRESULT RPXSDRenderer::Build() {
  if (settings_->templateText.Empty()) return S_OK;
  // The template document lives only for this call. The writer kept in the settings holds copied
  // names and texts but no template nodes, so it can outlive it.
  RPXML document;
  HRESULT hr = document.LoadString(settings_->templateText.Text());
  if (hr < 0) return hr;
  RPXMLSchemaRPTemplateParser parser(settings_);
  hr = parser.Prepare(&document);
  if (hr < 0) return hr;
  return parser.BuildMetadata(&document, settings_->xml);
}

// A missing document is a failure here, while SaveToString answers success and leaves its output
// untouched.
HRESULT RPXSDRenderer::SaveToFile(const char16_t* fileName, const char16_t* encoding) {
  if (!settings_->xml) return E_FAIL;
  return settings_->xml->SaveToFile(fileName, encoding, settings_->includeWhitespace);
}

HRESULT RPXSDRenderer::SaveToString(RPStringRef* out) {
  if (!settings_->xml) return S_OK;
  return settings_->xml->SaveToString(settings_->includeWhitespace, settings_->encoding.Text(), out);
}

// Takes the same steps as the schema renderer. The metadata type in the settings, not the class of
// the renderer, decides which writer runs, and the DTD ends up in dtdText.
HRESULT RPDTDRenderer::Build() {
  if (settings_->templateText.Empty()) return S_OK;
  RPXML document;
  HRESULT hr = document.LoadString(settings_->templateText.Text());
  if (hr < 0) return hr;
  RPXMLSchemaRPTemplateParser parser(settings_);
  hr = parser.Prepare(&document);
  if (hr < 0) return hr;
  return parser.BuildMetadata(&document, settings_->xml);
}

HRESULT RPDTDRenderer::SaveToFile(const char16_t* fileName, const char16_t* encoding) {
  // One encoding serves both the declaration and the writing of the file, so the two agree. A null
  // or empty argument falls back to the default.
  const std::u16string e = encoding && *encoding ? encoding : kRPXMLDefaultEncoding;
  const std::u16string text =
      u"<?xml version=\"" + settings_->version.Str() + u"\" encoding=\"" + e + u"\"?>" + settings_->dtdText.Str();
  // The document is used only for its file writing, as the content comes from dtdText. One is
  // created when the settings have none.
  if (!settings_->xml) settings_->NewDocument();
  return settings_->xml->WriteTextFile(text.c_str(), fileName, e.c_str());
}

// Names the default encoding in the declaration, whatever the settings say. An empty dtdText still
// yields the declaration line.
HRESULT RPDTDRenderer::SaveToString(RPStringRef* out) {
  const std::u16string text = u"<?xml version=\"" + settings_->version.Str() + u"\" encoding=\"" +
                              kRPXMLDefaultEncoding + u"\"?>" + settings_->dtdText.Str();
  out->Set(text);
  return S_OK;
}
