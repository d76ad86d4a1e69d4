#include "engine/web/rphtmlsave.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "base/strings/kvstgstr.h"
#include "base/textfile/textfile.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmlabslayout.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rphtmlgridlayout.h"
#include "engine/web/rphtmltablelayout.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwebrowstate.h"
#include "platform/file/file.h"

namespace {

// One page of the report walked into the text and finished; the renderer
// (and with it its settings) is destroyed.
void render_page(RPHTMLRenderer* renderer, RPInstance* r, sh_stringbuffer* text) {
  RPRenderWalker walker(renderer, r);
  walker.Walk(text, 0);
  renderer->FinishPage(text);
  delete renderer;
}

// The rows of a report that has no page as a plain table, written without
// style sheets; the renderer takes the settings.
void write_plain_table(RPHTMLGenArgs* args, RPInstance* r, sh_stringbuffer* text) {
  RPHTMLResourceCallback notify = args->writer ? args->writer->callback : nullptr;
  void* context = args->writer ? args->writer->callbackContext : nullptr;
  delete args->writer;
  args->styleSheet = 0;
  args->writer = new RPHTML32(args->isIE, args->isNetscape, args->gridLike);
  args->writer->version = args->browserVersion;
  args->writer->callback = notify;
  args->writer->callbackContext = context;
  RPHTMLTableRenderer plain(args);
  plain.WritePlainTable(r, text);
}

}  // namespace

// A page needs a named object, and a presentation style that has bands.
bool rpRenderableAsPage(const RPInstance* r) {
  if (r->processing == 3 || r->processing == 5 || r->processing == 6 || r->processing == 7) return false;
  std::vector<const RPBandDef*> bands;
  for (const RPBandDef* h = r->header; h; h = h->next) bands.push_back(h);
  for (const RPBandDef* b : {r->detail, r->footer, r->summary, r->background, r->foreground}) bands.push_back(b);
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    bands.push_back(g->headerBand);
    bands.push_back(g->trailerBand);
  }
  for (const RPBandDef* b : bands)
    for (const RPObjectDef* o = b ? b->firstObject : nullptr; o; o = o->next)
      if (o->name && o->name[0]) return true;
  return false;
}

namespace {

// For one rendering of a report that shows the rows of a master in query
// mode: the master leaves query mode and the report's primary buffer shows
// the master's rows, row count and room; afterwards the report's own come
// back and the master returns to query mode.
class MasterRowsShown {
 public:
  explicit MasterRowsShown(RPInstance* r) : report_(r) {
    RPDataTable* t = r->dataTable;
    RPInstance* master = t && t->primaryBuffer ? t->shareOwner : nullptr;
    if (!master || !master->report || !master->dataTable || !master->dataTable->primaryBuffer ||
        !(master->stateFlags & RP_STATE_QUERYMODE) || master->report->SetQueryMode(0) != 1)
      return;
    master_ = master;
    RPDataBuffer* own = t->primaryBuffer;
    const RPDataBuffer* shown = master->dataTable->primaryBuffer;
    rows_ = own->rows;
    count_ = own->rowCount;
    capacity_ = own->capacity;
    own->rows = shown->rows;
    own->rowCount = shown->rowCount;
    own->capacity = shown->capacity;
  }
  ~MasterRowsShown() {
    if (!master_) return;
    if (rpLiveContains(report_) && report_->dataTable && report_->dataTable->primaryBuffer) {
      RPDataBuffer* own = report_->dataTable->primaryBuffer;
      own->rows = rows_;
      own->rowCount = count_;
      own->capacity = capacity_;
    }
    if (rpLiveContains(master_) && !(master_->stateFlags & RP_STATE_QUERYMODE)) master_->report->SetQueryMode(0);
  }
  MasterRowsShown(const MasterRowsShown&) = delete;
  MasterRowsShown& operator=(const MasterRowsShown&) = delete;

 private:
  RPInstance* report_;
  RPInstance* master_ = nullptr;
  RPRow** rows_ = nullptr;
  std::int32_t count_ = 0, capacity_ = 0;
};

bool has_text(const sh_stringbuffer& b) { return b.length > 0 || b.spillFile; }

}  // namespace

void rpRenderHTML(RPInstance* r, std::int32_t table, std::int32_t title, sh_stringbuffer* titleText,
                  sh_stringbuffer* body, RPHTMLResourceCallback notify, void* notifyContext, std::int32_t* spooled,
                  sh_stringbuffer* spool) {
  if (spooled) *spooled = 0;
  if (!r || !body) return;
  // A web page carries its rows' keys for the post-back: none is made of
  // keys that no post-back could find.
  if (!table && (r->displayFlags & RP_DISPLAY_HTMLRP) && rpRenderableAsPage(r) && !RPWebRowState::KeysPostBack(r))
    return;
  sh_stringbuffer text{};
  {
    const MasterRowsShown shared(r);
    auto* args = new RPHTMLGenArgs(r);
    if (table) args->inputForm = 0;
    args->writer->callback = notify;
    args->writer->callbackContext = notifyContext;
    // The report keeps no title of its own: the block is written empty.
    (void)title;
    if (titleText) sh_stringbuffer_appendstring(titleText, u"<title></title>\r\n");
    if (!rpRenderableAsPage(r)) write_plain_table(args, r, &text);
    else if (table) render_page(new RPHTMLTableRenderer(args, -1, -1, 8, 8, 1), r, &text);  // a table whatever the layout
    else render_page(rpHTMLPageRenderer(args), r, &text);
  }
  // A text that went to its spill file reaches a caller that takes it so;
  // any other is the body's.
  if (spooled && spool && text.spillFile) {
    *spooled = 1;
    sh_stringbuffer_appendbuffer(spool, &text);
  } else if (!has_text(*body)) {
    std::swap(*body, text);
  } else {
    sh_stringbuffer_appendbuffer(body, &text);
  }
  sh_stringbuffer_delete(&text);
}

bool rpWriteSpooledText(const sh_stringbuffer* text, kvp::HFILE file, std::int32_t encoding) {
  if (!text || file == kvp::INVALID_HANDLE_VALUE) return false;
  constexpr std::int32_t kPiece = 64000;
  const auto flags = static_cast<OS_TEXT_FLAGS>(encoding);
  kvstg_context* context = kvstg_begin(0);
  if (!context) return false;
  bool ok = true;
  std::int32_t written = 0;
  if (text->spillFile) {
    const kvp::HFILE in = kvp::file::create_file(text->spillFile, kvp::GENERIC_READ,
                                                 kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE, kvp::OPEN_EXISTING,
                                                 kvp::FILE_ATTRIBUTE_NORMAL);
    auto* piece = static_cast<char16_t*>(kvstg_alc(context, (kPiece + 1) * sizeof(char16_t), nullptr));
    ok = in != kvp::INVALID_HANDLE_VALUE && piece;
    OS_TEXT_FLAGS form = OS_TEXT_KEEP_LINEENDS;
    std::int32_t got = 0;
    while (ok && (got = osTextFileRead32(context, nullptr, in, &piece, kPiece, 1, &form, 0)) > 0)
      ok = osTextFileWrite32(context, file, piece, got, &written, 0, flags) != 0;
    if (got < 0) ok = false;
    if (in != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(in);
  }
  if (ok && text->text && text->length)
    ok = osTextFileWrite32(context, file, text->text, static_cast<std::int32_t>(text->length), &written, 0, flags) != 0;
  kvstg_end(context);
  return ok;
}

RPHTMLRenderer* rpHTMLPageRenderer(RPHTMLGenArgs* args, std::int32_t firstColumn, std::int32_t lastColumn) {
  RPInstance* r = args->instance;
  const bool webContext = r && r->report && r->report->HasWebContext();
  if (args->gridLike && !webContext) return new RPHTMLGridRenderer(args);
  if (args->html40) return new RPHTMLAbsPositionRenderer(args);
  return new RPHTMLTableRenderer(args, firstColumn, lastColumn, 8, 8, 1);
}

namespace {

// The nested instance of a report object held for one rendering: the
// nested-report run time lets it go afterwards unless it keeps it.
class NestedHold {
 public:
  NestedHold(RPInstance* parent, RPReportDef* object, std::int32_t row) : parent_(parent), object_(object), row_(row) {
    nested_ = rpNestedRuntime().Acquire(parent->report, object, row, true, &kept_);
  }
  ~NestedHold() {
    if (nested_ && !kept_ && rpLiveContains(parent_) && rpLiveContains(nested_))
      rpNestedRuntime().Release(parent_->report, object_, row_, nested_);
  }
  NestedHold(const NestedHold&) = delete;
  NestedHold& operator=(const NestedHold&) = delete;
  RPInstance* get() const { return nested_; }

 private:
  RPInstance* parent_;
  RPReportDef* object_;
  std::int32_t row_;
  RPInstance* nested_ = nullptr;
  bool kept_ = false;
};

}  // namespace

void rpCopyWebContextRecord(const RPHtmlGenRuntime* from, RPInstance* child) {
  RPHtmlGenRecord* to = from && child ? rpHtmlGenRecord(child) : nullptr;
  if (!to || !to->runtime || to->runtime == from) return;
  const RPHtmlGenRuntime& p = *from;
  RPHtmlGenRuntime& c = *to->runtime;
  RPHtmlGenRuntime copy = p;
  copy.pageSize = c.pageSize;
  copy.actionArgument = c.actionArgument;
  copy.masterObjectName = c.masterObjectName;
  copy.treeMinusIcon = c.treeMinusIcon;
  copy.treePlusIcon = c.treePlusIcon;
  copy.treeNodeCount = c.treeNodeCount;
  copy.treeNodes = c.treeNodes;
  copy.selectedNode = c.selectedNode;
  copy.exemptedScriptCallbackDropDown = c.exemptedScriptCallbackDropDown;
  copy.xmlFirst = 0;
  // The pages posted to an instance are its own.
  std::copy(std::begin(c.postedGenerations), std::end(c.postedGenerations), std::begin(copy.postedGenerations));
  copy.postedCount = c.postedCount;
  copy.postedFloor = c.postedFloor;
  copy.nestedNames = c.nestedNames;
  copy.nestedNameCount = c.nestedNameCount;
  c = copy;
}

std::u16string rpRenderNestedHTML(RPInstance* parent, RPInstance* nested, const char16_t* objectName) {
  if (!parent || !nested || !nested->report) return {};
  const auto* parentGen = static_cast<const RPHtmlGenRecord*>(parent->htmlGen);
  rpCopyWebContextRecord(parentGen ? parentGen->runtime : nullptr, nested);
  if (!rpRenderableAsPage(nested)) return {};
  auto* args = new RPHTMLGenArgs(nested);
  args->inputForm = 0;
  if (!args->NamedByDefinition()) {
    // The parent's page name as its own settings make it ("htmlrp" when its
    // htmlgen names none); read without making the parent's settings, which
    // would count a generation of the parent's page.
    const auto* h = static_cast<const RPHtmlGenRecord*>(parent->htmlGen);
    const char16_t* given = h && h->objectName ? rpEvalStringAttr(parent, h->objectName) : nullptr;
    const std::u16string outer = given && *given ? given : u"htmlrp";
    args->SetObjectName(outer + u"_" + (objectName ? objectName : u""));
  }
  const std::uint32_t wasNested = nested->displayFlags & RP_DISPLAY_NESTED_RENDERING;
  nested->displayFlags |= RP_DISPLAY_NESTED_RENDERING;
  sh_stringbuffer text{};
  render_page(rpHTMLPageRenderer(args), nested, &text);
  if (rpLiveContains(nested)) nested->displayFlags = (nested->displayFlags & ~RP_DISPLAY_NESTED_RENDERING) | wasNested;
  std::u16string html = rpBufferText(&text);
  sh_stringbuffer_delete(&text);
  return html;
}

namespace {

// The settings of a drop-down's frame page: no web report of its own, no
// input form, rendered for another page, and the object name of the
// parent's page and the column (a child report keeps the name its htmlgen
// settings give unless always).
RPHTMLGenArgs* drop_down_settings(RPInstance* instance, const char16_t* prefix, const char16_t* name, bool always) {
  auto* args = new RPHTMLGenArgs(instance);
  args->webReport = 0;
  args->inputForm = 0;
  args->dropDownPage = 1;
  if (always || !args->NamedByDefinition())
    args->SetObjectName(std::u16string(prefix ? prefix : u"") + u"_" + (name ? name : u""));
  return args;
}

// Runs a frame page's rendering with the instance marked as rendered for
// another page. The instance's generation number stays the one of the page
// it is on: the settings made here count generations of their own, and a
// posted page whose number no longer matches would have its earlier changes
// applied a second time.
template <typename Render>
void as_nested(RPInstance* instance, Render render) {
  const std::uint32_t was = instance->displayFlags & RP_DISPLAY_NESTED_RENDERING;
  const auto* record = static_cast<const RPHtmlGenRecord*>(instance->htmlGen);
  const bool numbered = record && record->runtime;
  const std::uint32_t generation = numbered ? record->runtime->generation : 0;
  instance->displayFlags |= RP_DISPLAY_NESTED_RENDERING;
  render();
  if (!rpLiveContains(instance)) return;
  instance->displayFlags = (instance->displayFlags & ~RP_DISPLAY_NESTED_RENDERING) | was;
  if (numbered && instance->htmlGen == record && record->runtime) record->runtime->generation = generation;
}

// The room a drop-down report's box leaves below the child's page.
constexpr std::int32_t kFrameMargin = 300;

}  // namespace

std::int32_t rpRenderDropDownHTML(RPInstance* child, sh_stringbuffer* text, sh_stringbuffer* resources,
                                  const char16_t* prefix, const char16_t* name, std::int32_t width,
                                  std::int32_t height, std::int32_t lines, const RPHtmlGenRuntime* parentState,
                                  RPWebGenArgs* page) {
  if (!child || !child->report || !text) return -1;
  as_nested(child, [&] {
    rpCopyWebContextRecord(parentState, child);
    RPHTMLGenArgs* args = drop_down_settings(child, prefix, name, false);
    if (!rpRenderableAsPage(child)) {
      write_plain_table(args, child, text);
      return;
    }
    RPHTMLRenderer* renderer = rpHTMLPageRenderer(args);
    sh_stringbuffer own{};
    {
      RPRenderWalker walker(renderer, child);
      walker.Walk(&own, 0);
    }
    renderer->FinishPage(&own);
    // The box is as high as the child's page and a margin, the frame's
    // lines are the rows the page's script shows.
    renderer->WriteDropDownFrame(text, own.text, resources, prefix, name, width, height,
                                 renderer->GetCurrentTop() + kFrameMargin, lines, page);
    delete renderer;
    sh_stringbuffer_delete(&own);
  });
  return 0;
}

std::int32_t rpRenderDropDownHTMLTable(RPInstance* child, const RPColumnDef* column, sh_stringbuffer* text,
                                       sh_stringbuffer* resources, const char16_t* prefix, const char16_t* name,
                                       std::int32_t width, std::int32_t height, std::int32_t lines,
                                       const RPHtmlGenRuntime* parentState, RPHTMLStyle* style,
                                       std::int32_t entries, RPWebGenArgs* page) {
  if (!child || !column || !text) return -1;
  (void)entries;  // the renderers' sizes do not depend on it
  as_nested(child, [&] {
    rpCopyWebContextRecord(parentState, child);
    RPHTMLGenArgs* args = drop_down_settings(child, prefix, name, true);
    args->styleSheet = 0;
    RPHTMLRenderer* frame = rpHTMLPageRenderer(args);
    RPHTMLTableRenderer list(drop_down_settings(child, prefix, name, true), -1, -1, 8, 8, 1);
    list.SetInstance(child);
    // The entries stand in a plain table inside the frame, not at the cell's place.
    RPHTMLStyle cell;
    HTMLStyleInit(&cell);
    if (style) {
      cell = *style;
      cell.left = cell.top = -1;
      cell.absolute = 0;
    }
    sh_stringbuffer own{};
    list.WriteCodeTableList(column, &own, &cell);
    // Not walked: the frame's renderer has measured nothing, and the box
    // is as high as the list.
    frame->SetInstance(child);
    frame->WriteDropDownFrame(text, own.text, resources, prefix, name, width, height, frame->GetCurrentTop(), lines,
                              page);
    delete frame;
    sh_stringbuffer_delete(&own);
  });
  return 0;
}

std::int32_t rpRenderHTMLForm(RPInstance* r, char16_t** form, char16_t** style, const char16_t* action,
                              std::int32_t firstRow, std::int32_t lastRow, std::int16_t limit1, std::int16_t limit2) {
  if (form) *form = nullptr;
  if (style) *style = nullptr;
  if (!r || !r->report || r->processing == 3 || !rpRenderableAsPage(r)) return -5;
  auto* args = new RPHTMLGenArgs(r);
  args->formAction = action ? action : u"";
  args->inputForm = 1;
  args->firstRow = firstRow < 1 ? -1 : firstRow - 1;
  args->endRow = lastRow < 1 ? -1 : lastRow;
  const std::int32_t first = limit1 > 0 ? limit1 : 0;
  const std::int32_t last = limit2 > 0 ? limit2 : 1000;
  sh_stringbuffer text{};
  render_page(rpHTMLPageRenderer(args, first, last), r, &text);
  const std::u16string html = rpBufferText(&text);
  sh_stringbuffer_delete(&text);
  if (!rpLiveContains(r)) return -5;
  if (form) *form = kvstg_strdup(r->storage, html.c_str(), r->pool);
  if (style) *style = kvstg_strdup(r->storage, u"  ", r->pool);
  return 0;
}

char16_t* rpNestedReportHTML(RPInstance* r, kvstg_context* storage, kvstg_pool* pool, const char16_t* name) {
  if (!r || !r->report || !storage || !name) return nullptr;
  RPGob* object = r->report->FindObjectByName(name);
  if (!object || !object->definition || object->definition->kind != RP_GOB_REPORT) return nullptr;
  // The nested report of the current row, else of the first.
  const RPDataTable* t = r->dataTable;
  const std::int32_t rows = t && t->primaryBuffer ? t->primaryBuffer->rowCount : 0;
  const std::int32_t row = t && t->currentRow >= 0 && t->currentRow < rows ? t->currentRow : 0;
  std::u16string html;
  {
    NestedHold hold(r, static_cast<RPReportDef*>(object->definition), row);
    if (!hold.get()) return nullptr;
    html = rpRenderNestedHTML(r, hold.get(), name);
  }
  if (html.empty()) return nullptr;
  auto* copy = static_cast<char16_t*>(kvstg_alc(storage, (html.size() + 1) * sizeof(char16_t), pool));
  if (!copy) return nullptr;
  std::memcpy(copy, html.c_str(), (html.size() + 1) * sizeof(char16_t));
  return copy;
}

std::int32_t rpSaveAsHTMLFile(RPInstance* r, const char16_t* file, std::int32_t type, std::int32_t encoding,
                              RPHTMLResourceCallback notify, void* notifyContext) {
  if (!r || !file) return -1;
  const bool table = type == 14;
  sh_stringbuffer title{}, body{}, spool{};
  std::int32_t spooled = 0;
  rpRenderHTML(r, table, table, &title, &body, notify, notifyContext, &spooled, &spool);
  const sh_stringbuffer& html = spooled ? spool : body;
  std::int32_t result = -1;
  if (has_text(html) && rpLiveContains(r)) {
    const kvp::HFILE f =
        kvp::file::create_file(file, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
    if (f != kvp::INVALID_HANDLE_VALUE) {
      std::int32_t written = 0;
      const auto put = [&](const char16_t* fixed) {
        return osTextFileWrite32(r->storage, f, fixed, static_cast<std::int32_t>(std::char_traits<char16_t>::length(fixed)),
                                 &written, 0, static_cast<OS_TEXT_FLAGS>(encoding)) != 0;
      };
      const bool ok = (table || put(u"<HTML>\n<BODY>\n")) && rpWriteSpooledText(&title, f, encoding) &&
                      rpWriteSpooledText(&html, f, encoding) && (table || put(u"\n</BODY>\n</HTML>\n"));
      kvp::file::close_handle(f);
      if (ok) result = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
    }
  }
  sh_stringbuffer_delete(&title);
  sh_stringbuffer_delete(&body);
  sh_stringbuffer_delete(&spool);
  return result;
}
