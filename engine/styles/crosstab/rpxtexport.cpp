// The exported crosstab definitions: generation, compile, window and the
// Modify texts of the new report.
#include <string>
#include <vector>

#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/expr/util/rpmessage.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtheader.h"
#include "engine/styles/crosstab/rpxtsections.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"

namespace {

// The new report of a computed build: its window, or 0.
void* make_report(RPInstance* source, CrosstabBuild* b, bool dynamic, RPInstance** newInstance) {
  CrosstabGeneration generation;
  char16_t error[256];
  char16_t* syntax = CrosstabGenerateSyntax(source, b, &generation, error);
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
  void* window = rpCreateWindow(nullptr, u"", kvp::WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, n);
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
  if (dynamic) {
    CrosstabWriteDynamic(b);
  } else {
    CrosstabWriteData(b);
  }
  if (b->syntax && n->report) {
    if (char16_t* failed = rpModifyApply(n->report, b->syntax)) kvstg_fee(n->storage, failed);
  }
  CrosstabInstallHeaderTexts(n, b, dynamic);
  CrosstabCopyCodeTables(source, n, b);
  CrossTabCleanupHeader(source, b);
  if (n->report) n->report->Prepare();
  if (newInstance) *newInstance = n;
  return window;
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
  void* window = make_report(instance, b, false, newInstance);
  if (b->truncated) CrosstabWarn(instance, 102);
  CrosstabBuildEnd(b);
  return window;
}

void* rpCrosstabDefDynamic(RPInstance* instance, RPInstance** newInstance) {
  if (newInstance) *newInstance = nullptr;
  if (!instance || !instance->report) return nullptr;
  CrosstabBuild* b = CrosstabDefineDynamic(instance);
  if (!b) return nullptr;
  void* window = make_report(instance, b, true, newInstance);
  CrosstabBuildEnd(b);
  return window;
}
