// The nested report object and the crosstab definition.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/seams/seams.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"

using R = RPAttrRole;

namespace {

RPNestedRuntime g_baseRuntime;
RPNestedRuntime* g_runtime = nullptr;
KV_SEAM_REGISTER_ONE(g_nestedRuntimeRegistration, "rpSetNestedRuntime", "nestedRuntime", g_runtime == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

void put(RPRequestContext* w, const std::u16string& text) { rpGobPut(w, text.c_str()); }

// Every band definition of the report.
template <typename F>
void for_each_band(RPInstance* r, F f) {
  for (RPBandDef* b : {r->detail, r->footer, r->summary, r->background, r->foreground})
    if (b) f(b);
  for (RPBandDef* h = r->header; h; h = h->next) f(h);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->headerBand) f(g->headerBand);
    if (g->trailerBand) f(g->trailerBand);
  }
}

// The compile's sequence counter of a band: detail, header, footer,
// summary, background, foreground, group headers, group trailers.
int counter_of(const RPInstance* r, const RPBandDef* band) {
  if (band == r->detail) return 0;
  for (const RPBandDef* h = r->header; h; h = h->next)
    if (h == band) return 1;
  if (band == r->footer) return 2;
  if (band == r->summary) return 3;
  if (band == r->background) return 4;
  if (band == r->foreground) return 5;
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->headerBand == band) return 6;
    if (g->trailerBand == band) return 7;
  }
  return 0;
}

}  // namespace

RPNestedRuntime* rpSetNestedRuntime(RPNestedRuntime* runtime) {
  RPNestedRuntime* previous = g_runtime;
  g_runtime = runtime;
  return previous;
}

RPNestedRuntime& rpNestedRuntime() { return g_runtime ? *g_runtime : g_baseRuntime; }

// ---------------------------------------------------------------- argument lists

void rpFreeNestArguments(RPCompileContext* c, RPNestArguments** slot) {
  if (!slot || !*slot) return;
  for (std::uint16_t i = 0; i < (*slot)->count; ++i) rpFreeExpr(c, (*slot)->values[i]);
  kvstg_fee(c->instance->storage, *slot);
  *slot = nullptr;
}

RPNestArguments* rpParseNestArguments(RPCompileContext* c, std::int16_t* error) {
  *error = 0;
  sh_tokenizer* t = c->tokenizer;
  std::vector<RPAttrValue*> values;
  auto fail = [&]() -> RPNestArguments* {
    for (RPAttrValue* v : values) rpFreeExpr(c, v);
    *error = 1;
    return nullptr;
  };
  auto take = [&](std::int32_t type) {
    sh_token* k = shtoken(t, type);
    if (k) rpReleaseToken(c, k);
    return k != nullptr;
  };
  if (!take(SHTOKEN_LPAREN)) return fail();
  while (!take(SHTOKEN_RPAREN)) {
    if (!take(SHTOKEN_LPAREN)) return fail();
    std::int16_t e = 0;
    RPAttrValue* node = rpParseExpression(c, &e, RP_KIND_ANYTYPE);
    if (e || !node) return fail();
    // A number constant falls back to the largest double.
    if (node->kind == RP_KIND_NUMBER) {
      node->current.number = DBL_MAX;
      node = rpShareConstExpr(c, node);
    }
    values.push_back(node);
    if (!take(SHTOKEN_RPAREN)) return fail();
    rpAcceptComma(c);
    if (values.size() >= 0xFFFF) return fail();
  }
  if (values.empty()) return nullptr;
  RPInstance* r = c->instance;
  const std::size_t size = sizeof(RPNestArguments) + values.size() * sizeof(RPAttrValue*);
  auto* list = static_cast<RPNestArguments*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(size), r->pool));
  if (!list) return fail();
  list->count = static_cast<std::uint16_t>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) list->values[i] = values[i];
  return list;
}

std::u16string rpWriteNestArguments(RPRequestContext* c, const RPNestArguments* list) {
  if (!list || !list->count) return u"?";
  // The texts are escaped so that one holding a double quote reads back.
  std::u16string out = u"(";
  for (std::uint16_t i = 0; i < list->count; ++i) {
    if (i) out += u",";
    const RPAttrValue* v = list->values[i];
    out += u"(\"" + rpGobEscaped(c, v ? v->text : nullptr) + u"\")";
  }
  return out + u")";
}

// ---------------------------------------------------------------- child instances

void rpResetNestedInstances(RPRowpane* report, RPReportDef* d, RPNestedReset mode) {
  if (!report || !d || !report->instance) return;
  RPInstance* r = report->instance;
  if (!(r->optionFlags & RP_OPTION_NESTED)) return;
  RPNestedRuntime& rt = rpNestedRuntime();
  // A changed child: the instances made from the old definition go.
  if (mode == RPNestedReset::Reset) rt.Forget(report, d);
  const std::int16_t index = static_cast<std::int16_t>(d->sequence ? d->sequence - 1 : 0);
  RPDataTable* t = r->dataTable;
  std::vector<std::pair<std::int32_t, RPNestedEntry*>> aside;
  auto clear = [](RPNestedEntry* e, bool keepRuntime) {
    RPObjectDef* owner = e->owner;
    const std::int32_t row = e->row;
    const std::int32_t runtimeRow = e->runtimeRow;
    *e = RPNestedEntry{};
    e->owner = owner;
    if (keepRuntime) {
      e->runtimeRow = runtimeRow;
      e->state = RP_NESTED_REMAKE;
    } else {
      e->row = row;
    }
  };
  if (d->band == r->detail) {
    const std::int32_t rows = t ? t->BufferRowCount(0) : 0;
    for (std::int32_t row = 0; row < rows; ++row) {
      RPNestedEntry* e = rt.RowEntry(report, index, row, d->band, d);
      if (!e) continue;
      if (row == d->runtimeRow) {
        aside.emplace_back(row, e);
        continue;
      }
      if (rt.ChildHasRows(e)) rt.ResetChildRetrieve(e);
      if (mode == RPNestedReset::Discard) {
        rt.RemoveEntry(report, d->band, row, e);
      } else {
        clear(e, false);
      }
    }
  } else if (t && t->currentRow >= 0) {
    if (RPNestedEntry* e = rt.RowEntry(report, index, t->currentRow, d->band, d)) aside.emplace_back(t->currentRow, e);
  }
  for (auto& [row, e] : aside) {
    if (e->window) rt.DestroyChildWindow(e);
    if (mode == RPNestedReset::Discard) {
      rt.RemoveEntry(report, d->band, row, e);
    } else {
      clear(e, true);
    }
  }
}

// ---------------------------------------------------------------- nested report

const RPKeyword rpReportGobKeywords[27] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1}, {u"ACCESSIBLEROLE", 2, 1}, {u"ATTRIBUTES", 3, 1},
    {u"BAND", 6, 1},                  {u"BORDER", 23, 1},        {u"CRITERIA", 17, 1},      {u"DATAOBJECT", 18, 1},
    {u"HEIGHT", 11, 1},               {u"HEIGHT.AUTOSIZE", 12, 1}, {u"HIDESNAKED", 19, 0},  {u"MOVEABLE", 15, 1},
    {u"NAME", 4, 1},                  {u"NEST_ARGUMENTS", 22, 1}, {u"NEWPAGE", 24, 1},      {u"POINTER", 5, 1},
    {u"RESIZEABLE", 14, 1},           {u"SHOWBACKGROUND", 26, 1}, {u"SLIDELEFT", 20, 1},    {u"SLIDEUP", 21, 1},
    {u"TAG", 7, 1},                   {u"TRAIL_FOOTER", 25, 1},  {u"TYPE", 8, 1},           {u"VISIBLE", 16, 1},
    {u"WIDTH", 13, 1},                {u"X", 9, 1},              {u"Y", 10, 1},
};

namespace {

enum : std::uint16_t {
  N_CRITERIA = 17, N_DATAOBJECT = 18, N_NEST_ARGUMENTS = 22, N_BORDER = 23, N_NEWPAGE = 24, N_TRAIL_FOOTER = 25,
  N_SHOWBACKGROUND = 26,
};

constexpr RPAttrRole kReportRoles[27] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Name, R::Pointer, R::Band,
    R::Tag, R::Type, R::X, R::Y, R::Height, R::HeightAutosize, R::Width, R::Resizeable, R::Moveable, R::Visible,
    R::None, R::None, R::Hidesnaked, R::SlideLeft, R::SlideUp, R::None, R::Border, R::None, R::None, R::None,
};

const RPGobClass kReportClass{u"report", rpReportGobKeywords, 27, kReportRoles, 27, false, RP_GROUP_TOOLTIP};

struct ReportParse {
  char16_t* criteria = nullptr;
  char16_t* dataObject = nullptr;
  RPNestArguments* arguments = nullptr;
  bool newPage = false;
  bool trailFooter = true;
  bool showBackground = false;
};

std::int16_t parse_report_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<ReportParse*>(state);
  RPInstance* r = c->instance;
  std::int16_t error = 0;
  switch (id) {
    case N_CRITERIA:
    case N_DATAOBJECT: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      char16_t*& slot = id == N_CRITERIA ? p->criteria : p->dataObject;
      if (slot) kvstg_fee(r->storage, slot);
      slot = text;
      return 0;
    }
    case N_NEST_ARGUMENTS: {
      RPNestArguments* list = rpParseNestArguments(c, &error);
      if (error) return 1;
      rpFreeNestArguments(c, &p->arguments);
      p->arguments = list;
      return 0;
    }
    case N_NEWPAGE:
    case N_TRAIL_FOOTER:
    case N_SHOWBACKGROUND: {
      const bool on = rpParseBool(c, &error) != 0;
      if (error) return 1;
      (id == N_NEWPAGE ? p->newPage : id == N_TRAIL_FOOTER ? p->trailFooter : p->showBackground) = on;
      return 0;
    }
    default: return 1;
  }
}

std::int16_t st_report(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPGobParse g{};
  ReportParse p;
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    if (p.criteria) kvstg_fee(r->storage, p.criteria);
    if (p.dataObject) kvstg_fee(r->storage, p.dataObject);
    rpFreeNestArguments(c, &p.arguments);
    return 1;
  };
  if (rpParseGobAttrs(c, kReportClass, &g, parse_report_own, &p)) return fail();
  if (!g.x || !g.y || !g.height || !g.width) return fail();
  if (!g.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  auto* d = rpNewGobRecord<RPReportDef>(r);
  if (!d) return fail();
  rpFillGobHeader(c, &g, d, RP_GOB_REPORT);
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->border = g.border;
  d->criteria = p.criteria;
  d->dataObject = p.dataObject;
  d->arguments = p.arguments;
  if (p.newPage) d->nestFlags |= RP_NEST_NEWPAGE;
  // trail_footer=no counts only in processing style 5.
  if (p.trailFooter || r->processing != 5) d->nestFlags |= RP_NEST_TRAIL_FOOTER;
  if (p.showBackground) d->nestFlags |= RP_NEST_SHOWBACKGROUND;
  r->optionFlags |= RP_OPTION_NESTED;
  d->sequence = static_cast<std::uint16_t>(++c->nestedSequence[counter_of(r, g.band)]);
  RPBandDef* band = g.band;
  const std::int16_t result = rpAppendObjectDef(c, band, d, rpRightEdge(d->x, d->width));
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  g = RPGobParse{};
  return result;
}

RPGob* make_report(RPObjectDef* d) { return new RPReportGob(static_cast<RPReportDef*>(d)); }

}  // namespace

RPReportGob::RPReportGob(RPReportDef* d) : RPGob(d) {
  if (d) tooltip = new RPTooltip(d, d->tooltip);
}

RPGobFields RPReportGob::Fields() const {
  return rpBoxFields(Def());
}

std::int16_t RPReportGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPReportDef* d = Def();
  if (!d) return 1;
  if (tooltip) {
    const std::int16_t taken = tooltip->Describe(c, path);
    if (taken >= 0) return taken > 0 ? 0 : 1;
  }
  const std::uint16_t id = rpKeywordSearch(path, rpReportGobKeywords, 27);
  if (id == RP_KEYWORD_NONE || id > 26) return 1;
  switch (id) {
    case N_CRITERIA: rpSynPutText(c, d->criteria ? d->criteria : u"?"); return 0;
    case N_DATAOBJECT: rpSynPutText(c, d->dataObject ? d->dataObject : u"?"); return 0;
    case N_NEST_ARGUMENTS: rpSynPutRawText(c, rpWriteNestArguments(c, d->arguments).c_str()); return 0;
    case N_NEWPAGE: rpSynPutYesNo(c, (d->nestFlags & RP_NEST_NEWPAGE) ? 1 : 0); return 0;
    case N_TRAIL_FOOTER: rpSynPutYesNo(c, (d->nestFlags & RP_NEST_TRAIL_FOOTER) ? 1 : 0); return 0;
    case N_SHOWBACKGROUND: rpSynPutYesNo(c, (d->nestFlags & RP_NEST_SHOWBACKGROUND) ? 1 : 0); return 0;
    default: break;
  }
  if (kReportRoles[id] == R::Attributes) {
    rpSynPutAttrList(c, rpReportGobKeywords, 27, 1, nullptr);
    rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
    return 0;
  }
  return rpDescribeGobAttr(c, kReportClass, d, Fields(), kReportRoles[id]);
}

std::int16_t RPReportGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPReportDef* d = Def();
  RPInstance* r = c->instance;
  if (!d || !r) return 1;
  if (tooltip) {
    const std::int16_t taken = tooltip->Modify(c, path);
    if (taken >= 0) {
      if (taken > 0 && c->crosstab) c->followUp.noCrosstabRebuild = 1;
      return taken > 0 ? 0 : 1;
    }
  }
  const std::uint16_t id = rpKeywordSearch(path, rpReportGobKeywords, 27);
  if (id == RP_KEYWORD_NONE || id > 26 || !rpAcceptEqualsSign(c)) return 1;
  RPRequestFollowUp& follow = c->followUp;
  RPCompileContext* cc = &c->compile;
  std::int16_t error = 0;
  switch (id) {
    case N_CRITERIA: {
      // The next value token: leading tabs and line ends do not count.
      sh_token* k = shtoken(c->tokenizer, SHTOKEN_STRING);
      if (!k) k = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
      if (!k) return 1;
      const char16_t* text = k->text;
      while (*text == u'\t' || *text == u'\r' || *text == u'\n') ++text;
      if (d->criteria) kvstg_fee(r->storage, d->criteria);
      d->criteria = nullptr;
      if (*text) {
        const std::size_t n = std::char_traits<char16_t>::length(text);
        d->criteria = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((n + 1) * 2), r->pool));
        if (d->criteria) std::memcpy(d->criteria, text, (n + 1) * 2);
      }
      rpReleaseToken(c, k);
      return 0;
    }
    case N_DATAOBJECT: {
      char16_t* name = rpParseString(c);
      if (!name) return 0;
      // The load only proves that the child exists.
      if (!rpNestedRuntime().ChildExists(r, name)) {
        kvstg_fee(r->storage, name);
        return 1;
      }
      rpResetNestedInstances(r->report, d, RPNestedReset::Reset);
      if (d->dataObject) kvstg_fee(r->storage, d->dataObject);
      d->dataObject = name;
      follow.relayout = 1;
      return 0;
    }
    case N_NEST_ARGUMENTS: {
      RPNestArguments* list = rpParseNestArguments(cc, &error);
      if (error) return 1;
      rpFreeNestArguments(cc, &d->arguments);
      d->arguments = list;
      return 0;
    }
    case N_NEWPAGE:
    case N_TRAIL_FOOTER:
    case N_SHOWBACKGROUND: {
      // Only an object of the detail band takes them.
      if (d->band != r->detail) return 0;
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 1;
      const std::uint16_t bit = id == N_NEWPAGE ? RP_NEST_NEWPAGE : id == N_TRAIL_FOOTER ? RP_NEST_TRAIL_FOOTER
                                                                                      : RP_NEST_SHOWBACKGROUND;
      d->nestFlags = static_cast<std::uint16_t>(on ? d->nestFlags | bit : d->nestFlags & ~bit);
      follow.relayout = 1;
      return 0;
    }
    default: break;
  }
  const RPAttrRole role = kReportRoles[id];
  const std::int16_t result = rpModifyGobAttr(c, kReportClass, d, Fields(), role);
  if (result) return result;
  if (role == R::X || role == R::Y || role == R::Width || role == R::Border || role == R::SlideLeft) follow.relayout = 1;
  if ((role == R::X || role == R::Y || role == R::Width || role == R::Height || role == R::Border) && follow.relayout)
    rpNestedRuntime().Refresh(r->report);
  return 0;
}

void RPReportGob::WriteSyntax(RPRequestContext* w) {
  RPReportDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"report(");
  rpWriteCommonAttrs(w, d);
  if (tooltip) tooltip->WriteSyntax(w);
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->border, u"border");
  rpGobPut(w, (d->nestFlags & RP_NEST_TRAIL_FOOTER) ? u"trail_footer=yes " : u"trail_footer=no ");
  if (d->nestFlags & RP_NEST_NEWPAGE) rpGobPut(w, u"newpage=yes ");
  if (d->nestFlags & RP_NEST_SHOWBACKGROUND) rpGobPut(w, u"showbackground=yes ");
  if (d->criteria) put(w, u"criteria=\"" + rpGobEscaped(w, d->criteria) + u"\" ");
  if (d->dataObject) put(w, u"dataobject=\"" + rpGobEscaped(w, d->dataObject) + u"\" ");
  if (d->arguments) put(w, u"nest_arguments=" + rpWriteNestArguments(w, d->arguments));
  rpGobPut(w, u" ");
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, u")\r\n");
}

void RPReportGob::Destroy(RPRequestContext* c) {
  RPReportDef* d = Def();
  if (!d) return;
  RPInstance* r = c ? c->instance : nullptr;
  RPRowpane* report = r ? r->report : nullptr;
  RPBandDef* band = d->band;
  RPGob::Destroy(c);
  FreeExpressions(c);
  RPNestedRuntime& rt = rpNestedRuntime();
  if (report) {
    rt.Forget(report, d);
    rpResetNestedInstances(report, d, RPNestedReset::Discard);
  }
  if (c) {
    for (RPAttrValue** v : {&d->x, &d->y, &d->height, &d->width, &d->border, &d->accessibleName,
                            &d->accessibleDescription}) {
      rpReleaseExpr(c, *v);
      *v = nullptr;
    }
    rpFreeNestArguments(&c->compile, &d->arguments);
  }
  if (r) {
    if (d->criteria) kvstg_fee(r->storage, d->criteria);
    if (d->dataObject) kvstg_fee(r->storage, d->dataObject);
    d->criteria = d->dataObject = nullptr;
    // The nested reports left in the band are numbered again in band order.
    std::uint16_t n = 0;
    for (RPObjectDef* o = band ? band->firstObject : nullptr; o; o = o->next)
      if (o->kind == RP_GOB_REPORT && o != d) static_cast<RPReportDef*>(o)->sequence = ++n;
    bool any = false;
    for_each_band(r, [&](RPBandDef* b) {
      for (RPObjectDef* o = b->firstObject; o; o = o->next)
        if (o->kind == RP_GOB_REPORT && o != d) any = true;
    });
    if (!any) {
      r->optionFlags &= ~RP_OPTION_NESTED;
      if (report) rt.FreeRuntimeBlock(report);
    } else if (report) {
      rt.Refresh(report);
    }
    c->followUp.relayout = 1;
  }
  FreeDefinition(c);
}

void RPReportGob::FreeExpressions(RPRequestContext* c) {
  RPReportDef* d = Def();
  if (!d || !c) return;
  for (RPAttrValue*& v : d->tooltip) {
    rpReleaseExpr(c, v);
    v = nullptr;
  }
}

void RPReportGob::RecompileExpressions(RPInstance* r) {
  RPReportDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue*& v : d->tooltip) rpRecompileExpr(r, &v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

std::int32_t RPReportGob::GetX(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->x) : 0; }
std::int32_t RPReportGob::GetY(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->y) : 0; }
std::int32_t RPReportGob::GetWidth(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->width) : 0; }
std::int32_t RPReportGob::GetHeight(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->height) : 0; }
std::int32_t RPReportGob::NeededHeight(RPInstance* r) {
  return Def() && r ? rpNestedRuntime().ChildHeight(r, Def(), r->evaluationRow) : 0;
}
std::int32_t RPReportGob::GetSlidY(RPInstance* r) {
  return Def() && r ? rpNestedRuntime().ChildExtent(r, Def(), r->evaluationRow) : 0;
}
std::int32_t RPReportGob::GetDesignX(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->x)) : 0;
}
std::int32_t RPReportGob::GetDesignWidth(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->width)) : 0;
}

void RPReportGob::InvalidateAttributes() {
  RPReportDef* d = Def();
  if (!d) return;
  rpMarkGobForEvaluation({d->x, d->y, d->height, d->width}, nullptr);
  for (std::uint16_t i = 0; d->arguments && i < d->arguments->count; ++i)
    rpMarkGobForEvaluation({d->arguments->values[i]}, nullptr);
}

// ---------------------------------------------------------------- crosstab definition

const RPKeyword rpCrosstabGobKeywords[9] = {
    {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1}, {u"ACCESSIBLEROLE", 2, 1},
    {u"BAND", 3, 0},                  {u"COLUMNS", 4, 1},        {u"CROSSTABONLY", 5, 0},
    {u"ROWS", 6, 1},                  {u"SOURCENAMES", 8, 0},    {u"VALUES", 7, 1},
};

namespace {

enum : std::uint16_t {
  X_ACCDESC = 0, X_ACCNAME = 1, X_ACCROLE = 2, X_BAND = 3, X_COLUMNS = 4, X_CROSSTABONLY = 5, X_ROWS = 6,
  X_VALUES = 7, X_SOURCENAMES = 8,
};

std::int16_t st_crosstab(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  auto* d = rpNewGobRecord<RPCrosstabDef>(r);
  if (!d) return 1;
  d->kind = RP_GOB_CROSSTAB;
  RPBandDef* band = nullptr;
  auto fail = [&]() -> std::int16_t {
    for (RPAttrValue* v : {d->columns, d->rows, d->values, d->accessibleName, d->accessibleDescription})
      rpFreeExpr(c, v);
    if (d->sourceNames) kvstg_fee(r->storage, d->sourceNames);
    kvstg_fee(r->storage, d);
    return 1;
  };
  for (;;) {
    sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!w) break;
    const std::uint16_t id = rpKeywordSearch(w->text, rpCrosstabGobKeywords, 9);
    rpReleaseToken(c, w);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return fail();
    std::int16_t error = 0;
    switch (id) {
      case X_ACCDESC:
      case X_ACCNAME: {
        RPAttrValue** slot = id == X_ACCDESC ? &d->accessibleDescription : &d->accessibleName;
        RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_TEXT);
        if (error || !node) return fail();
        rpFreeExpr(c, *slot);
        *slot = node;
        break;
      }
      case X_COLUMNS:
      case X_ROWS:
      case X_VALUES: {
        // The lists name the columns of the crosstab's source, which the
        // table of a generated crosstab report does not have: a list that
        // does not compile here keeps its text, and is compiled again
        // before every computation of the crosstab.
        RPAttrValue** slot = id == X_COLUMNS ? &d->columns : id == X_ROWS ? &d->rows : &d->values;
        char16_t* text = rpParseString(c);
        if (!text) return fail();
        char16_t message[RP_EXPR_ERROR_SIZE] = {};
        RPAttrValue* node = rpExprCompile(c->exprEnv, text, RP_KIND_EXPRLIST, 0, message);
        if (!node) node = rpExprNewNode(c->exprEnv, RP_KIND_EXPRLIST, text);
        kvstg_fee(r->storage, text);
        if (!node) return fail();
        rpFreeExpr(c, *slot);
        *slot = node;
        break;
      }
      case X_ACCROLE:
        if (rpParseLong(c, &d->accessibleRole)) return fail();
        break;
      case X_BAND:
        band = rpParseBandRef(c, &error);
        if (error) return fail();
        break;
      case X_CROSSTABONLY:
        d->crosstabOnly = rpParseBool(c, &error) ? 1 : 0;
        if (error) return fail();
        break;
      case X_SOURCENAMES: {
        char16_t* text = rpParseString(c);
        if (!text) return fail();
        if (d->sourceNames) kvstg_fee(r->storage, d->sourceNames);
        d->sourceNames = text;
        break;
      }
      default: return fail();
    }
  }
  d->dynamic = (c->crosstabFlags & RP_CROSSTAB_DYNAMIC) ? 1 : 0;
  // The definition lives in the foreground band, which the writer names
  // whatever band was given.
  if (!band) band = rpGetForegroundBandDef(r);
  if (!band) return fail();
  return rpAppendObjectDef(c, band, d, 0);
}

RPGob* make_crosstab(RPObjectDef* d) { return new RPCrosstabGob(static_cast<RPCrosstabDef*>(d)); }

struct Registrar {
  Registrar() {
    rpSetStatementEntry(RP_STMT_REPORT, RPStatementEntry{st_report, 0});
    rpSetStatementEntry(RP_STMT_CROSSTAB, RPStatementEntry{st_crosstab, 0});
    rpObjectHooks().makers[RP_GOB_REPORT] = make_report;
    rpObjectHooks().makers[RP_GOB_CROSSTAB] = make_crosstab;
  }
} g_registrar;

}  // namespace

std::int16_t RPCrosstabGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPCrosstabDef* d = Def();
  if (!d) return 1;
  switch (rpKeywordSearch(path, rpCrosstabGobKeywords, 9)) {
    case X_ACCDESC: rpSynPutConstant(c, d->accessibleDescription, u"?"); return 0;
    case X_ACCNAME: rpSynPutConstant(c, d->accessibleName, u"?"); return 0;
    case X_ACCROLE: rpSynPutLong(c, d->accessibleRole); return 0;
    case X_COLUMNS: rpSynPutConstant(c, d->columns, u"?"); return 0;
    case X_ROWS: rpSynPutConstant(c, d->rows, u"?"); return 0;
    case X_VALUES: rpSynPutConstant(c, d->values, u"?"); return 0;
    default: return 1;
  }
}

void RPCrosstabGob::WriteSyntax(RPRequestContext* w) {
  RPCrosstabDef* d = Def();
  if (!d) return;
  rpGobPut(w, u"crosstab(");
  rpSynPutQuoted(w, d->columns, u"columns");
  rpSynPutQuoted(w, d->rows, u"rows");
  rpSynPutQuoted(w, d->values, u"values");
  // Escaped so that a text holding a double quote reads back.
  if (d->sourceNames) put(w, u"sourcenames = \"" + rpGobEscaped(w, d->sourceNames) + u"\" ");
  rpGobPut(w, d->crosstabOnly ? u"crosstabonly=yes " : u"crosstabonly=no ");
  rpGobPut(w, u" band=foreground ");
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, u")\r\n");
}
