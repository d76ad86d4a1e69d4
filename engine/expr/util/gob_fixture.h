#pragma once
// Test fixture: a report instance in pixels with a data table of rows, its
// bands, and object definitions made by hand with constant positions; a
// screen of a fixed client size that records what is repainted.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/data/table_fixture.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rpscreen.h"

struct FixedScreen : RPScreen {
  FixedScreen() : previous(rpSetScreen(this)) {}
  ~FixedScreen() override { rpSetScreen(previous); }
  RPPaneGeometry PaneGeometry(RPInstance*) override { return RPPaneGeometry{width, height, split, 0, false}; }
  void Invalidate(RPInstance*, const kvp::gdi::Rect* rect) override {
    if (rect) rects.push_back(*rect);
    else ++whole;
  }
  RPScreen* previous;
  std::int32_t width = 400, height = 300, split = 0;
  std::vector<kvp::gdi::Rect> rects;
  std::int32_t whole = 0;
};

class Gobs {
 public:
  // rows rows of one long column, laid out by the buffer (the detail band
  // `detailHeight` pixels high).
  explicit Gobs(std::int32_t rows = 0, std::int32_t detailHeight = 20, std::int32_t across = 1) : t({{RP_TYPE_LONG}}) {
    RPInstance* r = t.r();
    r->units = 1;
    r->rowsPerDetail = across;
    t.detail.height = detailHeight;
    for (std::int32_t i = 0; i < rows; ++i) t.AddRow({t.Value<std::int32_t>(i)});
    r->view.mouseRow = -1;
    header.height = 0;
  }
  RPInstance* r() { return t.r(); }
  RPBandDef* detail() { return &t.detail; }

  // A constant attribute value in pixels (unit kind 0 none, 1 x, 2 y).
  RPAttrValue* Num(std::int32_t v, std::int16_t unit = 0) {
    auto a = std::make_unique<RPAttrValue>();
    a->kind = RP_KIND_NUMATTR;
    a->unitKind = unit;
    a->constant.integer = v;
    a->current.integer = v;
    values.push_back(std::move(a));
    return values.back().get();
  }
  RPAttrValue* Text(const char16_t* text, std::int16_t kind = RP_KIND_POINTER) {
    auto a = std::make_unique<RPAttrValue>();
    a->kind = kind;
    a->constant.text = const_cast<char16_t*>(text);
    values.push_back(std::move(a));
    return values.back().get();
  }

  // A definition of the kind at the end of the band.
  template <typename D>
  D* Add(RPBandDef* band, std::int16_t kind, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
         std::uint16_t flags = 0) {
    auto owned = std::make_unique<D>();
    D* d = owned.get();
    d->kind = kind;
    d->flags = flags;
    d->band = band;
    d->x = Num(x, 1);
    d->y = Num(y, 2);
    d->width = Num(w, 1);
    d->height = Num(h, 2);
    if (band) {
      d->prev = band->lastObject;
      if (band->lastObject) band->lastObject->next = d;
      else band->firstObject = d;
      band->lastObject = d;
    }
    defs.push_back(std::unique_ptr<void, void (*)(void*)>(owned.release(), [](void* p) { delete static_cast<D*>(p); }));
    return d;
  }
  RPColumnDef* Column(RPBandDef* band, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      std::uint16_t flags = 0) {
    RPColumnDef* c = Add<RPColumnDef>(band, RP_GOB_COLUMN, x, y, w, h, flags);
    c->column = 1;
    return c;
  }
  RPTextDef* Text(RPBandDef* band, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::uint16_t flags = 0) {
    return Add<RPTextDef>(band, RP_GOB_TEXT, x, y, w, h, flags);
  }
  RPLineDef* Line(RPBandDef* band, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    auto owned = std::make_unique<RPLineDef>();
    RPLineDef* l = owned.get();
    l->kind = RP_GOB_LINE;
    l->band = band;
    l->x1 = Num(x1, 1);
    l->y1 = Num(y1, 2);
    l->x2 = Num(x2, 1);
    l->y2 = Num(y2, 2);
    l->prev = band->lastObject;
    if (band->lastObject) band->lastObject->next = l;
    else band->firstObject = l;
    band->lastObject = l;
    defs.push_back(std::unique_ptr<void, void (*)(void*)>(owned.release(), [](void* p) { delete static_cast<RPLineDef*>(p); }));
    return l;
  }
  void Hide(RPObjectDef* d) { d->visible = Num(0); }

  TestTable t;
  RPBandDef header{};
  FixedScreen screen;
  std::vector<std::unique_ptr<RPAttrValue>> values;
  std::vector<std::unique_ptr<void, void (*)(void*)>> defs;
};
