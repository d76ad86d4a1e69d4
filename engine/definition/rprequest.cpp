#include "engine/definition/rprequest.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"

namespace {

using Traits = std::char_traits<char16_t>;

constexpr std::size_t kDescribeNameLimit = 645;
constexpr std::size_t kModifyNameLimit = 511;

std::u16string lower(const char16_t* text, std::size_t limit) {
  std::u16string out;
  for (const char16_t* p = text; p && *p && out.size() < limit; ++p) out += kvstg_ansitolower(*p);
  return out;
}

bool same_folded(const std::u16string& a, const char16_t* b) { return a == lower(b, 1u << 20); }

RPInstance* owner_of(RPRequestContext* c) { return c->receiving ? c->receiving : c->instance; }

void append_raw(RPRequestContext* c, const char16_t* text) {
  RPInstance* owner = owner_of(c);
  rpBufAppend(owner->storage, nullptr, &c->answer, &c->answerCapacity, &c->answerLength, text);
}

// A data column of the target by its name; 0 when none has it.
std::int16_t data_column_named(RPInstance* r, const std::u16string& name) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  for (std::uint16_t i = 1; t && t->columns && i < t->columnCount; ++i) {
    if (t->columns[i].name && same_folded(name, t->columns[i].name)) return static_cast<std::int16_t>(i);
  }
  return 0;
}

// The target of a request: the crosstab's source instance unless the
// crosstab is in static mode (and, for Modify, unless the instance keeps
// the request to itself).
RPInstance* redirect_target(RPInstance* r, bool modify) {
  if (!r || r->processing != RP_STYLE_CROSSTAB || !r->crosstabSource) return nullptr;
  if (r->optionFlags & RP_OPTION_CROSSTAB_STATIC) return nullptr;
  if (modify && (r->optionFlags & (1u << 15))) return nullptr;
  return static_cast<RPInstance*>(r->crosstabSource);
}

void start_context(RPRequestContext* c, RPInstance* target, RPInstance* receiving, kvstg_pool* pool,
                   const char16_t* text) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->storage = target->storage;
  c->pool = pool;
  c->instance = target;
  c->receiving = receiving;
  c->exprContext = target->exprContext;
  c->lastColumn = 0;
  c->tokenizer = shtokenInit(target->storage, pool, text);
  rpInitCompileContext(&c->compile, target->storage, pool, c->tokenizer, target, target->exprContext);
}

void end_context(RPRequestContext* c) {
  if (c->tokenizer) shtokenEnd(c->tokenizer);
  c->tokenizer = nullptr;
  rpEndCompileContext(&c->compile);
  if (c->followUp.editors) shlist_delete(c->followUp.editors);
  c->followUp.editors = nullptr;
}

char16_t* empty_text(RPInstance* owner) { return kvstg_strdup(owner->storage, u"", nullptr); }

// The request's answer, or a new empty text.
char16_t* take_answer(RPRequestContext* c) {
  char16_t* answer = c->answer;
  c->answer = nullptr;
  return answer ? answer : empty_text(owner_of(c));
}

// One Describe run over the target; the answer stays in the context.
std::int16_t run_describe(RPRequestContext* c) {
  RPRowpane* report = c->instance->report;
  return report ? rpParseDescribeRequest(report, c) : 1;
}

}  // namespace

// ---------------------------------------------------------------- Describe

std::int16_t rpParseDescribeRequest(RPRowpane* report, RPRequestContext* c) {
  RPObjectHooks& hooks = rpObjectHooks();
  auto fail = [c](std::int16_t status) {
    append_raw(c, u"!");
    return status;
  };
  for (;;) {
    if (shtokenCheck(c->tokenizer, SHTOKEN_END)) return 0;
    if (sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
      const std::u16string item = lower(name->text, kDescribeNameLimit);
      rpReleaseToken(c, name);
      const std::size_t dot = item.find(u'.');
      if (dot == std::u16string::npos) {
        if (item != u"evaluate") return fail(1);
        if (const std::int16_t status = rpDescribeEvaluate(c)) return fail(status);
        continue;
      }
      const std::u16string first = item.substr(0, dot);
      const std::u16string rest = item.substr(dot + 1);
      RPRowpane* target = c->instance->report;
      std::int16_t status = 1;
      if (first == u"rowpane") {
        status = target ? target->Describe(c, rest.c_str()) : 1;
      } else if (RPGob* object = target ? target->FindObjectByName(first.c_str()) : nullptr) {
        c->lastObject = object->definition;
        status = object->Describe(c, rest.c_str());
        if (object->definition && object->definition->kind == RP_GOB_COLUMN)
          c->lastColumn = rpInstanceServices().ColumnNumber(object);
      } else if (const std::int16_t column = data_column_named(c->instance, first)) {
        c->lastObject = c->instance->dataTable->columns[column].object;
        c->lastColumn = column;
        status = hooks.columnDescribe ? hooks.columnDescribe(c, rest.c_str(), column) : 1;
      }
      if (status) return fail(status);
      continue;
    }
    std::int16_t result = 0;
    if (!rpDescribeColumnByNumber(c, &result) || result) return fail(result ? result : 1);
  }
  (void)report;
}

char16_t* Get_Describe(RPInstance* r, const char16_t* request) {
  if (!r) return nullptr;
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  if (pool) kvstg_set_pool_name(r->storage, pool, u"Get_Describe");
  RPInstance* source = redirect_target(r, false);
  RPRequestContext c;
  start_context(&c, source ? source : r, r, pool, request ? request : u"");
  c.crosstab = source ? r : nullptr;
  std::int16_t status = c.tokenizer ? run_describe(&c) : 1;
  end_context(&c);
  if (status && source) {
    // Asked again of the crosstab itself.
    if (c.answer) kvstg_fee(r->storage, c.answer);
    start_context(&c, r, r, pool, request ? request : u"");
    status = c.tokenizer ? run_describe(&c) : 1;
    end_context(&c);
  }
  char16_t* answer = take_answer(&c);
  if (pool) kvstg_free_pool(r->storage, pool);
  return answer;
}

char16_t* rpDescribeItem(RPInstance* r, const char16_t* request, std::int16_t* status, RPObjectDef** object,
                         std::int16_t* column) {
  if (!r) return nullptr;
  RPRequestContext c;
  start_context(&c, r, r, nullptr, request ? request : u"");
  const std::int16_t result = c.tokenizer ? run_describe(&c) : 1;
  end_context(&c);
  if (status) *status = result;
  if (object) *object = c.lastObject;
  if (column) *column = c.lastColumn;
  return take_answer(&c);
}

char16_t* rpDescribeRequest(RPRowpane* report, const char16_t* request) {
  if (!report || !report->instance) return nullptr;
  bool bound = false;
  RPInstance* nested = rpEngineServices().NestedInstance(report->instance, &bound);
  if (bound) return nested ? Get_Describe(nested, request) : nullptr;
  return Get_Describe(report->instance, request);
}

char16_t* rpDescribe(void* window, const char16_t* request) {
  RPRowpane* report = nullptr;
  if (!rpGetRowpaneOfWindow(window, &report) || !report) return nullptr;
  return rpDescribeRequest(report, request);
}

void rpStgFree(void* window, void* block) {
  RPRowpane* report = nullptr;
  rpGetRowpaneOfWindow(window, &report);
  if (report && report->instance && block) kvstg_fee(report->instance->storage, block);
}

// ---------------------------------------------------------------- Modify

void rpModifySyntaxError(RPRequestContext* c) {
  if (!c || c->errorText) return;
  const int line = c->tokenizer ? shtokenLine(c->tokenizer) : 0;
  const int column = c->tokenizer ? shtokenColumn(c->tokenizer) : 0;
  RPInstance* owner = owner_of(c);
  if (char16_t* text = rpLoadMessage(owner->storage, c->pool, RP_MSG_SYNTAX, line, column)) {
    rpSetRequestError(c, text);
    kvstg_fee(owner->storage, text);
  } else {
    rpSetRequestError(c, u"Message 93 not in resource file.");
  }
}

namespace {

enum : std::uint16_t { CMD_CREATE = 0, CMD_TABLE = 1, CMD_DESTROY = 2 };
const RPKeyword kCommands[3] = {{u"CREATE", CMD_CREATE, 1}, {u"DESTROY", CMD_DESTROY, 1}, {u"TABLE", CMD_TABLE, 1}};

// An item of the request: 0 done, a positive failure, or negative (a
// failure whose error text the class has set). kind tells what it was: 0
// object or data column, 1 report-level, 2 a command, 3 the star item.
std::int16_t modify_item(RPRowpane* report, RPRequestContext* c, int* kind) {
  RPInstance* r = c->instance;
  RPObjectHooks& hooks = rpObjectHooks();
  *kind = 0;
  if (sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    const std::u16string item = lower(name->text, kModifyNameLimit);
    rpReleaseToken(c, name);
    const std::size_t dot = item.find(u'.');
    if (dot == std::u16string::npos) {
      *kind = 2;
      switch (rpKeywordSearch(item.c_str(), kCommands, 3)) {
        case CMD_CREATE: return rpModifyCreate(report, c);
        case CMD_DESTROY: return rpModifyDestroy(report, c);
        case CMD_TABLE: {
          // "table(...)" gives the report a whole new data source.
          if (sh_token* open = shtoken(c->tokenizer, SHTOKEN_LPAREN)) {
            shtokenReject(c->tokenizer, open, SHTOKEN_LPAREN);
            if (rpTableChanges().ReplaceTable(c)) return 1;
            c->followUp.relayout = 1;
            c->followUp.gridColumnList = 1;
            return 0;
          }
          sh_token* property = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
          if (!property || !report->table) {
            rpReleaseToken(c, property);
            return 1;
          }
          const std::u16string path = lower(property->text, kModifyNameLimit);
          rpReleaseToken(c, property);
          return report->table->Modify(c, path.c_str()) > 0 ? 0 : 1;
        }
        default: return 1;
      }
    }
    const std::u16string first = item.substr(0, dot);
    const std::u16string rest = item.substr(dot + 1);
    if (first == u"rowpane") {
      *kind = 1;
      return report->Modify(c, rest.c_str());
    }
    if (RPGob* object = report->FindObjectByName(first.c_str())) {
      if (r->processing == RP_STYLE_LABEL) c->followUp.labelRelayout = 1;
      const std::int16_t status = object->Modify(c, rest.c_str());
      // A template object of a crosstab: its clones take the change (the
      // crosstab's slot 14, asked without a clone for every clone).
      if (status == 0 && c->crosstab && c->crosstab->report)
        c->crosstab->report->ModifyGob(nullptr, object->definition, nullptr);
      return status;
    }
    if (const std::int16_t column = data_column_named(r, first))
      return hooks.columnModify ? hooks.columnModify(c, rest.c_str(), column) : 1;
    return 1;
  }
  std::int16_t result = 0;
  if (rpModifyColumnByNumber(c, &result)) return result;
  if (sh_token* op = shtoken(c->tokenizer, SHTOKEN_OPERATOR)) {
    const bool star = op->text[0] == u'*' && !op->text[1];
    rpReleaseToken(c, op);
    if (star && shtokenCheck(c->tokenizer, SHTOKEN_DOT)) {
      sh_token* rest = shtoken(c->tokenizer, SHTOKEN_REST);
      *kind = 3;
      // The rest as written after "*." (the token text may begin with the
      // dot it was read after).
      std::u16string text = rest ? std::u16string(rest->text) : std::u16string();
      rpReleaseToken(c, rest);
      if (!text.empty() && text[0] == u'.') text.erase(0, 1);
      // The form answers -1: the request ends here, its items applied.
      return rpModifyAllObjects(c, text.c_str()) ? -1 : 1;
    }
  }
  return 1;
}

}  // namespace

std::int16_t rpParseModifyRequest(RPRowpane* report, RPRequestContext* c) {
  RPRequestFollowUp& follow = c->followUp;
  for (;;) {
    if (shtokenCheck(c->tokenizer, SHTOKEN_END)) return 0;
    int kind = 0;
    const std::int16_t status = modify_item(report, c, &kind);
    if (status > 0) {
      rpModifySyntaxError(c);
      return status;
    }
    if (status < 0) return 0;
    if (c->crosstab && !follow.noCrosstabRebuild) follow.crosstabRebuild = 1;
    if (kind == 0 || !c->crosstab) follow.noCrosstabRebuild = 0;
    // After a crosstab is defined again the rest of the request goes to
    // its new source (rpModifyApply).
    if (follow.stop || follow.crosstabSwitch) return 0;
  }
}

namespace {

// Whether the request's text holds the word, in any case.
bool mentions(const char16_t* request, std::u16string_view word) {
  std::u16string text = request ? request : u"";
  for (char16_t& ch : text) ch = kvstg_ansitolower(ch);
  return text.find(word) != std::u16string::npos;
}

// The work after a whole request.
void follow_up(RPRequestContext* c, RPInstance* target, RPInstance* receiving, const char16_t* request) {
  RPEngineServices& s = rpEngineServices();
  RPRequestFollowUp& f = c->followUp;
  if (f.crosstabRebuild && c->crosstab && !s.RebuildCrosstab(c->crosstab)) {
    // The crosstab keeps its previous data; the request says why.
    rpSetRequestError(c, u"The crosstab's data could not be built again.");
  }
  if (f.editors) {
    // A drop-down report's rows are read again, unless only its alignment
    // or background changed.
    const bool retrieve = !mentions(request, u"alignment") && !mentions(request, u"background");
    for (void* e = shlist_get_first(f.editors); e; e = shlist_get_next(f.editors)) {
      s.RecreateEditor(target, static_cast<RPObjectDef*>(e));
      rpColumnEditors().RetrieveDropDownAgain(target, static_cast<RPObjectDef*>(e), retrieve);
    }
  }
  if (f.aggregateRecompute) s.RecomputeAggregates(target);
  if (f.labelRelayout) {
    f.relayout = 1;
    s.LabelRelayout(target);
  }
  if (f.gridRefresh) s.RefreshGrid(target);
  if (f.gridColumnList) {
    s.RebuildGridColumnList(target);
  } else if (f.objectListRefresh) {
    s.RefreshObjectList(target);
  }
  if (f.relayout) s.RunLayout(receiving);
  if (f.scrollRanges && !f.relayout) s.UpdateScrollBars(receiving);
  // A change that leaves marks outside what is drawn again (a thinner pen)
  // has the whole window painted afresh.
  if (f.repaint) rpScreen().Invalidate(receiving, nullptr);
  if (!(receiving->optionFlags & ((1u << 16) | (1u << 24)))) s.UpdateWindow(receiving);
}

}  // namespace

namespace {

// What the tokenizer has not read yet; none when it holds tokens read
// ahead or reads an included text.
std::u16string unread_text(const sh_tokenizer* s) {
  if (!s || s->top >= 0 || s->level != 0 || !s->current) return {};
  std::u16string out(1, s->current);
  if (s->levels[0].read) out += s->levels[0].read;
  return out;
}

// carryOver: the request continues one whose crosstab was defined again,
// and its first object item reaches the generated objects without a
// rebuild.
char16_t* modify_apply(RPRowpane* report, const char16_t* request, bool carryOver);

}  // namespace

char16_t* rpModifyApply(RPRowpane* report, const char16_t* request) { return modify_apply(report, request, false); }

namespace {

char16_t* modify_apply(RPRowpane* report, const char16_t* request, bool carryOver) {
  if (!report || !report->instance) return nullptr;
  RPInstance* r = report->instance;
  bool bound = false;
  RPInstance* nested = rpEngineServices().NestedInstance(r, &bound);
  if (bound) {
    if (!nested || !nested->report) return nullptr;
    r = nested;
    report = nested->report;
  }
  r->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  RPInstance* source = redirect_target(r, true);
  RPInstance* target = source ? source : r;
  if (source) source->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  if (!target->exprContext) target->exprContext = rpExprCreateTableContext(target, target->dataTable, nullptr);
  kvstg_pool* pool = kvstg_new_pool(target->storage);
  if (pool) kvstg_set_pool_name(target->storage, pool, u"rpModify");
  RPRequestContext c;
  start_context(&c, target, r, pool, request ? request : u"");
  c.crosstab = source ? r : nullptr;
  c.followUp.noCrosstabRebuild = carryOver && c.crosstab ? 1 : 0;
  if (c.tokenizer && target->report) {
    rpParseModifyRequest(target->report, &c);
  } else {
    rpModifySyntaxError(&c);
  }
  RPInstance* const switched = c.followUp.crosstabSwitch;
  RPInstance* const replaced = c.followUp.replacedSource;
  const std::u16string rest = switched && !c.errorText ? unread_text(c.tokenizer) : std::u16string();
  if (replaced && c.followUp.editors) {
    // Editors noted for the former source's columns have nothing to make.
    shlist_delete(c.followUp.editors);
    c.followUp.editors = nullptr;
  }
  follow_up(&c, replaced && r->crosstabSource ? static_cast<RPInstance*>(r->crosstabSource) : target, r, request);
  char16_t* error = c.errorText;
  c.errorText = nullptr;
  end_context(&c);
  if (c.answer) kvstg_fee(r->storage, c.answer);
  if (pool) kvstg_free_pool(target->storage, pool);
  // The former source held the request's text and pool until now.
  if (replaced) rpCrosstabChanges().ReleaseSource(replaced);
  if (!error && switched && switched->report && rest.find_first_not_of(u" \t\r\n") != std::u16string::npos)
    error = modify_apply(switched->report, rest.c_str(), true);
  return error;
}

}  // namespace

char16_t* rpModify(void* window, const char16_t* request) {
  RPRowpane* report = nullptr;
  if (!rpGetRowpaneOfWindow(window, &report) || !report) return nullptr;
  return rpModifyApply(report, request);
}

void rpRefreshGobAttributes(RPRequestContext* c, RPObjectDef* d) { rpEngineServices().RefreshGob(c->instance, d); }

void rpRefreshCursor(RPRequestContext* c) {
  RPInstance* r = c->crosstab ? c->crosstab : c->instance;
  rpEngineServices().ChooseCursor(r);
}

// ---------------------------------------------------------------- lists

namespace {

void add_name(std::u16string& out, const char16_t* name) {
  if (!name) return;
  out += name;
  out += u'\t';
}

void add_band_objects(RPRequestContext* c, std::u16string& out, RPBandDef* band, bool skipStyleOwn,
                      bool skipCrosstab) {
  for (RPObjectDef* o = band ? band->firstObject : nullptr; o; o = o->next) {
    if (skipStyleOwn && (o->flags & (1u << 12))) continue;
    if (skipCrosstab && o->kind == RP_GOB_CROSSTAB) continue;
    if (!o->name) rpNameUnnamedObject(c, o);
    add_name(out, o->name);
  }
}

}  // namespace

std::int16_t rpDescribeObjects(RPRequestContext* c, bool visualOnly) {
  RPInstance* r = c->instance;
  std::u16string out;
  if (r->processing == RP_STYLE_RICHTEXT && r->richText) {
    for (RPObjectDef* o = r->richText->firstColumn; o; o = o->next) add_name(out, o->name);
    for (RPObjectDef* o = r->richText->firstCompute; o; o = o->next) add_name(out, o->name);
  }
  if (!visualOnly && r->dataTable && r->dataTable->columns) {
    RPDataTable* t = r->dataTable;
    for (std::uint16_t i = 1; i < t->columnCount; ++i) {
      RPColumnInfo& info = t->columns[i];
      if (info.flags2 & RP_COLUMN_FREE) continue;
      if (!info.name) info.name = rpGenObjectName(r, nullptr, &c->nameCounter);
      if (info.object && info.object->name && info.name && Traits::compare(info.object->name, info.name,
                                                                            Traits::length(info.name) + 1) == 0)
        continue;
      add_name(out, info.name);
    }
  }
  add_band_objects(c, out, r->background, true, false);
  for (RPBandDef* b = r->header; b; b = b->next) add_band_objects(c, out, b, false, false);
  add_band_objects(c, out, r->detail, true, false);
  add_band_objects(c, out, r->footer, false, false);
  add_band_objects(c, out, r->summary, false, false);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    add_band_objects(c, out, g->headerBand, false, false);
    add_band_objects(c, out, g->trailerBand, false, false);
  }
  add_band_objects(c, out, r->foreground, true, true);
  if (!out.empty()) out.pop_back();
  rpSynPutText(c, out.c_str());
  return 0;
}

std::int16_t rpDescribeBands(RPRequestContext* c) {
  RPInstance* r = c->instance;
  std::u16string out;
  if (r->background) out += u"background\t";
  int headers = 0;
  for (RPBandDef* b = r->header; b; b = b->next) ++headers;
  if (headers > 1) {
    for (RPBandDef* b = r->header; b; b = b->next) {
      out += u"header[" + std::u16string(1, static_cast<char16_t>(u'0')) + u"]\t";
      out.erase(out.size() - 3);
      for (char ch : std::to_string(b->headerIndex + 1)) out += static_cast<char16_t>(ch);
      out += u"]\t";
    }
    out += u"detail\tsummary\tfooter";
  } else {
    out += u"header\tdetail\tsummary\tfooter";
  }
  int k = 1;
  for (RPGroupDef* g = r->groups; g; g = g->next, ++k) {
    std::u16string n;
    for (char ch : std::to_string(k)) n += static_cast<char16_t>(ch);
    out += (r->tree ? u"\ttree.level." : u"\theader.") + n + u"\ttrailer." + n;
  }
  if (r->foreground) out += u"\tforeground";
  rpSynPutText(c, out.c_str());
  return 0;
}

std::int16_t rpDescribeEvaluate(RPRequestContext* c) {
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return 1;
  sh_token* text = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!text) return 1;
  const std::u16string expression = text->text;
  rpReleaseToken(c, text);
  std::uint32_t row = 0;
  if (!rpAcceptComma(c) || rpParseUnsignedLong(c, &row) || !shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return 1;
  RPInstance* r = c->instance->processing == RP_STYLE_CROSSTAB && c->crosstab ? c->crosstab : c->instance;
  if (!r->exprContext) r->exprContext = rpExprCreateTableContext(r, r->dataTable, nullptr);
  char16_t error[RP_EXPR_ERROR_SIZE];
  RPAttrValue* node = rpExprCompile(r->exprContext, expression.c_str(), RP_KIND_ANYTYPE, 0, error);
  if (!node) return 1;
  if (node->kind == RP_KIND_NUMBER) node->current.number = DBL_MAX;
  if (rpExprHasAggregates(node)) {
    // The aggregates join the report's and are computed with the report's
    // own (the groups' data with them) before the value is read.
    r->displayFlags |= RP_DISPLAY_AGGREGATES_RECOMPUTE;
    rpExprJoinAggregates(r, node);
    rpEngineServices().RecomputeAggregates(r);
    r->displayFlags &= ~RP_DISPLAY_AGGREGATES_RECOMPUTE;
  }
  const std::int32_t count = r->dataTable ? r->dataTable->BufferRowCount(0) : 0;
  const std::int32_t clamped = std::min<std::int64_t>(row, count) > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(row, count)) : 0;
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = std::max(clamped - 1, 0);
  char16_t* value = rpExprValueTextOf(r, node);
  r->evaluationRow = saved;
  rpExprFree(r, node);
  if (!value) return 1;
  rpSynPutText(c, value);
  kvstg_fee(r->storage, value);
  return 0;
}

// ---------------------------------------------------------------- "#n" columns

namespace {

// The digits after a "#": the column number, -1 for anything else.
std::int32_t column_number(const char16_t* digits) {
  std::int32_t n = 0;
  for (const char16_t* p = digits; *p; ++p) {
    if (*p < u'0' || *p > u'9' || n > 100000) return -1;
    n = n * 10 + (*p - u'0');
  }
  return n;
}

// "#n.attribute": the column number and the attribute; false when the form
// does not apply (nothing read).
bool read_column_form(RPRequestContext* c, std::int32_t* number, std::u16string* path) {
  sh_token* sign = shtoken(c->tokenizer, SHTOKEN_NUMBER_SIGN);
  if (!sign) return false;
  *number = column_number(sign->text);
  rpReleaseToken(c, sign);
  path->clear();
  if (sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    // ".name" may come as one identifier with its dot.
    *path = lower(name->text[0] == u'.' ? name->text + 1 : name->text, 389);
    rpReleaseToken(c, name);
    return true;
  }
  if (!shtokenCheck(c->tokenizer, SHTOKEN_DOT)) return true;
  if (sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    *path = lower(name->text, 389);
    rpReleaseToken(c, name);
  }
  return true;
}

}  // namespace

std::int16_t rpDescribeColumnByNumber(RPRequestContext* c, std::int16_t* result) {
  *result = 0;
  std::int32_t n = 0;
  std::u16string path;
  if (!read_column_form(c, &n, &path)) return 0;
  RPDataTable* t = c->instance->dataTable;
  RPObjectHooks& hooks = rpObjectHooks();
  if (path.empty() || !t || n < 1 || n >= t->columnCount || !hooks.columnDescribe) {
    *result = 1;
    return 1;
  }
  c->lastColumn = static_cast<std::int16_t>(n);
  c->lastObject = t->columns[n].object;
  RPGob* object = c->instance->report && t->columns[n].object ? c->instance->report->FindGob(t->columns[n].object)
                                                               : nullptr;
  *result = object ? object->Describe(c, path.c_str()) : hooks.columnDescribe(c, path.c_str(), static_cast<std::int16_t>(n));
  return 1;
}

std::int16_t rpModifyColumnByNumber(RPRequestContext* c, std::int16_t* result) {
  *result = 0;
  std::int32_t n = 0;
  std::u16string path;
  if (!read_column_form(c, &n, &path)) return 0;
  RPDataTable* t = c->instance->dataTable;
  RPObjectHooks& hooks = rpObjectHooks();
  if (path.empty() || !t || n < 1 || n >= t->columnCount || !hooks.columnModify) {
    *result = 1;
    return 1;
  }
  RPGob* object = c->instance->report && t->columns[n].object ? c->instance->report->FindGob(t->columns[n].object)
                                                               : nullptr;
  *result = object ? object->Modify(c, path.c_str()) : hooks.columnModify(c, path.c_str(), static_cast<std::int16_t>(n));
  if (*result == 0 && c->instance->processing == RP_STYLE_LABEL) c->followUp.labelRelayout = 1;
  return 1;
}

// ---------------------------------------------------------------- create and destroy

std::int16_t rpModifyCreate(RPRowpane* report, RPRequestContext* c) {
  RPInstance* r = c->instance;
  sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!word) return 1;
  const std::uint16_t id = rpKeywordSearch(word->text, rpObjectKeywords, RP_OBJECT_KEYWORD_COUNT);
  rpReleaseToken(c, word);
  const bool crosstab = r->processing == RP_STYLE_CROSSTAB;
  switch (id) {
    case RP_STMT_COLUMN:
    case RP_STMT_INKPIC:
    case RP_STMT_TABLEBLOB:
    case RP_STMT_REPORT:
      if (crosstab) return 1;
      break;
    case RP_STMT_BITMAP: case RP_STMT_BUTTON: case RP_STMT_COMPUTE: case RP_STMT_ELLIPSE: case RP_STMT_GRAPH:
    case RP_STMT_GROUPBOX: case RP_STMT_LINE: case RP_STMT_RECTANGLE: case RP_STMT_ROUNDRECTANGLE:
    case RP_STMT_TEXT:
      break;
    case RP_STMT_TABLECOLUMN:
      // A column of the data table only: the column group with its
      // parentheses is the data store's to read.
      return rpTableChanges().AddColumn(c);
    default: return 1;
  }
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return 1;
  const RPStatementEntry entry = rpStatementEntry(id);
  if (!entry.parser) return 1;
  const bool summaryEmpty = !r->summary || !r->summary->firstObject;
  const bool hadBackground = r->background != nullptr, hadForeground = r->foreground != nullptr;
  RPCompileContext* compile = &c->compile;
  compile->lastMade = nullptr;
  if (entry.parser(compile, 1)) {
    if (compile->errorText[0]) rpSetRequestError(c, compile->errorText);
    return 1;
  }
  RPObjectDef* made = compile->lastMade;
  if (made && made->kind == RP_GOB_COMPUTE) c->followUp.aggregateRecompute = 1;
  if (made) {
    if (made->band) report->EnsureBandObject(made->band);
    if (RPBand* band = report->FindBand(made->band)) {
      if (RPGob* object = band->CreateGob(made)) report->AddObjectName(object);
    }
    if (made->kind == RP_GOB_COLUMN) {
      shlist*& editors = c->followUp.editors;
      if (!editors) editors = shlist_new(c->storage, c->pool);
      if (editors) shlist_insert(editors, made);
    }
  }
  if (!shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return 1;
  if (r->HasObjectList()) {
    rpEngineServices().ObjectListChanged(r);
    c->followUp.objectListRefresh = 1;
  }
  const bool summaryNowEmpty = !r->summary || !r->summary->firstObject;
  if ((!hadBackground && r->background) || (!hadForeground && r->foreground) || summaryEmpty != summaryNowEmpty) {
    c->followUp.relayout = 1;
    if (summaryEmpty != summaryNowEmpty) c->followUp.rowHeights = 1;
  }
  if (r->processing == RP_STYLE_LABEL) c->followUp.labelRelayout = 1;
  c->followUp.gridColumnList = 1;
  return 0;
}

void rpRemoveGob(RPRowpane* report, RPRequestContext* c, RPGob* object) {
  if (!report || !object) return;
  RPObjectDef* d = object->definition;
  if (d && d->name && report->nameTable) {
    for (void* e = shhash_search(report->nameTable, d->name); e; e = shhash_searchNext(report->nameTable, d->name)) {
      if (e == object) {
        shhash_remove(report->nameTable);
        break;
      }
    }
  }
  RPBand* band = d ? report->FindBand(d->band) : nullptr;
  object->Destroy(c);
  if (band) {
    band->DeleteGob(object);
  } else {
    delete object;
  }
}

void rpRemoveGobByDefinition(RPRowpane* report, RPRequestContext* c, RPObjectDef* d) {
  RPGob* object = report ? report->FindGob(d) : nullptr;
  if (!object) return;
  rpRemoveGob(report, c, object);
  c->instance->displayFlags |= 1u << 7;
}

namespace {

void forget_object_name(RPInstance* r, const char16_t* name, const RPObjectDef* d) {
  if (!r->nameTable || !name) return;
  for (void* e = shhash_search(r->nameTable, name); e; e = shhash_searchNext(r->nameTable, name)) {
    if (e == d) {
      shhash_remove(r->nameTable);
      return;
    }
  }
}

// "destroy column name" and "destroy column #n": the data column goes with
// its object and its values, and its slot is kept for the next column
// added. Answers 1 when the form does not read; a column that is not there
// or already gone, the crosstab style and a report whose rows are shared
// with others remove nothing (*removed stays 0).
std::int16_t destroy_column(RPRowpane* report, RPRequestContext* c, std::int16_t* removed) {
  RPInstance* r = c->instance;
  RPDataTable* t = r->dataTable;
  std::int32_t n = 0;
  if (sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    const std::u16string wanted = lower(word->text, kModifyNameLimit);
    rpReleaseToken(c, word);
    // By its name among the data columns (computed ones are not named so).
    n = data_column_named(r, wanted);
    if (n && t->columns[n].compute) n = 0;
  } else if (sh_token* sign = shtoken(c->tokenizer, SHTOKEN_NUMBER_SIGN)) {
    n = column_number(sign->text);
    rpReleaseToken(c, sign);
  } else {
    return 1;
  }
  if (r->processing == RP_STYLE_CROSSTAB || !t || !t->IsValidColumn(n) || (t->columns[n].flags2 & RP_COLUMN_FREE))
    return 0;
  // Rows held for other reports (or by another) keep every column.
  if (t->sharers || t->shareOwner) return 0;
  RPColumnInfo& info = t->columns[n];
  const std::uint8_t shownBy = info.object ? static_cast<std::uint8_t>(info.object->kind) : 0;
  // The values first, while the objects that show blob items are there to
  // let them go.
  RPDataBuffer* const buffers[3] = {t->deleteBuffer, t->filterBuffer, t->primaryBuffer};
  for (RPDataBuffer* b : buffers)
    if (b && b->ownsRows) b->ReleaseColumn(n, shownBy);
  if (RPObjectDef* object = info.object) {
    forget_object_name(r, object->name, object);
    rpRemoveGobByDefinition(report, c, object);
    info.object = nullptr;
  }
  if (info.codeTable) rpFreeCodeTable(r, info.codeTable);
  for (RPAttrValue* v : {info.computeExpr, info.validation, info.validationMsg}) rpReleaseExpr(c, v);
  rpFreeTableColumn(r, &info);
  info = RPColumnInfo{};
  info.flags2 = RP_COLUMN_FREE;
  ++t->freeCount;
  // The compile context named the column: it is made again without it.
  RPExprCompileContext* old = r->exprContext;
  if (RPExprCompileContext* made = rpExprCreateTableContext(r, t, nullptr)) {
    if (old) rpExprSetNameTable(made, rpExprNameTable(old));
    rpExprFreeContext(r, old);
    r->exprContext = made;
  }
  c->exprContext = c->compile.exprEnv = r->exprContext;
  c->followUp.relayout = 1;
  *removed = 1;
  return 0;
}

}  // namespace

std::int16_t rpModifyDestroy(RPRowpane* report, RPRequestContext* c) {
  RPInstance* r = c->instance;
  sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!word) return 1;
  const std::u16string name = lower(word->text, kModifyNameLimit);
  rpReleaseToken(c, word);
  const bool summaryEmpty = !r->summary || !r->summary->firstObject;
  if (name == u"column") {
    std::int16_t removed = 0;
    if (const std::int16_t status = destroy_column(report, c, &removed)) return status;
    if (!removed) return 0;
  } else {
    RPGob* object = report->FindObjectByName(name.c_str());
    if (!object || !object->definition) return 1;
    forget_object_name(r, name.c_str(), object->definition);
    rpRemoveGobByDefinition(report, c, object->definition);
  }
  // The sparse list may have held the object.
  rpEngineServices().ParseTabStops(r);
  if (r->HasObjectList()) c->followUp.objectListRefresh = 1;
  RPDataTable* t = r->dataTable;
  if (t && t->tabObjectCount == 0) t->currentColumn = -1;
  const bool summaryNowEmpty = !r->summary || !r->summary->firstObject;
  if (summaryEmpty != summaryNowEmpty) {
    c->followUp.relayout = 1;
    c->followUp.rowHeights = 1;
  }
  c->followUp.gridColumnList = 1;
  return 0;
}

std::int16_t rpModifyAllObjects(RPRequestContext* c, const char16_t* rest) {
  RPInstance* r = c->instance;
  RPRowpane* report = r->report;
  if (!report || !report->nameTable) return 1;
  std::vector<std::u16string> names;
  for (RPBand* band : {static_cast<RPBand*>(report->background), static_cast<RPBand*>(report->detail),
                       static_cast<RPBand*>(report->footer), static_cast<RPBand*>(report->summary),
                       static_cast<RPBand*>(report->foreground)}) {
    for (RPGob* g = band ? band->first : nullptr; g; g = g->next) {
      if (g->definition && g->definition->name) names.emplace_back(g->definition->name);
    }
  }
  for (RPBand* band = report->firstHeader; band; band = band->next) {
    for (RPGob* g = band->first; g; g = g->next) {
      if (g->definition && g->definition->name) names.emplace_back(g->definition->name);
    }
  }
  for (RPGroup* group = report->firstGroup; group; group = group->next) {
    for (RPBand* band : {static_cast<RPBand*>(group->headerBand), static_cast<RPBand*>(group->trailerBand)}) {
      for (RPGob* g = band ? band->first : nullptr; g; g = g->next) {
        if (g->definition && g->definition->name) names.emplace_back(g->definition->name);
      }
    }
  }
  for (const std::u16string& name : names) {
    const std::u16string request = name + u"." + rest;
    if (char16_t* error = rpModifyApply(report, request.c_str())) kvstg_fee(r->storage, error);
  }
  return 1;
}
