// The crosstab style's report object.
#include "engine/styles/crosstab/rpxtclass.h"

#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rpreportclass.h"
#include "engine/expr/util/rpmessage.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtheaderpath.h"
#include "engine/styles/crosstab/rpxtsource.h"

namespace {

const RPColumnInfo* column_of(const RPInstance* r, std::int16_t column) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->columns || column < 1 || column >= t->columnCount) return nullptr;
  return &t->columns[column];
}

RPRowpane* make_report(RPInstance* instance) { return new RPCrosstabReport(instance); }

[[maybe_unused]] const bool g_installed = (rpSetCrosstabReportMaker(make_report), true);

}  // namespace

std::int32_t RPCrosstabReport::MatchColumn(std::int16_t column, std::int16_t valueIndex) {
  return CrosstabMatchColumn(column_of(instance, column), valueIndex) ? 1 : 0;
}

std::int32_t RPCrosstabReport::MatchColumnHeader(std::int16_t column, std::int16_t valueIndex, std::int16_t level,
                                                 const char16_t* text) {
  return CrosstabMatchColumnHeader(column_of(instance, column), valueIndex, level, text) ? 1 : 0;
}

char16_t* RPCrosstabReport::ExpandValueName(const char16_t* value, const char16_t* text) {
  if (!text || !std::char_traits<char16_t>::find(text, std::char_traits<char16_t>::length(text), u'@'))
    return const_cast<char16_t*>(text);
  if (!instance) return nullptr;
  const std::u16string expanded = CrosstabExpandValueName(value, text);
  return kvstg_strdup(instance->storage, expanded.c_str(), instance->pool);
}

RPDataTable* RPCrosstabReport::RetrieveSource() { return CrosstabRetrieveSource(this); }

void RPCrosstabReport::GetStyleMessage(const char16_t* text) {
  RPInstance* r = instance;
  if (!r || !text) return;
  std::u16string shown(text);
  if (shown.size() > 255) shown.resize(255);
  const char16_t* const previous = r->messageText;
  r->messageText = shown.c_str();
  RPNotifyArgs args;
  rpNotifyOwner(r, RP_NOTIFY_MESSAGE_TEXT, &args);
  if (!rpInstanceLost(r)) r->messageText = previous;
}

bool CrosstabProgress(RPInstance* r, std::int32_t id) {
  if (!r || !r->report) return true;
  char16_t* text = rpLoadMessage(r->storage, nullptr, id);
  if (!text) return true;
  r->report->GetStyleMessage(text);
  if (rpInstanceLost(r)) return false;
  kvstg_fee(r->storage, text);
  return true;
}
