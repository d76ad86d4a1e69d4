#pragma once
// The text object (kind 7, statement text(...)) and the computed field
// (kind 2, statement compute(...)): their definition records, statement
// parsers, Describe, Modify, writers and geometry.
#include <cstdint>
#include <initializer_list>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpobject.h"

// The text definition (244 bytes in the image).
struct RPTextDef : RPObjectDef {
  RPFontRecord* font;                  // 88
  RPObjectBackground background;       // 92
  RPAttrValue* color;                  // 180
  RPAttrValue* effects[2];             // 184: transparency, blur
  RPAttrValue* alignment;              // 192: 0 left, 1 right, 2 center, 3 justify
  RPAttrValue* border;                 // 196
  RPAttrValue* x;                      // 200
  RPAttrValue* y;                      // 204
  RPAttrValue* height;                 // 208
  RPAttrValue* width;                  // 212
  RPAttrValue* text;                   // 216
  RPHtmlLinkBlock* html;               // 220
  RPAttrValue* htmlValueIsHtml;        // 224
  RPAttrValue* htmlAppendedHtml;       // 228
  RPAttrValue* accessibleName;         // 232
  RPAttrValue* accessibleDescription;  // 236
  std::int32_t accessibleRole;         // 240
};

// The computed-field definition (264 bytes in the image).
struct RPComputeDef : RPObjectDef {
  RPFontRecord* font;                  // 88
  RPObjectBackground background;       // 92
  RPAttrValue* color;                  // 180
  RPAttrValue* effects[2];             // 184
  RPAttrValue* x;                      // 192
  RPAttrValue* y;                      // 196
  RPAttrValue* height;                 // 200
  RPAttrValue* width;                  // 204
  RPAttrValue* format;                 // 208: carries the column type
  RPAttrValue* expression;             // 212
  RPAttrValue* alignment;              // 216
  RPAttrValue* border;                 // 220
  RPHtmlLinkBlock* html;               // 224
  RPAttrValue* htmlValueIsHtml;        // 228
  RPAttrValue* htmlAppendedHtml;       // 232
  std::uint32_t reserved236;           // 236
  std::int16_t number;                 // 240: 1001 on; 0 once the counter reached 32000
  std::int16_t crosstabRepeat;         // 242
  std::int16_t lineRemove;             // 244
  std::int16_t reserved246;            // 246
  std::int16_t multiline;              // 248
  std::int16_t reserved250;            // 250
  RPAttrValue* accessibleName;         // 252
  RPAttrValue* accessibleDescription;  // 256
  std::int32_t accessibleRole;         // 260
};

// Statement parsers (after "text(" / "compute("): 0, or 1 with nothing kept.
std::int16_t rpParseTextGob(RPCompileContext* context);
std::int16_t rpParseComputeGob(RPCompileContext* context);
// Enters both in the compiler's statement table and their makers in the
// object tree.
void rpInstallTextStatements();

extern const RPKeyword rpTextKeywords[31];
extern const RPKeyword rpComputeKeywords[37];

// The column type of a compute expression's result kind, and the word that
// Describe of coltype answers ("?" for a kind settled later).
std::uint8_t rpComputeColumnType(std::int16_t kind);
const char16_t* rpComputeColtypeWord(std::int16_t kind);

// Text-format flags of an alignment for measuring.
std::uint32_t rpAlignmentTextFormat(std::int32_t alignment);

// What the text and the compute share: the attribute groups over the
// record's blocks, made when a record is given.
class RPTextLikeGob : public RPGob {
 public:
  RPTextLikeGob(RPObjectDef* definition, RPFontRecord* font, RPObjectBackground* background,
                RPAttrValue** effects);
  ~RPTextLikeGob() override;
  RPGobGroups Groups() const {
    return RPGobGroups{background, effects, static_cast<RPTooltip*>(tooltip), font};
  }

  RPBackground* background = nullptr;
  RPFont* font = nullptr;
  RPEffects* effects = nullptr;
};

// What the two records hold under the same names (geometry, border, font,
// groups, html and accessibility): the getters, the invalidation and the
// opening and closing of the written statement.
template <typename Record>
class RPTextLikeGobOf : public RPTextLikeGob {
 public:
  explicit RPTextLikeGobOf(Record* definition);
  Record* Def() const { return static_cast<Record*>(definition); }

  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  std::int16_t GetBorder(RPInstance* instance) override;
  void InvalidateAttributes() override;
  void BindAttributeBlock() override;

 protected:
  // "<opening>" then the common attributes and the groups.
  void WriteOpening(RPRequestContext* writer, const char16_t* opening) const;
  // The accessibility attributes and the closing parenthesis.
  void WriteClosing(RPRequestContext* writer) const;
  // Releases the groups' values, the given values (left empty) and the html
  // link block.
  void ReleaseValues(RPRequestContext* request, std::initializer_list<RPAttrValue**> values);
};

extern template class RPTextLikeGobOf<RPTextDef>;
extern template class RPTextLikeGobOf<RPComputeDef>;

class RPTextGob final : public RPTextLikeGobOf<RPTextDef> {
 public:
  explicit RPTextGob(RPTextDef* definition) : RPTextLikeGobOf(definition) {}

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitText(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t NeededHeight(RPInstance* instance) override;
  std::int32_t GetTextAreaWidth(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 244; }

  RPGobFields Fields() const;
};

class RPComputeGob final : public RPTextLikeGobOf<RPComputeDef> {
 public:
  explicit RPComputeGob(RPComputeDef* definition) : RPTextLikeGobOf(definition) {}

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitCompute(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t NeededHeight(RPInstance* instance) override;
  std::int32_t GetTextAreaWidth(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 264; }

  RPGobFields Fields() const;
};

// The rich-text style's writer of its field list (columns are written by
// the column class).
void rpWriteRichTextComputes(RPRequestContext* writer, const RPInstance* instance);
