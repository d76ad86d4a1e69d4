// The table blob and the ink picture: objects over a blob column whose
// contents the presentation layer shows through control sites.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/seams/seams.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"

using R = RPAttrRole;

namespace {

// Used while nothing is installed, so rpControlSites can return a reference and its callers need
// no null test.
RPControlSites g_baseSites;
RPControlSites* g_sites = nullptr;
KV_SEAM_REGISTER_ONE(g_controlSitesRegistration, "rpSetControlSites", "controlSites", g_sites == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// Widens byte by byte, which is right for the ASCII attribute names and digits passed here but
// would not decode UTF-8.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void put(RPRequestContext* w, const std::u16string& text) { rpGobPut(w, text.c_str()); }

// The closing space separates the pair from the next one: "id" with 3 gives "id=3 ".
void put_number(RPRequestContext* w, const char* name, std::int32_t value) {
  put(w, ascii(std::string(name) + "=" + std::to_string(value) + " "));
}

void put_text_pair(RPRequestContext* w, const char* name, const char16_t* text) {
  put(w, ascii(name) + u"=\"" + rpGobEscaped(w, text) + u"\" ");
}

// Takes the pointer by reference and clears it, so a second call does nothing. Without an instance
// there is no storage to return the block to, and the pointer is just cleared.
void free_text(RPInstance* r, char16_t*& text) {
  if (text && r) kvstg_fee(r->storage, text);
  text = nullptr;
}

// A quoted value compiled as the kind, shared when constant.
bool read_value(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind) {
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  if (error || !node) return false;
  node = rpShareConstExpr(c, node);
  // The old value goes only after the new one has compiled. A repeated attribute therefore keeps
  // its last value, and a bad one leaves the earlier value in the slot for the caller's failure
  // path to free.
  rpFreeExpr(c, *slot);
  *slot = node;
  return true;
}

bool read_text(RPCompileContext* c, char16_t** slot) {
  char16_t* text = rpParseString(c);
  if (!text) return false;
  // The same order as for expressions: the earlier text is given up once the new one has been
  // read, so the slot never holds a freed block.
  free_text(c->instance, *slot);
  *slot = text;
  return true;
}

// Modify: the next quoted string replaces the text.
std::int16_t modify_text(RPRequestContext* c, char16_t** slot) {
  char16_t* text = rpParseString(c);
  // Nothing has been changed yet at this point, so a failed Modify keeps the old text.
  if (!text) return 1;
  free_text(c->instance, *slot);
  *slot = text;
  return 0;
}

// The column a blob object names: a column of the data table (1 to n) of
// type blob.
bool is_blob_column(const RPInstance* r, std::int32_t id) {
  const RPDataTable* t = r->dataTable;
  // Takes the full 32-bit id, so the range is tested before place narrows it to 16 bits. A number
  // such as 65537 is thus refused and does not turn into column 1, and the index below stays
  // within the columns.
  if (!t || !t->IsValidColumn(id)) return false;
  const std::uint8_t type = t->columns[id].type;
  return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2;
}

// The column points back to the definition. If two objects name the same column, the later one
// takes over the link.
void link_column(RPInstance* r, std::int16_t id, RPObjectDef* d) {
  if (r->dataTable && r->dataTable->IsValidColumn(id)) r->dataTable->columns[id].object = d;
}

// The link is cleared only if it still points to this definition, so destroying an earlier object
// does not cut off a later one that took over the same column.
void unlink_column(RPInstance* r, std::int16_t id, RPObjectDef* d) {
  if (r && r->dataTable && r->dataTable->IsValidColumn(id) && r->dataTable->columns[id].object == d)
    r->dataTable->columns[id].object = nullptr;
}

// The header, the box, the table, key clause and column of a blob object,
// its column link and its place in the band; the accessibility fields last.
template <typename D>
std::int16_t place(RPCompileContext* c, RPGobParse& g, D* d, std::int16_t kind, char16_t* table, char16_t* keyClause,
                   std::int32_t id) {
  RPInstance* r = c->instance;
  // The header is filled first, and then the box values move from the parse result into the
  // record, which owns them from here on.
  rpFillGobHeader(c, &g, d, kind);
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->border = g.border;
  d->table = table;
  d->keyClause = keyClause;
  d->id = static_cast<std::int16_t>(id);
  link_column(r, d->id, d);
  // The right edge and the border are worked out from the values already moved into the record, so
  // this has to follow the assignments above.
  const std::int16_t result = rpAppendObjectDef(c, g.band, d, rpRightEdge(d->x, d->width), d->border);
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  // The values now belong to the record, and emptying g leaves them with one owner. Both statement
  // handlers return the result of this function directly, even when it reports a failure, and do
  // not go through their own clean-up.
  g = RPGobParse{};
  return result;
}

// Takes the addresses of the fields so that it can clear them as well. Without a request context
// the values are not released here, but the fields still end up null.
void release(RPRequestContext* c, std::initializer_list<RPAttrValue**> values) {
  for (RPAttrValue** v : values) {
    if (c) rpReleaseExpr(c, *v);
    *v = nullptr;
  }
}

}  // namespace

// Returns the previous sites so that a caller can put them back later. Null brings back the
// built-in base sites. The object is not copied or deleted here, so it must outlive its
// installation.
RPControlSites* rpSetControlSites(RPControlSites* sites) {
  RPControlSites* previous = g_sites;
  g_sites = sites;
  return previous;
}

// Looked up at each call, so a newly installed object takes effect with the next call.
RPControlSites& rpControlSites() { return g_sites ? *g_sites : g_baseSites; }

// ---------------------------------------------------------------- shared box

std::int32_t RPBlobGobBase::GetX(RPInstance* r) { return definition ? rpAttrEval(r, Box()[0]) : 0; }
// The box order is x, y, height, width: the height is slot 2 and the width slot 3, unlike the
// usual width before height. An object without a definition answers 0.
std::int32_t RPBlobGobBase::GetY(RPInstance* r) { return definition ? rpAttrEval(r, Box()[1]) : 0; }
std::int32_t RPBlobGobBase::GetHeight(RPInstance* r) { return definition ? rpAttrEval(r, Box()[2]) : 0; }
std::int32_t RPBlobGobBase::GetWidth(RPInstance* r) { return definition ? rpAttrEval(r, Box()[3]) : 0; }
// The design figures take the constant of the attribute and do not evaluate it for the instance,
// and they convert from report units to pixels here.
std::int32_t RPBlobGobBase::GetDesignX(RPInstance* r) {
  return definition ? rpUnitsToPixelsX(r, rpAttrConstant(Box()[0])) : 0;
}
std::int32_t RPBlobGobBase::GetDesignWidth(RPInstance* r) {
  return definition ? rpUnitsToPixelsX(r, rpAttrConstant(Box()[3])) : 0;
}
// Marks the four box values; those of the derived objects, such as the template or the back image,
// are not marked here.
void RPBlobGobBase::InvalidateAttributes() {
  if (!definition) return;
  RPAttrValue** b = Box();
  rpMarkGobForEvaluation({b[0], b[1], b[2], b[3]}, nullptr);
}
// Releases the tooltip values alone. The box and the other values of the record are released by
// each Destroy, which calls this first.
void RPBlobGobBase::FreeExpressions(RPRequestContext* c) { rpReleaseTooltipValues(c, definition); }

// ---------------------------------------------------------------- table blob

const RPKeyword rpTableBlobKeywords[27] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1}, {u"ACCESSIBLEROLE", 2, 1}, {u"ATTRIBUTES", 3, 1},
    {u"BAND", 13, 1},                 {u"BORDER", 4, 1},         {u"CLIENTNAME", 6, 1},     {u"DRAWMODE", 26, 0},
    {u"HEIGHT", 8, 1},                {u"HIDESNAKED", 24, 0},    {u"ID", 9, 1},             {u"KEYCLAUSE", 7, 1},
    {u"MOVEABLE", 21, 1},             {u"NAME", 10, 1},          {u"OLECLASS", 12, 1},      {u"POINTER", 11, 1},
    {u"RESIZEABLE", 20, 1},           {u"SLIDELEFT", 22, 1},     {u"SLIDEUP", 23, 1},       {u"TABLE", 14, 1},
    {u"TAG", 15, 1},                  {u"TEMPLATE", 5, 1},       {u"TYPE", 16, 1},          {u"VISIBLE", 25, 1},
    {u"WIDTH", 17, 1},                {u"X", 18, 1},             {u"Y", 19, 1},
};

namespace {

// These are the ids from the keyword table whose role below is None; the object reads, describes
// and changes them itself.
enum : std::uint16_t {
  T_TEMPLATE = 5, T_CLIENTNAME = 6, T_KEYCLAUSE = 7, T_ID = 9, T_OLECLASS = 12, T_TABLE = 14, T_DRAWMODE = 26,
};

// Indexed by keyword id and not by the row of the alphabetical table: BAND has id 13, so its role
// stands at index 13. Shifting an entry would give every later id the role of its neighbour.
constexpr RPAttrRole kTableBlobRoles[27] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Border, R::None, R::None,
    R::None, R::Height, R::None, R::Name, R::Pointer, R::None, R::Band, R::None, R::Tag, R::Type, R::Width, R::X,
    R::Y, R::Resizeable, R::Moveable, R::SlideLeft, R::SlideUp, R::Hidesnaked, R::Visible, R::None,
};

// The count of 27 is repeated in the searches and the attribute list below, so a new keyword means
// changing it in all of those places as well as adding a role.
const RPGobClass kTableBlobClass{u"tableblob", rpTableBlobKeywords, 27, kTableBlobRoles, 27, false, RP_GROUP_TOOLTIP};

// Owns whatever has been read until the record takes it over. hasId tells a missing id from one
// that was given.
struct TableBlobParse {
  RPAttrValue* templateFile = nullptr;
  RPAttrValue* oleClass = nullptr;
  RPAttrValue* clientName = nullptr;
  char16_t* table = nullptr;
  char16_t* keyClause = nullptr;
  std::int32_t id = 0;
  bool hasId = false;
  std::int32_t drawMode = 0;
};

// The client name: a text result is kept; any other result leaves a text
// placeholder without source text.
RPAttrValue* client_name(RPCompileContext* c, std::int16_t* error) {
  sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!s) {
    *error = 1;
    return nullptr;
  }
  // Compiled without reporting and without waiting for the end of the
  // compile: a text that gives no text result is not an error.
  RPAttrValue* node = rpExprCompile(c->exprEnv, s->text, RP_KIND_ANYTYPE, 1, nullptr);
  // The compiler reads the token's text, so the token is released only after the compile.
  rpReleaseToken(c, s);
  if (node && node->kind == RP_KIND_TEXT) return rpShareConstExpr(c, node);
  // A result of another kind is dropped here, and so is a failed compile, before the placeholder
  // takes its place.
  rpFreeExpr(c, node);
  RPAttrValue* placeholder = rpExprNewNode(c->exprEnv, RP_KIND_TEXT, nullptr);
  if (!placeholder) {
    *error = 1;
    return nullptr;
  }
  // Marks the placeholder as a default. It carries no source text, and RecompileExpressions tests
  // for that.
  placeholder->flags |= RP_ATTR_DEFAULT;
  return placeholder;
}

// Called by rpParseGobAttrs for attributes that the shared code does not read. Zero accepts the
// value; anything else ends in the failure path of st_tableblob.
std::int16_t parse_tableblob_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<TableBlobParse*>(state);
  std::int16_t error = 0;
  switch (id) {
    case T_TEMPLATE: return read_value(c, &p->templateFile, RP_KIND_TEXT) ? 0 : 1;
    case T_OLECLASS: return read_value(c, &p->oleClass, RP_KIND_TEXT) ? 0 : 1;
    case T_CLIENTNAME: {
      RPAttrValue* node = client_name(c, &error);
      // Tested before the earlier name is freed, so on failure p still holds a valid pointer or
      // null.
      if (error) return 1;
      rpFreeExpr(c, p->clientName);
      p->clientName = node;
      return 0;
    }
    case T_TABLE: return read_text(c, &p->table) ? 0 : 1;
    case T_KEYCLAUSE: return read_text(c, &p->keyClause) ? 0 : 1;
    case T_ID:
      // rpParseLong reports a failure with a nonzero result, while rpParseSignedLong, used in
      // Modify, returns true on success. The two tests look reversed for that reason.
      if (rpParseLong(c, &p->id)) return 1;
      p->hasId = true;
      return 0;
    case T_DRAWMODE: return rpParseLong(c, &p->drawMode) ? 1 : 0;
    default: return 1;
  }
}

std::int16_t st_tableblob(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  TableBlobParse p;
  // Until the record exists, everything read belongs to g and p, so each refusal below has to
  // leave through here.
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    for (RPAttrValue* v : {p.templateFile, p.oleClass, p.clientName}) rpFreeExpr(c, v);
    free_text(r, p.table);
    free_text(r, p.keyClause);
    return 1;
  };
  if (rpParseGobAttrs(c, kTableBlobClass, &g, parse_tableblob_own, &p)) return fail();
  // Valid column numbers run from 1 to the last column.
  if (!p.hasId || !is_blob_column(r, p.id)) return fail();
  // The border, draw mode and accessibility values may be missing; the ones tested here may not.
  if (!g.x || !g.y || !g.height || !g.width || !p.table || !p.keyClause || !p.clientName) return fail();
  // Either an OLE class or a template is enough, and both may be given.
  if (!p.oleClass && !p.templateFile) return fail();
  // Unlike the refusals above, a missing band is reported here as a syntax error of its own.
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  auto* d = rpNewGobRecord<RPTableBlobDef>(r);
  if (!d) return fail();
  // Nothing between here and place can fail, so the pointers are moved without clearing them in p.
  d->templateFile = p.templateFile;
  d->oleClass = p.oleClass;
  d->clientName = p.clientName;
  // Keeps the low four bits: drawmode=18 is stored as 2, and -1 as 15.
  d->drawMode = static_cast<std::uint32_t>(p.drawMode) & 0xF;
  return place(c, g, d, RP_GOB_TABLEBLOB, p.table, p.keyClause, p.id);
}

}  // namespace

RPTableBlobGob::RPTableBlobGob(RPTableBlobDef* d) : RPBlobGobBase(d) {
  // The tooltip object works on the tooltip part of this same definition, so it must not be used
  // after the definition has been freed.
  if (d) tooltip = new RPTooltip(d, d->tooltip);
}

RPGobFields RPTableBlobGob::Fields() const {
  return rpBoxFields(Def());
}

std::int16_t RPTableBlobGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPTableBlobDef* d = Def();
  if (!d) return 1;
  // The tooltip has the first say on the path. A negative result means that the path is not one of
  // its own, and 0 or more is the finished answer.
  const std::int16_t group = rpOfferTooltip(c, tooltip, path, false);
  if (group >= 0) return group;
  const std::uint16_t id = rpKeywordSearch(path, rpTableBlobKeywords, 27);
  // Leaves before the id is used as an index into the roles below.
  if (id == RP_KEYWORD_NONE) return 1;
  switch (id) {
    case T_TEMPLATE: rpSynPutConstant(c, d->templateFile, u"?"); return 0;
    case T_OLECLASS: rpSynPutConstant(c, d->oleClass, u"?"); return 0;
    case T_CLIENTNAME: rpSynPutConstant(c, d->clientName, u"?"); return 0;
    // Texts are escaped in the answer as they are in the written statement.
    case T_TABLE: rpSynPutRawText(c, rpGobEscaped(c, d->table).c_str()); return 0;
    case T_KEYCLAUSE: rpSynPutRawText(c, rpGobEscaped(c, d->keyClause).c_str()); return 0;
    case T_ID: rpSynPutLong(c, d->id); return 0;
    case T_DRAWMODE: rpSynPutLong(c, static_cast<std::int32_t>(d->drawMode & 0xF)); return 0;
    default: break;
  }
  // The list of attributes is the object's own keywords followed by those of the tooltip group,
  // which have a table of their own.
  if (kTableBlobRoles[id] == R::Attributes) {
    rpSynPutAttrList(c, rpTableBlobKeywords, 27, 1, nullptr);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    return 0;
  }
  // What is left has a shared role, so the common code answers it from the box and the header.
  return rpDescribeGobAttr(c, kTableBlobClass, d, Fields(), kTableBlobRoles[id]);
}

std::int16_t RPTableBlobGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPTableBlobDef* d = Def();
  if (!d || !c->instance) return 1;
  const std::int16_t group = rpOfferTooltip(c, tooltip, path, true);
  if (group >= 0) return group;
  const std::uint16_t id = rpKeywordSearch(path, rpTableBlobKeywords, 27);
  // The id cannot be changed: the column's link to this record was set from it, and Destroy uses
  // it to find that link again. The equals sign is consumed here, before any of the value readers
  // below.
  if (id == RP_KEYWORD_NONE || id == T_ID || !rpAcceptEqualsSign(c)) return 1;
  std::int16_t error = 0;
  switch (id) {
    case T_TABLE: return modify_text(c, &d->table);
    case T_KEYCLAUSE: return modify_text(c, &d->keyClause);
    case T_DRAWMODE: {
      std::int32_t n = 0;
      if (!rpParseSignedLong(c, &n)) return 1;
      // Replaces the low four bits and keeps the rest: 0x35 changed to mode 2 becomes 0x32.
      d->drawMode = (d->drawMode & ~0xFu) | (static_cast<std::uint32_t>(n) & 0xF);
      return 0;
    }
    case T_TEMPLATE:
    case T_OLECLASS:
    case T_CLIENTNAME: {
      // The new value is compiled before the old one is replaced, so an expression that fails
      // leaves the definition as it was.
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_TEXT);
      if (error || !node) return 1;
      rpReplaceGobValue(c, d, id == T_TEMPLATE ? &d->templateFile : id == T_OLECLASS ? &d->oleClass : &d->clientName,
                        node);
      return 0;
    }
    default: return rpModifyGobAttr(c, kTableBlobClass, d, Fields(), kTableBlobRoles[id]);
  }
}

// Writes the definition back as a statement for st_tableblob to read. The id, the box, the table
// and the key clause are required there, so they are written whatever their values.
void RPTableBlobGob::WriteSyntax(RPRequestContext* w) {
  RPTableBlobDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"tableblob(");
  rpWriteCommonAttrs(w, d);
  if (tooltip) tooltip->WriteSyntax(w);
  put_number(w, "id", d->id);
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->border, u"border");
  put_text_pair(w, "table", d->table);
  put_text_pair(w, "keyclause", d->keyClause);
  rpSynPutQuoted(w, d->templateFile, u"template");
  rpSynPutQuoted(w, d->oleClass, u"oleclass");
  // A placeholder without source text is written as empty quotes.
  if (d->clientName) put_text_pair(w, "clientname", d->clientName->text);
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  // Written so that the draw mode survives a copy of the definition.
  if (d->drawMode & 0xF) put_number(w, "drawmode", static_cast<std::int32_t>(d->drawMode & 0xF));
  rpGobPut(w, u")\r\n");
}

void RPTableBlobGob::Destroy(RPRequestContext* c) {
  RPTableBlobDef* d = Def();
  if (!d) return;
  // Without a request context there is no instance: the column link stays as it is, and the texts
  // are dropped without being returned to storage.
  RPInstance* r = c ? c->instance : nullptr;
  // Comes first because it needs both the id and the address of the record, which are gone at the
  // end.
  unlink_column(r, d->id, d);
  RPGob::Destroy(c);
  FreeExpressions(c);
  release(c, {&d->x, &d->y, &d->height, &d->width, &d->border, &d->templateFile, &d->oleClass, &d->clientName,
              &d->accessibleName, &d->accessibleDescription});
  free_text(r, d->table);
  free_text(r, d->keyClause);
  // Last, since every step above still reads or clears fields of the record.
  FreeDefinition(c);
}

void RPTableBlobGob::RecompileExpressions(RPInstance* r) {
  RPTableBlobDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  // Dependencies are withdrawn while the old expressions still exist and are registered again at
  // the end from the new ones. Recompiling in between may replace the nodes that they were taken
  // from.
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue** v : {&d->x, &d->y, &d->height, &d->width, &d->templateFile, &d->oleClass})
    rpRecompileExpr(r, v, 1, nullptr);
  // A placeholder has no source text to compile again, so it is left alone.
  if (d->clientName && d->clientName->text) rpRecompileExpr(r, &d->clientName, 0, nullptr);
  s.RegisterDependencies(r, d);
}

// ---------------------------------------------------------------- ink picture

const RPKeyword rpInkPicKeywords[48] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1},  {u"ACCESSIBLENAME", 1, 1},         {u"ACCESSIBLEROLE", 2, 1},
    {u"ATTRIBUTES", 3, 1},             {u"BACKIMAGE", 6, 1},              {u"BAND", 12, 1},
    {u"BORDER", 4, 1},                 {u"ENABLED", 30, 1},               {u"HEIGHT", 8, 1},
    {u"HIDESNAKED", 23, 0},            {u"ID", 9, 1},                     {u"INK.ANTIALIASED", 38, 1},
    {u"INK.COLOR", 41, 1},             {u"INK.FITTOCURVE", 39, 1},        {u"INK.HEIGHT", 42, 1},
    {u"INK.IGNOREPRESSURE", 40, 1},    {u"INK.PENTIP", 44, 1},            {u"INK.RASTEROPERATION", 45, 1},
    {u"INK.TRANSPARENCY", 46, 1},      {u"INK.WIDTH", 43, 1},             {u"INKPIC.AUTOERASE", 25, 1},
    {u"INKPIC.BACKCOLOR", 26, 1},      {u"INKPIC.COLLECTIONMODE", 27, 1}, {u"INKPIC.DYNAMICRENDERING", 28, 1},
    {u"INKPIC.EDITMODE", 29, 1},       {u"INKPIC.ERASERMODE", 31, 1},     {u"INKPIC.ERASERWIDTH", 32, 1},
    {u"INKPIC.HIGHCONTRASTINK", 33, 1}, {u"INKPIC.INKENABLED", 34, 1},    {u"INKPIC.MARGINX", 35, 1},
    {u"INKPIC.MARGINY", 36, 1},        {u"INKPIC.PICTURESIZEMODE", 37, 1}, {u"KEYCLAUSE", 7, 1},
    {u"MOVEABLE", 20, 1},              {u"NAME", 10, 1},                  {u"POINTER", 11, 1},
    {u"RESIZEABLE", 19, 1},            {u"ROW_IN_DETAIL", 47, 1},         {u"SLIDELEFT", 21, 1},
    {u"SLIDEUP", 22, 1},               {u"TABLE", 13, 1},                 {u"TAG", 14, 1},
    {u"TEMPLATE", 5, 1},               {u"TYPE", 15, 1},                  {u"VISIBLE", 24, 1},
    {u"WIDTH", 16, 1},                 {u"X", 17, 1},                     {u"Y", 18, 1},
};

namespace {

// Names the ids that the code below treats specially. Most of the numeric settings appear as bare
// ids in kInkSettings and ink_field.
enum : std::uint16_t {
  I_ACCDESC = 0, I_ACCNAME = 1, I_ACCROLE = 2, I_TEMPLATE = 5, I_BACKIMAGE = 6, I_KEYCLAUSE = 7, I_HEIGHT = 8,
  I_ID = 9, I_POINTER = 11, I_TABLE = 13, I_WIDTH = 16, I_HIDESNAKED = 23, I_BACKCOLOR = 26, I_ENABLED = 30,
  I_PICTURESIZEMODE = 37, I_FITTOCURVE = 39, I_INKCOLOR = 41, I_RASTEROPERATION = 45, I_ROW_IN_DETAIL = 47,
};

// Indexed by keyword id like the roles of the table blob. The pointer, id 11, is None here because
// this object keeps it in a field of its own, and everything from id 25 on is handled by the ink
// code.
constexpr RPAttrRole kInkPicRoles[48] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Border, R::None, R::None,
    R::None, R::Height, R::None, R::Name, R::None, R::Band, R::None, R::Tag, R::Type, R::Width, R::X, R::Y,
    R::Resizeable, R::Moveable, R::SlideLeft, R::SlideUp, R::Hidesnaked, R::Visible,
    R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None,
    R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None, R::None,
};

const RPGobClass kInkPicClass{u"inkpic", rpInkPicKeywords, 48, kInkPicRoles, 48, false, RP_GROUP_TOOLTIP};

// A numeric setting of the record: its field, width, whether it is a
// yes/no value and the id under which the live control takes it (0: none).
struct InkSetting {
  std::uint16_t keyword;
  bool boolean;
  std::int32_t control;
};

// The control's id is the keyword id less 3 up to keyword 36 and less 2 from 37 on; 34, the number
// between them, is used for the pointer in Modify. Keywords 39 and 45 are left out, so a statement
// that gives either of them is refused.
constexpr InkSetting kInkSettings[] = {
    {25, true, 22},  {26, false, 23}, {27, false, 24}, {28, true, 25},  {29, false, 26}, {30, true, 27},
    {31, false, 28}, {32, false, 29}, {33, true, 30},  {34, true, 31},  {35, false, 32}, {36, false, 33},
    {37, false, 35}, {38, true, 36},  {40, true, 38},  {41, false, 39}, {42, false, 40}, {43, false, 41},
    {44, false, 42}, {46, false, 44},
};

// Null means that the keyword is not a numeric setting, which the callers use to choose between
// this path and the shared attributes.
const InkSetting* ink_setting(std::uint16_t keyword) {
  for (const InkSetting& s : kInkSettings)
    if (s.keyword == keyword) return &s;
  return nullptr;
}

// The field of a numeric setting: a 16-bit or a 32-bit word.
struct InkField {
  std::int16_t* narrow;
  std::int32_t* wide;
  std::int32_t Get() const { return narrow ? *narrow : wide ? *wide : 0; }
  // A value too large for a 16-bit field is cut down: 70000 is stored as 4464.
  void Set(std::int32_t v) const {
    if (narrow) *narrow = static_cast<std::int16_t>(v);
    if (wide) *wide = v;
  }
};

// Each keyword in kInkSettings needs a case here. Without one both pointers are null, so a value
// would be read and dropped without an error, and asking for it would answer 0. The result points
// into the record and is valid only as long as the record.
InkField ink_field(RPInkPicDef* d, std::uint16_t keyword) {
  switch (keyword) {
    case 25: return {nullptr, &d->autoErase};
    case 26: return {nullptr, &d->backColor};
    case 27: return {&d->collectionMode, nullptr};
    case 28: return {nullptr, &d->dynamicRendering};
    case 29: return {&d->editMode, nullptr};
    case 30: return {nullptr, &d->enabled};
    case 31: return {&d->eraserMode, nullptr};
    case 32: return {nullptr, &d->eraserWidth};
    case 33: return {nullptr, &d->highContrastInk};
    case 34: return {nullptr, &d->inkEnabled};
    case 35: return {nullptr, &d->marginX};
    case 36: return {nullptr, &d->marginY};
    case 37: return {&d->pictureSizeMode, nullptr};
    case 38: return {nullptr, &d->antiAliased};
    case 40: return {nullptr, &d->ignorePressure};
    case 41: return {nullptr, &d->inkColor};
    case 42: return {nullptr, &d->inkHeight};
    case 43: return {nullptr, &d->inkWidth};
    case 44: return {&d->penTip, nullptr};
    case 46: return {&d->transparency, nullptr};
    default: return {nullptr, nullptr};
  }
}

// Shared by the reader and the writer: st_inkpic starts from it, and WriteSyntax leaves this value
// out. The two must agree, or a copy would come back with another width.
constexpr std::int32_t kDefaultEraserWidth = 212;

struct InkPicParse {
  // A whole record is used so that ink_field serves both the statement being read and the finished
  // definition.
  RPInkPicDef settings{};  // the numeric settings, read into their fields
  RPAttrValue* backImage = nullptr;
  RPAttrValue* pointer = nullptr;
  char16_t* table = nullptr;
  char16_t* keyClause = nullptr;
  bool hasId = false;
  std::int32_t id = 0;
  std::int32_t rowInDetail = 0;
};

std::int16_t parse_inkpic_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<InkPicParse*>(state);
  std::int16_t error = 0;
  switch (id) {
    case I_TEMPLATE: {
      // Read and dropped: the record keeps no template.
      RPAttrValue* node = nullptr;
      if (!read_value(c, &node, RP_KIND_TEXT)) return 1;
      // The value still has to compile as text, so a malformed template refuses the statement
      // although a good one has no effect.
      rpFreeExpr(c, node);
      return 0;
    }
    case I_BACKIMAGE: return read_value(c, &p->backImage, RP_KIND_TEXT) ? 0 : 1;
    case I_POINTER:
      if (!read_value(c, &p->pointer, RP_KIND_POINTER)) return 1;
      // A pointer switches on cursor tracking for the whole instance and not just for this object.
      c->instance->cursorTracking = 1;
      return 0;
    case I_TABLE: return read_text(c, &p->table) ? 0 : 1;
    case I_KEYCLAUSE: return read_text(c, &p->keyClause) ? 0 : 1;
    case I_ID:
      if (rpParseLong(c, &p->id)) return 1;
      p->hasId = true;
      return 0;
    case I_ROW_IN_DETAIL: {
      std::int32_t n = 0;
      // Rows are counted from 1 in the statement and from 0 in the record. With two rows per
      // detail, row_in_detail=2 is stored as 1, and 0 or 3 is refused.
      if (rpParseLong(c, &n) || n < 1 || n > c->instance->rowsPerDetail) return 1;
      p->rowInDetail = n - 1;
      return 0;
    }
    default: break;
  }
  const InkSetting* s = ink_setting(id);
  // Ids that belong neither to the cases above nor to the numeric settings end here as an error.
  if (!s) return 1;
  const InkField f = ink_field(&p->settings, id);
  if (s->boolean) {
    const std::int16_t on = rpParseBool(c, &error);
    if (error) return 1;
    // Stored as exactly 1 or 0, whatever nonzero value the parser gives for yes.
    f.Set(on ? 1 : 0);
    return 0;
  }
  std::int32_t n = 0;
  if (rpParseLong(c, &n)) return 1;
  f.Set(n);
  return 0;
}

std::int16_t st_inkpic(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  InkPicParse p;
  // Set before the attributes are read, so the statement can override them. The settings not named
  // here or on the next line start at zero.
  p.settings.dynamicRendering = p.settings.enabled = p.settings.highContrastInk = p.settings.inkEnabled = 1;
  p.settings.eraserWidth = kDefaultEraserWidth;
  // The numeric settings own nothing, so just the expressions and the texts are given back.
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    rpFreeExpr(c, p.backImage);
    rpFreeExpr(c, p.pointer);
    free_text(r, p.table);
    free_text(r, p.keyClause);
    return 1;
  };
  if (rpParseGobAttrs(c, kInkPicClass, &g, parse_inkpic_own, &p)) return fail();
  if (!p.hasId || !is_blob_column(r, p.id)) return fail();
  // For this object the back image is required as well.
  if (!g.x || !g.y || !g.height || !g.width || !p.table || !p.keyClause || !p.backImage) return fail();
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  auto* d = rpNewGobRecord<RPInkPicDef>(r);
  if (!d) return fail();
  // The numeric settings first; the header and the values over them.
  std::memcpy(static_cast<void*>(d), static_cast<const void*>(&p.settings), sizeof *d);
  d->backImage = p.backImage;
  d->inkPointer = p.pointer;
  d->rowInDetail = static_cast<std::int16_t>(p.rowInDetail);
  return place(c, g, d, RP_GOB_INKPIC, p.table, p.keyClause, p.id);
}

// The cast relies on the maker being entered under the kind that st_tableblob gives its records;
// the same holds for the ink picture.
RPGob* make_tableblob(RPObjectDef* d) { return new RPTableBlobGob(static_cast<RPTableBlobDef*>(d)); }
RPGob* make_inkpic(RPObjectDef* d) { return new RPInkPicGob(static_cast<RPInkPicDef*>(d)); }

// The constructor of g_registrar runs during static initialisation and enters the statement
// readers and the makers under their kinds. No other code here calls st_tableblob or st_inkpic
// directly.
struct Registrar {
  Registrar() {
    rpSetStatementEntry(RP_STMT_TABLEBLOB, RPStatementEntry{st_tableblob, 1});
    rpSetStatementEntry(RP_STMT_INKPIC, RPStatementEntry{st_inkpic, 1});
    rpObjectHooks().makers[RP_GOB_TABLEBLOB] = make_tableblob;
    rpObjectHooks().makers[RP_GOB_INKPIC] = make_inkpic;
  }
} g_registrar;

}  // namespace

RPInkPicGob::RPInkPicGob(RPInkPicDef* d) : RPBlobGobBase(d) {
  if (d) tooltip = new RPTooltip(d, d->tooltip);
}

RPGobFields RPInkPicGob::Fields() const {
  return rpBoxFields(Def());
}

std::int16_t RPInkPicGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPInkPicDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = rpOfferTooltip(c, tooltip, path, false);
  if (group >= 0) return group;
  const std::uint16_t id = rpKeywordSearch(path, rpInkPicKeywords, 48);
  switch (id) {
    // An unknown path has to leave here, because the id is used below as an index into the roles.
    case RP_KEYWORD_NONE:
    // The accessibility values can be read from a statement and are written back, but this object
    // does not answer for them.
    case I_ACCDESC:
    case I_ACCNAME:
    case I_ACCROLE:
    case I_TEMPLATE:
    case I_HIDESNAKED:
    case I_FITTOCURVE:
    case I_RASTEROPERATION: return 1;
    case I_BACKIMAGE: rpSynPutConstant(c, d->backImage, u"?"); return 0;
    case I_POINTER: rpSynPutConstant(c, d->inkPointer, u"?"); return 0;
    case I_TABLE: rpSynPutRawText(c, rpGobEscaped(c, d->table).c_str()); return 0;
    case I_KEYCLAUSE: rpSynPutRawText(c, rpGobEscaped(c, d->keyClause).c_str()); return 0;
    case I_ID: rpSynPutLong(c, d->id); return 0;
    // Back to counting from 1, as in the statement.
    case I_ROW_IN_DETAIL: rpSynPutLong(c, d->rowInDetail + 1); return 0;
    default: break;
  }
  if (const InkSetting* s = ink_setting(id)) {
    // Read through the same field table that the statement and Modify write through, so a setting
    // cannot be described from the wrong field.
    const std::int32_t v = ink_field(d, id).Get();
    if (s->boolean) {
      rpSynPutYesNo(c, v ? 1 : 0);
    } else {
      rpSynPutLong(c, v);
    }
    return 0;
  }
  if (kInkPicRoles[id] == R::Attributes) {
    rpSynPutAttrList(c, rpInkPicKeywords, 48, 1, nullptr);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    return 0;
  }
  return rpDescribeGobAttr(c, kInkPicClass, d, Fields(), kInkPicRoles[id]);
}

// Passes a setting on to the live control. The caller has already stored it in the definition, so
// returning early here loses nothing but the immediate effect.
void RPInkPicGob::SendSetting(RPRequestContext* c, std::int32_t setting, const void* value) {
  RPInstance* r = c->instance;
  RPInkPicDef* d = Def();
  RPControlSites& sites = rpControlSites();
  if (sites.InkControlCount(r) <= 0) return;
  RPInkControl* first = sites.InkControl(r, 0);
  // Looks at the first ink control alone and leaves it untouched if it shows another column.
  if (!first || !first->control || first->column != d->id) return;
  // 27 is the control id of the enabled setting, a 32-bit field, so the value may be read as 32
  // bits. When enabled is being switched off, the control is activated before it receives the
  // change.
  if (setting == 27 && *static_cast<const std::int32_t*>(value) == 0) sites.InkActivate(r, first);
  sites.UpdateInkPic(first->control, setting, value);
}

std::int16_t RPInkPicGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPInkPicDef* d = Def();
  RPInstance* r = c->instance;
  if (!d || !r) return 1;
  const std::int16_t group = rpOfferTooltip(c, tooltip, path, true);
  if (group >= 0) return group;
  const std::uint16_t id = rpKeywordSearch(path, rpInkPicKeywords, 48);
  switch (id) {
    // Refused before the role lookup, which an unknown id would take out of range.
    case RP_KEYWORD_NONE:
    case I_TEMPLATE:
    case I_ID:
    case I_HIDESNAKED:
    case I_FITTOCURVE:
    case I_RASTEROPERATION: return 1;
    default: break;
  }
  // The equals sign is tested last, so a path that cannot be changed is refused without consuming
  // any input.
  if (kInkPicRoles[id] == R::Attributes || kInkPicRoles[id] == R::Name || kInkPicRoles[id] == R::Band ||
      kInkPicRoles[id] == R::Type || !rpAcceptEqualsSign(c))
    return 1;
  RPControlSites& sites = rpControlSites();
  std::int16_t error = 0;
  std::int16_t result = 0;
  switch (id) {
    case I_TABLE: return modify_text(c, &d->table);
    case I_KEYCLAUSE: return modify_text(c, &d->keyClause);
    case I_ROW_IN_DETAIL: {
      std::int32_t n = 0;
      // The same limits as in the statement, but with the reader that returns true on success.
      if (!rpParseSignedLong(c, &n) || n < 1 || n > r->rowsPerDetail) return 1;
      d->rowInDetail = static_cast<std::int16_t>(n - 1);
      return 0;
    }
    case I_BACKIMAGE:
    case I_POINTER: {
      RPAttrValue* node = rpParseModifyValue(c, &error, id == I_POINTER ? RP_KIND_POINTER : RP_KIND_TEXT);
      if (error || !node) return 1;
      rpReplaceGobValue(c, d, id == I_POINTER ? &d->inkPointer : &d->backImage, node);
      if (id == I_POINTER) {
        r->cursorTracking = 1;
        // Taken after the replacement, so that the code is that of the new pointer. The back image
        // has no such step and is just stored.
        const std::int32_t code = sites.CursorCode(r, d->inkPointer);
        SendSetting(c, 34, &code);
      }
      return 0;
    }
    default: break;
  }
  if (const InkSetting* s = ink_setting(id)) {
    const InkField f = ink_field(d, id);
    std::int32_t value = 0;
    if (s->boolean) {
      // A word that is not yes or no stores no and fails.
      value = rpParseKeyword(c, &error) ? 1 : 0;
      // The change is not abandoned here: the 0 is also sent to the control, and the error is
      // returned at the very end.
      if (error) {
        value = 0;
        result = 1;
      }
    } else {
      // Unlike a bad yes/no word, a bad number leaves the setting untouched.
      if (!rpParseSignedLong(c, &value)) return 1;
      // Colours are resolved before they are stored, so the definition and the control receive the
      // same resolved value.
      if (id == I_BACKCOLOR || id == I_INKCOLOR)
        value = static_cast<std::int32_t>(rpResolveColor(static_cast<std::uint32_t>(value)));
    }
    f.Set(value);
    // 16-bit settings travel as 16-bit values.
    const std::int16_t narrow = static_cast<std::int16_t>(value);
    // SendSetting receives nothing but an address, so the width is settled here: editmode goes out
    // as 16 bits and marginx as 32. Both locals live until the call returns.
    SendSetting(c, s->control, f.narrow ? static_cast<const void*>(&narrow) : static_cast<const void*>(&value));
  } else {
    result = rpModifyGobAttr(c, kInkPicClass, d, Fields(), kInkPicRoles[id]);
    // A failed change returns before the refresh below.
    if (result) return result;
  }
  const bool sized = id == I_WIDTH || id == I_HEIGHT;
  if (sized || id == I_BACKCOLOR || id == I_PICTURESIZEMODE) {
    // Unlike SendSetting, this goes through all ink controls and treats each one that shows this
    // object's column.
    const std::int32_t count = sites.InkControlCount(r);
    for (std::int32_t i = 0; i < count; ++i) {
      RPInkControl* control = sites.InkControl(r, i);
      if (!control || !control->control || control->column != d->id) continue;
      // A new width or height activates the control again at once. For the back colour and the
      // picture size mode the size is just reset, and the repaint below follows.
      if (sized) {
        control->size = -1;
        sites.InkActivate(r, control);
      } else {
        control->size = 0;
      }
    }
    // Done once after the loop, even if no control matched.
    rpScreen().Invalidate(r, nullptr);
    rpEngineServices().UpdateWindow(r);
  }
  return result;
}

void RPInkPicGob::WriteSyntax(RPRequestContext* w) {
  RPInkPicDef* d = Def();
  if (!d) return;
  const RPInstance* r = w->instance;
  rpGobPut(w, u"inkpic(");
  rpWriteCommonAttrs(w, d);
  if (tooltip) tooltip->WriteSyntax(w);
  put_number(w, "id", d->id);
  // Left out when there is one row per detail, since 1 is then the only number that the reader
  // accepts. It is written counting from 1.
  if (r && r->rowsPerDetail != 1) put_number(w, "row_in_detail", d->rowInDetail + 1);
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->border, u"border");
  put_text_pair(w, "table", d->table);
  put_text_pair(w, "keyclause", d->keyClause);
  rpSynPutQuoted(w, d->backImage, u"backimage");
  // Settings that start at 0 are written only when they differ from it, because the reader gives
  // the same result for a missing one.
  if (d->autoErase) rpGobPut(w, u"inkpic.autoerase=yes ");
  if (d->backColor) put_number(w, "inkpic.backcolor", d->backColor);
  // This setting and the three after it start as yes, so they are written in both states; leaving
  // out a "no" would turn it into "yes" in a copy.
  rpGobPut(w, d->dynamicRendering ? u"inkpic.dynamicrendering=yes " : u"inkpic.dynamicrendering=no ");
  rpGobPut(w, d->highContrastInk ? u"inkpic.highcontrastink=yes " : u"inkpic.highcontrastink=no ");
  rpGobPut(w, d->inkEnabled ? u"inkpic.inkenabled=yes " : u"inkpic.inkenabled=no ");
  rpGobPut(w, d->enabled ? u"enabled=yes " : u"enabled=no ");
  if (d->antiAliased) rpGobPut(w, u"ink.antialiased=yes ");
  if (d->ignorePressure) rpGobPut(w, u"ink.ignorepressure=yes ");
  if (d->collectionMode) put_number(w, "inkpic.collectionmode", d->collectionMode);
  if (d->editMode) put_number(w, "inkpic.editmode", d->editMode);
  // Any width but the default is written, 0 included, so it reads back.
  if (d->eraserWidth != kDefaultEraserWidth) put_number(w, "inkpic.eraserwidth", d->eraserWidth);
  if (d->eraserMode) put_number(w, "inkpic.erasermode", d->eraserMode);
  if (d->marginX) put_number(w, "inkpic.marginx", d->marginX);
  if (d->marginY) put_number(w, "inkpic.marginy", d->marginY);
  if (d->pictureSizeMode) put_number(w, "inkpic.picturesizemode", d->pictureSizeMode);
  // Written here from the object's own field.
  rpSynPutQuoted(w, d->inkPointer, u"pointer");
  if (d->inkColor) put_number(w, "ink.color", d->inkColor);
  if (d->inkHeight) put_number(w, "ink.height", d->inkHeight);
  if (d->inkWidth) put_number(w, "ink.width", d->inkWidth);
  if (d->penTip) put_number(w, "ink.pentip", d->penTip);
  if (d->transparency) put_number(w, "ink.transparency", d->transparency);
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, u")\r\n");
}

void RPInkPicGob::Destroy(RPRequestContext* c) {
  RPInkPicDef* d = Def();
  if (!d) return;
  RPInstance* r = c ? c->instance : nullptr;
  // As for the table blob, the link is cleared while the id and the address of the record are
  // still valid.
  unlink_column(r, d->id, d);
  RPGob::Destroy(c);
  FreeExpressions(c);
  // The ink pointer is released with the other values because it lives in a field of this record.
  // The numeric settings need no step of their own.
  release(c, {&d->x, &d->y, &d->height, &d->width, &d->border, &d->backImage, &d->inkPointer, &d->accessibleName,
              &d->accessibleDescription});
  free_text(r, d->table);
  free_text(r, d->keyClause);
  FreeDefinition(c);
}

void RPInkPicGob::RecompileExpressions(RPInstance* r) {
  RPInkPicDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  // The old dependencies go before their expressions are replaced, and the new ones are registered
  // after the last recompile.
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue** v : {&d->x, &d->y, &d->height, &d->width, &d->backImage}) rpRecompileExpr(r, v, 1, nullptr);
  s.RegisterDependencies(r, d);
}
