// The hosted text control over a scripted component: the pictures' display
// mode reaches every picture of each text part, and the mode last set
// answers when the component cannot.
#include "richtext/component/txtext.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/text/text.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;
using kvp::com::variant_clear;
using kvp::com::variant_copy;
using kvp::ole::sys_alloc_string;

// A component with pictures in its text parts (1 header, 4 footer, 16 main
// text); it records which picture got which display mode.
class PictureComponent final : public IDispatch {
 public:
  // Hands out this same object for whatever interface is asked, and counts the reference as COM
  // requires of a successful query.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  // The count is kept just to be checked: Release does not delete, because the object lives on the
  // test's stack. It starts at 1 for the test itself, so balanced use ends at 1 again.
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // An id is the name's index in kNames plus 1, and Invoke takes the 1 off again. ObjectNext, at
  // index 2, gets id 3.
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t, LCID, DISPID* ids) override {
    const std::u16string n = names[0];
    for (DISPID i = 0; i < static_cast<DISPID>(kNames.size()); ++i)
      if (kNames[static_cast<std::size_t>(i)] == n) {
        *ids = i + 1;
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }
  // Plays the component by name rather than by number. The member must be an id that GetIDsOfNames
  // gave out, since it indexes kNames without a range check.
  HRESULT Invoke(DISPID member, REFIID, LCID, std::uint16_t flags, DISPPARAMS* p, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    const std::u16string& name = kNames[static_cast<std::size_t>(member - 1)];
    // DISPPARAMS holds the arguments last to first, so with two arguments arg(0) reads rgvarg[1].
    // The conversion to VT_I4 lets the caller send a short or a long alike.
    auto arg = [&](std::uint32_t i) {  // in source order
      Variant v{};
      com::variant_change_type(&v, &p->rgvarg[p->cArgs - 1 - i], 0, VT_I4);
      return v.lVal;
    };
    // The result pointer may be null when the caller wants no value; the call still succeeds.
    auto answer = [&](std::int32_t v) {
      if (result) result->vt = VT_I4, result->lVal = v;
      return S_OK;
    };
    // Selecting a text part decides which list ObjectNext walks afterwards; the current object is
    // left as it was.
    if (name == u"HeaderFooterSelect") {
      selected = arg(0);
      if (result) result->vt = VT_BOOL, result->boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (name == u"HeaderFooterAtInputPos") return answer(inputPart);
    // Walks the selected part's pictures: 0 asks for the first, an id asks for the one after it,
    // and 0 comes back at the end. For the list {3, 5} the calls 0, 3, 5 answer 3, 5, 0; an empty
    // list answers 0 at once.
    if (name == u"ObjectNext") {
      const std::vector<std::int32_t>& list = pictures[selected];
      const std::int32_t after = arg(0);
      for (std::size_t i = 0; i < list.size(); ++i)
        if (after == 0 || (i > 0 && list[i - 1] == after)) return answer(list[i]);
      return answer(0);
    }
    // One name serves reading and writing, told apart by the property-put flag.
    if (name == u"ObjectCurrent") {
      if (flags & DISPATCH_PROPERTYPUT) {
        current = arg(0);
        return S_OK;
      }
      return answer(current);
    }
    if (name == u"ImageDisplayMode") {
      if (flags & DISPATCH_PROPERTYPUT) {
        // The mode lands on whichever object is current, so a caller has to make a picture current
        // before writing its mode.
        modes[current] = arg(0);
        return S_OK;
      }
      // A failing read leaves the result untouched, which makes the control fall back on the mode
      // it remembers. Writes go on working while readFails is set.
      return readFails ? E_FAIL : answer(modes[current]);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  // The order fixes the ids. Invoke compares the text, so a new name needs an entry here and a
  // branch there.
  const std::vector<std::u16string> kNames = {u"HeaderFooterSelect", u"HeaderFooterAtInputPos", u"ObjectNext",
                                              u"ObjectCurrent", u"ImageDisplayMode"};
  std::uint32_t refs = 1;
  // Text part to picture ids, in the order ObjectNext gives them.
  std::map<std::int32_t, std::vector<std::int32_t>> pictures;
  // Picture id to the mode written. Reading a picture that has no entry adds one with mode 0.
  std::map<std::int32_t, std::int32_t> modes;
  // The selected part and the input's part differ at the start, so a control that put back the old
  // selection (16) instead of the input's part (4) would be noticed.
  std::int32_t selected = 16, inputPart = 4, current = 0;
  bool readFails = false;
};

// Covers three kinds of part: one without pictures, one with a single picture and one with two.
// The walk changes both the selected part and the current object, so the test also checks where
// these two end up.
TEST(TextControlPictures, TheDisplayModeReachesEveryPictureAndLeavesTheInputWhereItWas) {
  PictureComponent component;
  component.pictures = {{1, {}}, {4, {9}}, {16, {3, 5}}};
  component.current = 5;
  {
    CKVTxTextCtl text;
    // The component is plugged in by hand, in place of the one the control would load.
    text.dispatch = &component;
    text.available = true;
    // This is the control's own reference, which it gives back at the end of the block; the test
    // keeps the one the component began with.
    component.AddRef();
    ASSERT_TRUE(text.SetImageDisplayMode(1));
    // The whole map is compared, so a mode written to object 0, as could happen for the empty
    // header, would fail here as well as a missed picture.
    EXPECT_EQ(component.modes, (std::map<std::int32_t, std::int32_t>{{3, 1}, {5, 1}, {9, 1}}));
    EXPECT_EQ(component.selected, 4) << "the input's text part is selected again";
    EXPECT_EQ(component.current, 5) << "the current object is made current again";

    component.readFails = true;
    EXPECT_EQ(text.GetImageDisplayMode(), 1) << "the mode last set, when the component cannot tell";
    component.readFails = false;
    // Changed behind the control's back: the remembered mode is still 1, so an answer of 0 has to
    // come from the component.
    component.modes[5] = 0;
    EXPECT_EQ(text.GetImageDisplayMode(), 0) << "else the component's own";
  }
  // Checked after the block has ended the control: back at 1 means that each reference taken was
  // given back.
  EXPECT_EQ(component.refs, 1u);
}

// The Error event: the cancel flag is written only through a pointer to a
// 16-bit flag, and the control hears of the error in every case.
std::vector<std::pair<WPARAM, LPARAM>>& commands() {
  // Shared by the window procedure, which cannot reach the test's locals, and the test. It
  // outlives a single case, so it is cleared before every event.
  static std::vector<std::pair<WPARAM, LPARAM>> list;
  return list;
}
// Notes the parameters of each WM_COMMAND and then lets the default handling run for it as for all
// other messages.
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
  // The sink reports to this window. The test pumps no messages, so the command has to arrive
  // before Invoke returns.
  sink.notifyWindow = target;

  // One type for the cancel argument per case, and whether the sink may write through it. Both
  // 16-bit pointer types count as a flag pointer; a 32-bit pointer does not, as its target has
  // another size.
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
    // Seven arguments in reverse order: args[6] is the first, the error number, and args[0] the
    // last, the cancel flag.
    Variant args[7] = {};
    args[6].vt = VT_I2;
    args[6].iVal = -5;  // the error number, the first argument
    args[0].vt = c.vt;
    args[0].byref = &flag;  // a by-value argument holds the same bits as a value
    DISPPARAMS p{args, nullptr, 7, 0};
    commands().clear();
    EXPECT_EQ(sink.Invoke(-608, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    // When written, the flag holds -1, which is VARIANT_TRUE in 16 bits. Otherwise it keeps the 0
    // it was given for this case.
    EXPECT_EQ(flag, c.written ? -1 : 0);
    ASSERT_EQ(commands().size(), 1u);
    // The shift binds before the or, so the expected value is 0x10990CAF: 0x1099 in the high word
    // and 0x0CAF in the low word, the layout of a WM_COMMAND parameter.
    EXPECT_EQ(commands()[0].first, WPARAM{0x1099} << 16 | 0x0CAF);
    // The 16-bit error number arrives with its sign kept: -5, not 65531.
    EXPECT_EQ(commands()[0].second, LPARAM{-5});
  }
  // no arguments at all: still heard, number 0
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  commands().clear();
  // With a null argument array the sink has to look at the count before it reads either the number
  // or the flag.
  EXPECT_EQ(sink.Invoke(-608, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].second, 0);

  // The window goes first, because a class cannot be unregistered while a window of it exists.
  usr::destroy_window(target);
  usr::unregister_class(u"RtcSinkTarget", nullptr);
}

// A component that answers every name with one value and records what each
// call sent: the name, the kind of call and the VARIANT types in source order.
class RecordingComponent final : public IDispatch {
 public:
  // The component owns its answer, including a string in it. A test that merely lends a value must
  // take it out again before this runs.
  ~RecordingComponent() { variant_clear(&answer); }
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  // References are not counted: the object lives on the stack and its lifetime does not depend on
  // them.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Accepts any name by appending it and giving out the new length as id. The third lookup gets id
  // 3, which Invoke finds at seen[2]; a name asked twice gets two ids, and both stay valid because
  // nothing is removed.
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t, LCID, DISPID* ids) override {
    seen.emplace_back(names[0]);
    *ids = static_cast<DISPID>(seen.size());
    return S_OK;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, std::uint16_t flags, DISPPARAMS* p, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    name = seen[static_cast<std::size_t>(member - 1)];
    kind = flags;
    sent.clear();
    // Runs from the last stored argument to the first, which turns the reversed array back into
    // source order: for PrintDoc the string's type comes first, then three shorts. A null argument
    // block counts as no arguments.
    for (std::uint32_t k = p ? p->cArgs : 0; k-- > 0;) sent.push_back(p->rgvarg[k].vt);
    // The caller gets a copy it can clear, so the component's own answer survives for the next
    // call.
    if (result) variant_copy(result, &answer);
    return S_OK;
  }

  std::vector<std::u16string> seen;
  // Name, kind and types describe the last call alone; each Invoke overwrites them.
  std::u16string name;
  std::uint16_t kind = 0;
  std::vector<VARTYPE> sent;
  Variant answer{};
};

// These overloads turn every result into text, so that rows with different return types fit one
// table. Without the one for bool, a bool would be promoted to an integer and read as 1 or 0.
std::string shown(std::int32_t v) { return std::to_string(v); }
std::string shown(bool v) { return v ? "true" : "false"; }
// A null pointer and an empty text are kept apart, as the rows use null for failure. Characters
// are narrowed one by one, which suits the plain ASCII samples.
std::string shown(const char16_t* v) {
  if (!v) return "(null)";
  std::string out;
  for (; *v; ++v) out += static_cast<char>(*v);
  return out;
}

// Runs each wrapper method twice, once with a recording component and once with none, then checks
// how the text buffer grows.
TEST(TextWrapperRows, EachRowSendsItsNameAndTypesAndFailsWithItsValue) {
  const std::uint16_t get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT, method = DISPATCH_METHOD;
  const auto i4 = [](std::int32_t v) { Variant a{}; a.vt = VT_I4; a.lVal = v; return a; };
  const auto i2 = [](std::int16_t v) { Variant a{}; a.vt = VT_I2; a.iVal = v; return a; };
  // Allocates a string that passes with the VARIANT into the component, whose destructor frees it.
  const auto text = [](const char16_t* v) { Variant a{}; a.vt = VT_BSTR; a.bstrVal = sys_alloc_string(v); return a; };
  Variant yes{};
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  struct Row {
    const char* what;
    std::function<std::string(CKVTxText&)> call;
    const char16_t* name;
    std::uint16_t kind;
    std::vector<VARTYPE> sent;
    // What the component replies, not always what the wrapper returns: ObjectSizeMode is answered
    // with 0x10002, and its low 16 bits give 2. ObjectDelete answered with the long 1 gives false,
    // since that is not VARIANT_TRUE.
    Variant answer;
    std::string result;   // with the component
    std::string failure;  // without it ("" for calls without a result)
  } rows[] = {
      {"FieldPosX", [](CKVTxText& t) { return shown(t.GetFieldPosX()); }, u"FieldPosX", get, {}, i4(720), "720", "-1"},
      {"FieldPosY", [](CKVTxText& t) { return shown(t.GetFieldPosY()); }, u"FieldPosY", get, {}, i4(-3), "-3", "-1"},
      {"GetFieldTextLength", [](CKVTxText& t) { return shown(t.GetFieldTextLength()); }, u"FieldText", get, {},
       text(u"abcd"), "4", "-1"},
      {"GetFieldTextLength, empty", [](CKVTxText& t) { return shown(t.GetFieldTextLength()); }, u"FieldText", get,
       {}, text(u""), "0", "-1"},
      {"ImageExportFilename", [](CKVTxText& t) { return shown(t.GetImageExportFilename()); },
       u"ImageExportFilename", get, {}, text(u"a.png"), "a.png", "(null)"},
      {"ImageExportFilename =", [](CKVTxText& t) { return shown(t.SetImageExportFilename(u"b.png")); },
       u"ImageExportFilename", put, {VT_BSTR}, {}, "true", "false"},
      {"ImageExportFilters", [](CKVTxText& t) { return shown(t.GetImageExportFilters()); }, u"ImageExportFilters",
       get, {}, text(u"*.png"), "*.png", "(null)"},
      {"ImageExportFilters =", [](CKVTxText& t) { return shown(t.SetImageExportFilters(u"*.bmp")); },
       u"ImageExportFilters", put, {VT_BSTR}, {}, "true", "false"},
      {"ImageFilename", [](CKVTxText& t) { return shown(t.GetImageFilename()); }, u"ImageFilename", get, {},
       text(u"c.bmp"), "c.bmp", "(null)"},
      {"ImageFilename =", [](CKVTxText& t) { return shown(t.SetImageFilename(u"d.bmp")); }, u"ImageFilename", put,
       {VT_BSTR}, {}, "true", "false"},
      {"ImageFilters", [](CKVTxText& t) { return shown(t.GetImageFilters()); }, u"ImageFilters", get, {},
       text(u"*.jpg"), "*.jpg", "(null)"},
      {"ImageFilters =", [](CKVTxText& t) { return shown(t.SetImageFilters(u"*.gif")); }, u"ImageFilters", put,
       {VT_BSTR}, {}, "true", "false"},
      {"ObjectSizeMode", [](CKVTxText& t) { return shown(t.GetObjectSizeMode()); }, u"ObjectSizeMode", get, {},
       i4(0x10002), "2", "-1"},  // a short, whatever the component answers
      {"ObjectSizeMode =", [](CKVTxText& t) { return shown(t.SetObjectSizeMode(1)); }, u"ObjectSizeMode", put,
       {VT_I2}, {}, "true", "false"},
      {"ObjectTextflow", [](CKVTxText& t) { return shown(t.GetObjectTextflow()); }, u"ObjectTextflow", get, {},
       i2(3), "3", "-1"},
      {"ObjectTextflow =", [](CKVTxText& t) { return shown(t.SetObjectTextflow(2)); }, u"ObjectTextflow", put,
       {VT_I2}, {}, "true", "false"},
      {"FindReplace", [](CKVTxText& t) { t.FindReplace(2); return std::string(); }, u"FindReplace", method,
       {VT_I2}, {}, "", ""},
      {"GetBaseLinePos", [](CKVTxText& t) { return shown(t.GetBaseLinePos(5)); }, u"GetBaseLinePos", method,
       {VT_I4}, i4(552), "552", "0"},
      {"GetLineFromPoint", [](CKVTxText& t) { return shown(t.GetLineFromPoint(10, 20)); }, u"GetLineFromPoint",
       method, {VT_I4, VT_I4}, i4(3), "3", "-1"},
      {"InputPosFromPoint", [](CKVTxText& t) { return shown(t.InputPosFromPoint(10, 20)); }, u"InputPosFromPoint",
       method, {VT_I4, VT_I4}, i4(17), "17", "-1"},
      {"ObjectDelete", [](CKVTxText& t) { return shown(t.ObjectDelete(4)); }, u"ObjectDelete", method, {VT_I2},
       yes, "true", "false"},
      {"ObjectDelete, not VARIANT_TRUE", [](CKVTxText& t) { return shown(t.ObjectDelete(4)); }, u"ObjectDelete",
       method, {VT_I2}, i4(1), "false", "false"},
      {"ImageInsertAsChar", [](CKVTxText& t) { return shown(t.ImageInsertAsChar(u"p.bmp", -1, 100, 100)); },
       u"ImageInsertAsChar", method, {VT_BSTR, VT_I4, VT_I2, VT_I2}, i2(7), "7", "0"},
      {"PrintDoc", [](CKVTxText& t) { t.PrintDoc(u"doc", 1, 2, 3); return std::string(); }, u"PrintDoc", method,
       {VT_BSTR, VT_I2, VT_I2, VT_I2}, {}, "", ""},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Declared outside the block so that it outlives the wrapper that points to it.
    RecordingComponent component;
    component.answer = row.answer;
    {
      CKVTxText t;
      t.dispatch = &component;
      t.available = true;
      EXPECT_EQ(row.call(t), row.result);
      EXPECT_EQ(component.name, row.name);
      EXPECT_EQ(component.kind, row.kind);
      EXPECT_EQ(component.sent, row.sent);
      // The component was lent without a reference, so it is taken back before the wrapper ends.
      t.dispatch = nullptr;
    }
    {
      // no component object: the row's failure value, and nothing is sent
      component.name.clear();
      CKVTxText t;
      EXPECT_EQ(row.call(t), row.failure);
      EXPECT_TRUE(component.name.empty());
    }
  }

  // a text longer than the buffer grows it to its length + 2
  RecordingComponent component;
  // One wrapper is kept for the three reads that follow, since the buffer's size carries over from
  // call to call.
  CKVTxText t;
  t.dispatch = &component;
  t.available = true;
  component.answer = text(u"ab");
  EXPECT_EQ(shown(t.GetImageFilename()), "ab");
  const std::u16string longer(600, u'x');
  // Clearing first frees the old string, which the plain assignment below would otherwise leak.
  variant_clear(&component.answer);
  component.answer = text(longer.c_str());
  EXPECT_EQ(t.GetImageFilename(), longer);
  // 600 characters plus 2.
  EXPECT_EQ(t.textBufferCapacity, 602);
  variant_clear(&component.answer);
  component.answer = text(u"cd");
  EXPECT_EQ(shown(t.GetImageFilename()), "cd");
  EXPECT_EQ(t.textBufferCapacity, 602) << "a shorter text keeps the larger buffer";
  t.dispatch = nullptr;
}

// The same rows against the platform's component (the stand-in the control
// loads), made through its library's class object.
// An object of the platform's component (the stand-in the control loads),
// made through its library's class object; null when it cannot be had.
IDispatch* component_object(const CLSID& clsid) {
  // The library is looked for beside the test program, in the folder rtc. The path must contain a
  // slash, since everything from the last one on is cut off.
  std::string folder = text::to_utf8(kernel::executable_path());
  folder.resize(folder.rfind('/'));
  HMODULE library = dl::load_library(*file::from_host_path(folder + "/rtc/tp4ole15.ocx"));
  if (!library) return nullptr;
  auto entry = reinterpret_cast<tx::DllGetClassObjectFn>(dl::get_proc_address(library, "DllGetClassObject"));
  void* f = nullptr;
  // The usual COM route by hand: the library's entry point gives a class factory, and the factory
  // makes the object. No registration is needed.
  if (!entry || entry(clsid, IID_IClassFactory, &f) != S_OK) return nullptr;
  void* d = nullptr;
  const HRESULT hr = static_cast<IClassFactory*>(f)->CreateInstance(nullptr, IID_IDispatch, &d);
  // The factory is released whether or not it made an object. The library stays loaded, because
  // the object's code lives in it.
  static_cast<IClassFactory*>(f)->Release();
  return hr == S_OK ? static_cast<IDispatch*>(d) : nullptr;
}

TEST(TextWrapperRows, TheComponentAnswersTheRows) {
  IDispatch* d = component_object(tx::CLSID_TxText);
  ASSERT_TRUE(d);
  CKVTxText text;
  // The reference from the factory goes to the wrapper as it is, with no further AddRef.
  text.dispatch = d;
  text.available = true;
  CKVTxText* t = &text;
  // Three lines of two letters; each break takes one position, so the lines start at 0, 3 and 6.
  // The position checks below rest on this.
  ASSERT_TRUE(t->SetText(u"ab\ncd\nef"));
  // texts and shorts written are read back
  struct Text {
    bool (CKVTxText::*set)(const char16_t*);
    const char16_t* (CKVTxText::*get)();
  } texts[] = {{&CKVTxText::SetImageExportFilename, &CKVTxText::GetImageExportFilename},
               {&CKVTxText::SetImageExportFilters, &CKVTxText::GetImageExportFilters},
               {&CKVTxText::SetImageFilename, &CKVTxText::GetImageFilename},
               {&CKVTxText::SetImageFilters, &CKVTxText::GetImageFilters}};
  int k = 0;
  for (const Text& x : texts) {
    // Gives file1 to file4. Since each property must still read empty before its own write, a
    // setter that stored into a later one would show up.
    const std::u16string v = u"file" + std::u16string(1, static_cast<char16_t>(u'0' + ++k));
    EXPECT_EQ(std::u16string((t->*x.get)()), u"");
    EXPECT_TRUE((t->*x.set)(v.c_str()));
    EXPECT_EQ(std::u16string((t->*x.get)()), v);
  }
  EXPECT_TRUE(t->SetObjectSizeMode(2));
  EXPECT_EQ(t->GetObjectSizeMode(), 2);
  EXPECT_TRUE(t->SetObjectTextflow(3));
  EXPECT_EQ(t->GetObjectTextflow(), 3);
  EXPECT_EQ(t->GetFieldPosX(), 0);
  EXPECT_EQ(t->GetFieldPosY(), 0);
  // lines of 276 twips: the second line's base is at 552, a point 600 twips
  // down lies on the third line, which starts at 6
  EXPECT_EQ(t->GetBaseLinePos(4), 552);
  EXPECT_EQ(t->GetLineFromPoint(0, 600), 2);
  EXPECT_EQ(t->InputPosFromPoint(0, 600), 6);
  EXPECT_FALSE(t->ObjectDelete(1));  // no picture is in the text
  // Neither call returns anything; the test just requires that the component takes them.
  t->FindReplace(1);
  t->PrintDoc(u"printer", 1, 1, 1);
  EXPECT_EQ(t->GetFieldTextLength(), -1);  // no current field
  ASSERT_TRUE(t->FieldInsert(u"abc"));
  EXPECT_EQ(t->GetFieldTextLength(), 3);
}

// The rows of the three bars: each bar's wrapper made fresh, a read and
// (but for hWnd) a write of a sample value.
struct BarRow {
  const char16_t* name;
  char type;       // l long, b bool, t text, f float, h the window handle
  VARTYPE written;
  // Gives a new bar that the caller owns. The tests delete it through CKVTxBar, which therefore
  // needs a virtual destructor.
  std::function<CKVTxBar*()> make;
  std::function<std::string(CKVTxBar&)> get;
  // Empty for hWnd, so it has to be tested before it is called.
  std::function<bool(CKVTxBar&)> set;
};
// One name yields the component's property and both accessors: ScaleUnits of the ruler becomes
// u"ScaleUnits", GetScaleUnits and SetScaleUnits(7). The downcasts hold because make creates the
// same Bar, so a row's functions must be used with a bar from that row.
#define KV_BAR_ROW(Bar, Name, type, written, sample)                                      \
  BarRow {                                                                               \
    u## #Name, type, written, [] { return static_cast<CKVTxBar*>(new Bar); },            \
        [](CKVTxBar& b) { return shown(static_cast<Bar&>(b).Get##Name()); },             \
        [](CKVTxBar& b) { return static_cast<Bar&>(b).Set##Name(sample); }              \
  }
#define KV_BAR_HWND(Bar)                                                                 \
  BarRow {                                                                               \
    u"hWnd", 'h', VT_EMPTY, [] { return static_cast<CKVTxBar*>(new Bar); },              \
        [](CKVTxBar& b) { return shown(b.GethWnd()); }, nullptr                          \
  }
// Properties that all three bars have. Enabled is written as a VT_I4 although it reads back as a
// VARIANT_BOOL.
#define KV_BAR_COMMON(Bar)                                                                                   \
  KV_BAR_HWND(Bar), KV_BAR_ROW(Bar, BorderStyle, 'l', VT_I2, 7), KV_BAR_ROW(Bar, Enabled, 'b', VT_I4, 1),   \
      KV_BAR_ROW(Bar, Language, 'l', VT_I2, 7), KV_BAR_ROW(Bar, ResourceFile, 't', VT_BSTR, u"res")

// Needed before bar_rows: without it a float would convert equally well to an integer or a bool,
// and the call would be ambiguous.
std::string shown(float v) { return std::to_string(v); }

std::vector<BarRow> bar_rows() {
  return {
      KV_BAR_COMMON(CKVTxButtonBar),
      KV_BAR_ROW(CKVTxButtonBar, Appearance, 'l', VT_I4, 7),
      KV_BAR_ROW(CKVTxButtonBar, Style, 'l', VT_I4, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosFontName, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosFontSize, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosFontBold, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosFontItalic, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosFontUnderline, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosParaLeft, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosParaRight, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosParaCentered, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosParaJustified, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosListBulleted, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosListNumbered, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosZoom, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosControlChars, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosTabLeft, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosTabRight, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosTabCentered, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosTabDecimal, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosTabSelect, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosStyle, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosXMLAdd, 'l', VT_I2, 7),
      KV_BAR_ROW(CKVTxButtonBar, PosXMLRemove, 'l', VT_I2, 7),
      KV_BAR_COMMON(CKVTxRuler),
      KV_BAR_ROW(CKVTxRuler, Appearance, 'l', VT_I4, 7),
      KV_BAR_ROW(CKVTxRuler, ScaleUnits, 'l', VT_I2, 7),
      KV_BAR_COMMON(CKVTxStatusBar),
      KV_BAR_ROW(CKVTxStatusBar, FontBold, 'b', VT_I4, 1),
      KV_BAR_ROW(CKVTxStatusBar, FontItalic, 'b', VT_I4, 1),
      KV_BAR_ROW(CKVTxStatusBar, FontStrikethru, 'b', VT_I4, 1),
      KV_BAR_ROW(CKVTxStatusBar, FontUnderline, 'b', VT_I4, 1),
      KV_BAR_ROW(CKVTxStatusBar, FontName, 't', VT_BSTR, u"res"),
      KV_BAR_ROW(CKVTxStatusBar, FontSize, 'f', VT_R4, 8.5f),
      KV_BAR_ROW(CKVTxStatusBar, TextLine, 't', VT_BSTR, u"res"),
      KV_BAR_ROW(CKVTxStatusBar, TextColumn, 't', VT_BSTR, u"res"),
      KV_BAR_ROW(CKVTxStatusBar, TextPage, 't', VT_BSTR, u"res"),
      KV_BAR_ROW(CKVTxStatusBar, Text, 't', VT_BSTR, u"res"),
      KV_BAR_ROW(CKVTxStatusBar, PageMode, 'l', VT_I2, 7),
  };
}
#undef KV_BAR_ROW
#undef KV_BAR_HWND
#undef KV_BAR_COMMON

TEST(BarWrapperRows, EachRowSendsItsNameAndTypeAndFailsWithItsValue) {
  for (const BarRow& row : bar_rows()) {
    const std::unique_ptr<CKVTxBar> bar(row.make());
    // The class id is compared by address, so GetClassId has to return a pointer to the very
    // constant, not to an equal copy.
    SCOPED_TRACE(shown(row.name) + " of " + shown(bar->GetClassId() == &tx::CLSID_TxButtonBar ? u"button bar"
                                                   : bar->GetClassId() == &tx::CLSID_TxRuler   ? u"ruler"
                                                                                               : u"status bar"));
    RecordingComponent component;
    // what the component answers, and what the row makes of it
    std::vector<std::pair<Variant, std::string>> answers;
    Variant a{};
    switch (row.type) {
      case 'l': case 'h':
        // 70000 does not fit in 16 bits, so this shows that long results come back whole, even for
        // properties written as VT_I2.
        a.vt = VT_I4, a.lVal = 70000;
        answers.push_back({a, "70000"});
        break;
      case 'b':
        a.vt = VT_BOOL, a.boolVal = VARIANT_TRUE;
        answers.push_back({a, "true"});
        a.vt = VT_I4, a.lVal = 1;  // only VARIANT_TRUE is true
        answers.push_back({a, "false"});
        break;
      case 't':
        a.vt = VT_BSTR, a.bstrVal = sys_alloc_string(u"abc");
        answers.push_back({a, "abc"});
        // The first string is not lost here: the copy in answers holds it, and the loop below
        // frees it.
        a.vt = VT_BSTR, a.bstrVal = nullptr;  // a null string reads as an empty text
        answers.push_back({a, ""});
        break;
      case 'f':
        a.vt = VT_R4, a.fltVal = 9.25f;
        answers.push_back({a, shown(9.25f)});
        break;
    }
    bar->dispatch = &component;
    bar->available = true;
    for (auto& [answer, expected] : answers) {
      component.answer = answer;
      EXPECT_EQ(row.get(*bar), expected);
      EXPECT_EQ(component.name, row.name);
      EXPECT_EQ(component.kind, DISPATCH_PROPERTYGET);
      EXPECT_TRUE(component.sent.empty());
      // The string is lent to the component for one read. Emptying the component's answer first
      // keeps its destructor from freeing the string a second time.
      component.answer = Variant{};
      variant_clear(&answer);
    }
    if (row.set) {
      // Forgets the name left by the read, so the check below can be met only by the write.
      component.name.clear();
      EXPECT_TRUE(row.set(*bar));
      EXPECT_EQ(component.name, row.name);
      EXPECT_EQ(component.kind, DISPATCH_PROPERTYPUT);
      EXPECT_EQ(component.sent, std::vector<VARTYPE>{row.written});
    }
    bar->dispatch = nullptr;

    // no component object: the failure value, and writes are ignored
    const std::unique_ptr<CKVTxBar> none(row.make());
    // Unlike many of the text control's rows, the bars' numbers fail with 0, not -1.
    const std::string failure = row.type == 'b' ? "false" : row.type == 't' ? "(null)"
                                : row.type == 'f' ? shown(0.0f) : "0";
    EXPECT_EQ(row.get(*none), failure);
    if (row.set) { EXPECT_FALSE(row.set(*none)); }
  }
}

// The same rows against the platform's bar objects: each reads what was
// written, texts read empty at first, and hWnd is the bar's window once it
// is embedded in a host.
TEST(BarWrapperRows, TheComponentAnswersTheRows) {
  for (const BarRow& row : bar_rows()) {
    const std::unique_ptr<CKVTxBar> bar(row.make());
    SCOPED_TRACE(shown(row.name));
    IDispatch* d = component_object(*bar->GetClassId());
    ASSERT_TRUE(d);
    bar->dispatch = d;
    bar->available = true;
    // Comes after the object is in place, since it is the object that gets set up.
    EXPECT_TRUE(bar->Initialise());
    if (row.type == 't') { EXPECT_EQ(row.get(*bar), ""); }
    if (row.type == 'h') { EXPECT_EQ(row.get(*bar), "0"); }  // not embedded
    if (!row.set) continue;
    EXPECT_TRUE(row.set(*bar));
    // These values repeat the samples in the row macros, one for each type; a row with another
    // sample of the same type would need its own expected value here.
    const std::string expected = row.type == 'l' ? "7" : row.type == 'b' ? "true" : row.type == 't' ? "res"
                                                                                                 : shown(8.5f);
    EXPECT_EQ(row.get(*bar), expected);
  }
  // a bar host embeds its object, whose window the host's hWnd gives
  CKVTxRulerCtl ruler;
  ASSERT_TRUE(ruler.getClassObject) << "the component library beside the control";
  // A popup window can be made without a parent, which a child window cannot.
  ASSERT_TRUE(ruler.Create({0, 0, 200, 30}, nullptr, kvp::WS_POPUP, 0));
  // The handle comes back as an integer and is widened to pointer size before the cast.
  const auto window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(ruler.GethWnd()));
  EXPECT_TRUE(window && usr::is_window(window));
  EXPECT_TRUE(ruler.SetScaleUnits(2));
  EXPECT_EQ(ruler.GetScaleUnits(), 2);
  // The host window is destroyed while the ruler object still exists to handle its last messages.
  usr::destroy_window(ruler.m_hWnd);
}

}  // namespace
