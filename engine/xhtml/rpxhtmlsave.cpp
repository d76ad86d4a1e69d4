#include "engine/xhtml/rpxhtmlsave.h"

#include "base/trace/shdbg.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/saveas/rprenderer.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebrowstate.h"
#include "engine/xhtml/rpxhtmlrenderer.h"

namespace {

// One walk of the renderer over the instance into the text; false when a
// file of the page could not be written.
bool walk_page(RPInstance* r, RPXHTMLGenArgs* settings, sh_stringbuffer* text) {
  if (r->processing == 5) settings->inputForm = 0;
  RPXHTMLAbsPositionRenderer renderer(settings);
  RPRenderWalker walker(&renderer, r);
  walker.Walk(text, 0);
  RPXHTML10* w = renderer.Writer();
  if (w && w->FileFailed()) {
    _sh_dbg_out(0, u"XHTML page incomplete: %s was not written (message %d)", w->FailedFile().c_str(),
                w->FailedFileMessage());
    return false;
  }
  return true;
}

}  // namespace

std::int32_t rpGenerateXHTML(RPInstance* r, std::int32_t xmlWeb, sh_stringbuffer* text, RPXHTMLHook hook,
                             void* hookContext) {
  if (!r || !text) return -1;
  // Rich text and OLE reports have no page; graphs are not drawn into pages.
  if (r->processing == 6 || r->processing == 7 || r->processing == 3) return -1;
  // The page carries its rows' keys for the post-back.
  if (!RPWebRowState::KeysPostBack(r)) return -1;
  auto* settings = new RPXHTMLGenArgs(r, xmlWeb);
  if (settings->xhtml) {
    settings->xhtml->hook = hook;
    settings->xhtml->hookContext = hookContext;
  }
  // An XML-web page paged in the browser: the first walk writes the page
  // and the data of every row, the last row being the pattern of the rows
  // the browser adds (a new row of initial values, taken out again); the
  // data pass writes the style sheets of the first page.
  const bool clientPaging = settings->xmlWeb && settings->pagingMethod == 2;
  RPXHTMLGenArgs* dataPass = clientPaging ? new RPXHTMLGenArgs(r, xmlWeb, 0, 0, nullptr, nullptr, nullptr, settings)
                                          : nullptr;
  const std::int32_t pattern = clientPaging ? tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0) : 0;
  sh_stringbuffer page{};
  bool written = walk_page(r, settings, &page);
  if (dataPass) {
    sh_stringbuffer none{};
    if (!walk_page(r, dataPass, &none)) written = false;
    sh_stringbuffer_delete(&none);
  }
  if (pattern > 0) tblDeleteRow(r, pattern, RP_BUFFER_PRIMARY);
  const bool made = page.length > 0;
  if (made) sh_stringbuffer_appendbuffer(text, &page);
  sh_stringbuffer_delete(&page);
  // The page that stands without one of its files is handed over, but the
  // generation has failed.
  if (!written) return -1;
  return made ? 0 : -1;
}

std::int32_t rpBuildXHTMLTemplateDocuments(RPInstance* r, IKV_XMLDocument** xhtml, IKV_XMLDocument** css) {
  if (xhtml) *xhtml = nullptr;
  if (css) *css = nullptr;
  if (!r) return -5;
  RPDataTable* t = r->dataTable;
  if (r->processing == 3 || !t || (t->columnCount <= 1 && !(t->primaryBuffer && t->primaryBuffer->rows)))
    return -5;
  if (!rpRenderableAsPage(r)) return -5;
  auto* settings = new RPXHTMLGenArgs(r, 0, 1);
  settings->inputForm = 1;
  const std::int32_t rows = t->BufferRowCount(RP_BUFFER_PRIMARY);
  std::int32_t passing = 0;
  if (rows == 0) {
    // The controls of a row are shown by one row that passes.
    passing = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    settings->rangeFirst = 0;
    settings->rangeEnd = 1;
  } else {
    settings->rangeFirst = rows - 1;
    settings->rangeEnd = rows;
  }
  {
    RPXHTMLAbsPositionRenderer renderer(settings);
    sh_stringbuffer page{};
    RPRenderWalker walker(&renderer, r);
    walker.Walk(&page, 0);
    sh_stringbuffer_delete(&page);
    RPXHTML10* w = renderer.Writer();
    IKV_XMLDocument* made[2] = {w && w->XhtmlDocument() ? w->XhtmlDocument()->Document() : nullptr,
                                w && w->CssDocument() ? w->CssDocument()->Document() : nullptr};
    for (int i = 0; i < 2; ++i) {
      IKV_XMLDocument** out = i == 0 ? xhtml : css;
      if (out && made[i]) {
        made[i]->AddRef();
        *out = made[i];
      }
    }
  }
  if (passing > 0) tblDeleteRow(r, passing, RP_BUFFER_PRIMARY);
  return 0;
}

namespace {
std::int32_t page(RPInstance* r, std::int32_t xmlWeb, sh_stringbuffer* text) {
  return rpGenerateXHTML(r, xmlWeb, text);
}
constexpr RPXHTMLWriter kWriter{page, rpBuildXHTMLTemplateDocuments};
}  // namespace

void rpInstallXHTMLWriter() { rpSetXHTMLWriter(&kWriter); }
