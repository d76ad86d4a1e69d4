#pragma once
// The user's XHTML template of a report (a template of the report's XHTML
// export definition): a fragment of the shape the generation writes, in
// which the user changed CSS declarations in style attributes, added
// attributes, gave elements ids of their own or put another kind of input
// control in the place of a generated one. The page is generated as usual;
// element by element the parser answers what the template says about the
// template element of the same key (its name, src, id or class) and
// carries the user's changes over to the generated element.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/definition/rprecords.h"
#include "engine/saveas/xml/rpxml.h"

class IRP_ExportDataXHTMLTemplate;

// The result with which a control conversion ends the walk of the
// converted element's following siblings.
inline constexpr kvp::HRESULT RP_XHTML_TEMPLATE_STOP = 0x41C64;

// The template that the report of the instance selects by its useTemplate
// value (a crosstab takes the templates of its source); none.
IRP_ExportDataXHTMLTemplate* rpFindXHTMLTemplate(RPInstance* instance);

class RPXHTMLTemplateParser {
 public:
  explicit RPXHTMLTemplateParser(RPInstance* instance) : instance_(instance) {}
  RPXHTMLTemplateParser(const RPXHTMLTemplateParser&) = delete;
  RPXHTMLTemplateParser& operator=(const RPXHTMLTemplateParser&) = delete;
  virtual ~RPXHTMLTemplateParser() = default;

  // Loads the template's text: S_OK when it is usable.
  virtual kvp::HRESULT Parse(IRP_ExportDataXHTMLTemplate* xhtmlTemplate);
  // The text before "_dataForm" in the root's name; none.
  virtual const char16_t* GetRowpaneName();
  virtual void SetKey(const char16_t* text, std::int32_t inDetail, std::int32_t rowOnPage);
  // The declarations of the matching element's style (for detail objects
  // only on the page's first row).
  virtual kvp::HRESULT LoadStyle();
  // 1 when the matching element has an id, or both a name and a class.
  virtual std::int32_t IsIdentified();
  // A copy of the matching element with the attributes the generation does
  // not own; none when nothing is left.
  virtual kvp::HRESULT GetExtraAttributes(RPNodePtr* out, std::int32_t mode);
  // Applies the copy to the generated element of the page document;
  // RP_XHTML_TEMPLATE_STOP when the control was converted.
  virtual kvp::HRESULT MergeControl(RPXML* page, IKV_XMLNode* generated, IKV_XMLNode* copy);
  // Walks a generated subtree of the page document and applies the
  // template to it.
  virtual kvp::HRESULT ApplyTemplate(RPXML* page, IKV_XMLNode* node);
  kvp::HRESULT ReadRowpaneName();
  // Depth-first search in document order for the element that matches the
  // key under the lookup mode (0 name, src, then id or class; 1 name; 2
  // src; 3 id, or class when there is no id).
  kvp::HRESULT FindElement(IKV_XMLNode* node, RPNodePtr* out, std::int32_t mode);
  void ReportError(std::int32_t messageId);

  // The declarations of LoadStyle, property and value, in their order.
  // The rule store takes entries out as it writes them.
  std::vector<std::pair<std::u16string, std::u16string>> style;
  bool hasStyle = false;
  const std::u16string& Key() const { return key_; }

 private:
  bool Matches(IKV_XMLNode* element, std::int32_t mode);
  std::u16string Attribute(IKV_XMLNode* element, const char16_t* name);

  RPInstance* instance_;
  std::u16string key_;
  bool hasKey_ = false;
  std::unique_ptr<RPXML> document_;
  RPNodePtr match_;
  std::u16string rowpaneName_;
  bool hasRowpaneName_ = false;
  std::u16string errorText_;
  std::int32_t inDetail_ = 1;
  std::int32_t rowOnPage_ = 0;
};
