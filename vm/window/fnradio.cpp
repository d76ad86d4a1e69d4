// Accelerators, "&" letters and radio groups of runtime windows.
#include "vm/window/fnradio.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fntrig.h"

namespace usr = kvp::usr;
using namespace kvvm::fn;

namespace {

constexpr std::uint32_t kAutomatic = 28;  // a radio button's `automatic` attribute

// Both null and an all-ones pointer end a child chain, so both are tested before a record is read.
bool end_of_chain(const CTLDATA* c) { return !c || c == reinterpret_cast<const CTLDATA*>(-1); }

std::int32_t lower(std::int32_t c) { return c >= 0 && c < 128 ? std::tolower(c) : static_cast<std::int32_t>(std::towlower(static_cast<wint_t>(c))); }

// A control's window takes part in a key search when it is enabled and shown.
bool reachable(const CTLDATA* c) {
  if (!c->hwnd || !usr::is_window(c->hwnd) || !usr::is_window_enabled(c->hwnd)) return false;
  // This is the control's own style bit, so a control in a hidden container still passes here. The
  // searches leave it out by not entering an unreachable container.
  return (static_cast<std::uint32_t>(usr::get_window_long(c->hwnd, kvp::GWL_STYLE)) & kvp::WS_VISIBLE) != 0;
}

// Gives the run-time block as an array indexed by the FN_RADIORUN_ values. Null means no radio
// button or no block, so callers use the result as their test for a radio button.
std::intptr_t* group(CTLDATA* r) {
  return r && r->classId == FN_CLASS_RADIOBUTTON && r->runData ? static_cast<std::intptr_t*>(r->runData) : nullptr;
}
bool numbered(const std::intptr_t* g) { return g && g[FN_RADIORUN_FIRST] > 0 && g[FN_RADIORUN_LAST] > 0; }

bool automatic(CTLDATA* r) {
  auto* s = static_cast<ob_this*>(r->task);
  return s && r->object && ob_get_int_field(s, r->object, kAutomatic) != 0;
}

kvp::HWND parent_of(CTLDATA* r) { return r->hwndParent ? r->hwndParent : usr::get_parent(r->hwnd); }

// The letter after the first "&" of a text, 0 for none.
std::int32_t marked_letter(const char16_t* text) {
  if (!text) return 0;
  // The first "&" decides. "E&xit" gives u'x'; in "Save&" the character after the mark is the
  // terminator, so the answer is 0, as for no mark.
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'&') return p[1];
  }
  return 0;
}

bool takes_mnemonic(std::uint32_t classId) {
  switch (classId) {
    case FN_CLASS_CHECKBOX:
    case FN_CLASS_COMMANDBUTTON:
    case FN_CLASS_GROUPBOX:
    case FN_CLASS_PICTUREBUTTON:
    case FN_CLASS_RADIOBUTTON:
    case FN_CLASS_STATICHYPERLINK:
    case FN_CLASS_STATICTEXT: return true;
    default: return false;
  }
}

// The walk of both searches over a record's children: a Rowpane control
// answers for itself, user objects and tab controls are searched in turn.
template <typename Match>
std::int32_t search(CTLDATA* parent, std::int32_t key, const Match& match) {
  if (!parent) return 0;
  // Goes depth first in chain order. The first non-zero answer ends the walk, so of two controls
  // with the same key the earlier one takes it.
  for (CTLDATA* c = parent->firstChild; !end_of_chain(c); c = c->nextSibling) {
    if (!reachable(c)) continue;
    std::int32_t answer = 0;
    if (c->classId == FN_CLASS_ROWPANE) {
      // Both searches send this same message, so a Rowpane control that answers 0 to the
      // accelerator search is asked again by the letter search.
      answer = static_cast<std::int32_t>(usr::send_message(c->hwnd, FN_MSG_ROWPANE_MNEMONIC, static_cast<kvp::WPARAM>(key), 0));
    } else if (c->classId == FN_CLASS_USEROBJECT || c->classId == FN_CLASS_TAB) {
      answer = search(c, key, match);
    } else {
      answer = match(c);
    }
    if (answer) return answer;
  }
  return 0;
}

}  // namespace

extern "C" {

std::int32_t FN_CtlMnemonicKey(kvp::HWND control, kvp::WPARAM character) {
  if (!FN_GetCtlData(control)) return 0;
  // The searches compare with lower-case values and do not fold the key themselves, so a direct
  // caller has to pass it in lower case.
  const std::int32_t key = lower(static_cast<std::int32_t>(character));
  const kvp::HWND parent = usr::get_parent(control);
  // Accelerators are searched through the whole parent first, so one on the last control beats a
  // marked letter on the first.
  if (const std::int32_t taken = FN_CtlAcceleratorSearch(parent, key)) return taken;
  return FN_CtlMnemonicSearch(parent, key);
}

std::int32_t FN_CtlAcceleratorSearch(kvp::HWND parent, std::int32_t key) {
  return search(FN_GetCtlData(parent), key, [key](CTLDATA* c) -> std::int32_t {
    if (c->accelerator == 0 || lower(c->accelerator) != key) return 0;
    usr::set_focus(c->hwnd);
    return 1;
  });
}

std::int32_t FN_CtlMnemonicSearch(kvp::HWND parent, std::int32_t key) {
  return search(FN_GetCtlData(parent), key, [key](CTLDATA* c) -> std::int32_t {
    // In "Salt & Pepper" the character after the mark is a space; without this test the space key
    // would match such a text.
    if (!takes_mnemonic(c->classId) || key == u' ') return 0;
    const std::int32_t letter = marked_letter(c->text);
    if (!letter || lower(letter) != key) return 0;
    usr::set_focus(c->hwnd);
    if (c->classId != FN_CLASS_GROUPBOX && c->classId != FN_CLASS_RADIOBUTTON) {
      // The press comes from the session's loop, after this key is done.
      FN_SendMessageQueued(c->hwnd, kvp::WM_KEYDOWN, kvp::VK_SPACE, 0);
      FN_SendMessageQueued(c->hwnd, kvp::WM_KEYUP, kvp::VK_SPACE, 0);
    }
    return 1;
  });
}

kvp::HWND FN_RadioFindGroupBox(CTLDATA* firstChild, CTLDATA* radio) {
  if (!radio || !radio->hwnd) return nullptr;
  kvp::gdi::Rect button{};
  if (!usr::get_window_rect(radio->hwnd, &button)) return nullptr;
  kvp::HWND best = nullptr;
  std::int32_t bestDistance = 0;
  for (CTLDATA* c = firstChild; !end_of_chain(c); c = c->nextSibling) {
    if (c->classId != FN_CLASS_GROUPBOX || !c->hwnd) continue;
    kvp::gdi::Rect box{};
    if (!usr::get_window_rect(c->hwnd, &box)) continue;
    // The button's top left corner decides. Left and top edges count as inside, right and bottom
    // do not: a box from 10 to 110 holds a button at 10 but not one at 110.
    const bool inside = button.left >= box.left && button.left < box.right && button.top >= box.top && button.top < box.bottom;
    if (!inside) continue;
    const std::int32_t distance = std::abs(button.left - box.left);
    // Of nested boxes the one with the nearest left edge wins: for a button at 40 and boxes at 10
    // and 30 the distances are 30 and 10, so the second is taken. On a tie the earlier box in the
    // chain stays.
    if (!best || distance < bestDistance) {
      best = c->hwnd;
      bestDistance = distance;
    }
  }
  return best;
}

std::int32_t FN_RadioNumberGrouped(ob_this*, CTLDATA*, CTLDATA** radios, std::int32_t count) {
  std::int32_t id = 0;
  std::int32_t groupStart = 0;  // index of the current group's first button
  std::int32_t groupFirst = 0;
  kvp::HWND box = nullptr;
  // Needs the buttons of a box to stand next to each other, as the sort in FN_RadioBuildGroups
  // leaves them, and a run-time block in each record. Boxes A, A, B give ids 1, 2, 3, the ranges 1
  // to 2 and 3 to 3, and the return value 4.
  for (std::int32_t i = 0; i < count; ++i) {
    std::intptr_t* g = group(radios[i]);
    const auto owner = reinterpret_cast<kvp::HWND>(g[FN_RADIORUN_GROUPBOX]);
    if (!owner) continue;
    if (owner != box) {
      box = owner;
      groupStart = i;
      groupFirst = id + 1;
    }
    ++id;
    g[FN_RADIORUN_FIRST] = groupFirst;
    // The window takes the id as well, because FN_RadioNextInGroup and FN_RadioCheckGroup find the
    // buttons through get_dlg_item.
    usr::set_window_long(radios[i]->hwnd, kvp::GWL_ID, id);
    for (std::int32_t j = groupStart; j <= i; ++j) {
      if (group(radios[j])[FN_RADIORUN_GROUPBOX]) group(radios[j])[FN_RADIORUN_LAST] = id;
    }
  }
  // Automatic buttons are checked by the runtime's groups, not the native one.
  for (std::int32_t i = 0; i < count; ++i) {
    CTLDATA* r = radios[i];
    if (!automatic(r)) continue;
    std::uint32_t style = r->style;
    // The low four bits are the native button type. An auto radio button checks itself on a click,
    // while the plain type leaves that to its owner. With no grouped button (id 0) the native type
    // stays.
    if (id > 0 && (style & 0xFu) == kvp::BS_AUTORADIOBUTTON) style = (style & ~0xFu) | kvp::BS_RADIOBUTTON;
    usr::set_window_long(r->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  }
  return id + 1;
}

void FN_RadioNumberUngrouped(ob_this*, CTLDATA** radios, std::int32_t count, std::int32_t nextId) {
  // The buttons outside every box form one group behind the boxed ones: with nextId 4 and two such
  // buttons the ids are 4 and 5, and both blocks hold 4 to 5.
  const std::int32_t first = nextId;
  std::int32_t last = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    std::intptr_t* g = group(radios[i]);
    if (g[FN_RADIORUN_GROUPBOX]) continue;
    last = nextId++;
    g[FN_RADIORUN_FIRST] = first;
    usr::set_window_long(radios[i]->hwnd, kvp::GWL_ID, last);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::intptr_t* g = group(radios[i]);
    if (!g[FN_RADIORUN_GROUPBOX]) g[FN_RADIORUN_LAST] = last;
  }
}

void FN_RadioBuildGroups(kvp::HWND window) {
  CTLDATA* w = FN_GetCtlData(window);
  if (!w) return;
  std::vector<CTLDATA*> radios;
  for (CTLDATA* c = w->firstChild; !end_of_chain(c); c = c->nextSibling) {
    std::intptr_t* g = group(c);
    if (!g || !c->hwnd) continue;
    g[FN_RADIORUN_GROUPBOX] = reinterpret_cast<std::intptr_t>(FN_RadioFindGroupBox(w->firstChild, c));
    // Drops an earlier numbering, so that numbered() rejects the block until it has a new range.
    g[FN_RADIORUN_FIRST] = g[FN_RADIORUN_LAST] = -1;
    radios.push_back(c);
  }
  if (radios.empty()) return;
  // Comparing box handles as numbers brings a box's buttons together but says nothing of where the
  // boxes stand. Within a box the left edge counts before the top: buttons at (10,50), (80,20) and
  // (10,20) come out as (10,20), (10,50), (80,20), and the arrow keys follow that order.
  std::stable_sort(radios.begin(), radios.end(), [](CTLDATA* a, CTLDATA* b) {
    const auto ba = static_cast<std::uintptr_t>(group(a)[FN_RADIORUN_GROUPBOX]);
    const auto bb = static_cast<std::uintptr_t>(group(b)[FN_RADIORUN_GROUPBOX]);
    if (ba != bb) return ba < bb;
    if (a->x != b->x) return a->x < b->x;
    return a->y < b->y;
  });
  auto* s = static_cast<ob_this*>(w->task);
  const auto n = static_cast<std::int32_t>(radios.size());
  // The inner call runs first, as its result is the first free id for the buttons outside every
  // box.
  FN_RadioNumberUngrouped(s, radios.data(), n, FN_RadioNumberGrouped(s, w->firstChild, radios.data(), n));
}

kvp::HWND FN_RadioNextInGroup(kvp::HWND parent, std::int32_t key, CTLDATA* radio) {
  const std::intptr_t* g = group(radio);
  if (!numbered(g) || !radio->hwnd) return nullptr;
  const auto first = static_cast<std::int32_t>(g[FN_RADIORUN_FIRST]);
  const auto last = static_cast<std::int32_t>(g[FN_RADIORUN_LAST]);
  const std::int32_t own = usr::get_dlg_ctrl_id(radio->hwnd);
  const bool forward = key == kvp::VK_DOWN || key == kvp::VK_RIGHT;
  const std::int32_t step = forward ? 1 : -1;
  auto usable = [parent](std::int32_t id) -> kvp::HWND {
    kvp::HWND item = usr::get_dlg_item(parent, id);
    if (!item || !usr::is_window_enabled(item)) return nullptr;
    return (static_cast<std::uint32_t>(usr::get_window_long(item, kvp::GWL_STYLE)) & kvp::WS_VISIBLE) ? item : nullptr;
  };
  // Goes from the button's own id to the end of the range, then from the far end up to just before
  // the own id, so the button itself is not returned. In the range 3 to 6 with own id 4, Down
  // tries 5, 6, 3.
  for (std::int32_t id = own + step; forward ? id <= last : id >= first; id += step) {
    if (kvp::HWND item = usable(id)) return item;
  }
  for (std::int32_t id = forward ? first : last; forward ? id < own : id > own; id += step) {
    if (kvp::HWND item = usable(id)) return item;
  }
  return nullptr;
}

std::int32_t FN_RadioCheckGroup(CTLDATA* radio, std::int32_t check) {
  const std::intptr_t* g = group(radio);
  if (!check || !numbered(g) || !radio->hwnd) return 0;
  const kvp::HWND parent = parent_of(radio);
  std::int32_t result = 0;
  for (auto id = static_cast<std::int32_t>(g[FN_RADIORUN_FIRST]); id <= g[FN_RADIORUN_LAST]; ++id) {
    CTLDATA* item = FN_GetCtlData(usr::get_dlg_item(parent, id));
    // Buttons that are not automatic keep their state; when the given button is one of them, the
    // result stays 0.
    if (!item || !automatic(item)) continue;
    const bool self = item == radio;
    usr::send_message(item->hwnd, kvp::BM_SETCHECK, self ? 1 : 0, 0);
    if (self) result = 1;
  }
  return result;
}

void FN_RadioFocusGroup(kvp::HWND groupBox) {
  CTLDATA* parent = FN_GetCtlData(usr::get_parent(groupBox));
  if (!parent) return;
  for (CTLDATA* c = parent->firstChild; !end_of_chain(c); c = c->nextSibling) {
    const std::intptr_t* g = group(c);
    if (!g || reinterpret_cast<kvp::HWND>(g[FN_RADIORUN_GROUPBOX]) != groupBox) continue;
    if (!numbered(g)) return;
    const kvp::HWND window = usr::get_parent(groupBox);
    kvp::HWND target = nullptr;
    for (auto id = static_cast<std::int32_t>(g[FN_RADIORUN_FIRST]); id <= g[FN_RADIORUN_LAST] && !target; ++id) {
      kvp::HWND item = usr::get_dlg_item(window, id);
      if (item && usr::send_message(item, kvp::BM_GETCHECK, 0, 0) == kvp::BST_CHECKED) target = item;
    }
    // With no button checked the group's first id gets the focus, so the group can still be
    // entered.
    if (!target) target = usr::get_dlg_item(window, static_cast<std::int32_t>(g[FN_RADIORUN_FIRST]));
    if (target) usr::set_focus(target);
    return;
  }
}

}  // extern "C"
