#pragma once
// The item classes of an XML export template other than the element item.
#include <cstdint>
#include <string>

#include "engine/saveas/xml/rpxmlexport.h"

struct RPAttrValue;

// An attribute node with a text child of the value.
kvp::HRESULT rpXMLAttributeNode(RPXML* xml, const char16_t* name, const char16_t* value, RPNodePtr* out);

class RPXMLAttributeItem final : public RPXMLItem {
 public:
  RPXMLAttributeItem(std::u16string name, std::u16string value) : name_(std::move(name)), value_(std::move(value)) {}
  std::int32_t GetKind() const override { return 2; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  std::u16string name_, value_;
};

class RPXMLCDATASectionItem final : public RPXMLItem {
 public:
  explicit RPXMLCDATASectionItem(std::u16string text) : text_(std::move(text)) {}
  std::int32_t GetKind() const override { return 4; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  std::u16string text_;
};

class RPXMLProcessingInstructionItem final : public RPXMLItem {
 public:
  RPXMLProcessingInstructionItem(std::u16string target, std::u16string data)
      : target_(std::move(target)), data_(std::move(data)) {}
  std::int32_t GetKind() const override { return 7; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  std::u16string target_, data_;
};

class RPXMLCommentItem final : public RPXMLItem {
 public:
  explicit RPXMLCommentItem(std::u16string text) : text_(std::move(text)) {}
  std::int32_t GetKind() const override { return 8; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  std::u16string text_;
};

// The value of a report object as a text node. Each render without a row
// moves a row-valued object to the next row.
class RPXMLRPControlItem : public RPXMLItem {
 public:
  RPXMLRPControlItem(RPXMLRPTemplateParser* parser, RPInstance* instance, RPObjectDef* object, bool schema);
  std::int32_t GetKind() const override { return 100; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;
  void SetExportSettings(RPXMLExportSettings* settings) { settings_ = settings; }
  RPObjectDef* object() const { return object_; }

 protected:
  std::u16string ValueText(RPXML* xml);
  std::u16string ColumnValueText(std::int32_t row);
  std::u16string ComputeValueText(std::int32_t row);
  std::int16_t Column() const;
  void Advance();

  RPXMLRPTemplateParser* parser_;
  RPInstance* instance_;
  RPObjectDef* object_;
  std::int32_t row_ = 1;
  bool schema_;
  RPXMLExportSettings* settings_ = nullptr;
  RPNodePtr parent_;
  // The last value was an infinite or not-a-number number, which has no
  // text that reads back: its render fails.
  bool unwritable_ = false;
};

class RPXMLRPAttributeItem final : public RPXMLRPControlItem {
 public:
  RPXMLRPAttributeItem(RPInstance* instance, RPObjectDef* object, std::u16string name)
      : RPXMLRPControlItem(nullptr, instance, object, false), name_(std::move(name)) {}
  std::int32_t GetKind() const override { return 101; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  std::u16string name_;
};

// The value of a report expression as a text node; a text that does not
// compile is written as it stands.
class RPXMLRPExprTextItem : public RPXMLItem {
 public:
  // The text as an expression; with a column, the text is that data
  // column's name and the item reads the column.
  RPXMLRPExprTextItem(RPInstance* instance, std::u16string text, bool schema, std::int16_t column = 0);
  ~RPXMLRPExprTextItem() override;
  std::int32_t GetKind() const override { return 102; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;
  const std::u16string& text() const { return text_; }

 protected:
  // The text for the row (or the item's own), moving the item on a row.
  std::u16string Text(std::int32_t* row);
  std::u16string ValueText();

  RPInstance* instance_;
  std::u16string text_;
  RPAttrValue* expr_ = nullptr;
  std::int32_t row_ = 1;
  bool schema_;
  bool unwritable_ = false;  // as the report object's item's
};

class RPXMLRPExprAttributeItem final : public RPXMLRPExprTextItem {
 public:
  RPXMLRPExprAttributeItem(RPInstance* instance, std::u16string name, std::u16string text)
      : RPXMLRPExprTextItem(instance, std::move(text), false), name_(std::move(name)) {}
  std::int32_t GetKind() const override { return 103; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  std::u16string name_;
};

class RPXMLRPExprCDATASectionItem final : public RPXMLRPExprTextItem {
 public:
  RPXMLRPExprCDATASectionItem(RPInstance* instance, std::u16string text)
      : RPXMLRPExprTextItem(instance, std::move(text), false) {}
  std::int32_t GetKind() const override { return 104; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;
};

// The band template of one band element (group parser).
class RPXMLGroupDetailItem final : public RPXMLItem {
 public:
  RPXMLGroupDetailItem(RPXMLRPGroupTemplateParser* parser, std::unique_ptr<RPXMLElementItem> band,
                       std::int32_t level)
      : parser_(parser), band_(std::move(band)), level_(level) {}
  std::int32_t GetKind() const override { return 105; }
  kvp::HRESULT Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) override;

 private:
  RPXMLRPGroupTemplateParser* parser_;
  std::unique_ptr<RPXMLElementItem> band_;
  std::int32_t level_;
};
