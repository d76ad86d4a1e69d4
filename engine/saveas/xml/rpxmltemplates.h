#pragma once
// The template lists of a report: its XML export templates, its PDF export
// properties and its XHTML export templates on one chain (in that order),
// and its XML import list, whose templates are views of the XML export
// templates. Texts are string objects held with one reference; getters
// hand out the held pointer without adding one.
#include <cstdint>

#include "engine/export.h"
#include "engine/saveas/xml/rpxml.h"

struct RPAttrValue;
class IRP_ImportDataXMLTemplate;

enum : std::int32_t { RP_LIST_XML = 0, RP_LIST_PDF = 1, RP_LIST_XHTML = 2 };

class IRP_DataTemplateList {
 public:
  virtual IRP_DataTemplateList* FindListByKind(std::int32_t kind) = 0;
  virtual void* GetFirstTemplate() = 0;
  // Stores the first template; takes no reference and deletes nothing.
  virtual void SetFirstTemplate(void* first) = 0;
  virtual ISH_String* GetUseTemplateName() = 0;
  virtual ISH_String* GetUseTemplateExpression() = 0;
  virtual void SetUseTemplateName(ISH_String* name) = 0;
  virtual void SetUseTemplateExpression(ISH_String* expression) = 0;
  virtual IRP_DataTemplateList* GetNextList() = 0;
  virtual IRP_DataTemplateList* GetPrevList() = 0;
  virtual void* GetProperties() = 0;
  // Both go along the chain: AddRef adds to this list and the next ones,
  // Release takes from the next ones first; a list at 0 is destroyed.
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;
  virtual ~IRP_DataTemplateList() = default;
  virtual bool IsValidUseTemplate(const RPAttrValue* value) = 0;
};

class IRP_ExportDataXMLTemplateListProp {
 public:
  virtual std::int32_t GetHeadGroups() = 0;
  virtual ISH_String* GetHeadGroupsExpression() = 0;
  virtual void SetHeadGroups(std::int32_t n) = 0;
  virtual void SetHeadGroupsExpression(ISH_String* s) = 0;
  virtual std::int32_t GetIncludeWhitespace() = 0;
  virtual ISH_String* GetIncludeWhitespaceExpression() = 0;
  virtual void SetIncludeWhitespace(std::int32_t n) = 0;
  virtual void SetIncludeWhitespaceExpression(ISH_String* s) = 0;
  virtual std::int32_t GetMetadataType() = 0;
  virtual void SetMetadataType(std::int32_t n) = 0;
  virtual std::int32_t GetSaveMetadata() = 0;
  virtual void SetSaveMetadata(std::int32_t n) = 0;

 protected:
  ~IRP_ExportDataXMLTemplateListProp() = default;
};

class IRP_ExportDataXMLTemplate {
 public:
  // From this template on, the first whose name equals (case-sensitive).
  virtual void FindByName(ISH_String* name, IRP_ExportDataXMLTemplate** out) = 0;
  virtual void GetNext(IRP_ExportDataXMLTemplate** out) = 0;
  virtual void GetPrev(IRP_ExportDataXMLTemplate** out) = 0;
  virtual void InsertAfter(IRP_ExportDataXMLTemplate* t) = 0;
  virtual void InsertBefore(IRP_ExportDataXMLTemplate* t) = 0;
  // Unlinks, destroys and frees this template.
  virtual void Delete() = 0;
  virtual ISH_String* GetName() = 0;
  virtual void SetName(ISH_String* s) = 0;
  virtual ISH_String* GetComment() = 0;
  virtual void SetComment(ISH_String* s) = 0;
  virtual ISH_String* GetXML() = 0;
  virtual void SetXML(ISH_String* s) = 0;
  virtual ISH_String* GetEncoding() = 0;
  virtual void SetEncoding(ISH_String* s) = 0;
  virtual ISH_String* GetPublicId() = 0;
  virtual void SetPublicId(ISH_String* s) = 0;
  virtual ISH_String* GetSystemId() = 0;
  virtual void SetSystemId(ISH_String* s) = 0;
  virtual ISH_String* GetInternalSubset() = 0;
  virtual void SetInternalSubset(ISH_String* s) = 0;
  virtual ISH_String* GetOptions() = 0;
  virtual void SetOptions(ISH_String* s) = 0;
  virtual IRP_ImportDataXMLTemplate* GetImportInterface() = 0;
  virtual void SetNext(IRP_ExportDataXMLTemplate* t) = 0;
  virtual void SetPrev(IRP_ExportDataXMLTemplate* t) = 0;

 protected:
  ~IRP_ExportDataXMLTemplate() = default;
};

// The read-only view of an XML export template that the import list holds.
class IRP_ImportDataXMLTemplate {
 public:
  virtual void FindByName(ISH_String* name, IRP_ImportDataXMLTemplate** out) = 0;
  virtual void GetNext(IRP_ImportDataXMLTemplate** out) = 0;
  virtual void GetPrev(IRP_ImportDataXMLTemplate** out) = 0;
  virtual ISH_String* GetName() = 0;
  virtual ISH_String* GetComment() = 0;
  virtual ISH_String* GetXML() = 0;
  virtual ISH_String* GetEncoding() = 0;
  virtual ISH_String* GetPublicId() = 0;
  virtual ISH_String* GetSystemId() = 0;
  virtual ISH_String* GetInternalSubset() = 0;
  virtual ISH_String* GetOptions() = 0;

 protected:
  ~IRP_ImportDataXMLTemplate() = default;
};

class CRP_DataTemplateList : public IRP_DataTemplateList {
 public:
  explicit CRP_DataTemplateList(std::int32_t kind) : kind_(kind) {}
  ~CRP_DataTemplateList() override = default;

  IRP_DataTemplateList* FindListByKind(std::int32_t kind) override;
  void* GetFirstTemplate() override { return first_; }
  void SetFirstTemplate(void* first) override { first_ = first; }
  ISH_String* GetUseTemplateName() override { return useName_.get(); }
  ISH_String* GetUseTemplateExpression() override { return useExpression_.get(); }
  void SetUseTemplateName(ISH_String* name) override { useName_.Assign(name); }
  void SetUseTemplateExpression(ISH_String* expression) override { useExpression_.Assign(expression); }
  IRP_DataTemplateList* GetNextList() override { return next_; }
  IRP_DataTemplateList* GetPrevList() override { return prev_; }
  void* GetProperties() override { return nullptr; }
  std::int32_t AddRef() override;
  std::int32_t Release() override;
  bool IsValidUseTemplate(const RPAttrValue*) override { return true; }

  // The definition's useTemplate value, split at its first tab into the
  // name and the expression.
  void SetUseTemplate(RPAttrValue* value);
  RPAttrValue* UseTemplateValue() const { return useValue_; }
  std::int32_t Kind() const { return kind_; }
  // Appends a list at the end of the chain.
  void Append(CRP_DataTemplateList* list);

 protected:
  void* first_ = nullptr;
  std::int32_t kind_;
  RPAttrValue* useValue_ = nullptr;
  RPStringRef useName_, useExpression_;
  CRP_DataTemplateList* next_ = nullptr;
  CRP_DataTemplateList* prev_ = nullptr;
  std::int32_t references_ = 1;
};

class CRP_ExportDataXMLTemplateList final : public CRP_DataTemplateList, public IRP_ExportDataXMLTemplateListProp {
 public:
  CRP_ExportDataXMLTemplateList() : CRP_DataTemplateList(RP_LIST_XML) {}
  ~CRP_ExportDataXMLTemplateList() override;

  void* GetProperties() override { return static_cast<IRP_ExportDataXMLTemplateListProp*>(this); }
  bool IsValidUseTemplate(const RPAttrValue* value) override;
  IRP_ExportDataXMLTemplate* First() const { return static_cast<IRP_ExportDataXMLTemplate*>(first_); }

  std::int32_t GetHeadGroups() override { return headGroups_; }
  ISH_String* GetHeadGroupsExpression() override { return headGroupsExpression_.get(); }
  void SetHeadGroups(std::int32_t n) override { headGroups_ = n; }
  void SetHeadGroupsExpression(ISH_String* s) override { headGroupsExpression_.Assign(s); }
  std::int32_t GetIncludeWhitespace() override { return includeWhitespace_; }
  ISH_String* GetIncludeWhitespaceExpression() override { return includeWhitespaceExpression_.get(); }
  void SetIncludeWhitespace(std::int32_t n) override { includeWhitespace_ = n; }
  void SetIncludeWhitespaceExpression(ISH_String* s) override { includeWhitespaceExpression_.Assign(s); }
  std::int32_t GetMetadataType() override { return metadataType_; }
  void SetMetadataType(std::int32_t n) override { metadataType_ = n; }
  std::int32_t GetSaveMetadata() override { return saveMetadata_; }
  void SetSaveMetadata(std::int32_t n) override { saveMetadata_ = n; }

  // The definition's values, split into number and expression.
  void SetHeadGroups(RPAttrValue* value);
  void SetIncludeWhitespace(RPAttrValue* value);
  RPAttrValue* HeadGroupsValue() const { return headGroupsValue_; }
  RPAttrValue* IncludeWhitespaceValue() const { return includeWhitespaceValue_; }
  // Deletes every template of the list.
  void DeleteTemplates();

 private:
  RPAttrValue* headGroupsValue_ = nullptr;
  RPAttrValue* includeWhitespaceValue_ = nullptr;
  std::int32_t headGroups_ = 1;
  std::int32_t includeWhitespace_ = 0;
  std::int32_t metadataType_ = 0;
  std::int32_t saveMetadata_ = 0;
  RPStringRef headGroupsExpression_, includeWhitespaceExpression_;
};

// The import list keeps no template of its own: its first template is the
// import view of the first template of its report's XML export list, looked
// up at each call, so that it follows every change of that list (a later
// export.xml, a designer deleting or inserting templates). A list that
// belongs to no report has none; SetFirstTemplate changes nothing.
class CRP_ImportDataXMLTemplateList final : public CRP_DataTemplateList {
 public:
  CRP_ImportDataXMLTemplateList() : CRP_DataTemplateList(RP_LIST_XML) {}
  void* GetFirstTemplate() override { return First(); }
  void SetFirstTemplate(void*) override {}
  bool IsValidUseTemplate(const RPAttrValue* value) override;
  IRP_ImportDataXMLTemplate* First() const;
  // The report whose export list the list follows; none when the report
  // goes (the list may outlive it through a reference of its own).
  void Follow(RPInstance* owner) { owner_ = owner; }

  // The import trace of the import.xml definition.
  std::int32_t trace = 0;
  RPStringRef traceFile;

 private:
  RPInstance* owner_ = nullptr;
};

// Releases the import list of a report that goes, which no longer follows it.
void rpXMLReleaseImportList(void* list);

// The trace settings of an instance's import list (its importTemplates):
// whether it traces, and the trace file's text (none when not set).
void rpXMLImportTrace(const void* list, std::int32_t* trace, const char16_t** file);

class CRP_ExportDataXMLTemplate final : public IRP_ExportDataXMLTemplate, public IRP_ImportDataXMLTemplate {
 public:
  void FindByName(ISH_String* name, IRP_ExportDataXMLTemplate** out) override;
  void GetNext(IRP_ExportDataXMLTemplate** out) override { *out = next_; }
  void GetPrev(IRP_ExportDataXMLTemplate** out) override { *out = prev_; }
  void InsertAfter(IRP_ExportDataXMLTemplate* t) override;
  void InsertBefore(IRP_ExportDataXMLTemplate* t) override;
  void Delete() override;
  ISH_String* GetName() override { return name_.get(); }
  void SetName(ISH_String* s) override { name_.Assign(s); }
  ISH_String* GetComment() override { return comment_.get(); }
  void SetComment(ISH_String* s) override { comment_.Assign(s); }
  ISH_String* GetXML() override { return xml_.get(); }
  void SetXML(ISH_String* s) override { xml_.Assign(s); }
  ISH_String* GetEncoding() override { return encoding_.get(); }
  void SetEncoding(ISH_String* s) override { encoding_.Assign(s); }
  ISH_String* GetPublicId() override { return publicId_.get(); }
  void SetPublicId(ISH_String* s) override { publicId_.Assign(s); }
  ISH_String* GetSystemId() override { return systemId_.get(); }
  void SetSystemId(ISH_String* s) override { systemId_.Assign(s); }
  ISH_String* GetInternalSubset() override { return internalSubset_.get(); }
  void SetInternalSubset(ISH_String* s) override { internalSubset_.Assign(s); }
  ISH_String* GetOptions() override { return options_.get(); }
  void SetOptions(ISH_String* s) override { options_.Assign(s); }
  IRP_ImportDataXMLTemplate* GetImportInterface() override { return this; }
  void SetNext(IRP_ExportDataXMLTemplate* t) override { next_ = t; }
  void SetPrev(IRP_ExportDataXMLTemplate* t) override { prev_ = t; }

  // The import view.
  void FindByName(ISH_String* name, IRP_ImportDataXMLTemplate** out) override;
  void GetNext(IRP_ImportDataXMLTemplate** out) override { *out = view(next_); }
  void GetPrev(IRP_ImportDataXMLTemplate** out) override { *out = view(prev_); }

 private:
  static IRP_ImportDataXMLTemplate* view(IRP_ExportDataXMLTemplate* t) { return t ? t->GetImportInterface() : nullptr; }

  RPStringRef name_, comment_;
  IRP_ExportDataXMLTemplate* next_ = nullptr;
  IRP_ExportDataXMLTemplate* prev_ = nullptr;
  RPStringRef xml_, encoding_, publicId_, systemId_, internalSubset_, options_;
};

// The number of templates from the given one along the next links.
std::int32_t rpCountXMLTemplates(IRP_ExportDataXMLTemplate* first);
// The XML export list of an instance (a crosstab's source instance's when
// it has one); none.
CRP_ExportDataXMLTemplateList* rpXMLGetExportList(RPInstance* instance);
// The template that the list's useTemplate names for the current row; none.
IRP_ExportDataXMLTemplate* rpXMLGetExportTemplate(RPInstance* instance);
// The instance's import list, none.
CRP_ImportDataXMLTemplateList* rpXMLGetImportList(RPInstance* instance);
// The constant part of a definition value read as a number (leading blanks,
// a sign, digits), its default without a value.
std::int32_t rpXMLValueNumber(const RPAttrValue* value, std::int32_t byDefault);

// The PDF export properties: a list without templates.
class IRP_ExportDataPDFProperties {
 public:
  virtual std::int32_t GetMethod() = 0;
  virtual void SetMethod(std::int32_t n) = 0;
  virtual std::int32_t GetCustomPostScript() = 0;
  virtual ISH_String* GetCustomPostScriptExpression() = 0;
  virtual void SetCustomPostScript(std::int32_t n) = 0;
  virtual void SetCustomPostScriptExpression(ISH_String* s) = 0;
  virtual std::int32_t GetXslfopPrint() = 0;
  virtual ISH_String* GetXslfopPrintExpression() = 0;
  virtual void SetXslfopPrint(std::int32_t n) = 0;
  virtual void SetXslfopPrintExpression(ISH_String* s) = 0;

 protected:
  ~IRP_ExportDataPDFProperties() = default;
};

class CRP_ExportDataPDF final : public CRP_DataTemplateList, public IRP_ExportDataPDFProperties {
 public:
  CRP_ExportDataPDF() : CRP_DataTemplateList(RP_LIST_PDF) {}
  void* GetProperties() override { return static_cast<IRP_ExportDataPDFProperties*>(this); }
  std::int32_t GetMethod() override { return method_; }
  void SetMethod(std::int32_t n) override { method_ = n; }
  std::int32_t GetCustomPostScript() override { return customPostScript_; }
  ISH_String* GetCustomPostScriptExpression() override { return customPostScriptExpression_.get(); }
  void SetCustomPostScript(std::int32_t n) override { customPostScript_ = n; }
  void SetCustomPostScriptExpression(ISH_String* s) override { customPostScriptExpression_.Assign(s); }
  std::int32_t GetXslfopPrint() override { return xslfopPrint_; }
  ISH_String* GetXslfopPrintExpression() override { return xslfopPrintExpression_.get(); }
  void SetXslfopPrint(std::int32_t n) override { xslfopPrint_ = n; }
  void SetXslfopPrintExpression(ISH_String* s) override { xslfopPrintExpression_.Assign(s); }
  // The definition's values, split into number and expression.
  void SetCustomPostScript(RPAttrValue* value);
  void SetXslfopPrint(RPAttrValue* value);
  RPAttrValue* CustomPostScriptValue() const { return customPostScriptValue_; }
  RPAttrValue* XslfopPrintValue() const { return xslfopPrintValue_; }

 private:
  RPAttrValue* customPostScriptValue_ = nullptr;
  RPAttrValue* xslfopPrintValue_ = nullptr;
  std::int32_t method_ = 0;
  std::int32_t customPostScript_ = 0;
  std::int32_t xslfopPrint_ = 0;
  RPStringRef customPostScriptExpression_, xslfopPrintExpression_;
};

class IRP_ExportDataXHTMLTemplate {
 public:
  virtual void FindByName(ISH_String* name, IRP_ExportDataXHTMLTemplate** out) = 0;
  virtual void GetNext(IRP_ExportDataXHTMLTemplate** out) = 0;
  virtual void GetPrev(IRP_ExportDataXHTMLTemplate** out) = 0;
  virtual void InsertAfter(IRP_ExportDataXHTMLTemplate* t) = 0;
  virtual void InsertBefore(IRP_ExportDataXHTMLTemplate* t) = 0;
  virtual void Delete() = 0;
  virtual ISH_String* GetName() = 0;
  virtual void SetName(ISH_String* s) = 0;
  virtual ISH_String* GetComment() = 0;
  virtual void SetComment(ISH_String* s) = 0;
  virtual ISH_String* GetXHTML() = 0;
  virtual void SetXHTML(ISH_String* s) = 0;
  virtual void SetNext(IRP_ExportDataXHTMLTemplate* t) = 0;
  virtual void SetPrev(IRP_ExportDataXHTMLTemplate* t) = 0;

 protected:
  ~IRP_ExportDataXHTMLTemplate() = default;
};

class CRP_ExportDataXHTMLTemplate final : public IRP_ExportDataXHTMLTemplate {
 public:
  void FindByName(ISH_String* name, IRP_ExportDataXHTMLTemplate** out) override;
  void GetNext(IRP_ExportDataXHTMLTemplate** out) override { *out = next_; }
  void GetPrev(IRP_ExportDataXHTMLTemplate** out) override { *out = prev_; }
  void InsertAfter(IRP_ExportDataXHTMLTemplate* t) override;
  void InsertBefore(IRP_ExportDataXHTMLTemplate* t) override;
  void Delete() override;
  ISH_String* GetName() override { return name_.get(); }
  void SetName(ISH_String* s) override { name_.Assign(s); }
  ISH_String* GetComment() override { return comment_.get(); }
  void SetComment(ISH_String* s) override { comment_.Assign(s); }
  ISH_String* GetXHTML() override { return xhtml_.get(); }
  void SetXHTML(ISH_String* s) override { xhtml_.Assign(s); }
  void SetNext(IRP_ExportDataXHTMLTemplate* t) override { next_ = t; }
  void SetPrev(IRP_ExportDataXHTMLTemplate* t) override { prev_ = t; }

 private:
  RPStringRef name_, comment_;
  IRP_ExportDataXHTMLTemplate* next_ = nullptr;
  IRP_ExportDataXHTMLTemplate* prev_ = nullptr;
  RPStringRef xhtml_;
};

class CRP_ExportDataXHTMLTemplateList final : public CRP_DataTemplateList {
 public:
  CRP_ExportDataXHTMLTemplateList() : CRP_DataTemplateList(RP_LIST_XHTML) {}
  ~CRP_ExportDataXHTMLTemplateList() override;
  bool IsValidUseTemplate(const RPAttrValue* value) override;
};

std::int32_t rpCountXHTMLTemplates(IRP_ExportDataXHTMLTemplate* first);
// A new XHTML template list on its own (one reference), none without memory.
CRP_ExportDataXHTMLTemplateList* rpNewXHTMLTemplateList();

// The factories of the outside report designer.
KVPANE_EXTERN_C IRP_ExportDataXMLTemplate* CreateXMLTemplate();
KVPANE_EXTERN_C IRP_DataTemplateList* CreateExportDataList();
KVPANE_EXTERN_C IRP_DataTemplateList* CreateImportDataList();
KVPANE_EXTERN_C IRP_ExportDataXHTMLTemplate* CreateXHTMLTemplate();
