/*
 * Answers questions about a report instance from its own records and passes the rest to hooks kept
 * in file-level pointers. Callers go through rpInstanceServices(), which yields the installed
 * object or, while none is installed, the static engine-level one. The engine class reads
 * aggregate runs from object definitions and sends column matching to the report object, while the
 * base methods read column definitions, walk the bands and call the editor, query, blob and ink
 * hooks. Each hook is tested before it is called, so an absent one gives a neutral result: nothing
 * done, null, false, or a refused criterion.
 */
#include "engine/definition/util/rpinstservices.h"

#include <mutex>

#include "base/containers/shhash.h"
#include "base/format/shformat.h"
#include "base/seams/seams.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rptreereset.h"
#include "platform/user/user.h"

namespace {

// Serves as both callback and switch: while it is null, HasTreeNodeTable answers false even for an
// instance that has a tree.
RPTreeNodeReset g_treeReset = nullptr;
KV_SEAM_REGISTER_ONE(g_treeNodeResetRegistration, "rpSetTreeNodeReset", "treeNodeReset", g_treeReset == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

}  // namespace

// A crosstab object's aggregates are the run its calculation keeps in the
// object's two style words (first, end; none while it keeps none), a graph
// or OLE object's the run its values or target list registered.
bool RPEngineInstanceServices::AggregateRun(RPInstance* r, RPObjectDef* object, std::int16_t* first,
                                            std::int16_t* end) {
  // On every false return the two outputs are left unwritten, so a caller must test the result
  // before reading them.
  if (!r || !object) return false;
  if (object->kind == RP_GOB_OLE) {
    const auto* o = static_cast<const RPOleDef*>(object);
    // The end is exclusive, so first 3 and end 5 name aggregates 3 and 4, and equal values mean an
    // empty run. The upper bound keeps the narrowing to 16 bits below from wrapping.
    if (o->aggregateEnd <= o->aggregateFirst || o->aggregateEnd > 32767) return false;
    *first = static_cast<std::int16_t>(o->aggregateFirst);
    *end = static_cast<std::int16_t>(o->aggregateEnd);
    return true;
  }
  if (object->kind == RP_GOB_GRAPH) {
    const auto* g = static_cast<const RPGraphDef*>(object);
    if (g->aggregateEnd <= g->aggregateFirst || g->aggregateFirst < 0) return false;
    *first = g->aggregateFirst;
    *end = g->aggregateEnd;
    return true;
  }
  if (object->kind != RP_GOB_CROSSTAB) return false;
  const auto* x = static_cast<const RPCrosstabDef*>(object);
  // The style words are pointer-sized and hold plain indexes here, not addresses. They are
  // compared at full width before narrowing: 4 and 7 give the run 4 to 6, while two zero words
  // fail the first test and give none.
  const auto from = reinterpret_cast<std::intptr_t>(x->style104);
  const auto to = reinterpret_cast<std::intptr_t>(x->style108);
  if (to <= from || from < 0 || to > 32767) return false;
  *first = static_cast<std::int16_t>(from);
  *end = static_cast<std::int16_t>(to);
  return true;
}

// A graph of the page range shows the current page.
bool RPEngineInstanceServices::GraphPageDependent(RPInstance* r, const RPObjectDef* graph) {
  return r && graph && graph->kind == RP_GOB_GRAPH && static_cast<const RPGraphDef*>(graph)->range < 0;
}

// The crosstab style's class answers through the report object's style
// hooks; every other report matches nothing.
bool RPEngineInstanceServices::MatchColumn(RPInstance* r, std::int32_t column, std::int16_t valueIndex) {
  // The hook takes a 16-bit column. Without the range test, column 32768 would reach it as -32768.
  if (!r || !r->report || column < 0 || column > 32767) return false;
  return r->report->MatchColumn(static_cast<std::int16_t>(column), valueIndex) != 0;
}

bool RPEngineInstanceServices::MatchColumnHeader(RPInstance* r, std::int32_t column, std::int16_t valueIndex,
                                                 std::int16_t level, const char16_t* text) {
  if (!r || !r->report || column < 0 || column > 32767) return false;
  return r->report->MatchColumnHeader(static_cast<std::int16_t>(column), valueIndex, level, text) != 0;
}

// A report of the tree style keeps a node table.
bool RPEngineInstanceServices::HasTreeNodeTable(const RPInstance* r) { return g_treeReset && r && r->tree; }
// Unlike HasTreeNodeTable this does not look at r->tree, so the callback also runs for an instance
// whose tree is null.
void RPEngineInstanceServices::ResetTreeNodes(RPInstance* r) {
  if (g_treeReset && r) g_treeReset(r);
}

namespace {

RPEngineInstanceServices g_base;
RPInstanceServices* g_installed = nullptr;

// The process-wide fallback formats, compiled once.
struct DefaultFormats {
  // These sizes must match the capacities passed to the mask compilers in default_formats().
  char16_t number[64];
  char16_t dateTime[128];
  char16_t date[64];
  char16_t time[64];
};

// Compiles the masks on first use, with concurrent first callers waiting until all four are ready.
// A mask that fails to compile becomes an empty string and is not tried again, since the once flag
// is set either way. The buffers are static, so the pointers DefaultFormat hands out stay valid
// between calls.
const DefaultFormats& default_formats() {
  static DefaultFormats formats;
  static std::once_flag once;
  std::call_once(once, [] {
    if (shformatCmplNumericMask(formats.number, u"[GENERAL]", 64) != SHFORMAT_OK) formats.number[0] = 0;
    if (shformatCmplDateTimeMask(formats.dateTime, u"[SHORTDATE] [TIME]", 128) != SHFORMAT_OK) formats.dateTime[0] = 0;
    if (shformatCmplDateTimeMask(formats.date, u"[SHORTDATE]", 64) != SHFORMAT_OK) formats.date[0] = 0;
    if (shformatCmplDateTimeMask(formats.time, u"[TIME]", 64) != SHFORMAT_OK) formats.time[0] = 0;
  });
  return formats;
}

// Accepts a null band, so callers need not check for optional ones. The next link is read after
// the visit, so a visitor must not free or unlink the object it is given.
void visit_band(RPInstance* r, RPBand* band, void (*visit)(RPInstance*, RPGob*, void*), void* data) {
  if (!band) return;
  for (RPGob* g = band->first; g; g = g->next) {
    if (g->definition && g->definition->kind == RP_GOB_COLUMN) visit(r, g, data);
  }
}

// The kind test is what makes the downcast valid. The accessors below rely on the null result to
// answer 0 for anything that is not a column.
RPColumnDef* column_of(const RPGob* object) {
  RPObjectDef* d = object ? object->definition : nullptr;
  return d && d->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(d) : nullptr;
}

}  // namespace

// Returns the replaced callback so that a caller can put it back later.
RPTreeNodeReset rpSetTreeNodeReset(RPTreeNodeReset reset) {
  const RPTreeNodeReset previous = g_treeReset;
  g_treeReset = reset;
  return previous;
}

std::int16_t RPInstanceServices::TabSequence(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  return d ? d->tabSequence : 0;
}

// The value goes into the definition, not the placed object, and objects that are not columns are
// ignored.
void RPInstanceServices::SetTabSequence(RPGob* object, std::int16_t sequence) {
  if (RPColumnDef* d = column_of(object)) d->tabSequence = sequence;
}

std::int16_t RPInstanceServices::ColumnNumber(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  return d ? d->column : 0;
}

std::int32_t RPInstanceServices::RowOffset(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  return d ? d->rowInDetail : 0;
}

std::uint32_t RPInstanceServices::EditStyleFlags(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  return d ? d->editStyle : 0;
}

std::uint8_t RPInstanceServices::ColumnFlags(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  // The edit style shares its word with other bits, so it is masked before comparing. An ink
  // column gives 0x40, a rich text column 0x80 and any other 0; the two are never set together.
  const std::uint32_t kind = d ? d->editStyle & RP_EDIT_STYLE_MASK : 0;
  return static_cast<std::uint8_t>(kind == RP_EDIT_INKEDIT ? 0x40 : kind == RP_EDIT_RICHEDIT ? 0x80 : 0);
}

namespace {
// Only the pointer is kept, so the installed editor table must outlive its use. The query hooks
// below are copied by value instead, and their source may go away after the call.
const RPColumnEditorHooks* g_editorHooks = nullptr;
RPQueryModeHooks g_queryHooks{};
constexpr RPColumnEditorHooks kNoEditorHooks{};
constexpr RPQueryModeHooks kNoQueryHooks{};
KV_SEAM_REGISTER(g_editorRegistration, "rpSetColumnEditorHooks", RP_COLUMN_EDITOR_HOOKS,
                 g_editorHooks ? *g_editorHooks : kNoEditorHooks, kNoEditorHooks);
KV_SEAM_REGISTER(g_queryRegistration, "rpSetQueryModeHooks", RP_QUERY_MODE_HOOKS, g_queryHooks, kNoQueryHooks);
}  // namespace

void rpSetQueryModeHooks(const RPQueryModeHooks& hooks) { g_queryHooks = hooks; }
const RPQueryModeHooks& rpQueryModeHooks() { return g_queryHooks; }

std::int32_t RPInstanceServices::SetQueryCriteria(RPInstance* r, std::int32_t column, std::int32_t row,
                                                  const char16_t* text) {
  // Without a hook the answer is 1, which refuses the criterion; 0 would report it as valid.
  return g_queryHooks.setCriteria ? g_queryHooks.setCriteria(r, column, row, text) : 1;
}

void rpSetColumnEditorHooks(const RPColumnEditorHooks* hooks) { g_editorHooks = hooks; }

void RPInstanceServices::CreateEditor(RPInstance* r, RPGob* object) {
  if (g_editorHooks && g_editorHooks->createEditor) g_editorHooks->createEditor(r, object, 0);
}

void RPInstanceServices::InkEditSetup(RPInstance* r, RPGob* object) {
  if (g_editorHooks && g_editorHooks->inkEditSetup) g_editorHooks->inkEditSetup(r, object);
}

// Uses the same createEditor hook as CreateEditor, with the recreate argument 0 in both.
void RPInstanceServices::RichTextEdit(RPInstance* r, RPGob* object) {
  if (g_editorHooks && g_editorHooks->createEditor) g_editorHooks->createEditor(r, object, 0);
}

RPCodeTable* RPInstanceServices::BuildCodeTable(RPInstance* r, std::int32_t column) {
  return g_editorHooks && g_editorHooks->buildCodeTable ? g_editorHooks->buildCodeTable(r, column) : nullptr;
}

const char16_t* RPInstanceServices::DefaultFormat(const RPInstance*, RPFormatKind kind) {
  const DefaultFormats& f = default_formats();
  switch (kind) {
    case RPFormatKind::Number: return f.number;
    case RPFormatKind::DateTime: return f.dateTime;
    case RPFormatKind::Date: return f.date;
    case RPFormatKind::Time: return f.time;
  }
  return nullptr;
}

// Visits bands in a fixed order: background, headers, group headers, detail, group trailers,
// summary, footer, foreground. Trailers run from the last group back, so groups A and B give
// header A, header B, detail, trailer B, trailer A.
void RPInstanceServices::ForEachColumnObject(RPInstance* r, void (*visit)(RPInstance*, RPGob*, void*), void* data) {
  if (!r || !r->report || !visit) return;
  RPRowpane* report = r->report;
  visit_band(r, report->background, visit, data);
  for (RPHeaderBand* b = report->firstHeader; b; b = static_cast<RPHeaderBand*>(b->next)) visit_band(r, b, visit, data);
  for (RPGroup* g = report->firstGroup; g; g = g->next) visit_band(r, g->headerBand, visit, data);
  visit_band(r, report->detail, visit, data);
  for (RPGroup* g = report->lastGroup; g; g = g->prev) visit_band(r, g->trailerBand, visit, data);
  visit_band(r, report->summary, visit, data);
  visit_band(r, report->footer, visit, data);
  visit_band(r, report->foreground, visit, data);
}

// A miss in the name table is not final, as the report object is searched next. The name is used
// as given, with no case conversion here.
RPObjectDef* RPInstanceServices::FindObject(RPInstance* r, const char16_t* name) {
  if (!r || !name) return nullptr;
  if (r->nameTable) {
    if (auto* d = static_cast<RPObjectDef*>(shhash_search(r->nameTable, name))) return d;
  }
  if (r->report) {
    if (RPGob* g = r->report->FindObjectByName(name)) return g->definition;
  }
  return nullptr;
}

bool RPInstanceServices::IsVisible(RPInstance*, RPObjectDef* object) {
  if (!object || !object->visible) return true;
  const RPAttrValue* v = object->visible;
  // The expression is tested before the constant, so a constant of 0 hides the object only when
  // there is no expression.
  if (v->expr) return true;
  return v->constant.integer != 0;
}

bool RPInstanceServices::IsWindowVisible(const RPInstance* r) {
  return r && r->window && kvp::usr::is_window_visible(static_cast<kvp::HWND>(r->window));
}

namespace {
RPOleBlobCloser g_oleBlobCloser = nullptr;
KV_SEAM_REGISTER_ONE(g_closerRegistration, "rpSetOleBlobCloser", "closer", g_oleBlobCloser == nullptr,
                     KV_SEAM_STANDIN("the OLE columns are not in the program: a table-blob item stays open"));
}  // namespace

void rpSetOleBlobCloser(RPOleBlobCloser closer) { g_oleBlobCloser = closer; }

namespace {
RPInkPictureRelease g_inkRelease = nullptr;
KV_SEAM_REGISTER_ONE(g_inkRegistration, "rpSetInkPictureRelease", "release", g_inkRelease == nullptr,
                     KV_SEAM_STANDIN("the ink pictures are not in the program"));
}  // namespace

void rpSetInkPictureRelease(RPInkPictureRelease release) { g_inkRelease = release; }
// Does nothing until a release callback is installed.
void rpReleaseInkPictures(RPInstance* r) {
  if (g_inkRelease && r) g_inkRelease(r);
}

void RPInstanceServices::CloseOleBlob(RPInstance* r, void* blob) {
  if (g_oleBlobCloser && blob) g_oleBlobCloser(r, blob);
}

// The object is not owned here and must stay alive while installed. A null result means the base
// was answering, and passing that null back restores it.
RPInstanceServices* rpSetInstanceServices(RPInstanceServices* services) {
  RPInstanceServices* previous = g_installed;
  g_installed = services;
  return previous;
}

// The choice is made on each call, so a reference kept across rpSetInstanceServices still names
// the earlier object.
RPInstanceServices& rpInstanceServices() { return g_installed ? *g_installed : g_base; }

// The library's entry point installs the control instance's services.
KV_SEAM_REGISTER_ONE(g_servicesRegistration, "rpSetInstanceServices", "services", g_installed == nullptr,
                     KV_SEAM_STANDIN("the base services answer as an instance without a window"));

void rpShowExprCompileError(RPInstance* instance, const char16_t* record, std::int16_t force) {
  if (!instance || !record || !record[0]) return;
  // Two levels of silence: the suppress option wins even over force, while a nested report or one
  // whose columns leave the tab order is silent only when force is 0. With force 1 and just the
  // nested option set, the box is shown.
  const bool hard = (instance->optionFlags & RP_OPTION_MESSAGES_SUPPRESSED) != 0;
  const bool soft = rpInstanceServices().ColumnsLeaveTabOrder(instance) ||
                    (instance->optionFlags & RP_OPTION_NESTED_MESSAGES) != 0;
  if (hard || (soft && !force)) return;
  const char16_t* caption = instance->messageTitle ? instance->messageTitle : u"Rowpane";
  kvp::usr::message_box(nullptr, record, caption, kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
}
