#pragma once
// A report of a shipped engine library with one OLE object in its header
// band, shown in a child of a new owner window and painted once, so that
// the object asks the library's OLE layer for its control.
#include <cstdint>
#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/definition/objects/rpoledef.h"
#include "base/print/testing/shipped_engine.h"
#include "platform/gdi/test_support.h"

struct PaintedOleObject {
  RPOleDef* def = nullptr;     // null when the report could not be made and painted
  kvp::HWND parent = nullptr;  // the owner window: destroying it ends the report
  void* window = nullptr;      // the report window
};

inline PaintedOleObject PaintOleObject(const ShippedEngine& engine, const char16_t* ownerClass) {
  PaintedOleObject made;
  auto paint = engine.get<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>("rpPaintDC");
  if (!engine.compile || !engine.create || !paint) return made;
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\nheader(height=40)\ndetail(height=20)\n"
      u"ole(band=header name=o x=\"1\" y=\"1\" height=\"30\" width=\"40\" clientname=\"Chart\")\n");
  if (!r || !r->header) return made;
  auto* d = static_cast<RPOleDef*>(r->header->firstObject);
  if (!d || d->kind != RP_GOB_OLE) return made;
  // Object data that no server reads: the control is made all the same.
  auto* data = static_cast<std::uint8_t*>(kvstg_alc(r->storage, 8, r->pool));
  std::memcpy(data, "\4\0\0\0junk", 8);
  d->objectData = data;
  made.parent = ShippedEngine::Owner(ownerClass);
  made.window = engine.Window(made.parent, r);
  if (!made.window) return made;
  kvp::gdi::test_support::Canvas canvas(100, 50);
  paint(made.window, canvas.dc(), nullptr);
  made.def = d;
  return made;
}
