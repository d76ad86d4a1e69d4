#include "engine/xhtml/rpxhtmlsave.h"

#include "engine/web/rpwalker.h"
#include "engine/xhtml/rpxhtmlrenderer.h"

std::int32_t rpGenerateXHTML(RPInstance* r, std::int32_t xmlWeb, sh_stringbuffer* text) {
  if (!r || !text || xmlWeb) return -1;
  // Rich text and OLE reports have no page; graphs are not drawn into pages.
  if (r->processing == 6 || r->processing == 7 || r->processing == 3) return -1;
  auto* settings = new RPXHTMLGenArgs(r, 0);
  if (r->processing == 5) settings->inputForm = 0;
  RPXHTMLAbsPositionRenderer renderer(settings);
  sh_stringbuffer page{};
  RPRenderWalker walker(&renderer, r);
  walker.Walk(&page, 0);
  const bool made = page.length > 0;
  if (made) sh_stringbuffer_appendbuffer(text, &page);
  sh_stringbuffer_delete(&page);
  return made ? 0 : -1;
}
