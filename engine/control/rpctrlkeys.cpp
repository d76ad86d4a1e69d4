// The control window's keyboard, focus and access keys, and the commands
// of its in-place editors: typing that reaches the owner and the lists,
// choices copied into the editor, fields left by the editors, and the
// rich-text editor's clicks, focus, changes and over-long entries.
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpdropdown.h"
#include "engine/control/rppaint.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpscroller.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using gdi::Rect;
using kvp::HWND;
using rpctl::Current;

namespace {

// Edit-style option bits of a column's edit-style word.
constexpr std::uint32_t kDdrpUseAsBorder = 0x200000, kDdlbUseAsBorder = 0x4000000;
constexpr std::uint32_t kDdlbShowList = 0x2000000, kDdrpShowList = 0x100000;
constexpr std::uint32_t kDdlbAllowEdit = 0x40000000, kDdrpAllowEdit = 0x80000000u;

constexpr std::int16_t kNotifyClick = 1281, kNotifyDoubleClick = 1280, kNotifyTabOut = 2304, kNotifyEnter = 2308,
                       kNotifyKillFocus = 2309, kNotifySetFocus = 2310, kNotifyChanging = 2316,
                       kNotifyRightButtonDown = 2314, kNotifyLimitError = 3088, kNotifyStyleChanged = 3089,
                       kNotifyRichLoseFocus = 3090;
// The owner's flag for change notifications (bit 30 of its first word).
constexpr int kEventChanging = 30;
constexpr std::uint32_t kMessageEscape = 1302, kMessageAcceptText = 1338, kMessageCloseDropDown = 3137,
                        kMessageOwnsWindow = 3136;
constexpr std::uint32_t kRtAcceptLimit = 3041, kRtFocusWindow = 3138, kRtNoStyleEvents = 3144,
                        kRtAutoFocus = 3142;
constexpr std::uint32_t kRtOptLimit = 3162, kRtOptLength = 3135;
constexpr std::int32_t kScratchUnits = 512;

bool is_style(std::uint32_t word, std::uint32_t style) { return (word & RP_EDIT_STYLE_MASK) == style; }

RPScroller* scroller(RPRowpane* p) { return dynamic_cast<RPScroller*>(rpScrollerService(p)); }

std::int32_t scroll_to(RPRowpane* p, std::int32_t code, std::int32_t argument) {
  RPScroller* s = scroller(p);
  return s ? s->ScrollTo(code, argument) : 1;
}

std::int32_t row_count(RPInstance* r) { return rpPrimaryRowCount(r); }

// The text of the current cell's item (its display as the table holds it).
std::u16string item_text(RPInstance* r, const Current& c) {
  if (!c.def || c.row < 0 || !r->report) return {};
  char16_t* text = nullptr;
  std::int32_t length = 0;
  r->report->GetItemValue(c.row + 1, c.def->column, &text, RP_BUFFER_PRIMARY, 0, 0, &length, 0);
  std::u16string out = text ? std::u16string(text) : std::u16string();
  if (text) kvstg_fee(r->storage, text);
  return out;
}

std::u16string window_text(HWND w) { return w && usr::is_window(w) ? usr::get_window_text(w) : std::u16string(); }

struct MnemonicSearch {
  RPRowpaneCtrl* control;
  char16_t key;
  RPGob* found;
};

std::int32_t match(RPGob* object, void* context) {
  auto* s = static_cast<MnemonicSearch*>(context);
  if (s->control->MatchObjectMnemonic(object, s->key)) {
    s->found = object;
    return 1;
  }
  return 0;
}

char16_t lower8(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

}  // namespace

// ---------------------------------------------------------------- access keys

std::int32_t rpMnemonicOf(const char16_t* text, char16_t key) {
  if (!text) return 0;
  char16_t found = 0;
  for (const char16_t* c = text; *c; ++c) {
    if (*c != u'&') continue;
    if (c[1] == u'&') {
      ++c;  // a literal ampersand
      continue;
    }
    if (c[1]) found = c[1];
  }
  return found && lower8(found) == lower8(key) ? 1 : 0;
}

std::int32_t RPRowpaneCtrl::MatchObjectMnemonic(RPGob* object, char16_t key) {
  RPInstance* r = Instance();
  RPObjectDef* d = object ? object->definition : nullptr;
  if (!r || !d) return 0;
  if (d->kind == RP_GOB_BUTTON) {
    auto* b = static_cast<RPButtonDef*>(d);
    return rpMnemonicOf(b->text ? rpEvalStringAttr(r, b->text) : nullptr, key);
  }
  if (d->kind != RP_GOB_COLUMN) return 0;
  auto* c = static_cast<RPColumnDef*>(d);
  if (c->accelerator && lower8(c->accelerator) == key) return 1;
  const RPCodeTable* codes = r->dataTable && r->dataTable->IsValidColumn(c->column)
                                 ? r->dataTable->columns[c->column].codeTable
                                 : nullptr;
  if (is_style(c->editStyle, RP_EDIT_CHECKBOX)) {
    auto* box = static_cast<RPCheckboxRecord*>(c->styleRecord);
    return codes && codes->count > 1 && box ? rpMnemonicOf(box->text, key) : 0;
  }
  if (is_style(c->editStyle, RP_EDIT_RADIOBUTTONS) && codes) {
    for (std::int32_t i = 0; i < codes->count; ++i)
      if (rpMnemonicOf(codes->entries[i].display, key)) return 1;
  }
  return 0;
}

std::intptr_t RPRowpaneCtrl::OnMnemonic(char16_t character) {
  RPInstance* r = Instance();
  if (!r || !report || row_count(r) == 0 || character == 0) return 0;
  const char16_t key = lower8(character);
  MnemonicSearch search{this, key, nullptr};
  report->ForEachObjectOfKind(&search, match, RP_GOB_COLUMN);
  if (search.found) {
    auto* c = static_cast<RPColumnDef*>(search.found->definition);
    const Current before = rpctl::CurrentCell(r);
    const bool wasCurrent = before.def == c;
    scroll_to(report, RP_SCROLL_TO_COLUMN, c->column);
    swallowSysCommand = true;
    if (wasCurrent) {
      if (is_style(c->editStyle, RP_EDIT_CHECKBOX)) {
        report->CheckBoxClick(-1, -1);
      } else if (is_style(c->editStyle, RP_EDIT_RADIOBUTTONS)) {
        const RPCodeTable* codes = r->dataTable->columns[c->column].codeTable;
        for (std::int32_t i = 0; codes && i < codes->count; ++i) {
          if (!rpMnemonicOf(codes->entries[i].display, key)) continue;
          report->RadioButtonClick(-3, i);
          break;
        }
      }
    }
    return 1;
  }
  report->ForEachObjectOfKind(&search, match, RP_GOB_BUTTON);
  if (!search.found) return 0;
  r->optionFlags &= ~0x1u;  // left button down
  pressedButton = search.found->definition;
  pressedRow = r->dataTable ? r->dataTable->currentRow : -1;
  DoButtonAction(search.found);
  if (rpLiveContains(r)) {
    rpctl::Invalidate(r, nullptr, false);
    rpctl::Update(r);
  }
  return 1;
}

// ---------------------------------------------------------------- keys

std::intptr_t RPRowpaneCtrl::OnKeyDown(std::intptr_t keyData, std::uint32_t key) {
  (void)keyData;
  RPInstance* r = Instance();
  if (!r || !report) return RPCtrlHandlers::kNotHandled;
  const Current c = rpctl::CurrentCell(r);
  switch (key) {
    case kvp::VK_TAB:
    case kvp::VK_PRIOR:
    case kvp::VK_NEXT:
    case kvp::VK_END:
    case kvp::VK_HOME: return RPCtrlHandlers::kNotHandled;
    case kvp::VK_RETURN:
      if (rpEventWanted(r, 1, 7) && rpctl::Notify(r, kNotifyEnter) != 0) return 1;
      return RPCtrlHandlers::kNotHandled;
    case kvp::VK_LEFT:
    case kvp::VK_RIGHT:
    case kvp::VK_UP:
    case kvp::VK_DOWN: {
      if (!c.def || !is_style(c.style, RP_EDIT_RADIOBUTTONS)) return RPCtrlHandlers::kNotHandled;
      const bool vertical = key == kvp::VK_UP || key == kvp::VK_DOWN;
      if (vertical && row_count(r) != 1) return RPCtrlHandlers::kNotHandled;
      const std::u16string before = item_text(r, c);
      const bool prior = key == kvp::VK_LEFT || key == kvp::VK_UP;
      report->RadioButtonClick(prior ? -1 : -2, prior ? -1 : -2);
      if (!rpLiveContains(r)) return 0;
      return item_text(r, c) != before ? 1 : 0;
    }
    case kvp::VK_ESCAPE:
      usr::send_message(window, kMessageEscape, 0, 0);
      return 0;
    default:
      // Keys of the drop-downs and editors are the navigation's; any other
      // goes on to the default procedure.
      return RPCtrlHandlers::kNotHandled;
  }
}

std::intptr_t RPRowpaneCtrl::OnChar(std::intptr_t keyData, char16_t ch) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  const Current c = rpctl::CurrentCell(r);
  RPDataTable* t = r->dataTable;
  const bool hidden = (r->stateFlags & RP_STATE_EDITOR_HIDDEN) != 0;
  HWND editor = c.entry ? c.entry->edit : nullptr;
  if (c.def && t && t->currentRow >= 0 && hidden && ch != u'\t') {
    const std::uint32_t s = c.style;
    const bool typing = is_style(s, RP_EDIT_EDIT) || is_style(s, RP_EDIT_EDITMASK) || is_style(s, RP_EDIT_INKEDIT) ||
                        (is_style(s, RP_EDIT_DDLB) && (s & kDdlbAllowEdit)) ||
                        (is_style(s, RP_EDIT_DDRP) && (s & kDdrpAllowEdit));
    const bool enterPasses = ch != u'\r' || report->EnterMakesNewLine();
    auto forward = [&]() {
      const auto upper = static_cast<kvp::WPARAM>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
      usr::send_message(editor, 1280, upper, keyData);
      usr::send_message(editor, kvp::WM_CHAR, ch, keyData);
      usr::send_message(editor, kvp::WM_KEYUP, upper, static_cast<kvp::LPARAM>(keyData ^ 0x80000000u));
    };
    if (typing && enterPasses && editor) {
      const kvp::LRESULT selection = usr::send_message(editor, kvp::EM_GETSEL, 0, 0);
      scroll_to(report, RP_SCROLL_TO_ROW, t->currentRow + 1);
      if (!rpLiveContains(r)) return 0;
      usr::send_message(editor, kvp::EM_SETSEL, selection & 0xFFFF, (selection >> 16) & 0xFFFF);
      usr::send_message(editor, kvp::EM_SCROLLCARET, 0, 0);
      forward();
      return 1;
    }
    if ((is_style(s, RP_EDIT_DDLB) || is_style(s, RP_EDIT_DDRP)) && editor) {
      scroll_to(report, RP_SCROLL_TO_ROW, t->currentRow + 1);
      if (!rpLiveContains(r)) return 0;
      forward();
      return 1;
    }
    if (ch == u' ' && r->rowsPerDetail > 1)
      scroll_to(report, RP_SCROLL_TO_COLUMN, t->currentColumn + 1 + t->currentRow);
    else
      scroll_to(report, RP_SCROLL_TO_ROW, t->currentRow + 1);
    if (!rpLiveContains(r)) return 0;
  }
  if (ch != u' ') {
    const std::intptr_t answer = OnMnemonic(ch) ? 1 : 0;
    swallowSysCommand = false;
    return answer;
  }
  const Current now = rpctl::CurrentCell(r);
  if (!now.def) {
    r->notifyArgs[0] = 0;
    r->notifyArgs[1] = 0;
    const std::int32_t current = t ? t->currentRow : -1;
    r->notifyArgs[2] = current >= 0 && current < row_count(r) ? current + 1 : 0;
    rpctl::Notify(r, kNotifyClick);
    if (!rpLiveContains(r)) return 0;
    r->view.foundRow = -1;
    r->view.foundObject = nullptr;
  } else if (is_style(now.style, RP_EDIT_CHECKBOX)) {
    report->CheckBoxClick(-1, -1);
  }
  return 0;
}

// ---------------------------------------------------------------- focus

void RPRowpaneCtrl::CloseDropDowns() {
  auto* e = dynamic_cast<RPEditStyleService*>(rpEditorService(report));
  if (!e) return;
  for (RPEditorEntry& entry : e->entries) {
    HWND child = entry.child ? static_cast<HWND>(entry.child->window) : nullptr;
    if (child && usr::is_window(child)) usr::send_message(child, kMessageCloseDropDown, 0, 0);
  }
}

std::intptr_t RPRowpaneCtrl::HideDropDownList() {
  RPInstance* r = Instance();
  if (!r || (r->stateFlags & RP_STATE_EDITOR_HIDDEN)) return 0;
  const Current c = rpctl::CurrentCell(r);
  if (!c.entry || !c.entry->edit) return 0;
  const bool list = is_style(c.style, RP_EDIT_DDLB) && !(c.style & kDdlbShowList);
  const bool drop = is_style(c.style, RP_EDIT_DDRP) && !(c.style & kDdrpShowList);
  if (!list && !drop) return 0;
  HWND w = drop && c.entry->child ? static_cast<HWND>(c.entry->child->window) : c.entry->dropDown;
  if (w && usr::is_window(w)) usr::show_window(w, kvp::SW_HIDE);
  return 0;
}

std::intptr_t RPRowpaneCtrl::OnSetFocus(HWND lost) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  const bool had = (r->stateFlags & RP_STATE_HAS_FOCUS) != 0;
  r->stateFlags |= RP_STATE_HAS_FOCUS;
  HWND editor = static_cast<HWND>(report->GetCurrentObjectHandle());
  if (!(r->stateFlags & RP_STATE_EDITOR_HIDDEN) && !(r->stateFlags & RP_STATE_PRINT_PREVIEW) && editor &&
      usr::is_window(editor))
    usr::set_focus(editor);
  if (!lost || (lost != window && lost != editor)) InvalidateFocusMarks();
  if (!had && rpLiveContains(r)) rpctl::Notify(r, kNotifySetFocus);
  return 0;
}

std::intptr_t RPRowpaneCtrl::OnKillFocus(HWND gets) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  const Current c = rpctl::CurrentCell(r);
  const bool dropReport = c.def && is_style(c.style, RP_EDIT_DDRP);
  HWND editor = static_cast<HWND>(report->GetCurrentObjectHandle());
  if (gets && (gets == window || gets == editor || (c.entry && gets == c.entry->dropDown))) {
    if (!dropReport && (childTrackMode == 0 || childTrackMode == 1)) CloseDropDowns();
    return 0;
  }
  HWND child = dropReport && c.entry && c.entry->child ? static_cast<HWND>(c.entry->child->window) : nullptr;
  if (gets && child && usr::is_window(child) &&
      usr::send_message(child, kMessageOwnsWindow, reinterpret_cast<kvp::WPARAM>(gets), 0) != 0)
    return 0;
  bool keep = false;
  if (childTrackMode == 2) {
    for (HWND w = gets; w && !keep; w = usr::get_parent(w)) {
      const std::u16string name = usr::get_class_name(w).substr(0, 40);
      keep = name == u"KVTxButtonBarNonStatic" || name == u"KVTxTextControl";
    }
  }
  if (!keep) CloseDropDowns();
  HideDropDownList();
  const bool had = (r->stateFlags & RP_STATE_HAS_FOCUS) != 0;
  r->stateFlags &= ~RP_STATE_HAS_FOCUS;
  rpctl::Invalidate(r, nullptr, false);
  InvalidateFocusMarks();
  if (had) {
    if (dropReport && r->dataTable && r->dataTable->currentColumn >= 0) {
      r->notifyArgs[0] = r->dataTable->currentRow + 1;
      rpctl::SetScriptObject(r, c.def, 1);
      rpctl::Notify(r, kNotifyRichLoseFocus);
      if (!rpLiveContains(r)) return 0;
    }
    rpctl::Notify(r, kNotifyKillFocus);
  }
  return 0;
}

void RPRowpaneCtrl::InvalidateFocusMarks() {
  RPInstance* r = Instance();
  if (!r || !report) return;
  if (r->IsProcessing(RP_STYLE_RICHTEXT) || r->IsProcessing(3)) {
    rpctl::Invalidate(r, nullptr, true);
    rpctl::Update(r);
    return;
  }
  RPDataTable* t = r->dataTable;
  const Current c = rpctl::CurrentCell(r);
  if (t && t->currentRow >= 0 && t->currentColumn >= 0) report->EditorRefreshCell(t->currentRow, t->currentColumn);
  Rect row{};
  if (r->focusKind == 1 && t && t->currentRow >= 0 && rpGetRowRect(r, &row, t->currentRow)) {
    const Rect edges[] = {{row.left - 1, row.top - 1, row.right + 1, row.top + 1},
                          {row.left - 1, row.bottom - 1, row.right + 1, row.bottom + 1},
                          {row.left - 1, row.top - 1, row.left + 1, row.bottom + 1},
                          {row.right - 1, row.top - 1, row.right + 1, row.bottom + 1}};
    for (const Rect& e : edges) rpctl::Invalidate(r, &e, true);
  }
  if ((r->stateFlags & RP_STATE_HAS_FOCUS) && c.def &&
      ((is_style(c.style, RP_EDIT_DDLB) && !(c.style & kDdlbUseAsBorder)) ||
       (is_style(c.style, RP_EDIT_DDRP) && !(c.style & kDdrpUseAsBorder)))) {
    Rect item{};
    if (rpGetItemRectInView(r, &item, t->currentRow, t->currentColumn, 1)) rpctl::Invalidate(r, &item, true);
  }
  rpctl::Update(r);
}

// ---------------------------------------------------------------- commands of the editors

namespace {

// The first entry of a list equal to a text, and the first that begins
// with it (case-free).
void list_follows(HWND list, const std::u16string& text) {
  if (!list || !usr::is_window(list)) return;
  const kvp::LRESULT exact =
      usr::send_message(list, RP_LB_FINDEXACT, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(text.c_str()));
  if (exact >= 0) {
    usr::send_message(list, RP_LB_SETSEL, static_cast<kvp::WPARAM>(exact), 0);
    return;
  }
  const kvp::LRESULT prefix =
      usr::send_message(list, RP_LB_SELECTPREFIX, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(text.c_str()));
  if (prefix >= 0) usr::send_message(list, RP_LB_SHOWINDEX, static_cast<kvp::WPARAM>(prefix), 0);
}

std::u16string rich_plain_text(HWND editor, std::int32_t extra) {
  const auto length = static_cast<std::int32_t>(usr::send_message(editor, RP_RT_PLAINLENGTH, 0, 0));
  if (length <= 0) return {};
  std::u16string buffer(static_cast<std::size_t>(length + extra + 1), u'\0');
  usr::send_message(editor, RP_RT_PLAINTEXT, static_cast<kvp::WPARAM>(length + std::max(extra, 1) - (extra ? 0 : 0)),
                    reinterpret_cast<kvp::LPARAM>(buffer.data()));
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

std::intptr_t RPRowpaneCtrl::OnCommand(HWND child, std::uint32_t id, std::uint32_t code) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  const bool query = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  if (id < 10 && !(query && (id == 7 || id == 9))) return 0;
  const std::u16string cls = child ? usr::get_class_name(child).substr(0, 40) : std::u16string();
  std::u16string lowerCls = cls;
  for (char16_t& ch : lowerCls) ch = lower8(ch);
  const bool rich = lowerCls == u"kvrichtext";
  Current c = rpctl::CurrentCell(r);
  RPDataTable* t = r->dataTable;
  const bool hasColumn = t && t->currentColumn >= 0 && c.def;
  // Change notifications (and the column's script object that goes with
  // each) only for an owner that listens.
  const bool sendsChanging = hasColumn && rpEventWanted(r, 1, kEventChanging);
  std::intptr_t answer = 0;
  auto selection_of = [](HWND w) -> std::pair<std::uint32_t, std::uint32_t> {
    if (!w || !usr::is_window(w)) return {0, 0};
    const kvp::LRESULT s = usr::send_message(w, kvp::EM_GETSEL, 0, 0);
    return {static_cast<std::uint32_t>(s & 0xFFFF), static_cast<std::uint32_t>((s >> 16) & 0xFFFF)};
  };
  auto send_changing = [&](const std::u16string& text) {
    r->notifyArgs[0] = t->currentRow + 1;
    rpctl::SetScriptObject(r, c.def, 1);
    r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(text.c_str());
    r->notifyArgs[3] = c.def->column;
    return rpctl::Notify(r, kNotifyChanging);
  };
  if (!rich) {
    const bool editClass = cls == u"edit" || cls == u"Edit" || cls == u"KVEDIT120" || cls == u"INKTEXTBOX";
    if (code == kvp::EN_CHANGE && editClass) {
      if (r->stateFlags & RP_STATE_SETTING_TEXT) return 0;
      r->stateFlags |= RP_STATE_EDIT_CHANGED;
      HWND editor = c.entry ? c.entry->edit : nullptr;
      if (sendsChanging) {
        char16_t* held = report->GetEditorText();
        const std::u16string text = held ? held : u"";
        if (held) kvstg_fee(r->storage, held);
        const auto before = selection_of(editor);
        const std::int32_t row = t->currentRow, column = t->currentColumn;
        answer = send_changing(text);
        if (!rpLiveContains(r)) return 0;
        // A script that put another editor in place keeps the selection.
        const Current now = rpctl::CurrentCell(r);
        HWND replaced = now.entry ? now.entry->edit : nullptr;
        if (replaced && replaced != editor && t->currentRow == row && t->currentColumn == column) {
          const auto after = selection_of(replaced);
          if (after.first == 0 && after.second == 0 && (before.first || before.second))
            usr::send_message(replaced, kvp::EM_SETSEL, before.first, before.second);
        }
        c = now;
      }
      if (c.def && is_style(c.style, RP_EDIT_DDLB) && c.entry) {
        list_follows(c.entry->dropDown, window_text(c.entry->edit));
      } else if (c.def && is_style(c.style, RP_EDIT_DDRP) && c.entry && c.entry->child && hasColumn) {
        if (auto* styles = rpFindService<IRPEditStyleService>(report))
          styles->SearchDropDownAsTyped(c.entry->child->window, window_text(c.entry->edit).c_str());
      }
      return answer;
    }
    if (code == 2307 || code == 2306) {
      const std::int32_t moved = scroll_to(report, code == 2307 ? RP_SCROLL_NEXT_COLUMN : RP_SCROLL_PRIOR_COLUMN, 0);
      if (!rpLiveContains(r)) return 0;
      if ((moved == 0 || row_count(r) == 0) && rpEventWanted(r, 2, 27)) {
        rpctl::Notify(r, kNotifyTabOut);
        return 1;
      }
      return 0;
    }
    if (code == RP_DD_SELECTION_CHANGED && child) {
      const auto index = static_cast<std::uint16_t>(usr::send_message(child, RP_LB_GETSEL, 0, 0));
      if (index == 0xFFFF || !c.entry) return 0;
      r->stateFlags |= RP_STATE_EDIT_CHANGED;
      char16_t text[kScratchUnits] = {};
      usr::send_message(child, RP_LB_GETSELTEXT, kScratchUnits, reinterpret_cast<kvp::LPARAM>(text));
      if (c.entry->edit) usr::set_window_text(c.entry->edit, text);
      usr::post_message(window, kMessageAcceptText, 0, 0);
      return 0;
    }
    if (code == RP_DD_CHANGE_STARTING && child) {
      RPInstance* chosen = rpInstanceOfWindow(child);
      const std::int32_t row = chosen && chosen->dataTable ? chosen->dataTable->currentRow + 1 : 0;
      if (row <= 0 || !hasColumn) return 0;
      r->stateFlags |= RP_STATE_EDIT_CHANGED;
      if (is_style(c.style, RP_EDIT_DDRP) && c.entry) {
        auto* styles = rpFindService<IRPEditStyleService>(report);
        std::int32_t isNull = 0;
        char16_t* value = styles ? styles->GetDropDownDataText(c.object, row, &isNull) : nullptr;
        std::u16string text = value ? std::u16string(value).substr(0, kScratchUnits) : std::u16string();
        if (value) kvstg_fee(r->storage, value);
        if (c.entry->edit) usr::set_window_text(c.entry->edit, text.c_str());
        usr::post_message(window, kMessageAcceptText, 0, 0);
      }
      return 0;
    }
    return 0;
  }
  // The rich-text editor.
  auto under_cursor = [&]() {
    gdi::Point p{};
    usr::get_cursor_pos(&p);
    usr::screen_to_client(window, &p);
    const std::int16_t kept = r->view.hitTesting;
    r->view.hitTesting = 1;
    rpFindObjectAtPoint(r, p.x, p.y, 0);
    r->view.hitTesting = kept;
    r->notifyArgs[0] = p.x;
    r->notifyArgs[1] = p.y;
    r->notifyArgs[2] = r->view.foundRow;
    rpctl::SetScriptObject(r, c.def);
  };
  switch (code) {
    case 3:
      under_cursor();
      lastClickTime = 0;
      return rpctl::Notify(r, kNotifyDoubleClick);
    case 7:
      if (!c.def || !is_style(c.style, RP_EDIT_RICHEDIT) || (r->stateFlags & RP_STATE_SETTING_TEXT)) return 0;
      r->stateFlags |= RP_STATE_EDIT_CHANGED;
      if (sendsChanging) {
        answer = send_changing(rich_plain_text(child, 0));
        if (!rpLiveContains(r)) return 0;
      }
      usr::send_message(child, RP_RT_OPTION, RP_RT_OPT_REFRESH, 0);
      return answer;
    case 8:
      under_cursor();
      return rpctl::Notify(r, kNotifyRightButtonDown);
    case 11: {
      under_cursor();
      const std::uint32_t now = usr::get_message_time();
      const bool twice = lastClickTime && lastClickTime != now && now - lastClickTime <= usr::get_double_click_time();
      RPObjectDef* kept = r->view.foundObject;
      r->view.foundObject = c.def;
      answer = rpctl::Notify(r, kNotifyClick);
      if (!rpLiveContains(r)) return 0;
      r->view.foundObject = kept;
      if (twice) {
        lastClickTime = 0;
        answer = rpctl::Notify(r, kNotifyDoubleClick);
      } else {
        lastClickTime = now;
      }
      return answer;
    }
    case 16:
      if (!hasColumn) return 0;
      if (c.entry) c.entry->word = c.def->editStyle;
      usr::send_message(child, RP_RT_OPTION, kRtOptLimit, c.def->limit);
      usr::send_message(child, RP_RT_OPTION, kRtOptLength,
                        t->IsValidColumn(c.def->column) ? t->columns[c.def->column].itemLength : 0);
      if (!(r->stateFlags & RP_STATE_HAS_FOCUS)) {
        r->stateFlags |= RP_STATE_HAS_FOCUS;
        InvalidateFocusMarks();
      }
      if (!rpEventWanted(r, 1, 30)) usr::send_message(child, kRtNoStyleEvents, 0, 0);
      if ((childTrackMode == 1 || childTrackMode == 2) && !closing) usr::send_message(child, kRtAutoFocus, 0, 0);
      return 0;
    case 17: {
      auto gets = reinterpret_cast<HWND>(usr::send_message(child, kRtFocusWindow, 0, 0));
      if ((r->optionFlags & 0x1u) && gets && gets == usr::get_parent(window)) {
        CloseDropDowns();
        gets = window;
      }
      return OnKillFocus(gets);
    }
    case 19: {
      if (!c.def || !is_style(c.style, RP_EDIT_RICHEDIT)) return 0;
      std::int32_t choice = 0;
      const std::int32_t declared = hasColumn && t->IsValidColumn(c.def->column) ? t->columns[c.def->column].itemLength : 0;
      auto show_box = [&]() {
        const auto needs = static_cast<long>(usr::send_message(child, RP_RT_GETRICHLENGTH, 0, 0));
        const long size = c.def->limit > 0 && c.def->limit < declared ? c.def->limit : declared - 1;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Rich Text entered requires %ld of storage. This exceeds the size of the column (%ld).", needs,
                      size);
        const std::u16string wide(text, text + std::char_traits<char>::length(text));
        usr::message_box(nullptr, wide.c_str(), u"Rowpane Error", kvp::MB_ICONEXCLAMATION | kvp::MB_TASKMODAL);
      };
      if (!hasColumn) {
        show_box();
      } else {
        r->notifyArgs[0] = t->currentRow + 1;
        rpctl::SetScriptObject(r, c.def, 1);
        const std::u16string text = rich_plain_text(child, 10);
        r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(text.c_str());
        answer = rpctl::Notify(r, kNotifyLimitError);
        if (!rpLiveContains(r)) return 0;
        choice = static_cast<std::int32_t>(answer);
        if (choice == 0 || choice == 2) {
          show_box();
          choice = 0;  // the box counts as an answer of 0
        }
      }
      if (choice == 0 || choice == 1) usr::send_message(child, kRtAcceptLimit, 0, 0);
      return answer;
    }
    case 20:
      if (!hasColumn) return 0;
      r->notifyArgs[0] = t->currentRow + 1;
      rpctl::SetScriptObject(r, c.def, 1);
      return rpctl::Notify(r, kNotifyStyleChanged);
    default: return 0;
  }
}
