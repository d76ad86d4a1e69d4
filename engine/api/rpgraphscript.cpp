// The script language's graph functions over the graph engine's operations.
// Every function runs the same frame: the receiver, its graph (for a
// Rowpane control the graph object named by the first argument), the
// remaining arguments in script order (all of them taken, whatever is
// null), the graph engine's call when nothing is null and the graph was
// found, the change notice after a successful change (the 3D chart is
// dropped and the control repainted) and the result. A null argument makes
// the result null and never reaches the graph engine; a graph that is not
// there leaves the default result (-1, -1.0, the empty text).
//
// Argument texts stay the virtual machine's: ot_get_valptr_arg gives the
// argument's own text, which the call must not free.
#include "engine/api/rpgraphscript.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "base/contracts/session.h"
#include "base/contracts/values.h"
#include "base/datetime/shtime.h"
#include "base/files/osfile.h"
#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "base/trace/shdbg.h"
#include "engine/buildvariant.h"
#include "engine/graph/bgroperations.h"
#include "platform/dl/dl.h"
#include "platform/file/filedlg.h"
#include "platform/kernel/kernel.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

// The report's exports, reached by weak reference so that the graph
// functions link without the control layer.
#pragma weak rpSendMessage
#pragma weak rpClientToObject
#pragma weak rpGetProgram
#pragma weak RP_User_Prompts_Are_NOT_Allowed
#pragma weak rpGraphSaveAsPdf
extern "C" {
std::intptr_t rpSendMessage(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
std::int16_t rpClientToObject(void* window, const char16_t* name, std::int32_t* point, std::int32_t row);
RPInstance* rpGetProgram(void* window);
std::int32_t RP_User_Prompts_Are_NOT_Allowed(RPInstance* instance);
std::int32_t rpGraphSaveAsPdf(RPInstance* instance, const char16_t* name, const char16_t* file);
}

namespace {

using kvengine::bgr::ops;
using I32 = std::int32_t;
using I16 = std::int16_t;
using G = BGRGraph*;

// ---- kvvm's exports ----

template <typename F>
bool bind(kvp::HMODULE vm, const char* name, F* out) {
  *out = reinterpret_cast<F>(kvp::dl::get_proc_address(vm, name));
  return *out != nullptr;
}

std::mutex g_bindLock;
std::atomic<const GRScriptVm*> g_bound{nullptr};
GRScriptVm g_vm{};
// kvvm's exports are bound by name on the first graph function (all of them
// or none); the second build has none.
KV_SEAM_REGISTER_ONE(g_vmRegistration, "grScriptVm", "vm", g_bound.load() == nullptr,
                     KV_SEAM_WHEN(!kvengine::kSecondBuild, "the second build has no virtual machine"));

void not_available(const char16_t* what) { _sh_dbg_out(0, u"graph functions: %s not available", what); }

// ---- the report's side ----

constexpr std::uint32_t kGraphOfObject = 1354;

void* graph_of_object(void* window, const char16_t* name) {
  if (!rpSendMessage) return not_available(u"the report control"), nullptr;
  return reinterpret_cast<void*>(rpSendMessage(window, kGraphOfObject, 0, reinterpret_cast<std::intptr_t>(name)));
}
std::int16_t client_to_object(void* window, const char16_t* name, std::int32_t* point, std::int32_t row) {
  if (!rpClientToObject) return not_available(u"the report control"), -1;
  return rpClientToObject(window, name, point, row);
}
RPInstance* instance_of(void* window) { return rpGetProgram ? rpGetProgram(window) : nullptr; }
std::int32_t prompts_not_allowed(RPInstance* instance) {
  return RP_User_Prompts_Are_NOT_Allowed ? RP_User_Prompts_Are_NOT_Allowed(instance) : 0;
}
std::int32_t save_as_pdf(RPInstance* instance, const char16_t* name, const char16_t* file) {
  if (!rpGraphSaveAsPdf) return not_available(u"the PDF output"), -1;
  return rpGraphSaveAsPdf(instance, name, file);
}
const GRScriptReport kReportDefaults = {GR_SCRIPT_REPORT(KV_SEAM_DEFAULT)};
GRScriptReport g_report = kReportDefaults;
KV_SEAM_REGISTER(g_reportRegistration, "grScriptReport", GR_SCRIPT_REPORT, g_report, kReportDefaults);

// ---- the session's fields ----
// The session is kvvm's object, whose type information kvpane does not see:
// its fields are read here only, without the sanitizer's type check.
#define KV_SESSION_FIELDS __attribute__((no_sanitize("vptr")))

KV_SESSION_FIELDS OB_OBJECT* receiver_of(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }
KV_SESSION_FIELDS kvstg_context* storage_of(ob_this* s) { return s->storage; }
KV_SESSION_FIELDS kvstg_pool* value_pool_of(ob_this* s) { return s->lvaluePool; }
// The record of the next argument and the class word the call gives for it
// (0xFFFF for none); none when the call's count of arguments are taken.
KV_SESSION_FIELDS const OT_DATA_NODE* next_record(ob_this* s, std::uint32_t total, std::uint16_t* classWord) {
  if (classWord) *classWord = 0xFFFF;
  const auto* args = static_cast<const OT_DATA_NODE*>(s->argList);
  if (!args || s->argNext >= total) return nullptr;
  if (classWord && s->argPassing) *classWord = s->argPassing[s->argNext];
  return &args[s->argNext];
}
KV_SESSION_FIELDS bool secure_session(ob_this* s) {
  while (s->parent) s = s->parent;
  return s->secureModeFlags != 0;
}

// A block of the session's value pool, and its release.
void* value_block(ob_this* s, std::size_t size) {
  return kvstg_alc(storage_of(s), static_cast<std::uint32_t>(size), value_pool_of(s));
}
void free_block(ob_this* s, void* block) { kvstg_fee(storage_of(s), block); }

// ---- the frame ----

constexpr std::uint16_t kIntegerStyle = 0x0500, kLongStyle = 0x1D00, kTextStyle = 0x0D00, kEnumStyle = 0x0502;
constexpr std::uint16_t kObjectType = 0x4025, kFillType = 0x401A, kColorKindType = 0x4021, kSymbolType = 0x402B,
                        kLineStyleType = 0x403E, kSaveAsType = 0x4059;
constexpr I32 kErrSecured = 20569;

// One call: the session, the count of arguments still to take (the graph
// object's name counted out once taken), the receiver, the null flag and
// the graph.
struct Call {
  Call(ob_this* session, std::uint32_t count, const GRScriptVm& v)
      : s(session), argc(count), total(count), vm(v), self(receiver_of(session)) {}

  // The graph of a function that serves Rowpane graph objects too: for a
  // Rowpane the first argument names the graph object.
  void Lookup() {
    if (!vm.isRowpane(s, self)) {
      graph = static_cast<G>(vm.controlGraph(s, self));
      return;
    }
    rowpane = true;
    name = Text();
    if (argc) --argc;
    if (!null) graph = static_cast<G>(grScriptReport().graphOfObject(vm.handle(s, self), name));
  }
  // The graph of a graph control's own function.
  void Control() { graph = static_cast<G>(vm.controlGraph(s, self)); }

  I32 Int() {
    I32 n = 0;
    const I32 v = vm.intArg(s, &n);
    null |= n;
    return static_cast<I16>(v);
  }
  I32 Plain() {
    I32 n = 0;
    const I32 v = vm.simpleIntArg(s, &n);
    null |= n;
    return static_cast<I16>(v);
  }
  I32 Long() {
    I32 n = 0;
    const I32 v = vm.longArg(s, &n);
    null |= n;
    return v;
  }
  const char16_t* Text() {
    I32 n = 0;
    const auto* t = static_cast<const char16_t*>(vm.valptrArg(s, &n));
    null |= n;
    return t;
  }
  OT_DATA_NODE* Value() {
    OT_DATA_NODE* v = vm.nextArg(s);
    if (!v || ot_is_null(v)) null = 1;
    return v;
  }
  // A by-reference argument; with nullable, a variable holding null counts
  // as a null argument.
  OT_DATA_NODE* Ref(bool nullable = false) {
    OT_DATA_NODE* r = vm.lvalueArg(s, nullptr);
    if (!r || (nullable && ot_is_null(r))) null = 1;
    return r;
  }
  void* Packet(const OT_DATA_NODE* r) const { return r ? ot_ptr<void>(r) : nullptr; }
  // A value into a by-reference argument as an integer, a boolean or a
  // value of the enumeration type.
  void Assign(const OT_DATA_NODE* r, I32 value, std::uint16_t kind) {
    const auto v = static_cast<I16>(value);
    if (kind == OT_BOOLEAN)
      vm.assignBool(s, Packet(r), v, 0);
    else if (kind == OT_INTEGER)
      vm.assignInt(s, Packet(r), v, 0);
    else
      vm.assignEnum(s, Packet(r), v, 0, kind);
  }
  // The series number of a name argument: below 1 when there is none.
  I32 SeriesByName() {
    const char16_t* series = Text();
    return Ready() ? static_cast<I16>(ops().GetSeriesByName(graph, series)) : 0;
  }
  bool Ready() const { return !null && graph; }

  // The change notice: the 3D chart dropped, the control repainted.
  void Changed() {
    ops().Release3DChart(graph);
    if (const kvp::HWND w = vm.handle(s, self)) {
      kvp::usr::invalidate_rect(w, nullptr, false);
      kvp::usr::update_window(w);
    }
  }

  I32 Result(std::uint16_t type, std::uint16_t style, std::uintptr_t value) {
    const OT_DATA_NODE r{value, static_cast<std::uint16_t>(style | (null ? OT_STYLE_NULL : 0)), type};
    vm.setReturn(s, &r);
    return 1;
  }
  I32 Integer(I32 v) { return Result(OT_INTEGER, kIntegerStyle, static_cast<std::uint16_t>(v)); }
  I32 LongResult(I32 v) { return Result(OT_LONG, kLongStyle, static_cast<std::uint32_t>(v)); }
  I32 Double(double v) {
    vm.setReturnDouble(s, &v, null);
    return 1;
  }
  // A copy of the text in the session's value pool (the empty text for none).
  char16_t* Copy(const char16_t* t) {
    if (!t) t = u"";
    const std::size_t n = std::char_traits<char16_t>::length(t);
    auto* c = static_cast<char16_t*>(value_block(s, (n + 1) * sizeof(char16_t)));
    if (c) std::memcpy(c, t, (n + 1) * sizeof(char16_t));
    return c;
  }
  I32 TextResult(const char16_t* t) { return Result(OT_STRING, kTextStyle, ot_word(Copy(t))); }
  // 1 or -1 by the engine's answer.
  I32 Status(bool ok) { return Integer(ok ? 1 : -1); }

  ob_this* s;
  std::uint32_t argc;
  std::uint32_t total;  // the call's count
  const GRScriptVm& vm;
  OB_OBJECT* self;
  I32 null = 0;
  bool rowpane = false;
  const char16_t* name = nullptr;
  G graph = nullptr;
};

// Runs the member with its call; 0 (traced) while the virtual machine is
// not there.
template <typename F>
I32 run(ob_this* s, std::uint32_t count, const char16_t* member, F body) {
  const GRScriptVm* vm = grScriptVm();
  if (!vm || !s) {
    not_available(member);
    return 0;
  }
  Call c(s, count, *vm);
  return body(c);
}

// A secured session may not reach files: run-time error 20569 naming the
// function.
bool secured(Call& c, const char16_t* function) {
  if (!secure_session(c.s)) return false;
  c.vm.formattedError(c.s, kErrSecured, function);
  return true;
}

// The data values of an add, insert or modify: the category (x) first, the
// value (y) second. Scripts give the value first except in scatter graphs.
struct Pair {
  OT_DATA_NODE records[2]{};
  I32 count = 0;
};
Pair values(Call& c, I32 count) {
  Pair p;
  p.count = count;
  OT_DATA_NODE* given[2] = {};
  for (I32 i = 0; i < std::min(count, 2); ++i) given[i] = c.Value();
  if (count >= 1 && given[0]) p.records[0] = *given[0];
  if (count >= 2 && given[1]) {
    p.records[1] = *given[1];
    if (!c.vm.isScatter(c.s, c.self)) std::swap(p.records[0], p.records[1]);
  }
  return p;
}

}  // namespace

const GRScriptVm* grScriptVm() {
  if constexpr (kvengine::kSecondBuild) return nullptr;
  if (const GRScriptVm* done = g_bound.load(std::memory_order_acquire)) return done;
  std::lock_guard<std::mutex> hold(g_bindLock);
  if (const GRScriptVm* done = g_bound.load(std::memory_order_relaxed)) return done;
  const kvp::HMODULE m = kvp::dl::loaded_module(u"kvvm.dll");
  if (!m) return nullptr;
  GRScriptVm v{};
  const bool all = bind(m, "ot_get_next_evaled_arg", &v.nextArg) && bind(m, "ot_get_next_lvalue_arg", &v.lvalueArg) &&
                   bind(m, "ot_get_intarg", &v.intArg) && bind(m, "ot_get_simple_intarg", &v.simpleIntArg) &&
                   bind(m, "ot_get_longarg", &v.longArg) && bind(m, "ot_get_valptr_arg", &v.valptrArg) &&
                   bind(m, "ot_set_return_val", &v.setReturn) && bind(m, "ot_set_return_double", &v.setReturnDouble) &&
                   bind(m, "ot_assign_ref_int", &v.assignInt) && bind(m, "ot_assign_ref_bool", &v.assignBool) &&
                   bind(m, "ot_assign_ref_long", &v.assignLong) && bind(m, "ot_assign_ref_double", &v.assignDouble) &&
                   bind(m, "ot_assign_ref_string", &v.assignString) && bind(m, "ot_assign_ref_time", &v.assignTime) &&
                   bind(m, "ot_assign_ref_enum", &v.assignEnum) && bind(m, "ob_get_underlying_object", &v.underlying) &&
                   bind(m, "ob_classhndl_indirect", &v.classIndirect) &&
                   bind(m, "_rt_formatted_error", &v.formattedError) && bind(m, "GR_GetHandle", &v.handle) &&
                   bind(m, "GR_IsRowpane", &v.isRowpane) && bind(m, "GR_GetPGraph", &v.controlGraph) &&
                   bind(m, "GR_IsGraphTypeScatter", &v.isScatter);
  if (!all) return nullptr;
  g_vm = v;
  g_bound.store(&g_vm, std::memory_order_release);
  return &g_vm;
}

GRScriptReport& grScriptReport() { return g_report; }

// ---- categories, series and data points ----

I32 fngrAddCategory(ob_this* s, std::uint32_t n) {
  return run(s, n, u"AddCategory", [](Call& c) {
    c.Control();
    OT_DATA_NODE* v = c.Value();
    I32 r = -1;
    if (c.Ready() && (r = ops().InsertCategoryObData(c.graph, 0, v)) > 0) c.Changed();
    return c.Integer(r);
  });
}

I32 fngrInsertCategory(ob_this* s, std::uint32_t n) {
  return run(s, n, u"InsertCategory", [](Call& c) {
    c.Control();
    OT_DATA_NODE* v = c.Value();
    const I32 before = c.Int();
    I32 r = -1;
    if (c.Ready() && (r = ops().InsertCategoryObData(c.graph, before, v)) > 0) c.Changed();
    return c.Integer(r);
  });
}

I32 fngrDeleteCategory(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DeleteCategory", [](Call& c) {
    c.Control();
    OT_DATA_NODE* v = c.Value();
    const bool ok = c.Ready() && ops().DeleteCategoryObData(c.graph, v) == 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}

I32 fngrFindCategory(ob_this* s, std::uint32_t n) {
  return run(s, n, u"FindCategory", [](Call& c) {
    c.Lookup();
    OT_DATA_NODE* v = c.Value();
    return c.Integer(c.Ready() ? ops().FindCategoryObData(c.graph, v) : -1);
  });
}

I32 fngrCategoryCount(ob_this* s, std::uint32_t n) {
  return run(s, n, u"CategoryCount", [](Call& c) {
    c.Lookup();
    return c.Integer(c.Ready() ? ops().GetCategoryCount(c.graph) : -1);
  });
}

I32 fngrCategoryName(ob_this* s, std::uint32_t n) {
  return run(s, n, u"CategoryName", [](Call& c) {
    c.Lookup();
    const I32 category = c.Int();
    return c.TextResult(c.Ready() ? ops().GetCategoryLabel(c.graph, category) : nullptr);
  });
}

namespace {
I32 create_series(Call& c, bool withPosition) {
  c.Control();
  const char16_t* name = c.Text();
  const I32 before = withPosition ? c.Int() : 0;
  I32 r = -1;
  if (c.Ready() && (r = ops().CreateSeries(c.graph, name, before)) != 0) c.Changed();
  return c.Integer(r);
}
}  // namespace

I32 fngrAddSeries(ob_this* s, std::uint32_t n) {
  return run(s, n, u"AddSeries", [](Call& c) { return create_series(c, false); });
}

I32 fngrInsertSeries(ob_this* s, std::uint32_t n) {
  return run(s, n, u"InsertSeries", [](Call& c) { return create_series(c, true); });
}

I32 fngrDeleteSeries(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DeleteSeries", [](Call& c) {
    c.Control();
    const I32 series = c.SeriesByName();
    const bool ok = c.Ready() && series >= 1 && ops().DestroySeries(c.graph, series) == 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}

I32 fngrFindSeries(ob_this* s, std::uint32_t n) {
  return run(s, n, u"FindSeries", [](Call& c) {
    c.Lookup();
    const I32 series = c.SeriesByName();
    return c.Integer(c.Ready() ? std::max<I32>(series, 0) : -1);
  });
}

I32 fngrSeriesCount(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesCount", [](Call& c) {
    c.Lookup();
    return c.Integer(c.Ready() ? ops().GetSeriesCount(c.graph) : -1);
  });
}

I32 fngrSeriesName(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesName", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    return c.TextResult(c.Ready() ? ops().GetSeriesName(c.graph, series) : nullptr);
  });
}

I32 fngrAddData(ob_this* s, std::uint32_t n) {
  return run(s, n, u"AddData", [](Call& c) {
    c.Control();
    const I32 series = c.Int();
    Pair p = values(c, static_cast<I32>(c.argc) - 1);
    I32 r = -1;
    if (c.Ready() && (r = ops().InsertItemObData(c.graph, series, 0, p.records, p.count)) != -1) c.Changed();
    return c.LongResult(r);
  });
}

I32 fngrInsertData(ob_this* s, std::uint32_t n) {
  return run(s, n, u"InsertData", [](Call& c) {
    c.Control();
    const I32 series = c.Int();
    const I32 position = c.Int();
    Pair p = values(c, static_cast<I32>(c.argc) - 2);
    I32 r = -1;
    if (c.Ready() && (r = ops().InsertItemObData(c.graph, series, position, p.records, p.count)) != -1) c.Changed();
    return c.LongResult(r);
  });
}

I32 fngrModifyData(ob_this* s, std::uint32_t n) {
  return run(s, n, u"ModifyData", [](Call& c) {
    c.Control();
    const I32 series = c.Int();
    const I32 point = c.Int();
    Pair p = values(c, static_cast<I32>(c.argc) - 2);
    const bool ok = c.Ready() && ops().SetItemObData(c.graph, series, point, p.records, p.count) >= 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}

I32 fngrDeleteData(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DeleteData", [](Call& c) {
    c.Control();
    const I32 series = c.Int();
    const I32 point = c.Int();
    const bool ok = c.Ready() && ops().DeleteItem(c.graph, series, point) == 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}

I32 fngrDataCount(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DataCount", [](Call& c) {
    c.Lookup();
    const I32 series = c.SeriesByName();
    return c.LongResult(c.Ready() && series >= 1 ? ops().GetItemCount(c.graph, series) : -1);
  });
}

I32 fngrGetData(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetData", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    const I32 point = c.Int();
    const I32 dimension = c.argc > 2 ? c.Plain() : 1;
    return c.Double(c.Ready() ? ops().GetItemNumber(c.graph, series, point, dimension) : -1.0);
  });
}

I32 fngrGetDataValue(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetDataValue", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    const I32 point = c.Int();
    OT_DATA_NODE* variable = c.Ref(true);
    const I32 dimension = c.argc > 3 ? c.Plain() : 1;
    bool ok = false;
    if (c.Ready()) {
      void* packet = c.Packet(variable);
      switch (variable->type) {
        case OT_DOUBLE:
          c.vm.assignDouble(c.s, packet, ops().GetItemNumber(c.graph, series, point, dimension), 0);
          ok = true;
          break;
        case OT_STRING:
          if (const char16_t* t = ops().GetItemString(c.graph, series, point, dimension)) {
            if (char16_t* copy = c.Copy(t)) {
              c.vm.assignString(c.s, packet, copy, 0);
              ok = true;
            }
          }
          break;
        case OT_DATE:
        case OT_TIME:
        case OT_DATETIME: {
          auto* block = static_cast<SHTime*>(value_block(c.s, sizeof(SHTime)));
          SHTime* found = nullptr;
          if (block && ops().GetItemDateTime(c.graph, series, point, dimension, &found) == 0 && found) {
            *block = *found;
            c.vm.assignTime(c.s, packet, block, 0);
            ok = true;
          } else if (block) {
            free_block(c.s, block);
          }
          break;
        }
        default:
          break;
      }
    }
    return c.Status(ok);
  });
}

I32 fngrResetDataColors(ob_this* s, std::uint32_t n) {
  return run(s, n, u"ResetDataColors", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    const I32 point = c.Int();
    const bool ok = c.Ready() && ops().ResetItemColors(c.graph, series, point) == 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}

// ---- style getters ----

namespace {

// Which answers of a getter count as success: 0 or more, or exactly 0.
enum class Test { Any, Zero };

// A setting of a data point read into a by-reference argument, assigned
// as the kind (an enumeration type, integer or boolean) when the engine's
// answer passes. With Test::Zero a variable holding null makes the result
// null as well.
template <typename T>
I32 get_item(Call& c, I32 (*get)(G, I32, I32, T*), std::uint16_t kind, Test test) {
  c.Lookup();
  const I32 series = c.Int();
  const I32 point = c.Int();
  OT_DATA_NODE* variable = c.Ref(test == Test::Zero);
  T value{};
  const I32 r = c.Ready() ? get(c.graph, series, point, &value) : -1;
  const bool ok = c.Ready() && (test == Test::Zero ? r == 0 : r >= 0);
  if (ok) c.Assign(variable, static_cast<I32>(value), kind);
  return c.Status(ok);
}

// The same of a series given by name; with Test::Any only a series that is
// there is asked, with Test::Zero the number goes to the engine as it is.
template <typename T>
I32 get_series(Call& c, I32 (*get)(G, I32, T*), std::uint16_t kind, Test test) {
  c.Lookup();
  const I32 series = c.SeriesByName();
  OT_DATA_NODE* variable = c.Ref(test == Test::Zero);
  T value{};
  const bool asked = c.Ready() && (test == Test::Zero || series >= 1);
  const I32 r = asked ? get(c.graph, series, &value) : -1;
  const bool ok = asked && (test == Test::Zero ? r == 0 : r >= 0);
  if (ok) c.Assign(variable, static_cast<I32>(value), kind);
  return c.Status(ok);
}

// A colour of a data point or series by its kind: 0 foreground, 1
// background, 2 shade, any other the line colour.
I32 item_color(G g, I32 kind, I32 series, I32 point, std::uint32_t* out) {
  switch (kind) {
    case 0:
      return ops().GetItemColor(g, series, point, out);
    case 1:
      return ops().GetItemBkColor(g, series, point, out);
    case 2:
      return ops().GetItemShadeColor(g, series, point, out);
    default:
      return ops().GetItemLineColor(g, series, point, out);
  }
}
I32 series_color(G g, I32 kind, I32 series, std::uint32_t* out) {
  switch (kind) {
    case 0:
      return ops().GetSeriesColor(g, series, out);
    case 1:
      return ops().GetSeriesBkColor(g, series, out);
    case 2:
      return ops().GetSeriesShadeColor(g, series, out);
    default:
      return ops().GetSeriesLineColor(g, series, out);
  }
}

// A line style and, with a width argument, its width.
I32 assign_line(Call& c, I32 answer, I32 style, I16 width, OT_DATA_NODE* styleRef, OT_DATA_NODE* widthRef) {
  if (answer < 0) return c.Status(false);
  c.vm.assignEnum(c.s, c.Packet(styleRef), static_cast<I16>(style), 0, kLineStyleType);
  if (widthRef) c.vm.assignInt(c.s, c.Packet(widthRef), width, 0);
  return c.Status(true);
}

}  // namespace

I32 fngrDataStyleColor(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DataStyleColor", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    const I32 point = c.Int();
    const I32 kind = c.Plain();
    OT_DATA_NODE* colour = c.Ref();
    std::uint32_t value = 0;
    const bool ok = c.Ready() && item_color(c.graph, kind, series, point, &value) >= 0;
    if (ok) c.vm.assignLong(c.s, c.Packet(colour), static_cast<I32>(value), 0);
    return c.Status(ok);
  });
}

I32 fngrDataStyleFillPat(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DataStyleFillPat", [](Call& c) { return get_item(c, ops().GetItemFill, kFillType, Test::Any); });
}

I32 fngrDataStyleLine(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DataStyleLine", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    const I32 point = c.Int();
    OT_DATA_NODE* style = c.Ref();
    OT_DATA_NODE* width = c.argc > 3 ? c.Ref() : nullptr;
    if (!c.Ready()) return c.Status(false);
    I32 value = 0;
    I16 w = 0;
    const I32 r = width ? ops().GetItemLineTypeEx(c.graph, series, point, &value, &w)
                        : ops().GetItemLineType(c.graph, series, point, &value);
    return assign_line(c, r, value, w, style, width);
  });
}

I32 fngrDataStyleSymType(ob_this* s, std::uint32_t n) {
  return run(s, n, u"DataStyleSymType",
             [](Call& c) { return get_item(c, ops().GetItemBitmapEnum, kSymbolType, Test::Any); });
}

I32 fngrSeriesStyleColor(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesStyleColor", [](Call& c) {
    c.Lookup();
    const I32 series = c.SeriesByName();
    const I32 kind = c.Plain();
    OT_DATA_NODE* colour = c.Ref();
    std::uint32_t value = 0;
    const bool ok = c.Ready() && series >= 1 && series_color(c.graph, kind, series, &value) >= 0;
    if (ok) c.vm.assignLong(c.s, c.Packet(colour), static_cast<I32>(value), 0);
    return c.Status(ok);
  });
}

I32 fngrSeriesStyleFillPat(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesStyleFillPat",
             [](Call& c) { return get_series(c, ops().GetSeriesFill, kFillType, Test::Any); });
}

I32 fngrSeriesStyleLine(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesStyleLine", [](Call& c) {
    c.Lookup();
    const I32 series = c.SeriesByName();
    OT_DATA_NODE* style = c.Ref();
    OT_DATA_NODE* width = c.argc > 2 ? c.Ref() : nullptr;
    if (!c.Ready() || series < 1) return c.Status(false);
    I32 value = 0;
    I16 w = 0;
    const I32 r = width ? ops().GetSeriesLineTypeEx(c.graph, series, &value, &w)
                        : ops().GetSeriesLineType(c.graph, series, &value);
    return assign_line(c, r, value, w, style, width);
  });
}

I32 fngrSeriesStyleSymType(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesStyleSymType",
             [](Call& c) { return get_series(c, ops().GetSeriesBitmapEnum, kSymbolType, Test::Any); });
}

I32 fngrSeriesStyleBool(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SeriesStyleBool",
             [](Call& c) { return get_series(c, ops().GetSeriesOverlay, OT_BOOLEAN, Test::Any); });
}

// ---- style setters ----

namespace {

// The style argument: its enumeration value and the enumeration's type,
// resolved through the class word the call gives for it when the type is
// not a system type.
struct Style {
  I32 value = 0;
  std::uint16_t type = 0;
};
Style style_arg(Call& c) {
  std::uint16_t word = 0xFFFF;
  next_record(c.s, c.total, &word);
  Style st;
  OT_DATA_NODE* v = c.Value();
  if (!v) return st;
  st.value = static_cast<I16>(v->value);
  st.type = v->type;
  if ((st.type & 0xC000) != 0x4000 && word != 0xFFFF && st.type != 0xC000) {
    const std::uint32_t resolved = c.vm.classIndirect(c.s, word | (static_cast<std::uint32_t>(st.type) << 16));
    if ((resolved >> 16) != 0xC000) st.type = static_cast<std::uint16_t>(resolved >> 16);
  }
  return st;
}

// The optional last argument: a width for a line style, else a colour.
I32 style_extra(Call& c, const Style& st, bool present) {
  if (!present) return 0;
  return st.type == kLineStyleType ? c.Int() : c.Long();
}

}  // namespace

I32 fngrSetDataStyle(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetDataStyle", [](Call& c) {
    c.Lookup();
    const I32 series = c.Int();
    const I32 point = c.Int();
    const Style st = style_arg(c);
    const bool hasExtra = c.argc > 3;
    const I32 extra = style_extra(c, st, hasExtra);
    if (!c.Ready()) return c.Status(false);
    const G g = c.graph;
    I32 r = -1;
    switch (st.type) {
      case kFillType:
        r = ops().SetItemFill(g, series, point, static_cast<I16>(st.value));
        break;
      case kColorKindType: {
        const auto colour = static_cast<std::uint32_t>(extra);
        r = st.value == 0   ? ops().SetItemColor(g, series, point, colour)
            : st.value == 1 ? ops().SetItemBkColor(g, series, point, colour)
            : st.value == 2 ? ops().SetItemShadeColor(g, series, point, colour)
                            : ops().SetItemLineColor(g, series, point, colour);
        break;
      }
      case kSymbolType:
        r = ops().SetItemBitmapEnum(g, series, point, st.value);
        break;
      default:
        r = ops().SetItemLineType(g, series, point, static_cast<I16>(st.value));
        if (hasExtra && r >= 0) r = ops().SetItemLineTypeEx(g, series, point, static_cast<I16>(st.value), extra);
        break;
    }
    if (r >= 0) c.Changed();
    return c.Status(r >= 0);
  });
}

I32 fngrSetSeriesStyle(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetSeriesStyle", [](Call& c) {
    c.Lookup();
    const I32 series = c.SeriesByName();
    const Style st = style_arg(c);
    const bool hasExtra = c.argc > 2;
    const I32 extra = style_extra(c, st, hasExtra);
    if (!c.Ready() || series < 1) return c.Status(false);
    const G g = c.graph;
    I32 r = -1;
    switch (st.type) {
      case kFillType:
        r = ops().SetSeriesFill(g, series, static_cast<I16>(st.value));
        break;
      case kColorKindType: {
        const auto colour = static_cast<std::uint32_t>(extra);
        r = st.value == 0   ? ops().SetSeriesColor(g, series, colour)
            : st.value == 1 ? ops().SetSeriesBkColor(g, series, colour)
            : st.value == 2 ? ops().SetSeriesShadeColor(g, series, colour)
                            : ops().SetSeriesLineColor(g, series, colour);
        break;
      }
      case kSymbolType:
        r = ops().SetSeriesBitmapEnum(g, series, st.value);
        break;
      case OT_BOOLEAN:
        r = ops().SetSeriesOverlay(g, series, st.value);
        break;
      default:
        r = ops().SetSeriesLineType(g, series, static_cast<I16>(st.value));
        if (hasExtra && r >= 0) r = ops().SetSeriesLineTypeEx(g, series, static_cast<I16>(st.value), extra);
        break;
    }
    // A style the graph cannot be drawn with is kept but reported.
    const bool ok = r >= 0 && ops().CheckGraph(g) > 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}

// ---- pie explode, transparency and labelling ----

namespace {

using ItemSetter = I32 (*)(G, I32, I32, I32);
using ItemReset = I32 (*)(G, I32, I32);
using SeriesSetter = I32 (*)(G, I32, I32);

// A setter of a data point's setting; with a reset, a null value clears the
// point's own setting instead (and does not make the result null).
I32 set_item(Call& c, ItemSetter set, ItemReset reset, bool plain) {
  c.Lookup();
  const I32 series = c.Int();
  const I32 point = c.Int();
  const I32 before = c.null;
  const I32 value = plain ? c.Plain() : c.Int();
  const bool clear = reset && c.null && !before;
  if (clear) c.null = 0;
  if (!c.Ready()) return c.Status(false);
  const I32 r = clear ? reset(c.graph, series, point) : set(c.graph, series, point, value);
  if (r >= 0) c.Changed();
  return c.Status(r >= 0);
}

I32 set_series(Call& c, SeriesSetter set, bool plain) {
  c.Lookup();
  const I32 series = c.SeriesByName();
  const I32 value = plain ? c.Plain() : c.Int();
  const bool ok = c.Ready() && set(c.graph, series, value) >= 0;
  if (ok) c.Changed();
  return c.Status(ok);
}

}  // namespace

I32 fngrGetDataPieExplode(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetDataPieExplode",
             [](Call& c) { return get_item(c, ops().GetItemPieExplodePercent, OT_INTEGER, Test::Zero); });
}
I32 fngrSetDataPieExplode(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetDataPieExplode",
             [](Call& c) { return set_item(c, ops().SetItemPieExplodePercent, nullptr, false); });
}
I32 fngrGetDataTransparency(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetDataTransparency",
             [](Call& c) { return get_item(c, ops().GetItemTransparency, OT_INTEGER, Test::Zero); });
}
I32 fngrSetDataTransparency(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetDataTransparency",
             [](Call& c) { return set_item(c, ops().SetItemTransparency, ops().ResetItemTransparency, false); });
}
I32 fngrGetDataLabelling(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetDataLabelling",
             [](Call& c) { return get_item(c, ops().GetItemLabelling, OT_BOOLEAN, Test::Zero); });
}
I32 fngrSetDataLabelling(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetDataLabelling",
             [](Call& c) { return set_item(c, ops().SetItemLabelling, ops().ResetItemLabelling, true); });
}
I32 fngrGetSeriesTransparency(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetSeriesTransparency",
             [](Call& c) { return get_series(c, ops().GetSeriesTransparency, OT_INTEGER, Test::Zero); });
}
I32 fngrSetSeriesTransparency(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetSeriesTransparency", [](Call& c) { return set_series(c, ops().SetSeriesTransparency, false); });
}
I32 fngrGetSeriesLabelling(ob_this* s, std::uint32_t n) {
  return run(s, n, u"GetSeriesLabelling",
             [](Call& c) { return get_series(c, ops().GetSeriesLabelling, OT_BOOLEAN, Test::Zero); });
}
I32 fngrSetSeriesLabelling(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SetSeriesLabelling", [](Call& c) { return set_series(c, ops().SetSeriesLabelling, true); });
}

// ---- save, import, clipboard, pointer and reset ----

I32 fngrClipboard(ob_this* s, std::uint32_t n) {
  return run(s, n, u"Clipboard", [](Call& c) {
    c.Lookup();
    return c.Status(c.Ready() && ops().Clipboard(c.graph) >= 0);
  });
}

namespace {

// The script's saveastype as the graph engine's save-as code (text for the
// types that save no graph data).
I32 save_code(I32 type) {
  switch (type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 4;
    case 4:
      return 5;
    case 5:
      return 6;
    case 6:
      return 7;
    case 7:
      return 8;
    case 8:
      return 9;
    case 9:
      return 10;
    case 10:
      return 15;
    case 14:
      return 11;
    case 15:
      return 12;
    case 17:
      return 14;
    case 18:
      return 13;
    case 24:
      return 16;
    case 25:
      return 17;
    default:
      return 2;
  }
}
// The script's encoding as the writers' code.
I32 encoding_code(I32 encoding) {
  switch (encoding) {
    case 1:
      return 8;
    case 2:
      return 4;
    case 3:
      return 9;
    default:
      return 2;
  }
}

constexpr I32 kPdf = 14, kClipboard = 15;

}  // namespace

I32 fngrSaveAs(ob_this* s, std::uint32_t n) {
  return run(s, n, u"SaveAs", [](Call& c) {
    if (secured(c, u"SaveAs")) return 0;
    c.Lookup();
    const char16_t* file = nullptr;
    I32 type = 1, headings = 1, encoding = 0;
    if (c.argc > 1) {
      file = c.Text();
      type = c.Plain();
      headings = c.Plain();
    }
    if (c.argc > 3) encoding = c.Plain();
    if (!c.Ready()) return c.Status(false);
    const I32 code = save_code(type);
    const I32 flagged = headings ? static_cast<I32>(static_cast<std::uint32_t>(code) | 0xFFFF8000u) : code;
    // A data store holds its instance under its object, a Rowpane control
    // in its window.
    auto* instance = static_cast<RPInstance*>(c.vm.underlying(c.s, c.self));
    if (!instance && c.rowpane) instance = grScriptReport().instanceOf(c.vm.handle(c.s, c.self));
    if (code == kPdf) {
      if (!c.rowpane) return c.Status(false);
      return c.Status(grScriptReport().saveAsPdf(instance, c.name, file) >= 0);
    }
    if (instance && grScriptReport().promptsNotAllowed(instance) && code != kClipboard && (!file || !file[0]))
      return c.Status(false);
    return c.Status(ops().SaveAs(c.graph, file, code, flagged, encoding_code(encoding)) >= 0);
  });
}

namespace {

enum class Source { Clipboard, File, Text };

// The import format of the saveastype argument for the source.
std::int16_t import_flags(I32 type, Source source) {
  const std::int16_t kind = source == Source::Clipboard ? 0x01 : source == Source::File ? 0x08 : 0x02;
  switch (type) {
    case 1:
      return static_cast<std::int16_t>(0x0100 | kind);
    case 2:
      return static_cast<std::int16_t>(0x0800 | kind);
    case 7:
    case 8:
      return source == Source::File ? 0x0208 : 0x0080;
    case 15:
      return static_cast<std::int16_t>(0x0400 | kind);
    default:
      return 0x0080;
  }
}

// The first argument chooses the format when it is a saveastype value.
std::int16_t import_type(Call& c, Source source) {
  const OT_DATA_NODE* next = c.argc > 0 ? next_record(c.s, c.total, nullptr) : nullptr;
  if (next && next->type == kSaveAsType) {
    const I32 type = c.Plain();
    --c.argc;
    return import_flags(type, source);
  }
  switch (source) {
    case Source::Clipboard:
      return 0x0101;
    case Source::File:
      return 0x0004;
    default:
      return 0x0102;
  }
}

// The rows and columns of the remaining arguments; a null stops the taking.
void import_range(Call& c, BGRImportRequest* r) {
  r->argument1 = c.argc > 0 ? c.Long() : 1;
  r->argument2 = !c.null && c.argc > 1 ? c.Long() : -1;
  r->argument3 = static_cast<std::int16_t>(!c.null && c.argc > 2 ? c.Int() : -1);
  r->engine1 = -1;
  if (!c.null && c.argc > 3) c.Int();  // the destination column: the engine sets it
  r->engine2 = -1;
}

I32 run_import(Call& c, BGRImportRequest* r) {
  I32 answer = -1;
  if (!c.null && c.graph && (answer = ops().Import(c.graph, r)) > 0) c.Changed();
  return c.LongResult(answer);
}

}  // namespace

I32 fngrImportClipboard(ob_this* s, std::uint32_t n) {
  return run(s, n, u"ImportClipboard", [](Call& c) {
    c.Control();
    BGRImportRequest r{};
    r.kindAndFormat = import_type(c, Source::Clipboard);
    import_range(c, &r);
    return run_import(c, &r);
  });
}

I32 fngrImportString(ob_this* s, std::uint32_t n) {
  return run(s, n, u"ImportString", [](Call& c) {
    c.Control();
    BGRImportRequest r{};
    r.kindAndFormat = import_type(c, Source::Text);
    r.source = c.Text();
    if (c.argc) --c.argc;
    import_range(c, &r);
    return run_import(c, &r);
  });
}

namespace {

// Asks for the file to import: its path in the session's value pool, none
// when the user chose none.
char16_t* import_file_dialog(Call& c) {
  std::u16string filter =
      u"Tab-separated file(.txt)\t*.txt\tCSV(.csv)\t*.csv\tXML(.xml)\t*.xml\t"
      u"Dbase II & III(.dbf)\t*.dbf\t";
  std::replace(filter.begin(), filter.end(), u'\t', u'\0');
  char16_t file[256] = {};
  char16_t title[256] = {};
  kvp::OpenFileName ofn{};
  ofn.owner = c.vm.handle(c.s, c.self);
  ofn.instance = kvp::kernel::module_of(reinterpret_cast<const void*>(&fngrImportFile));
  ofn.filter = filter.c_str();
  ofn.filter_index = 0;
  ofn.file = file;
  ofn.max_file = 256;
  ofn.file_title = title;
  ofn.max_file_title = 256;
  ofn.initial_dir = u"";
  ofn.title = u"Select Import File";
  ofn.def_ext = u"*.txt";
  ofn.flags = 0x1400;
  if (!osFileGetOpenFileName(&ofn) || !file[0]) return nullptr;
  return c.Copy(file);
}

}  // namespace

I32 fngrImportFile(ob_this* s, std::uint32_t n) {
  return run(s, n, u"ImportFile", [](Call& c) {
    if (secured(c, u"ImportFile")) return 0;
    c.Control();
    BGRImportRequest r{};
    r.kindAndFormat = import_type(c, Source::File);
    const I32 before = c.null;
    r.source = c.Text();
    c.null = before;  // a null file name asks the user
    if (c.argc) --c.argc;
    import_range(c, &r);
    if (c.null || !c.graph) return c.LongResult(-1);
    char16_t* chosen = nullptr;
    if (!r.source || !r.source[0]) {
      chosen = import_file_dialog(c);
      if (!chosen) return c.LongResult(-3);
      r = BGRImportRequest{chosen, 0x0004, 1, 0, 1, 0, 1};
    }
    const I32 result = run_import(c, &r);
    if (chosen) free_block(c.s, chosen);
    return result;
  });
}

I32 fngrObjectAtPointer(ob_this* s, std::uint32_t n) {
  return run(s, n, u"ObjectAtPointer", [](Call& c) {
    kvp::gdi::Point point{};
    const kvp::HWND window = c.vm.handle(c.s, c.self);
    if (c.vm.isRowpane(c.s, c.self)) {
      c.rowpane = true;
      c.name = c.Text();
      if (c.argc) --c.argc;
    }
    if (window) {
      kvp::usr::get_cursor_pos(&point);
      kvp::usr::screen_to_client(window, &point);
      if (!c.rowpane) {
        c.Control();
      } else if (!c.null) {
        std::int32_t at[2] = {point.x, point.y};
        if (grScriptReport().clientToObject(window, c.name, at, 0) >= 0) {
          point = kvp::gdi::Point{at[0], at[1]};
          c.graph = static_cast<G>(grScriptReport().graphOfObject(window, c.name));
        }
      }
    }
    OT_DATA_NODE* series = c.Ref();
    OT_DATA_NODE* item = c.Ref();
    const I32 named = c.rowpane ? (c.name ? 0 : 1) : 0;
    c.null = named;
    I32 code = 0;
    if (!named && c.graph) {
      I32 s = 0, i = 0;
      ops().GetClickedObject(c.graph, &point, &code, &s, &i);
      if (series) c.vm.assignInt(c.s, c.Packet(series), static_cast<I16>(s), 0);
      if (item) c.vm.assignInt(c.s, c.Packet(item), static_cast<I16>(i), 0);
    }
    return c.Result(kObjectType, kEnumStyle, static_cast<std::uint16_t>(code));
  });
}

I32 fngrReset(ob_this* s, std::uint32_t n) {
  return run(s, n, u"Reset", [](Call& c) {
    c.Control();
    const I32 kind = c.Plain();
    const bool ok = c.Ready() && ops().Reset(c.graph, kind) == 0;
    if (ok) c.Changed();
    return c.Status(ok);
  });
}
