// The tree-style built-ins of the Rowpane control, the data store and the
// Rowpane child (nodes by row and group level), and the rich-text-style
// built-ins of the Rowpane control (the style at the current position of
// the field being edited). Each returns the engine's code as a long.
#include <array>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

using Sem = IKV_RP_SemanticFunctions;

constexpr std::uint16_t kAlignmentType = 0x4001;
constexpr std::int32_t kNoField = -1;

// n long arguments (rows and levels); isNull when one is null.
template <std::size_t N>
std::array<std::int32_t, N> longs(ob_this* s, bool* isNull) {
  std::array<std::int32_t, N> v{};
  for (std::int32_t& x : v) {
    std::int32_t n = 0;
    x = ot_get_longarg(s, &n);
    if (n) *isNull = true;
  }
  return v;
}

// The frame of these built-ins: the long result preset to -1, the engine
// called with a handle and no null argument, its code unchanged.
template <typename Call>
std::int32_t coded(ob_this* s, bool isNull, Call call) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t code = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) call(*m, e, &code);
  set_long(s, code, isNull);
  return 1;
}

template <std::size_t N, typename Call>
std::int32_t tree(ob_this* s, Call call) {
  bool isNull = false;
  const auto v = longs<N>(s, &isNull);
  return coded(s, isNull, [&](Sem& m, Engine e, std::int32_t* code) { call(m, e, v, code); });
}

// A getter into a by-reference argument. The value is stored only when the
// engine produced one: it was called and found a field being edited.
template <typename Get, typename Store>
std::int32_t get_into(ob_this* s, const Ref& ref, bool isNull, Get get, Store store) {
  isNull = isNull || ref.holds_null();
  return coded(s, isNull, [&](Sem& m, Engine e, std::int32_t* code) {
    std::int32_t value = 0;
    get(m, e, &value, code);
    if (*code != kNoField) store(value);
  });
}

}  // namespace

extern "C" {

// ---- Tree style ----

std::int32_t fnrpExpand(ob_this* s, std::uint32_t) {
  return tree<2>(s, [](Sem& m, Engine e, auto v, std::int32_t* c) { m.Expand(e, v[0], v[1], c); });
}
std::int32_t fnrpCollapse(ob_this* s, std::uint32_t) {
  return tree<2>(s, [](Sem& m, Engine e, auto v, std::int32_t* c) { m.Collapse(e, v[0], v[1], c); });
}
std::int32_t fnrpExpandAll(ob_this* s, std::uint32_t) {
  return tree<0>(s, [](Sem& m, Engine e, auto, std::int32_t* c) { m.ExpandAll(e, c); });
}
std::int32_t fnrpCollapseAll(ob_this* s, std::uint32_t) {
  return tree<0>(s, [](Sem& m, Engine e, auto, std::int32_t* c) { m.CollapseAll(e, c); });
}
std::int32_t fnrpExpandAllChildren(ob_this* s, std::uint32_t) {
  return tree<2>(s, [](Sem& m, Engine e, auto v, std::int32_t* c) { m.ExpandAllChildren(e, v[0], v[1], c); });
}
std::int32_t fnrpCollapseAllChildren(ob_this* s, std::uint32_t) {
  return tree<2>(s, [](Sem& m, Engine e, auto v, std::int32_t* c) { m.CollapseAllChildren(e, v[0], v[1], c); });
}
std::int32_t fnrpExpandLevel(ob_this* s, std::uint32_t) {
  return tree<1>(s, [](Sem& m, Engine e, auto v, std::int32_t* c) { m.ExpandLevel(e, v[0], c); });
}
std::int32_t fnrpCollapseLevel(ob_this* s, std::uint32_t) {
  return tree<1>(s, [](Sem& m, Engine e, auto v, std::int32_t* c) { m.CollapseLevel(e, v[0], c); });
}

std::int32_t fnrpIsExpanded(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const auto v = longs<2>(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t state = 0;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->IsExpanded(e, v[0], v[1], &state, &code);
  }
  if (isNull) {
    sf::return_null(s, OT_BOOLEAN);
  } else {
    sf::return_bool(s, state != 0);
  }
  return 1;
}

std::int32_t fnrpSelectTreeNode(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const auto v = longs<2>(s, &isNull);
  std::int32_t n = 0;
  const std::int32_t select = ot_get_simple_intarg(s, &n);
  return coded(s, isNull || n, [&](Sem& m, Engine e, std::int32_t* c) { m.SelectTreeNode(e, v[0], v[1], select, c); });
}

// ---- Rich-text style ----

std::int32_t fnrpGetRichTextStyle(ob_this* s, std::uint32_t) {
  std::int32_t n = 0;
  const std::int32_t style = ot_get_simple_intarg(s, &n);
  const Ref ref = ref_arg(s);
  return get_into(
      s, ref, n != 0, [&](Sem& m, Engine e, std::int32_t* v, std::int32_t* c) { m.GetRichTextStyle(e, style, v, c); },
      [&](std::int32_t v) { store_word(s, ref, v ? 1 : 0, ot_assign_ref_bool); });
}

std::int32_t fnrpSetRichTextStyle(ob_this* s, std::uint32_t) {
  bool isNull = false;
  std::int32_t flags[4] = {};  // bold, underline, italic, strikeout
  for (std::int32_t& f : flags) {
    std::int32_t n = 0;
    f = ot_get_simple_intarg(s, &n);
    if (n) isNull = true;
  }
  // Subscript and superscript go off whenever a style is set.
  return coded(s, isNull, [&](Sem& m, Engine e, std::int32_t* c) {
    m.SetRichTextStyle(e, flags[0], flags[1], 0, 0, flags[2], flags[3], c);
  });
}

std::int32_t fnrpGetRichTextColor(ob_this* s, std::uint32_t) {
  const Ref ref = ref_arg(s);
  return get_into(
      s, ref, false, [](Sem& m, Engine e, std::int32_t* v, std::int32_t* c) { m.GetRichTextColor(e, v, c); },
      [&](std::int32_t v) { store_long(s, ref, v); });
}

std::int32_t fnrpSetRichTextColor(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const auto v = longs<1>(s, &isNull);
  return coded(s, isNull, [&](Sem& m, Engine e, std::int32_t* c) { m.SetRichTextColor(e, v[0], c); });
}

std::int32_t fnrpGetRichTextSize(ob_this* s, std::uint32_t) {
  const Ref ref = ref_arg(s);
  return get_into(
      s, ref, false, [](Sem& m, Engine e, std::int32_t* v, std::int32_t* c) { m.GetRichTextSize(e, v, c); },
      [&](std::int32_t v) { store_int(s, ref, static_cast<std::int16_t>(v)); });
}

std::int32_t fnrpSetRichTextSize(ob_this* s, std::uint32_t) {
  std::int32_t n = 0;
  const std::int32_t size = ot_get_intarg(s, &n);
  return coded(s, n != 0, [&](Sem& m, Engine e, std::int32_t* c) { m.SetRichTextSize(e, size, c); });
}

std::int32_t fnrpGetRichTextAlign(ob_this* s, std::uint32_t) {
  const Ref ref = ref_arg(s);
  return get_into(
      s, ref, false, [](Sem& m, Engine e, std::int32_t* v, std::int32_t* c) { m.GetRichTextAlign(e, v, c); },
      [&](std::int32_t v) {
        store_word(s, ref, static_cast<std::int16_t>(v), [](ob_this* x, void* p, std::int16_t w, std::int32_t null) {
          ot_assign_ref_enum(x, p, w, null, kAlignmentType);
        });
      });
}

std::int32_t fnrpSetRichTextAlign(ob_this* s, std::uint32_t) {
  std::int32_t n = 0;
  const std::int32_t alignment = ot_get_simple_intarg(s, &n);
  return coded(s, n != 0, [&](Sem& m, Engine e, std::int32_t* c) { m.SetRichTextAlign(e, alignment, c); });
}

std::int32_t fnrpGetRichTextFaceName(ob_this* s, std::uint32_t) {
  const Ref ref = ref_arg(s);
  return coded(s, ref.holds_null(), [&](Sem& m, Engine e, std::int32_t* code) {
    const char16_t* face = nullptr;
    m.GetRichTextFaceName(e, &face, code);
    // Only a name the engine found is stored; the variable keeps its text otherwise.
    if (*code >= 0) store_text(s, ref, face ? face : u"");
  });
}

std::int32_t fnrpSetRichTextFaceName(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const char16_t* face = sf::string_arg(s, &isNull);
  return coded(s, isNull, [&](Sem& m, Engine e, std::int32_t* c) { m.SetRichTextFaceName(e, face, c); });
}

}  // extern "C"
