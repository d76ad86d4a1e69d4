// A report-level Modify that changes a crosstab's definition: one of its
// three lists given a new text, or the switch to the dynamic form.
#include "engine/styles/crosstab/rpxtchange.h"

#include <string>

#include "engine/definition/rpservices.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/crosstab/rpxtcalc.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtsource.h"

namespace {

const char16_t* text_of(const RPAttrValue* list) { return list && list->text ? list->text : nullptr; }

// The crosstab defined again from the three texts over its source rows.
// The displayed crosstab is the request's second record, else its target.
std::int16_t redefine(RPRequestContext* c, const char16_t* columns, const char16_t* rows, const char16_t* values) {
  RPInstance* shown = c->crosstab ? c->crosstab : c->instance;
  auto* report = shown ? dynamic_cast<RPCrosstabReport*>(shown->report) : nullptr;
  if (!report || !CrosstabFindObject(shown) || !columns || !rows || !values) return 1;
  // The source rows' table: the one the last retrieval kept, else the
  // report's own fetch of them.
  RPDataTable* source = report->sourceTable;
  const bool fetched = source == nullptr;
  if (fetched) source = report->RetrieveSource();
  if (!source) return 1;
  RPDataTable* own = shown->dataTable;
  RPInstance* replaced = nullptr;
  const std::int32_t result = CrosstabRedefine(shown, own, source, columns, values, rows, &replaced);
  const bool done = result == RP_CROSSTAB_REDEFINED || result == RP_CROSSTAB_REDEFINED_NO_DATA;
  if (fetched) {
    if (done && source->primaryBuffer && source->primaryBuffer->rowCount > 0) {
      // The rows just fetched make the new crosstab; the report keeps them
      // as its source from now on.
      shown->dataTable = source;
      CrosstabCalcData(shown, own);
      shown->dataTable = own;
    } else {
      CrosstabFreeSourceTable(shown, source);
    }
  }
  if (!done) return 1;
  shown->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  RPRequestFollowUp& f = c->followUp;
  f.crosstabSwitch = shown;
  // The request's own target holds its text until the request is over.
  if (replaced && replaced == c->instance) {
    f.replacedSource = replaced;
  } else if (replaced) {
    CrosstabDestroyHiddenSource(replaced);
  }
  return 0;
}

class CrosstabChanges final : public RPCrosstabChanges {
 public:
  std::int16_t Change(RPRequestContext* c, RPCrosstabList list, const char16_t* text) override {
    RPInstance* shown = c ? (c->crosstab ? c->crosstab : c->instance) : nullptr;
    RPCrosstabDef* x = shown ? CrosstabFindObject(shown) : nullptr;
    if (!x || !text) return 1;
    const std::u16string columns = list == RPCrosstabList::Columns ? text : text_of(x->columns) ? text_of(x->columns) : u"";
    const std::u16string rows = list == RPCrosstabList::Rows ? text : text_of(x->rows) ? text_of(x->rows) : u"";
    const std::u16string values = list == RPCrosstabList::Values ? text : text_of(x->values) ? text_of(x->values) : u"";
    if (redefine(c, columns.c_str(), rows.c_str(), values.c_str())) return 1;
    if (RPCrosstabDef* now = CrosstabFindObject(shown)) now->changed = 1;
    return 0;
  }
  std::int16_t DynamicOn(RPRequestContext* c) override {
    RPInstance* shown = c ? (c->crosstab ? c->crosstab : c->instance) : nullptr;
    RPCrosstabDef* x = shown ? CrosstabFindObject(shown) : nullptr;
    if (!x || x->dynamic) return 1;
    return redefine(c, text_of(x->columns), text_of(x->rows), text_of(x->values));
  }
  void ReleaseSource(RPInstance* replaced) override { CrosstabDestroyHiddenSource(replaced); }
};

CrosstabChanges g_changes;

}  // namespace

void rpInstallCrosstabChanges() { rpSetCrosstabChanges(&g_changes); }
