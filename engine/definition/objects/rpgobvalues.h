#pragma once
// Where the attribute values of an object definition live, by object kind:
// every value of the record (for the dependency walks), and the geometry
// values (position, size, border, a line's end points and pen) that
// refreshing, sliding and hit testing evaluate.
#include <cstdint>

#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpexprnode.h"

// The geometry values of one object definition; none where the kind has no
// such value.
struct RPGobGeometry {
  RPAttrValue* x = nullptr;
  RPAttrValue* y = nullptr;
  RPAttrValue* width = nullptr;
  RPAttrValue* height = nullptr;
  RPAttrValue* border = nullptr;
  RPAttrValue* x2 = nullptr;  // lines: the second end point
  RPAttrValue* y2 = nullptr;
  RPAttrValue* penWidth = nullptr;  // lines and shapes
  RPAttrValue* lead[2] = {};        // the values evaluated first for each row
  RPFontRecord* font = nullptr;
};

// The box and border of the kinds that have only those.
template <typename D>
void rpGobBox(D* d, RPGobGeometry* g) {
  g->x = d->x, g->y = d->y, g->width = d->width, g->height = d->height, g->border = d->border;
}

inline RPGobGeometry rpGobGeometry(RPObjectDef* d) {
  RPGobGeometry g;
  if (!d) return g;
  switch (d->kind) {
    case RP_GOB_COLUMN: {
      auto* c = static_cast<RPColumnDef*>(d);
      g = {c->x, c->y, c->width, c->height, c->border, nullptr, nullptr, nullptr, {c->color, c->effects[1]}, c->font};
      break;
    }
    case RP_GOB_COMPUTE: {
      auto* c = static_cast<RPComputeDef*>(d);
      g = {c->x, c->y, c->width, c->height, c->border, nullptr, nullptr, nullptr, {c->color, c->effects[1]}, c->font};
      break;
    }
    case RP_GOB_TEXT: {
      auto* t = static_cast<RPTextDef*>(d);
      g = {t->x, t->y, t->width, t->height, t->border, nullptr, nullptr, nullptr, {t->color, t->effects[1]}, t->font};
      break;
    }
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE:
    case RP_GOB_ROUNDRECTANGLE: {
      auto* s = static_cast<RPRectDef*>(d);
      g.x = s->x, g.y = s->y, g.width = s->width, g.height = s->height, g.penWidth = s->pen.width;
      break;
    }
    case RP_GOB_LINE: {
      auto* l = static_cast<RPLineDef*>(d);
      g.x = l->x1, g.y = l->y1, g.x2 = l->x2, g.y2 = l->y2, g.penWidth = l->pen.width;
      break;
    }
    case RP_GOB_BITMAP: rpGobBox(static_cast<RPBitmapDef*>(d), &g); break;
    case RP_GOB_BUTTON: {
      auto* b = static_cast<RPButtonDef*>(d);
      g = {b->x, b->y, b->width, b->height, b->border, nullptr, nullptr, nullptr, {b->color, b->effects[1]}, b->font};
      break;
    }
    case RP_GOB_GROUPBOX: {
      auto* b = static_cast<RPGroupBoxDef*>(d);
      g = {b->x, b->y, b->width, b->height, b->border, nullptr, nullptr, nullptr, {b->color, b->effects[1]}, b->font};
      break;
    }
    case RP_GOB_REPORT: rpGobBox(static_cast<RPReportDef*>(d), &g); break;
    case RP_GOB_TABLEBLOB: rpGobBox(static_cast<RPTableBlobDef*>(d), &g); break;
    case RP_GOB_INKPIC: rpGobBox(static_cast<RPInkPicDef*>(d), &g); break;
    case RP_GOB_OLE: rpGobBox(static_cast<RPOleDef*>(d), &g); break;
    case RP_GOB_GRAPH: rpGobBox(static_cast<RPGraphDef*>(d), &g); break;
    default: break;
  }
  return g;
}

// The result type (RP_RESULT_*) of an attribute value: an expression list
// gives its first entry's; an entry keeps its type in its kind (an
// aggregate that registration replaced by a reference has lost its own).
inline std::int16_t rpGobValueResultType(const RPAttrValue* v) {
  if (v && v->kind == RP_KIND_EXPRLIST) {
    const auto* list = static_cast<const RPExprListValue*>(v);
    v = list->items && list->count ? list->items[0] : nullptr;
  }
  switch (v ? v->kind : 0) {
    case RP_KIND_TEXT: return RP_RESULT_STRING;
    case RP_KIND_NUMBER: return RP_RESULT_NUMBER;
    case RP_KIND_YESNO: return RP_RESULT_BOOLEAN;
    case RP_KIND_TIME: return RP_RESULT_TIME;
    case RP_KIND_DATETIME: return RP_RESULT_DATE;
    case RP_KIND_DECIMAL: return RP_RESULT_DECIMAL;
    default: return v ? rpExprResultType(v->expr) : std::int16_t{RP_RESULT_UNKNOWN};
  }
}

// The compute expression of a computed field; none for other kinds.
inline RPAttrValue* rpGobComputeExpression(RPObjectDef* d) {
  return d && d->kind == RP_GOB_COMPUTE ? static_cast<RPComputeDef*>(d)->expression : nullptr;
}
// The display format of a computed field; none for other kinds.
inline RPAttrValue* rpGobComputeFormat(RPObjectDef* d) {
  return d && d->kind == RP_GOB_COMPUTE ? static_cast<RPComputeDef*>(d)->format : nullptr;
}

// The data column and the row offset of a column object (0 for others).
inline std::int16_t rpGobColumnNumber(const RPObjectDef* d) {
  return d && d->kind == RP_GOB_COLUMN ? static_cast<const RPColumnDef*>(d)->column : 0;
}
inline std::int32_t rpGobRowOffset(const RPObjectDef* d) {
  if (!d) return 0;
  if (d->kind == RP_GOB_COLUMN) return static_cast<const RPColumnDef*>(d)->rowInDetail;
  if (d->kind == RP_GOB_INKPIC) return static_cast<const RPInkPicDef*>(d)->rowInDetail;
  return 0;
}

// Calls visit(RPAttrValue*) for every attribute value of the definition
// that is set: the common header first, then the kind's own values and
// blocks (font, background, effects, pen, brush, html link).
template <typename V>
void rpForEachGobValue(RPObjectDef* d, V&& visit) {
  if (!d) return;
  auto one = [&](RPAttrValue* v) {
    if (v) visit(v);
  };
  auto many = [&](RPAttrValue* const* block, int n) {
    for (int i = 0; i < n; ++i) one(block[i]);
  };
  auto font = [&](RPFontRecord* f) {
    if (f) many(f->values, RP_FONT_VALUES);
  };
  auto background = [&](const RPObjectBackground& b) {
    one(b.mode);
    many(b.values, RP_BAND_BACKGROUND_VALUES);
  };
  auto html = [&](RPHtmlLinkBlock* h) {
    if (!h) return;
    one(h->link);
    one(h->linkTarget);
    for (std::uint16_t i = 0; i < h->count; ++i) one(h->pairs[i].expression);
  };
  one(d->visible);
  one(d->tag);
  one(d->pointer);
  many(d->tooltip, RP_TOOLTIP_VALUES);
  switch (d->kind) {
    case RP_GOB_COLUMN: {
      auto* c = static_cast<RPColumnDef*>(d);
      font(c->font);
      background(c->background);
      many(c->effects, 2);
      for (RPAttrValue* v : {c->color, c->x, c->y, c->height, c->width, c->alignment, c->border, c->format,
                             c->protect, c->htmlValueIsHtml, c->htmlAppendedHtml, c->accessibleName,
                             c->accessibleDescription})
        one(v);
      html(c->html);
      break;
    }
    case RP_GOB_COMPUTE: {
      auto* c = static_cast<RPComputeDef*>(d);
      font(c->font);
      background(c->background);
      many(c->effects, 2);
      // The compute expression is walked by the caller (it guards cycles).
      for (RPAttrValue* v : {c->color, c->x, c->y, c->height, c->width, c->format, c->alignment, c->border,
                             c->htmlValueIsHtml, c->htmlAppendedHtml, c->accessibleName, c->accessibleDescription})
        one(v);
      html(c->html);
      break;
    }
    case RP_GOB_TEXT: {
      auto* t = static_cast<RPTextDef*>(d);
      font(t->font);
      background(t->background);
      many(t->effects, 2);
      for (RPAttrValue* v : {t->color, t->alignment, t->border, t->x, t->y, t->height, t->width, t->text,
                             t->htmlValueIsHtml, t->htmlAppendedHtml, t->accessibleName, t->accessibleDescription})
        one(v);
      html(t->html);
      break;
    }
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE:
    case RP_GOB_ROUNDRECTANGLE: {
      auto* s = static_cast<RPRectDef*>(d);
      for (RPAttrValue* v : {s->pen.style, s->pen.width, s->pen.color, s->brush.hatch, s->brush.color, s->x, s->y,
                             s->height, s->width})
        one(v);
      background(s->background);
      if (d->kind == RP_GOB_ROUNDRECTANGLE) {
        auto* rr = static_cast<RPRoundRectDef*>(d);
        one(rr->ellipseHeight);
        one(rr->ellipseWidth);
      }
      break;
    }
    case RP_GOB_LINE: {
      auto* l = static_cast<RPLineDef*>(d);
      background(l->background);
      for (RPAttrValue* v : {l->pen.style, l->pen.width, l->pen.color, l->x1, l->y1, l->x2, l->y2}) one(v);
      break;
    }
    case RP_GOB_BITMAP: {
      auto* b = static_cast<RPBitmapDef*>(d);
      for (RPAttrValue* v : {b->filename, b->x, b->y, b->height, b->width, b->stretch, b->invert, b->border,
                             b->transparentColor, b->rotation, b->page, b->htmlAppendedHtml, b->accessibleName,
                             b->accessibleDescription})
        one(v);
      many(b->effects, 2);
      html(b->html);
      break;
    }
    case RP_GOB_BUTTON: {
      auto* b = static_cast<RPButtonDef*>(d);
      font(b->font);
      background(b->background);
      many(b->effects, 2);
      for (RPAttrValue* v : {b->color, b->action, b->border, b->vtextalign, b->htextalign, b->filename, b->x, b->y,
                             b->height, b->width, b->text, b->transparentColor, b->rotation, b->page,
                             b->accessibleName})
        one(v);
      break;
    }
    case RP_GOB_GROUPBOX: {
      auto* b = static_cast<RPGroupBoxDef*>(d);
      font(b->font);
      background(b->background);
      many(b->effects, 2);
      for (RPAttrValue* v : {b->color, b->border, b->x, b->y, b->height, b->width, b->text, b->accessibleName,
                             b->accessibleDescription})
        one(v);
      break;
    }
    case RP_GOB_REPORT: {
      auto* n = static_cast<RPReportDef*>(d);
      for (RPAttrValue* v : {n->x, n->y, n->height, n->width, n->border, n->accessibleName, n->accessibleDescription})
        one(v);
      for (std::uint16_t i = 0; n->arguments && i < n->arguments->count; ++i) one(n->arguments->values[i]);
      break;
    }
    case RP_GOB_TABLEBLOB: {
      auto* b = static_cast<RPTableBlobDef*>(d);
      for (RPAttrValue* v : {b->x, b->y, b->height, b->width, b->templateFile, b->oleClass, b->clientName, b->border,
                             b->accessibleName, b->accessibleDescription})
        one(v);
      break;
    }
    case RP_GOB_INKPIC: {
      auto* p = static_cast<RPInkPicDef*>(d);
      for (RPAttrValue* v : {p->x, p->y, p->height, p->width, p->backImage, p->border, p->inkPointer,
                             p->accessibleName, p->accessibleDescription})
        one(v);
      break;
    }
    case RP_GOB_OLE: {
      // The target and group-by lists are read by the transfer only.
      auto* o = static_cast<RPOleDef*>(d);
      for (RPAttrValue* v : {o->x, o->y, o->height, o->width, o->border, o->accessibleName, o->accessibleDescription})
        one(v);
      break;
    }
    case RP_GOB_GRAPH:
      // An expression list is visited by its entries.
      rpForEachGraphSlot(static_cast<RPGraphDef*>(d), [&](RPAttrValue** v) {
        if (!*v || (*v)->kind != RP_KIND_EXPRLIST) return one(*v);
        auto* list = static_cast<RPExprListValue*>(*v);
        for (std::uint16_t i = 0; list->items && i < list->count; ++i) one(list->items[i]);
      });
      break;
    default: break;
  }
}
