// The graph object's definition side: the graph statement, Describe,
// Modify, the syntax writer, the geometry slots and the expressions of its
// record.
#include "engine/styles/graphobj/rpgraphgob.h"

#include <cstring>
#include <string>

#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rpslide.h"

using R = RPAttrRole;

const RPKeyword rpGraphGobKeywords[111] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1}, {u"ACCESSIBLEROLE", 2, 1}, {u"ATTRIBUTES", 3, 1},
    {u"BACKCOLOR", 24, 1}, {u"BAND", 4, 1}, {u"BORDER", 5, 1}, {u"CATEGORY", 37, 1}, {u"CATEGORY.AUTOSCALE", 64, 1},
    {u"CATEGORY.DISPLAYEVERYNLABELS", 65, 1}, {u"CATEGORY.DROPLINES", 66, 1}, {u"CATEGORY.FRAME", 67, 1},
    {u"CATEGORY.LABEL", 68, 1}, {u"CATEGORY.MAJORDIVISIONS", 69, 1}, {u"CATEGORY.MAJORGRIDLINE", 70, 1},
    {u"CATEGORY.MAJORTIC", 71, 1}, {u"CATEGORY.MAXIMUMVALUE", 72, 1}, {u"CATEGORY.MAXVALDATETIME", 74, 1},
    {u"CATEGORY.MINIMUMVALUE", 73, 1}, {u"CATEGORY.MINORDIVISIONS", 76, 1}, {u"CATEGORY.MINORGRIDLINE", 77, 1},
    {u"CATEGORY.MINORTIC", 78, 1}, {u"CATEGORY.MINVALDATETIME", 75, 1}, {u"CATEGORY.ORIGINLINE", 79, 1},
    {u"CATEGORY.PRIMARYLINE", 80, 1}, {u"CATEGORY.ROUNDTO", 81, 1}, {u"CATEGORY.ROUNDTOUNIT", 82, 1},
    {u"CATEGORY.SCALETYPE", 83, 1}, {u"CATEGORY.SCALEVALUE", 84, 1}, {u"CATEGORY.SECONDARYLINE", 85, 1},
    {u"CATEGORY.SHADEBACKEDGE", 86, 1}, {u"CATEGORY.SORT", 38, 1}, {u"COLOR", 23, 1}, {u"DEPTH", 27, 1},
    {u"ELEVATION", 28, 1}, {u"GRAPHTYPE", 21, 1}, {u"HEIGHT", 6, 1}, {u"HIDESNAKED", 7, 1}, {u"LEGEND", 26, 1},
    {u"MOVEABLE", 8, 1}, {u"NAME", 9, 1}, {u"NEW3DRENDERING", 34, 0}, {u"OVERLAPPERCENT", 32, 1},
    {u"PERSPECTIVE", 29, 1}, {u"PLOTNULLDATA", 33, 1}, {u"POINTER", 10, 1}, {u"RANGE", 40, 1}, {u"RENDER3D", 34, 1},
    {u"RESIZEABLE", 11, 1}, {u"ROTATION", 30, 1}, {u"SERIES", 35, 1}, {u"SERIES.AUTOSCALE", 41, 1},
    {u"SERIES.DISPLAYEVERYNLABELS", 42, 1}, {u"SERIES.DROPLINES", 43, 1}, {u"SERIES.FRAME", 44, 1},
    {u"SERIES.LABEL", 45, 1}, {u"SERIES.MAJORDIVISIONS", 46, 1}, {u"SERIES.MAJORGRIDLINE", 47, 1},
    {u"SERIES.MAJORTIC", 48, 1}, {u"SERIES.MAXIMUMVALUE", 49, 1}, {u"SERIES.MAXVALDATETIME", 51, 1},
    {u"SERIES.MINIMUMVALUE", 50, 1}, {u"SERIES.MINORDIVISIONS", 53, 1}, {u"SERIES.MINORGRIDLINE", 54, 1},
    {u"SERIES.MINORTIC", 55, 1}, {u"SERIES.MINVALDATETIME", 52, 1}, {u"SERIES.ORIGINLINE", 56, 1},
    {u"SERIES.PRIMARYLINE", 57, 1}, {u"SERIES.ROUNDTO", 58, 1}, {u"SERIES.ROUNDTOUNIT", 59, 1},
    {u"SERIES.SCALETYPE", 60, 1}, {u"SERIES.SCALEVALUE", 61, 1}, {u"SERIES.SECONDARYLINE", 62, 1},
    {u"SERIES.SHADEBACKEDGE", 63, 1}, {u"SERIES.SORT", 36, 1}, {u"SHADECOLOR", 25, 1}, {u"SIZETODISPLAY", 12, 1},
    {u"SLIDELEFT", 13, 1}, {u"SLIDEUP", 14, 1}, {u"SPACING", 31, 1}, {u"TAG", 15, 1}, {u"TITLE", 22, 1},
    {u"TYPE", 16, 1}, {u"VALUES", 39, 1}, {u"VALUES.AUTOSCALE", 87, 1}, {u"VALUES.DISPLAYEVERYNLABELS", 88, 1},
    {u"VALUES.DROPLINES", 89, 1}, {u"VALUES.FRAME", 90, 1}, {u"VALUES.LABEL", 91, 1},
    {u"VALUES.MAJORDIVISIONS", 92, 1}, {u"VALUES.MAJORGRIDLINE", 93, 1}, {u"VALUES.MAJORTIC", 94, 1},
    {u"VALUES.MAXIMUMVALUE", 95, 1}, {u"VALUES.MAXVALDATETIME", 97, 1}, {u"VALUES.MINIMUMVALUE", 96, 1},
    {u"VALUES.MINORDIVISIONS", 99, 1}, {u"VALUES.MINORGRIDLINE", 100, 1}, {u"VALUES.MINORTIC", 101, 1},
    {u"VALUES.MINVALDATETIME", 98, 1}, {u"VALUES.ORIGINLINE", 102, 1}, {u"VALUES.PRIMARYLINE", 103, 1},
    {u"VALUES.ROUNDTO", 104, 1}, {u"VALUES.ROUNDTOUNIT", 105, 1}, {u"VALUES.SCALETYPE", 106, 1},
    {u"VALUES.SCALEVALUE", 107, 1}, {u"VALUES.SECONDARYLINE", 108, 1}, {u"VALUES.SHADEBACKEDGE", 109, 1},
    {u"VISIBLE", 17, 1}, {u"WIDTH", 18, 1}, {u"X", 19, 1}, {u"Y", 20, 1},
};

namespace {

enum : std::uint16_t {
  K_SIZETODISPLAY = 12,
  K_FIRST_VALUE = 21,
  K_RANGE = 40,
  K_FIRST_AXIS = 41,
};
constexpr std::uint16_t K_END = K_FIRST_AXIS + RP_GRAPH_AXES * static_cast<int>(RP_AXIS_VALUE_COUNT);

// The roles of the common keywords; the keywords past them are the class's
// own (role None).
constexpr RPAttrRole kRoles[110] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Band, R::Border, R::Height,
    R::Hidesnaked, R::Moveable, R::Name, R::Pointer, R::Resizeable, R::None, R::SlideLeft, R::SlideUp, R::Tag,
    R::Type, R::Visible, R::Width, R::X, R::Y,
};

RPAttrRole role_of(std::uint16_t id) { return id < 110 ? kRoles[id] : R::None; }

const RPGobClass kGraphClass{u"graph", rpGraphGobKeywords, RP_GRAPH_KEYWORD_COUNT, kRoles, 110, false,
                             RP_GROUP_TOOLTIP};

// The syntax names of the graph-level values and of the axis values.
constexpr const char16_t* kValueNames[RP_GRAPH_VALUE_COUNT] = {
    u"graphtype", u"title",   u"color",    u"backcolor",      u"shadecolor",   u"legend",  u"depth",
    u"elevation", u"perspective", u"rotation", u"spacing",    u"overlappercent", u"plotnulldata", u"render3d",
    u"series",    u"series.sort", u"category", u"category.sort", u"values",
};
constexpr const char16_t* kAxisNames[RP_AXIS_VALUE_COUNT] = {
    u"autoscale",    u"displayeverynlabels", u"droplines",     u"frame",          u"label",
    u"majordivisions", u"majorgridline",     u"majortic",      u"maximumvalue",   u"minimumvalue",
    u"maxvaldatetime", u"minvaldatetime",    u"minordivisions", u"minorgridline", u"minortic",
    u"originline",   u"primaryline",         u"roundto",       u"roundtounit",    u"scaletype",
    u"scalevalue",   u"secondaryline",       u"shadebackedge",
};
constexpr const char16_t* kAxisPrefixes[RP_GRAPH_AXES] = {u"series.", u"category.", u"values."};

std::int16_t value_kind(int index) {
  switch (index) {
    case RP_GRAPH_TITLE: return RP_KIND_TEXT;
    case RP_GRAPH_SERIES:
    case RP_GRAPH_CATEGORY:
    case RP_GRAPH_VALUES: return RP_KIND_EXPRLIST;
    default: return RP_KIND_NUMATTR;
  }
}

std::int16_t axis_kind(int index) {
  switch (index) {
    case RP_AXIS_LABEL: return RP_KIND_TEXT;
    case RP_AXIS_MAXIMUMVALUE:
    case RP_AXIS_MINIMUMVALUE:
    case RP_AXIS_ROUNDTO: return RP_KIND_NUMBER;
    case RP_AXIS_MAXVALDATETIME:
    case RP_AXIS_MINVALDATETIME: return RP_KIND_DATETIME;
    default: return RP_KIND_NUMATTR;
  }
}

// The value slot and kind of an own keyword id; none for the others.
struct Slot {
  RPAttrValue** slot;
  std::int16_t kind;
};
Slot slot_of(RPGraphDef* d, std::uint16_t id) {
  if (id >= K_FIRST_VALUE && id < K_FIRST_VALUE + static_cast<int>(RP_GRAPH_VALUE_COUNT))
    return {&d->values[id - K_FIRST_VALUE], value_kind(id - K_FIRST_VALUE)};
  if (id >= K_FIRST_AXIS && id < K_END) {
    const int n = id - K_FIRST_AXIS;
    return {&d->axes[n / RP_AXIS_VALUE_COUNT].values[n % RP_AXIS_VALUE_COUNT], axis_kind(n % RP_AXIS_VALUE_COUNT)};
  }
  return {nullptr, 0};
}

// The nine display prefixes with the text part each feeds.
struct Prefix {
  const char16_t* text;
  std::int32_t part;
};
constexpr Prefix kPrefixes[9] = {
    {u"category.dispattr.", 6}, {u"category.labeldispattr.", 3}, {u"values.dispattr.", 7},
    {u"values.labeldispattr.", 4}, {u"series.dispattr.", 5},      {u"series.labeldispattr.", 2},
    {u"title.dispattr.", 1},    {u"legend.dispattr.", 8},        {u"pie.dispattr.", 9},
};
// The prefixes in the order "attributes" lists them (by text part).
constexpr const char16_t* kPrefixByPart[9] = {
    u"title.dispattr.",  u"series.labeldispattr.", u"category.labeldispattr.", u"values.labeldispattr.",
    u"series.dispattr.", u"category.dispattr.",    u"values.dispattr.",        u"legend.dispattr.",
    u"pie.dispattr.",
};

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The text part of a prefixed name and the rest of the name after it; 0
// for a name without a display prefix.
std::int32_t display_part(const char16_t* name, const char16_t** rest) {
  if (!name) return 0;
  for (const Prefix& p : kPrefixes) {
    std::size_t i = 0;
    while (p.text[i] && fold(name[i]) == p.text[i]) ++i;
    if (!p.text[i]) {
      *rest = name + i;
      return p.part;
    }
  }
  return 0;
}

}  // namespace


// ---------------------------------------------------------------- value mappings

std::int32_t rpGraphEngineType(std::int32_t t) {
  static constexpr std::int32_t kTypes[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14};
  return t >= 1 && t <= 17 ? kTypes[t - 1] : 1;
}

std::int32_t rpGraphLineStyle(std::int32_t v) {
  switch (v) {
    case 0: return 5;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
  }
}

std::int32_t rpGraphTicKind(std::int32_t v) {
  switch (v) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 3;
    default: return 2;
  }
}

std::int32_t rpGraphDataType(std::int32_t kind) {
  switch (kind) {
    case 0: case 3: return 1;
    case 1: case 9: return 2;
    case 5: return 5;
    case 6: return 3;
    default: return 0;
  }
}

// ---------------------------------------------------------------- statement

namespace {

// What the statement read beyond the common attributes: a working record
// (its header unused) and the size-to-display flag.
struct GraphParse {
  RPGraphDef d;
  bool sizeToDisplay;
};

void free_slots(RPCompileContext* c, RPGraphDef* d) {
  rpForEachGraphSlot(d, [c](RPAttrValue** v) {
    rpFreeExpr(c, *v);
    *v = nullptr;
  });
}

bool blank(const char16_t* text) {
  for (; text && *text; ++text) {
    if (*text != u' ' && *text != u'\t' && *text != u'\r' && *text != u'\n') return false;
  }
  return true;
}

bool read_value(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind) {
  if (kind == RP_KIND_EXPRLIST) {
    // A list given as an empty text is no list, as generated graph reports
    // write their category and values before a user names them.
    sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
    if (!s) return false;
    if (blank(s->text)) {
      rpReleaseToken(c, s);
      rpFreeExpr(c, *slot);
      *slot = nullptr;
      return true;
    }
    shtokenReject(c->tokenizer, s, SHTOKEN_STRING);
  }
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  if (error || !node) return false;
  if (kind != RP_KIND_EXPRLIST) node = rpShareConstExpr(c, node);
  rpFreeExpr(c, *slot);
  *slot = node;
  return true;
}

std::int16_t parse_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<GraphParse*>(state);
  if (id == K_SIZETODISPLAY) {
    std::int32_t n = 0;
    if (rpParseLong(c, &n)) return 1;
    p->sizeToDisplay = n != 0;
    return 0;
  }
  if (id == K_RANGE) {
    std::int32_t n = 0;
    if (rpParseLong(c, &n)) return 1;
    p->d.range = static_cast<std::int16_t>(n);
    return 0;
  }
  const Slot s = slot_of(&p->d, id);
  return s.slot && read_value(c, s.slot, s.kind) ? 0 : 1;
}

// A display attribute: -1 not a prefixed name (the token is put back), 0
// failed, 1 read.
std::int16_t parse_display(RPCompileContext* c, void* state) {
  auto* p = static_cast<GraphParse*>(state);
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) return -1;
  const char16_t* rest = nullptr;
  const std::int32_t part = display_part(w->text, &rest);
  if (!part) {
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
    return -1;
  }
  const std::u16string keyword(rest);
  rpReleaseToken(c, w);
  return rpParseGraphDisp(c, keyword.c_str(), rpGraphDisplayBlock(&p->d, part)) == 0 ? 1 : 0;
}

std::int16_t st_graph(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  auto* p = static_cast<GraphParse*>(kvstg_alc(r->storage, sizeof(GraphParse), c->pool));
  if (!p) return 1;
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    free_slots(c, &p->d);
    kvstg_fee(r->storage, p);
    return 1;
  };
  if (rpParseGobAttrs(c, kGraphClass, &g, parse_own, p, parse_display)) return fail();
  // The box is required.
  if (!g.x || !g.y || !g.height || !g.width) return fail();
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  auto* d = rpNewGobRecord<RPGraphDef>(r);
  if (!d) return fail();
  // The class part as read; the header, the box and the common values over it.
  std::memcpy(reinterpret_cast<char*>(d) + sizeof(RPObjectDef), reinterpret_cast<const char*>(&p->d) + sizeof(RPObjectDef),
              sizeof(RPGraphDef) - sizeof(RPObjectDef));
  const bool sizeToDisplay = p->sizeToDisplay;
  kvstg_fee(r->storage, p);
  rpFillGobHeader(c, &g, d, RP_GOB_GRAPH);
  if (sizeToDisplay) d->flags |= RP_GOB_SIZETODISPLAY;
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->border = g.border;
  d->graphCount = 0;
  d->graphs = nullptr;
  d->graphFlags = 0;
  const std::int16_t result = rpAppendObjectDef(c, g.band, d, rpRightEdge(d->x, d->width), d->border);
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  g = RPGobParse{};
  return result;
}

RPGob* make_graph(RPObjectDef* d) { return new RPGraphGob(static_cast<RPGraphDef*>(d)); }

struct Registrar {
  Registrar() {
    rpSetStatementEntry(RP_STMT_GRAPH, RPStatementEntry{st_graph, 1});
    rpObjectHooks().makers[RP_GOB_GRAPH] = make_graph;
  }
} g_registrar;

void put(RPRequestContext* w, const std::u16string& text) { rpGobPut(w, text.c_str()); }

}  // namespace

// ---------------------------------------------------------------- the class

RPGraphGob::RPGraphGob(RPGraphDef* d) : RPGob(d) {
  if (!d) return;
  tooltip = new RPTooltip(d, d->tooltip);
  for (std::int32_t part = 1; part <= 9; ++part) displays_[part - 1] = new RPGraphDisp(d, rpGraphDisplayBlock(d, part));
}

RPGraphGob::~RPGraphGob() {
  // The engine graphs give their drawing objects back with the object.
  DestroyGraphs(nullptr, 0);
  for (RPGraphDisp*& g : displays_) {
    delete g;
    g = nullptr;
  }
}

std::int16_t RPGraphGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPGraphDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = rpOfferTooltip(c, tooltip, path, false);
  if (group >= 0) return group;
  const std::uint16_t id = rpKeywordSearch(path, rpGraphGobKeywords, RP_GRAPH_KEYWORD_COUNT);
  if (id == RP_KEYWORD_NONE) {
    const char16_t* rest = nullptr;
    RPGraphDisp* disp = Display(display_part(path, &rest));
    return disp ? disp->Describe(c, rest) : 1;
  }
  if (id == K_RANGE) {
    rpSynPutLong(c, d->range);
    return 0;
  }
  if (id == K_SIZETODISPLAY) {
    rpSynPutLong(c, (d->flags & RP_GOB_SIZETODISPLAY) ? 1 : 0);
    return 0;
  }
  if (const Slot s = slot_of(d, id); s.slot) {
    rpSynPutConstant(c, *s.slot, u"?");
    return 0;
  }
  if (role_of(id) == R::Attributes) {
    rpSynPutAttrList(c, rpGraphGobKeywords, RP_GRAPH_KEYWORD_COUNT, 1, nullptr);
    for (const char16_t* prefix : kPrefixByPart)
      rpSynPutAttrList(c, rpGraphDispKeywords, RP_GRAPH_DISP_KEYWORD_COUNT, 0, prefix);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    return 0;
  }
  return rpDescribeGobAttr(c, kGraphClass, d, rpBoxFields(d), role_of(id));
}

std::int16_t RPGraphGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPGraphDef* d = Def();
  RPInstance* r = c ? c->instance : nullptr;
  if (!d || !r) return 1;
  std::int16_t answer = rpOfferTooltip(c, tooltip, path, true);
  if (answer >= 0) return answer;
  const std::uint16_t id = rpKeywordSearch(path, rpGraphGobKeywords, RP_GRAPH_KEYWORD_COUNT);
  if (id == RP_KEYWORD_NONE) {
    const char16_t* rest = nullptr;
    RPGraphDisp* disp = Display(display_part(path, &rest));
    answer = disp ? disp->Modify(c, rest) : 1;
  } else if (id == K_RANGE || id == K_SIZETODISPLAY) {
    std::int32_t n = 0;
    if (!rpAcceptEqualsSign(c) || !rpParseSignedLong(c, &n)) return 1;
    if (id == K_RANGE) {
      d->range = static_cast<std::int16_t>(n);
    } else {
      d->flags = static_cast<std::uint16_t>(n ? d->flags | RP_GOB_SIZETODISPLAY : d->flags & ~RP_GOB_SIZETODISPLAY);
    }
    answer = 0;
  } else if (const Slot s = slot_of(d, id); s.slot) {
    if (!rpAcceptEqualsSign(c)) return 1;
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, s.kind);
    if (error || !node) return 1;
    rpReplaceGobValue(c, d, s.slot, node);
    answer = 0;
  } else {
    if (!rpAcceptEqualsSign(c)) return 1;
    answer = rpModifyGobAttr(c, kGraphClass, d, rpBoxFields(d), role_of(id));
  }
  if (answer == 0) {
    // The graphs show the definition they were built from: they are built
    // again at the next paint.
    DestroyGraphs(r->report, 0);
    c->followUp.repaint = 1;
  }
  return answer;
}

void RPGraphGob::WriteSyntax(RPRequestContext* w) {
  RPGraphDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"graph(");
  rpWriteCommonAttrs(w, d);
  if (tooltip) tooltip->WriteSyntax(w);
  auto value = [&](int index) { rpSynPutQuoted(w, d->values[index], kValueNames[index]); };
  auto display = [&](std::int32_t part) { rpWriteGraphDisp(w, rpGraphDisplayBlock(d, part), kPrefixByPart[part - 1]); };
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  value(RP_GRAPH_GRAPHTYPE);
  value(RP_GRAPH_TITLE);
  display(1);
  display(9);
  value(RP_GRAPH_BACKCOLOR);
  rpSynPutQuoted(w, d->border, u"border");
  for (int index : {RP_GRAPH_COLOR, RP_GRAPH_DEPTH, RP_GRAPH_ELEVATION, RP_GRAPH_LEGEND}) value(index);
  display(8);
  for (int index : {RP_GRAPH_OVERLAP, RP_GRAPH_PERSPECTIVE, RP_GRAPH_ROTATION, RP_GRAPH_SHADECOLOR, RP_GRAPH_SPACING,
                    RP_GRAPH_PLOTNULLDATA, RP_GRAPH_RENDER3D, RP_GRAPH_SERIES, RP_GRAPH_SERIESSORT, RP_GRAPH_CATEGORY,
                    RP_GRAPH_CATEGORYSORT, RP_GRAPH_VALUES})
    value(index);
  for (int a = 0; a < RP_GRAPH_AXES; ++a) {
    const std::u16string prefix = kAxisPrefixes[a];
    for (int i = 0; i < RP_AXIS_VALUE_COUNT; ++i)
      rpSynPutQuoted(w, d->axes[a].values[i], (prefix + kAxisNames[i]).c_str());
    rpWriteGraphDisp(w, &d->axes[a].dispattr, (prefix + u"dispattr.").c_str());
    rpWriteGraphDisp(w, &d->axes[a].labeldispattr, (prefix + u"labeldispattr.").c_str());
  }
  const std::string range = " range=" + std::to_string(d->range) + " ";
  put(w, std::u16string(range.begin(), range.end()));
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, u")\r\n");
}

void RPGraphGob::Destroy(RPRequestContext* c) {
  RPGraphDef* d = Def();
  if (!d) return;
  RPInstance* r = c ? c->instance : nullptr;
  DestroyGraphs(r ? r->report : nullptr, 0);
  RPGob::Destroy(c);
  FreeExpressions(c);
  rpForEachGraphSlot(d, [c](RPAttrValue** v) {
    if (c) rpReleaseExpr(c, *v);
    *v = nullptr;
  });
  FreeDefinition(c);
}

void RPGraphGob::FreeExpressions(RPRequestContext* c) { rpReleaseTooltipValues(c, definition); }

void RPGraphGob::RecompileExpressions(RPInstance* r) {
  RPGraphDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue*& v : d->tooltip) rpRecompileExpr(r, &v, 1, nullptr);
  rpForEachGraphSlot(d, [r](RPAttrValue** v) {
    if (*v) rpRecompileExpr(r, v, 1, nullptr);
  });
  // Registering the dependencies registers the aggregates of the values
  // list as the object's run of the instance's object list.
  s.RegisterDependencies(r, d);
}

std::int32_t RPGraphGob::GetX(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->x) : 0; }
std::int32_t RPGraphGob::GetY(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->y) : 0; }
std::int32_t RPGraphGob::GetWidth(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->width) : 0; }
std::int32_t RPGraphGob::GetHeight(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->height) : 0; }
std::int32_t RPGraphGob::GetSlidX(RPInstance* r) {
  RPGraphDef* d = Def();
  if (!d || !r) return 0;
  return (d->flags & RP_GOB_SLIDELEFT) ? rpSlideObjectX(r, d, d->x, r->evaluationRow) : GetX(r);
}
std::int32_t RPGraphGob::GetSlidY(RPInstance* r) {
  RPGraphDef* d = Def();
  if (!d || !r) return 0;
  return (d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE)) ? rpSlideObjectY(r, d, d->y, r->evaluationRow)
                                                                           : GetY(r);
}
std::int32_t RPGraphGob::GetDesignX(RPInstance* r) { return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->x)) : 0; }
std::int32_t RPGraphGob::GetDesignWidth(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->width)) : 0;
}
void RPGraphGob::GetXAndWidth(RPInstance* r, std::int32_t out[4]) {
  const std::int32_t x = GetX(r);
  out[0] = x;
  out[1] = GetY(r);
  out[2] = x + GetWidth(r);
  out[3] = GetHeight(r);
}
std::int16_t RPGraphGob::GetBorder(RPInstance* r) {
  return Def() ? static_cast<std::int16_t>(rpAttrEval(r, Def()->border)) : 0;
}
void RPGraphGob::InvalidateAttributes() {
  RPGraphDef* d = Def();
  if (d) rpMarkGobForEvaluation({d->x, d->y, d->height, d->width}, nullptr);
}
