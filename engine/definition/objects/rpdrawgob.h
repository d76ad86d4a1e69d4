/*
 * Lays out the definition records of the drawing objects and declares the classes that work on
 * them. The numbers after the fields are offsets in an image where a pointer takes 4 bytes. A box,
 * line or picture gob reaches its record through Def(), a typed view of the definition pointer
 * held by its base. Requests enter at the gob's Describe, Modify or WriteSyntax, while the pen and
 * brush keywords have handlers of their own, RPPen and RPBrush, that work on a block inside the
 * record. The picture and the button also have a natural-size rule that changes their own width
 * and height through Modify.
 */
#pragma once
// The drawing objects: line (kind 4), rectangle (5), rounded rectangle (6),
// ellipse (3, statement "ellipse" or "oval") and group box (14), with the
// pen and brush attribute groups of the first four.
#include <cstdint>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"

// The pen block (20 bytes in the image) and the brush block (16 bytes).
struct RPPenBlock {
  // Style, width, color is also the order in which the pen's keywords are written out.
  RPAttrValue* style;
  RPAttrValue* width;  // unit kind 1
  RPAttrValue* color;
  void* cache;         // the drawing pen of the run time
  std::uint32_t changed;
};
struct RPBrushBlock {
  // The hatch is written before the color, as the fields stand here.
  RPAttrValue* hatch;
  RPAttrValue* color;
  void* cache;
  std::uint32_t changed;
};

// Rectangle and ellipse (228 bytes).
struct RPRectDef : RPObjectDef {
  // The block is held by value, so its 20 bytes count in the offsets: 88 + 20 = 108 for the brush,
  // and 108 + 16 = 124 for the background.
  RPPenBlock pen;                  // 88
  RPBrushBlock brush;              // 108
  RPObjectBackground background;   // 124
  RPAttrValue* x;                  // 212
  RPAttrValue* y;                  // 216
  // Height stands before width in the records with a box here, so code that walks the four values
  // as a row from x must take the third as the height.
  RPAttrValue* height;             // 220
  RPAttrValue* width;              // 224
};
// Rounded rectangle (236 bytes).
struct RPRoundRectDef : RPRectDef {
  RPAttrValue* ellipseHeight;      // 228: vertical corner radius
  RPAttrValue* ellipseWidth;       // 232
};
// Line (212 bytes).
struct RPLineDef : RPObjectDef {
  // Background first, then pen (88 + 88 = 176): the reverse of the rectangle. A line record
  // therefore can't be read through RPRectDef.
  RPObjectBackground background;   // 88
  RPPenBlock pen;                  // 176
  // The ends are kept as given, in either order. The left edge and the extent are worked out from
  // them on request, so x1 may be larger than x2.
  RPAttrValue* x1;                 // 196
  RPAttrValue* y1;                 // 200
  RPAttrValue* x2;                 // 204
  RPAttrValue* y2;                 // 208
};
// Group box (232 bytes).
struct RPGroupBoxDef : RPObjectDef {
  RPFontRecord* font;                  // 88
  RPObjectBackground background;       // 92
  RPAttrValue* color;                  // 180
  RPAttrValue* effects[2];             // 184
  // Holds the 4 bytes between the two effects values (184 + 8 = 192) and the border at 196. Taking
  // it out would shift the later fields against the image.
  std::uint32_t reserved192;           // 192
  RPAttrValue* border;                 // 196
  RPAttrValue* x;                      // 200
  RPAttrValue* y;                      // 204
  RPAttrValue* height;                 // 208
  RPAttrValue* width;                  // 212
  RPAttrValue* text;                   // 216
  RPAttrValue* accessibleName;         // 220
  RPAttrValue* accessibleDescription;  // 224
  // A plain number, not an attribute value like its neighbours, so it can't hold an expression.
  std::int32_t accessibleRole;         // 228
  RPHtmlLinkBlock* html;               // not in the image: always none (the text-like base frees it)
};

// The pen and brush groups: parsers, Describe and Modify answer -1 when the
// keyword is not theirs, 0 when it fails, 1 when done.
std::int16_t rpParsePen(RPCompileContext* context, RPPenBlock* block);
// Keep the three answers apart: -1 lets the caller try the keyword on another group, while 0 means
// the keyword was the brush's own and the compile has to stop.
std::int16_t rpParseBrush(RPCompileContext* context, RPBrushBlock* block);

// The pen block lies at 88 in a box record and at 176 in a line record, so the handler is given
// the block's address and needs no knowledge of the record around it.
class RPPen : public RPObject {
 public:
  RPPen(RPObjectDef* owner, RPPenBlock* block) : owner(owner), block(block) {}
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  RPObjectDef* owner;
  // Points to the block and declares no destructor that would free it. The record that holds the
  // block must stay alive as long as this handler is used.
  RPPenBlock* block;
};

class RPBrush : public RPObject {
 public:
  RPBrush(RPObjectDef* owner, RPBrushBlock* block) : owner(owner), block(block) {}
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  RPObjectDef* owner;
  // Borrowed in the same way as the pen's block. Only the box records hold a brush block.
  RPBrushBlock* block;
};

// The bounds here must equal those of the definitions: a keyword added to a table without changing
// its count here gives conflicting declarations wherever both are seen.
extern const RPKeyword rpPenKeywords[3];
extern const RPKeyword rpBrushKeywords[2];
extern const RPKeyword rpRectKeywords[16];
extern const RPKeyword rpEllipseKeywords[16];
extern const RPKeyword rpRoundRectKeywords[18];
extern const RPKeyword rpLineKeywords[16];
extern const RPKeyword rpGroupBoxKeywords[23];

// Rectangle, ellipse and rounded rectangle: one design under three kinds.
class RPBoxGob : public RPGob {
 public:
  explicit RPBoxGob(RPRectDef* definition);
  ~RPBoxGob() override;
  // An unchecked cast to the part the three kinds share. The corner radii need a further cast to
  // RPRoundRectDef, valid only when the record is a rounded rectangle.
  RPRectDef* Def() const { return static_cast<RPRectDef*>(definition); }

  // A gob answers 0 for success, whereas the pen and brush groups answer 1 for done and 0 for
  // failure. A group's answer has to be translated before it is returned from here.
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  // Not inline as in the other gobs, since the visitor method to call depends on which of the
  // three kinds the record has.
  std::int32_t Accept(IRPVisitor* visitor) override;
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  // No single constant fits: a rectangle or ellipse record takes 228 bytes, a rounded rectangle
  // 236.
  std::uint32_t DefinitionSize() const override;
  void InvalidateAttributes() override;

  RPBackground* background = nullptr;
  RPBrush* brush = nullptr;
  RPPen* pen = nullptr;
};

class RPLineGob : public RPGob {
 public:
  explicit RPLineGob(RPLineDef* definition);
  ~RPLineGob() override;
  RPLineDef* Def() const { return static_cast<RPLineDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitLine(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  // The smaller of the two x values: ends at 100 and 20 give 20, whichever is x1.
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  // Counts both end pixels: ends at 100 and 20 give 80 + 1 = 81.
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  // Not simply the four getters in one call: a line from (100, 50) to (20, 10) fills in 20, 10,
  // 100, 40, though its width is 81 and its height 41.
  void GetXAndWidth(RPInstance* instance, std::int32_t out[4]) override;
  std::uint32_t DefinitionSize() const override { return 212; }
  void InvalidateAttributes() override;

  RPBackground* background = nullptr;
  // There is a pen but no brush, in keeping with the statement: brush.color on a line fails to
  // compile.
  RPPen* pen = nullptr;
};

// Keeps including sources from instantiating the template themselves, so one source has to hold
// the explicit instantiation or the link fails.
extern template class RPTextLikeGobOf<RPGroupBoxDef>;

class RPGroupBoxGob final : public RPTextLikeGobOf<RPGroupBoxDef> {
 public:
  explicit RPGroupBoxGob(RPGroupBoxDef* definition) : RPTextLikeGobOf(definition) {}

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitGroupBox(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override { (void)request; }
  // Answers 0 whatever the border attribute holds: a group box compiled with border="2" still
  // gives 0 here.
  std::int16_t GetBorder(RPInstance* instance) override { (void)instance; return 0; }
  // Counts up to the end of accessibleRole (228 + 4) and leaves out html, which sizeof would
  // include.
  std::uint32_t DefinitionSize() const override { return 232; }

  RPGobFields Fields() const;
};

// The picture (kind 0, statement "bitmap"; 168 bytes).
inline constexpr std::uint8_t RP_BITMAP_ORIGINALSIZE = 0x80;
// Unlike the other records here it has no font, pen, brush or background, and its html block does
// belong to the image, at 144.
struct RPBitmapDef : RPObjectDef {
  RPAttrValue* filename;               // 88
  RPAttrValue* x;                      // 92
  RPAttrValue* y;                      // 96
  RPAttrValue* height;                 // 100
  RPAttrValue* width;                  // 104
  RPAttrValue* stretch;                // 108
  RPAttrValue* invert;                 // 112
  RPAttrValue* border;                 // 116
  RPAttrValue* transparentColor;       // 120
  RPAttrValue* effects[2];             // 124
  RPAttrValue* rotation;               // 132
  RPAttrValue* page;                   // 136
  void* image;                         // 140: the loaded image of the run time
  RPHtmlLinkBlock* html;               // 144
  RPAttrValue* htmlAppendedHtml;       // 148
  RPAttrValue* accessibleName;         // 152
  RPAttrValue* accessibleDescription;  // 156
  std::int32_t accessibleRole;         // 160
  std::uint8_t flags;                  // 164: bit 7 originalsize
  std::uint8_t reserved[3];            // 165
};

extern const RPKeyword rpBitmapKeywords[31];

class RPBitmapGob final : public RPGob {
 public:
  explicit RPBitmapGob(RPBitmapDef* definition);
  ~RPBitmapGob() override;
  RPBitmapDef* Def() const { return static_cast<RPBitmapDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  // Without a visitor the answer is 0 and nothing is called.
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitBitmap(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  std::int16_t GetBorder(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 168; }
  void InvalidateAttributes() override;

  RPGobFields Fields() const;
  // With originalsize: the object takes the natural size of its image (plus
  // 5 pixels each way) through Modify requests of its own width and height.
  void FitNaturalSize(RPRequestContext* context);

  RPEffects* effects = nullptr;
  // The rule sends Modify requests to this same object, and Modify is also where a size change
  // arrives. The mark lets the nested calls be told from a request made from outside.
  std::int32_t guard = 0;  // the natural-size rule is running
};

// The button (kind 13; 268 bytes).
inline constexpr std::uint8_t RP_BUTTON_DEFAULTPICTURE = 0x80;
inline constexpr std::uint8_t RP_BUTTON_SUPPRESSEVENTS = 0x40;
inline constexpr std::uint8_t RP_BUTTON_ENABLED = 0x20;
// The same setting has another bit in the picture, 0x80, which on a button means DEFAULTPICTURE.
// The flag constants of the two records can't be exchanged.
inline constexpr std::uint8_t RP_BUTTON_ORIGINALSIZE = 0x10;
struct RPButtonDef : RPObjectDef {
  RPFontRecord* font;                  // 88
  RPObjectBackground background;       // 92
  RPAttrValue* color;                  // 180
  RPAttrValue* effects[2];             // 184
  RPAttrValue* action;                 // 192
  RPAttrValue* border;                 // 196
  RPAttrValue* vtextalign;             // 200
  RPAttrValue* htextalign;             // 204
  RPAttrValue* filename;               // 208
  RPAttrValue* x;                      // 212
  RPAttrValue* y;                      // 216
  RPAttrValue* height;                 // 220
  RPAttrValue* width;                  // 224
  RPAttrValue* text;                   // 228
  RPAttrValue* transparentColor;       // 232
  RPAttrValue* rotation;               // 236
  RPAttrValue* page;                   // 240
  void* picture;                       // 244: the loaded picture of the run time
  std::uint8_t flags;                  // 248
  // Fills 249 to 255, so that accessibleName starts at 256.
  std::uint8_t reserved[7];            // 249
  RPAttrValue* accessibleName;         // 256
  RPAttrValue* accessibleDescription;  // 260
  std::int32_t accessibleRole;         // 264
  RPHtmlLinkBlock* html;               // not in the image: always none (the text-like base frees it)
};

extern const RPKeyword rpButtonKeywords[33];
// The size in pixels of the built-in picture of an action code; false for a
// code without one.
bool rpButtonPictureSize(std::int32_t action, std::int32_t* width, std::int32_t* height);

extern template class RPTextLikeGobOf<RPButtonDef>;

class RPButtonGob final : public RPTextLikeGobOf<RPButtonDef> {
 public:
  explicit RPButtonGob(RPButtonDef* definition) : RPTextLikeGobOf(definition) {}
  ~RPButtonGob() override;  // releases the picture the paint service made

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitButton(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int16_t GetBorder(RPInstance* instance) override { (void)instance; return 0; }
  // The image ends after accessibleRole (264 + 4). The html member behind it is not counted.
  std::uint32_t DefinitionSize() const override { return 268; }
  void InvalidateAttributes() override;

  RPGobFields Fields() const;
  // With originalsize: the button takes its picture's size plus 5 pixels
  // each way (rpButtonFitPicture).
  void FitPicture(RPRequestContext* context);
  // Not zero while FitPicture runs, for the same reason as in the picture: its size requests come
  // back through this object's own Modify.
  std::int32_t guard = 0;
};

// Enters the statements and their object makers.
void rpInstallDrawStatements();
