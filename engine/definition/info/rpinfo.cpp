/*
 * Flattens the definitions of report objects into fixed-layout byte records, one layout per kind
 * of object. A writer clears the record, checks the object's kind, and then places each value at
 * the offset that the layout's field table gives for its name. Blocks holds the groups of fields
 * that several layouts share, and RecordWriter does the storing. Since places come from names, the
 * order of the writes seldom matters, but runs of fields written by stepping from a first name
 * rely on the table keeping them adjacent and in order. A few small queries on a live instance
 * stand between the writers.
 */
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "engine/definition/info/rpinforecords.h"
#include "engine/definition/info/rpinfowrite.h"
#include "base/containers/shlist.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/rplive.h"

namespace {

using rpinfo::RecordWriter;

// The font block's texts in record order, by their index in the font record.
constexpr int kFontOrder[RP_FONT_VALUES] = {
    RP_FONT_HEIGHT, RP_FONT_WIDTH, RP_FONT_WEIGHT, RP_FONT_ITALIC, RP_FONT_UNDERLINE, RP_FONT_STRIKETHROUGH,
    RP_FONT_CHARSET, RP_FONT_PITCH, RP_FONT_FAMILY, RP_FONT_FACE, RP_FONT_ORIENTATION, RP_FONT_ESCAPEMENT,
};
// The background block's texts in record order, by their index in the
// background values (brushmode first there).
constexpr int kBackgroundOrder[RP_BAND_BACKGROUND_VALUES] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11};

// Bits of an object's flag word behind flag run B, in its order.
constexpr std::uint16_t kFlagRunB[] = {0x4000, 0x2000, 0x0800, 0x0200, 0x0100, 0x0080, 0x0040};

// The database name of a table blob's or ink picture's data column.
const char16_t* column_dbname(const RPInfoSession* session, std::int16_t id) {
  // A missing session, definition or data table ends in a null name instead of a failure.
  const RPDataTable* t = session && session->definition ? session->definition->dataTable : nullptr;
  // The id is checked before it is used as an index, so an id that matches no column also gives
  // null.
  return t && t->columns && t->IsValidColumn(id) ? t->columns[id].dbName : nullptr;
}

// The blocks that records share, each at the offsets of the record's table.
template <typename Fields>
struct Blocks {
  // Both members are references, so the field table and the writer must outlive the block helper;
  // the writers keep all of them within one function.
  const Fields& fields;
  RecordWriter& w;
  // Turns a field name into a byte offset for the pointer size in use. The loops below look up the
  // first name of a run and step on from there.
  std::uint32_t at(std::string_view name) const { return rpInfoOffset(fields, name, RP_INFO_POINTER); }

  void Head(const RPObjectDef* d) {
    w.Text(at("visible"), d->visible);
    w.Address(at("name"), d->name);
  }
  // An object without a font record leaves the whole font run at the zeros the record was cleared
  // to.
  void Font(const RPFontRecord* font) {
    if (!font) return;
    // The place comes from i and the value from kFontOrder[i]: at i = 1 the width text goes one
    // pointer after font.height, wherever the font record itself keeps it.
    for (int i = 0; i < RP_FONT_VALUES; ++i) w.Text(at("font.height") + i * RP_INFO_POINTER, font->values[kFontOrder[i]]);
  }
  // Slot 0 holds the transparency and slot 1 the blur, a fixed order that every definition with
  // effects has to follow.
  void Effects(RPAttrValue* const effects[2]) {
    w.Text(at("transparency"), effects[0]);
    w.Text(at("blur"), effects[1]);
  }
  void Background(const RPObjectBackground& b) {
    w.Text(at("background.mode"), b.mode);
    // The run starts with values[1] at background.color, and values[0], the brushmode, comes
    // sixth, at i = 5. The mode has its own member and is written apart from the run.
    for (int i = 0; i < RP_BAND_BACKGROUND_VALUES; ++i)
      w.Text(at("background.color") + i * RP_INFO_POINTER, b.values[kBackgroundOrder[i]]);
  }
  void Tooltip(const RPObjectDef* d) {
    // The definition keeps its tooltip texts in record order already, so no order table is needed
    // here.
    for (int i = 0; i < RP_TOOLTIP_VALUES; ++i) w.Text(at("tooltip.enabled") + i * RP_INFO_POINTER, d->tooltip[i]);
  }
  // The link, its target and its arguments sit in an optional block, while the other two values
  // belong to the object itself and are written even when there is no block.
  void Html(const RPHtmlLinkBlock* html, const RPAttrValue* valueIsHtml, const RPAttrValue* appended) {
    if (html) {
      w.Text(at("html.link"), html->link);
      w.Text(at("html.linktarget"), html->linkTarget);
      w.Address(at("html.linkargs"), html->arguments);
    }
    w.Text(at("html.valueishtml"), valueIsHtml);
    w.Text(at("html.appendedhtml"), appended);
  }
  // Writes seven 32-bit fields in a row from resizeable, one for each bit in kFlagRunB. The bit
  // 0x0800 is at index 2, so it lands 8 bytes after resizeable. The step is 4 whatever the pointer
  // size, and a new bit in the array would need a matching field in each layout that uses this
  // run.
  void FlagRunB(std::uint16_t flags) {
    for (std::size_t i = 0; i < std::size(kFlagRunB); ++i)
      w.Value(at("resizeable") + static_cast<std::uint32_t>(i * 4), (flags & kFlagRunB[i]) ? 1 : 0);
  }
  // resizeable, moveable, slideleft, slideup.allabove,
  // slideup.directlyabove and hidesnaked, each at its own field.
  void FlagRunA(std::uint16_t flags) {
    // Unlike run B this has no entry for 0x0800, and since each name is looked up by itself the
    // fields need not be adjacent.
    static constexpr std::pair<std::string_view, std::uint16_t> kRunA[] = {
        {"resizeable", 0x4000},       {"moveable", 0x2000},
        {"slideleft", 0x0200},        {"slideup.allabove", 0x0100},
        {"slideup.directlyabove", 0x0080}, {"hidesnaked", 0x0040}};
    for (const auto& [name, bit] : kRunA) Flag(name, flags & bit);
  }
  // The bool parameter turns a masked bit into a plain truth value, so callers can pass flags &
  // 0x4000 and the field gets 1, not 0x4000.
  void Flag(std::string_view name, bool on) { w.Value(at(name), on ? 1 : 0); }
  void Box(const RPAttrValue* x, const RPAttrValue* y, const RPAttrValue* width, const RPAttrValue* height) {
    Texts({{"x", x}, {"y", y}, {"width", width}, {"height", height}});
  }
  void Pen(const RPPenBlock& pen) {
    Texts({{"pen.style", pen.style}, {"pen.width", pen.width}, {"pen.color", pen.color}});
  }
  // For definitions that keep both values in the common part. The ink picture does not call this,
  // as its pointer is stored elsewhere.
  void Tag(const RPObjectDef* d) { Texts({{"tag", d->tag}, {"pointer", d->pointer}}); }
  // The lead of the table blob and the ink picture: head, box, tooltip and
  // the column link, whose database name the session's data table gives.
  template <typename Def>
  void BlobLead(const RPInfoSession* session, const Def* d) {
    // Works for any definition type with these members. With no session the column name is null
    // while the rest is still written.
    Head(d);
    Box(d->x, d->y, d->width, d->height);
    Tooltip(d);
    w.Address(at("table"), d->table);
    w.Address(at("keyclause"), d->keyClause);
    w.Address(at("dbname"), column_dbname(session, d->id));
  }
  // The head, font, effects, background and tooltip in that order, as the
  // text-like records begin.
  template <typename Def>
  void Lead(const Def* d) {
    // The definition type must have its own font, effects and background members. The column
    // record calls the same blocks one by one, since it is filled through its own offsets as well.
    Head(d);
    Font(d->font);
    Effects(d->effects);
    Background(d->background);
    Tooltip(d);
  }
  // Each pair is a field name and the value that goes there, so a call reads as a list of the
  // layout's fields and can follow any order.
  void Texts(std::initializer_list<std::pair<std::string_view, const RPAttrValue*>> texts) {
    for (const auto& [name, value] : texts) w.Text(at(name), value);
  }
  // The cast keeps the bits of a negative role unchanged.
  void Accessibility(const RPAttrValue* description, const RPAttrValue* name, std::int32_t role) {
    w.Text(at("accessibledescription"), description);
    w.Text(at("accessiblename"), name);
    w.Value(at("accessiblerole"), static_cast<std::uint32_t>(role));
  }
};
template <typename Fields>
Blocks(const Fields&, RecordWriter&) -> Blocks<Fields>;

using rpinfo::ResultType;

// The same lookup as Blocks::at, tied to the column table, so it can be used without a helper
// object and in constant expressions.
constexpr std::uint32_t col(std::string_view name) {
  return rpInfoOffset(rpInfoColumnFields, name, RP_INFO_POINTER);
}

}  // namespace

// The caller's buffer must hold RP_INFO_COLUMN_SIZE bytes. It is cleared before the object is
// looked at, so a missing object or one of another kind yields an all-zero record and not stale
// data; a null buffer is ignored.
void rpInfoColumn(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  if (!record) return;
  std::memset(record, 0, RP_INFO_COLUMN_SIZE);
  // Another kind has another layout: its fields are not read as a column's.
  if (!object || object->kind != RP_GOB_COLUMN) return;
  const auto* d = static_cast<const RPColumnDef*>(object);
  RecordWriter w(record);
  Blocks b{rpInfoColumnFields, w};
  b.Head(d);
  w.Text(col("format"), d->format);
  b.Font(d->font);
  b.Effects(d->effects);
  b.Background(d->background);
  b.Tooltip(d);
  w.Text(col("color"), d->color);
  w.Text(col("width"), d->width);
  w.Text(col("height"), d->height);
  w.Text(col("x"), d->x);
  w.Text(col("y"), d->y);
  w.Text(col("alignment"), d->alignment);
  w.Text(col("border"), d->border);
  w.Text(col("tag"), d->tag);
  w.Text(col("pointer"), d->pointer);
  b.Html(d->html, d->htmlValueIsHtml, d->htmlAppendedHtml);
  w.Text(col("protect"), d->protect);
  // The stored row is one less than the reported one: 0 is written as 1, and -1 as 0.
  w.Value(col("row_in_detail"), static_cast<std::uint32_t>(d->rowInDetail + 1));
  w.U16(col("limit"), static_cast<std::uint16_t>(d->limit));
  w.U16(col("id"), static_cast<std::uint16_t>(d->column));
  // A tab sequence of 0 stands for none set, and the column number times ten takes its place, so
  // column 3 reports 30.
  w.U16(col("tabsequence"), static_cast<std::uint16_t>(d->tabSequence ? d->tabSequence : d->column * 10));
  w.Value(col("bitmapname"), (d->columnFlags & RP_COLFLAG_BITMAPNAME) ? 1 : 0);
  w.U16(col("accelerator"), d->accelerator);
  b.FlagRunB(d->flags);
  // The byte is gathered from two sources: three bits come from the column's own flag word, and
  // the right-to-left bit from the flag word common to all objects. Each is translated to the
  // record's own bit, so the stored values may differ from the definition's.
  std::uint8_t flags = 0;
  if (d->columnFlags & RP_COLFLAG_CRITERIA_REQUIRED) flags |= RP_INFO_COLUMN_CRITERIA_REQUIRED;
  if (d->columnFlags & RP_COLFLAG_OVERRIDE_EDIT) flags |= RP_INFO_COLUMN_OVERRIDE_EDIT;
  if (d->columnFlags & RP_COLFLAG_CROSSTAB_REPEAT) flags |= RP_INFO_COLUMN_CROSSTAB_REPEAT;
  if (d->flags & 0x0010) flags |= RP_INFO_COLUMN_RIGHTTOLEFT;
  w.Byte(col("flags"), flags);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);

  // The edit style: its word and name always, the rest by the style (the
  // first match wins).
  w.Value(col("editstyle"), d->editStyle);
  w.Address(col("edit.name"), d->editName);
  const std::uint32_t style = d->editStyle;
  // The record's real type is known from the style bits alone, so each cast below must stay behind
  // the test for its style. With a null record no branch runs and the style's fields remain zero.
  const void* styleRecord = d->styleRecord;
  // The 16-bit setting is sign-extended before it is stored in 32 bits, so -1 becomes 0xFFFFFFFF
  // and not 0x0000FFFF.
  auto focus = [&](std::int16_t setting) {
    w.Value(col("focusrectangle"), static_cast<std::uint32_t>(static_cast<std::int32_t>(setting)));
  };
  // The order of the tests decides when several bits are set: a style with both the RP_EDIT_DDRP
  // and RP_EDIT_EDIT bits has its record read as an RPDdrpRecord.
  if ((style & RP_EDIT_DDRP) && styleRecord) {
    const auto* e = static_cast<const RPDdrpRecord*>(styleRecord);
    w.Address(col("ddrp.name"), e->name);
    w.Address(col("ddrp.displaycolumn"), e->displayColumn);
    w.Address(col("ddrp.datacolumn"), e->dataColumn);
    w.U16(col("ddrp.percentwidth"), static_cast<std::uint16_t>(e->percentWidth));
    w.U16(col("ddrp.lines"), static_cast<std::uint16_t>(e->lines));
  } else if ((style & RP_EDIT_EDIT) && styleRecord) {
    const auto* e = static_cast<const RPEditRecord*>(styleRecord);
    w.Text(col("edit.format"), e->format);
    focus(e->focusRectangle);
  } else if ((style & RP_EDIT_RICHEDIT) && styleRecord) {
    // The focus setting is the one part of a rich edit style that is reported.
    focus(static_cast<const RPRichEditRecord*>(styleRecord)->focusRectangle);
  } else if ((style & RP_EDIT_INKEDIT) && styleRecord) {
    const auto* e = static_cast<const RPInkEditRecord*>(styleRecord);
    // This style keeps the focus rectangle as a flag bit, so the field gets 0 or 1 here instead of
    // a sign-extended setting. The same bit also goes out with the whole flag word in
    // inkedit.options.
    w.Value(col("focusrectangle"), (e->flags & RP_INKEDIT_FOCUSRECT) ? 1 : 0);
    w.U16(col("inkedit.inkmode"), static_cast<std::uint16_t>(e->inkMode));
    w.U16(col("inkedit.options"), e->flags);
    w.U16(col("inkedit.zoom"), static_cast<std::uint16_t>(e->zoomFactor));
    w.Value(col("inkedit.recognitiontimer"), static_cast<std::uint32_t>(e->recognitionTimer));
    if (e->factoid) w.Address(col("inkedit.factoid"), e->factoid);
  } else if ((style & RP_EDIT_EDITMASK) && styleRecord) {
    const auto* e = static_cast<const RPEditMaskRecord*>(styleRecord);
    // An edit mask borrows fields named for other styles: the mask goes in edit.format and the
    // spin range in ddrp.displaycolumn. They cannot clash, because one branch at most runs for a
    // column.
    w.Text(col("edit.format"), e->mask);
    if (e->spinRange) w.Address(col("ddrp.displaycolumn"), e->spinRange);
    focus(e->focusRectangle);
    w.Value(col("editmask.ddcal_textcolor"), static_cast<std::uint32_t>(e->textColor));
    w.Value(col("editmask.ddcal_titletextcolor"), static_cast<std::uint32_t>(e->titleTextColor));
    w.Value(col("editmask.ddcal_trailingtextcolor"), static_cast<std::uint32_t>(e->trailingTextColor));
    w.Value(col("editmask.ddcal_backcolor"), static_cast<std::uint32_t>(e->backColor));
    w.Value(col("editmask.ddcal_titlebackcolor"), static_cast<std::uint32_t>(e->titleBackColor));
    w.Value(col("editmask.ddcal_options"), e->flags);
  }
  // The ink block does not depend on the edit style: it is written whenever the column has one,
  // after any of the branches above or none.
  if (d->ink) {
    w.Value(col("ink.color"), static_cast<std::uint32_t>(d->ink->color));
    w.Value(col("ink.height"), static_cast<std::uint32_t>(d->ink->height));
    w.Value(col("ink.width"), static_cast<std::uint32_t>(d->ink->width));
    w.U16(col("ink.pentip"), static_cast<std::uint16_t>(d->ink->penTip));
    w.U16(col("ink.transparency"), static_cast<std::uint16_t>(d->ink->transparency));
    w.U16(col("ink.rasteroperation"), static_cast<std::uint16_t>(d->ink->rasterOperation));
    w.U16(col("ink.options"), d->ink->flags);
  }
}

// Guards as in rpInfoColumn: null buffer ignored, buffer of RP_INFO_TEXT_SIZE bytes cleared first,
// and zeros left for an object of another kind.
void rpInfoText(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  if (!record) return;
  std::memset(record, 0, RP_INFO_TEXT_SIZE);
  if (!object || object->kind != RP_GOB_TEXT) return;
  const auto* d = static_cast<const RPTextDef*>(object);
  RecordWriter w(record);
  Blocks b{rpInfoTextFields, w};
  b.Lead(d);
  b.Texts({{"color", d->color}, {"alignment", d->alignment}, {"x", d->x}, {"y", d->y}, {"width", d->width},
           {"height", d->height}, {"text", d->text}, {"border", d->border}, {"tag", d->tag},
           {"pointer", d->pointer}});
  b.Html(d->html, d->htmlValueIsHtml, d->htmlAppendedHtml);
  b.FlagRunB(d->flags);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

// The shared blocks are the same as for a text object; what differs is the expression, its format
// and result type, and the crosstab setting.
void rpInfoCompute(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  if (!record) return;
  std::memset(record, 0, RP_INFO_COMPUTE_SIZE);
  if (!object || object->kind != RP_GOB_COMPUTE) return;
  const auto* d = static_cast<const RPComputeDef*>(object);
  RecordWriter w(record);
  Blocks b{rpInfoComputeFields, w};
  b.Lead(d);
  b.Texts({{"color", d->color}, {"x", d->x}, {"y", d->y}, {"width", d->width}, {"height", d->height},
           {"format", d->format}, {"expression", d->expression}, {"alignment", d->alignment},
           {"border", d->border}, {"tag", d->tag}, {"pointer", d->pointer}});
  b.Html(d->html, d->htmlValueIsHtml, d->htmlAppendedHtml);
  // The result type is worked out from the expression's tree. A compute without an expression, or
  // with one that has no tree, is reported as a string, so the tree is never followed when null.
  w.U16(b.at("resulttype"), ResultType(d->expression && d->expression->expr ? rpExprResultType(d->expression->expr)
                                                                                   : std::int16_t{RP_RESULT_STRING}));
  b.FlagRunB(d->flags);
  w.Value(b.at("crosstab.repeat"), static_cast<std::uint32_t>(static_cast<std::int32_t>(d->crosstabRepeat)));
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

// A null instance gives 0, so a caller cannot tell it from an instance whose processing value is
// 0.
std::int32_t rpInfoProcessType(const RPInstance* r) { return r ? r->processing : 0; }

RPDataTable* rpInfoTableExtract(const RPInstance* r) { return r ? r->dataTable : nullptr; }

// Answers in pixels, or -5 when the window has no instance. The negative value has to be checked
// before the result is used as a width.
std::int32_t rpInfoGetRPWidth(void* window) {
  const RPInstance* r = rpInstanceOfWindow(window);
  if (!r) return -5;
  // With two or more print columns the width is their count times the width of one, so 3 columns
  // of 2000 give 6000 report units. With fewer, the report's own width counts. The conversion to
  // pixels comes last, so rounding happens once on the total.
  const std::int32_t width =
      r->printColumns >= 2 ? r->printColumns * r->printColumnsWidth : r->reportWidth;
  return rpUnitsToPixelsX(r, width);
}

// ---------------------------------------------------------------- object records

namespace {

// The record zeroed, and the object when it is of the kind.
template <typename Def>
const Def* Start(const RPObjectDef* object, std::uint8_t* record, std::uint32_t size, std::int16_t kind) {
  // The cast at the end is unchecked, so the kind passed in must be the one that goes with Def,
  // and the size the one of the layout to be filled. Clearing comes before the kind test, which is
  // why a null result still leaves a zeroed record whenever there is a buffer.
  if (!record) return nullptr;
  std::memset(record, 0, size);
  return object && object->kind == kind ? static_cast<const Def*>(object) : nullptr;
}

// Serves the rectangle, the ellipse and the round rectangle, which differ in their field tables or
// kinds but share these members. It does not clear the record, so Start has to run first.
template <typename Fields, typename Def>
void Rectangle(const Fields& fields, const Def* d, std::uint8_t* record) {
  RecordWriter w(record);
  Blocks b{fields, w};
  b.Head(d);
  b.Pen(d->pen);
  b.Texts({{"brush.color", d->brush.color}, {"brush.hatch", d->brush.hatch}});
  b.Background(d->background);
  b.Tooltip(d);
  b.Box(d->x, d->y, d->width, d->height);
  b.Tag(d);
  b.FlagRunA(d->flags);
}

}  // namespace

void rpInfoBitmap(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  // Start has done the clearing and the kind check, so a null here means that the record is
  // already in its final state.
  const auto* d = Start<RPBitmapDef>(object, record, RP_INFO_BITMAP_SIZE, RP_GOB_BITMAP);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoBitmapFields, w};
  b.Head(d);
  b.Texts({{"filename", d->filename}});
  b.Box(d->x, d->y, d->width, d->height);
  b.Effects(d->effects);
  b.Tooltip(d);
  b.Texts({{"transparentcolor", d->transparentColor}, {"invert", d->invert}, {"border", d->border}});
  b.Tag(d);
  // The link fields are written here rather than through Blocks::Html, which would also look up
  // html.valueishtml, a field this writer does not fill. The appended text is outside the link
  // block and is written in either case.
  if (d->html) {
    w.Text(b.at("html.link"), d->html->link);
    w.Text(b.at("html.linktarget"), d->html->linkTarget);
    w.Address(b.at("html.linkargs"), d->html->arguments);
  }
  b.Texts({{"html.appendedhtml", d->htmlAppendedHtml}});
  b.FlagRunA(d->RPObjectDef::flags);  // the picture's own option byte is flags
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
  // Here flags means the picture's own option byte, which hides the common flag word used for run
  // A above.
  b.Flag("originalsize", d->flags & RP_BITMAP_ORIGINALSIZE);
}

void rpInfoGraph(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPGraphDef>(object, record, RP_INFO_GRAPH_SIZE, RP_GOB_GRAPH);
  if (!d) return;
  // The non-const pointer is used just for the three result type lookups near the end; all other
  // reads go through d.
  auto* g = const_cast<RPGraphDef*>(d);
  RecordWriter w(record);
  Blocks b{rpInfoGraphFields, w};
  const RPAttrValue* const* v = d->values;
  b.Head(d);
  b.Box(d->x, d->y, d->width, d->height);
  b.Tag(d);
  b.Texts({{"graphtype", v[RP_GRAPH_GRAPHTYPE]}, {"render3d", v[RP_GRAPH_RENDER3D]}, {"color", v[RP_GRAPH_COLOR]},
           {"backcolor", v[RP_GRAPH_BACKCOLOR]}, {"shadecolor", v[RP_GRAPH_SHADECOLOR]},
           {"perspective", v[RP_GRAPH_PERSPECTIVE]}, {"rotation", v[RP_GRAPH_ROTATION]}, {"title", v[RP_GRAPH_TITLE]}});
  b.Tooltip(d);
  // A display block: the font block, then its six texts.
  auto display = [&](const std::string& prefix, const RPGraphDispBlock& block) {
    const std::uint32_t font = b.at(prefix + "font.height");
    for (int i = 0; i < RP_FONT_VALUES; ++i) w.Text(font + i * RP_INFO_POINTER, block.font[kFontOrder[i]]);
    const std::pair<const char*, const RPAttrValue*> texts[] = {
        {"backcolor", block.backcolor}, {"textcolor", block.textcolor}, {"alignment", block.alignment},
        {"format", block.format},       {"autosize", block.autosize},   {"displayexpression", block.displayexpression}};
    for (const auto& [name, value] : texts) w.Text(b.at(prefix + name), value);
  };
  display("title.dispattr.", d->titleDisp);
  display("pie.dispattr.", d->pieDisp);
  // The names must stand in the order of the definition's axes array, because the index a selects
  // both the prefix and the axis.
  static constexpr const char* kAxes[RP_GRAPH_AXES] = {"series.", "category.", "values."};
  for (int a = 0; a < RP_GRAPH_AXES; ++a) {
    const std::string prefix = kAxes[a];
    // The axis texts are one adjacent run from autoscale, copied in the order the definition holds
    // them. The two display blocks that follow are found by name, as in "category.labeldispattr.".
    const std::uint32_t first = b.at(prefix + "autoscale");
    for (int i = 0; i < RP_AXIS_VALUE_COUNT; ++i) w.Text(first + i * RP_INFO_POINTER, d->axes[a].values[i]);
    display(prefix + "dispattr.", d->axes[a].dispattr);
    display(prefix + "labeldispattr.", d->axes[a].labeldispattr);
  }
  b.Texts({{"series", v[RP_GRAPH_SERIES]}, {"series.sort", v[RP_GRAPH_SERIESSORT]}, {"category", v[RP_GRAPH_CATEGORY]},
           {"category.sort", v[RP_GRAPH_CATEGORYSORT]}, {"values", v[RP_GRAPH_VALUES]}, {"spacing", v[RP_GRAPH_SPACING]},
           {"depth", v[RP_GRAPH_DEPTH]}, {"elevation", v[RP_GRAPH_ELEVATION]}, {"overlappercent", v[RP_GRAPH_OVERLAP]},
           {"border", d->border}, {"legend", v[RP_GRAPH_LEGEND]}, {"plotnulldata", v[RP_GRAPH_PLOTNULLDATA]}});
  display("legend.dispattr.", d->legendDisp);
  w.U16(b.at("range"), static_cast<std::uint16_t>(d->range));
  // The six bits of run A plus 0x0400 for sizetodisplay, a field most other layouts here do
  // without.
  const std::pair<const char*, std::uint16_t> flags[] = {
      {"resizeable", 0x4000},       {"moveable", 0x2000},         {"sizetodisplay", 0x0400}, {"slideleft", 0x0200},
      {"slideup.allabove", 0x0100}, {"slideup.directlyabove", 0x0080}, {"hidesnaked", 0x0040}};
  for (const auto& [name, bit] : flags) b.Flag(name, d->flags & bit);
  // Series, category and values each report the type of their expression beside its text.
  w.U16(b.at("series.resulttype"), ResultType(rpGobValueResultType(g->values[RP_GRAPH_SERIES])));
  w.U16(b.at("category.resulttype"), ResultType(rpGobValueResultType(g->values[RP_GRAPH_CATEGORY])));
  w.U16(b.at("values.resulttype"), ResultType(rpGobValueResultType(g->values[RP_GRAPH_VALUES])));
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

void rpInfoBlob(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPTableBlobDef>(object, record, RP_INFO_BLOB_SIZE, RP_GOB_TABLEBLOB);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoBlobFields, w};
  // The session matters here because the data column's database name is not in the object but in
  // the session's data table, found by the object's id.
  b.BlobLead(session, d);
  b.Texts({{"template", d->templateFile}, {"oleclass", d->oleClass}, {"clientname", d->clientName},
           {"border", d->border}});
  b.Tag(d);
  b.FlagRunA(d->flags);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

void rpInfoOle(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPOleDef>(object, record, RP_INFO_OLE_SIZE, RP_GOB_OLE);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoOleFields, w};
  b.Head(d);
  b.Box(d->x, d->y, d->width, d->height);
  b.Tooltip(d);
  b.Tag(d);
  b.Texts({{"border", d->border}, {"target", d->target}, {"groupby", d->groupBy}});
  // Passes signed settings on as 32 bits with their sign pattern kept.
  auto value = [&](std::string_view name, std::int32_t v) { w.Value(b.at(name), static_cast<std::uint32_t>(v)); };
  value("definition.value1", d->binaryIndex);
  w.Address(b.at("clientname"), d->clientName);
  // The link record is optional, and without one the second value is 0.
  value("definition.value2", d->link ? d->link->value : 0);
  w.U16(b.at("definition.word"), d->type);
  value("activation", d->activation);
  value("displaytype", d->displayType);
  value("contentsallowed", d->contentsAllowed);
  value("linkupdateoptions", d->linkUpdateOptions);
  value("range", d->range);
  // The drag target and binary index bits live in the object's own oleFlags word, whereas run A
  // and sizetodisplay below are read from the common flags. The two words must not be swapped, as
  // their bits have separate meanings.
  b.Flag("isdragtarget", d->oleFlags & RP_OLE_DROP_TARGET);
  b.Flag("definition.flag", d->oleFlags & RP_OLE_BINARY_INDEX);
  b.FlagRunA(d->flags);
  b.Flag("sizetodisplay", d->flags & RP_GOB_SIZETODISPLAY);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

void rpInfoInkpic(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPInkPicDef>(object, record, RP_INFO_INKPIC_SIZE, RP_GOB_INKPIC);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoInkpicFields, w};
  b.BlobLead(session, d);
  // The ink picture keeps its pointer in its own part.
  b.Texts({{"backimage", d->backImage}, {"pointer", d->inkPointer}, {"tag", d->tag}, {"border", d->border}});
  // Two helpers for the two field widths: value fills 32 bits and u16 fills 16. Using the wrong
  // one would leave half of a field unset or write into its neighbour.
  auto value = [&](std::string_view name, std::int32_t v) { w.Value(b.at(name), static_cast<std::uint32_t>(v)); };
  auto u16 = [&](std::string_view name, std::int16_t v) { w.U16(b.at(name), static_cast<std::uint16_t>(v)); };
  value("inkpic.autoerase", d->autoErase);
  value("inkpic.backcolor", d->backColor);
  u16("inkpic.collectionmode", d->collectionMode);
  value("inkpic.dynamicrendering", d->dynamicRendering);
  u16("inkpic.editmode", d->editMode);
  value("enabled", d->enabled);
  u16("inkpic.erasermode", d->eraserMode);
  value("inkpic.eraserwidth", d->eraserWidth);
  value("inkpic.highcontrastink", d->highContrastInk);
  value("inkpic.inkenabled", d->inkEnabled);
  value("inkpic.marginx", d->marginX);
  value("inkpic.marginy", d->marginY);
  u16("inkpic.picturesizemode", d->pictureSizeMode);
  value("ink.antialiased", d->antiAliased);
  value("ink.ignorepressure", d->ignorePressure);
  value("ink.color", d->inkColor);
  value("ink.height", d->inkHeight);
  value("ink.width", d->inkWidth);
  u16("ink.pentip", d->penTip);
  u16("ink.transparency", d->transparency);
  b.FlagRunA(d->flags);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
  // One is added as in the column record, but here the field is 16 bits wide instead of 32.
  u16("row_in_detail", static_cast<std::int16_t>(d->rowInDetail + 1));
}

void rpInfoRect(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  if (const auto* d = Start<RPRectDef>(object, record, RP_INFO_RECT_SIZE, RP_GOB_RECTANGLE))
    Rectangle(rpInfoRectFields, d, record);
}

// An ellipse shares the rectangle's definition type, field table and record size; the kind test is
// all that tells the two apart.
void rpInfoOval(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  if (const auto* d = Start<RPRectDef>(object, record, RP_INFO_RECT_SIZE, RP_GOB_ELLIPSE))
    Rectangle(rpInfoRectFields, d, record);
}

void rpInfoRoundRect(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPRoundRectDef>(object, record, RP_INFO_ROUNDRECT_SIZE, RP_GOB_ROUNDRECTANGLE);
  if (!d) return;
  Rectangle(rpInfoRoundRectFields, d, record);
  // A second writer over the same buffer adds the two corner sizes that the shared part does not
  // know. Nothing is cleared in between, so the fields already written stay.
  RecordWriter w(record);
  Blocks b{rpInfoRoundRectFields, w};
  b.Texts({{"ellipsewidth", d->ellipseWidth}, {"ellipseheight", d->ellipseHeight}});
}

void rpInfoLine(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPLineDef>(object, record, RP_INFO_LINE_SIZE, RP_GOB_LINE);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoLineFields, w};
  b.Head(d);
  b.Pen(d->pen);
  b.Background(d->background);
  b.Tooltip(d);
  // A line is placed by its two end points, so the box fields of the other objects do not apply.
  b.Texts({{"x1", d->x1}, {"y1", d->y1}, {"x2", d->x2}, {"y2", d->y2}});
  b.Tag(d);
  b.FlagRunA(d->flags);
}

void rpInfoButton(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPButtonDef>(object, record, RP_INFO_BUTTON_SIZE, RP_GOB_BUTTON);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoButtonFields, w};
  b.Lead(d);
  b.Texts({{"color", d->color}, {"text", d->text}, {"filename", d->filename}, {"action", d->action},
           {"vtextalign", d->vtextalign}, {"htextalign", d->htextalign}});
  b.Box(d->x, d->y, d->width, d->height);
  b.Tag(d);
  b.FlagRunB(d->RPObjectDef::flags);  // the button's own option byte is flags
  // These four come from the button's own option byte, unlike the run above, which names the base
  // class to reach the common word.
  b.Flag("defaultpicture", d->flags & RP_BUTTON_DEFAULTPICTURE);
  b.Flag("suppresseventprocessing", d->flags & RP_BUTTON_SUPPRESSEVENTS);
  b.Flag("enabled", d->flags & RP_BUTTON_ENABLED);
  b.Flag("originalsize", d->flags & RP_BUTTON_ORIGINALSIZE);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

void rpInfoGroupBox(RPInfoSession*, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPGroupBoxDef>(object, record, RP_INFO_GROUPBOX_SIZE, RP_GOB_GROUPBOX);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoGroupBoxFields, w};
  b.Lead(d);
  b.Texts({{"color", d->color}, {"text", d->text}, {"border", d->border}});
  b.Box(d->x, d->y, d->width, d->height);
  b.Tag(d);
  b.FlagRunB(d->flags);
  // Reading direction has a field of its own in this layout, while the column record packs it into
  // its flags byte.
  b.Flag("righttoleft", d->flags & RP_GOB_RIGHTTOLEFT);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}

void rpInfoReport(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record) {
  const auto* d = Start<RPReportDef>(object, record, RP_INFO_REPORT_SIZE, RP_GOB_REPORT);
  if (!d) return;
  RecordWriter w(record);
  Blocks b{rpInfoReportFields, w};
  b.Head(d);
  b.Box(d->x, d->y, d->width, d->height);
  b.Tooltip(d);
  w.Address(b.at("criteria"), d->criteria);
  w.Address(b.at("dataobject"), d->dataObject);
  b.Texts({{"border", d->border}});
  b.Tag(d);
  // The arguments: a session block of the count and one text address each.
  if (d->arguments) {
    // Without an argument list the field stays zero. A list with a count of 0 still gets a block,
    // which holds just the count, so a reader can tell an empty list from none.
    const std::uint16_t count = d->arguments->count;
    // The block is 2 bytes for the count plus one pointer per argument. If the session gives no
    // block, nest_arguments is left at zero and the rest of the record is still filled.
    if (std::uint8_t* array = rpinfo::session_block(session, 2 + count * RP_INFO_POINTER)) {
      RecordWriter a(array);
      a.U16(0, count);
      // The texts start right after the 16-bit count at offset 2, with no padding, so the pointers
      // are not aligned: the third one is at 2 plus two pointer sizes. A reader has to use the
      // same packing.
      for (std::uint16_t i = 0; i < count; ++i) a.Text(2 + i * RP_INFO_POINTER, d->arguments->values[i]);
      w.Address(b.at("nest_arguments"), array);
    }
  }
  b.FlagRunA(d->flags);
  b.Flag("height.autosize", d->flags & RP_GOB_HEIGHT_AUTOSIZE);
  // The page, background and footer options come from nestFlags, while the automatic height is a
  // bit of the common word.
  b.Flag("newpage", d->nestFlags & RP_NEST_NEWPAGE);
  b.Flag("showbackground", d->nestFlags & RP_NEST_SHOWBACKGROUND);
  b.Flag("trail_footer", d->nestFlags & RP_NEST_TRAIL_FOOTER);
  b.Accessibility(d->accessibleDescription, d->accessibleName, d->accessibleRole);
}
