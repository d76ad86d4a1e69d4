// The crosstab style's report object.
#include "engine/styles/crosstab/rpxtclass.h"

#include <algorithm>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rpreportclass.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/definition/util/rputil.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtheaderpath.h"
#include "engine/styles/crosstab/rpxtsource.h"
#include "platform/file/file.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"

namespace {

// Column numbers start at 1 here: slot 0 is refused, so with a columnCount of 5 the numbers 1 to 4
// are accepted. Every other number, and an instance without a table, gives null.
const RPColumnInfo* column_of(const RPInstance* r, std::int16_t column) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->columns || column < 1 || column >= t->columnCount) return nullptr;
  return &t->columns[column];
}

// A kept source table shares its SELECT text with the crosstab's own table
// (which may have replaced it meanwhile): the text is never the source's.
void FreeSource(RPInstance* r, RPDataTable* source) {
  source->retrieveText = nullptr;
  CrosstabFreeTable(r, source, {r->dataTable});
}

RPRowpane* make_report(RPInstance* instance) { return new RPCrosstabReport(instance); }

// Widens char by char, which is right only for ASCII; the callers below pass decimal numbers.
std::u16string narrow(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs during static initialisation, so the maker is registered without an explicit call; the
// variable exists only for that side effect.
[[maybe_unused]] const bool g_installed = (rpSetCrosstabReportMaker(make_report), true);

}  // namespace

// A column out of range reaches the matcher as null, never as a stray element of the array.
std::int32_t RPCrosstabReport::MatchColumn(std::int16_t column, std::int16_t valueIndex) {
  return CrosstabMatchColumn(column_of(instance, column), valueIndex) ? 1 : 0;
}

std::int32_t RPCrosstabReport::MatchColumnHeader(std::int16_t column, std::int16_t valueIndex, std::int16_t level,
                                                 const char16_t* text) {
  return CrosstabMatchColumnHeader(column_of(instance, column), valueIndex, level, text) ? 1 : 0;
}

// Without an "@" the result is the caller's own text, null included; otherwise it is a new string
// in the instance's pool. A caller cannot tell which it got, so it must neither write to the
// result nor free it.
char16_t* RPCrosstabReport::ExpandValueName(const char16_t* value, const char16_t* text) {
  if (!text || !std::char_traits<char16_t>::find(text, std::char_traits<char16_t>::length(text), u'@'))
    return const_cast<char16_t*>(text);
  if (!instance) return nullptr;
  const std::u16string expanded = CrosstabExpandValueName(value, text);
  return kvstg_strdup(instance->storage, expanded.c_str(), instance->pool);
}

namespace {
// These hooks are constant-initialised to null, which happens before any dynamic initialiser runs.
// A setter called from another file's static initialiser is therefore not overwritten later.
CrosstabCalculator g_calculator = nullptr;
CrosstabCloneModifier g_cloneModifier = nullptr;
CrosstabBorrowReleaser g_borrowReleaser = nullptr;
}  // namespace

// Hands back the former hook so that a caller can put it back, as the two setters below do.
CrosstabBorrowReleaser CrosstabSetBorrowReleaser(CrosstabBorrowReleaser releaser) {
  const CrosstabBorrowReleaser previous = g_borrowReleaser;
  g_borrowReleaser = releaser;
  return previous;
}

void RPCrosstabReport::ReleaseBorrowed() {
  if (!instance || !g_borrowReleaser) return;
  // A clone that a Modify destroyed meanwhile has no object any more.
  for (const auto& [from, made] : clones)
    if (FindGob(made)) g_borrowReleaser(instance, made);
}

CrosstabCloneModifier CrosstabSetCloneModifier(CrosstabCloneModifier modifier) {
  const CrosstabCloneModifier previous = g_cloneModifier;
  g_cloneModifier = modifier;
  return previous;
}

// With a clone given, only that one is changed, and only if it has a definition. With null, the
// method calls itself for each living clone of the template: with pairs A-1, B-2, A-3 and template
// A, clones 1 and 3 are changed.
void RPCrosstabReport::ModifyGob(RPGob* clone, RPObjectDef* templ, RPGob* shareFrom) {
  (void)shareFrom;  // every clone takes its own copies
  if (!instance || !templ || !g_cloneModifier) return;
  if (clone) {
    if (clone->definition) g_cloneModifier(instance, clone->definition, templ);
    return;
  }
  RPGob* first = nullptr;
  for (const auto& [from, made] : clones) {
    if (from != templ) continue;
    RPGob* object = FindGob(made);
    if (!object) continue;
    ModifyGob(object, templ, first);
    if (!first) first = object;
  }
}

CrosstabCalculator CrosstabSetCalculator(CrosstabCalculator calculator) {
  const CrosstabCalculator previous = g_calculator;
  g_calculator = calculator;
  return previous;
}

// The calculator has to install the result table itself; CrosstabCalcData does so by coming back
// through InstallResultTable.
void RPCrosstabReport::CalcData(RPDataTable* result) {
  RPInstance* r = instance;
  if (!r || !result) return;
  if (g_calculator) {
    g_calculator(r, result);
    return;
  }
  // Nothing here can make the crosstab: its table stays empty, and says so.
  InstallResultTable(result, 0);
  // Takes the instance and not a table, so it has to follow the installation.
  tblEmptyTable(r, 0);
  if (!(r->optionFlags & RP_OPTION_NOUSERPROMPT)) {
    char16_t* text = rpLoadMessage(r->storage, nullptr, 100);
    kvp::usr::message_box(r->window, text ? text : u"", r->messageTitle, 0x2030);
    if (text) kvstg_fee(r->storage, text);
  }
}

RPDataTable* RPCrosstabReport::RetrieveSource() { return CrosstabRetrieveSource(this); }

void RPCrosstabReport::GetStyleMessage(const char16_t* text) {
  RPInstance* r = instance;
  if (!r || !text) return;
  std::u16string shown(text);
  // A text of 300 characters is shown as its first 255.
  if (shown.size() > 255) shown.resize(255);
  const char16_t* const previous = r->messageText;
  // The pointer leads into a local string and is valid only during the notification, so the former
  // text is put back before the string goes.
  r->messageText = shown.c_str();
  RPNotifyArgs args;
  rpNotifyOwner(r, RP_NOTIFY_MESSAGE_TEXT, &args);
  // The owner may destroy the instance while it is notified; r must not be touched then.
  if (!rpInstanceLost(r)) r->messageText = previous;
}

// False means only that the instance is gone and the caller must stop at once. A missing report or
// message text counts as success.
bool CrosstabProgress(RPInstance* r, std::int32_t id) {
  if (!r || !r->report) return true;
  char16_t* text = rpLoadMessage(r->storage, nullptr, id);
  if (!text) return true;
  r->report->GetStyleMessage(text);
  // The text is not freed on this way out, because r and its storage can no longer be read.
  if (rpInstanceLost(r)) return false;
  kvstg_fee(r->storage, text);
  return true;
}

namespace {

RPCrosstabReport* crosstab_of(RPInstance* r) { return r ? dynamic_cast<RPCrosstabReport*>(r->report) : nullptr; }

// The source the crosstab holds, which holds it back (none when the source
// is the crosstab itself).
RPCrosstabReport* held_source(RPInstance* r) {
  auto* source = static_cast<RPInstance*>(r->crosstabSource);
  return source && source != r ? crosstab_of(source) : nullptr;
}

}  // namespace

// Keeps both directions of the link in step. The old source loses its back pointer first, while
// crosstabSource still leads to it. The old source is not destroyed here; that stays with the
// caller.
void CrosstabSetSource(RPInstance* r, RPInstance* source) {
  if (!r) return;
  if (RPCrosstabReport* old = held_source(r)) old->sourceOf = nullptr;
  r->crosstabSource = source;
  if (RPCrosstabReport* made = held_source(r)) made->sourceOf = r;
}

RPCrosstabReport::~RPCrosstabReport() {
  RPInstance* r = instance;
  // A hidden source that goes first leaves its crosstab, which would read
  // it again as it went itself; a crosstab that goes first lets its source
  // go.
  if (RPInstance* crosstab = sourceOf; crosstab && crosstab->crosstabSource == r) {
    if (RPCrosstabReport* report = crosstab_of(crosstab)) {
      // Borrowed parts go back while this source still exists; the emptied clone list then leaves
      // a later ReleaseBorrowed nothing to do.
      report->ReleaseBorrowed();
      report->clones.clear();
    }
    crosstab->crosstabSource = nullptr;
  }
  sourceOf = nullptr;
  // Destroying the window below can run the source's own destructor. With its back pointer
  // cleared, that destructor does not reach back into this half-destroyed report.
  if (RPCrosstabReport* source = r ? held_source(r) : nullptr) source->sourceOf = nullptr;
  if (!r || !r->storage) return;
  // The hidden source instance (the dynamic crosstab's template) goes with
  // the crosstab: its window's end destroys it.
  if (auto* hidden = static_cast<RPInstance*>(r->crosstabSource)) {
    if (hidden != r) ReleaseBorrowed();
    // Unlinked before the window is destroyed, so code run by that destruction finds no source
    // here.
    r->crosstabSource = nullptr;
    auto* window = hidden != r ? static_cast<kvp::HWND>(hidden->window) : nullptr;
    if (window && kvp::usr::is_window(window)) kvp::usr::destroy_window(window);
  }
  // The kept source can also be the current table, as after CrosstabLoadSavedSource; it is then
  // not freed here.
  if (sourceTable && sourceTable != r->dataTable) FreeSource(r, sourceTable);
  sourceTable = nullptr;
  if (storageName) {
    kvp::file::delete_file(storageName);
    kvstg_fee(r->storage, storageName);
    storageName = nullptr;
  }
}

void RPCrosstabReport::ReleaseRows() {
  if (instance) CrosstabReleaseRows(instance, instance->dataTable);
}

void RPCrosstabReport::FreeTable() {
  RPInstance* r = instance;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  ReleaseRows();
  // Detached before it is freed, so the instance never points to a freed table.
  r->dataTable = nullptr;
  CrosstabFreeTable(r, t, {installing_, sourceTable});
  // Without this the destructor or the next installation would free the same table again.
  if (sourceTable == t) sourceTable = nullptr;
}

// Names the entry by the place of the report in its outer report: found in the third row as object
// 7, with qualified name "a" and no path, it gives "crossnest_3_7_a". A report not found in an
// outer one gets "data".
std::u16string CrosstabSourceEntryName(RPInstance* r) {
  RPInstance* master = r ? r->outerInstance : nullptr;
  const RPDataBuffer* rows = master && master->dataTable ? master->dataTable->primaryBuffer : nullptr;
  RPReportStoreServices& services = rpReportStoreServices();
  constexpr std::int32_t kMaxNested = 64;
  RPReportStoreServices::Nested nested[kMaxNested];
  for (std::int32_t row = 0; rows && row < rows->rowCount; ++row) {
    // The count returned may exceed the array, so it is cut to the entries that were filled.
    const std::int32_t n = std::min(services.NestedReports(master, RP_BUFFER_PRIMARY, row, nested, kMaxNested),
                                    kMaxNested);
    for (std::int32_t i = 0; i < n; ++i) {
      if (nested[i].instance != r) continue;
      std::u16string name = u"crossnest_" + narrow(std::to_string(row + 1)) + u"_" +
                            narrow(std::to_string(nested[i].objectNumber));
      if (nested[i].qualifiedName) name += u"_" + std::u16string(nested[i].qualifiedName);
      if (nested[i].qualifiedPath) name += u"_" + std::u16string(nested[i].qualifiedPath);
      return name;
    }
  }
  return u"data";
}

// With discard the current table is freed and replaced. Without it the table becomes the kept
// source: its rows are saved to the temporary file, then released, and only then is the new table
// made current.
void RPCrosstabReport::InstallResultTable(RPDataTable* table, std::int32_t discard) {
  RPInstance* r = instance;
  if (!r) return;
  if (r->dataTable) r->dataTable->currentColumn = -1;
  if (discard) {
    // Set only while FreeTable runs, which passes it on to CrosstabFreeTable.
    installing_ = table;
    FreeTable();
    installing_ = nullptr;
    r->dataTable = table;
    return;
  }
  // The first installation only leaves its mark; from the second on, the recalculated flag is set
  // or cleared each time.
  if (!hasSourceRecord) {
    hasSourceRecord = true;
  } else if (r->crosstabSource && sourceFlag == 0) {
    crosstabFlags |= RP_CROSSTAB_RECALCULATED;
  } else {
    crosstabFlags &= ~RP_CROSSTAB_RECALCULATED;
  }
  // The flag counts for one installation only.
  sourceFlag = 0;
  // The source table of the previous calculation is done with.
  if (sourceTable && sourceTable != r->dataTable && sourceTable != table) FreeSource(r, sourceTable);
  // After CrosstabLoadSavedSource both pointers are already the same table, which the test above
  // spares from being freed.
  sourceTable = r->dataTable;
  // The file is created once, used again by later installations and deleted by the destructor.
  if (!storageName) {
    storageName = rpGetTempFileName(r);
    RPStorage* root = nullptr;
    if (storageName && kvp::SUCCEEDED(rpStgCreateFile(storageName, RP_STG_CREATE, 0, &root))) {
      root->Commit(kvp::STGC_DEFAULT);
      root->Release();
    }
  }
  // Remembered because CrosstabRebuildFromSource reads the rows back under this name.
  savedEntry = CrosstabSourceEntryName(r);
  if (storageName && sourceTable) {
    // The rows saved are the current table's own: the writer's road for a
    // shown crosstab, which writes the kept source's rows instead, is not
    // the one taken here.
    const std::int16_t processing = r->processing;
    r->processing = 0;
    rpSaveDataEntry(storageName, r, savedEntry.c_str());
    r->processing = processing;
  }
  // Works on the current table, still the source at this point: any earlier and the rows would be
  // gone before they were saved, any later and the new table would lose its own.
  ReleaseRows();
  r->dataTable = table;
}
