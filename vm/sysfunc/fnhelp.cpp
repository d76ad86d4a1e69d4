// ShowHelp and ShowPopupHelp.
#include "vm/sysfunc/fnhelp.h"

#include <mutex>
#include <string>

#include "base/render/ctldata.h"
#include "platform/dl/dl.h"
#include "platform/ui/help.h"
#include "platform/user/input.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

// helpcommand values.
enum : std::int32_t { kIndex = 0, kTopic = 1, kKeyword = 2, kFinder = 3 };

// Commands of the older help viewer.
constexpr std::uint32_t kWinContext = 0x0001;
constexpr std::uint32_t kWinContents = 0x0003;
constexpr std::uint32_t kWinContextPopup = 0x0008;
constexpr std::uint32_t kWinFinder = 0x000B;
constexpr std::uint32_t kWinSetPopupPos = 0x000D;
constexpr std::uint32_t kWinPartialKey = 0x0105;

// Folds only the letters A to Z; any other character, accented letters included, passes through
// unchanged.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only the text is folded to lower case, so the suffix must be given in lower case: "APP.CHM" ends
// with ".chm", but nothing would ever match ".CHM".
bool ends_with(std::u16string_view text, std::u16string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lower(text[text.size() - suffix.size() + i]) != suffix[i]) return false;
  }
  return true;
}

// Compiled HTML help: the name before the first ">" (a window name may
// follow) ends in ".chm", ".htm" or ".html".
bool is_html_help(std::u16string_view file) {
  // Without a ">" find gives npos and substr keeps the whole text. "app.chm>main" is judged by
  // "app.chm".
  const std::u16string_view name = file.substr(0, file.find(u'>'));
  return ends_with(name, u".chm") || ends_with(name, u".htm") || ends_with(name, u".html");
}

// The file name alone picks the viewer; each branch then checks that data is present or absent as
// its command demands, and a mismatch answers -1 before any viewer is called.
std::int32_t show_help(std::u16string_view file, std::int32_t command, bool withData, std::uintptr_t data,
                       const char16_t* dataText) {
  if (file.empty()) return -1;
  // The viewers need a terminated string, which a view does not promise, hence the copy.
  const std::u16string name(file);
  kvp::HWND owner = kvp::usr::get_active_window();
  if (!is_html_help(file)) {
    std::uint32_t c = 0;
    std::uintptr_t d = 0;
    switch (command) {
      case kTopic:
        if (!withData) return -1;
        c = kWinContext;
        d = data;
        break;
      case kKeyword:
        // dataText is set only for a string argument, so a keyword given as a number ends here
        // with -1.
        if (!withData || !dataText) return -1;
        c = kWinPartialKey;
        d = reinterpret_cast<std::uintptr_t>(dataText);
        break;
      case kFinder:
        if (withData) return -1;
        c = kWinFinder;
        break;
      // Takes kIndex and also any value outside the enumeration, such as 7.
      default:
        if (withData) return -1;
        c = kWinContents;
        break;
    }
    return kvp::usr::win_help(owner, name.c_str(), c, d) ? 1 : -1;
  }
  HtmlHelpEntry entry = html_help();
  if (!entry) return -1;
  switch (command) {
    case kTopic:
      if (!withData) return -1;
      return entry(owner, name.c_str(), kHhHelpContext, data) ? 1 : -1;
    case kKeyword: {
      if (!withData || !dataText) return -1;
      HhKeywordLink link{};
      // HTML Help recognises the record's layout by this size, so it must be set before the call.
      link.cbStruct = sizeof link;
      link.keywords = dataText;
      link.indexOnFail = 1;
      return entry(owner, name.c_str(), kHhKeywordLookup, reinterpret_cast<std::uintptr_t>(&link)) ? 1 : -1;
    }
    // kIndex, kFinder and unknown values all open the default topic here; there is no separate
    // finder command on this path.
    default:
      if (withData) return -1;
      return entry(owner, name.c_str(), kHhDisplayTopic, 0) ? 1 : -1;
  }
}

}  // namespace

HtmlHelpEntry html_help() {
  // The lock covers both the test and the filling of the shared module slot, so two sessions
  // cannot load the module twice.
  std::lock_guard<std::recursive_mutex> hold(kvvm::fn::window_lock());
  kvp::HMODULE& module = kvvm::fn::html_help_library();
  if (!module) module = kvp::dl::load_library(u"hhctrl.ocx");
  if (!module) return nullptr;
  return reinterpret_cast<HtmlHelpEntry>(kvp::dl::get_proc_address(module, "HtmlHelpW"));
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

std::int32_t fnShowHelp(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"ShowHelp")) return 0;
  bool nf = false, nc = false, nd = false;
  const char16_t* file = string_arg(s, &nf);
  const std::int32_t command = int_arg(s, &nc);
  std::uintptr_t data = 0;
  const char16_t* dataText = nullptr;
  const bool withData = argCount > 2;
  if (withData) {
    OT_DATA_NODE* d = any_arg(s, &nd);
    if (!nd && d) {
      // A string fills both data and dataText, any other type only data. The pointer is used
      // within this call and not kept.
      if (d->type == OT_STRING) {
        dataText = text_of(s, d);
        data = reinterpret_cast<std::uintptr_t>(dataText);
      } else {
        data = d->value;
      }
    }
  }
  // The null test waits until every argument has been read; a null in any one of them makes the
  // result null, and no viewer is started.
  if (nf || nc || nd) return null_result(s);
  return int_result(s, show_help(view(file), command, withData, data, dataText));
}

std::int32_t fnShowPopupHelp(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"ShowPopupHelp")) return 0;
  bool nf = false, no = false, ni = false;
  const char16_t* file = string_arg(s, &nf);
  OT_DATA_NODE* control = any_arg(s, &no);
  const std::int32_t contextId = long_arg(s, &ni);
  if (nf || no || ni || !control) return null_result(s);
  const FnTaskState* task = kvvm::fn::task_state(s);
  // The control is looked up only while the task's frame window is still in the window list. A
  // zero object, a missing task or a closed frame gives a null record, which becomes -1 below.
  CTLDATA* record = control->value && task && task->frameWindow && FN_WndListFind(s, task->frameWindow)
                        ? FN_GetCtlDataFromObject(s, ot_ptr<OB_OBJECT>(control))
                        : nullptr;
  kvp::gdi::Rect r{};
  if (!record || !record->hwnd || !kvp::usr::get_window_rect(record->hwnd, &r)) return int_result(s, -1);
  const std::int32_t x = static_cast<std::int16_t>(r.left + r.right) / 2;
  const std::int32_t y = static_cast<std::int16_t>(r.top + r.bottom) / 2;
  const std::u16string_view name = view(file);
  const std::u16string copy(name);
  // At least five characters means something must precede the extension: a bare ".hlp" falls
  // through and is shown as pop-up text.
  if (name.size() >= 5 && ends_with(name, u".hlp")) {
    // Packs the point into one value, x in the low 16 bits and y above it: x 200 and y 150 give
    // 150 * 65536 + 200 = 9830600. The cast of x keeps a negative x from disturbing the y half.
    const std::uintptr_t position = static_cast<std::uint16_t>(x) + static_cast<std::uintptr_t>(y) * 65536u;
    // The position must be sent first, because the next command opens the pop-up at the place set
    // here.
    kvp::usr::win_help(record->hwnd, copy.c_str(), kWinSetPopupPos, position);
    kvp::usr::win_help(record->hwnd, copy.c_str(), kWinContextPopup, static_cast<std::uint32_t>(contextId));
    return int_result(s, 1);
  }
  HhPopup popup{};
  popup.cbStruct = sizeof popup;
  // The pop-up is centred on the control across and placed at its bottom edge. The value -1 in the
  // colours and margins below leaves them to HTML Help's defaults.
  popup.x = static_cast<std::int16_t>(x);
  popup.y = r.bottom;
  popup.foreground = -1;
  popup.background = -1;
  for (std::int32_t& m : popup.margins) m = -1;
  HtmlHelpEntry entry = html_help();
  if (!entry) return int_result(s, -1);
  // "app.chm::/popups.txt" is cut at "::/" and "app.chm" tested: such a name selects a text by
  // contextId. Any other name is itself the text to show.
  const std::size_t inner = name.find(u"::/");
  kvp::HWND shown = nullptr;
  if (inner != std::u16string_view::npos && ends_with(name.substr(0, inner), u".chm")) {
    popup.stringId = static_cast<std::uint32_t>(contextId);
    shown = entry(record->hwnd, copy.c_str(), kHhDisplayTextPopup, reinterpret_cast<std::uintptr_t>(&popup));
  } else {
    // The record only points at copy, which therefore has to live until the call returns; stringId
    // stays 0 so that the text is used.
    popup.text = copy.c_str();
    shown = entry(record->hwnd, nullptr, kHhDisplayTextPopup, reinterpret_cast<std::uintptr_t>(&popup));
  }
  return int_result(s, shown ? 1 : -1);
}
