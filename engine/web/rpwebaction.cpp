// The post-back of a generated page: its context applied to the report,
// then its action performed (paging, row insertion and deletion, query
// mode, sort, retrieve, update).
#include <algorithm>
#include <cstring>

#include "base/dbi/dbi.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/rpsort.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpwebcontext.h"
#include "engine/web/rpwebsign.h"
#include "platform/user/user.h"

namespace {

// The actions, sorted; the position is the action's id.
constexpr const char16_t* kActions[] = {
    u"APPENDROW", u"CURRENTCOL", u"CURRENTROW", u"DELETEROW", u"INSERTROW", u"MODIFYROW", u"MODIFYROWF", u"PAGEFIRST",
    u"PAGELAST", u"PAGENEXT", u"PAGEPRIOR", u"QUERY", u"QUERYCLEAR", u"QUERYMODEON", u"QUERYSORT", u"QUERYSORTON",
    u"RETRIEVE", u"ROW", u"SELECTROW", u"SORT", u"SORTSTRING", u"UNMODIFYROW", u"UPDATE"};
enum Action {
  kAppendRow, kCurrentCol, kCurrentRow, kDeleteRow, kInsertRow, kModifyRow, kModifyRowF, kPageFirst, kPageLast,
  kPageNext, kPagePrior, kQuery, kQueryClear, kQueryModeOn, kQuerySort, kQuerySortOn, kRetrieve, kRow, kSelectRow,
  kSort, kSortString, kUnmodifyRow, kUpdate, kNone = -1,
};

// The notification that tells the owner of a posted action before it is
// performed, and the bit of the second event word by which the owner asks
// for it.
constexpr std::int16_t kHtmlContextApplied = 3072;
constexpr int kHtmlContextAppliedBit = 21;

// Switches the control window's redrawing off or on (a window-less report
// has none).
void set_redraw(const RPInstance* r, bool on) {
  if (r->window) kvp::usr::send_message(static_cast<kvp::HWND>(r->window), kvp::WM_SETREDRAW, on ? 1 : 0, 0);
}

int action_of(const char16_t* name) {
  if (!name) return kNone;
  std::u16string upper(name);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  for (int i = 0; i < static_cast<int>(sizeof kActions / sizeof kActions[0]); ++i)
    if (upper == kActions[i]) return i;
  return kNone;
}

void replace_text(RPInstance* r, char16_t** slot, const char16_t* text) {
  if (*slot) kvstg_fee(r->storage, *slot);
  *slot = text ? kvstg_strdup(r->storage, text, r->pool) : nullptr;
}

bool allows_edits(const RPInstance* r) { return r->dataTable && r->dataTable->columnCount > 1; }

// Whether the page of that generation was posted to the instance before.
bool posted_before(const RPHtmlGenRuntime* p, std::uint32_t generation) {
  if (generation <= p->postedFloor) return true;  // the floor starts at 0
  const std::uint32_t* end = p->postedGenerations + p->postedCount;
  return std::find(p->postedGenerations, end, generation) != end;
}

// Keeps the page's generation as posted; when the list is full its oldest
// one is dropped and raises the floor.
void keep_posted(RPHtmlGenRuntime* p, std::uint32_t generation) {
  constexpr std::uint32_t kept = sizeof p->postedGenerations / sizeof p->postedGenerations[0];
  if (p->postedCount == kept) {
    std::uint32_t* oldest = std::min_element(p->postedGenerations, p->postedGenerations + kept);
    p->postedFloor = std::max(p->postedFloor, *oldest);
    *oldest = p->postedGenerations[--p->postedCount];
  }
  p->postedGenerations[p->postedCount++] = generation;
}

KvDbRequest* transaction_of(const RPInstance* r) {
  const RPDataTable* t = r->dataTable;
  if (!t) return nullptr;
  return static_cast<KvDbRequest*>(t->retrieveTransaction ? t->retrieveTransaction : t->transaction);
}

}  // namespace

std::int32_t rpApplyHTMLContext(RPRowpane* report, const char16_t* text, std::int32_t* actionRow,
                                std::u16string* actionArgument, bool* hasArgument, bool* offeredEdits) {
  RPInstance* r = report ? report->instance : nullptr;
  RPHtmlGenRecord* h = rpHtmlGenRecord(r);
  if (!h) return -5;
  // Only a context that a page of this installation carries is applied,
  // and of what the browser appended only the changes of columns the page
  // offered for edit.
  std::u16string written;
  std::u16string_view appended;
  if (!text || !rpWebContextVerify(text, &written, &appended)) return -5;
  RPHTMLRPContext context(r->storage);
  if (!context.ParsePosted(written, appended) || !context.ChangesStayInEditColumns()) return -5;
  // A page that offered nothing for edit (no input form, read-only or
  // display-only) inserts and deletes no rows either.
  const bool editable = !context.editColumns.empty();
  if (offeredEdits) *offeredEdits = editable;
  if (!editable)
    for (const RPContextAction& a : context.changeActions)
      if (a.kind == RP_CONTEXT_INSERT || a.kind == RP_CONTEXT_DELETE) return -2;
  RPHtmlGenRuntime* p = h->runtime;
  // A page is posted once: the same post again would repeat its changes.
  // Pages are numbered from 1; a context that names no page (0) is kept
  // nowhere.
  const auto generation = static_cast<std::uint32_t>(context.stateNumber);
  if (generation != 0) {
    if (posted_before(p, generation)) return -5;
    keep_posted(p, generation);
  }
  std::int32_t failed = 0;
  // A page of an older generation carries state the instance no longer
  // has: it is applied again before the new changes.
  const bool older = static_cast<std::uint32_t>(context.stateNumber) != p->generation;
  if (older) {
    for (RPContextAction& a : context.stateActions)
      if ((failed = context.ApplyAction(r, a, nullptr)) != 0) break;
  }
  if (!failed) {
    for (RPContextAction& a : context.changeActions)
      if ((failed = context.ApplyAction(r, a, older ? &context.stateActions : nullptr)) != 0) break;
  }
  if (context.pageFirstRow != -1) p->pageFirstRow = p->previousPageFirstRow = context.pageFirstRow;
  if (context.currentRow != -1) {
    const std::int32_t column = context.currentColumn != -1 ? context.currentColumn : report->GetCurrentColumn();
    report->SetCurrentRowCol(context.currentRow + 1, column);
  } else if (context.currentColumn != -1) {
    report->SetCurrentRowCol(report->GetCurrentRow(), context.currentColumn);
  }
  if (actionRow) *actionRow = context.actionRow;
  if (actionArgument) *actionArgument = context.sortString;
  if (hasArgument) *hasArgument = context.hasSortString;
  p->xmlFirst = context.xmlFirst;
  p->xmlSecond = context.xmlSecond;
  p->xslMark = context.xslFlag;
  if (p->treeNodes) kvstg_fee(r->storage, p->treeNodes);
  p->treeNodes = nullptr;
  p->treeNodeCount = 0;
  if (!context.treeNodes.empty()) {
    const std::size_t bytes = context.treeNodes.size() * sizeof(std::int32_t);
    if (auto* nodes = static_cast<std::int32_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool))) {
      std::memcpy(nodes, context.treeNodes.data(), bytes);
      p->treeNodes = nodes;
      p->treeNodeCount = static_cast<std::int32_t>(context.treeNodes.size());
    }
  }
  replace_text(r, &p->selectedNode, context.hasSelectedNode ? context.selectedNode.c_str() : nullptr);
  return failed;
}

std::int16_t rpSetHTMLAction(RPRowpane* report, const char16_t* action, const char16_t* context) {
  RPInstance* r = report ? report->instance : nullptr;
  RPHtmlGenRecord* h = rpHtmlGenRecord(r);
  if (!h) return -5;
  RPHtmlGenRuntime* p = h->runtime;
  if (p->pageSize == -1) {
    std::int32_t size = h->pageSize ? rpEvalLongAttr(r, h->pageSize) : 0;
    p->pageSize = size < 0 ? 0 : size;
  }
  const int id = action_of(action);
  std::int32_t result = 0;
  bool offeredEdits = true;
  if (id != kRetrieve && context && context[0]) {
    std::int32_t row = -1;
    std::u16string argument;
    bool hasArgument = false;
    result = rpApplyHTMLContext(report, context, &row, &argument, &hasArgument, &offeredEdits);
    if (result == 0) {
      p->actionRow = row;
      replace_text(r, &p->actionArgument, hasArgument ? argument.c_str() : nullptr);
    }
  }
  auto finish = [&](std::int32_t value) {
    replace_text(r, &p->actionArgument, nullptr);
    p->transformMark = 0;
    return static_cast<std::int16_t>(value);
  };
  if (!action || !action[0]) {
    p->transformMark = 0;
    return static_cast<std::int16_t>(result);
  }
  if (result != 0) return finish(result);
  // An owner that asks to be told of posted actions hears of each one, with
  // its text, before it is performed; its answer 1 refuses it.
  if (rpEventWanted(r, 2, kHtmlContextAppliedBit)) {
    replace_text(r, &p->postedAction, action);
    r->notifyArgs[0] = reinterpret_cast<std::intptr_t>(p->postedAction);
    bool gone = false;
    const std::int32_t answer = rpDeliverNotification(r, kHtmlContextApplied, true, &gone);
    if (gone) return -4;  // the owner destroyed the report: nothing is left to act on
    if (answer == 1) return finish(-4);
  }

  const std::int32_t rows = report->RowCount();
  const std::int32_t across = r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  const std::int32_t size = p->pageSize;
  const std::int32_t page = r->processing == 2 ? across : size * across;
  // Rows are added and removed only where the report and the posted page
  // allow edits.
  const bool rowsEditable = allows_edits(r) && offeredEdits;
  switch (id) {
    case kAppendRow: {
      if (!rowsEditable) return finish(-2);
      result = report->InsertRow(0, 0, 0);
      if (result > 0) {
        report->GroupCalc();
        report->ScrollToRow(result);
        const std::int32_t start = rows - size * across + 1;
        p->pageFirstRow = start <= 0 || size <= 0 ? 0 : start;
      }
      return finish(result);
    }
    case kDeleteRow: {
      if (!rowsEditable) return finish(-2);
      result = report->DeleteRow(p->actionRow + 1, 0);
      const std::int32_t now = report->RowCount();
      if (p->pageFirstRow > now - 1) p->pageFirstRow = now - 1;
      return finish(result);
    }
    case kInsertRow: {
      if (!rowsEditable) return finish(-2);
      result = report->InsertRow(p->actionRow + 1, 0, 0);
      if (result > 0) {
        report->GroupCalc();
        report->ScrollToRow(result);
      }
      return finish(result);
    }
    case kPageFirst:
      if (p->pageFirstRow != -1) p->pageFirstRow = 0;
      return finish(0);
    case kPageLast: {
      const std::int32_t start = rows - page;
      p->pageFirstRow = start <= 0 || size <= 0 ? 0 : start;
      return finish(0);
    }
    case kPageNext: {
      const std::int32_t start = p->pageFirstRow + page;
      if (start < rows) p->pageFirstRow = size <= 0 ? 0 : start;
      return finish(0);
    }
    case kPagePrior: {
      const std::int32_t start = p->pageFirstRow - page;
      p->pageFirstRow = start <= 0 || size <= 0 ? 0 : start;
      return finish(0);
    }
    case kQueryClear:
      rpWebModify(report, u"Rowpane.QueryClear = yes ");
      return finish(0);
    case kQueryModeOn:
      rpWebModify(report, (r->stateFlags & RP_STATE_QUERYMODE) ? u"Rowpane.QueryMode = 'no' " : u"Rowpane.QueryMode = 'yes' ");
      return finish(0);
    case kQuerySortOn: {
      rpWebModify(report, u"Rowpane.QueryMode = 'yes' ");
      const bool sorting = (r->optionFlags & RP_OPTION_QUERYSORT) != 0;
      rpWebModify(report, sorting ? u"Rowpane.QuerySort = no " : u"Rowpane.QuerySort = yes ");
      return finish(0);
    }
    case kRetrieve: {
      if (p->pageFirstRow == -1 || (r->stateFlags & RP_STATE_QUERYMODE)) return finish(0);
      result = report->Retrieve(nullptr, 0);
      KvDbRequest* t = transaction_of(r);
      if (t && report->RowCount() != 0) DBI_Commit(t);
      return finish(result);
    }
    case kSort: {
      // The posted criteria name columns only: an expression would run
      // whatever functions the browser put in it.
      const char16_t* criteria = p->actionArgument ? p->actionArgument : u"";
      if (!tblIsSimpleSortSpec(r->dataTable, criteria)) return finish(-5);
      if (report->SetSort(criteria) < 0) return finish(0);
      // The rows move and the groups are made again unseen; the control
      // draws once, afterwards, whatever the sort gave.
      set_redraw(r, false);
      result = report->Sort();
      report->GroupCalc();
      set_redraw(r, true);
      return finish(result);
    }
    case kUpdate: {
      if (!allows_edits(r)) return finish(-2);
      if (r->stateFlags & RP_STATE_QUERYMODE) return finish(0);
      const RPDataTable* t = r->dataTable;
      if (!t->updateTable || !t->updateTable[0] || t->updateTable[0] == u'?') return finish(-2);
      report->AcceptText(0);
      const std::int32_t updated = report->Update(0, 0);
      KvDbRequest* transaction = transaction_of(r);
      if (updated < 0) {
        if (transaction) DBI_RollBack(transaction);
        return finish(updated);
      }
      if (transaction) DBI_Commit(transaction);
      const std::int32_t start = p->pageFirstRow;
      report->Retrieve(nullptr, 0);
      if (transaction && report->RowCount() != 0) DBI_Commit(transaction);
      p->pageFirstRow = start;
      return finish(1);
    }
    default: return finish(-5);
  }
}
