#pragma once
// The XML export of a report: the export settings, the item tree that a
// template turns into, the template parsers (plain and with groups) and
// the renderers that write the data document.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/saveas/xml/rpxml.h"

struct RPInstance;
struct RPObjectDef;
struct RPAttrValue;
class RPXMLRPTemplateParser;

// The metadata writer of an export (a schema or a DTD), owned by the
// settings.
class RPXMLMetadataWriter {
 public:
  virtual ~RPXMLMetadataWriter() = default;
};

// The context of one XML export.
struct RPXMLExportSettings {
  explicit RPXMLExportSettings(RPInstance* instance);
  ~RPXMLExportSettings();
  RPXMLExportSettings(const RPXMLExportSettings&) = delete;
  RPXMLExportSettings& operator=(const RPXMLExportSettings&) = delete;

  // The output document: a new one, or for a nested report the parent's.
  void NewDocument();
  // "rootname", "prefix" and "uri" of the "schema" elements of a text.
  void ReadSchemaAttributes(const std::u16string& source);

  RPInstance* instance;
  RPXML* xml = nullptr;
  std::unique_ptr<RPXMLMetadataWriter> metadataWriter;
  RPStringRef version;
  RPStringRef encoding;
  RPStringRef templateText;
  RPStringRef schemaLocation;
  RPStringRef rootName;
  RPStringRef namespaceUri;
  RPStringRef namespacePrefix;
  RPStringRef dtdText;
  RPStringRef templateName;
  std::int32_t metadataType = 0;  // 0 none, 1 XML schema, 2 DTD
  std::int32_t saveMetadata = 0;  // 0 in the data document, 1 a document of its own
  std::int32_t headGroups = 1;
  std::int32_t includeWhitespace = 0;
  RPXMLExportSettings* parentSettings = nullptr;
  RPNodePtr parentOutputNode;
  RPNodePtr elementName;
};

// ---------------------------------------------------------------- items

class RPXMLItem {
 public:
  virtual ~RPXMLItem() = default;
  virtual std::int32_t GetKind() const = 0;
  // The node of this item for a row (row: a 1-based row number, or none:
  // the item's own); out may stay empty.
  virtual kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) = 0;
};

using RPXMLItemList = std::vector<std::unique_ptr<RPXMLItem>>;

class RPXMLElementItem : public RPXMLItem {
 public:
  explicit RPXMLElementItem(std::u16string name) : name(std::move(name)) {}
  std::int32_t GetKind() const override { return 1; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

  RPXMLItemList attributes;
  RPXMLItemList children;
  std::int32_t nillable = 0;
  std::u16string name;
  // Group parser: the element holds the outermost band element.
  std::int32_t holdsBand = 0;
};

// The value texts of report objects and expressions.
std::u16string rpXMLFormatDate(const void* shtime);
std::u16string rpXMLFormatDateTime(const void* shtime, bool schema);

// ---------------------------------------------------------------- parsers

class RPXMLRPTemplateParser {
 public:
  explicit RPXMLRPTemplateParser(RPXMLExportSettings* settings);
  virtual ~RPXMLRPTemplateParser();
  virtual kvp::HRESULT Process(RPXML* templateDocument);
  // The schema or DTD of the report into the output document (separate 0)
  // or a document of its own (1).
  virtual kvp::HRESULT BuildMetadata(RPXML* templateDocument, RPXML* output, std::int32_t separate);

  RPXMLExportSettings* settings() const { return settings_; }
  RPInstance* instance() const { return instance_; }
  std::int32_t RowCount() const;
  // Whether a value may be null for the schema's nil rule.
  bool MayBeNull(const RPObjectDef* object) const;
  bool MayBeNull(const std::u16string& expressionText) const;

 protected:
  // Items for a text, an attribute value or a CDATA text of the template.
  std::unique_ptr<RPXMLItem> TextItem(const std::u16string& text, bool* mayBeNull);
  std::unique_ptr<RPXMLItem> AttributeItem(const std::u16string& name, const std::u16string& value);
  std::unique_ptr<RPXMLItem> CDATAItem(const std::u16string& text);
  std::u16string ElementName(const std::u16string& name) const;
  kvp::HRESULT CreateOutputDocument(RPXML* templateDocument, const std::u16string& rootName,
                                    const RPStringRef& version, const RPStringRef& encoding,
                                    const RPStringRef& standalone, const RPStringRef& doctypeName,
                                    RPNodePtr* parent, RPNodePtr* documentNode);
  // Copies the attributes of a template element onto an output element
  // (band markers are left out when dropBands is set; *detail tells
  // whether the element was the detail element).
  void CopyAttributes(IKV_XMLNode* from, IKV_XMLNode* to, bool dropBands, bool* detail);
  void ParseHeader(RPXML* templateDocument, RPXML* output, IKV_XMLNode* node, IKV_XMLNode* parent, bool* done);
  void BuildItems(RPXMLElementItem* parent, IKV_XMLNode* node, IKV_XMLNode* start);
  void BuildAttributeItems(RPXMLElementItem* item, IKV_XMLNode* element);
  kvp::HRESULT RenderRows(RPXML* output, IKV_XMLNode* parent);
  void RenderChildren(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element, std::int32_t* row);
  void RenderAttributes(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element, bool empty, std::int32_t row);
  static bool IsValueEmpty(const RPXMLItem* item, IKV_XMLNode* node);
  // Process's walk of the top-level template nodes; the element step is
  // the parser's own.
  kvp::HRESULT Walk(RPXML* templateDocument, bool extraEncodings);
  virtual void ParseRoot(RPXML* templateDocument, IKV_XMLNode* root);
  bool AcceptEncoding(const RPStringRef& encoding, bool extraEncodings) const;
  // Keeps the first failure of a node's creation or insertion, which
  // Process answers.
  void Note(kvp::HRESULT hr) {
    if (hr < 0 && status_ >= 0) status_ = hr;
  }

  kvp::HRESULT status_ = kvp::S_OK;
  RPXMLExportSettings* settings_;
  RPInstance* instance_;
  std::unique_ptr<RPXMLElementItem> root_;
  RPNodePtr outputParent_;
  RPNodePtr documentNode_;
  RPXML* output_ = nullptr;
  RPStringRef version_, encoding_, standalone_, doctypeName_;
  bool created_ = false;
};

class RPXMLRPGroupTemplateParser final : public RPXMLRPTemplateParser {
 public:
  explicit RPXMLRPGroupTemplateParser(RPXMLExportSettings* settings);
  kvp::HRESULT Process(RPXML* templateDocument) override;

  // The band items render these.
  void RenderDetailElement(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element, std::int32_t* row);
  std::int32_t GroupBreakLevel(std::int32_t index) const;

 private:
  void ParseRoot(RPXML* templateDocument, IKV_XMLNode* root) override;
  void ParseChildren(RPXML* output, RPXMLElementItem* parent, IKV_XMLNode* element, IKV_XMLNode* outputParent,
                     bool* done);
  void ParseBand(RPXMLElementItem* parent, IKV_XMLNode* templateParent, IKV_XMLNode* start);
  kvp::HRESULT RenderGroupRows(RPXML* output, IKV_XMLNode* parent);
  void RenderHeaderElement(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element, std::int32_t index);
  void RenderHeaderAttributes(RPXML* output, RPXMLElementItem* item, IKV_XMLNode* element, bool empty,
                              std::int32_t index);
  // Band attributes of an element: removed from the template, and whether
  // there was one.
  bool TakeBandAttribute(IKV_XMLNode* element);

  std::unique_ptr<RPXMLElementItem> groupRoot_;
  RPNodePtr outputRoot_;
  RPNodePtr detailContainer_;
  std::int32_t bandLevel_ = 0;
};

// ---------------------------------------------------------------- renderers

class RPXMLRendererBase {
 public:
  explicit RPXMLRendererBase(RPXMLExportSettings* settings);
  virtual ~RPXMLRendererBase();
  virtual kvp::HRESULT Render();
  virtual kvp::HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding) = 0;
  virtual kvp::HRESULT SaveToString(RPStringRef* out) = 0;
  virtual kvp::HRESULT Build() = 0;
  virtual void BuildDefaultTemplate(const std::u16string& rootName, RPStringRef* out);

  RPXMLExportSettings* settings() const { return settings_; }

 protected:
  RPInstance* instance_;
  RPXMLExportSettings* settings_;
};

// The data document.
class RPXMLRenderer final : public RPXMLRendererBase {
 public:
  using RPXMLRendererBase::RPXMLRendererBase;
  kvp::HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding) override;
  kvp::HRESULT SaveToString(RPStringRef* out) override;
  kvp::HRESULT Build() override;

 private:
  kvp::HRESULT PrepareDocumentType();
};

// Runs a renderer with the instance's render-state word cleared.
kvp::HRESULT rpXMLRenderGuarded(RPXMLRendererBase* renderer);

// Keeps a copy of the text as the instance's last error text.
void rpXMLKeepErrorText(RPInstance* instance, const char16_t* text);

// The XML save of a report (save-as type 17): 1, -1, or -5 without an
// instance.
std::int32_t rpSaveAsXML(RPInstance* instance, const char16_t* fileName);
// Whether the report's selected export template gives a document type of
// its own (a public identifier, a system identifier or an internal subset).
bool rpXMLTemplateHasDocumentType(RPInstance* instance);
// The same with the export settings given (taken over): with a metadata
// type and external metadata the schema or DTD goes into a file named like
// the data file, which the data document names.
std::int32_t rpSaveAsXMLWith(RPXMLExportSettings* settings, const char16_t* fileName);
