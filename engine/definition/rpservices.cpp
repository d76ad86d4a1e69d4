#include "engine/definition/rpservices.h"

#include <string>
#include <utility>
#include <vector>

#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"

namespace {

RPEngineServices g_base;
RPEngineServices* g_installed = nullptr;

}  // namespace

RPEngineServices* rpSetEngineServices(RPEngineServices* services) {
  RPEngineServices* previous = g_installed;
  g_installed = services;
  return previous;
}

RPEngineServices& rpEngineServices() { return g_installed ? *g_installed : g_base; }

// The library's entry point installs the control instance's services.
KV_SEAM_REGISTER_ONE(g_servicesRegistration, "rpSetEngineServices", "services", g_installed == nullptr,
                     KV_SEAM_STANDIN("the base services answer as an instance without a window"));

namespace {

void no_proxy_step(RPCompileContext* c) {
  constexpr std::u16string_view kText = u"The web-service proxy generation is not in the program";
  if (!c || c->errorText[0]) return;
  std::char_traits<char16_t>::copy(c->errorText, kText.data(), kText.size());
  c->errorText[kText.size()] = 0;
}

RPWebServiceProxyStep g_proxyStep = no_proxy_step;

}  // namespace

RPWebServiceProxyStep rpSetWebServiceProxyStep(RPWebServiceProxyStep step) {
  const RPWebServiceProxyStep previous = g_proxyStep;
  g_proxyStep = step ? step : no_proxy_step;
  return previous;
}

void RPEngineServices::WebServiceCompileStep(RPCompileContext* context) { g_proxyStep(context); }

KV_SEAM_REGISTER_ONE(g_proxyStepRegistration, "rpSetWebServiceProxyStep", "proxyStep", g_proxyStep == no_proxy_step,
                     KV_SEAM_STANDIN("the data source's module is not in the program"));

RPObjectDef* RPEngineServices::ColumnToCompute(RPCompileContext* context, RPObjectDef* column,
                                              RPAttrValue* expression) {
  auto make = rpObjectHooks().columnToCompute;
  return make ? make(context, column, expression) : nullptr;
}

RPObject* RPEngineServices::CreatePart(RPRowpane* report, RPReportPart part, void* record) {
  auto make = rpObjectHooks().createPart;
  return make ? make(report, part, record) : nullptr;
}

RPRuntimeService* RPEngineServices::CreateService(RPRowpane* report, RPServiceSlot slot) {
  auto make = rpObjectHooks().createService;
  return make ? make(report, slot) : nullptr;
}

void RPEngineServices::ColumnMoved(RPInstance* instance, std::int16_t from, std::int16_t to) {
  if (auto moved = rpObjectHooks().columnMoved) moved(instance, from, to);
}

void rpReadScreenMetrics(RPInstance* instance) {
  if (!instance) return;
  const RPScreenMetrics m = rpEngineServices().ScreenMetrics();
  instance->charWidth = m.charWidth;
  instance->charHeight = m.charHeight;
  instance->dpiX = instance->dpiX2 = m.dpiX;
  instance->dpiY = instance->dpiY2 = m.dpiY;
}

std::int32_t RPEngineServices::EvalLong(RPInstance* instance, const RPAttrValue* v) {
  if (!v) return 0;
  if (v->kind != RP_KIND_NUMATTR) return v->constant.integer;
  if (v->unitKind == RP_UNIT_HORIZONTAL) return rpUnitsToPixelsX(instance, v->constant.integer);
  if (v->unitKind == RP_UNIT_VERTICAL) return rpUnitsToPixelsY(instance, v->constant.integer);
  return v->constant.integer;
}

char16_t* RPEngineServices::EvalText(RPInstance* instance, const RPAttrValue* v) {
  if (!instance || !v) return nullptr;
  const char16_t* text = v->kind == RP_KIND_TEXT && v->constant.text ? v->constant.text : v->text;
  return text ? kvstg_strdup(instance->storage, text, instance->pool) : nullptr;
}

char16_t* RPEngineServices::FormatValue(RPInstance* instance, const RPAttrValue* e, const RPAttrValue*) {
  if (!instance || !e || e->expr) return nullptr;
  return e->text ? kvstg_strdup(instance->storage, e->text, instance->pool) : nullptr;
}

void RPEngineServices::ParseTabStops(RPInstance* instance) { rpParseTabStops(instance); }

void RPEngineServices::ParseGroupSort(RPInstance* r, RPGroupDef* g) {
  if (!r || !g || !g->sort || g->sort->count != 1 || !g->sort->entries[0].expression) return;
  RPAttrValue* pending = g->sort->entries[0].expression;
  const std::u16string text = pending->text ? pending->text : u"";
  // The data store's sort parser reads the text as it reads the table's:
  // its keys, each with its order word ("desc" included). A text it does
  // not read is split below, as without it.
  if (RPTableSortParser parser = rpTableSortParser()) {
    RPSortKeys* keys = nullptr;
    const bool read = parser(r, r->exprContext, text.c_str(), &keys) == 1 && keys && keys->count && keys->keys;
    const std::uint16_t count = keys && keys->keys ? keys->count : 0;
    RPGroupSortEntry* array =
        read ? static_cast<RPGroupSortEntry*>(
                   kvstg_alc(r->storage, static_cast<std::uint32_t>(count * sizeof(RPGroupSortEntry)), r->pool))
             : nullptr;
    for (std::uint16_t i = 0; i < count; ++i) {
      // The group sort tells descending keys by the order's low bit.
      if (array) array[i] = RPGroupSortEntry{keys->keys[i].expression, keys->keys[i].order & 1u};
      else rpExprFree(r, keys->keys[i].expression);
    }
    if (keys) {
      if (keys->keys) kvstg_fee(r->storage, keys->keys);
      kvstg_fee(r->storage, keys);
    }
    if (array) {
      kvstg_fee(r->storage, g->sort->entries);
      rpExprFree(r, pending);
      g->sort->entries = array;
      g->sort->count = count;
      return;
    }
  }
  // Items at the top level, separated by commas.
  std::vector<std::u16string> items(1);
  int depth = 0;
  char16_t quote = 0;
  for (char16_t ch : text) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == u'"' || ch == u'\'') {
      quote = ch;
    } else if (ch == u'(') {
      ++depth;
    } else if (ch == u')') {
      --depth;
    } else if (ch == u',' && depth == 0) {
      items.emplace_back();
      continue;
    }
    items.back() += ch;
  }
  std::vector<RPGroupSortEntry> entries;
  for (std::u16string item : items) {
    auto blank = [](char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; };
    while (!item.empty() && blank(item.back())) item.pop_back();
    std::size_t start = 0;
    while (start < item.size() && blank(item[start])) ++start;
    item.erase(0, start);
    if (item.empty()) continue;
    std::uint32_t descending = 0;
    const std::size_t space = item.find_last_of(u" \t");
    if (space != std::u16string::npos && space + 2 == item.size()) {
      const char16_t order = item.back();
      if (order == u'A' || order == u'a' || order == u'D' || order == u'd') {
        descending = order == u'D' || order == u'd';
        item.erase(space);
        while (!item.empty() && blank(item.back())) item.pop_back();
      }
    }
    RPAttrValue* node = rpExprCompile(r->exprContext, item.c_str(), RP_KIND_ANYTYPE, 0, nullptr);
    if (!node) node = rpExprNewNode(r->exprContext, RP_KIND_TEXT, item.c_str());
    if (!node) continue;
    entries.push_back(RPGroupSortEntry{node, descending});
  }
  if (entries.empty() || entries.size() > 0xFFFF) {
    for (RPGroupSortEntry& e : entries) rpExprFree(r, e.expression);
    return;
  }
  const auto bytes = static_cast<std::uint32_t>(entries.size() * sizeof(RPGroupSortEntry));
  auto* array = static_cast<RPGroupSortEntry*>(kvstg_alc(r->storage, bytes, r->pool));
  if (!array) {
    for (RPGroupSortEntry& e : entries) rpExprFree(r, e.expression);
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) array[i] = entries[i];
  kvstg_fee(r->storage, g->sort->entries);
  rpExprFree(r, pending);
  g->sort->entries = array;
  g->sort->count = static_cast<std::uint16_t>(entries.size());
}

namespace {

RPColumnEditors g_baseEditors;
RPColumnEditors* g_editors = nullptr;
KV_SEAM_REGISTER_ONE(g_columnEditorsRegistration, "rpSetColumnEditors", "columnEditors", g_editors == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

}  // namespace

RPColumnEditors* rpSetColumnEditors(RPColumnEditors* editors) {
  RPColumnEditors* previous = g_editors;
  g_editors = editors;
  return previous;
}

RPColumnEditors& rpColumnEditors() { return g_editors ? *g_editors : g_baseEditors; }

namespace {

RPTableChanges g_baseTableChanges;
RPTableChanges* g_tableChanges = nullptr;
RPCrosstabChanges g_baseCrosstabChanges;
RPCrosstabChanges* g_crosstabChanges = nullptr;

}  // namespace

RPTableChanges* rpSetTableChanges(RPTableChanges* changes) { return std::exchange(g_tableChanges, changes); }
RPTableChanges& rpTableChanges() { return g_tableChanges ? *g_tableChanges : g_baseTableChanges; }

RPCrosstabChanges* rpSetCrosstabChanges(RPCrosstabChanges* changes) {
  return std::exchange(g_crosstabChanges, changes);
}
RPCrosstabChanges& rpCrosstabChanges() { return g_crosstabChanges ? *g_crosstabChanges : g_baseCrosstabChanges; }
