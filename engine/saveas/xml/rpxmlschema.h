#pragma once
// The metadata of an XML export, derived from its template: an XML schema
// written as nodes of a document, or a DTD written as text; and the parser
// that makes the separate metadata document.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/saveas/xml/rpxmlexport.h"

struct RPObjectDef;

// One leaf element of the template (an element without element children),
// by its first occurrence.
struct RPXMLSchemaInfo {
  RPObjectDef* object = nullptr;
  std::u16string name;
  std::u16string text;
  bool hasText = false;
  std::vector<std::u16string> attributes;
};

class RPXMLSchema : public RPXMLMetadataWriter {
 public:
  RPXMLSchema(RPInstance* instance, RPXMLExportSettings* settings);
  // flag 0: inside the data document; 1: a document of its own.
  virtual kvp::HRESULT CreateSchemaRoot(std::int32_t flag, RPNodePtr* out) = 0;
  virtual kvp::HRESULT Generate(RPXML* templateDocument, IKV_XMLNode* parent, std::int32_t flag,
                                RPStringRef* out) = 0;
  virtual kvp::HRESULT Finish(std::int32_t flag) = 0;
  virtual kvp::HRESULT SetSchemaLocation(IKV_XMLNode* dataRoot, const char16_t* fileName) = 0;

 protected:
  void CollectLeafElement(IKV_XMLNode* element);
  // Whether the element's parent is the document node.
  static bool IsTemplateRoot(IKV_XMLNode* element);
  bool RepeatsHead() const;
  // Keeps the first failure of a node's creation, which Generate answers.
  void Note(kvp::HRESULT hr) {
    if (hr < 0 && status_ >= 0) status_ = hr;
  }

  kvp::HRESULT status_ = kvp::S_OK;
  RPXML* output_;
  RPInstance* instance_;
  RPXMLExportSettings* settings_;
  std::vector<RPXMLSchemaInfo> leaves_;
  // The elements with element children declared so far.
  std::vector<std::u16string> declared_;
};

class RPXMLSchema2001 final : public RPXMLSchema {
 public:
  RPXMLSchema2001(RPInstance* instance, RPXMLExportSettings* settings);
  kvp::HRESULT CreateSchemaRoot(std::int32_t flag, RPNodePtr* out) override;
  kvp::HRESULT Generate(RPXML* templateDocument, IKV_XMLNode* parent, std::int32_t flag, RPStringRef* out) override;
  kvp::HRESULT Finish(std::int32_t flag) override;
  kvp::HRESULT SetSchemaLocation(IKV_XMLNode* dataRoot, const char16_t* fileName) override;
  void SetNamespace(const RPStringRef& prefix, const RPStringRef& uri);

 private:
  void BuildElement(IKV_XMLNode* element, IKV_XMLNode* parent);
  void AddAttributes(IKV_XMLNode* element, IKV_XMLNode* complexType);
  void AddChildElement(IKV_XMLNode* child, IKV_XMLNode* sequence, const std::u16string& name, std::int32_t mode);
  RPNodePtr Append(IKV_XMLNode* parent, const char16_t* name);
  std::u16string TypeOf(const RPXMLSchemaInfo& leaf) const;
  // A reference to a declaration of this schema.
  std::u16string Qualified(const std::u16string& name) const;

  RPStringRef prefix_, uri_;
  bool qualify_ = false;
};

class RPXMLDTD final : public RPXMLSchema {
 public:
  RPXMLDTD(RPInstance* instance, RPXMLExportSettings* settings);
  kvp::HRESULT CreateSchemaRoot(std::int32_t flag, RPNodePtr* out) override;
  kvp::HRESULT Generate(RPXML* templateDocument, IKV_XMLNode* parent, std::int32_t flag, RPStringRef* out) override;
  kvp::HRESULT Finish(std::int32_t flag) override;
  kvp::HRESULT SetSchemaLocation(IKV_XMLNode* dataRoot, const char16_t* fileName) override;

 private:
  struct ElementRecord {
    std::u16string name;
    bool mixed = false;
    std::int32_t bandIndex = 0;
    std::vector<std::pair<std::u16string, std::int32_t>> children;  // name, occurrence (0 none, 2 "*")
    std::vector<std::u16string> attributes;
  };
  void BuildElement(IKV_XMLNode* element);
  void WriteElementSequence(const std::u16string& name, const std::vector<std::pair<std::u16string, std::int32_t>>& children);
  void WriteElementMixed(const ElementRecord& record);
  void WriteElementWithBand(const ElementRecord& record);
  void WriteAttributeList(const std::u16string& name, const std::vector<std::u16string>& attributes);

  std::u16string text_;
  std::vector<ElementRecord> records_;  // front first
};

// The schema (metadataType 1) or DTD (2) of the settings' export, made
// from the template into the settings' document (separate 0: the data
// document; 1: a document of its own) or their DTD text; the first failure.
kvp::HRESULT rpXMLBuildMetadata(RPXMLExportSettings* settings, RPXML* templateDocument, std::int32_t separate);

// The parser of the separate metadata document.
class RPXMLSchemaRPTemplateParser {
 public:
  explicit RPXMLSchemaRPTemplateParser(RPXMLExportSettings* settings) : settings_(settings) {}
  kvp::HRESULT Prepare(RPXML* templateDocument);
  kvp::HRESULT BuildMetadata(RPXML* templateDocument, RPXML* output);

 private:
  RPXMLExportSettings* settings_;
};

// The schema and DTD documents of an export.
class RPXSDRenderer final : public RPXMLRendererBase {
 public:
  using RPXMLRendererBase::RPXMLRendererBase;
  kvp::HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding) override;
  kvp::HRESULT SaveToString(RPStringRef* out) override;
  kvp::HRESULT Build() override;
};

class RPDTDRenderer final : public RPXMLRendererBase {
 public:
  using RPXMLRendererBase::RPXMLRendererBase;
  kvp::HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding) override;
  kvp::HRESULT SaveToString(RPStringRef* out) override;
  kvp::HRESULT Build() override;
};
