// The property sheets of the control and of the element at the caret: the
// control sheet (General and Pointer pages), the input-field, selected-text
// and picture sheets, and the Font page they share. At run time the pages
// read and write the control's properties; inside the report painter they
// go through the format library as well.
#include <cmath>
#include <cwchar>
#include <type_traits>
#include <cstring>
#include <string>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "base/memory/kvstg.h"
#include "base/render/lists/colorlists.h"
#include "base/render/realtext.h"
#include "base/render/pages/pages.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "platform/gdi/text.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"
#include "richtext/control/rtcsheets.h"

using namespace kvp;
namespace usr = kvp::usr;

namespace {

// Template ids of the control's own pages. new_page_data stores the sheet's first one in the
// record, and the font code compares it with kTextTemplate later to choose which background
// property it reads and writes, so the value is more than a resource number.
enum : std::uint32_t { kGeneralTemplate = 1001, kPictureTemplate = 1002, kFieldTemplate = 1003, kTextTemplate = 1005 };
// These templates are looked up in the module that shGetInstance returns, while the ids above
// belong to the control's own library. A page entry must pair the id with the right instance.
enum : std::uint32_t { kFontPage = 165, kPointerPage = 166 };
// Second argument of the format library's help function; page_proc passes it on when a page
// reports PSN_HELP.
enum : std::int32_t { kTopicPicture = 245, kTopicText = 246, kTopicGeneral = 247, kTopicField = 249 };
constexpr std::uint32_t kUnchanged = PSM_UNCHANGED;

// The General page's boxes in the order of the record's values.
constexpr std::int32_t kGeneralBoxes[13] = {2034, 2046, 2040, 2035, 2030, 2043, 2044, 2045, 0, 0, 2037, 2036, 2033};

// The property number goes in wParam and the value comes back as the message result, cut to 32
// bits. Callers narrow it again to the signed or 16-bit member they fill.
std::uint32_t property(HWND control, std::uint32_t id) {
  return static_cast<std::uint32_t>(usr::send_message(control, 3071, id, 0));
}
// Counterpart of property: same numbering, with the value in lParam, so it can carry a full
// pointer-sized value.
void set_property(HWND control, std::uint32_t id, std::intptr_t value) {
  usr::send_message(control, 3070, id, static_cast<LPARAM>(value));
}

// The copy is taken from the record's storage pool with its terminator, so "abc" takes 8 bytes. It
// belongs to that pool and callers do not free it. The result is null when the allocation fails,
// so a record's text member can be null even after it has been set.
char16_t* copy_text(RTCPageData* d, const std::u16string& text) {
  auto* out = static_cast<char16_t*>(kvstg_alc(d->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), d->pool));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
  return out;
}

// Looks the instance up again on each call instead of keeping a pointer in the record, and does
// nothing once the control has no ready instance.
void painter_call(RTCPageData* d, RTCFormatFn fn) {
  if (RTCInstance* r = rtc_ready(d->control)) rtc_painter_call(r, fn);
}

// The record for a run of a sheet of the control.
RTCPageData new_page_data(HWND control, RTCInstance* r, std::uint32_t firstTemplate) {
  // Zeroing matters here: applied starts at 0, the apply callbacks at null and the list pointers
  // at null, and the page code tests them for that. The opener then fills in what its own pages
  // need.
  RTCPageData d{};
  d.control = control;
  d.textHost = r->textHost;
  d.module = r->hinstLibrary;
  d.storage = r->storage;
  d.pool = r->pool;
  d.templateId = firstTemplate;
  // The painter context decides the mode for the whole run. With 1 the pages work on the control's
  // properties; with 0 they go through the format library's functions.
  d.outsidePainter = r->painterContext ? 0 : 1;
  if (const auto* painter = static_cast<const RTCPainterContext*>(r->painterContext)) {
    d.caption = painter->caption ? copy_text(&d, painter->caption) : nullptr;
    d.painterReport = painter->report;
    d.helpContext = painter->helpContext;
  }
  // The record is returned by value, and the opener's local copy is the one the pages use. Its
  // address goes into the page parameters, so it must stay in place until run_sheet returns.
  return d;
}

// One page before it becomes a Windows descriptor. parameter is whatever the page's procedure
// expects: the record for the control's own pages, a separate data block for the Font and Pointer
// pages, and the library's own value for its pages.
struct SheetPage {
  HINSTANCE instance;
  std::uint32_t templateId;
  DLGPROC proc;
  LPARAM parameter;
  std::uint32_t flags;
  const char16_t* title;
};

// Runs the sheet: 1 when it ended with OK or a page was applied, else 0.
std::int32_t run_sheet(RTCPageData& d, std::uint32_t caption, const std::vector<SheetPage>& pages) {
  // Help buttons appear inside the painter alone, which is also the one case where new_page_data
  // fills in a help context.
  const std::uint32_t help = d.outsidePainter ? 0 : PSP_HASHELP;
  std::vector<PROPSHEETPAGEW> descriptors;
  for (const SheetPage& p : pages) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = p.flags | help;
    page.hInstance = p.instance;
    // A small integer in the pointer is the Win32 way to name a template by resource id instead of
    // by string. The sheet caption below is passed in the same way.
    page.pszTemplate = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(p.templateId));
    page.pszTitle = p.title;
    page.pfnDlgProc = p.proc;
    page.lParam = p.parameter;
    descriptors.push_back(page);
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // This flag says that ppsp points to an array of page descriptors, not to page handles.
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hwndParent = d.control;
  header.hInstance = d.module;
  header.pszCaption = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(caption));
  header.nPages = static_cast<std::uint32_t>(descriptors.size());
  // The address is taken after the last push_back, because a growing vector may move its elements.
  header.ppsp = descriptors.data();
  const std::intptr_t answer = KVPropertySheet(&header);
  // applied is checked as well as the answer: when the user presses Apply and then Cancel, the
  // answer is not 1 but changes have been made, so the caller still gets 1. Without an applied
  // page, any answer other than 1 gives 0.
  return answer == 1 || d.applied ? 1 : 0;
}

// The protocol of the control's own pages: the record travels with the
// page window; kill-active and apply read the page back (read) and apply
// it with the page's callback.
template <typename Init, typename Read, typename Command, typename Active = void (*)(HWND, RTCPageData*)>
std::intptr_t page_proc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp, std::int32_t topic, int callback, Init init,
                        Read read, Command command, Active active = nullptr) {
  // There is one exit at the end of this function, because the record fetched here has to be
  // matched by shPropRelease there. A new branch should set result and fall through instead of
  // returning.
  RTCPageData* d = nullptr;
  std::intptr_t result = 0;
  if (m == kvp::WM_INITDIALOG) {
    // At WM_INITDIALOG lParam points to the page's descriptor, and the descriptor's own lParam is
    // the record that the opener passed in. From here on the record is found through the window.
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
    d = static_cast<RTCPageData*>(shPropSet(page, psp ? reinterpret_cast<void*>(psp->lParam) : nullptr));
    if (d) init(page, d);
    // Filling the boxes in init can itself send change commands to the page. Clearing the changed
    // mark afterwards lets the sheet open with this page counted as unchanged.
    usr::send_message(usr::get_parent(page), kUnchanged, reinterpret_cast<WPARAM>(page), 0);
    result = 1;
  } else if ((d = static_cast<RTCPageData*>(shPropGet(page))) != nullptr) {
    if (m == kvp::WM_COMMAND) {
      // The shared filter sees the command before the page's own handler does, so a handler need
      // not deal with ordinary edits itself.
      KVPropSheet_ChangeFilter(page, m, wp, lp);
      command(page, d, wp);
    } else if (m == kvp::WM_NOTIFY && lp) {
      const auto* n = reinterpret_cast<const kvp::NmHdr*>(lp);
      if (n->code == PSN_SETACTIVE) {
        // The default type of Active is a plain function pointer with a null value, and this test
        // drops the call for it at compile time. A lambda has a type of its own and passes. A
        // handler given as an ordinary function pointer of the default type would be skipped
        // without a message.
        if constexpr (!std::is_same_v<Active, void (*)(HWND, RTCPageData*)>) {
          active(page, d);
          result = 1;
        }
      } else if (n->code == PSN_HELP) {
        // Help needs a help context, a ready instance and the library's help function; when one is
        // missing, the request is still counted as handled but nothing opens.
        if (d->helpContext && rtc_ready(d->control))
          if (auto help = reinterpret_cast<std::int32_t (*)(std::int32_t, std::int32_t)>(
                  rtc_ready(d->control)->formatFns[KV_HELP_FOR_DIALOG]))
            help(d->helpContext, topic);
        result = 1;
      } else if ((n->code == PSN_KILLACTIVE || n->code == PSN_APPLY) && usr::is_window_visible(usr::get_parent(page))) {
        // The state of the Apply button tells whether something on the sheet has changed. It is
        // read once, before the page is read, and used for both decisions below.
        const bool enabled = KVPropSheet_IsApplyEnabled(page) != 0;
        // A page is read when there are changes, or as long as nothing has been applied in this
        // run. Once a page has been applied, leaving or confirming an unchanged sheet does not
        // read the boxes again.
        if (enabled || !d->applied) {
          if (!read(page, d)) {
            // A message result of 1 refuses the notification: on kill-active the user stays on
            // this page, and on apply the sheet stays open. The read function is expected to have
            // told the user why.
            usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 1);
          } else {
            // Kill-active stops after reading, so changes rest in the record while the user moves
            // between pages. The callback that carries them to the control or the painter runs on
            // apply, and then the page's changed mark is cleared.
            if (n->code == PSN_APPLY && enabled) {
              if (d->apply[callback]) d->apply[callback](d);
              usr::send_message(usr::get_parent(page), kUnchanged, reinterpret_cast<WPARAM>(page), 0);
            }
            usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 0);
          }
        }
        // A dialog procedure must return nonzero for Windows to look at DWLP_MSGRESULT, so this is
        // set for refusal and acceptance alike.
        result = 1;
      }
    }
  }
  // Runs for each message that reaches this function, with or without a record, and closes the
  // shPropSet or shPropGet above.
  shPropRelease(page, m);
  return result;
}

// Stands in for pages that have nothing to do on WM_COMMAND beyond the shared change filter.
auto no_command = [](HWND, RTCPageData*, WPARAM) {};

// ---- the Font page of the element sheets

struct FontPage {
  // data.font is pointed at the font member next to it, so a FontPage must not be copied or moved
  // once it is filled. The openers keep it as a local until the sheet has closed.
  KVFontSheetData data{};
  gdi::LogFont font{};
};

}  // namespace

// Loads the Font page from the text host's current font. Without a ready instance it returns
// before touching the two structures, so they keep what the caller put there; font_page passes
// ones that are already zeroed.
void RTC_FontPageData(RTCPageData* d, KVFontSheetData* data, gdi::LogFont* font) {
  RTCInstance* r = rtc_ready(d->control);
  if (!r) return;
  CKVTxTextCtl* t = r->textHost;
  std::memset(data, 0, sizeof *data);
  std::memset(font, 0, sizeof *font);
  // The host's font size is stored as it is, without conversion to device units, and
  // RTC_UtilPropFontUpdate hands the height back the same way.
  font->lfHeight = t->GetFontSize();
  // At most 31 characters are copied, because the face name holds 32 with its terminator. The
  // terminator comes from the memset above.
  if (const char16_t* name = t->GetFontName())
    std::char_traits<char16_t>::copy(font->lfFaceName, name, std::min<std::size_t>(31, std::char_traits<char16_t>::length(name)));
  font->lfItalic = static_cast<std::uint8_t>(t->GetFontItalic());
  font->lfUnderline = static_cast<std::uint8_t>(t->GetFontUnderline());
  font->lfStrikeOut = static_cast<std::uint8_t>(t->GetFontStrikethru());
  // The host knows bold as on or off, so it becomes one of two weights. On the way back any weight
  // above 400 counts as bold: 700 gives 1 and 400 gives 0.
  font->lfWeight = t->GetFontBold() ? 700 : 400;
  data->textColor = static_cast<std::uint32_t>(t->GetForeColor());
  // The Selected Text sheet has its own background property; the other sheets with a Font page use
  // 3083, the field background that the General page also edits.
  data->background = property(d->control, d->templateId == kTextTemplate ? 3088 : 3083);
  data->flags = 0x3E;
  data->font = font;
  data->context = d->storage;
  // The shared Font page knows nothing of the control, so the record travels in this spare member.
  // RTC_UtilPropFontUpdate casts it back, which ties the two functions together.
  data->unused = reinterpret_cast<std::intptr_t>(d);
  data->apply = &RTC_UtilPropFontUpdate;
}

// Called through data->apply with the edited font. It answers 0, changing nothing, when the data,
// the record or the ready instance is missing, and 1 once the font has been set.
RTC_API std::int32_t RTC_UtilPropFontUpdate(KVFontSheetData* data) {
  auto* d = data ? reinterpret_cast<RTCPageData*>(data->unused) : nullptr;
  RTCInstance* r = d ? rtc_ready(d->control) : nullptr;
  if (!r) return 0;
  CKVTxTextCtl* t = r->textHost;
  // Selection and field are noted first, because the code below may widen the selection to a whole
  // field and has to put it back.
  const std::int32_t start = t->GetSelStart(), length = t->GetSelLength();
  const std::int32_t field = t->GetFieldAtInputPos();
  const bool text = d->templateId == kTextTemplate;
  if (!d->outsidePainter) {
    rtc_painter_call(r, text ? KRP_BACK_COLOR_UPDATE : KRP_IF_BACK_COLOR_UPDATE);
  } else {
    set_property(d->control, text ? 3088 : 3083, data->background);
  }
  // With the caret in a field and nothing selected, the font should apply to the whole field, so
  // the field is selected for a moment. A real selection is left as it is, even when it lies
  // inside a field.
  if (field > 0 && length == 0) {
    t->SetFieldCurrent(field);
    // The field's bounds count from 1 and include the end, while the selection starts from 0. A
    // field from 5 to 9 becomes start 4 and length 5. SetFieldCurrent must come first, since the
    // bounds are those of the current field.
    t->SetSelStart(t->GetFieldStart() - 1);
    t->SetSelLength(t->GetFieldEnd() - t->GetFieldStart() + 1);
  }
  const gdi::LogFont& f = *data->font;
  t->SetForeColor(static_cast<std::int32_t>(data->textColor));
  // A logical font may carry a negative height, which in Windows means character height; the host
  // is given the plain size.
  t->SetFontSize(std::abs(f.lfHeight));
  t->SetFontName(f.lfFaceName);
  t->SetFontBold(f.lfWeight > 400 ? 1 : 0);
  t->SetFontItalic(f.lfItalic ? 1 : 0);
  t->SetFontStrikethru(f.lfStrikeOut ? 1 : 0);
  t->SetFontUnderline(f.lfUnderline ? 1 : 0);
  // Puts the user's selection back after the seven font settings, each of which worked on the
  // selection as it stood.
  t->SetSelStart(start);
  t->SetSelLength(length);
  d->applied = 1;
  return 1;
}

namespace {

SheetPage font_page(RTCPageData* d, FontPage* font) {
  RTC_FontPageData(d, &font->data, &font->font);
  // The returned entry holds a pointer into this string, so it must outlive the function. The next
  // call replaces the text, which is why the pointer is meant for the sheet that is about to open.
  static std::u16string title;
  title = rtc_string(511);
  // This page has the shared procedure and gets the font data, not the record, as its parameter.
  // It therefore does not pass through page_proc and reports back through data->apply.
  return {shGetInstance(), kFontPage, &KV_FontSheetProc, reinterpret_cast<LPARAM>(&font->data), PSP_USETITLE,
          title.c_str()};
}

// ---- the alignment list of the Selected Text page

// The list's entries by position, and the component's alignment of each.
constexpr std::uint32_t kAlignmentTexts[4] = {518, 519, 517, 516};  // Center, Justify, Left, Right
// Both arrays share one order, so a change to one needs the same change to the other. Position 0,
// Center, stands for alignment 2, and alignment 1, Right, is found at position 3.
constexpr std::int16_t kAlignmentOf[4] = {2, 3, 0, 1};

}  // namespace

// The page has already put the chosen alignment into the record; this step passes it to the text
// host for the current selection.
RTC_API void RTC_SelectedTextUpdate(RTCPageData* d) {
  RTCInstance* r = rtc_ready(d->control);
  if (!r) return;
  r->textHost->SetAlignment(d->alignment);
  d->applied = 1;
}

RTC_API std::intptr_t RTC_DlgSelectedTextProc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  return page_proc(
      page, m, wp, lp, kTopicText, RTC_APPLY_SELECTED_TEXT,
      [](HWND p, RTCPageData* d) {
        const HWND list = usr::get_dlg_item(p, 2006);
        usr::enable_window(list, true);
        // The texts are added in array order so that a list position can serve directly as an
        // index into kAlignmentOf.
        for (std::uint32_t id : kAlignmentTexts) {
          const std::u16string text = rtc_string(id);
          usr::send_message(list, kvp::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        // Searches backwards from the alignment to its position. For a value that is not in the
        // table nothing is selected, and the read step below then keeps the old value.
        for (int k = 0; k < 4; ++k)
          if (kAlignmentOf[k] == d->alignment) usr::send_message(list, kvp::CB_SETCURSEL, static_cast<WPARAM>(k), 0);
      },
      [](HWND p, RTCPageData* d) {
        const LRESULT at = usr::send_dlg_item_message(p, 2006, kvp::CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL answers -1 when nothing is selected; the range test then leaves the
        // record's alignment alone.
        if (at >= 0 && at < 4) d->alignment = kAlignmentOf[at];
        if (!d->outsidePainter) painter_call(d, KRP_SET_NEED_SAVE);
        return true;
      },
      no_command);
}

RTC_API std::int32_t RTC_OpenSelectedTextSheet(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return 0;
  RTCPageData d = new_page_data(control, r, kTextTemplate);
  d.apply[RTC_APPLY_SELECTED_TEXT] = &RTC_SelectedTextUpdate;
  // Read before the sheet opens, so the page shows the alignment as it was at that moment.
  d.alignment = static_cast<std::int16_t>(r->textHost->GetAlignment());
  FontPage font;
  // The two pages have different parameters: the first gets the record itself, the Font page its
  // own data with the record inside. Both locals live until the sheet has closed.
  return run_sheet(d, 506, {{r->hinstLibrary, kTextTemplate, &RTC_DlgSelectedTextProc, reinterpret_cast<LPARAM>(&d), 0, nullptr},
                            font_page(&d, &font)});
}

// ---- the picture sheet

RTC_API void RTC_BitmapUpdate(RTCPageData* d) {
  // The scales have already gone to the text host when the page was read, so what is left for the
  // apply step is telling the painter that the report needs saving.
  if (!d->outsidePainter) painter_call(d, KRP_SET_NEED_SAVE);
  d->applied = 1;
}

RTC_API std::intptr_t RTC_DlgBitmapProc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  return page_proc(
      page, m, wp, lp, kTopicPicture, RTC_APPLY_PICTURE,
      [](HWND p, RTCPageData* d) {
        usr::set_dlg_item_int(p, 2016, d->scaleX, false);
        usr::set_dlg_item_int(p, 2017, d->scaleY, false);
      },
      [](HWND p, RTCPageData* d) {
        // a scale of 10 to 250 per cent, taken in 16 bits as the component does
        auto scale = [&](std::int32_t id) {
          // The cut to 16 bits comes before the limits: 300 becomes 250 and 5 becomes 10, but
          // 65636 wraps to 100 and is accepted as that. An empty box reads as 0 and gives 10.
          const auto v = static_cast<std::uint16_t>(usr::get_dlg_item_int(p, id, nullptr, false));
          return static_cast<std::uint16_t>(v > 250 ? 250 : v < 10 ? 10 : v);
        };
        d->scaleX = scale(2016);
        d->scaleY = scale(2017);
        // The object is scaled while the page is being read, so leaving the page is enough for the
        // new size to show; RTC_BitmapUpdate does not set it again.
        if (RTCInstance* r = rtc_ready(d->control)) {
          r->textHost->SetObjectScaleX(d->scaleX);
          r->textHost->SetObjectScaleY(d->scaleY);
        }
        return true;
      },
      no_command);
}

RTC_API std::int32_t RTC_OpenPictureSheet(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return 0;
  RTCPageData d = new_page_data(control, r, kPictureTemplate);
  d.apply[RTC_APPLY_PICTURE] = &RTC_BitmapUpdate;
  // The host's current scales fill the boxes when the page opens. Only what the user confirms goes
  // through the limits of 10 and 250.
  d.scaleX = static_cast<std::uint16_t>(r->textHost->GetObjectScaleX());
  d.scaleY = static_cast<std::uint16_t>(r->textHost->GetObjectScaleY());
  return run_sheet(d, 502, {{r->hinstLibrary, kPictureTemplate, &RTC_DlgBitmapProc, reinterpret_cast<LPARAM>(&d), 0, nullptr}});
}

// ---- the format library's own pages

namespace {

// Adds the page that the format library describes (its Format page with the
// column kind, 1 a data column and 0 a computed one, or its Validation page)
// for the record's field; the descriptor, or null when the library gives none.
const PROPSHEETPAGEW* library_page(RTCPageData* d, RTCFormatFn fn, std::int32_t kind, std::vector<SheetPage>& pages) {
  // Outside the painter the instance stays null, so callers can ask for a library page in either
  // mode and simply get none.
  RTCInstance* r = d->outsidePainter ? nullptr : rtc_ready(d->control);
  if (!r || !r->formatFns[fn]) return nullptr;
  // Static, because the returned pointer must remain good after the return. Format and Validation
  // have separate places so that one does not overwrite the other; a later request for the same
  // kind does.
  static PROPSHEETPAGEW descriptors[2];
  PROPSHEETPAGEW& page = descriptors[fn == KRP_FORMAT_PROP_SHEET ? 0 : 1];
  page = PROPSHEETPAGEW{};
  // The Format function takes the column kind as a fourth argument and the Validation function
  // does not, hence the two casts. A mismatch here would not be caught by the compiler.
  const std::int32_t given =
      fn == KRP_FORMAT_PROP_SHEET
          ? reinterpret_cast<std::int32_t (*)(void*, const char16_t*, PROPSHEETPAGEW*, std::int32_t)>(r->formatFns[fn])(
                d->painterReport, d->name, &page, kind)
          : reinterpret_cast<std::int32_t (*)(void*, const char16_t*, PROPSHEETPAGEW*)>(r->formatFns[fn])(
                d->painterReport, d->name, &page);
  // The descriptor was zeroed before the call, so a library that answers yes but leaves it
  // unfilled fails the size test and adds no page.
  if (!given || page.dwSize != sizeof page) return nullptr;
  // The values are copied into the list, with the library's own module as the instance, because
  // the template id belongs to that module and not to the control's.
  pages.push_back({page.hInstance, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(page.pszTemplate)),
                   page.pfnDlgProc, page.lParam, page.dwFlags, page.pszTitle});
  return &page;
}

}  // namespace

// ---- the input-field sheet

RTC_API void RTC_IFUpdate(RTCPageData* d) {
  // Set by the page's read step, so the field's value is left alone when the page has not been
  // read.
  if (d->dataChanged) {
    // At run time the field takes the text typed by the user. Inside the painter there is no data
    // to show, and the field gets two question marks instead.
    const char16_t* value = d->outsidePainter ? d->dataValue : u"??";
    // The stored data changes after the control has accepted the text: a zero answer to the
    // message skips RTC_IFChangeData, so the two do not drift apart. A null value, from a failed
    // copy, skips both.
    if (value && usr::send_message(d->control, 3103, static_cast<WPARAM>(d->fieldId), reinterpret_cast<LPARAM>(value)))
      RTC_IFChangeData(d->control, d->name, value);
  }
  // The painter keeps attributes and width with its column, so they are handed to the library
  // here, provided that it offers the function.
  if (!d->outsidePainter)
    if (RTCInstance* r = rtc_ready(d->control))
      if (auto modify = reinterpret_cast<std::int32_t (*)(void*, const char16_t*, std::uint16_t, std::uint16_t)>(
              r->formatFns[KRP_MODIFY_COLUMN]))
        modify(d->painterReport, d->name, static_cast<std::uint16_t>(d->attributes), d->width);
  d->applied = 1;
}

RTC_API std::intptr_t RTC_DlgIFProc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  return page_proc(
      page, m, wp, lp, kTopicField, RTC_APPLY_INPUT_FIELD,
      [](HWND p, RTCPageData* d) {
        usr::set_dlg_item_text(p, 2010, d->name ? d->name : u"");
        // The same control ids are hidden on the computed-field page.
        for (std::int32_t id : {2004, 2005, 2006, 2007, 2003, 2009}) usr::show_window(usr::get_dlg_item(p, id), kvp::SW_HIDE);
        // The name is for display; an existing input field is not renamed from this page.
        usr::enable_window(usr::get_dlg_item(p, 2010), false);
        const HWND value = usr::get_dlg_item(p, 2011);
        if (d->outsidePainter) {
          // Bit 0x04 allows the value to be edited. At run time RTC_OpenInputFieldSheet sets it
          // from the host's FieldChangeable property.
          usr::enable_window(value, (d->attributes & 0x04) != 0);
          RTCInstance* r = rtc_ready(d->control);
          const RTC_FieldEntry* e = r ? RTC_IFEntry(r, d->fieldId) : nullptr;
          usr::set_window_text(value, e && e->data ? e->data : u"");
        } else {
          usr::enable_window(value, false);
        }
      },
      [](HWND p, RTCPageData* d) {
        std::u16string value = usr::get_dlg_item_text(p, 2011);
        // The data is capped at 15999 characters, and a longer text is cut without a message.
        if (value.size() > 15999) value.resize(15999);
        d->dataValue = copy_text(d, value);
        d->dataChanged = 1;
        // Clears the three bits and leaves the others as they were: 0x65 becomes 0x24.
        d->attributes = static_cast<std::int16_t>(d->attributes & ~(0x01 | 0x40 | 0x100));
        d->width = 0;
        if (RTCInstance* r = rtc_ready(d->control)) {
          // The document shows at most the first 1023 characters, while the record, copied before
          // this cut, keeps up to 15999. The order of the two steps matters.
          value.resize(std::min<std::size_t>(value.size(), 1023));
          RTC_IFSetFieldText(r, d->fieldId, value.c_str());
        }
        usr::send_message(d->control, kvp::WM_SETREDRAW, 1, 0);
        return true;
      },
      no_command);
}

RTC_API std::int32_t RTC_OpenInputFieldSheet(HWND control, std::int32_t fieldId) {
  RTCInstance* r = rtc_ready(control);
  const RTC_FieldEntry* e = r ? RTC_IFEntry(r, fieldId) : nullptr;
  // No sheet opens for an unknown field id or an entry without a name, since the page and the
  // library calls all work by name.
  if (!r || !e || !e->name) return 0;
  RTCPageData d = new_page_data(control, r, kFieldTemplate);
  d.apply[RTC_APPLY_INPUT_FIELD] = &RTC_IFUpdate;
  d.fieldId = fieldId;
  d.storedName = copy_text(&d, e->name);
  const std::u16string key = e->name;
  // The entry's key has one enclosing character at each end, which the page and the library do not
  // want. A key of seven characters gives the middle five; one shorter than two gives an empty
  // name. storedName keeps the full key.
  d.name = copy_text(&d, key.size() >= 2 ? key.substr(1, key.size() - 2) : std::u16string());
  if (d.outsidePainter) {
    // At run time the attribute word is put together from two host settings: names visible gives
    // 0x20 and changeable fields give 0x04, so both together make 0x24.
    d.attributes = static_cast<std::int16_t>((r->textHost->GetInputFieldNamesVisible() ? 0x20 : 0) |
                                             (r->textHost->ReadBool(u"FieldChangeable") ? 0x04 : 0));
  } else {
    using Get = std::uint16_t (*)(void*, const char16_t*);
    // Inside the painter the library knows the column. When it lacks one of these functions, the
    // zero from new_page_data stays in the record.
    if (auto a = reinterpret_cast<Get>(r->formatFns[KRP_GET_COLUMN_ATTRIBUTES])) d.attributes = static_cast<std::int16_t>(a(d.painterReport, d.name));
    if (auto w = reinterpret_cast<Get>(r->formatFns[KRP_GET_COLUMN_WIDTH])) d.width = w(d.painterReport, d.name);
  }
  FontPage font;
  std::vector<SheetPage> pages = {{r->hinstLibrary, kFieldTemplate, &RTC_DlgIFProc, reinterpret_cast<LPARAM>(&d), 0, nullptr},
                                  font_page(&d, &font)};
  // The library's pages go after the control's own two. Kind 1 marks a data column; the
  // computed-field sheet asks with 0.
  library_page(&d, KRP_FORMAT_PROP_SHEET, 1, pages);
  const auto* painter = static_cast<const RTCPainterContext*>(r->painterContext);
  // The painter can switch the Validation page off in its context, and without a painter there is
  // none to ask for.
  if (painter && !painter->noValidationPage) library_page(&d, KRP_VALIDATION_PROP_SHEET, 0, pages);
  const std::int32_t answer = run_sheet(d, 501, pages);
  // An answer of 1 also covers a page that was applied before the user cancelled, so the report is
  // marked for saving in that case too.
  if (answer == 1 && !d.outsidePainter) rtc_painter_call(r, KRP_SET_NEED_SAVE);
  return answer;
}

// ---- the control sheet: General and Pointer pages

RTC_API void RTC_GeneralUpdate(RTCPageData* d) {
  d->applied = 1;
  if (!d->outsidePainter) {
    // The painter takes the settings in one call, and the properties below are not touched. The
    // argument order must match the one used with KRP_GENERAL_INIT in RTC_OpenControlSheet,
    // including the control-characters value, which fills three places.
    if (RTCInstance* r = rtc_ready(d->control))
      if (auto update = reinterpret_cast<void (*)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                  std::int32_t, std::int32_t, std::int32_t, std::uint16_t, std::int32_t,
                                                  std::int32_t)>(r->formatFns[KRP_GENERAL_UPDATE])) {
        const std::int32_t* g = d->general;
        update(d->painterReport, g[RTC_GEN_WORD_WRAP], g[RTC_GEN_POPUP_MENU], g[RTC_GEN_HEADER_FOOTER], g[RTC_GEN_FIELD_NAMES],
               g[RTC_GEN_FIELDS_VISIBLE], g[RTC_GEN_CONTROL_CHARS], g[RTC_GEN_PICTURE_FRAME], g[RTC_GEN_CONTROL_CHARS],
               g[RTC_GEN_CONTROL_CHARS], g[RTC_GEN_RULER], g[RTC_GEN_STATUS_BAR], g[RTC_GEN_TOOL_BAR],
               g[RTC_GEN_DISPLAY_ONLY], static_cast<std::uint16_t>(d->unit), g[RTC_GEN_FIELD_BACK_COLOR],
               g[RTC_GEN_BACK_COLOR]);
      }
    return;
  }
  // Property numbers and record values run in parallel: the third entry, 3087, takes
  // RTC_GEN_DISPLAY_ONLY. A new pair has to be added at the same position in both arrays.
  static constexpr std::uint32_t kOrder[] = {3072, 3080, 3087, 3078, 3076, 3079, 3077, 3128};
  static constexpr int kValueOf[] = {RTC_GEN_WORD_WRAP, RTC_GEN_POPUP_MENU, RTC_GEN_DISPLAY_ONLY, RTC_GEN_PICTURE_FRAME,
                                     RTC_GEN_HEADER_FOOTER, RTC_GEN_FIELD_NAMES, RTC_GEN_FIELDS_VISIBLE,
                                     RTC_GEN_CONTROL_CHARS};
  for (std::size_t k = 0; k < std::size(kOrder); ++k) set_property(d->control, kOrder[k], d->general[kValueOf[k]]);
  set_property(d->control, 3081, d->unit);
  set_property(d->control, 3082, d->general[RTC_GEN_BACK_COLOR]);
  set_property(d->control, 3083, d->general[RTC_GEN_FIELD_BACK_COLOR]);
  set_property(d->control, 3085, d->general[RTC_GEN_RULER]);
  set_property(d->control, 3089, d->general[RTC_GEN_STATUS_BAR]);
  set_property(d->control, 3086, d->general[RTC_GEN_TOOL_BAR]);
  // Margins belong to this step as well, because the General page rescales them when the unit
  // changes. With a bound rowpane the engine's print settings get them too, so that both sides
  // hold the same numbers.
  if (d->presentation)
    if (kvrp::IKV_RP_SemanticFunctions* e = rtc_engine()) e->vtbl->rprte_print_info_set_margins(e, d->rowpane, d->margins);
  RTC_SetMargins(d->control, d->margins);
}

RTC_API std::intptr_t RTC_DlgGeneralProc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Owner-drawn combos ask for their size while the dialog is still being built, before
  // WM_INITDIALOG has attached a record. Both drawing messages are therefore answered ahead of
  // page_proc, and no shPropGet needs closing here.
  if (m == kvp::WM_MEASUREITEM) return (shMeasureColorCombo(page, reinterpret_cast<kvp::MeasureItemStruct*>(lp)), 0);
  if (m == kvp::WM_DRAWITEM) return (shDrawColorCombo(reinterpret_cast<const kvp::DrawItemStruct*>(lp)), 0);
  return page_proc(
      page, m, wp, lp, kTopicGeneral, RTC_APPLY_GENERAL,
      [](HWND p, RTCPageData* d) {
        // Values whose table entry is 0 have no check box; both this loop and the reading loop
        // pass over them.
        for (int k = 0; k < 13; ++k)
          if (kGeneralBoxes[k]) usr::check_dlg_button(p, kGeneralBoxes[k], d->general[k] ? kvp::BST_CHECKED : 0);
        usr::show_window(usr::get_dlg_item(p, 2032), kvp::SW_HIDE);
        // Box 2037 depends on another setting. This sets its first state, and the command handler
        // below updates it when box 2036 is clicked.
        usr::enable_window(usr::get_dlg_item(p, 2037), d->general[RTC_GEN_FIELDS_VISIBLE] != 0);
        // A disabled check box still reports its state, so the read step returns the same value
        // that was shown here.
        if (d->outsidePainter) usr::enable_window(usr::get_dlg_item(p, 2034), false);
        // Two unit buttons: 1000 is the inch setting, and any other value is shown as the
        // centimetre one.
        usr::check_dlg_button(p, d->unit == 1000 ? 2041 : 2042, kvp::BST_CHECKED);
        shInitColorCombo(p, usr::get_dlg_item(p, 2038), static_cast<std::uint32_t>(d->general[RTC_GEN_FIELD_BACK_COLOR]), 0);
        shInitColorCombo(p, usr::get_dlg_item(p, 2039), static_cast<std::uint32_t>(d->general[RTC_GEN_BACK_COLOR]), 0);
      },
      [](HWND p, RTCPageData* d) {
        for (int k = 0; k < 13; ++k)
          if (kGeneralBoxes[k]) d->general[k] = usr::is_dlg_button_checked(p, kGeneralBoxes[k]) == kvp::BST_CHECKED ? 1 : 0;
        // The choice is compared with the unit already in the record, so the margins are converted
        // once per change. Without that test, leaving the page and then pressing OK would read it
        // twice and scale them twice.
        const bool inch = usr::is_dlg_button_checked(p, 2041) == kvp::BST_CHECKED;
        if (d->unit == 1000 && !inch) {
          d->unit = 2540;
          // From thousandths of an inch to thousandths of a centimetre, rounded by adding a half:
          // 1000 becomes 2540.
          for (std::int32_t& margin : d->margins) margin = static_cast<std::int32_t>(margin * 2.54 + 0.5);
        } else if (d->unit != 1000 && inch) {
          d->unit = 1000;
          // The way back: 2540 times 0.3937 is 999.998, and the added half brings it to 1000.
          // Without it the cast would leave 999.
          for (std::int32_t& margin : d->margins) margin = static_cast<std::int32_t>(margin * 0.3937 + 0.5);
        }
        // The colour is kept as the item's data in the list, so the position has to be turned into
        // that data with a second message.
        auto chosen = [&](std::int32_t id) {
          const LRESULT at = usr::send_dlg_item_message(p, id, kvp::CB_GETCURSEL, 0, 0);
          return static_cast<std::int32_t>(usr::send_dlg_item_message(p, id, kvp::CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        };
        d->general[RTC_GEN_FIELD_BACK_COLOR] = chosen(2038);
        d->general[RTC_GEN_BACK_COLOR] = chosen(2039);
        if (!d->outsidePainter) painter_call(d, KRP_SET_NEED_SAVE);
        return true;
      },
      [](HWND p, RTCPageData*, WPARAM wp) {
        // wParam holds the control id in its low word and the notification code in its high word,
        // where 0 is a button click. Other notifications from the box are ignored.
        if ((wp & 0xFFFF) == 2036 && ((wp >> 16) & 0xFFFF) == 0)
          usr::enable_window(usr::get_dlg_item(p, 2037), usr::is_dlg_button_checked(p, 2036) == kvp::BST_CHECKED);
      });
}

// Called by the shared Pointer page through pointer.apply; the record comes back out of the spare
// member where RTC_OpenControlSheet put it.
RTC_API std::int32_t RTC_PropPtrUpdate(KVPointerSheetData* data) {
  auto* d = data ? reinterpret_cast<RTCPageData*>(data->unused2) : nullptr;
  if (!d) return 0;
  if (d->outsidePainter) {
    usr::send_message(d->control, 3094, 0, reinterpret_cast<LPARAM>(data->name));
    if (d->presentation)
      if (kvrp::IKV_RP_SemanticFunctions* e = rtc_engine()) {
        // The engine takes changes as a text of property and quoted value: the name Arrow! gives
        // rowpane.pointer="Arrow!".
        const std::u16string modify = u"rowpane.pointer=\"" + std::u16string(data->name) + u"\"";
        std::intptr_t error = 0;
        e->vtbl->Modify(e, d->rowpane, modify.c_str(), &error);
      }
  } else if (RTCInstance* r = rtc_ready(d->control)) {
    // Inside the painter the name goes to the library instead, and the control's own pointer is
    // not set here.
    rtc_painter_call(r, KRP_PTR_UPDATE, data->name);
  }
  d->applied = 1;
  return 1;
}

// ---- the print settings page

namespace {

constexpr std::int32_t kTopicPrintSpec = 322;
constexpr std::uint32_t kPrintSpecTemplate = 1007;
constexpr std::int32_t kMarginBoxes[4] = {2113, 2114, 2115, 2116};  // left, right, top, bottom
// The margins are read back once each time the page becomes active.
bool g_marginsRead = false;

// The record holds the lists as untyped pointers to vectors owned by RTC_OpenControlSheet. The
// cast is right as long as paperSizes is set nowhere to another type.
const std::vector<RTCPaperEntry>* sizes_of(const RTCPageData* d) {
  return static_cast<const std::vector<RTCPaperEntry>*>(d->paperSizes);
}
// Null at run time without a bound rowpane, so users of this list must test it before use.
const std::vector<RTCPaperEntry>* sources_of(const RTCPageData* d) {
  return static_cast<const std::vector<RTCPaperEntry>*>(d->paperSources);
}

// The code at a list position; 0 past the list or without one.
std::int16_t code_at(const std::vector<RTCPaperEntry>* list, LRESULT at) {
  // An answer of -1 from the list box, nothing selected, counts as the first entry. With three
  // entries, -1 and 0 give the first code, 2 the last and 3 gives 0.
  if (!list || list->empty()) return 0;
  if (at < 0) at = 0;
  return static_cast<std::size_t>(at) < list->size() ? (*list)[static_cast<std::size_t>(at)].code : 0;
}

}  // namespace

// Rounds halves away from zero on both sides: with one place, 2.25 gives 2.3 and -2.25 gives -2.3.
// places counts decimals, so 0 rounds to a whole number.
double RTC_RoundDecimals(double x, std::int32_t places) {
  const double p = std::pow(10.0, places);
  const double y = x * p;
  return (y >= 0 ? std::floor(y + 0.5) : std::ceil(y - 0.5)) / p;
}

// Turns a margin in thousandths into text with three decimals and the user's decimal separator:
// 1250 becomes 1.250 where that is a point. RTC_MarginFromText does the reverse.
void RTC_MarginToText(HWND page, std::int32_t id, std::int32_t value) {
  char16_t separator[21] = {};
  profile::get_profile_string(u"intl", u"sDecimal", u".", separator, 21);
  const std::int32_t whole = value / 1000, part = value % 1000;
  // The fraction is padded with leading zeros to three digits; without that, 1005 would be shown
  // as 1.5 instead of 1.005.
  std::string digits = std::to_string(part < 0 ? -part : part);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  const std::string w = std::to_string(whole);
  std::u16string text(w.begin(), w.end());
  text += separator;
  text.append(digits.begin(), digits.end());
  usr::set_dlg_item_text(page, id, text.c_str());
  // Limits what the user can type to six characters, enough for 12.700. Text set by the program is
  // not cut by it.
  usr::send_dlg_item_message(page, id, kvp::EM_LIMITTEXT, 6, 0);
}

std::int32_t RTC_MarginFromText(HWND page, std::int32_t id) {
  std::u16string text = usr::get_dlg_item_text(page, id);
  if (text.size() > 11) text.resize(11);
  // The buffer is as long as the cut text plus a terminator, so the normalized number must not
  // grow beyond the input.
  std::u16string normal(text.size() + 1, u'\0');
  shNormalizeReal(normal.data(), text.c_str());
  // Rounding comes before the cast, because the cast simply drops the fraction. 1.005 times 1000
  // falls just under 1005 in binary; rounded to one decimal it is 1005, and without that step it
  // would become 1004.
  return static_cast<std::int32_t>(RTC_RoundDecimals(kvstg_strtod_imp(normal.c_str(), nullptr) * 1000, 1));
}

// Stores the print settings in one of three places: the format library inside the painter, the
// engine when a rowpane is bound, or the instance's own print setup. All three read the record
// that the page's read step has filled.
RTC_API void RTC_PrintSpecUpdate(RTCPageData* d) {
  RTCInstance* r = rtc_ready(d->control);
  if (r && !d->outsidePainter) {
    if (auto update = reinterpret_cast<void (*)(void*, const char16_t*, std::int32_t, std::int32_t, std::int32_t,
                                                std::int32_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t)>(
            r->formatFns[KRP_PRINT_SPEC_UPDATE]))
      update(d->painterReport, d->documentName, d->margins[0], d->margins[1], d->margins[2], d->margins[3],
             static_cast<std::uint16_t>(d->orientation), static_cast<std::uint16_t>(d->paperSize),
             static_cast<std::uint16_t>(d->paperSource), static_cast<std::uint16_t>(d->prompt));
  } else if (r && d->presentation && d->rowpane && rtc_engine()) {
    kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
    RTC_SetPaperSize(d->control, d->paperSize, d->orientation);
    // The margin members of this structure stay zero; the margins go to the engine in a separate
    // call after it. documentName points into the record, which outlives the call.
    RTC_PrintSpec info{};
    info.documentName = d->documentName;
    info.paperSize = d->paperSize;
    info.paperSource = d->paperSource;
    info.orientation = d->orientation;
    info.prompt = d->prompt;
    e->vtbl->rprte_print_info_set(e, d->rowpane, &info);
    e->vtbl->rprte_print_info_set_margins(e, d->rowpane, d->margins);
    RTC_SetMargins(d->control, d->margins);
  } else if (r) {
    // Without painter and engine the settings live in the instance, and RTC_OpenControlSheet reads
    // them from there the next time.
    RTC_PrintSpec& s = r->printSetup;
    s.orientation = d->orientation;
    s.paperSource = d->paperSource;
    s.paperSize = d->paperSize;
    RTC_SetPaperSize(d->control, d->paperSize, d->orientation);
    s.prompt = d->prompt;
    // The stored name belongs to the instance's pool, so the old one is released before a new copy
    // takes its place. Storing the record's pointer instead would leave it dangling when the sheet
    // closes.
    rtc_pool_free(r, const_cast<char16_t*>(s.documentName));
    s.documentName = rtc_pool_copy(r, d->documentName);
    s.marginLeft = d->margins[0], s.marginRight = d->margins[1], s.marginTop = d->margins[2], s.marginBottom = d->margins[3];
    RTC_SetMargins(d->control, d->margins);
  }
  d->applied = 1;
}

RTC_API std::intptr_t RTC_DlgPrintSpecProc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  return page_proc(
      page, m, wp, lp, kTopicPrintSpec, RTC_APPLY_PRINT_SPEC,
      [](HWND p, RTCPageData* d) {
        const HWND orientation = usr::get_dlg_item(p, 2117);
        for (std::uint32_t id : {527u, 528u, 529u}) {
          const std::u16string text = rtc_string(id);
          usr::send_message(orientation, kvp::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        // List positions and codes differ: code 1 stands at position 2 and code 2 at position 1.
        // Other codes, 0 and 3 among them, select position 0. The read step applies the same
        // exchange in reverse.
        usr::send_message(orientation, kvp::CB_SETCURSEL, d->orientation == 1 ? 2 : d->orientation == 2 ? 1 : 0, 0);
        const HWND size = usr::get_dlg_item(p, 2118);
        WPARAM matched = 0;
        const auto* sizes = sizes_of(d);
        for (std::size_t k = 0; sizes && k < sizes->size(); ++k) {
          usr::send_message(size, kvp::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((*sizes)[k].name.c_str()));
          // When no entry has the stored code, matched stays 0 and the first size is selected;
          // with repeated codes the last one is taken.
          if ((*sizes)[k].code == d->paperSize) matched = k;
        }
        const std::u16string customized = rtc_string(3800);
        // The customized entry goes after the whole list, so its position equals the number of
        // sizes. Code -1 stands for it, here and in the read step.
        usr::send_message(size, kvp::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(customized.c_str()));
        usr::send_message(size, kvp::CB_SETCURSEL, d->paperSize == -1 ? (sizes ? sizes->size() : 0) : matched, 0);
        // At run time without a rowpane RTC_OpenControlSheet supplies no source list, so the
        // source list and the prompt box are hidden together.
        if (!d->presentation && d->outsidePainter) {
          for (std::int32_t id : {2119, 2120, 2124}) usr::show_window(usr::get_dlg_item(p, id), kvp::SW_HIDE);
        } else {
          const HWND source = usr::get_dlg_item(p, 2119);
          WPARAM at = 0;
          const auto* sources = sources_of(d);
          for (std::size_t k = 0; sources && k < sources->size(); ++k) {
            usr::send_message(source, kvp::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((*sources)[k].name.c_str()));
            if ((*sources)[k].code == d->paperSource) at = k;
          }
          usr::send_message(source, kvp::CB_SETCURSEL, at, 0);
          // Orientation 3 has no list entry of its own and is shown through this box; after
          // reading it is kept as orientation 0 with prompt set.
          usr::check_dlg_button(p, 2120, d->prompt || d->orientation == 3 ? kvp::BST_CHECKED : 0);
        }
        usr::set_dlg_item_text(p, 2110, d->documentName);
        // The record's name has room for 31 characters and the terminator, and the read step cuts
        // to the same length.
        usr::send_dlg_item_message(p, 2110, kvp::EM_LIMITTEXT, 31, 0);
      },
      [](HWND p, RTCPageData* d) {
        const LRESULT orientation = usr::send_dlg_item_message(p, 2117, kvp::CB_GETCURSEL, 0, 0);
        d->orientation = static_cast<std::int16_t>(orientation == 0 ? 0 : orientation == 1 ? 2 : 1);
        d->prompt = usr::is_dlg_button_checked(p, 2120) == kvp::BST_CHECKED ? 1 : 0;
        std::u16string name = usr::get_dlg_item_text(p, 2110);
        name.resize(std::min<std::size_t>(name.size(), 31));
        // Clears the old name first: a shorter new one would otherwise keep its tail, and the copy
        // below adds no terminator of its own.
        std::memset(d->documentName, 0, sizeof d->documentName);
        std::char_traits<char16_t>::copy(d->documentName, name.c_str(), name.size());
        // The margin texts are read once after each activation. Suppose the user leaves this page
        // with 1.000 inch, changes to centimetres on the General page and presses OK: the record
        // then holds 2540, and reading the old text again would put 1000 back.
        if (!g_marginsRead) {
          for (int k = 0; k < 4; ++k) d->margins[k] = RTC_MarginFromText(p, kMarginBoxes[k]);
          g_marginsRead = true;
        }
        const auto* sizes = sizes_of(d);
        const LRESULT size = usr::send_dlg_item_message(p, 2118, kvp::CB_GETCURSEL, 0, 0);
        // A position equal to the number of sizes is the customized entry and gives -1; others are
        // looked up in the list.
        d->paperSize = size == static_cast<LRESULT>(sizes ? sizes->size() : 0) ? -1 : code_at(sizes, size);
        d->paperSource = code_at(sources_of(d), usr::send_dlg_item_message(p, 2119, kvp::CB_GETCURSEL, 0, 0));
        return true;
      },
      no_command,
      [](HWND p, RTCPageData* d) {
        // The unit may have changed on the General page since this page was last shown, so the
        // unit labels and the margin texts are renewed on each activation.
        const bool centimetres = d->unit == 2540;
        usr::show_window(usr::get_dlg_item(p, 2112), centimetres ? kvp::SW_SHOW : kvp::SW_HIDE);
        usr::show_window(usr::get_dlg_item(p, 2111), centimetres ? kvp::SW_HIDE : kvp::SW_SHOW);
        for (int k = 0; k < 4; ++k) RTC_MarginToText(p, kMarginBoxes[k], d->margins[k]);
        // Cleared last, after the texts match the record again, so that the next read takes what
        // the user types from now on.
        g_marginsRead = false;
      });
}

RTC_API std::int32_t RTC_OpenControlSheet(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return 0;
  RTCPageData d = new_page_data(control, r, kGeneralTemplate);
  d.apply[RTC_APPLY_GENERAL] = &RTC_GeneralUpdate;
  d.rowpane = r->rowpaneHandle;
  d.presentation = r->rowpaneBound;
  // Null unless a rowpane is both bound and present; the code below uses this one pointer to
  // decide whether to ask the engine.
  kvrp::IKV_RP_SemanticFunctions* e = d.presentation && d.rowpane ? rtc_engine() : nullptr;
  if (d.outsidePainter) {
    // Parallel arrays as in RTC_GeneralUpdate, here from property to record: 3128 fills
    // RTC_GEN_CONTROL_CHARS. The unit and the two colours are read separately after them.
    static constexpr std::uint32_t kRead[] = {3072, 3128, 3076, 3077, 3078, 3079, 3080, 3087, 3086, 3089, 3085};
    static constexpr int kInto[] = {RTC_GEN_WORD_WRAP, RTC_GEN_CONTROL_CHARS, RTC_GEN_HEADER_FOOTER,
                                    RTC_GEN_FIELDS_VISIBLE, RTC_GEN_PICTURE_FRAME, RTC_GEN_FIELD_NAMES,
                                    RTC_GEN_POPUP_MENU, RTC_GEN_DISPLAY_ONLY, RTC_GEN_TOOL_BAR, RTC_GEN_STATUS_BAR,
                                    RTC_GEN_RULER};
    for (std::size_t k = 0; k < std::size(kRead); ++k) d.general[kInto[k]] = static_cast<std::int32_t>(property(control, kRead[k]));
    d.unit = static_cast<std::int16_t>(property(control, 3081));
    d.general[RTC_GEN_FIELD_BACK_COLOR] = static_cast<std::int32_t>(property(control, 3083));
    d.general[RTC_GEN_BACK_COLOR] = static_cast<std::int32_t>(property(control, 3082));
    // Starts from a copy of the instance's settings, and the engine, when present, writes into
    // that copy. The instance's own setup changes on apply at the earliest.
    RTC_PrintSpec settings = r->printSetup;
    if (e) e->vtbl->rprte_print_info(e, d.rowpane, &settings);
    d.margins[0] = settings.marginLeft, d.margins[1] = settings.marginRight, d.margins[2] = settings.marginTop,
    d.margins[3] = settings.marginBottom;
    if (settings.documentName)
      std::char_traits<char16_t>::copy(d.documentName, settings.documentName,
                                       std::min<std::size_t>(31, std::char_traits<char16_t>::length(settings.documentName)));
    d.orientation = settings.orientation;
    d.paperSize = settings.paperSize;
    d.paperSource = static_cast<std::int16_t>(settings.paperSource);
    d.prompt = static_cast<std::int16_t>(settings.prompt);
  } else if (auto init = reinterpret_cast<void (*)(void*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                                                   std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                                                   std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                                                   std::int32_t*, std::int16_t*, std::int32_t*, std::int32_t*)>(
                 r->formatFns[KRP_GENERAL_INIT])) {
    std::int32_t* g = d.general;
    // Three of the arguments point to the same control-characters slot, so the last value the
    // library writes there is the one that stays.
    init(d.painterReport, &g[RTC_GEN_WORD_WRAP], &g[RTC_GEN_POPUP_MENU], &g[RTC_GEN_HEADER_FOOTER], &g[RTC_GEN_FIELD_NAMES],
         &g[RTC_GEN_FIELDS_VISIBLE], &g[RTC_GEN_CONTROL_CHARS], &g[RTC_GEN_PICTURE_FRAME], &g[RTC_GEN_CONTROL_CHARS],
         &g[RTC_GEN_CONTROL_CHARS], &g[RTC_GEN_RULER], &g[RTC_GEN_STATUS_BAR], &g[RTC_GEN_TOOL_BAR],
         &g[RTC_GEN_DISPLAY_ONLY], &d.unit, &g[RTC_GEN_FIELD_BACK_COLOR], &g[RTC_GEN_BACK_COLOR]);
  }
  KVPointerSheetData pointer{};
  std::u16string name;
  if (!d.outsidePainter) {
    // The pointer name has three sources: the format library inside the painter, the engine for a
    // bound rowpane, and otherwise the name kept in the instance.
    if (auto get = reinterpret_cast<const char16_t* (*)(void*)>(r->formatFns[KRP_PTR_GET]))
      if (const char16_t* n = get(d.painterReport)) name = n;
  } else if (e) {
    std::intptr_t answer = 0;
    e->vtbl->Describe(e, d.rowpane, u"rowpane.pointer", &answer);
    const auto* text = reinterpret_cast<const char16_t*>(answer);
    // An answer that is missing, empty or begins with a question mark is not taken as a name, and
    // the default below applies.
    if (text && *text && *text != u'?') {
      name = text;
      // The engine's answer carries one enclosing character at each end, which the page does not
      // show.
      name = name.size() >= 2 ? name.substr(1, name.size() - 2) : std::u16string();
    }
  } else if (r->pointerName) {
    name = r->pointerName;
  }
  if (name.empty()) name = u"ARROW!";
  // At most 259 characters are copied; the structure was zeroed, so the terminator is already
  // behind them.
  name.resize(std::min<std::size_t>(name.size(), 259));
  std::char_traits<char16_t>::copy(pointer.name, name.c_str(), name.size());
  kvstg_str_wordcap(pointer.name);
  pointer.unused = 4;
  pointer.context = r->storage;
  pointer.unused2 = reinterpret_cast<std::intptr_t>(&d);
  pointer.apply = &RTC_PropPtrUpdate;
  // Static for the same reason as the Font page's title: the page entry keeps a pointer to the
  // text.
  static std::u16string pointerTitle;
  pointerTitle = rtc_string(512);
  if (!d.outsidePainter)
    if (auto init = reinterpret_cast<void (*)(void*, char16_t*, std::int32_t*, std::int32_t*, std::int32_t*,
                                              std::int32_t*, std::int16_t*, std::int16_t*, std::int16_t*, std::int16_t*)>(
            r->formatFns[KRP_PRINT_SPEC_INIT]))
      init(d.painterReport, d.documentName, &d.margins[0], &d.margins[1], &d.margins[2], &d.margins[3], &d.orientation,
           &d.paperSize, &d.paperSource, &d.prompt);
  // The library has written straight into this buffer, so the end is set here whatever length it
  // used.
  d.documentName[31] = 0;
  d.apply[RTC_APPLY_PRINT_SPEC] = &RTC_PrintSpecUpdate;
  // Both vectors are locals whose addresses go into the record, so they must be declared before
  // run_sheet and live past it.
  const std::vector<RTCPaperEntry> sizes = RTC_PaperSizeList();
  const std::vector<RTCPaperEntry> sources =
      d.presentation || !d.outsidePainter ? RTC_PaperSourceList() : std::vector<RTCPaperEntry>{};
  d.paperSizes = &sizes;
  // The same condition as in the print page's init, so the pointer is set exactly when the source
  // list is visible.
  if (d.presentation || !d.outsidePainter) d.paperSources = &sources;
  const std::int32_t answer =
      run_sheet(d, 505, {{r->hinstLibrary, kGeneralTemplate, &RTC_DlgGeneralProc, reinterpret_cast<LPARAM>(&d), 0, nullptr},
                         {shGetInstance(), kPointerPage, &KV_PointerSheetProc, reinterpret_cast<LPARAM>(&pointer),
                          PSP_USETITLE | 0x100, pointerTitle.c_str()},
                         {r->hinstLibrary, kPrintSpecTemplate, &RTC_DlgPrintSpecProc, reinterpret_cast<LPARAM>(&d), 0,
                          nullptr}});
  // Called after the sheet has closed, whatever the answer, and passes on the header and footer
  // setting that the record holds at the end.
  if (auto update = reinterpret_cast<std::int32_t (*)(void*, std::int32_t)>(r->formatFnsTail))
    update(d.painterReport, d.general[RTC_GEN_HEADER_FOOTER]);
  return answer;
}

// ---- the computed-field sheet

namespace {

constexpr std::uint32_t kComputeTemplate = 1004;
constexpr std::int32_t kTopicCompute = 248;

// What the format library offers for computed columns (null outside the painter).
template <typename F>
F library(RTCPageData* d, RTCFormatFn fn) {
  // The cast is not checked, so F must match the signature the library uses for fn. A null result
  // means no painter, no ready instance or no such function, and callers test for it.
  RTCInstance* r = d->outsidePainter ? nullptr : rtc_ready(d->control);
  return r ? reinterpret_cast<F>(r->formatFns[fn]) : nullptr;
}
using VerifyName = std::int32_t (*)(void*, const char16_t*);
using VerifyExpr = std::int16_t (*)(void*, HWND, std::int32_t);
using ModifyExpr = const char16_t* (*)(void*, HWND, const char16_t*, const char16_t*);
using ChangeCompute = std::int32_t (*)(void*, const char16_t*, const char16_t*, std::uint16_t, std::uint16_t, std::int16_t);

// The text a field shows now, from its first place in the document.
std::u16string shown_text(RTCInstance* r, std::int32_t id) {
  const RTC_FieldEntry* e = RTC_IFEntry(r, id);
  // A field without a place in the document shows an empty text.
  if (!e || e->occurrenceCount < 1 || e->occurrences[0] <= 0) return {};
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t ref = e->occurrences[0];
  // The function has to move the host's current part and field to read the text, so both are noted
  // here and put back at the end.
  const std::int32_t current = t->GetFieldCurrent(), part = t->GetHeaderFooterAtInputPos();
  // A place is packed into one number: the document part in bits 16 to 23 and the field number in
  // the low 16 bits. 0x0002000A is field 10 in part 2. The part is selected first so that the
  // number is looked up there.
  t->SelectHeaderFooter((ref >> 16) & 0xFF, false);
  t->SetFieldCurrent(ref & 0xFFFF);
  const char16_t* text = t->GetFieldText();
  // The text is copied before the selection moves back, so the result does not depend on the host
  // keeping its buffer.
  std::u16string out = text ? text : u"";
  t->SelectHeaderFooter(part, false);
  t->SetFieldCurrent(current);
  return out;
}

// Returns false so that a read step can end with this call; page_proc then refuses the
// notification and the user stays on the page.
bool fail_with(HWND page, RTCPageData* d, std::uint32_t message) {
  std::u16string text = rtc_string(message).substr(0, 99);
  usr::message_box(usr::get_parent(page), text, d->caption ? d->caption : u"", kvp::MB_ICONEXCLAMATION);
  return false;
}

}  // namespace

RTC_API void RTC_ComputeUpdate(RTCPageData* d) {
  d->applied = 1;
  if (d->outsidePainter) return;
  const auto verify = library<VerifyName>(d, KRP_VERIFY_COMPUTE_NAME);
  const auto modify = library<ChangeCompute>(d, KRP_MODIFY_COMPUTE);
  const auto add = library<ChangeCompute>(d, KRP_ADD_COMPUTE);
  const auto attributes = static_cast<std::uint16_t>(d->attributes);
  // An answer of 0 means that the name is already in use, so this is a change to an existing
  // column and the document needs no new field. Any other answer, or no verify function, leads to
  // the adding steps below.
  if (verify && verify(d->painterReport, d->name) == 0) {
    if (modify) modify(d->painterReport, d->name, d->expression, attributes, d->width, d->expressionType);
    return;
  }
  // A new column is entered in the report first; then the control gets the field by message and,
  // last, its name and expression in a record.
  if (add) add(d->painterReport, d->name, d->expression, attributes, d->width, d->expressionType);
  usr::send_message(d->control, 3006, attributes, reinterpret_cast<LPARAM>(d->name));
  RPRteComputeInfo record{};
  record.name = d->name;
  record.expression = d->expression;
  usr::send_message(d->control, 3095, 0, reinterpret_cast<LPARAM>(&record));
}

RTC_API std::intptr_t RTC_DlgComputeProc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Verify answers the expression's type as the command's result
  if (m == kvp::WM_COMMAND && (wp & 0xFFFF) == 2025)
    if (auto* d = static_cast<RTCPageData*>(shPropGet(page))) {
      // The third argument differs from the call in the read step: 1 when the user presses Verify,
      // 0 when the page is being accepted.
      const auto verify = library<VerifyExpr>(d, KRP_VERIFY_EXPR);
      const std::intptr_t type = verify ? verify(d->painterReport, page, 1) : 0;
      // This path leaves before page_proc, so it must close its own shPropGet.
      shPropRelease(page, m);
      return type;
    }
  return page_proc(
      page, m, wp, lp, kTopicCompute, RTC_APPLY_COMPUTE,
      [](HWND p, RTCPageData* d) {
        // Field id 0 means a new computed field. Its name box starts with storedName, which is
        // empty, and is open for typing; an existing name is shown but cannot be changed.
        usr::set_dlg_item_text(p, 2010, d->fieldId ? (d->name ? d->name : u"") : d->storedName);
        usr::enable_window(usr::get_dlg_item(p, 2010), d->fieldId == 0);
        usr::set_dlg_item_text(p, 2022, d->fieldId && d->expression ? d->expression : u"");
        for (std::int32_t id : {2003, 2004, 2005, 2006, 2007, 2009}) usr::show_window(usr::get_dlg_item(p, id), kvp::SW_HIDE);
        usr::enable_window(usr::get_dlg_item(p, 2011), false);
        if (d->outsidePainter) {
          RTCInstance* r = rtc_ready(d->control);
          usr::set_dlg_item_text(p, 2011, r ? shown_text(r, d->fieldId).c_str() : u"");
          // At run time the expression can be looked at but not edited, so its box and both
          // buttons are disabled along with the name.
          for (std::int32_t id : {2023, 2022, 2010, 2025}) usr::enable_window(usr::get_dlg_item(p, id), false);
        }
      },
      [](HWND p, RTCPageData* d) {
        // Clears four bits and then sets 0x20, so the 0x24 of a new field becomes 0x20.
        d->attributes = static_cast<std::int16_t>((d->attributes & ~(0x01 | 0x04 | 0x40 | 0x100)) | 0x20);
        d->width = 0;
        // With its boxes disabled the page has nothing to take over at run time.
        if (d->outsidePainter) return true;
        std::u16string name = usr::get_dlg_item_text(p, 2010).substr(0, 81);
        // Names are lowered before they are checked and stored, so two spellings that differ in
        // case count as one name.
        for (char16_t& c : name) c = kvp::text::char_lower(c);
        if (name.find_first_not_of(u" \t\n") == std::u16string::npos) return fail_with(p, d, 523);
        const auto verifyName = library<VerifyName>(d, KRP_VERIFY_COMPUTE_NAME);
        // Ids of real fields start at 10, so a smaller one is a new field, and a name already in
        // use is refused. An existing field naturally finds its own name and skips the check.
        if (d->fieldId < 10 && verifyName && verifyName(d->painterReport, name.c_str()) == 0) return fail_with(p, d, 522);
        d->storedName = copy_text(d, name);
        d->name = copy_text(d, name);
        const std::u16string expression = usr::get_dlg_item_text(p, 2022).substr(0, 31999);
        const auto verifyExpr = library<VerifyExpr>(d, KRP_VERIFY_EXPR);
        const std::int16_t type = verifyExpr ? verifyExpr(d->painterReport, p, 0) : 0;
        // Type 0 means the expression was not accepted, and the page stays open. Without a verify
        // function the type is 0 as well, so nothing is stored unverified.
        if (type == 0) return false;
        d->expressionType = type;
        d->expression = copy_text(d, expression);
        painter_call(d, KRP_SET_NEED_SAVE);
        return true;
      },
      [](HWND p, RTCPageData* d, WPARAM wp) {
        if ((wp & 0xFFFF) != 2023) return;
        const std::u16string text = usr::get_dlg_item_text(p, 2022).substr(0, 31999);
        const auto modify = library<ModifyExpr>(d, KRP_MODIFY_EXPR);
        const char16_t* edited = modify ? modify(d->painterReport, usr::get_parent(p), text.c_str(), d->name) : nullptr;
        usr::set_dlg_item_text(p, 2022, edited ? edited : u"");
        // Marks the page as changed, because page_proc calls the apply callback when the Apply
        // button is enabled and not otherwise.
        if (edited) usr::send_message(usr::get_parent(p), PSM_CHANGED, reinterpret_cast<WPARAM>(p), 0);
      });
}

RTC_API std::int32_t RTC_OpenComputeSheet(HWND control, std::int32_t fieldId) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return 0;
  RTCPageData d = new_page_data(control, r, kComputeTemplate);
  d.apply[RTC_APPLY_COMPUTE] = &RTC_ComputeUpdate;
  d.fieldId = fieldId;
  const RTC_FieldEntry* e = fieldId ? RTC_IFEntry(r, fieldId) : nullptr;
  // A nonzero id must belong to a named entry; id 0 goes on without one, as a new field.
  if (fieldId && (!e || !e->name)) return 0;
  if (e) {
    const std::u16string key = e->name;
    d.storedName = copy_text(&d, key);
    d.name = copy_text(&d, key.size() >= 2 ? key.substr(1, key.size() - 2) : std::u16string());
  } else {
    d.storedName = copy_text(&d, u"");
    d.attributes = 0x24;
  }
  if (d.outsidePainter) {
    // at run time the sheet shows a computed field's record; a new one needs the painter
    const auto* compute = e ? static_cast<const RPRteComputeInfo*>(e->compute) : nullptr;
    if (!compute) return 0;
    d.expression = compute->expression ? copy_text(&d, compute->expression) : nullptr;
  } else if (e) {
    // The library is asked by the name without its enclosing characters. Each of the three
    // functions is optional, and the record keeps its empty value where one is missing.
    if (auto get = reinterpret_cast<const char16_t* (*)(void*, const char16_t*)>(r->formatFns[KRP_GET_COMPUTE_EXPRESSION]))
      if (const char16_t* x = get(d.painterReport, d.name)) d.expression = copy_text(&d, x);
    using Get = std::uint16_t (*)(void*, const char16_t*);
    if (auto a = reinterpret_cast<Get>(r->formatFns[KRP_GET_COMPUTE_ATTRIBUTES])) d.attributes = static_cast<std::int16_t>(a(d.painterReport, d.name));
    if (auto w = reinterpret_cast<Get>(r->formatFns[KRP_GET_COMPUTE_WIDTH])) d.width = w(d.painterReport, d.name);
  }
  FontPage font;
  std::vector<SheetPage> pages = {{r->hinstLibrary, kComputeTemplate, &RTC_DlgComputeProc, reinterpret_cast<LPARAM>(&d), 0, nullptr},
                                  font_page(&d, &font)};
  // The Format page's parameter is kept in the record as well; the descriptor is static in
  // library_page and can still be read here.
  if (const PROPSHEETPAGEW* format = library_page(&d, KRP_FORMAT_PROP_SHEET, 0, pages))
    d.formatPageData = reinterpret_cast<void*>(format->lParam);
  return run_sheet(d, 504, pages);
}

// The sheet of what stands at the caret.
std::int32_t rtc_properties(HWND control, RTCInstance* r, bool withPicture) {
  // The first match wins: a field at the caret, then a selection, then a picture if the caller
  // wants it considered, and the control itself when nothing else fits. Ids below 10 are not
  // treated as fields.
  const std::int32_t id = rtc_if_caret_field(r);
  if (id >= 10) {
    const RTC_FieldEntry* e = RTC_IFEntry(r, id);
    // A compute record on the entry is what separates a computed field from an input field.
    return e && e->compute ? RTC_OpenComputeSheet(control, id) : RTC_OpenInputFieldSheet(control, id);
  }
  if (r->textHost->GetCanCopy()) return RTC_OpenSelectedTextSheet(control);
  if (withPicture && r->textHost->GetEventState()) return RTC_OpenPictureSheet(control);
  return RTC_OpenControlSheet(control);
}
