// The hosted text control over a scripted component: the pictures' display
// mode reaches every picture of each text part, and the mode last set
// answers when the component cannot.
#include "richtext/component/txtext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

// A component with pictures in its text parts (1 header, 4 footer, 16 main
// text); it records which picture got which display mode.
class PictureComponent final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t, LCID, DISPID* ids) override {
    const std::u16string n = names[0];
    for (DISPID i = 0; i < static_cast<DISPID>(kNames.size()); ++i)
      if (kNames[static_cast<std::size_t>(i)] == n) {
        *ids = i + 1;
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, std::uint16_t flags, DISPPARAMS* p, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    const std::u16string& name = kNames[static_cast<std::size_t>(member - 1)];
    auto arg = [&](std::uint32_t i) {  // in source order
      Variant v{};
      com::variant_change_type(&v, &p->rgvarg[p->cArgs - 1 - i], 0, VT_I4);
      return v.lVal;
    };
    auto answer = [&](std::int32_t v) {
      if (result) result->vt = VT_I4, result->lVal = v;
      return S_OK;
    };
    if (name == u"HeaderFooterSelect") {
      selected = arg(0);
      if (result) result->vt = VT_BOOL, result->boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (name == u"HeaderFooterAtInputPos") return answer(inputPart);
    if (name == u"ObjectNext") {
      const std::vector<std::int32_t>& list = pictures[selected];
      const std::int32_t after = arg(0);
      for (std::size_t i = 0; i < list.size(); ++i)
        if (after == 0 || (i > 0 && list[i - 1] == after)) return answer(list[i]);
      return answer(0);
    }
    if (name == u"ObjectCurrent") {
      if (flags & DISPATCH_PROPERTYPUT) {
        current = arg(0);
        return S_OK;
      }
      return answer(current);
    }
    if (name == u"ImageDisplayMode") {
      if (flags & DISPATCH_PROPERTYPUT) {
        modes[current] = arg(0);
        return S_OK;
      }
      return readFails ? E_FAIL : answer(modes[current]);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  const std::vector<std::u16string> kNames = {u"HeaderFooterSelect", u"HeaderFooterAtInputPos", u"ObjectNext",
                                              u"ObjectCurrent", u"ImageDisplayMode"};
  std::uint32_t refs = 1;
  std::map<std::int32_t, std::vector<std::int32_t>> pictures;
  std::map<std::int32_t, std::int32_t> modes;
  std::int32_t selected = 16, inputPart = 4, current = 0;
  bool readFails = false;
};

TEST(TextControlPictures, TheDisplayModeReachesEveryPictureAndLeavesTheInputWhereItWas) {
  PictureComponent component;
  component.pictures = {{1, {}}, {4, {9}}, {16, {3, 5}}};
  component.current = 5;
  {
    CKVTxTextCtl text;
    text.dispatch = &component;
    text.available = true;
    component.AddRef();
    ASSERT_TRUE(text.SetImageDisplayMode(1));
    EXPECT_EQ(component.modes, (std::map<std::int32_t, std::int32_t>{{3, 1}, {5, 1}, {9, 1}}));
    EXPECT_EQ(component.selected, 4) << "the input's text part is selected again";
    EXPECT_EQ(component.current, 5) << "the current object is made current again";

    component.readFails = true;
    EXPECT_EQ(text.GetImageDisplayMode(), 1) << "the mode last set, when the component cannot tell";
    component.readFails = false;
    component.modes[5] = 0;
    EXPECT_EQ(text.GetImageDisplayMode(), 0) << "else the component's own";
  }
  EXPECT_EQ(component.refs, 1u);
}

// The Error event: the cancel flag is written only through a pointer to a
// 16-bit flag, and the control hears of the error in every case.
std::vector<std::pair<WPARAM, LPARAM>>& commands() {
  static std::vector<std::pair<WPARAM, LPARAM>> list;
  return list;
}
LRESULT sink_target(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) commands().emplace_back(wp, lp);
  return usr::def_window_proc(w, m, wp, lp);
}

TEST(TextEventSink, TheErrorEventWritesTheCancelFlagOnlyThroughAFlagPointer) {
  usr::WindowClass wc{};
  wc.proc = sink_target;
  wc.className = u"RtcSinkTarget";
  usr::register_class(wc);
  HWND target = usr::create_window(0, u"RtcSinkTarget", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  CKVTxTextEventsSink sink;
  sink.notifyWindow = target;

  struct Case {
    const char* what;
    VARTYPE vt;
    bool written;
  } cases[] = {
      {"flag pointer", VT_BYREF | VT_BOOL, true},
      {"16-bit pointer", VT_BYREF | VT_I2, true},
      {"by value", VT_I4, false},
      {"32-bit pointer", VT_BYREF | VT_I4, false},
      {"empty", VT_EMPTY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int16_t flag = 0;
    Variant args[7] = {};
    args[6].vt = VT_I2;
    args[6].iVal = -5;  // the error number, the first argument
    args[0].vt = c.vt;
    args[0].byref = &flag;  // a by-value argument holds the same bits as a value
    DISPPARAMS p{args, nullptr, 7, 0};
    commands().clear();
    EXPECT_EQ(sink.Invoke(-608, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flag, c.written ? -1 : 0);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].first, WPARAM{0x1099} << 16 | 0x0CAF);
    EXPECT_EQ(commands()[0].second, LPARAM{-5});
  }
  // no arguments at all: still heard, number 0
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  commands().clear();
  EXPECT_EQ(sink.Invoke(-608, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].second, 0);

  usr::destroy_window(target);
  usr::unregister_class(u"RtcSinkTarget", nullptr);
}

}  // namespace
