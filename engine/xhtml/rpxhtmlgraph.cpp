// The graph object of an XHTML page: the graph drawn into an off-screen
// bitmap of the object's size (the report's own size when the graph fills
// the display of a report outside a web context), handed to the web
// context's picture store, whose address the page's image shows.
#include <cstdint>

#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpserviceif.h"
#include "engine/web/rpwebgraph.h"
#include "engine/xhtml/rpxhtmlrenderer.h"

void RPXHTMLRenderer::RenderGraph(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value) {
  (void)value;
  RPInstance* r = instance_;
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  if (!r || !w || !s || !style || !rowpane_ || !object) return;
  auto* d = static_cast<RPGraphDef*>(object);
  std::int32_t width = 0, height = 0;
  if (!rowpane_->HasWebContext() && rpGraphFillsClientArea(r, object)) {
    width = r->paintClientWidth;
    height = r->paintClientHeight;
  } else {
    width = d->width ? rpLongAttrToPixels(r, d->width) : 0;
    height = d->height ? rpLongAttrToPixels(r, d->height) : 0;
  }
  const std::u16string address =
      rpStoreGraphPicture(r, object, width, height, currentRow_, s->pictureCallback, s->pictureContext);
  if (auto* graph = dynamic_cast<IRPGraphObject*>(rowpane_->FindGob(object))) graph->DestroyGraphs(rowpane_, 0);
  const std::u16string id = GetObjectId(object, style, -1);
  w->Image(id.c_str(), address.c_str(), nullptr, s->browserNetscape ? style->height : -1,
           s->browserNetscape ? style->width : -1, nullptr, style);
}
