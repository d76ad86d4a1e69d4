// RichTextEdit: whole documents and selections as RTF text in and out of the
// control, its input fields, its Rowpane data source, and printing. CopyRTF,
// PasteRTF and InsertDocument also serve a report in the rich-text
// presentation, whose record the engine's window may carry. The file
// built-ins are refused in a secured session.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/contracts/rteprintinfo.h"
#include "platform/text/text.h"
#include "vm/builtins/controls/fnrichtext.h"
#include "vm/builtins/controls/fnrichtextframe.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"

using kvvm::ctl::Call;
using kvp::HWND;
using namespace kvvm::ctl::rtc;

namespace {

// The rich-text window's private messages.
enum : std::uint32_t {
  kRtcPrint = 3014,
  kRtcGetSelStart = 3129,
  kRtcSetSelStart = 3130,
  kRtcGetSelLength = 3131,
  kRtcSetSelLength = 3132,
  kRtcCopyDocumentRtf = 3160,
  kRtcDocumentRtfLength = 3161,
};

// The script's file types.
enum : std::int32_t { kFileText = 0, kFileRichText = 1, kFileHtml = 2, kFileDoc = 3, kFilePdf = 4 };

// The file type a file name's extension names: at most three characters
// after the last full stop, any case; anything else is rich text.
std::int32_t file_type_of(const char16_t* name) {
  char16_t ext[8] = {};
  using Extension = void (*)(const char16_t*, char16_t*);
  if (const auto f = reinterpret_cast<Extension>(kvvm::fn::rich_text_export("RTC_GetExtension")); f && name)
    f(name, ext);
  ext[3] = u'\0';
  for (char16_t& ch : ext) ch = kvp::text::char_lower(ch);
  const std::u16string_view e(ext);
  if (e == u"txt") return kFileText;
  if (e == u"htm") return kFileHtml;
  if (e == u"doc") return kFileDoc;
  if (e == u"pdf") return kFilePdf;
  return kFileRichText;
}

// The library's format codes of RTC_InsertDocument: every text is read
// alike, and a PDF as text.
std::int32_t insert_code(std::int32_t fileType) {
  switch (fileType) {
    case kFileRichText: return 3;
    case kFileHtml: return 7;
    case kFileDoc: return 8;
    default: return 1;
  }
}

// The format codes of RTC_SaveDocument; a text by its encoding.
std::int32_t save_code(std::int32_t fileType, std::int32_t encoding) {
  switch (fileType) {
    case kFileText:
      switch (encoding) {
        case kvvm::sysfunc::kEncodingUtf8: return 4;
        case kvvm::sysfunc::kEncodingUtf16le: return 5;
        case kvvm::sysfunc::kEncodingUtf16be: return 6;
        default: return 1;
      }
    case kFileHtml: return 7;
    case kFileDoc: return 8;
    case kFilePdf: return 11;
    default: return 3;
  }
}

// The library's codes of where to look for an input field: the script's
// first, last, next and prior.
std::int32_t locate_code(std::int32_t location) {
  switch (location) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 1;
    case 3: return 2;
    default: return 0;
  }
}

kvp::LRESULT send_to(HWND w, std::uint32_t message, kvp::WPARAM wp = 0, kvp::LPARAM lp = 0) {
  return kvp::usr::send_message(w, message, wp, lp);
}

// The RTF text of the selection, or of the whole document.
std::u16string rtf_of(HWND w, bool selectionOnly) {
  if (selectionOnly) {
    return fetch_text(
        [&] {
          std::int32_t n = -1;
          call_export("RTC_CopyRTFLength", &n, w, 1);
          return n > 0 ? n : -1;
        },
        [&](char16_t* block) {
          std::int32_t ignored = 0;
          call_export("RTC_CopyRTF", &ignored, w, block, 1);
        });
  }
  return fetch_text(
      [&] {
        const auto n = static_cast<std::int32_t>(send_to(w, kRtcDocumentRtfLength));
        return n > 0 ? n : -1;
      },
      [&](char16_t* block) { send_to(w, kRtcCopyDocumentRtf, 0, reinterpret_cast<kvp::LPARAM>(block)); });
}

// A built-in that calls one export of the window and answers an integer.
template <typename... A>
std::int32_t one_call(Call& c, const char* name, A... args) {
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) { call_export(name, r, w, args...); });
}

// The print request that goes with the print message: the copies, the
// page range (none: 0), collation, printing without the cancel dialog
// (the first further word) and showing the print dialog.
std::int32_t send_print(Call& c, RTC_PrintSpec spec) {
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    *r = static_cast<std::int32_t>(send_to(w, kRtcPrint, 0, reinterpret_cast<kvp::LPARAM>(&spec)));
  });
}

// The control reads the printer settings anew before it prints.
void reread_printer_settings(Call& c) {
  static const char16_t kSection[] = u"windows";
  c.send(kvp::WM_WININICHANGE, 0, reinterpret_cast<kvp::LPARAM>(kSection));
}

}  // namespace

extern "C" {

// ---- RTF text

std::int32_t rtcCopyRTF(ob_this* s, std::uint32_t argc) {
  Call c(s);
  bool selectionOnly = true, argNull = false, n = false;
  std::int32_t band = 0;
  if (argc >= 1) {
    selectionOnly = kvvm::sysfunc::int_arg(s, &n) != 0;
    argNull = n;
  }
  const bool withBand = argc >= 2;
  if (withBand) {
    band = kvvm::sysfunc::int_arg(s, &n);
    argNull = argNull || n;
  }
  if (c.null()) return c.null_result(OT_STRING);
  if (argNull) return c.text_result(u"");
  return text_frame(
      c,
      [&](HWND w) {
        if (!withBand) return rtf_of(w, selectionOnly);
        // The selection of the band in use goes over to the band copied.
        const bool keep = selectionOnly && band >= 1;
        kvp::LRESULT start = 0, length = 0;
        if (keep) {
          start = send_to(w, kRtcGetSelStart);
          length = send_to(w, kRtcGetSelLength);
        }
        kvvm::fn::rtc_SelectBand(w, band);
        if (keep) {
          send_to(w, kRtcSetSelStart, static_cast<kvp::WPARAM>(start));
          send_to(w, kRtcSetSelLength, static_cast<kvp::WPARAM>(length));
        }
        return rtf_of(w, selectionOnly);
      },
      Look::AlsoEngine);
}

std::int32_t rtcPasteRTF(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const char16_t* text = c.text();
  const std::int32_t band = argc >= 2 ? c.integer() : 0;
  return frame(
      c, Kind::Long, -1, 0,
      [&](HWND w, std::int32_t* r) {
        *r = 0;
        if (band >= 0 && band <= 2) call_export("RTC_PasteRTF", r, w, text, band, 1);
      },
      Look::AlsoEngine);
}

// ---- documents and pictures

std::int32_t rtcInsertDocument(ob_this* s, std::uint32_t argc) {
  if (kvvm::sysfunc::refused_secured(s, u"InsertDocument")) return 0;
  Call c(s);
  const char16_t* name = c.text();
  const bool clear = c.boolean();
  const bool typed = argc >= 3;
  const std::int32_t fileType = typed ? c.integer() : kFileRichText;
  return frame(
      c, Kind::Integer, -1, 0,
      [&](HWND w, std::int32_t* r) {
        const std::int32_t code = insert_code(typed ? fileType : file_type_of(name));
        call_export("RTC_InsertDocument", r, w, name, clear ? 1 : 0, code);
      },
      Look::AlsoEngine);
}

std::int32_t rtcSaveDocument(ob_this* s, std::uint32_t argc) {
  if (kvvm::sysfunc::refused_secured(s, u"SaveDocument")) return 0;
  Call c(s);
  const char16_t* name = c.text();
  const bool typed = argc >= 2;
  const std::int32_t fileType = typed ? c.integer() : kFileRichText;
  const std::int32_t encoding = argc >= 3 ? c.integer() : kvvm::sysfunc::kEncodingAnsi;
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    call_export("RTC_SaveDocument", r, w, name, save_code(typed ? fileType : file_type_of(name), encoding));
  });
}

std::int32_t rtcInsertPicture(ob_this* s, std::uint32_t argc) {
  if (kvvm::sysfunc::refused_secured(s, u"InsertPicture")) return 0;
  Call c(s);
  const char16_t* name = c.text();
  const std::int32_t value = argc >= 2 ? c.integer() : 0;
  return one_call(c, "RTC_InsertPicture", name, value);
}

// ---- input fields

std::int32_t rtcInputFieldChangeData(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* name = c.text();
  const char16_t* data = c.text();
  return one_call(c, "RTC_IFChangeData", name, data);
}

std::int32_t rtcInputFieldCurrentName(ob_this* s, std::uint32_t) {
  Call c(s);
  return text_frame(c, [](HWND w) {
    return fetch_export_text("RTC_IFGetCurrentNameLength", "RTC_IFGetCurrentName", true, w);
  });
}

std::int32_t rtcInputFieldDeleteCurrent(ob_this* s, std::uint32_t) {
  Call c(s);
  return one_call(c, "RTC_IFDeleteCurrent");
}

std::int32_t rtcInputFieldGetData(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* name = c.text();
  return text_frame(c, [&](HWND w) { return fetch_export_text("RTC_IFGetDataLength", "RTC_IFGetData", true, w, name); });
}

std::int32_t rtcInputFieldInsert(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* name = c.text();
  return one_call(c, "RTC_IFInsert", 1, name);
}

// Makes the first, last, next or prior field (of the name, when one is
// given) current and answers its name; empty when there is none.
std::int32_t rtcInputFieldLocate(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const std::int32_t code = locate_code(c.integer());
  const char16_t* name = argc >= 2 ? c.text() : nullptr;
  return text_frame(c, [&](HWND w) {
    std::int32_t found = -1;
    if (!call_export("RTC_IFLocate", &found, w, code, name) || found == -1) return std::u16string();
    return fetch_export_text("RTC_IFGetCurrentNameLength", "RTC_IFGetCurrentName", true, w);
  });
}

// ---- the Rowpane whose data the input fields show

std::int32_t rtcrpShareData(ob_this* s, std::uint32_t) {
  Call c(s);
  void* other = nullptr;
  std::int32_t otherNull = 0;
  ot_get_obinstarg(s, &other, &otherNull);
  void* native = other && !otherNull ? ob_get_underlying_object(s, static_cast<OB_OBJECT*>(other)) : nullptr;
  // Only a null receiver makes the answer null.
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    if (native) call_export("RTC_RPShareData", r, w, native);
  });
}

// ---- preview, header and footer, printing

std::int32_t rtcPreview(ob_this* s, std::uint32_t) {
  Call c(s);
  const bool on = c.boolean();
  return one_call(c, "RTC_Preview", on ? 1 : 0);
}

std::int32_t rtcShowHeadFoot(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const bool show = c.boolean();
  const bool second = argc >= 2 ? c.boolean() : true;
  return one_call(c, "RTC_ShowHeadFoot", show ? 1 : 0, second ? 1 : 0);
}

std::int32_t rtcPrint(ob_this* s, std::uint32_t) {
  Call c(s);
  reread_printer_settings(c);
  const std::int32_t copies = c.integer();
  bool rangeNull = false, collateNull = false, cancelNull = false;
  const char16_t* range = kvvm::sysfunc::string_arg(s, &rangeNull);
  const std::int32_t collate = kvvm::sysfunc::int_arg(s, &collateNull);
  const std::int32_t cancelDialog = kvvm::sysfunc::int_arg(s, &cancelNull);
  RTC_PrintSpec spec{};
  spec.pageRange = rangeNull ? nullptr : range;
  spec.copies = static_cast<std::int16_t>(copies);
  spec.collate = collateNull ? 1 : collate;
  spec.further1 = !cancelNull && cancelDialog == 0 ? 1 : 0;
  return send_print(c, spec);
}

std::int32_t rtcPrintEx(ob_this* s, std::uint32_t) {
  Call c(s);
  reread_printer_settings(c);
  const bool cancelDialog = c.boolean();
  RTC_PrintSpec spec{};
  spec.copies = 1;
  spec.collate = 1;
  spec.further1 = cancelDialog ? 0 : 1;
  spec.showPrintDialog = 1;
  return send_print(c, spec);
}

}  // extern "C"
