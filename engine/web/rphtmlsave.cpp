#include "engine/web/rphtmlsave.h"

#include <string>

#include "base/textfile/textfile.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/rpobject.h"
#include "engine/web/rphtmlabslayout.h"
#include "engine/web/rphtmlgridlayout.h"
#include "engine/web/rphtmltablelayout.h"
#include "engine/web/rphtmltags.h"
#include "platform/file/file.h"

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

void rpRenderHTML(RPInstance* r, std::int32_t table, std::int32_t title, sh_stringbuffer* titleText,
                  sh_stringbuffer* body) {
  if (!r || !body) return;
  auto* args = new RPHTMLGenArgs(r);
  if (table) args->inputForm = 0;
  // The report keeps no title of its own: the block is written empty.
  (void)title;
  if (titleText) sh_stringbuffer_appendstring(titleText, u"<title></title>\r\n");
  if (!rpRenderableAsPage(r)) {
    // Without style sheets.
    delete args->writer;
    args->writer = new RPHTML32(args->isIE, args->isNetscape, args->gridLike);
    args->writer->version = args->browserVersion;
    RPHTMLTableRenderer plain(args);
    plain.WritePlainTable(r, body);
    return;
  }
  // HTML 4.0 pages place the objects where the report has them; tables and
  // grid-style reports are tables.
  RPHTMLRenderer* renderer = nullptr;
  const bool webContext = r->report && r->report->HasWebContext();
  if (!table && args->gridLike && !webContext) renderer = new RPHTMLGridRenderer(args);
  else if (!table && args->html40) renderer = new RPHTMLAbsPositionRenderer(args);
  else renderer = new RPHTMLTableRenderer(args, -1, -1, 8, 8, 1);
  RPRenderWalker walker(renderer, r);
  walker.Walk(body, 0);
  renderer->FinishPage(body);
  delete renderer;
}

std::int32_t rpSaveAsHTMLFile(RPInstance* r, const char16_t* file, std::int32_t type, std::int32_t encoding) {
  if (!r || !file) return -1;
  const bool table = type == 14;
  sh_stringbuffer title{}, body{};
  rpRenderHTML(r, table, table, &title, &body);
  std::u16string text;
  if (body.length) {
    if (!table) text += u"<HTML>\n<BODY>\n";
    text += rpBufferText(&title);
    text += rpBufferText(&body);
    if (!table) text += u"\n</BODY>\n</HTML>\n";
  }
  const bool empty = body.length == 0;
  sh_stringbuffer_delete(&title);
  sh_stringbuffer_delete(&body);
  if (empty) return -1;
  const kvp::HFILE f = kvp::file::create_file(file, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return -1;
  std::int32_t written = 0;
  const std::int32_t ok = osTextFileWrite32(r->storage, f, text.c_str(), static_cast<std::int32_t>(text.size()),
                                            &written, 0, static_cast<OS_TEXT_FLAGS>(encoding));
  kvp::file::close_handle(f);
  if (!ok) return -1;
  return r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
}
