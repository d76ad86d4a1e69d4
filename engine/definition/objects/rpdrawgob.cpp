/*
 * Parses, edits, describes, writes back and frees the report objects for boxes, lines, group
 * boxes, pictures and buttons. A statement handler collects attributes in temporary parse state
 * through callbacks, checks that place and band were given, then moves the values into a new
 * record and appends it to its band. Static registrar objects enter the handlers and wrapper
 * makers in shared tables at program start. A wrapper works directly on its record: it offers an
 * attribute path to its groups first, then looks it up in the class's keyword table, whose id
 * leads to an own field or a shared role.
 */
#include "engine/definition/objects/rpdrawgob.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/image/osimage.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/util/rpunits.h"

using R = RPAttrRole;

// ---------------------------------------------------------------- keyword tables

const RPKeyword rpPenKeywords[3] = {{u"PEN.COLOR", 2, 1}, {u"PEN.STYLE", 0, 1}, {u"PEN.WIDTH", 1, 1}};
// The second number is the id a search yields. Here it is not the position in the block: color has
// id 0 although the block keeps hatch first, so brush ids must go through brush_slot.
const RPKeyword rpBrushKeywords[2] = {{u"BRUSH.COLOR", 0, 1}, {u"BRUSH.HATCH", 1, 1}};

// The second number indexes the role table of the class, so both tables must change together: X
// has id 6 here and kRectRoles[6] is R::X. The names stand in ascending order, and the count in
// the class record has to match the number of entries.
const RPKeyword rpRectKeywords[16] = {
    {u"ATTRIBUTES", 0, 1}, {u"BAND", 3, 1},      {u"HEIGHT", 8, 1},    {u"HIDESNAKED", 14, 0},
    {u"MOVEABLE", 11, 1},  {u"NAME", 1, 1},      {u"POINTER", 2, 1},   {u"RESIZEABLE", 10, 1},
    {u"SLIDELEFT", 12, 1}, {u"SLIDEUP", 13, 1},  {u"TAG", 4, 1},       {u"TYPE", 5, 1},
    {u"VISIBLE", 15, 1},   {u"WIDTH", 9, 1},     {u"X", 6, 1},         {u"Y", 7, 1},
};
// These are the rectangle's words under other ids: HEIGHT is 3 here but 8 there. An id therefore
// means something only together with the table it came from, and the two classes cannot share one
// role table.
const RPKeyword rpEllipseKeywords[16] = {
    {u"ATTRIBUTES", 0, 1}, {u"BAND", 6, 1},      {u"HEIGHT", 3, 1},    {u"HIDESNAKED", 14, 0},
    {u"MOVEABLE", 11, 1},  {u"NAME", 4, 1},      {u"POINTER", 5, 1},   {u"RESIZEABLE", 10, 1},
    {u"SLIDELEFT", 12, 1}, {u"SLIDEUP", 13, 1},  {u"TAG", 7, 1},       {u"TYPE", 8, 1},
    {u"VISIBLE", 15, 1},   {u"WIDTH", 9, 1},     {u"X", 1, 1},         {u"Y", 2, 1},
};
// Ids 12 and 13 are the corner ellipse here, while the rectangle and ellipse tables use them for
// SLIDELEFT and SLIDEUP. Code that tests for 12 or 13 has to check the kind first.
const RPKeyword rpRoundRectKeywords[18] = {
    {u"ATTRIBUTES", 0, 1},  {u"BAND", 3, 1},       {u"ELLIPSEHEIGHT", 12, 1}, {u"ELLIPSEWIDTH", 13, 1},
    {u"HEIGHT", 10, 1},     {u"HIDESNAKED", 16, 0}, {u"MOVEABLE", 7, 1},      {u"NAME", 1, 1},
    {u"POINTER", 2, 1},     {u"RESIZEABLE", 6, 1},  {u"SLIDELEFT", 14, 1},    {u"SLIDEUP", 15, 1},
    {u"TAG", 4, 1},         {u"TYPE", 5, 1},        {u"VISIBLE", 17, 1},      {u"WIDTH", 11, 1},
    {u"X", 8, 1},           {u"Y", 9, 1},
};
// The end points carry consecutive ids in the order X1 6, Y1 7, X2 8, Y2 9. The line code
// subtracts 6 to get an index from 0 to 3 and takes an even index as horizontal, so these four
// numbers must stay together and in this order.
const RPKeyword rpLineKeywords[16] = {
    {u"ATTRIBUTES", 0, 1}, {u"BAND", 3, 1},     {u"HIDESNAKED", 14, 0}, {u"MOVEABLE", 11, 1},
    {u"NAME", 1, 1},       {u"POINTER", 2, 1},  {u"RESIZEABLE", 10, 1}, {u"SLIDELEFT", 12, 1},
    {u"SLIDEUP", 13, 1},   {u"TAG", 4, 1},      {u"TYPE", 5, 1},        {u"VISIBLE", 15, 1},
    {u"X1", 6, 1},         {u"X2", 8, 1},       {u"Y1", 7, 1},          {u"Y2", 9, 1},
};
// The ids run from 0 to 23 with 17 left out. That is why 23 keywords go with a role table of 24
// entries.
const RPKeyword rpGroupBoxKeywords[23] = {
    {u"ACCESSIBLEDESCRIPTION", 1, 1}, {u"ACCESSIBLENAME", 2, 1}, {u"ACCESSIBLEROLE", 3, 1}, {u"ATTRIBUTES", 4, 1},
    {u"BAND", 13, 1},                 {u"BORDER", 0, 1},         {u"COLOR", 6, 1},          {u"HEIGHT", 10, 1},
    {u"HIDESNAKED", 11, 0},           {u"MOVEABLE", 16, 1},      {u"NAME", 5, 1},           {u"POINTER", 7, 1},
    {u"RESIZEABLE", 14, 1},           {u"RIGHTTOLEFT", 15, 1},   {u"SLIDELEFT", 21, 1},     {u"SLIDEUP", 22, 1},
    {u"TAG", 18, 1},                  {u"TEXT", 19, 1},          {u"TYPE", 20, 1},          {u"VISIBLE", 23, 1},
    {u"WIDTH", 12, 1},                {u"X", 8, 1},              {u"Y", 9, 1},
};

namespace {

// Roles by id of each table; None for the class's own keywords.
constexpr RPAttrRole kRectRoles[16] = {R::Attributes, R::Name, R::Pointer, R::Band, R::Tag, R::Type, R::X, R::Y,
                                       R::Height, R::Width, R::Resizeable, R::Moveable, R::SlideLeft, R::SlideUp,
                                       R::Hidesnaked, R::Visible};
constexpr RPAttrRole kEllipseRoles[16] = {R::Attributes, R::X, R::Y, R::Height, R::Name, R::Pointer, R::Band, R::Tag,
                                          R::Type, R::Width, R::Resizeable, R::Moveable, R::SlideLeft, R::SlideUp,
                                          R::Hidesnaked, R::Visible};
// The two None entries, 12 and 13, are the corner ellipse sizes. They have no shared role, so
// parsing, Describe and Modify pick them out by id before a role is used.
constexpr RPAttrRole kRoundRectRoles[18] = {R::Attributes, R::Name, R::Pointer, R::Band, R::Tag, R::Type,
                                            R::Resizeable, R::Moveable, R::X, R::Y, R::Height, R::Width, R::None,
                                            R::None, R::SlideLeft, R::SlideUp, R::Hidesnaked, R::Visible};
// The None entries at 6 to 9 are the four end coordinates, which the line reads and changes
// itself. A line has no X, Y, HEIGHT or WIDTH role at all.
constexpr RPAttrRole kLineRoles[16] = {R::Attributes, R::Name, R::Pointer, R::Band, R::Tag, R::Type, R::None,
                                       R::None, R::None, R::None, R::Resizeable, R::Moveable, R::SlideLeft,
                                       R::SlideUp, R::Hidesnaked, R::Visible};
// None stands at 15 for RIGHTTOLEFT, a flag bit handled by hand, and at 17 to fill the unused id.
// Without the filler the later roles would shift: TAG has id 18 and must find R::Tag there.
constexpr RPAttrRole kGroupBoxRoles[24] = {R::Border, R::AccessibleDescription, R::AccessibleName, R::AccessibleRole,
                                           R::Attributes, R::Name, R::Color, R::Pointer, R::X, R::Y, R::Height,
                                           R::Hidesnaked, R::Width, R::Band, R::Resizeable, R::None, R::Moveable,
                                           R::None, R::Tag, R::Text, R::Type, R::SlideLeft, R::SlideUp, R::Visible};

// Pen and brush are not in this mask. The shapes add them through the parse_groups callback, which
// is handed to rpParseGobAttrs beside the class record.
constexpr std::uint8_t kBoxGroups = RP_GROUP_BACKGROUND | RP_GROUP_TOOLTIP;

const RPGobClass kRectClass{u"rectangle", rpRectKeywords, 16, kRectRoles, 16, false, kBoxGroups};
const RPGobClass kEllipseClass{u"ellipse", rpEllipseKeywords, 16, kEllipseRoles, 16, false, kBoxGroups};
const RPGobClass kRoundRectClass{u"roundrectangle", rpRoundRectKeywords, 18, kRoundRectRoles, 18, false, kBoxGroups};
const RPGobClass kLineClass{u"line", rpLineKeywords, 16, kLineRoles, 16, false, kBoxGroups};
const RPGobClass kGroupBoxClass{u"groupbox", rpGroupBoxKeywords, 23, kGroupBoxRoles, 24, false, RP_GROUPS_TEXTLIKE};

// Other kinds fall back to the rectangle. A new shape kind without a case here would be parsed and
// searched with the rectangle's keywords and ids.
const RPGobClass& class_of(std::int16_t kind) {
  switch (kind) {
    case RP_GOB_ELLIPSE: return kEllipseClass;
    case RP_GOB_ROUNDRECTANGLE: return kRoundRectClass;
    case RP_GOB_LINE: return kLineClass;
    case RP_GOB_GROUPBOX: return kGroupBoxClass;
    default: return kRectClass;
  }
}


// A quoted number attribute of the unit kind, shared when constant.
bool read_length(RPCompileContext* c, RPAttrValue** slot, std::int16_t unit) {
  // A failed parse returns before the slot is touched, so an earlier value stays there and the
  // caller's cleanup still finds it.
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_NUMATTR);
  if (error || !node) return false;
  // The unit is set on the fresh node, before sharing. Afterwards the pointer may stand for a node
  // that other attributes use as well, and writing a unit there would change them too.
  if (unit) node->unitKind = unit;
  node = rpShareConstExpr(c, node);
  // When an attribute is given twice, the value from the first time is freed here and the last one
  // wins.
  rpFreeExpr(c, *slot);
  *slot = node;
  return true;
}

// The group reader over a block of number attributes of a keyword table:
// -1 when the next name is not one of its keywords (put back).
std::int16_t parse_block(RPCompileContext* c, const RPKeyword* table, std::int32_t count, RPAttrValue** values,
                         std::int32_t widthId) {
  // Three answers are possible: -1 when the word belongs to another group, 0 when it is ours but
  // its value could not be read, and 1 when the value was stored. Callers go on to the next group
  // on -1 alone.
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) return -1;
  const std::uint16_t id = rpKeywordSearch(w->text, table, count);
  if (id == RP_KEYWORD_NONE) {
    // Putting the word back is what makes -1 usable: the next group, or the class itself, has to
    // read the same token again.
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
    return -1;
  }
  rpReleaseToken(c, w);
  if (!rpAcceptEquals(c)) return 0;
  // The id is used directly as an index into the values, so this reader suits blocks whose table
  // ids are storage positions. For the pen, widthId is 1: PEN.WIDTH gets the horizontal unit,
  // while style 0 and color 2 get none.
  return read_length(c, &values[id], id == widthId ? RP_UNIT_HORIZONTAL : RP_UNIT_NONE) ? 1 : 0;
}

// Describe and Modify of a block group.
std::int16_t describe_block(RPRequestContext* c, const RPKeyword* table, std::int32_t count, RPAttrValue* const* values,
                            const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, table, count);
  // The path is foreign to this group, so -1 lets the caller try the next one. A known name is
  // answered with 1 even when there is no constant to tell.
  if (id == RP_KEYWORD_NONE) return -1;
  // A value computed per row has no constant to tell.
  rpSynPutConstant(c, values[id] && values[id]->expr ? nullptr : values[id], u"?");
  return 1;
}

// Answers like parse_block: -1 for a foreign path, 0 for a known path with a bad value, 1 for a
// change. The owner is the definition record that holds the block, and the replacement of the
// value is made on its behalf.
std::int16_t modify_block(RPRequestContext* c, RPObjectDef* owner, const RPKeyword* table, std::int32_t count,
                          RPAttrValue** values, std::uint32_t* changed, void** cache, std::int32_t widthId,
                          const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, table, count);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
  // Leaving here keeps the old value, the cached drawing object and the changed mark as they were,
  // so a mistyped value has no effect on what is drawn.
  if (error || !node) return 0;
  if (id == widthId) node->unitKind = RP_UNIT_HORIZONTAL;
  *cache = nullptr;  // the drawing object is made again from the new value
  *changed = 1;
  rpReplaceGobValue(c, owner, &values[id], node);
  if (id == widthId) c->followUp.repaint = 1;
  return 1;
}

// Each pair names a position in the values and the word to write for it. The order of the pairs is
// the order of the output, which may therefore differ from the order of storage.
void write_block(RPRequestContext* w, RPAttrValue* const* values, std::initializer_list<std::pair<int, const char16_t*>> order) {
  for (const auto& [index, word] : order) rpSynPutQuoted(w, values[index], word);
}

// The pen block as an array of its values.
RPAttrValue** pen_values(RPPenBlock* b) { return &b->style; }

}  // namespace

// ---------------------------------------------------------------- pen and brush

static_assert(offsetof(RPPenBlock, color) == offsetof(RPPenBlock, style) + 2 * sizeof(RPAttrValue*));

namespace {

// The brush block keeps hatch first; its table numbers color 0 and hatch 1.
RPAttrValue** brush_slot(RPBrushBlock* b, std::uint16_t id) { return id == 0 ? &b->color : &b->hatch; }

}  // namespace

// The pen's ids equal the positions in its block: style 0, width 1, color 2. That lets the three
// pointers be used as one array starting at style. The static_assert above checks that color lies
// two pointers after style; a reordered block would need new ids in the table too.
std::int16_t rpParsePen(RPCompileContext* c, RPPenBlock* b) { return parse_block(c, rpPenKeywords, 3, pen_values(b), 1); }

// Repeats the steps of parse_block because brush ids are not storage positions: BRUSH.COLOR is id
// 0 but belongs in the second slot, which brush_slot sorts out. The answers -1, 0 and 1 mean the
// same, and neither value gets a unit.
std::int16_t rpParseBrush(RPCompileContext* c, RPBrushBlock* b) {
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) return -1;
  const std::uint16_t id = rpKeywordSearch(w->text, rpBrushKeywords, 2);
  if (id == RP_KEYWORD_NONE) {
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
    return -1;
  }
  rpReleaseToken(c, w);
  if (!rpAcceptEquals(c)) return 0;
  return read_length(c, brush_slot(b, id), RP_UNIT_NONE) ? 1 : 0;
}

std::int16_t RPPen::Describe(RPRequestContext* c, const char16_t* path) {
  return describe_block(c, rpPenKeywords, 3, pen_values(block), path);
}
// The 1 before the path is the id of PEN.WIDTH, so a changed width is marked as horizontal and
// asks for a repaint by itself.
std::int16_t RPPen::Modify(RPRequestContext* c, const char16_t* path) {
  return modify_block(c, owner, rpPenKeywords, 3, pen_values(block), &block->changed, &block->cache, 1, path);
}
// Style, width and color are written in the order of their slots, while the keyword table lists
// color first.
void RPPen::WriteSyntax(RPRequestContext* w) {
  write_block(w, pen_values(block), {{0, u"pen.style"}, {1, u"pen.width"}, {2, u"pen.color"}});
}

std::int16_t RPBrush::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpBrushKeywords, 2);
  if (id == RP_KEYWORD_NONE) return -1;
  RPAttrValue* value = *brush_slot(block, id);
  rpSynPutConstant(c, value && value->expr ? nullptr : value, u"?");
  return 1;
}
// Follows modify_block step by step, with brush_slot choosing the field. The cache is forgotten
// and the block marked as changed only after the new value was parsed.
std::int16_t RPBrush::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpBrushKeywords, 2);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
  if (error || !node) return 0;
  block->cache = nullptr;
  block->changed = 1;
  rpReplaceGobValue(c, owner, brush_slot(block, id), node);
  return 1;
}
void RPBrush::WriteSyntax(RPRequestContext* w) {
  rpSynPutQuoted(w, block->hatch, u"brush.hatch");
  rpSynPutQuoted(w, block->color, u"brush.color");
}

// ---------------------------------------------------------------- parse

namespace {

// Holds what a shape statement has read until the record exists. The values belong to this state
// during the parse, so each way out must either hand them over or free them.
struct ShapeParse {
  // Has no default and must be set before the parse starts, because both callbacks decide by it
  // which words they accept.
  std::int16_t kind;
  RPPenBlock pen{};
  RPBrushBlock brush{};
  RPAttrValue* ends[4] = {};    // line: x1, y1, x2, y2
  RPAttrValue* radii[2] = {};   // rounded rectangle: ellipseheight, ellipsewidth
  std::uint16_t flags = 0;      // group box: righttoleft
};

// The brush is asked first. Its -1 means the word was put back, so the pen can read it next; 0 and
// 1 end the search, since the word has been used up. A line skips the brush, so BRUSH.COLOR in a
// line statement comes back as -1.
std::int16_t parse_groups(RPCompileContext* c, void* state) {
  auto* p = static_cast<ShapeParse*>(state);
  if (p->kind != RP_GOB_LINE && p->kind != RP_GOB_GROUPBOX) {
    const std::int16_t taken = rpParseBrush(c, &p->brush);
    if (taken >= 0) return taken;
  }
  // A group box has neither pen nor brush, so no token is read for it here.
  if (p->kind == RP_GOB_GROUPBOX) return -1;
  return rpParsePen(c, &p->pen);
}

// Called for the words with role None. It returns 0 for success and 1 for failure, the reverse of
// read_length, hence the turned conditions below. An id that the kind does not own is a failure.
std::int16_t parse_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<ShapeParse*>(state);
  switch (p->kind) {
    case RP_GOB_LINE:
      if (id < 6 || id > 9) return 1;
      // With Y2 the id is 9, so the index is 3; 3 % 2 is 1, which makes the unit vertical. X2 with
      // id 8 gives index 2 and a horizontal unit.
      return read_length(c, &p->ends[id - 6], (id - 6) % 2 == 0 ? RP_UNIT_HORIZONTAL : RP_UNIT_VERTICAL) ? 0 : 1;
    case RP_GOB_ROUNDRECTANGLE:
      if (id != 12 && id != 13) return 1;
      // Height comes first: id 12 goes to radii[0] as a vertical length and id 13 to radii[1] as a
      // horizontal one.
      return read_length(c, &p->radii[id - 12], id == 12 ? RP_UNIT_VERTICAL : RP_UNIT_HORIZONTAL) ? 0 : 1;
    case RP_GOB_GROUPBOX: {
      if (id != 15) return 1;
      std::int32_t n = 0;
      // A nonzero answer from rpParseLong is a failure. The flag is then set for any nonzero
      // number and cleared for 0, so a repeated RIGHTTOLEFT takes the last value.
      if (rpParseLong(c, &n)) return 1;
      p->flags = static_cast<std::uint16_t>(n ? p->flags | RP_GOB_RIGHTTOLEFT : p->flags & ~RP_GOB_RIGHTTOLEFT);
      return 0;
    }
    default: return 1;
  }
}

// Frees both halves of the parse state. The pointers are cleared as they are freed, so a second
// run over the same state finds nothing left in p.
void free_shape_parse(RPCompileContext* c, RPGobParse* g, ShapeParse* p) {
  rpFreeGobParse(c, g);
  for (RPAttrValue** v : {&p->pen.style, &p->pen.width, &p->pen.color, &p->brush.hatch, &p->brush.color, &p->ends[0],
                          &p->ends[1], &p->ends[2], &p->ends[3], &p->radii[0], &p->radii[1]}) {
    rpFreeExpr(c, *v);
    *v = nullptr;
  }
}

// Common path of the five shape statements; returns 0 or 1 like the other handlers, with 1 for
// failure. During the parse the values belong to g and p. The last way out through fail() is a
// failed allocation, before the first value is moved to the record, so fail() has no transfer to
// undo.
std::int16_t parse_shape(RPCompileContext* c, std::int16_t kind) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  ShapeParse p;
  p.kind = kind;
  auto fail = [&]() -> std::int16_t {
    free_shape_parse(c, &g, &p);
    return 1;
  };
  if (rpParseGobAttrs(c, class_of(kind), &g, parse_own, &p, parse_groups)) return fail();
  // The tests look for a given attribute, not for its number: a coordinate of 0 still has a node
  // and passes. A line needs its four ends, the other kinds need place and size.
  if (kind == RP_GOB_LINE) {
    if (!p.ends[0] || !p.ends[1] || !p.ends[2] || !p.ends[3]) return fail();
  } else if (!g.x || !g.y || !g.height || !g.width) {
    return fail();
  }
  // The band is the list the object is appended to at the end, so without one there is nowhere to
  // put it. This case reports a syntax error itself before failing.
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  RPObjectDef* made = nullptr;
  std::int32_t right = 0;
  const RPAttrValue* border = nullptr;
  switch (kind) {
    case RP_GOB_LINE: {
      auto* d = rpNewGobRecord<RPLineDef>(r);
      if (!d) return fail();
      rpFillGobHeader(c, &g, d, kind);
      d->background = g.background;
      d->pen = p.pen;
      d->x1 = p.ends[0];
      d->y1 = p.ends[1];
      d->x2 = p.ends[2];
      d->y2 = p.ends[3];
      // The line may run right to left, so the larger of the two ends is its right edge. With
      // constants x1 = 300 and x2 = 100 the edge is 300.
      right = std::max(rpAttrConstant(d->x1), rpAttrConstant(d->x2));
      made = d;
      break;
    }
    case RP_GOB_GROUPBOX: {
      auto* d = rpNewGobRecord<RPGroupBoxDef>(r);
      if (!d) return fail();
      // The font is taken out of the parse state once the record exists. Taking it earlier would
      // leave it without an owner if the allocation failed.
      d->font = rpTakeFontRecord(c, &g);
      rpFillGobHeader(c, &g, d, kind);
      // RIGHTTOLEFT is added with an or, after the common header was filled, so flag bits already
      // in the record are kept.
      d->flags = static_cast<std::uint16_t>(d->flags | p.flags);
      d->background = g.background;
      d->color = g.color;
      d->effects[0] = g.effects[0];
      d->effects[1] = g.effects[1];
      d->border = g.border;
      d->x = g.x;
      d->y = g.y;
      d->height = g.height;
      d->width = g.width;
      d->text = g.text;
      d->accessibleName = g.accessibleName;
      d->accessibleDescription = g.accessibleDescription;
      d->accessibleRole = g.accessibleRole;
      right = rpRightEdge(d->x, d->width);
      border = d->border;
      made = d;
      break;
    }
    default: {
      // A rounded rectangle needs the larger record, because it is filled through the common
      // rectangle type and its two extra fields are set below. The kind stored in the header is
      // what later tells which of the two types a record has.
      RPRectDef* d = kind == RP_GOB_ROUNDRECTANGLE ? rpNewGobRecord<RPRoundRectDef>(r) : rpNewGobRecord<RPRectDef>(r);
      if (!d) return fail();
      rpFillGobHeader(c, &g, d, kind);
      d->pen = p.pen;
      d->brush = p.brush;
      d->background = g.background;
      d->x = g.x;
      d->y = g.y;
      d->height = g.height;
      d->width = g.width;
      if (kind == RP_GOB_ROUNDRECTANGLE) {
        static_cast<RPRoundRectDef*>(d)->ellipseHeight = p.radii[0];
        static_cast<RPRoundRectDef*>(d)->ellipseWidth = p.radii[1];
      }
      right = rpRightEdge(d->x, d->width);
      made = d;
      break;
    }
  }
  // The values now belong to the record; what the state still holds (a
  // group the class does not keep) is freed.
  RPBandDef* band = g.band;
  // Clearing these pointers keeps rpFreeGobParse from freeing values that the record now owns. A
  // new attribute that is moved into a record has to be cleared here as well.
  g.name = nullptr;
  g.visible = g.tag = g.pointer = nullptr;
  for (RPAttrValue*& v : g.tooltip) v = nullptr;
  g.background = RPObjectBackground{};
  g.x = g.y = g.height = g.width = g.color = g.border = g.text = nullptr;
  g.accessibleName = g.accessibleDescription = nullptr;
  // Only the group box keeps the effects. For the other kinds they stay in g and are freed with it
  // below.
  if (kind == RP_GOB_GROUPBOX) g.effects[0] = g.effects[1] = nullptr;
  // Forgets the moved pen, brush, end and radius pointers without freeing them. The code below
  // uses the parameter kind, not the one in p, which is reset here too.
  p = ShapeParse{};
  rpFreeGobParse(c, &g);
  // The band was copied out of g before g was freed. The right edge goes along with the record,
  // and a border only for a group box; the answer of the append becomes the answer of the
  // statement.
  return rpAppendObjectDef(c, band, made, right, border);
}

// These small functions give the shared parser the form a statement entry asks for. The second
// argument comes from the entry and is not used.
std::int16_t st_rect(RPCompileContext* c, std::int32_t) { return parse_shape(c, RP_GOB_RECTANGLE); }
std::int16_t st_ellipse(RPCompileContext* c, std::int32_t) { return parse_shape(c, RP_GOB_ELLIPSE); }
std::int16_t st_roundrect(RPCompileContext* c, std::int32_t) { return parse_shape(c, RP_GOB_ROUNDRECTANGLE); }
std::int16_t st_line(RPCompileContext* c, std::int32_t) { return parse_shape(c, RP_GOB_LINE); }
std::int16_t st_groupbox(RPCompileContext* c, std::int32_t) { return parse_shape(c, RP_GOB_GROUPBOX); }

// One wrapper serves rectangle, ellipse and rounded rectangle and asks the record for its kind
// when it matters. The cast is not checked, so a maker may be entered only under kinds whose
// records have the matching type.
RPGob* make_box(RPObjectDef* d) { return new RPBoxGob(static_cast<RPRectDef*>(d)); }
RPGob* make_line(RPObjectDef* d) { return new RPLineGob(static_cast<RPLineDef*>(d)); }
RPGob* make_groupbox(RPObjectDef* d) { return new RPGroupBoxGob(static_cast<RPGroupBoxDef*>(d)); }

// The constructor of this static object runs during program start, so linking the file is enough
// to make the five statements known. Pictures and buttons have registrars of their own further
// down.
struct Registrar {
  Registrar() { rpInstallDrawStatements(); }
} g_registrar;

// The groups of a class object in the order it offers them an attribute.
std::int16_t offer_describe(RPRequestContext* c, std::initializer_list<RPObject*> groups, const char16_t* path) {
  // The first group that knows the name ends the search, even when it answers 0 for a failure.
  // Null entries are skipped, so a wrapper made without a definition can pass its empty group
  // pointers.
  for (RPObject* g : groups) {
    if (!g) continue;
    const std::int16_t answer = g->Describe(c, path);
    if (answer >= 0) return answer;
  }
  return -1;
}

// Goes through the groups as offer_describe does, but also asks for a repaint when a group took
// the change. Since the equals sign and value have then been read, a group's failure is returned
// at once instead of trying the next group.
std::int16_t offer_modify(RPRequestContext* c, std::initializer_list<RPObject*> groups, const char16_t* path) {
  for (RPObject* g : groups) {
    if (!g) continue;
    const std::int16_t answer = g->Modify(c, path);
    if (answer >= 0) {
      if (answer > 0) c->followUp.repaint = 1;
      return answer;
    }
  }
  return -1;
}

// Answers the ATTRIBUTES question. The class's own words come first, then the group lists; the
// three switches leave out the groups a class lacks. Background words are stored without their
// group name, so the prefix is passed along.
void put_lists(RPRequestContext* c, const RPGobClass& cls, bool pen, bool brush, bool font) {
  rpSynPutAttrList(c, cls.keywords, static_cast<std::int16_t>(cls.keywordCount), 1, nullptr);
  rpSynPutAttrList(c, rpGroupBackgroundKeywords, 13, 0, u"background.");
  rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
  if (brush) rpSynPutAttrList(c, rpBrushKeywords, 2, 0, nullptr);
  if (pen) rpSynPutAttrList(c, rpPenKeywords, 3, 0, nullptr);
  if (font) rpSynPutAttrList(c, rpFontKeywords, 12, 0, nullptr);
}

// Takes addresses of fields, not values, so that the fields can be cleared. A list that names a
// field twice then finds null the second time.
void release(RPRequestContext* c, std::initializer_list<RPAttrValue**> values) {
  for (RPAttrValue** v : values) {
    rpReleaseExpr(c, *v);
    *v = nullptr;
  }
}

}  // namespace

// Fills two tables that must agree: the handler that creates records of a kind, and the maker that
// wraps them. Running it again writes the same entries once more.
void rpInstallDrawStatements() {
  rpSetStatementEntry(RP_STMT_RECTANGLE, RPStatementEntry{st_rect, 0});
  rpSetStatementEntry(RP_STMT_ELLIPSE, RPStatementEntry{st_ellipse, 0});
  rpSetStatementEntry(RP_STMT_ROUNDRECTANGLE, RPStatementEntry{st_roundrect, 0});
  rpSetStatementEntry(RP_STMT_LINE, RPStatementEntry{st_line, 0});
  rpSetStatementEntry(RP_STMT_GROUPBOX, RPStatementEntry{st_groupbox, 0});
  RPObjectHooks& hooks = rpObjectHooks();
  hooks.makers[RP_GOB_RECTANGLE] = make_box;
  hooks.makers[RP_GOB_ELLIPSE] = make_box;
  hooks.makers[RP_GOB_ROUNDRECTANGLE] = make_box;
  hooks.makers[RP_GOB_LINE] = make_line;
  hooks.makers[RP_GOB_GROUPBOX] = make_groupbox;
}

// ---------------------------------------------------------------- rectangle, ellipse, rounded rectangle

RPBoxGob::RPBoxGob(RPRectDef* d) : RPGob(d) {
  // Without a definition there are no blocks to point at, so no group is made. The groups made
  // below hold pointers into the record and change it in place, which means the record must
  // outlive their use.
  if (!d) return;
  tooltip = new RPTooltip(d, d->tooltip);
  background = new RPBackground(d, &d->background.mode, d->background.values);
  brush = new RPBrush(d, &d->brush);
  pen = new RPPen(d, &d->pen);
}

RPBoxGob::~RPBoxGob() {
  delete background;
  delete brush;
  delete pen;
}

// The kind in the record picks the visitor method, since the three shapes share this one class.
// With no visitor or no definition the answer is 0.
std::int32_t RPBoxGob::Accept(IRPVisitor* visitor) {
  if (!visitor || !definition) return 0;
  switch (definition->kind) {
    case RP_GOB_ELLIPSE: return visitor->VisitEllipse(this);
    case RP_GOB_ROUNDRECTANGLE: return visitor->VisitRoundRectangle(this);
    default: return visitor->VisitRectangle(this);
  }
}

// Answers 0 for success and 1 for failure, so the group answers have to be turned round: 1 becomes
// 0 and 0 becomes 1. On -1 the search goes on in the class's own table.
std::int16_t RPBoxGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPRectDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = offer_describe(c, {background, tooltip, brush, pen}, path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const RPGobClass& cls = class_of(d->kind);
  const std::uint16_t id = rpKeywordSearch(path, cls.keywords, cls.keywordCount);
  if (id == RP_KEYWORD_NONE) return 1;
  // The kind is tested together with the id because 12 and 13 are SLIDELEFT and SLIDEUP for the
  // other two shapes. For those shapes the ids go on to the role table.
  if (d->kind == RP_GOB_ROUNDRECTANGLE && (id == 12 || id == 13)) {
    auto* e = static_cast<RPRoundRectDef*>(d);
    rpSynPutConstant(c, id == 12 ? e->ellipseHeight : e->ellipseWidth, u"?");
    return 0;
  }
  const RPAttrRole role = cls.roles[id];
  if (role == R::Attributes) {
    put_lists(c, cls, true, true, false);
    return 0;
  }
  // The entries are matched by position: x, y, width, height, then the optional fields. Width
  // comes before height here, unlike in the release and recompile lists. Null marks attributes
  // that boxes do not have.
  RPGobFields f{&d->x, &d->y, &d->width, &d->height, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return rpDescribeGobAttr(c, cls, d, f, role);
}

std::int16_t RPBoxGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPRectDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = offer_modify(c, {background, tooltip, brush, pen}, path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const RPGobClass& cls = class_of(d->kind);
  const std::uint16_t id = rpKeywordSearch(path, cls.keywords, cls.keywordCount);
  // The equals sign is read only after the name was recognised, so an unknown name leaves the rest
  // of the request unread.
  if (id == RP_KEYWORD_NONE || !rpAcceptEqualsSign(c)) return 1;
  if (d->kind == RP_GOB_ROUNDRECTANGLE && (id == 12 || id == 13)) {
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
    if (error || !node) return 1;
    // A value from a request carries no unit yet, so it gets the same one parse_own gives:
    // vertical for the ellipse height, horizontal for its width.
    node->unitKind = id == 12 ? RP_UNIT_VERTICAL : RP_UNIT_HORIZONTAL;
    auto* e = static_cast<RPRoundRectDef*>(d);
    rpReplaceGobValue(c, d, id == 12 ? &e->ellipseHeight : &e->ellipseWidth, node);
    return 0;
  }
  RPGobFields f{&d->x, &d->y, &d->width, &d->height, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return rpModifyGobAttr(c, cls, d, f, cls.roles[id]);
}

// Writes the record as a statement that the parser can read again, with the opening word chosen by
// kind. The ellipse sizes follow for a rounded rectangle only, as the other records have no such
// fields.
void RPBoxGob::WriteSyntax(RPRequestContext* w) {
  RPRectDef* d = Def();
  if (!d) return;
  rpGobPut(w, d->kind == RP_GOB_ELLIPSE ? u"ellipse(" : d->kind == RP_GOB_ROUNDRECTANGLE ? u"roundrectangle(" : u"rectangle(");
  rpWriteCommonAttrs(w, d);
  if (pen) pen->WriteSyntax(w);
  if (brush) brush->WriteSyntax(w);
  if (tooltip) tooltip->WriteSyntax(w);
  if (background) background->WriteSyntax(w);
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  if (d->kind == RP_GOB_ROUNDRECTANGLE) {
    auto* e = static_cast<RPRoundRectDef*>(d);
    rpSynPutQuoted(w, e->ellipseHeight, u"ellipseheight");
    rpSynPutQuoted(w, e->ellipseWidth, u"ellipsewidth");
  }
  rpGobPut(w, u")\r\n");
}

// The order matters: the values are released while the record can still be read, and the record
// itself goes last. After FreeDefinition the pointer d must not be used.
void RPBoxGob::Destroy(RPRequestContext* c) {
  RPRectDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  FreeExpressions(c);
  release(c, {&d->x, &d->y, &d->height, &d->width});
  if (d->kind == RP_GOB_ROUNDRECTANGLE) {
    auto* e = static_cast<RPRoundRectDef*>(d);
    release(c, {&e->ellipseHeight, &e->ellipseWidth});
  }
  FreeDefinition(c);
}

// Frees the group values but leaves place and size, which Destroy releases on its own. The two
// nulls stand for font and effects, which a box does not have.
void RPBoxGob::FreeExpressions(RPRequestContext* c) {
  RPRectDef* d = Def();
  if (!d) return;
  rpFreeGobGroupValues(c, d, nullptr, &d->background, nullptr);
  release(c, {&d->pen.style, &d->pen.width, &d->pen.color, &d->brush.hatch, &d->brush.color});
}

// The dependencies are removed before the values are compiled again and registered afterwards, so
// that the registration describes the new expressions. A value added to the record needs an entry
// in this list, or in the branch for the rounded rectangle.
void RPBoxGob::RecompileExpressions(RPInstance* r) {
  RPRectDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  rpRecompileGobGroupValues(r, d, nullptr, &d->background, nullptr);
  for (RPAttrValue** v : {&d->pen.style, &d->pen.width, &d->pen.color, &d->brush.hatch, &d->brush.color, &d->x, &d->y,
                          &d->height, &d->width})
    rpRecompileExpr(r, v, 1, nullptr);
  if (d->kind == RP_GOB_ROUNDRECTANGLE) {
    auto* e = static_cast<RPRoundRectDef*>(d);
    rpRecompileExpr(r, &e->ellipseHeight, 1, nullptr);
    rpRecompileExpr(r, &e->ellipseWidth, 1, nullptr);
  }
  s.RegisterDependencies(r, d);
}

// The plain getters evaluate the attribute for the current state of the instance. The design
// getters below use only its constant and convert that from units to pixels.
std::int32_t RPBoxGob::GetX(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->x) : 0; }
std::int32_t RPBoxGob::GetY(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->y) : 0; }
std::int32_t RPBoxGob::GetWidth(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->width) : 0; }
std::int32_t RPBoxGob::GetHeight(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->height) : 0; }
std::int32_t RPBoxGob::GetDesignX(RPInstance* r) { return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->x)) : 0; }
std::int32_t RPBoxGob::GetDesignWidth(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->width)) : 0;
}
std::uint32_t RPBoxGob::DefinitionSize() const {
  // These are fixed numbers, not sizeof, so a field added to the record does not change them.
  return definition && definition->kind == RP_GOB_ROUNDRECTANGLE ? 236 : 228;
}

// Marks place, size and pen width for a new evaluation and sets the same changed marks that a
// modified pen or brush sets. The ellipse sizes are added for the one kind that has them.
void RPBoxGob::InvalidateAttributes() {
  RPRectDef* d = Def();
  if (!d) return;
  rpMarkGobForEvaluation({d->x, d->y, d->height, d->width, d->pen.width}, nullptr);
  if (d->kind == RP_GOB_ROUNDRECTANGLE) {
    auto* e = static_cast<RPRoundRectDef*>(d);
    rpMarkGobForEvaluation({e->ellipseHeight, e->ellipseWidth}, nullptr);
  }
  d->pen.changed = 1;
  d->brush.changed = 1;
}

// ---------------------------------------------------------------- line

RPLineGob::RPLineGob(RPLineDef* d) : RPGob(d) {
  // A line gets no brush group, which is why the lists in Describe and Modify hold three groups
  // instead of the box's four.
  if (!d) return;
  tooltip = new RPTooltip(d, d->tooltip);
  background = new RPBackground(d, &d->background.mode, d->background.values);
  pen = new RPPen(d, &d->pen);
}

RPLineGob::~RPLineGob() {
  delete background;
  delete pen;
}

std::int16_t RPLineGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPLineDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = offer_describe(c, {background, tooltip, pen}, path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpLineKeywords, 16);
  if (id == RP_KEYWORD_NONE) return 1;
  if (id >= 6 && id <= 9) {
    // Treats x1, y1, x2 and y2 as an array, so the record has to keep them next to each other in
    // that order. Y1 with id 7 gives index 1.
    rpSynPutConstant(c, (&d->x1)[id - 6], u"?");
    return 0;
  }
  if (kLineRoles[id] == R::Attributes) {
    put_lists(c, kLineClass, true, false, false);
    return 0;
  }
  // The fields stay empty: a line has no x, y, width or height to offer, and its table has no
  // words with those roles.
  RPGobFields f{};
  return rpDescribeGobAttr(c, kLineClass, d, f, kLineRoles[id]);
}

std::int16_t RPLineGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPLineDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = offer_modify(c, {background, tooltip, pen}, path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpLineKeywords, 16);
  if (id == RP_KEYWORD_NONE || !rpAcceptEqualsSign(c)) return 1;
  if (id >= 6 && id <= 9) {
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
    if (error || !node) return 1;
    // Uses the rule of parse_own: an even index is an x and horizontal, an odd one is a y and
    // vertical.
    node->unitKind = (id - 6) % 2 == 0 ? RP_UNIT_HORIZONTAL : RP_UNIT_VERTICAL;
    rpReplaceGobValue(c, d, &(&d->x1)[id - 6], node);
    // Moving either x can push the line's right edge outward, whichever end is the larger. The
    // scroll ranges are refreshed only when rpWidenReportLine answers true; changes of y1 and y2
    // skip the step.
    if ((id == 6 || id == 8) && rpWidenReportLine(c, d, d->x1, d->x2)) c->followUp.scrollRanges = 1;
    return 0;
  }
  RPGobFields f{};
  return rpModifyGobAttr(c, kLineClass, d, f, kLineRoles[id]);
}

void RPLineGob::WriteSyntax(RPRequestContext* w) {
  RPLineDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"line(");
  rpWriteCommonAttrs(w, d);
  if (background) background->WriteSyntax(w);
  if (tooltip) tooltip->WriteSyntax(w);
  if (pen) pen->WriteSyntax(w);
  rpSynPutQuoted(w, d->x1, u"x1");
  rpSynPutQuoted(w, d->y1, u"y1");
  rpSynPutQuoted(w, d->x2, u"x2");
  rpSynPutQuoted(w, d->y2, u"y2");
  rpGobPut(w, u")\r\n");
}

// Same order as for a box: common part, pen and groups, end points, then the record.
void RPLineGob::Destroy(RPRequestContext* c) {
  RPLineDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  FreeExpressions(c);
  release(c, {&d->x1, &d->y1, &d->x2, &d->y2});
  FreeDefinition(c);
}

void RPLineGob::FreeExpressions(RPRequestContext* c) {
  RPLineDef* d = Def();
  if (!d) return;
  rpFreeGobGroupValues(c, d, nullptr, &d->background, nullptr);
  release(c, {&d->pen.style, &d->pen.width, &d->pen.color});
}

// Recompiles pen and end points between dropping and renewing the dependencies, as the box does.
// Without an instance nothing is changed.
void RPLineGob::RecompileExpressions(RPInstance* r) {
  RPLineDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  rpRecompileGobGroupValues(r, d, nullptr, &d->background, nullptr);
  for (RPAttrValue** v : {&d->pen.style, &d->pen.width, &d->pen.color, &d->x1, &d->y1, &d->x2, &d->y2})
    rpRecompileExpr(r, v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

// The ends may be given in either direction, so the left edge is the smaller x and the top is the
// smaller y.
std::int32_t RPLineGob::GetX(RPInstance* r) { return Def() ? std::min(rpAttrEval(r, Def()->x1), rpAttrEval(r, Def()->x2)) : 0; }
std::int32_t RPLineGob::GetY(RPInstance* r) { return Def() ? std::min(rpAttrEval(r, Def()->y1), rpAttrEval(r, Def()->y2)) : 0; }
std::int32_t RPLineGob::GetWidth(RPInstance* r) {
  // Both end points count, hence the 1: from x1 = 30 to x2 = 10 the width is 21, and an upright
  // line is 1 wide instead of 0.
  return Def() ? std::abs(rpAttrEval(r, Def()->x1) - rpAttrEval(r, Def()->x2)) + 1 : 0;
}
std::int32_t RPLineGob::GetHeight(RPInstance* r) {
  return Def() ? std::abs(rpAttrEval(r, Def()->y1) - rpAttrEval(r, Def()->y2)) + 1 : 0;
}
std::int32_t RPLineGob::GetDesignX(RPInstance* r) {
  // Each end is converted to pixels before the comparison, and GetDesignWidth subtracts the
  // converted values in the same way, so position and width rest on the same rounding.
  return Def() ? std::min(rpUnitsToPixelsX(r, rpAttrConstant(Def()->x1)), rpUnitsToPixelsX(r, rpAttrConstant(Def()->x2))) : 0;
}
std::int32_t RPLineGob::GetDesignWidth(RPInstance* r) {
  return Def() ? std::abs(rpUnitsToPixelsX(r, rpAttrConstant(Def()->x1)) - rpUnitsToPixelsX(r, rpAttrConstant(Def()->x2))) + 1
               : 0;
}

// Fills left, top, right and the distance between the y values. The third entry is the larger x,
// not a width, and the last one lacks the extra 1 of GetHeight: ends (30, 5) and (10, 5) give 10,
// 5, 30, 0.
void RPLineGob::GetXAndWidth(RPInstance* r, std::int32_t out[4]) {
  RPLineDef* d = Def();
  if (!d) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const std::int32_t x1 = rpAttrEval(r, d->x1), x2 = rpAttrEval(r, d->x2), y1 = rpAttrEval(r, d->y1), y2 = rpAttrEval(r, d->y2);
  out[0] = std::min(x1, x2);
  out[1] = std::min(y1, y2);
  out[2] = std::max(x1, x2);
  out[3] = std::abs(y1 - y2);
}

void RPLineGob::InvalidateAttributes() {
  RPLineDef* d = Def();
  if (!d) return;
  rpMarkGobForEvaluation({d->x1, d->y1, d->x2, d->y2, d->pen.width}, nullptr);
  d->pen.changed = 1;
}

// ---------------------------------------------------------------- group box

RPGobFields RPGroupBoxGob::Fields() const {
  // Takes addresses inside the record without a test, so callers must have made sure that a
  // definition exists; Describe and Modify do so first. The entries are positional, with null for
  // what a group box lacks.
  RPGroupBoxDef* d = Def();
  return RPGobFields{&d->x,   &d->y,    &d->width, &d->height,           &d->color,
                     nullptr, &d->border, &d->text, nullptr,             nullptr,
                     nullptr, &d->accessibleName, &d->accessibleDescription, &d->accessibleRole};
}

std::int16_t RPGroupBoxGob::Describe(RPRequestContext* c, const char16_t* path) {
  if (!Def()) return 1;
  const std::int16_t group = rpGroupsDescribe(c, Groups(), path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpGroupBoxKeywords, 23);
  if (id == RP_KEYWORD_NONE) return 1;
  // RIGHTTOLEFT is a bit in the flags and has no value node, so it is answered as 0 or 1 before
  // the roles are consulted.
  if (id == 15) {
    rpSynPutLong(c, (Def()->flags & RP_GOB_RIGHTTOLEFT) ? 1 : 0);
    return 0;
  }
  if (kGroupBoxRoles[id] == R::Attributes) {
    // No pen and no brush, but the font list is included.
    put_lists(c, kGroupBoxClass, false, false, true);
    return 0;
  }
  return rpDescribeGobAttr(c, kGroupBoxClass, Def(), Fields(), kGroupBoxRoles[id]);
}

std::int16_t RPGroupBoxGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPGroupBoxDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = rpGroupsModify(c, Groups(), path);
  // The font record may have been copied for this object: the definition
  // follows the font object whatever the group answered.
  if (font) d->font = font->record;
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpGroupBoxKeywords, 23);
  if (id == RP_KEYWORD_NONE || !rpAcceptEqualsSign(c)) return 1;
  if (id == 15) {
    std::int32_t n = 0;
    // This reader returns true on success, while the rpParseLong used for the same attribute in a
    // statement returns nonzero on failure. The tests are therefore opposite.
    if (!rpParseSignedLong(c, &n)) return 1;
    d->flags = static_cast<std::uint16_t>(n ? d->flags | RP_GOB_RIGHTTOLEFT : d->flags & ~RP_GOB_RIGHTTOLEFT);
    return 0;
  }
  return rpModifyGobAttr(c, kGroupBoxClass, d, Fields(), kGroupBoxRoles[id]);
}

void RPGroupBoxGob::WriteSyntax(RPRequestContext* w) {
  const RPGroupBoxDef* d = Def();
  if (!d) return;
  WriteOpening(w, u"groupbox(");
  rpSynPutQuoted(w, d->color, u"color");
  rpSynPutQuoted(w, d->border, u"border");
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->text, u"text");
  WriteClosing(w);
}

// The values named here are released before the record is freed. A new value field of the group
// box has to join this list.
void RPGroupBoxGob::Destroy(RPRequestContext* c) {
  RPGroupBoxDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  ReleaseValues(c, {&d->color, &d->border, &d->x, &d->y, &d->height, &d->width, &d->text, &d->accessibleName,
                    &d->accessibleDescription});
  FreeDefinition(c);
}

// Unlike the shapes, a group box passes its font record and effects along, so the expressions in
// those groups are compiled again too.
void RPGroupBoxGob::RecompileExpressions(RPInstance* r) {
  RPGroupBoxDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  rpRecompileGobGroupValues(r, d, d->font, &d->background, d->effects);
  for (RPAttrValue** v : {&d->color, &d->x, &d->y, &d->height, &d->width, &d->border, &d->text})
    rpRecompileExpr(r, v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

// ---------------------------------------------------------------- picture

const RPKeyword rpBitmapKeywords[31] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1},  {u"ACCESSIBLEROLE", 2, 1}, {u"ATTRIBUTES", 3, 1},
    {u"BAND", 10, 1},                 {u"BORDER", 5, 1},          {u"FILENAME", 7, 1},       {u"HEIGHT", 8, 1},
    {u"HIDESNAKED", 21, 0},           {u"HTML.APPENDEDHTML", 29, 1}, {u"HTML.LINK", 26, 1},  {u"HTML.LINKARGS", 28, 1},
    {u"HTML.LINKTARGET", 27, 1},      {u"INVERT", 9, 1},          {u"MOVEABLE", 18, 1},      {u"NAME", 6, 1},
    {u"ORIGINALSIZE", 30, 1},         {u"PAGE", 23, 1},           {u"POINTER", 4, 1},        {u"RESIZEABLE", 17, 1},
    {u"ROTATION", 22, 1},             {u"SLIDELEFT", 19, 1},      {u"SLIDEUP", 20, 1},       {u"STRETCH", 11, 0},
    {u"TAG", 12, 1},                  {u"TRANSPARENTCOLOR", 24, 1}, {u"TYPE", 13, 1},        {u"VISIBLE", 25, 1},
    {u"WIDTH", 14, 1},                {u"X", 15, 1},              {u"Y", 16, 1},
};

namespace {

// The numbers repeat the ids of rpBitmapKeywords and must be changed with them. They name the
// words that need special treatment by id.
enum : std::uint16_t {
  B_FILENAME = 7, B_HEIGHT = 8, B_INVERT = 9, B_STRETCH = 11, B_WIDTH = 14, B_X = 15, B_ROTATION = 22, B_PAGE = 23,
  B_TRANSPARENTCOLOR = 24, B_ORIGINALSIZE = 30, B_BORDER = 5,
};

// None marks the words the picture handles itself: file name, invert, stretch, rotation, page,
// transparent color and original size. The rest goes through the shared role code.
constexpr RPAttrRole kBitmapRoles[31] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Pointer, R::Border, R::Name,
    R::None, R::Height, R::None, R::Band, R::None, R::Tag, R::Type, R::Width, R::X, R::Y, R::Resizeable, R::Moveable,
    R::SlideLeft, R::SlideUp, R::Hidesnaked, R::None, R::None, R::None, R::Visible, R::HtmlLink, R::HtmlLinkTarget,
    R::HtmlLinkArgs, R::HtmlAppendedHtml, R::None,
};

// A picture takes tooltip and effects but neither background nor font, and its wrapper creates
// just these two groups.
const RPGobClass kBitmapClass{u"bitmap", rpBitmapKeywords, 31, kBitmapRoles, 31, false,
                              RP_GROUP_TOOLTIP | RP_GROUP_EFFECTS};

struct BitmapParse {
  RPAttrValue* filename = nullptr;
  RPAttrValue* numbers[5] = {};  // stretch, invert, rotation, page, transparentcolor
  bool originalSize = false;
};

// Gives the position in BitmapParse::numbers, and st_bitmap moves the numbers to the record by the
// same positions. Changing the order means changing both places. The answer -1 says the word is
// not one of these numbers.
int number_index(std::uint16_t id) {
  switch (id) {
    case B_STRETCH: return 0;
    case B_INVERT: return 1;
    case B_ROTATION: return 2;
    case B_PAGE: return 3;
    case B_TRANSPARENTCOLOR: return 4;
    default: return -1;
  }
}

// Returns 0 for success and 1 for failure. The file name is read as text and original size as a
// yes or no; what remains must be one of the numbers.
std::int16_t parse_bitmap_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<BitmapParse*>(state);
  std::int16_t error = 0;
  if (id == B_FILENAME) {
    RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_TEXT);
    if (error || !node) return 1;
    // The earlier name is freed only after the new one was parsed, so a bad second FILENAME leaves
    // the first for the cleanup.
    rpFreeExpr(c, p->filename);
    p->filename = rpShareConstExpr(c, node);
    return 0;
  }
  if (id == B_ORIGINALSIZE) {
    const std::int16_t on = rpParseBool(c, &error);
    if (error) return 1;
    p->originalSize = on != 0;
    return 0;
  }
  const int n = number_index(id);
  if (n < 0) return 1;
  return read_length(c, &p->numbers[n], RP_UNIT_NONE) ? 0 : 1;
}

// Takes the same path as parse_shape, with an extra step for the link block. Until the header is
// filled the values belong to g and p, and fail() frees them there.
std::int16_t st_bitmap(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  BitmapParse p;
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    rpFreeExpr(c, p.filename);
    for (RPAttrValue* v : p.numbers) rpFreeExpr(c, v);
    return 1;
  };
  if (rpParseGobAttrs(c, kBitmapClass, &g, parse_bitmap_own, &p)) return fail();
  if (!g.x || !g.y || !g.height || !g.width) return fail();
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  std::int16_t error = 0;
  RPHtmlLinkBlock* html = rpTakeHtmlBlock(c, &g, &error);
  auto* d = rpNewGobRecord<RPBitmapDef>(r);
  // Both results are checked before a value is moved. The link block has already left g, so it is
  // freed here by itself; the new record is still empty and only its memory is returned. The rest
  // is left to fail().
  if (error || !d) {
    rpFreeHtmlLinkBlock(c, &html);
    if (d) kvstg_fee(r->storage, d);
    return fail();
  }
  rpFillGobHeader(c, &g, d, RP_GOB_BITMAP);
  d->filename = p.filename;
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->stretch = p.numbers[0];
  d->invert = p.numbers[1];
  d->rotation = p.numbers[2];
  d->page = p.numbers[3];
  d->transparentColor = p.numbers[4];
  d->border = g.border;
  d->effects[0] = g.effects[0];
  d->effects[1] = g.effects[1];
  d->html = html;
  d->htmlAppendedHtml = g.htmlAppendedHtml;
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  if (p.originalSize) d->flags |= RP_BITMAP_ORIGINALSIZE;
  return rpAppendObjectDef(c, g.band, d, rpRightEdge(d->x, d->width), d->border);
}

RPGob* make_bitmap(RPObjectDef* d) { return new RPBitmapGob(static_cast<RPBitmapDef*>(d)); }

struct BitmapRegistrar {
  BitmapRegistrar() {
    rpSetStatementEntry(RP_STMT_BITMAP, RPStatementEntry{st_bitmap, 0});
    rpObjectHooks().makers[RP_GOB_BITMAP] = make_bitmap;
  }
} g_bitmapRegistrar;

// The loaded image of the run time is released.
void release_image(RPBitmapDef* d) {
  // The pointer is cleared after the image is destroyed, so a second call does nothing and the
  // rest of the code can take null to mean that no image is loaded.
  if (!d->image) return;
  osImageDestroy(static_cast<OS_IMAGE*>(d->image));
  d->image = nullptr;
}

}  // namespace

RPBitmapGob::RPBitmapGob(RPBitmapDef* d) : RPGob(d) {
  if (!d) return;
  tooltip = new RPTooltip(d, d->tooltip);
  effects = new RPEffects(d, d->effects);
}

// Def() must be null or point to a live record at this point, because the image pointer is read
// from the record.
RPBitmapGob::~RPBitmapGob() {
  delete effects;
  // The image the paint service made and kept goes with the object.
  if (RPBitmapDef* d = Def()) release_image(d);
}

RPGobFields RPBitmapGob::Fields() const {
  RPBitmapDef* d = Def();
  return RPGobFields{&d->x,   &d->y,      &d->width, &d->height,           nullptr,
                     nullptr, &d->border, nullptr,   &d->html,             nullptr,
                     &d->htmlAppendedHtml, &d->accessibleName, &d->accessibleDescription, &d->accessibleRole};
}

std::int16_t RPBitmapGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPBitmapDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = offer_describe(c, {tooltip, effects}, path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpBitmapKeywords, 31);
  // STRETCH is refused here, although a statement and Modify both accept it.
  if (id == RP_KEYWORD_NONE || id == B_STRETCH) return 1;
  switch (id) {
    case B_FILENAME: rpSynPutConstant(c, d->filename, u"?"); return 0;
    case B_ORIGINALSIZE: rpSynPutLong(c, (d->flags & RP_BITMAP_ORIGINALSIZE) ? 1 : 0); return 0;
    case B_INVERT: rpSynPutConstant(c, d->invert, u"?"); return 0;
    case B_ROTATION: rpSynPutConstant(c, d->rotation, u"?"); return 0;
    case B_PAGE: rpSynPutConstant(c, d->page, u"?"); return 0;
    case B_TRANSPARENTCOLOR: rpSynPutConstant(c, d->transparentColor, u"?"); return 0;
    default: break;
  }
  if (kBitmapRoles[id] == R::Attributes) {
    rpSynPutAttrList(c, rpBitmapKeywords, 31, 1, nullptr);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    return 0;
  }
  return rpDescribeGobAttr(c, kBitmapClass, d, Fields(), kBitmapRoles[id]);
}

// Once a keyword of the picture's own table is found, FitNaturalSize runs even when the value was
// bad. Changes taken by the tooltip or effects group return earlier and leave the size alone.
std::int16_t RPBitmapGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPBitmapDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = offer_modify(c, {tooltip, effects}, path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpBitmapKeywords, 31);
  if (id == RP_KEYWORD_NONE) return 1;
  std::int16_t result = 1;
  if (rpAcceptEqualsSign(c)) {
    std::int16_t error = 0;
    switch (id) {
      case B_ORIGINALSIZE: {
        const std::int16_t on = rpParseKeyword(c, &error);
        if (!error) {
          d->flags = static_cast<std::uint8_t>(on ? d->flags | RP_BITMAP_ORIGINALSIZE : d->flags & ~RP_BITMAP_ORIGINALSIZE);
          result = 0;
        }
        break;
      }
      case B_FILENAME:
      case B_STRETCH:
      case B_INVERT:
      case B_ROTATION:
      case B_PAGE:
      case B_TRANSPARENTCOLOR: {
        RPAttrValue** slot = id == B_FILENAME ? &d->filename : id == B_STRETCH ? &d->stretch : id == B_INVERT ? &d->invert
                             : id == B_ROTATION ? &d->rotation : id == B_PAGE ? &d->page : &d->transparentColor;
        RPAttrValue* node = rpParseModifyValue(c, &error, id == B_FILENAME ? RP_KIND_TEXT : RP_KIND_NUMATTR);
        // The loaded image is dropped for each of these words except INVERT. It happens before the
        // value is checked, so a bad value costs the cached image too.
        if (id != B_INVERT) release_image(d);
        if (error || !node) {
          // An unreadable transparent colour clears it.
          if (id == B_TRANSPARENTCOLOR) {
            rpReplaceGobValue(c, d, slot, nullptr);
            result = 0;
          }
          break;
        }
        rpReplaceGobValue(c, d, slot, node);
        result = 0;
        break;
      }
      default:
        // A new height or width also drops the loaded image. The size fitting that follows then
        // has to ask the file for its natural size.
        if (id == B_HEIGHT || id == B_WIDTH) release_image(d);
        result = rpModifyGobAttr(c, kBitmapClass, d, Fields(), kBitmapRoles[id]);
        break;
    }
  }
  FitNaturalSize(c);
  return result;
}

// Sets the object to its picture's size plus 5 pixels each way, if ORIGINALSIZE is on. A loaded
// image of 100 by 40 leads to 105 by 45. The loaded image is preferred; otherwise the evaluated
// file name is measured, and with neither the size stays as it is.
void RPBitmapGob::FitNaturalSize(RPRequestContext* c) {
  RPBitmapDef* d = Def();
  RPInstance* r = c->instance;
  if (!d || !r || !(d->flags & RP_BITMAP_ORIGINALSIZE) || guard) return;
  // The size is changed by a request text. If that request reaches Modify of this same object, the
  // nested call finds the guard set and returns, which stops an endless round. Each exit below
  // must therefore set it back to 0.
  guard = 1;
  std::int32_t width = -1, height = -1;
  if (d->image) {
    const auto* image = static_cast<const OS_IMAGE*>(d->image);
    width = image->width;
    height = image->height;
  } else if (d->filename) {
    char16_t* file = rpEngineServices().EvalText(r, d->filename);
    if (file) {
      osImageGetSize(file, &width, &height);
      kvstg_fee(r->storage, file);
    }
  } else {
    guard = 0;
    return;
  }
  // The sizes start at -1 and remain so when the file name evaluates to null. A negative number
  // thus means the size is unknown, and the object keeps the one it has.
  if (width < 0 || height < 0) {
    guard = 0;
    return;
  }
  width += 5;
  height += 5;
  auto apply = rpObjectHooks().modifyApply;
  // Builds a text such as name.width=value and hands it to the modify hook, if there is a hook and
  // a report. A returned text is an error message; it is freed and otherwise ignored, so a refused
  // size is not reported.
  auto request = [&](const char16_t* keyword, std::int32_t value) {
    std::u16string text = d->name ? d->name : u"";
    text += u".";
    text += keyword;
    text += u"=";
    for (char ch : std::to_string(value)) text += static_cast<char16_t>(ch);
    if (char16_t* error = apply && r->report ? apply(r->report, text.c_str()) : nullptr) kvstg_fee(r->storage, error);
  };
  // The comparison is made in pixels but the request carries report units. Skipping a size that
  // already fits avoids needless requests.
  if (GetWidth(r) != width) request(u"width", rpPixelsToUnitsX(r, width));
  if (GetHeight(r) != height) request(u"height", rpPixelsToUnitsY(r, height));
  guard = 0;
}

void RPBitmapGob::WriteSyntax(RPRequestContext* w) {
  RPBitmapDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"bitmap(");
  rpWriteCommonAttrs(w, d);
  if (tooltip) tooltip->WriteSyntax(w);
  if (effects) effects->WriteSyntax(w);
  rpSynPutQuoted(w, d->filename, u"filename");
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->stretch, u"stretch");
  rpSynPutQuoted(w, d->border, u"border");
  rpSynPutQuoted(w, d->transparentColor, u"transparentcolor");
  rpSynPutQuoted(w, d->invert, u"invert");
  // Written so that copies keep them.
  rpSynPutQuoted(w, d->rotation, u"rotation");
  rpSynPutQuoted(w, d->page, u"page");
  rpWriteHtmlLink(w, d->html);
  rpSynPutQuoted(w, d->htmlAppendedHtml, u"html.appendedhtml");
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, (d->flags & RP_BITMAP_ORIGINALSIZE) ? u" originalsize=yes " : u" originalsize=no ");
  rpGobPut(w, u")\r\n");
}

// The image and the link block are not expression values, so they are freed separately, before the
// record goes. The request may be null here, hence the test before its compile part is passed on.
void RPBitmapGob::Destroy(RPRequestContext* c) {
  RPBitmapDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  FreeExpressions(c);
  release(c, {&d->filename, &d->x, &d->y, &d->height, &d->width, &d->stretch, &d->invert, &d->border,
              &d->transparentColor, &d->rotation, &d->page, &d->htmlAppendedHtml, &d->accessibleName,
              &d->accessibleDescription});
  release_image(d);
  rpFreeHtmlLinkBlock(c ? &c->compile : nullptr, &d->html);
  FreeDefinition(c);
}

// Releases the thirteen tooltip slots and the two effects one by one. The values of the picture
// itself are left to Destroy.
void RPBitmapGob::FreeExpressions(RPRequestContext* c) {
  RPBitmapDef* d = Def();
  if (!d) return;
  release(c, {&d->tooltip[0], &d->tooltip[1], &d->tooltip[2], &d->tooltip[3], &d->tooltip[4], &d->tooltip[5],
              &d->tooltip[6], &d->tooltip[7], &d->tooltip[8], &d->tooltip[9], &d->tooltip[10], &d->tooltip[11],
              &d->tooltip[12], &d->effects[0], &d->effects[1]});
}

void RPBitmapGob::RecompileExpressions(RPInstance* r) {
  RPBitmapDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue** v : {&d->filename, &d->x, &d->y, &d->height, &d->width, &d->stretch, &d->effects[0],
                          &d->effects[1]})
    rpRecompileExpr(r, v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

std::int32_t RPBitmapGob::GetX(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->x) : 0; }
std::int32_t RPBitmapGob::GetY(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->y) : 0; }
std::int32_t RPBitmapGob::GetWidth(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->width) : 0; }
std::int32_t RPBitmapGob::GetHeight(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->height) : 0; }
std::int32_t RPBitmapGob::GetDesignX(RPInstance* r) { return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->x)) : 0; }
std::int32_t RPBitmapGob::GetDesignWidth(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->width)) : 0;
}
// The evaluated border is cut down to 16 bits.
std::int16_t RPBitmapGob::GetBorder(RPInstance* r) {
  return Def() ? static_cast<std::int16_t>(rpAttrEval(r, Def()->border)) : 0;
}

// Besides marking place and size for evaluation, it drops the loaded image, since the file name
// behind it may evaluate to something else next time.
void RPBitmapGob::InvalidateAttributes() {
  RPBitmapDef* d = Def();
  if (!d) return;
  release_image(d);
  rpMarkGobForEvaluation({d->x, d->y, d->height, d->width}, nullptr);
}

// ---------------------------------------------------------------- button

const RPKeyword rpButtonKeywords[33] = {
    {u"ACCESSIBLEDESCRIPTION", 1, 1}, {u"ACCESSIBLENAME", 2, 1}, {u"ACCESSIBLEROLE", 3, 1}, {u"ACTION", 4, 1},
    {u"ATTRIBUTES", 5, 1},            {u"BAND", 20, 1},          {u"BORDER", 0, 1},         {u"COLOR", 7, 1},
    {u"DEFAULTPICTURE", 9, 1},        {u"ENABLED", 11, 1},       {u"FILENAME", 12, 1},      {u"HEIGHT", 15, 1},
    {u"HIDESNAKED", 16, 0},           {u"HTEXTALIGN", 17, 1},    {u"MOVEABLE", 18, 1},      {u"NAME", 6, 1},
    {u"ORIGINALSIZE", 10, 1},         {u"PAGE", 19, 1},          {u"POINTER", 8, 1},        {u"RESIZEABLE", 21, 1},
    {u"ROTATION", 22, 1},             {u"SLIDELEFT", 27, 1},     {u"SLIDEUP", 28, 1},       {u"SUPPRESSEVENTPROCESSING", 29, 1},
    {u"TAG", 23, 1},                  {u"TEXT", 24, 1},          {u"TRANSPARENTCOLOR", 25, 1}, {u"TYPE", 26, 1},
    {u"VISIBLE", 30, 1},              {u"VTEXTALIGN", 31, 1},    {u"WIDTH", 32, 1},         {u"X", 13, 1},
    {u"Y", 14, 1},
};

// The outputs are written only for actions 1 to 20. Action 17 gives 48 by 48 and action 5 gives 16
// by 16; for action 0 the answer is false and the caller's numbers stay as they were.
bool rpButtonPictureSize(std::int32_t action, std::int32_t* width, std::int32_t* height) {
  if (action < 1 || action > 20) return false;
  // Every built-in picture is 16 by 16 but the ruler preview's, 48 by 48.
  *width = *height = action == 17 ? 48 : 16;
  return true;
}

namespace {

// Repeats ids from rpButtonKeywords and has to follow changes there. The names feed button_flag
// and button_slot.
enum : std::uint16_t {
  U_BORDER = 0, U_ACTION = 4, U_COLOR = 7, U_DEFAULTPICTURE = 9, U_ORIGINALSIZE = 10, U_ENABLED = 11, U_FILENAME = 12,
  U_HEIGHT = 15, U_HTEXTALIGN = 17, U_PAGE = 19, U_ROTATION = 22, U_SUPPRESS = 29, U_TRANSPARENTCOLOR = 25,
  U_VTEXTALIGN = 31, U_WIDTH = 32,
};

// None marks the words that button_flag or button_slot handles. BORDER is among them, so a
// button's border does not pass through the shared border role.
constexpr RPAttrRole kButtonRoles[33] = {
    R::None, R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::None, R::Attributes, R::Name, R::Color,
    R::Pointer, R::None, R::None, R::None, R::None, R::X, R::Y, R::Height, R::Hidesnaked, R::None, R::Moveable,
    R::None, R::Band, R::Resizeable, R::None, R::Tag, R::Text, R::None, R::Type, R::SlideLeft, R::SlideUp, R::None,
    R::Visible, R::None, R::Width,
};

const RPGobClass kButtonClass{u"button", rpButtonKeywords, 33, kButtonRoles, 33, false, RP_GROUPS_TEXTLIKE};

// Yields the bit for the four yes-or-no words and 0 for the others, which lets callers use the
// answer as a test and a mask at once.
std::uint8_t button_flag(std::uint16_t id) {
  switch (id) {
    case U_DEFAULTPICTURE: return RP_BUTTON_DEFAULTPICTURE;
    case U_ORIGINALSIZE: return RP_BUTTON_ORIGINALSIZE;
    case U_ENABLED: return RP_BUTTON_ENABLED;
    case U_SUPPRESS: return RP_BUTTON_SUPPRESSEVENTS;
    default: return 0;
  }
}

// The single map from an id to the button's own values. Parsing, Describe and Modify all use it,
// and null means the word is not an own value. A new case also needs its id in the two lists of
// st_button, for cleanup and for the move.
RPAttrValue** button_slot(RPButtonDef* d, std::uint16_t id) {
  switch (id) {
    case U_BORDER: return &d->border;
    case U_ACTION: return &d->action;
    case U_FILENAME: return &d->filename;
    case U_HTEXTALIGN: return &d->htextalign;
    case U_VTEXTALIGN: return &d->vtextalign;
    case U_PAGE: return &d->page;
    case U_ROTATION: return &d->rotation;
    case U_TRANSPARENTCOLOR: return &d->transparentColor;
    default: return nullptr;
  }
}

// A whole record serves as temporary storage so that button_slot works on it as on the real one.
// The flags are collected beside it and start with ENABLED, so a button is enabled unless the
// statement says otherwise.
struct ButtonParse {
  RPButtonDef values{};  // the own values and flags, taken over by the record
  std::uint8_t flags = RP_BUTTON_ENABLED;
};

// Flags are tried first, then own values; a word that is neither is a failure. FILENAME is read as
// text and the other values as numbers without a unit.
std::int16_t parse_button_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<ButtonParse*>(state);
  std::int16_t error = 0;
  if (const std::uint8_t flag = button_flag(id)) {
    const std::int16_t on = rpParseBool(c, &error);
    if (error) return 1;
    p->flags = static_cast<std::uint8_t>(on ? p->flags | flag : p->flags & ~flag);
    return 0;
  }
  RPAttrValue** slot = button_slot(&p->values, id);
  if (!slot) return 1;
  if (id == U_FILENAME) {
    RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_TEXT);
    if (error || !node) return 1;
    rpFreeExpr(c, *slot);
    *slot = rpShareConstExpr(c, node);
    return 0;
  }
  return read_length(c, slot, RP_UNIT_NONE) ? 0 : 1;
}

std::int16_t st_button(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  ButtonParse p;
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    for (std::uint16_t id : {U_BORDER, U_ACTION, U_FILENAME, U_HTEXTALIGN, U_VTEXTALIGN, U_PAGE, U_ROTATION,
                             U_TRANSPARENTCOLOR})
      rpFreeExpr(c, *button_slot(&p.values, id));
    return 1;
  };
  if (rpParseGobAttrs(c, kButtonClass, &g, parse_button_own, &p)) return fail();
  if (!g.x || !g.y || !g.height || !g.width) return fail();
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  auto* d = rpNewGobRecord<RPButtonDef>(r);
  if (!d) return fail();
  // Taken after the allocation succeeded, as for the group box, so that fail() still finds the
  // font in g if there is no record.
  d->font = rpTakeFontRecord(c, &g);
  rpFillGobHeader(c, &g, d, RP_GOB_BUTTON);
  d->background = g.background;
  d->color = g.color;
  d->effects[0] = g.effects[0];
  d->effects[1] = g.effects[1];
  // Copies the pointers slot by slot; ownership moves to the record and the temporary copy is
  // simply abandoned. An id left out here would lose its value, and one left out of the list in
  // fail() would not be freed.
  for (std::uint16_t id : {U_BORDER, U_ACTION, U_FILENAME, U_HTEXTALIGN, U_VTEXTALIGN, U_PAGE, U_ROTATION,
                           U_TRANSPARENTCOLOR})
    *button_slot(d, id) = *button_slot(&p.values, id);
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->text = g.text;
  d->flags = p.flags;
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  return rpAppendObjectDef(c, g.band, d, rpRightEdge(d->x, d->width), nullptr);
}

RPGob* make_button(RPObjectDef* d) { return new RPButtonGob(static_cast<RPButtonDef*>(d)); }

struct ButtonRegistrar {
  ButtonRegistrar() {
    rpSetStatementEntry(RP_STMT_BUTTON, RPStatementEntry{st_button, 0});
    rpObjectHooks().makers[RP_GOB_BUTTON] = make_button;
  }
} g_buttonRegistrar;

void release_picture(RPButtonDef* d) {
  if (!d->picture) return;
  osImageDestroy(static_cast<OS_IMAGE*>(d->picture));
  d->picture = nullptr;
}

}  // namespace

RPButtonGob::~RPButtonGob() {
  if (RPButtonDef* d = Def()) release_picture(d);
}

// The border entry is null because the button keeps its border as an own value. Needs an existing
// definition, which both callers check.
RPGobFields RPButtonGob::Fields() const {
  RPButtonDef* d = Def();
  return RPGobFields{&d->x,   &d->y,    &d->width, &d->height, &d->color,
                     nullptr, nullptr,  &d->text,  nullptr,    nullptr,
                     nullptr, &d->accessibleName, &d->accessibleDescription, &d->accessibleRole};
}

std::int16_t RPButtonGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPButtonDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = rpGroupsDescribe(c, Groups(), path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpButtonKeywords, 33);
  // BORDER is refused here and in Modify, although a statement may give it and WriteSyntax writes
  // it back.
  if (id == RP_KEYWORD_NONE || id == U_BORDER || id > 32) return 1;
  if (const std::uint8_t flag = button_flag(id)) {
    rpSynPutLong(c, (d->flags & flag) ? 1 : 0);
    return 0;
  }
  if (RPAttrValue** slot = button_slot(d, id)) {
    rpSynPutConstant(c, *slot, u"?");
    return 0;
  }
  if (kButtonRoles[id] == R::Attributes) {
    rpSynPutAttrList(c, rpButtonKeywords, 33, 1, nullptr);
    rpSynPutAttrList(c, rpGroupBackgroundKeywords, 13, 0, u"background.");
    rpSynPutAttrList(c, rpEffectsKeywords, 2, 0, nullptr);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    rpSynPutAttrList(c, rpFontKeywords, 12, 0, nullptr);
    return 0;
  }
  return rpDescribeGobAttr(c, kButtonClass, d, Fields(), kButtonRoles[id]);
}

// Flags, own values and shared roles are tried in that order. A failure leaves before the picture
// is touched, so unlike the bitmap class the cached picture and the size fitting are affected by
// successful changes only.
std::int16_t RPButtonGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPButtonDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = rpGroupsModify(c, Groups(), path);
  // The group may have given the font object another record, so the definition is brought in line
  // before the answer is looked at, even after a failure.
  if (font) d->font = font->record;
  if (group >= 0) return group > 0 ? 0 : 1;
  const std::uint16_t id = rpKeywordSearch(path, rpButtonKeywords, 33);
  if (id == RP_KEYWORD_NONE || id == U_BORDER || !rpAcceptEqualsSign(c)) return 1;
  std::int16_t result = 1;
  std::int16_t error = 0;
  if (const std::uint8_t flag = button_flag(id)) {
    const std::int16_t on = rpParseKeyword(c, &error);
    if (error) return 1;
    d->flags = static_cast<std::uint8_t>(on ? d->flags | flag : d->flags & ~flag);
    result = 0;
  } else if (RPAttrValue** slot = button_slot(d, id)) {
    RPAttrValue* node = rpParseModifyValue(c, &error, id == U_FILENAME ? RP_KIND_TEXT : RP_KIND_NUMATTR);
    if (error || !node) return 1;
    rpReplaceGobValue(c, d, slot, node);
    result = 0;
  } else {
    result = rpModifyGobAttr(c, kButtonClass, d, Fields(), kButtonRoles[id]);
  }
  if (result) return result;
  // The keywords that change the picture drop the cached one.
  switch (id) {
    case U_COLOR: case U_FILENAME: case U_HEIGHT: case U_WIDTH: case U_TRANSPARENTCOLOR: case U_ROTATION: case U_PAGE:
      release_picture(d);
      break;
    default: break;
  }
  FitPicture(c);
  return 0;
}

// Works like the picture's FitNaturalSize but has three sources: the cached picture, the file, or
// the built-in picture of the action when DEFAULTPICTURE is set. For action 17 without a cached
// picture, 48 becomes 53 pixels each way. With no known size nothing is requested.
void RPButtonGob::FitPicture(RPRequestContext* c) {
  RPButtonDef* d = Def();
  RPInstance* r = c->instance;
  // The guard stops a nested call that arises when the size request comes back to this object.
  // There is one exit after it is set, at the end, where it is cleared.
  if (!d || !r || !(d->flags & RP_BUTTON_ORIGINALSIZE) || guard) return;
  guard = 1;
  std::int32_t width = -1, height = -1;
  bool sized = false;
  if (d->picture) {
    width = static_cast<const OS_IMAGE*>(d->picture)->width;
    height = static_cast<const OS_IMAGE*>(d->picture)->height;
    sized = true;
  } else if (!(d->flags & RP_BUTTON_DEFAULTPICTURE)) {
    if (d->filename) {
      char16_t* file = rpEngineServices().EvalText(r, d->filename);
      if (file) {
        osImageGetSize(file, &width, &height);
        kvstg_fee(r->storage, file);
      }
      sized = width >= 0 && height >= 0;
    }
  } else {
    // The action is evaluated first, so it may be an expression. A result outside 1 to 20 leaves
    // sized false and the button as it is.
    sized = rpButtonPictureSize(rpAttrEval(r, d->action), &width, &height);
  }
  if (sized) {
    width += 5;
    height += 5;
    auto apply = rpObjectHooks().modifyApply;
    auto request = [&](const char16_t* keyword, std::int32_t value) {
      std::u16string text = d->name ? d->name : u"";
      text += u".";
      text += keyword;
      text += u"=";
      for (char ch : std::to_string(value)) text += static_cast<char16_t>(ch);
      if (char16_t* error = apply && r->report ? apply(r->report, text.c_str()) : nullptr) kvstg_fee(r->storage, error);
    };
    if (GetWidth(r) != width) request(u"width", rpPixelsToUnitsX(r, width));
    if (GetHeight(r) != height) request(u"height", rpPixelsToUnitsY(r, height));
  }
  guard = 0;
}

void RPButtonGob::WriteSyntax(RPRequestContext* w) {
  const RPButtonDef* d = Def();
  if (!d) return;
  WriteOpening(w, u"button(");
  rpSynPutQuoted(w, d->filename, u"filename");
  rpSynPutQuoted(w, d->action, u"action");
  rpSynPutQuoted(w, d->vtextalign, u"vtextalign");
  rpSynPutQuoted(w, d->htextalign, u"htextalign");
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->color, u"color");
  rpSynPutQuoted(w, d->text, u"text");
  // Written so that copies keep them.
  rpSynPutQuoted(w, d->border, u"border");
  rpSynPutQuoted(w, d->transparentColor, u"transparentcolor");
  rpSynPutQuoted(w, d->rotation, u"rotation");
  rpSynPutQuoted(w, d->page, u"page");
  // The four flags are written in both states. Leaving out enabled=no, for example, would turn a
  // disabled button into an enabled one when the text is parsed, as ENABLED is the default.
  rpGobPut(w, (d->flags & RP_BUTTON_DEFAULTPICTURE) ? u" defaultpicture=yes " : u" defaultpicture=no ");
  rpGobPut(w, (d->flags & RP_BUTTON_ORIGINALSIZE) ? u" originalsize=yes " : u" originalsize=no ");
  rpGobPut(w, (d->flags & RP_BUTTON_SUPPRESSEVENTS) ? u"suppresseventprocessing=yes " : u"suppresseventprocessing=no ");
  rpGobPut(w, (d->flags & RP_BUTTON_ENABLED) ? u"enabled=yes " : u"enabled=no ");
  WriteClosing(w);
}

// The cached picture is destroyed while the record can still be read; the record goes last.
void RPButtonGob::Destroy(RPRequestContext* c) {
  RPButtonDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  ReleaseValues(c, {&d->filename, &d->x, &d->y, &d->height, &d->width, &d->color, &d->text, &d->vtextalign,
                    &d->htextalign, &d->action, &d->transparentColor, &d->rotation, &d->page, &d->border,
                    &d->accessibleName, &d->accessibleDescription});
  release_picture(d);
  FreeDefinition(c);
}

void RPButtonGob::FreeExpressions(RPRequestContext* c) {
  RPButtonDef* d = Def();
  if (d) rpFreeGobGroupValues(c, d, d->font, &d->background, d->effects);
}

// Font, background and effects are recompiled along with the button's own values, all between
// removing the old dependencies and registering the new ones.
void RPButtonGob::RecompileExpressions(RPInstance* r) {
  RPButtonDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  rpRecompileExpr(r, &d->filename, 1, nullptr);
  rpRecompileGobGroupValues(r, d, d->font, &d->background, d->effects);
  for (RPAttrValue** v : {&d->color, &d->x, &d->y, &d->height, &d->width, &d->vtextalign, &d->htextalign, &d->text,
                          &d->action, &d->border, &d->transparentColor, &d->rotation, &d->page})
    rpRecompileExpr(r, v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

// The picture is dropped before the common part marks the remaining attributes, so the next use
// has to make it again from newly evaluated values.
void RPButtonGob::InvalidateAttributes() {
  RPButtonDef* d = Def();
  if (!d) return;
  release_picture(d);
  RPTextLikeGobOf::InvalidateAttributes();
}
