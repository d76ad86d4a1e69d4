// The exported crosstab definitions: generation, compile, window and the
// Modify texts of the new report.
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtheader.h"
#include "engine/styles/crosstab/rpxtheadertext.h"
#include "engine/styles/crosstab/rpxtrebuild.h"
#include "engine/styles/crosstab/rpxtsections.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"

namespace {

// How the new report of a build is made: a first definition, or a rebuild
// that carries the current report's formats (and, dynamic, names) over.
struct Generation {
  bool dynamic;
  const CrosstabChangeModel* model;  // rebuild only
  std::uint32_t styleBits;           // window style bits added to WS_POPUP
};

// The new report of a computed build: its window, or 0.
void* make_report(RPInstance* source, CrosstabBuild* b, const Generation& how, RPInstance** newInstance) {
  CrosstabGeneration generation;
  char16_t error[256];
  CrosstabCarryOver carry{};
  if (how.model) {
    carry.modelInstance = how.model->instance;
    carry.oldRowCount = how.model->oldRowCount;
    carry.oldValueCount = how.model->oldValueCount;
    carry.keepNames = how.dynamic;
  }
  char16_t* syntax = CrosstabGenerateSyntax(source, b, &generation, error, how.model ? &carry : nullptr);
  if (!syntax) return nullptr;
  // The compiler does not read the htmltable statement yet: the report is
  // compiled without it (it is the generated text's last line).
  const std::u16string text(syntax);
  const std::size_t html = text.rfind(u"\r\nhtmltable(");
  if (html != std::u16string::npos) syntax[html] = 0;
  char16_t compileError[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* n = rpCompile(syntax, compileError, source->session, 0);
  kvstg_fee(source->storage, syntax);
  if (!n) return nullptr;
  void* window =
      rpCreateWindow(nullptr, u"", kvp::WS_POPUP | how.styleBits, 0, 0, 0, 0, nullptr, 0, nullptr, n);
  if (!window) {
    rpFree(n);
    return nullptr;
  }
  // the row columns by the names the new table gave them
  std::vector<std::u16string> names;
  std::vector<const char16_t*> rowNames;
  for (std::int32_t i = 0; i < b->rowColumnCount; ++i) {
    const bool has = n->dataTable && i + 1 < n->dataTable->columnCount && n->dataTable->columns[i + 1].name;
    names.push_back(has ? n->dataTable->columns[i + 1].name : generation.rowNames[static_cast<std::size_t>(i)]);
  }
  for (const std::u16string& s : names) rowNames.push_back(s.c_str());
  b->syntaxLength = 0;
  if (b->syntax) b->syntax[0] = 0;
  CrosstabWriteSparse(b, rowNames.data());
  CrosstabWriteSort(b, rowNames.data());
  // A rebuilt dynamic report says so in its style string already.
  if (!how.dynamic) {
    CrosstabWriteData(b);
  } else if (!how.model) {
    CrosstabWriteDynamic(b);
  }
  // A rebuild takes the code tables of the current columns before the
  // Modify text is applied.
  if (how.model) CrosstabCopyCodeTables(how.model->instance, n, b);
  if (b->syntax && n->report) {
    if (char16_t* failed = rpModifyApply(n->report, b->syntax)) kvstg_fee(n->storage, failed);
  }
  CrosstabInstallHeaderTexts(n, b, how.dynamic);
  if (!how.model) CrosstabCopyCodeTables(source, n, b);
  // The template marks and the upper header texts go by the grid column
  // list, which the window made.
  CrosstabMarkSourceObjects(n, b);
  CrosstabPlaceHeaderTexts(n, b, how.dynamic);
  CrossTabCleanupHeader(source, b);
  if (n->report) n->report->Prepare();
  if (newInstance) *newInstance = n;
  return window;
}

// The crosstab object of a rebuilt instance with the model's lists in place
// of its own (which are freed); none without one.
RPCrosstabDef* take_model_lists(RPInstance* r, CrosstabChangeModel* m) {
  RPCrosstabDef* x = CrosstabFindObject(r);
  if (!x || !m) return nullptr;
  RPAttrValue** lists[] = {&x->columns, &x->rows, &x->values};
  RPAttrValue** given[] = {&m->newColumns, &m->newRows, &m->newValues};
  for (std::size_t i = 0; i < 3; ++i) {
    if (*lists[i]) rpExprFree(r, *lists[i]);
    *lists[i] = *given[i];
    *given[i] = nullptr;
  }
  return x;
}

bool has_lists(const RPCrosstabDef* x) { return x->columns && x->rows && x->values; }

// The 0x400 style bit of the instance's window, which the new window takes.
std::uint32_t kept_style(const RPInstance* r) {
  if (!r->window) return 0;
  return static_cast<std::uint32_t>(kvp::usr::get_window_long(static_cast<kvp::HWND>(r->window), kvp::GWL_STYLE)) &
         0x400u;
}

}  // namespace

void CrosstabWarn(RPInstance* r, std::int32_t id) {
  constexpr std::uint32_t kWarningBox = 0x2030;  // exclamation icon, task-modal
  if (!r || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return;
  char16_t* text = rpLoadMessage(r->storage, nullptr, id);
  char16_t* title = r->messageTitle && *r->messageTitle ? nullptr : rpLoadMessage(r->storage, nullptr, 159);
  kvp::usr::message_box(r->window, text ? text : u"", title ? title : r->messageTitle, kWarningBox);
  if (text) kvstg_fee(r->storage, text);
  if (title) kvstg_fee(r->storage, title);
}

void* rpCrosstabDef(RPInstance* instance, RPInstance** newInstance) {
  if (newInstance) *newInstance = nullptr;
  if (!instance || !instance->report) return nullptr;
  CrosstabBuild* b = CrosstabDefineStatic(instance);
  if (!b) return nullptr;
  void* window = make_report(instance, b, Generation{false, nullptr, 0}, newInstance);
  if (b->truncated) CrosstabWarn(instance, 102);
  CrosstabBuildEnd(b);
  return window;
}

void* rpCrosstabDefDynamic(RPInstance* instance, RPInstance** newInstance) {
  if (newInstance) *newInstance = nullptr;
  if (!instance || !instance->report) return nullptr;
  CrosstabBuild* b = CrosstabDefineDynamic(instance);
  if (!b) return nullptr;
  void* window = make_report(instance, b, Generation{true, nullptr, 0}, newInstance);
  CrosstabBuildEnd(b);
  return window;
}

void* CrosstabRegenerateSyntax(RPInstance* instance, CrosstabBuild* b, RPInstance** newInstance,
                               const CrosstabChangeModel* model, bool dynamic) {
  if (!instance || !b || !model || !model->instance) return nullptr;
  return make_report(instance, b, Generation{dynamic, model, kept_style(instance)}, newInstance);
}

void* rpCrosstabModifyStatic(RPInstance* instance, RPInstance** newInstance, CrosstabChangeModel* model,
                             RPDataTable* sourceTable) {
  if (newInstance) *newInstance = nullptr;
  if (!instance || !instance->report) return nullptr;
  RPCrosstabDef* x = take_model_lists(instance, model);
  if (!x) return nullptr;
  RPDataTable* own = instance->dataTable;
  if (sourceTable) instance->dataTable = sourceTable;
  const RPDataBuffer* rows = instance->dataTable ? instance->dataTable->primaryBuffer : nullptr;
  CrosstabBuild* b = rows && rows->rowCount > 0 && has_lists(x) ? CrosstabDefineStatic(instance, u"CrosstabModifyStatic")
                                                               : nullptr;
  instance->dataTable = own;
  if (!b) return nullptr;
  void* window = CrosstabRegenerateSyntax(instance, b, newInstance, model, false);
  if (b->truncated) CrosstabWarn(instance, 102);
  CrosstabBuildEnd(b);
  return window;
}

void* rpCrosstabModifyDynamic(RPInstance* instance, RPInstance** newInstance, CrosstabChangeModel* model,
                              RPDataTable* sourceTable) {
  if (newInstance) *newInstance = nullptr;
  if (!instance || !instance->report) return nullptr;
  RPCrosstabDef* x = take_model_lists(instance, model);
  if (!x) return nullptr;
  x->dynamic = 1;
  // The lists name the source columns: the template group is made over them.
  RPDataTable* own = instance->dataTable;
  if (sourceTable) instance->dataTable = sourceTable;
  CrosstabBuild* b = has_lists(x) ? CrosstabDefineDynamic(instance, u"CrosstabModifyDynamic") : nullptr;
  instance->dataTable = own;
  if (!b) return nullptr;
  void* window = CrosstabRegenerateSyntax(instance, b, newInstance, model, true);
  RPInstance* n = newInstance ? *newInstance : nullptr;
  RPDataTable* t = n ? n->dataTable : nullptr;
  if (t && !t->retrieveText && own && own->retrieveText)
    t->retrieveText = kvstg_strdup(n->storage, own->retrieveText, n->pool);
  CrosstabBuildEnd(b);
  return window;
}
