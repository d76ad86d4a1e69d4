#pragma once
// For tests of the shipped libraries: an ink edit double that makes its
// window where the container activates it, and a report window of one ink
// column whose control it is.
#include "base/controls/ink/testing/fake_ink.h"
#include "base/print/testing/shipped_engine.h"

class HostedInkEdit final : public kvink::testing::FakeInkEdit {
 public:
  kvp::HRESULT DoVerb(std::int32_t, const kvp::usr::Message*, kvp::IOleClientSite*, std::int32_t, kvp::HWND parent,
                      const kvp::gdi::Rect*) override {
    if (!window)
      window = kvp::usr::create_window(0, u"Edit", u"", kvp::WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr,
                                       nullptr);
    return kvp::S_OK;
  }
};

// A report window of the library in `parent` with one ink column (factoid
// "a+b"): the container of its ink control, a child of the report window,
// or none.
inline kvp::HWND HostedInkColumn(const ShippedEngine& engine, kvp::HWND parent,
                                 kvink::testing::FakeFactory<HostedInkEdit>& controls) {
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\ndetail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" tabsequence=10 name=a "
      u"inkedit.limit=0 inkedit.factoid=\"a+b\")\n");
  auto window = r ? static_cast<kvp::HWND>(engine.Window(parent, r)) : nullptr;
  if (!window || controls.made.empty() || !controls.made.back()->window) return nullptr;
  kvp::HWND box = kvp::usr::get_parent(controls.made.back()->window);
  return kvp::usr::get_parent(box) == window ? box : nullptr;
}
