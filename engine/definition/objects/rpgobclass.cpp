/*
 * Drives the parsing, Describe and Modify of object attributes from a per-class table that maps
 * keywords to roles. Parsing collects values in an RPGobParse, from which the header, font record
 * and link block of the finished definition are then filled; what is not handed over goes back
 * through rpFreeGobParse. Describe and Modify find the live value by role, either in the common
 * header or through the pointers in RPGobFields. Modify changes the value and notes in followUp
 * what the caller must still redo, such as layout or repaint. Attribute groups answer negative for
 * "not mine", zero for failure and positive for done.
 */
#include "engine/definition/objects/rpgobclass.h"

#include <cstring>

#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"

namespace {

// Bits of RPObjectRuntime::flags that a visible Modify sets.
constexpr std::uint32_t kRuntimeVisibleChanged = 0x1;
// Holds the visibility before the Modify and is rewritten each time, so it has meaning only
// together with the changed bit.
constexpr std::uint32_t kRuntimeWasVisible = 0x2;

// The kind under which a role's value is compiled. Roles not listed, such as positions, colors and
// visible, are number attributes.
std::int16_t kind_of(RPAttrRole role) {
  switch (role) {
    case RPAttrRole::Text:
    case RPAttrRole::Tag:
    case RPAttrRole::HtmlLink:
    case RPAttrRole::HtmlLinkTarget:
    case RPAttrRole::HtmlAppendedHtml:
    case RPAttrRole::AccessibleName:
    case RPAttrRole::AccessibleDescription:
      return RP_KIND_TEXT;
    case RPAttrRole::HtmlValueIsHtml: return RP_KIND_YESNO;
    case RPAttrRole::Pointer: return RP_KIND_POINTER;
    case RPAttrRole::Expression: return RP_KIND_ANYTYPE;
    case RPAttrRole::Format: return RP_KIND_FORMAT;
    default: return RP_KIND_NUMATTR;
  }
}

// Only positions and sizes are measured in report units. The direction matters because horizontal
// and vertical units are told apart.
std::int16_t unit_of(RPAttrRole role) {
  switch (role) {
    case RPAttrRole::X:
    case RPAttrRole::Width: return RP_UNIT_HORIZONTAL;
    case RPAttrRole::Y:
    case RPAttrRole::Height: return RP_UNIT_VERTICAL;
    default: return RP_UNIT_NONE;
  }
}

// Roles without a bit give 0, which set_flag turns into no change and a flag test into false.
std::uint16_t flag_of(RPAttrRole role) {
  switch (role) {
    case RPAttrRole::Moveable: return RP_GOB_MOVEABLE;
    case RPAttrRole::Resizeable: return RP_GOB_RESIZEABLE;
    case RPAttrRole::Hidesnaked: return RP_GOB_HIDESNAKED;
    case RPAttrRole::SlideLeft: return RP_GOB_SLIDELEFT;
    case RPAttrRole::HeightAutosize: return RP_GOB_HEIGHT_AUTOSIZE;
    case RPAttrRole::HasMinHeight: return RP_GOB_HASMINHEIGHT;
    case RPAttrRole::WidthAutosize: return RP_GOB_WIDTH_AUTOSIZE;
    default: return 0;
  }
}

// The operators work on int after promotion, so the result is cast back to 16 bits. With flags
// 0x2200, clearing 0x0200 leaves 0x2000.
void set_flag(std::uint16_t& flags, std::uint16_t bit, bool on) {
  flags = static_cast<std::uint16_t>(on ? flags | bit : flags & ~bit);
}

// Takes ownership of the node and frees the one it replaces, so an attribute stated twice keeps
// its last value without leaking the first.
void store(RPCompileContext* c, RPAttrValue** slot, RPAttrValue* node) {
  rpFreeExpr(c, *slot);
  *slot = node;
}

// A quoted value compiled as the kind: number attributes get their unit,
// and constants are shared unless share is clear.
bool read_value(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind, std::int16_t unit, bool share) {
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  // Returns before the slot is touched, so a bad value leaves the earlier one in place.
  if (error || !node) return false;
  // The unit must be on the node before it is shared. Sharing may answer with a different node,
  // and that one is stored.
  if (node->kind == RP_KIND_NUMATTR && unit) node->unitKind = unit;
  if (share) node = rpShareConstExpr(c, node);
  store(c, slot, node);
  return true;
}

// Covers the roles that hold a plain expression. Null means the role is parsed elsewhere or cannot
// be stated, and the caller treats it as a syntax error.
RPAttrValue** parse_slot(RPGobParse* p, RPAttrRole role) {
  switch (role) {
    case RPAttrRole::Visible: return &p->visible;
    case RPAttrRole::Tag: return &p->tag;
    case RPAttrRole::Pointer: return &p->pointer;
    case RPAttrRole::X: return &p->x;
    case RPAttrRole::Y: return &p->y;
    case RPAttrRole::Width: return &p->width;
    case RPAttrRole::Height: return &p->height;
    case RPAttrRole::Color: return &p->color;
    case RPAttrRole::Alignment: return &p->alignment;
    case RPAttrRole::Border: return &p->border;
    case RPAttrRole::Text: return &p->text;
    case RPAttrRole::HtmlLink: return &p->htmlLink;
    case RPAttrRole::HtmlLinkTarget: return &p->htmlLinkTarget;
    case RPAttrRole::HtmlValueIsHtml: return &p->htmlValueIsHtml;
    case RPAttrRole::HtmlAppendedHtml: return &p->htmlAppendedHtml;
    case RPAttrRole::AccessibleName: return &p->accessibleName;
    case RPAttrRole::AccessibleDescription: return &p->accessibleDescription;
    default: return nullptr;
  }
}

// Visible, tag and pointer sit in the common header; the rest are reached through the class's own
// pointers, which are null for attributes the class lacks. The const_cast lets Describe and Modify
// share this lookup. Link and link target are absent because they live in the link block.
RPAttrValue** field_slot(const RPObjectDef* d, const RPGobFields& f, RPAttrRole role) {
  switch (role) {
    case RPAttrRole::Visible: return const_cast<RPAttrValue**>(&d->visible);
    case RPAttrRole::Tag: return const_cast<RPAttrValue**>(&d->tag);
    case RPAttrRole::Pointer: return const_cast<RPAttrValue**>(&d->pointer);
    case RPAttrRole::X: return f.x;
    case RPAttrRole::Y: return f.y;
    case RPAttrRole::Width: return f.width;
    case RPAttrRole::Height: return f.height;
    case RPAttrRole::Color: return f.color;
    case RPAttrRole::Alignment: return f.alignment;
    case RPAttrRole::Border: return f.border;
    case RPAttrRole::Text: return f.text;
    case RPAttrRole::HtmlValueIsHtml: return f.htmlValueIsHtml;
    case RPAttrRole::HtmlAppendedHtml: return f.htmlAppendedHtml;
    case RPAttrRole::AccessibleName: return f.accessibleName;
    case RPAttrRole::AccessibleDescription: return f.accessibleDescription;
    default: return nullptr;
  }
}

// Creates the block on first use, as objects without a link carry none. A null slot means that the
// class has no place for links. The block is zeroed, so its link, target and arguments read as not
// stated.
RPHtmlLinkBlock* ensure_html(RPRequestContext* c, RPHtmlLinkBlock** slot) {
  if (!slot) return nullptr;
  if (!*slot) {
    RPInstance* r = c->instance;
    auto* block = static_cast<RPHtmlLinkBlock*>(kvstg_alc(r->storage, rpHtmlLinkBlockSize(1), r->pool));
    if (!block) return nullptr;
    std::memset(static_cast<void*>(block), 0, rpHtmlLinkBlockSize(1));
    *slot = block;
  }
  return *slot;
}

bool was_visible(RPInstance* r, const RPAttrValue* v) {
  if (!v) return false;
  // A node marked for evaluation has no current constant to rely on, so it is evaluated; otherwise
  // the stored constant is enough.
  return (v->needsEval ? rpEngineServices().EvalLong(r, v) : v->constant.integer) != 0;
}

}  // namespace

void rpGobPut(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

// Copies the escaped text into a string and frees the engine's buffer here, so callers have
// nothing to release. Null text gives an empty string.
std::u16string rpGobEscaped(RPRequestContext* c, const char16_t* text) {
  char16_t* e = rpSynEscape(c, text ? text : u"");
  std::u16string out = e ? e : u"";
  if (e) kvstg_fee(c->storage, e);
  return out;
}

// Translates between two answer conventions. The tooltip says positive for done and 0 for failed,
// while callers expect 0 for done and 1 for failed; -1 means "not a tooltip attribute" in both. A
// successful Modify also asks for a repaint.
std::int16_t rpOfferTooltip(RPRequestContext* c, RPObject* tooltip, const char16_t* path, bool modify) {
  if (!tooltip) return -1;
  const std::int16_t taken = modify ? tooltip->Modify(c, path) : tooltip->Describe(c, path);
  if (taken < 0) return -1;
  if (modify && taken > 0) c->followUp.repaint = 1;
  return taken > 0 ? 0 : 1;
}

void rpReleaseTooltipValues(RPRequestContext* c, RPObjectDef* d) {
  if (!c || !d) return;
  // The loop variable is a reference, so setting it to null clears the array entry itself and the
  // value cannot be released twice.
  for (RPAttrValue*& v : d->tooltip) {
    rpReleaseExpr(c, v);
    v = nullptr;
  }
}

// Role 0 counts as not stated and is left out. The text is plain ASCII, so widening it character
// by character is exact: role 5 gives "accessiblerole=5 ".
void rpWriteAccessibleRole(RPRequestContext* w, std::int32_t role) {
  if (!role) return;
  const std::string text = "accessiblerole=" + std::to_string(role) + " ";
  rpGobPut(w, std::u16string(text.begin(), text.end()).c_str());
}

std::int32_t rpAttrEval(RPInstance* r, const RPAttrValue* v) { return rpEngineServices().EvalLong(r, v); }

// For classes without attributes of their own: with no own parser, a keyword whose role is None is
// a syntax error.
std::int16_t rpParseGobAttrs(RPCompileContext* c, const RPGobClass& cls, RPGobParse* p) {
  return rpParseGobAttrs(c, cls, p, nullptr, nullptr);
}

// Reads attributes until the next token is not an identifier, then returns 0 and leaves that token
// to the caller. It returns 1 at the first error; what was read by then stays in p for
// rpFreeGobParse to free.
std::int16_t rpParseGobAttrs(RPCompileContext* c, const RPGobClass& cls, RPGobParse* p, RPOwnAttrParser own,
                             void* state, RPOwnGroupParser groups) {
  RPInstance* r = c->instance;
  for (;;) {
    std::int16_t taken = -1;
    // Groups see the input before the keyword table does, and the first one that takes it ends the
    // round. The class's own groups come ahead of the font group, so they can claim a word first.
    if (cls.groups & RP_GROUP_BACKGROUND) taken = rpParseBackground(c, &p->background.mode, p->background.values, 1);
    if (taken < 0 && (cls.groups & RP_GROUP_EFFECTS)) taken = rpParseEffects(c, p->effects);
    if (taken < 0 && (cls.groups & RP_GROUP_TOOLTIP)) taken = rpParseTooltip(c, p->tooltip);
    if (taken < 0 && groups) taken = groups(c, state);
    if (taken < 0 && (cls.groups & RP_GROUP_FONT)) taken = rpParseFont(c, &p->font);
    if (taken == 0) return 1;
    if (taken > 0) continue;
    sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!w) return 0;
    const std::uint16_t id = rpKeywordSearch(w->text, cls.keywords, cls.keywordCount);
    rpReleaseToken(c, w);
    // The id is used as an index into roles, so an id beyond the table is refused along with an
    // unknown word.
    if (id == RP_KEYWORD_NONE || id >= cls.roleCount) return 1;
    const RPAttrRole role = cls.roles[id];
    // The "=" is consumed here, so the class's parser starts at the value. It answers nonzero for
    // an error.
    if (role == RPAttrRole::None && own) {
      if (!rpAcceptEquals(c) || own(c, id, state)) return 1;
      continue;
    }
    // Attributes, type and column type cannot be stated here. The test for "=" comes last, so it
    // consumes nothing for a refused role.
    if (role == RPAttrRole::None || role == RPAttrRole::Attributes || role == RPAttrRole::Type ||
        role == RPAttrRole::Coltype || !rpAcceptEquals(c))
      return 1;
    std::int16_t error = 0;
    switch (role) {
      case RPAttrRole::Name: {
        char16_t* name = rpParseName(c, &error);
        if (error || !name) return 1;
        // A second name replaces the first, which would otherwise leak.
        if (p->name) kvstg_fee(r->storage, p->name);
        p->name = name;
        break;
      }
      case RPAttrRole::Band:
        p->band = rpParseBandRef(c, &error);
        if (error) return 1;
        break;
      case RPAttrRole::SlideUp: {
        std::int16_t all = 0, directly = 0;
        if (rpParseSlideUp(c, &all, &directly)) return 1;
        // Both bits are written each time, so in "slideup=allabove slideup=no" the later value
        // wins entirely.
        set_flag(p->flags, RP_GOB_SLIDE_ALLABOVE, all);
        set_flag(p->flags, RP_GOB_SLIDE_DIRECTLYABOVE, directly);
        break;
      }
      case RPAttrRole::Moveable:
      case RPAttrRole::Resizeable:
      case RPAttrRole::Hidesnaked: {
        std::int32_t n = 0;
        if (rpParseLong(c, &n)) return 1;
        set_flag(p->flags, flag_of(role), n != 0);
        // An object that can be moved or resized needs the cursor followed. A later moveable=0
        // clears the flag but leaves tracking on.
        if (n && role != RPAttrRole::Hidesnaked) p->cursorTracking = true;
        break;
      }
      case RPAttrRole::AccessibleRole:
        if (rpParseLong(c, &p->accessibleRole)) return 1;
        break;
      case RPAttrRole::SlideLeft:
      case RPAttrRole::HeightAutosize:
      case RPAttrRole::HasMinHeight:
      case RPAttrRole::WidthAutosize:
      case RPAttrRole::CrosstabRepeat:
      case RPAttrRole::LineRemove:
      case RPAttrRole::Multiline: {
        const std::int16_t on = rpParseBool(c, &error);
        if (error) return 1;
        // Three of these switches have fields of their own in the parse record; the others are
        // bits of the flags word.
        if (role == RPAttrRole::CrosstabRepeat) {
          p->crosstabRepeat = on ? 1 : 0;
        } else if (role == RPAttrRole::LineRemove) {
          p->lineRemove = on ? 1 : 0;
        } else if (role == RPAttrRole::Multiline) {
          p->multiline = on ? 1 : 0;
        } else {
          set_flag(p->flags, flag_of(role), on != 0);
        }
        break;
      }
      case RPAttrRole::HtmlLinkArgs: {
        char16_t* text = rpParseString(c);
        if (!text) return 1;
        if (p->htmlLinkArgs) kvstg_fee(r->storage, p->htmlLinkArgs);
        p->htmlLinkArgs = text;
        break;
      }
      case RPAttrRole::Expression: {
        RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_ANYTYPE);
        if (error || !node) return 1;
        // A number constant falls back to the largest double.
        if (node->kind == RP_KIND_NUMBER) {
          node->current.number = 1.7976931348623157e308;
          node = rpShareConstExpr(c, node);
        }
        store(c, &p->expression, node);
        break;
      }
      case RPAttrRole::Format:
        // Shared once it carries the column type.
        if (!read_value(c, &p->format, RP_KIND_FORMAT, 0, false)) return 1;
        break;
      case RPAttrRole::Pointer:
        if (!read_value(c, &p->pointer, RP_KIND_POINTER, 0, true)) return 1;
        // Any stated pointer, constant or expression, requires cursor tracking.
        p->cursorTracking = true;
        break;
      default: {
        RPAttrValue** slot = parse_slot(p, role);
        if (!slot) return 1;
        std::int16_t unit = unit_of(role);
        // Rich text takes the widths of such classes as they stand. Without a unit, read_value
        // leaves the node's unitKind alone.
        if (role == RPAttrRole::Width && cls.widthWithoutUnitInRichText && r->processing == RP_STYLE_RICHTEXT)
          unit = RP_UNIT_NONE;
        // Accessible name and description keep nodes of their own and never go through constant
        // sharing.
        const bool share = role != RPAttrRole::AccessibleName && role != RPAttrRole::AccessibleDescription;
        if (!read_value(c, slot, kind_of(role), unit, share)) return 1;
        break;
      }
    }
  }
}

// Releases whatever the record still holds and clears each pointer, so a second call finds
// nothing. It must not follow rpFillGobHeader on the same record unless the handed-over pointers
// were cleared, as that function copies them and leaves the originals set.
void rpFreeGobParse(RPCompileContext* c, RPGobParse* p) {
  RPInstance* r = c->instance;
  auto free_text = [r](char16_t*& t) {
    if (t) kvstg_fee(r->storage, t);
    t = nullptr;
  };
  free_text(p->name);
  free_text(p->htmlLinkArgs);
  for (RPAttrValue** v : {&p->visible, &p->tag, &p->pointer, &p->x, &p->y, &p->width, &p->height, &p->color,
                          &p->alignment, &p->border, &p->text, &p->expression, &p->format, &p->htmlLink,
                          &p->htmlLinkTarget, &p->htmlValueIsHtml, &p->htmlAppendedHtml, &p->accessibleName,
                          &p->accessibleDescription, &p->background.mode}) {
    rpFreeExpr(c, *v);
    *v = nullptr;
  }
  for (RPAttrValue*& v : p->tooltip) store(c, &v, nullptr);
  for (RPAttrValue*& v : p->font.values) store(c, &v, nullptr);
  for (RPAttrValue*& v : p->background.values) store(c, &v, nullptr);
  for (RPAttrValue*& v : p->effects) store(c, &v, nullptr);
}

// Hands name, visible, tag, pointer and tooltip values to the definition by copying pointers. The
// parse record still points to them afterwards, so from here on the definition must be treated as
// their owner.
void rpFillGobHeader(RPCompileContext* c, const RPGobParse* p, RPObjectDef* d, std::int16_t kind) {
  d->name = p->name;
  d->visible = p->visible;
  d->tag = p->tag;
  d->pointer = p->pointer;
  d->kind = kind;
  d->flags = p->flags;
  for (int i = 0; i < RP_TOOLTIP_VALUES; ++i) d->tooltip[i] = p->tooltip[i];
  // Tracking belongs to the whole instance, so one object can turn it on but none turns it off
  // here.
  if (p->cursorTracking) c->instance->cursorTracking = 1;
}

// Moves the parsed font into a record of its own and replaces it with an earlier record where
// sharing is possible. If the allocation fails, p keeps its values and null is returned.
RPFontRecord* rpTakeFontRecord(RPCompileContext* c, RPGobParse* p) {
  RPInstance* r = c->instance;
  auto* record = static_cast<RPFontRecord*>(kvstg_alc(r->storage, sizeof(RPFontRecord), r->pool));
  if (!record) return nullptr;
  *record = p->font;
  // These fields describe a record in use, so a new one must not inherit them from the parse data.
  record->cache = nullptr;
  record->changed = record->shared = 0;
  // The values now belong to the record; clearing the source keeps rpFreeGobParse from freeing
  // them too.
  std::memset(static_cast<void*>(&p->font), 0, sizeof p->font);
  if (!c->fontRecords) c->fontRecords = shlist_new(c->storage, c->pool);
  // Without the list the record still works, it is just not shared.
  if (!c->fontRecords) return record;
  for (void* e = shlist_get_first(c->fontRecords); e; e = shlist_get_next(c->fontRecords)) {
    auto* other = static_cast<RPFontRecord*>(e);
    // Candidates are offered one at a time. Getting the candidate back means it stands in for the
    // new record, which must not be used after that.
    RPFontRecord* kept = rpShareFontRecord(c, record, &other, 1);
    if (kept == other) return other;
  }
  // Only a record without a match joins the list, ready for later objects.
  shlist_insert(c->fontRecords, record);
  return record;
}

// Null has two meanings: no link was stated, or the block could not be made, which the caller
// tells apart by error. On failure the link, target and arguments stay in p and are freed with it.
RPHtmlLinkBlock* rpTakeHtmlBlock(RPCompileContext* c, RPGobParse* p, std::int16_t* error) {
  if (!p->htmlLink && !p->htmlLinkArgs) {
    // A target alone is not kept.
    store(c, &p->htmlLinkTarget, nullptr);
    return nullptr;
  }
  // A link without arguments passes through here too, with null text, because this call supplies
  // the block.
  RPHtmlLinkBlock* block = rpParseLinkArgs(c, error, p->htmlLinkArgs, nullptr);
  if (!block) return nullptr;
  block->link = p->htmlLink;
  block->linkTarget = p->htmlLinkTarget;
  block->arguments = p->htmlLinkArgs;
  // The block owns these now, so the parse record must let go of them.
  p->htmlLink = p->htmlLinkTarget = nullptr;
  p->htmlLinkArgs = nullptr;
  return block;
}

RPAttrRole rpGobRole(const RPGobClass& cls, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, cls.keywords, cls.keywordCount);
  return id == RP_KEYWORD_NONE || id >= cls.roleCount ? RPAttrRole::None : cls.roles[id];
}

// Answers 0 once a text has been put and 1 if the class has no such attribute. Values that were
// never stated read as "?", except visible, which reads as "1".
std::int16_t rpDescribeGobAttr(RPRequestContext* c, const RPGobClass& cls, RPObjectDef* d, const RPGobFields& f,
                               RPAttrRole role) {
  if (!d) return 1;
  switch (role) {
    case RPAttrRole::Type: rpSynPutText(c, cls.typeName); return 0;
    case RPAttrRole::Name: rpSynPutText(c, d->name ? d->name : u"?"); return 0;
    case RPAttrRole::Band: return rpDescribeBandName(c, d);
    case RPAttrRole::Visible: rpSynPutConstant(c, d->visible, u"1"); return 0;
    case RPAttrRole::SlideUp: return rpDescribeSlideUp(c, d);
    case RPAttrRole::SlideLeft: return rpDescribeSlideLeft(c, d);
    case RPAttrRole::Moveable:
    case RPAttrRole::Resizeable:
    // The masked bit is reduced to 1 or 0, since moveable would otherwise read as 8192.
    case RPAttrRole::Hidesnaked: rpSynPutLong(c, (d->flags & flag_of(role)) ? 1 : 0); return 0;
    case RPAttrRole::HeightAutosize:
    case RPAttrRole::HasMinHeight: rpSynPutYesNo(c, (d->flags & flag_of(role)) ? 1 : 0); return 0;
    case RPAttrRole::AccessibleRole: rpSynPutLong(c, f.accessibleRole ? *f.accessibleRole : 0); return 0;
    case RPAttrRole::HtmlLink:
    case RPAttrRole::HtmlLinkTarget: {
      // Two levels can be empty: the class may have no link slot, or the object no block yet.
      const RPHtmlLinkBlock* b = f.html ? *f.html : nullptr;
      rpSynPutConstant(c, b ? (role == RPAttrRole::HtmlLink ? b->link : b->linkTarget) : nullptr, u"?");
      return 0;
    }
    case RPAttrRole::HtmlLinkArgs: {
      const RPHtmlLinkBlock* b = f.html ? *f.html : nullptr;
      rpSynPutText(c, b && b->arguments ? b->arguments : u"?");
      return 0;
    }
    default: {
      RPAttrValue** slot = field_slot(d, f, role);
      // Roles that neither the cases above nor the class's fields cover end here, so the caller
      // can tell "not available" from an empty value.
      if (!slot) return 1;
      rpSynPutConstant(c, *slot, u"?");
      return 0;
    }
  }
}

// Takes ownership of the value and releases the old one. The object is refreshed before the swap,
// while the old value still exists, and again with the new one. Dependencies are then registered
// afresh, because the new expression may refer to other columns than the old one.
void rpReplaceGobValue(RPRequestContext* c, RPObjectDef* d, RPAttrValue** slot, RPAttrValue* value) {
  RPEngineServices& s = rpEngineServices();
  RPInstance* r = c->instance;
  s.RefreshGob(r, d);
  rpReleaseExpr(c, *slot);
  *slot = value;
  s.RefreshGob(r, d);
  s.UnregisterDependencies(r, d);
  s.RegisterDependencies(r, d);
}

// Returns 1 for an attribute that cannot be changed or a value that cannot be read. Costly
// consequences are only noted in followUp, which leaves it to the caller to carry them out.
std::int16_t rpModifyGobAttr(RPRequestContext* c, const RPGobClass&, RPObjectDef* d, const RPGobFields& f,
                             RPAttrRole role) {
  RPInstance* r = c->instance;
  if (!d || !r) return 1;
  RPRequestFollowUp& follow = c->followUp;
  switch (role) {
    case RPAttrRole::None:
    case RPAttrRole::Attributes:
    case RPAttrRole::Type:
    case RPAttrRole::Name:
    case RPAttrRole::Band:
    case RPAttrRole::Coltype:
    case RPAttrRole::CrosstabRepeat:
      // Identity and placement are fixed once the object exists.
      return 1;
    case RPAttrRole::HeightAutosize:
    case RPAttrRole::HasMinHeight: {
      std::int16_t error = 0;
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 1;
      set_flag(d->flags, flag_of(role), on != 0);
      follow.relayout = 1;
      return 0;
    }
    case RPAttrRole::Moveable:
    case RPAttrRole::Resizeable:
    case RPAttrRole::Hidesnaked: {
      std::int32_t n = 0;
      // Mind the opposite conventions: rpParseSignedLong answers nonzero on success, whereas
      // rpParseLong in the definition parser answers nonzero on failure.
      if (!rpParseSignedLong(c, &n)) return 1;
      set_flag(d->flags, flag_of(role), n != 0);
      if (n) r->cursorTracking = 1;
      return 0;
    }
    case RPAttrRole::AccessibleRole: {
      std::int32_t n = 0;
      if (rpParseSignedLong(c, &n) && f.accessibleRole) *f.accessibleRole = n;
      return 0;
    }
    case RPAttrRole::SlideLeft:
      if (rpModifySlideLeft(c, d)) return 1;
      follow.repaint = 1;
      rpScreen().Invalidate(r, nullptr);
      return 0;
    case RPAttrRole::SlideUp:
      if (rpModifySlideUp(c, d)) return 1;
      // Sliding objects can change how tall a row must be, which matters only if the detail band
      // sizes itself.
      if (r->detail && r->detail->heightAutosize) follow.rowHeights = 1;
      follow.repaint = 1;
      rpScreen().Invalidate(r, nullptr);
      return 0;
    case RPAttrRole::HtmlLinkArgs: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      RPHtmlLinkBlock* block = ensure_html(c, f.html);
      if (!block) {
        // No block owns the text yet, so it has to be freed on this way out.
        kvstg_fee(r->storage, text);
        return 1;
      }
      if (block->arguments) kvstg_fee(r->storage, block->arguments);
      std::int16_t error = 0;
      block = rpReparseLinkArgs(&c->compile, &error, text, block);
      if (block) {
        block->arguments = text;
        *f.html = block;
      }
      return 0;
    }
    default:
      break;
  }
  // Attribute values.
  RPAttrValue** slot = nullptr;
  if (role == RPAttrRole::HtmlLink || role == RPAttrRole::HtmlLinkTarget) {
    // The block is made before the value is read. If the value then fails, an empty block remains
    // and still describes as "?".
    RPHtmlLinkBlock* block = ensure_html(c, f.html);
    if (!block) return 1;
    slot = role == RPAttrRole::HtmlLink ? &block->link : &block->linkTarget;
  } else {
    slot = field_slot(d, f, role);
  }
  if (!slot) return 1;
  std::int16_t error = 0;
  // The new value is parsed in full before the object is touched, so an error leaves the old one
  // working.
  RPAttrValue* node = rpParseModifyValue(c, &error, kind_of(role));
  if (error || !node) return 1;
  if (node->kind == RP_KIND_NUMATTR && unit_of(role)) node->unitKind = unit_of(role);
  bool visibleBefore = false;
  // Must run before rpReplaceGobValue, which releases the expression evaluated here.
  if (role == RPAttrRole::Visible) visibleBefore = was_visible(r, d->visible);
  if (role == RPAttrRole::Visible && d->runtime) {
    d->runtime->flags |= kRuntimeVisibleChanged;
    if (visibleBefore) {
      d->runtime->flags |= kRuntimeWasVisible;
    } else {
      // An earlier Modify may have left the bit set, so it is cleared explicitly.
      d->runtime->flags &= ~kRuntimeWasVisible;
    }
  }
  rpReplaceGobValue(c, d, slot, node);
  switch (role) {
    case RPAttrRole::Color:
    case RPAttrRole::Alignment:
      if (c->crosstab) follow.noCrosstabRebuild = 1;
      break;
    case RPAttrRole::Border:
    case RPAttrRole::X:
    case RPAttrRole::Width:
      if (role == RPAttrRole::Border && c->crosstab) follow.noCrosstabRebuild = 1;
      // Each of the three can move the right edge, so all are read again after the swap. With x
      // 100, width 50 and no border the edge is 150; scroll ranges change only if that exceeds the
      // report width. Classes without both x and width are skipped.
      if (f.x && f.width && rpWidenReport(c, d, *f.x, *f.width, f.border ? *f.border : nullptr))
        follow.scrollRanges = 1;
      break;
    case RPAttrRole::Pointer:
      r->cursorTracking = 1;
      follow.cursor = 1;
      rpEngineServices().ChooseCursor(r);
      break;
    case RPAttrRole::Text:
      // A new text can alter the height only if the object sizes itself to it.
      if (d->flags & RP_GOB_HEIGHT_AUTOSIZE) follow.relayout = 1;
      break;
    case RPAttrRole::Visible:
      // The checks run from cheap to costly, and the object list is searched only in a grid layout
      // that has one.
      if (r->IsGridLayout() && r->HasObjectList() && rpEngineServices().ObjectListContainsVisible(r, d))
        follow.gridColumnList = 1;
      break;
    default:
      break;
  }
  return 0;
}

// Asks the groups in turn, skipping those the class lacks, and stops at the first that recognizes
// the path, even if it answers 0 for failure. -1 tells the caller to try the class's own
// attributes.
std::int16_t rpGroupsDescribe(RPRequestContext* c, const RPGobGroups& g, const char16_t* path) {
  RPObject* order[4] = {g.background, g.effects, g.tooltip, g.font};
  for (RPObject* group : order) {
    if (!group) continue;
    const std::int16_t answer = group->Describe(c, path);
    if (answer >= 0) return answer;
  }
  return -1;
}

std::int16_t rpGroupsModify(RPRequestContext* c, const RPGobGroups& g, const char16_t* path) {
  RPObject* order[4] = {g.background, g.effects, g.tooltip, g.font};
  for (RPObject* group : order) {
    if (!group) continue;
    const std::int16_t answer = group->Modify(c, path);
    if (answer >= 0) {
      // A failed change, answered with 0, is passed on without touching the follow-up.
      if (answer > 0 && c->crosstab) c->followUp.noCrosstabRebuild = 1;
      return answer;
    }
  }
  return -1;
}

void rpWriteHtmlLink(RPRequestContext* w, const RPHtmlLinkBlock* b) {
  if (!b) return;
  rpSynPutQuoted(w, b->link, u"html.link");
  // Link and target are expressions and have a writer of their own; the arguments are plain text,
  // so they are escaped and quoted by hand.
  if (b->arguments) {
    char16_t* escaped = rpSynEscape(w, b->arguments);
    rpGobPut(w, u" html.linkArgs=\"");
    rpGobPut(w, escaped ? escaped : u"");
    rpGobPut(w, u"\" ");
    if (escaped) kvstg_fee(w->storage, escaped);
  }
  rpSynPutQuoted(w, b->linkTarget, u"html.linkTarget");
}

// Picks the format for a column that states none: times get "[time]", date-times "[shortdate]
// [time]" and all other types "[general]". Null means the text did not compile.
RPAttrValue* rpDefaultDisplayFormat(RPCompileContext* c, std::uint8_t type) {
  const char16_t* text = type == RP_TYPE_TIME       ? u"[time]"
                         : type == RP_TYPE_DATETIME ? u"[shortdate] [time]"
                                                    : u"[general]";
  RPAttrValue* node = rpExprCompile(c->exprEnv, text, RP_KIND_FORMAT, 1, nullptr);
  if (!node) return nullptr;
  // The type goes on before sharing, the same order the parser keeps for a stated format.
  node->dataType = type;
  return rpShareConstExpr(c, node);
}

static void free_values(RPRequestContext* c, RPAttrValue** values, int count) {
  for (int i = 0; i < count; ++i) {
    rpReleaseExpr(c, values[i]);
    values[i] = nullptr;
  }
}

// The groups' values; a font record that another object shares keeps its
// values.
void rpFreeGobGroupValues(RPRequestContext* c, RPObjectDef* d, RPFontRecord* font, RPObjectBackground* background,
                       RPAttrValue** effects) {
  // The tooltip values and the background must exist, while effects and font may be null for
  // classes without them. If effects is given, it must have two entries.
  free_values(c, d->tooltip, RP_TOOLTIP_VALUES);
  if (effects) free_values(c, effects, 2);
  free_values(c, &background->mode, 1);
  free_values(c, background->values, RP_BAND_BACKGROUND_VALUES);
  if (font && !font->shared) free_values(c, font->values, RP_FONT_VALUES);
}

static void recompile_values(RPInstance* r, RPAttrValue** values, int count) {
  // The address of each slot is passed, so recompiling can put a new node in its place.
  for (int i = 0; i < count; ++i) rpRecompileExpr(r, &values[i], 1, nullptr);
}

// Covers the same groups as rpFreeGobGroupValues, so a group added to one belongs in the other. A
// shared font record is not skipped here.
void rpRecompileGobGroupValues(RPInstance* r, RPObjectDef* d, RPFontRecord* font, RPObjectBackground* background,
                            RPAttrValue** effects) {
  if (font) recompile_values(r, font->values, RP_FONT_VALUES);
  recompile_values(r, d->tooltip, RP_TOOLTIP_VALUES);
  if (effects) recompile_values(r, effects, 2);
  recompile_values(r, &background->mode, 1);
  recompile_values(r, background->values, RP_BAND_BACKGROUND_VALUES);
}

// Null entries are allowed, so callers can list their fields without checking them first.
void rpMarkGobForEvaluation(std::initializer_list<RPAttrValue*> values, RPFontRecord* font) {
  // Constants keep their value; only expressions are evaluated again.
  for (RPAttrValue* v : values) {
    if (v && v->expr) v->needsEval = 1;
  }
  if (font) {
    // Of the font values, only height and width are marked here. The record is flagged as changed
    // in any case, even if both are constants.
    for (int i : {RP_FONT_HEIGHT, RP_FONT_WIDTH}) {
      if (font->values[i] && font->values[i]->expr) font->values[i]->needsEval = 1;
    }
    font->changed = 1;
  }
}

