// The OLE object class: its statement, Describe, Modify, written syntax,
// geometry and teardown.
#include "engine/styles/ole/rpolegob.h"

#include <cstdio>
#include <string>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/styles/ole/rpolelayer.h"

using R = RPAttrRole;

// Each middle number is the attribute's id, and the ids 0 to 29 each occur once. The id, not the
// row, indexes kOleRoles: BAND sits in the sixth row but has id 6, so its role is the seventh
// entry there.
const RPKeyword rpOleGobKeywords[30] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1},     {u"ACCESSIBLEROLE", 2, 1},
    {u"ACTIVATION", 22, 0},           {u"ATTRIBUTES", 3, 1},         {u"BAND", 6, 1},
    {u"BINARYINDEX", 21, 1},          {u"BORDER", 12, 1},            {u"CLIENTNAME", 28, 1},
    {u"CONTENTSALLOWED", 24, 1},      {u"DISPLAYTYPE", 23, 1},       {u"GROUPBY", 26, 1},
    {u"HEIGHT", 10, 1},               {u"HIDESNAKED", 20, 0},        {u"LINKUPDATEOPTIONS", 25, 1},
    {u"MOVEABLE", 15, 1},             {u"NAME", 4, 1},               {u"POINTER", 5, 1},
    {u"RANGE", 13, 1},                {u"RESIZEABLE", 14, 1},        {u"SIZETODISPLAY", 18, 1},
    {u"SLIDELEFT", 17, 1},            {u"SLIDEUP", 19, 1},           {u"TAG", 7, 1},
    {u"TARGET", 27, 1},               {u"TYPE", 29, 1},              {u"VISIBLE", 16, 1},
    {u"WIDTH", 11, 1},                {u"X", 8, 1},                  {u"Y", 9, 1},
};

namespace {

// These ids are the ones whose entry in kOleRoles is None. The shared attribute code has no role
// to go by for them, so this file must parse, describe and modify them itself.
enum : std::uint16_t {
  O_RANGE = 13, O_SIZETODISPLAY = 18, O_BINARYINDEX = 21, O_ACTIVATION = 22, O_DISPLAYTYPE = 23,
  O_CONTENTSALLOWED = 24, O_LINKUPDATEOPTIONS = 25, O_GROUPBY = 26, O_TARGET = 27, O_CLIENTNAME = 28,
};

// Indexed by keyword id, so an entry may not move without renumbering rpOleGobKeywords. Id 8, for
// example, is X in both tables.
constexpr RPAttrRole kOleRoles[30] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Name, R::Pointer, R::Band,
    R::Tag, R::X, R::Y, R::Height, R::Width, R::Border, R::None, R::Resizeable, R::Moveable, R::Visible,
    R::SlideLeft, R::None, R::SlideUp, R::Hidesnaked, R::None, R::None, R::None, R::None, R::None, R::None,
    R::None, R::None, R::Type,
};

const RPGobClass kOleClass{u"ole", rpOleGobKeywords, 30, kOleRoles, 30, false, RP_GROUP_TOOLTIP};

// The values a numbered setting may take; none: any.
struct Setting {
  std::uint16_t id;
  // A member pointer lets Describe and Modify handle all four settings with one piece of code.
  std::int32_t RPOleDef::*field;
  // Inclusive; Modify takes 0 as the lowest value.
  std::int32_t highest;
};
constexpr Setting kSettings[] = {
    {O_ACTIVATION, &RPOleDef::activation, 1},
    {O_DISPLAYTYPE, &RPOleDef::displayType, 1},
    {O_CONTENTSALLOWED, &RPOleDef::contentsAllowed, 2},
    {O_LINKUPDATEOPTIONS, &RPOleDef::linkUpdateOptions, 1},
};

// Returns null for an id that is not a plain numbered setting, which sends Describe and Modify on
// to their switch.
const Setting* setting(std::uint16_t id) {
  for (const Setting& s : kSettings)
    if (s.id == id) return &s;
  return nullptr;
}

// Gathers the statement's own attributes until a record exists to hold them. The initial values
// are what an omitted attribute gets. The three pointers are owned here until st_ole hands them to
// the record, so an earlier failure must free them.
struct OleParse {
  RPAttrValue* groupBy = nullptr;
  RPAttrValue* target = nullptr;
  char16_t* clientName = nullptr;
  std::int32_t range = 0;
  std::int32_t activation = 1;
  std::int32_t displayType = 1;
  std::int32_t contentsAllowed = 2;
  std::int32_t linkUpdateOptions = 0;
  std::int32_t binaryIndex = 0;
  std::int32_t type = 0;
  bool sizeToDisplay = false;
  bool dropTarget = false;
};

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
// Without an instance there is no storage to give the text back to, and the pointer is only
// cleared.
void free_text(RPInstance* r, char16_t*& text) {
  if (text && r) kvstg_fee(r->storage, text);
  text = nullptr;
}

// Returns 0 when the value was stored and 1 when it could not be parsed or the id is not handled
// here.
std::int16_t parse_ole_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<OleParse*>(state);
  std::int16_t error = 0;
  switch (id) {
    case O_GROUPBY:
    case O_TARGET: {
      RPAttrValue*& slot = id == O_GROUPBY ? p->groupBy : p->target;
      RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_EXPRLIST);
      if (error || !node) return 1;
      // The old value goes only after the new one has parsed. A repeated attribute therefore keeps
      // its last value, and after a failed parse the slot still holds a node that st_ole can free.
      rpFreeExpr(c, slot);
      slot = node;
      return 0;
    }
    case O_CLIENTNAME: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      free_text(c->instance, p->clientName);
      p->clientName = text;
      return 0;
    }
    case O_SIZETODISPLAY: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n)) return 1;
      p->sizeToDisplay = n != 0;
      return 0;
    }
    case O_RANGE: return rpParseLong(c, &p->range) ? 1 : 0;
    case O_ACTIVATION: return rpParseLong(c, &p->activation) ? 1 : 0;
    case O_DISPLAYTYPE: return rpParseLong(c, &p->displayType) ? 1 : 0;
    case O_CONTENTSALLOWED: return rpParseLong(c, &p->contentsAllowed) ? 1 : 0;
    case O_LINKUPDATEOPTIONS: return rpParseLong(c, &p->linkUpdateOptions) ? 1 : 0;
    case O_BINARYINDEX: return rpParseLong(c, &p->binaryIndex) ? 1 : 0;
    default: return 1;
  }
}

// "isdragtarget=yes|no", which the writer gives a drop target. It is read
// beside the keyword table, so that Describe and Modify and the attribute
// list keep their names.
constexpr RPKeyword kDropTarget[] = {{u"ISDRAGTARGET", 0, 0}};

// Has three answers: -1 when the next word is not this attribute, 0 when its value is malformed, 1
// when it was taken. A foreign word is handed back to the tokenizer first, so that it can still be
// read as an ordinary attribute.
std::int16_t parse_drop_target(RPCompileContext* c, void* state) {
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) return -1;
  if (rpKeywordSearch(w->text, kDropTarget, 1) == RP_KEYWORD_NONE) {
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
    return -1;
  }
  rpReleaseToken(c, w);
  std::int16_t error = 0;
  if (!rpAcceptEquals(c)) return 0;
  const std::int16_t yes = rpParseBool(c, &error);
  if (error) return 0;
  static_cast<OleParse*>(state)->dropTarget = yes != 0;
  return 1;
}

// Parses all attributes into g and p, checks the required ones, then moves the values into a new
// record and appends that to its band. Until the record exists, each failure leaves through
// fail(), which frees what was gathered. From then on the record owns the values and fail() must
// not be called, or they would be freed while still in use.
std::int16_t st_ole(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  OleParse p;
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    rpFreeExpr(c, p.groupBy);
    rpFreeExpr(c, p.target);
    free_text(r, p.clientName);
    return 1;
  };
  if (rpParseGobAttrs(c, kOleClass, &g, parse_ole_own, &p, parse_drop_target)) return fail();
  if (!g.x || !g.y || !g.height || !g.width) return fail();
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  auto* d = rpNewGobRecord<RPOleDef>(r);
  if (!d) return fail();
  rpFillGobHeader(c, &g, d, RP_GOB_OLE);
  if (p.sizeToDisplay) d->flags |= RP_GOB_SIZETODISPLAY;
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->border = g.border;
  d->groupBy = p.groupBy;
  d->target = p.target;
  d->clientName = p.clientName;
  d->self = d;
  // Destroy falls back on this instance when it is called without a context.
  d->owner = r;
  d->activation = p.activation;
  d->displayType = p.displayType;
  d->contentsAllowed = p.contentsAllowed;
  d->linkUpdateOptions = p.linkUpdateOptions;
  d->binaryIndex = p.binaryIndex;
  d->range = static_cast<std::int16_t>(p.range);
  d->type = static_cast<std::uint16_t>(p.type);
  // Derived from the value: an omitted index, or an explicit 0, leaves the flag clear.
  if (d->binaryIndex) d->oleFlags |= RP_OLE_BINARY_INDEX;
  if (p.dropTarget) d->oleFlags |= RP_OLE_DROP_TARGET;
  const std::int16_t result = rpAppendObjectDef(c, g.band, d, rpRightEdge(d->x, d->width), d->border);
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  // The expressions now belong to the record, so g must not keep a second set of pointers to them.
  g = RPGobParse{};
  r->oleFlags |= RP_OLE_HAS_CONTROLS;
  return result;
}

// Widens char by char, which is right only for ASCII; the callers pass attribute names and digits.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Writes for example "range=3 "; the trailing space separates it from the next attribute.
void put_number(RPRequestContext* w, const char* name, std::int32_t value) {
  rpGobPut(w, ascii(std::string(name) + "=" + std::to_string(value) + " ").c_str());
}

RPGob* make_ole(RPObjectDef* d) { return new RPOleGob(static_cast<RPOleDef*>(d)); }

// The constructor of the one static object enters the statement parser and the object maker in the
// engine's tables while the program is being initialised, so no explicit call is needed.
struct Registrar {
  Registrar() {
    rpSetStatementEntry(RP_STMT_OLE, RPStatementEntry{st_ole, 1});
    rpObjectHooks().makers[RP_GOB_OLE] = make_ole;
  }
} g_registrar;

}  // namespace

RPOleGob::RPOleGob(RPOleDef* d) : RPBlobGobBase(d) {
  // Without a definition there is no tooltip, which is why the other methods test the pointer
  // before using it.
  if (d) tooltip = new RPTooltip(d, d->tooltip);
}

// Returns 0 when the attribute was written and 1 when it was not. The name is tried on the tooltip
// first, then as a numbered setting, then as one of the class's own ids, and last by its shared
// role.
std::int16_t RPOleGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPOleDef* d = Def();
  if (!d) return 1;
  if (tooltip) {
    const std::int16_t taken = tooltip->Describe(c, path);
    // A negative answer means the name is not a tooltip attribute and the search goes on.
    // Otherwise the tooltip's positive success is turned into this method's 0, and its 0 into 1.
    if (taken >= 0) return taken > 0 ? 0 : 1;
  }
  const std::uint16_t id = rpKeywordSearch(path, rpOleGobKeywords, 30);
  if (id == RP_KEYWORD_NONE || id > 29) return 1;
  if (const Setting* s = setting(id)) {
    rpSynPutLong(c, d->*(s->field));
    return 0;
  }
  switch (id) {
    case O_RANGE: rpSynPutLong(c, d->range); return 0;
    case O_BINARYINDEX: rpSynPutLong(c, d->binaryIndex); return 0;
    case O_SIZETODISPLAY: rpSynPutLong(c, (d->flags & RP_GOB_SIZETODISPLAY) ? 1 : 0); return 0;
    // A question mark stands for a value that was not set.
    case O_CLIENTNAME: rpSynPutText(c, d->clientName ? d->clientName : u"?"); return 0;
    case O_GROUPBY: rpSynPutConstant(c, d->groupBy, u"?"); return 0;
    case O_TARGET: rpSynPutConstant(c, d->target, u"?"); return 0;
    default: break;
  }
  if (kOleRoles[id] == R::Attributes) {
    // Lists the tooltip's names after the object's own, since Describe answers to both.
    rpSynPutAttrList(c, rpOleGobKeywords, 30, 1, nullptr);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    return 0;
  }
  return rpDescribeGobAttr(c, kOleClass, d, rpBoxFields(d), kOleRoles[id]);
}

// Follows the same order as Describe and also returns 0 for success. Each new value is parsed
// completely before the record is touched, so a refused one leaves the old value in place.
std::int16_t RPOleGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPOleDef* d = Def();
  RPInstance* r = c->instance;
  if (!d || !r) return 1;
  if (tooltip) {
    const std::int16_t taken = tooltip->Modify(c, path);
    if (taken >= 0) return taken > 0 ? 0 : 1;
  }
  const std::uint16_t id = rpKeywordSearch(path, rpOleGobKeywords, 30);
  // The equals sign is tested last, so it is consumed only for a name that can be changed.
  // BINARYINDEX can be described but not modified.
  if (id == RP_KEYWORD_NONE || id > 29 || id == O_BINARYINDEX || !rpAcceptEqualsSign(c)) return 1;
  if (const Setting* s = setting(id)) {
    std::int32_t n = 0;
    // With the limits in kSettings, contentsallowed=2 passes while displaytype=2 is refused.
    if (!rpParseSignedLong(c, &n) || n < 0 || n > s->highest) return 1;
    d->*(s->field) = n;
    return 0;
  }
  std::int16_t error = 0;
  switch (id) {
    case O_RANGE: {
      std::int32_t n = 0;
      if (!rpParseSignedLong(c, &n)) return 1;
      d->range = static_cast<std::int16_t>(n);
      return 0;
    }
    case O_SIZETODISPLAY: {
      std::int32_t n = 0;
      if (!rpParseSignedLong(c, &n)) return 1;
      // Only the one bit changes. The cast is needed because the bit operations yield an int.
      d->flags = static_cast<std::uint16_t>(n ? d->flags | RP_GOB_SIZETODISPLAY : d->flags & ~RP_GOB_SIZETODISPLAY);
      return 0;
    }
    case O_CLIENTNAME: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      free_text(r, d->clientName);
      d->clientName = text;
      // A control that already exists is told the new name at once; otherwise only the record
      // changes.
      if (d->controlCount > 0 && d->controls && d->controls[0] && d->controls[0]->control)
        rpOleLayer().SetDisplayName(d->controls[0]->control, text);
      return 0;
    }
    case O_GROUPBY:
    case O_TARGET: {
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_EXPRLIST);
      if (error || !node) return 1;
      rpReplaceGobValue(c, d, id == O_GROUPBY ? &d->groupBy : &d->target, node);
      return 0;
    }
    default: break;
  }
  return rpModifyGobAttr(c, kOleClass, d, rpBoxFields(d), kOleRoles[id]);
}

// Writes the object as a statement that st_ole can parse again. Numbers are written even at their
// defaults, while the client name and the drop target appear only when set.
void RPOleGob::WriteSyntax(RPRequestContext* w) {
  RPOleDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"ole(");
  rpWriteCommonAttrs(w, d);
  if (tooltip) tooltip->WriteSyntax(w);
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->border, u"border");
  rpSynPutQuoted(w, d->groupBy, u"groupby");
  rpSynPutQuoted(w, d->target, u"target");
  if (d->clientName) rpGobPut(w, (u"clientname=\"" + rpGobEscaped(w, d->clientName) + u"\" ").c_str());
  put_number(w, "range", d->range);
  put_number(w, "displaytype", d->displayType);
  put_number(w, "activation", d->activation);
  put_number(w, "contentsallowed", d->contentsAllowed);
  put_number(w, "linkupdateoptions", d->linkUpdateOptions);
  if (d->oleFlags & RP_OLE_DROP_TARGET) rpGobPut(w, u"isdragtarget=yes ");
  put_number(w, "binaryindex", d->binaryIndex);
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, u")\r\n");
}

// Frees what hangs on the record first and the record itself last, because d is read up to the
// final call. The context may be null; steps that need the instance's storage are then skipped.
void RPOleGob::Destroy(RPRequestContext* c) {
  RPOleDef* d = Def();
  if (!d) return;
  RPInstance* r = c ? c->instance : nullptr;
  RPGob::Destroy(c);
  FreeExpressions(c);
  if (c) {
    // The loop runs over the addresses of the fields, so each one can be cleared once its
    // expression is released.
    for (RPAttrValue** v : {&d->x, &d->y, &d->height, &d->width, &d->border, &d->target, &d->groupBy,
                            &d->accessibleName, &d->accessibleDescription}) {
      rpReleaseExpr(c, *v);
      *v = nullptr;
    }
  }
  free_text(r, d->clientName);
  // The 1 asks for destruction now instead of a mark for rebuild.
  rpOleDestroyControls(r ? r : d->owner, d, 1);
  if (r && d->objectData) kvstg_fee(r->storage, d->objectData);
  d->objectData = nullptr;
  if (r && d->link) {
    // The texts go before the link block, which holds the pointers to them.
    for (char16_t*& t : d->link->texts) free_text(r, t);
    kvstg_fee(r->storage, d->link);
    d->link = nullptr;
  }
  FreeDefinition(c);
}

void RPOleGob::RecompileExpressions(RPInstance* r) {
  RPOleDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  // Dependencies are withdrawn before the expressions change and registered again once all of
  // them, the tooltip's included, are recompiled.
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue*& v : d->tooltip) rpRecompileExpr(r, &v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

// Evaluates the border expression on each call; an object without one has border 0.
std::int16_t RPOleGob::GetBorder(RPInstance* r) {
  return Def() && Def()->border ? static_cast<std::int16_t>(rpAttrEval(r, Def()->border)) : 0;
}
