#pragma once
// What the object classes with a keyword table share: the attribute roles
// that their keyword ids stand for, reading a statement's attribute list
// into a parse state (attribute groups first), and Describe and Modify of
// the common and the shared class attributes. Each class gives its table,
// the role of each id and where each role lives in its record.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"

enum class RPAttrRole : std::uint8_t {
  None, Attributes, Type, Name, Band, Visible, Tag, Pointer, Moveable, Resizeable, Hidesnaked, SlideLeft, SlideUp,
  X, Y, Width, Height, Color, Alignment, Border, Text, Expression, Format, Coltype, HeightAutosize, HasMinHeight,
  WidthAutosize, CrosstabRepeat, LineRemove, Multiline, HtmlLink, HtmlLinkTarget, HtmlLinkArgs, HtmlValueIsHtml,
  HtmlAppendedHtml, AccessibleName, AccessibleDescription, AccessibleRole,
};

// The object background block of a class part (88 bytes in the image):
// mode, the twelve values, reserved words.
struct RPObjectBackground {
  RPAttrValue* mode;
  RPAttrValue* values[RP_BAND_BACKGROUND_VALUES];
  std::uint32_t reserved[9];
};

// The values a statement's attribute list gave.
struct RPGobParse {
  char16_t* name;
  RPAttrValue* visible;
  RPAttrValue* tag;
  RPAttrValue* pointer;
  RPBandDef* band;
  std::uint16_t flags;
  bool cursorTracking;
  RPAttrValue* tooltip[RP_TOOLTIP_VALUES];
  RPFontRecord font;
  RPObjectBackground background;
  RPAttrValue* effects[2];
  RPAttrValue* x;
  RPAttrValue* y;
  RPAttrValue* width;
  RPAttrValue* height;
  RPAttrValue* color;
  RPAttrValue* alignment;
  RPAttrValue* border;
  RPAttrValue* text;
  RPAttrValue* expression;
  RPAttrValue* format;
  RPAttrValue* htmlLink;
  RPAttrValue* htmlLinkTarget;
  char16_t* htmlLinkArgs;
  RPAttrValue* htmlValueIsHtml;
  RPAttrValue* htmlAppendedHtml;
  RPAttrValue* accessibleName;
  RPAttrValue* accessibleDescription;
  std::int32_t accessibleRole;
  std::uint16_t crosstabRepeat;
  std::uint16_t lineRemove;
  std::uint16_t multiline;
};

// The attribute groups a class offers its attributes to.
inline constexpr std::uint8_t RP_GROUP_BACKGROUND = 1;
inline constexpr std::uint8_t RP_GROUP_EFFECTS = 2;
inline constexpr std::uint8_t RP_GROUP_TOOLTIP = 4;
inline constexpr std::uint8_t RP_GROUP_FONT = 8;
inline constexpr std::uint8_t RP_GROUPS_TEXTLIKE = 15;

struct RPGobClass {
  const char16_t* typeName;  // the statement keyword
  const RPKeyword* keywords;
  std::int32_t keywordCount;
  const RPAttrRole* roles;  // by keyword id
  std::int32_t roleCount;
  // Width is given unit kind 1 (the rich-text style's computes give none).
  bool widthWithoutUnitInRichText;
  std::uint8_t groups = RP_GROUPS_TEXTLIKE;
};

// An attribute's whole number: the constant it was read with (0 for none),
// and the value its expression gives at the instance's evaluation row.
inline std::int32_t rpAttrConstant(const RPAttrValue* value) { return value ? value->constant.integer : 0; }
std::int32_t rpAttrEval(RPInstance* instance, const RPAttrValue* value);

// Reads the attribute list up to the first token that is not a name. 0, or
// 1 when an attribute fails (what was read stays in the state for
// rpFreeGobParse).
std::int16_t rpParseGobAttrs(RPCompileContext* context, const RPGobClass& cls, RPGobParse* parse);
// The same for a class with keywords of its own: a keyword whose role is
// None is read, after its "=", by `own` (0 read, non-zero failed).
// A class's own attribute groups are offered an attribute after the
// tooltip: -1 not theirs, 0 failed, 1 taken.
using RPOwnAttrParser = std::int16_t (*)(RPCompileContext* context, std::uint16_t id, void* state);
using RPOwnGroupParser = std::int16_t (*)(RPCompileContext* context, void* state);
std::int16_t rpParseGobAttrs(RPCompileContext* context, const RPGobClass& cls, RPGobParse* parse,
                             RPOwnAttrParser own, void* state, RPOwnGroupParser groups = nullptr);
// Frees what the state holds (after a failure).
void rpFreeGobParse(RPCompileContext* context, RPGobParse* parse);
// The common header from the state: name, visible, tag, pointer, tooltip
// block, kind and flags; the cursor-tracking flag of the instance.
void rpFillGobHeader(RPCompileContext* context, const RPGobParse* parse, RPObjectDef* definition, std::int16_t kind);
// The font record of the state, shared with an equal one of the compile.
RPFontRecord* rpTakeFontRecord(RPCompileContext* context, RPGobParse* parse);
// The html block of the state (link, target, argument text and its pairs)
// when html.link or html.linkargs was given; none otherwise (a target alone
// is dropped). Sets the error flag when the arguments do not read.
RPHtmlLinkBlock* rpTakeHtmlBlock(RPCompileContext* context, RPGobParse* parse, std::int16_t* error);

// The places of the shared attributes in a class's record.
struct RPGobFields {
  RPAttrValue** x;
  RPAttrValue** y;
  RPAttrValue** width;
  RPAttrValue** height;
  RPAttrValue** color;
  RPAttrValue** alignment;
  RPAttrValue** border;
  RPAttrValue** text;
  RPHtmlLinkBlock** html;
  RPAttrValue** htmlValueIsHtml;
  RPAttrValue** htmlAppendedHtml;
  RPAttrValue** accessibleName;
  RPAttrValue** accessibleDescription;
  std::int32_t* accessibleRole;
};

// The role of a path in the class table; None when it is not the class's.
RPAttrRole rpGobRole(const RPGobClass& cls, const char16_t* path);
// Describe of a common or shared attribute: 0 answered, 1 failed. The
// attribute groups have been asked before.
std::int16_t rpDescribeGobAttr(RPRequestContext* context, const RPGobClass& cls, RPObjectDef* definition,
                               const RPGobFields& fields, RPAttrRole role);
// Modify of a common or shared attribute after the "=": 0 done, 1 failed.
std::int16_t rpModifyGobAttr(RPRequestContext* context, const RPGobClass& cls, RPObjectDef* definition,
                             const RPGobFields& fields, RPAttrRole role);
// The replacement of an attribute value: repaint, free the old, store the
// new, repaint, dependencies entered again.
void rpReplaceGobValue(RPRequestContext* context, RPObjectDef* definition, RPAttrValue** slot, RPAttrValue* value);

// Frees the values of the tooltip, effects, background and font groups of
// a record (a font record that another object shares keeps its values),
// and compiles them again from their texts.
void rpFreeGobGroupValues(RPRequestContext* context, RPObjectDef* definition, RPFontRecord* font,
                          RPObjectBackground* background, RPAttrValue** effects);
void rpRecompileGobGroupValues(RPInstance* instance, RPObjectDef* definition, RPFontRecord* font,
                               RPObjectBackground* background, RPAttrValue** effects);

// The values (and the font record's height and width) are evaluated again
// on their next read; constants keep their value.
void rpMarkGobForEvaluation(std::initializer_list<RPAttrValue*> values, RPFontRecord* font);

// The attribute groups of a class object, asked in the class's order.
struct RPGobGroups {
  RPBackground* background;
  RPEffects* effects;
  RPTooltip* tooltip;
  RPFont* font;
};
// -1 when no group takes the path, else the group's answer (0 failed, 1 done).
std::int16_t rpGroupsDescribe(RPRequestContext* context, const RPGobGroups& groups, const char16_t* path);
std::int16_t rpGroupsModify(RPRequestContext* context, const RPGobGroups& groups, const char16_t* path);

// html.link, html.linkArgs and html.linkTarget of a block.
void rpWriteHtmlLink(RPRequestContext* writer, const RPHtmlLinkBlock* block);
// Appends a text to the writer's buffer.
void rpGobPut(RPRequestContext* writer, const char16_t* text);

// The display format of a data type when a statement gives none: "[time]",
// "[shortdate] [time]" or "[general]", a shared constant carrying the type.
RPAttrValue* rpDefaultDisplayFormat(RPCompileContext* context, std::uint8_t dataType);

// A zero-filled record of the class in the instance's pool; none when the
// pool refuses.
template <typename T>
T* rpNewGobRecord(RPInstance* instance) {
  auto* d = static_cast<T*>(kvstg_alc(instance->storage, sizeof(T), instance->pool));
  if (d) std::memset(static_cast<void*>(d), 0, sizeof(T));
  return d;
}

// The shared fields of a class whose record names its box x, y, width,
// height, its border and its accessibility fields so.
template <typename D>
RPGobFields rpBoxFields(D* d) {
  return RPGobFields{&d->x,   &d->y,   &d->width, &d->height, nullptr,           nullptr,
                     &d->border, nullptr, nullptr, nullptr,   nullptr,           &d->accessibleName,
                     &d->accessibleDescription, &d->accessibleRole};
}

// Offers a path to an object's tooltip group first: -1 not the group's, 0
// answered or set (a set asks for a repaint), 1 failed.
std::int16_t rpOfferTooltip(RPRequestContext* context, RPObject* tooltip, const char16_t* path, bool modify);
// Releases the values of a definition's tooltip block.
void rpReleaseTooltipValues(RPRequestContext* context, RPObjectDef* definition);

// The text with the syntax escapes (empty for none).
std::u16string rpGobEscaped(RPRequestContext* writer, const char16_t* text);
// "accessiblerole=n " when the role is not 0.
void rpWriteAccessibleRole(RPRequestContext* writer, std::int32_t role);
