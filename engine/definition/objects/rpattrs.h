#pragma once
// Attribute groups of graphic objects: the tooltip block of the common
// header, the effects block, and the font record that objects with equal
// fonts share.
//
// Parsers, Describe and Modify answer -1 when the keyword is not the
// group's (a parser puts the token back), 0 when it fails, 1 when done.
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"

// The font record (60 bytes in the image): twelve attribute values, the
// run-time font cache, the changed and shared flags.
enum { RP_FONT_VALUES = 12 };
enum : int {
  RP_FONT_CHARSET = 0, RP_FONT_FACE, RP_FONT_FAMILY, RP_FONT_HEIGHT, RP_FONT_ITALIC, RP_FONT_PITCH,
  RP_FONT_STRIKETHROUGH, RP_FONT_WEIGHT, RP_FONT_WIDTH, RP_FONT_UNDERLINE, RP_FONT_ORIENTATION, RP_FONT_ESCAPEMENT,
};
struct RPFontRecord {
  RPAttrValue* values[RP_FONT_VALUES];  // 0 to 44, by the indices above
  void* cache;                          // 48: run time
  std::int16_t changed;                 // 52
  std::int16_t shared;                  // 54: used by more than one object
  std::int32_t reserved;                // 56
};

// Told when an object's tooltip changed (the control refreshes the tip it
// shows). The base does nothing.
class RPTooltipListener {
 public:
  virtual ~RPTooltipListener() = default;
  virtual void TooltipChanged(RPInstance* instance, RPObjectDef* definition) { (void)instance; (void)definition; }
};
// Installs the listener (none restores the base); answers the previous one.
RPTooltipListener* rpSetTooltipListener(RPTooltipListener* listener);

std::int16_t rpParseTooltip(RPCompileContext* context, RPAttrValue** block);
std::int16_t rpParseEffects(RPCompileContext* context, RPAttrValue** block);
std::int16_t rpParseFont(RPCompileContext* context, RPFontRecord* record);

// The record to keep: an equal candidate (marked shared; the new record and
// its values are freed) or the record itself.
RPFontRecord* rpShareFontRecord(RPCompileContext* context, RPFontRecord* record, RPFontRecord* const* candidates,
                                std::int32_t count);

class RPTooltip : public RPObject {
 public:
  RPTooltip(RPObjectDef* owner, RPAttrValue** block) : owner(owner), block(block) {}
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  RPObjectDef* owner;
  RPAttrValue** block;
};

class RPEffects : public RPObject {
 public:
  RPEffects(RPObjectDef* owner, RPAttrValue** block) : owner(owner), block(block) {}
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  RPObjectDef* owner;
  RPAttrValue** block;  // transparency, blur
};

class RPFont : public RPObject {
 public:
  RPFont(RPObjectDef* owner, RPFontRecord* record) : owner(owner), record(record) {}
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  // A shared record is first copied, in the instance's pool, for this object.
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  // font.orientation is written only when it is not 0.
  void WriteSyntax(RPRequestContext* writer) override;
  RPObjectDef* owner;
  RPFontRecord* record;
};

extern const RPKeyword rpTooltipKeywords[13];
extern const RPKeyword rpFontKeywords[12];
extern const RPKeyword* const rpEffectsKeywords;  // 2 entries

// ---------------------------------------------------------------- background

// The brush of a band (variant 0, no prefix), an object (1, "background.",
// with mode) or a group band (2 "header.", 3 "trailer."; their bands keep
// no mode).
class RPBackground : public RPObject {
 public:
  RPBackground(RPBandDef* band, RPAttrValue** block, std::int16_t variant)
      : band(band), block(block), variant(variant) {}
  RPBackground(RPObjectDef* object, RPAttrValue** mode, RPAttrValue** block)
      : object(object), block(block), mode(mode), variant(1) {}
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;

  RPBandDef* band = nullptr;
  RPObjectDef* object = nullptr;
  RPAttrValue** block;         // the twelve values
  RPAttrValue** mode = nullptr;
  std::int16_t variant;
};

// One prefixed background attribute of an object (variant 1) or a group
// band (2, 3): the value compiled as kind 36.
std::int16_t rpParseBackground(RPCompileContext* context, RPAttrValue** mode, RPAttrValue** block,
                               std::int16_t variant);

// ---------------------------------------------------------------- graph text

// The display attributes of one text element of a graph (84 bytes in the
// image): the font values, 12 run-time bytes, then six values.
struct RPGraphDispBlock {
  RPAttrValue* font[RP_FONT_VALUES];  // by the RP_FONT_ indices
  std::uint8_t runtime[12];
  RPAttrValue* backcolor;          // 60
  RPAttrValue* textcolor;          // 64
  RPAttrValue* alignment;          // 68
  RPAttrValue* format;             // 72
  RPAttrValue* autosize;           // 76
  RPAttrValue* displayexpression;  // 80
};

// The keyword without the graph's prefix: 1 when it is not the group's,
// else the value's error flag (0 read).
std::int16_t rpParseGraphDisp(RPCompileContext* context, const char16_t* keyword, RPGraphDispBlock* block);
// Every set value, each keyword after the prefix (none: no prefix).
void rpWriteGraphDisp(RPRequestContext* writer, const RPGraphDispBlock* block, const char16_t* prefix);

// The 18 attribute names of a display group, without a prefix.
extern const RPKeyword* const rpGraphDispKeywords;
inline constexpr std::int32_t RP_GRAPH_DISP_KEYWORD_COUNT = 18;

class RPGraphDisp : public RPObject {
 public:
  RPGraphDisp(RPObjectDef* owner, RPGraphDispBlock* block) : owner(owner), block(block) {}
  // 0 done, 1 otherwise.
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override { rpWriteGraphDisp(writer, block, nullptr); }
  RPObjectDef* owner;
  RPGraphDispBlock* block;
};
