// Documents between the control and files or memory: saving in eleven file
// types, inserting or replacing from a file, and the document as a text.
#include <cstring>
#include <string>

#include "base/files/osfile.h"
#include "base/heap/kvheap.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"
#include "richtext/textfile/rtctextfile.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

namespace {

constexpr std::uint32_t kEventCommand = 0x0CAF;
constexpr std::uint32_t kFileExists = 0x1021;

// The component's format of a file type for saving and for memory; 0 none.
std::int32_t save_format(std::int32_t type) {
  switch (type) {
    case 1: case 2: return 1;
    case 3: return 5;
    case 4: case 5: case 6: return 6;
    case 7: return 4;
    case 8: return 9;
    case 9: return 10;
    case 10: return 11;
    case 11: return 12;
    default: return 0;
  }
}

std::u16string ansi_to_utf16(const std::string& bytes) { return rtc_from_ansi(bytes); }

// The document as format 6 text: UTF-16 units from the component's bytes;
// *given is false when the component gave none.
std::u16string unicode_text(CKVTxText* t, bool* given = nullptr) {
  std::uint32_t size = 0;
  char* data = t->SaveToMemory(6, false, &size);
  if (given) *given = data != nullptr;
  std::u16string out;
  for (std::uint32_t k = 0; data && k + 1 < size; k += 2) {
    const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(data[k]) | static_cast<unsigned char>(data[k + 1]) << 8);
    if (u == 0) break;
    out += u;
  }
  KvHeap_free(data);
  return out;
}

// Leaves out every table cell whose opening tag holds "visibility:hidden;".
std::int32_t filter_hidden_cells(const std::u16string& source, const std::u16string& destination) {
  CTextFileRead in(source);
  CTextFileWrite out(destination, in.GetEncoding());
  if (!out.IsOpen() || !in.IsOpen() || in.GetEncoding() != CTextFileBase::ANSI) return -1;
  std::string text;
  in.Read(text, "\r\n");
  const std::string hidden = "visibility:hidden;";
  if (text.find(hidden) == std::string::npos) return -1;
  std::size_t start = 0, from = 0;
  for (;;) {
    const std::size_t td = text.find("<TD", from);
    if (td == std::string::npos) break;
    const std::size_t close = text.find('>', td);
    if (close == std::string::npos) break;
    const std::size_t h = text.find(hidden, td);
    if (h != std::string::npos && h < close) {
      const std::size_t end = text.find("</TD>", td);
      if (end == std::string::npos) return -1;
      out.Write(text.substr(start, td - start));
      start = end + 5;
      from = start;
    } else {
      from = close + 1;
    }
  }
  out.Write(text.substr(start));
  out.Close();
  return 1;
}

std::u16string temp_file_name() {
  std::u16string name;
  if (file::temp_file_name(file::temp_path(), u"", 0, &name) == 0) return {};
  return name;
}

}  // namespace

RTC_API std::int32_t RTC_SaveDocument(HWND control, const char16_t* name, std::int32_t type) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !name || !*name) return -1;
  CKVTxTextCtl* t = r->textHost;
  OS_OPENINFO info{};
  if (osOpenFile(name, &info, OF_EXIST | OF_SHARE_DENY_NONE) != -1) {
    const LRESULT answer = usr::send_message(control, kvp::WM_COMMAND, kFileExists << 16 | kEventCommand,
                                             reinterpret_cast<LPARAM>(name));
    if (answer == 1) return -1;
  }
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  t->HeaderFooterSelect(0);
  r->eventArgs[0] = reinterpret_cast<std::intptr_t>(rtc_pool_copy(r, name));
  bool ok = true;
  try {
    if (type == 4 || type == 6) {
      CTextFileWrite w(name, type == 4 ? CTextFileBase::UTF8 : CTextFileBase::UTF16_BE);
      if (!w.IsOpen()) {
        ok = false;
      } else {
        w.Write(unicode_text(t));
        w.Close();
      }
    } else {
      const std::int32_t format = save_format(type);
      ok = format != 0 && format != 6 ? t->Save(name, format) != -1 : type == 5 && t->Save(name, 6) != -1;
    }
  } catch (const CTextFileException&) {
    ok = false;
  }
  t->SelectHeaderFooter(part, false);
  return ok ? 1 : -1;
}

RTC_API std::int32_t RTC_InsertDocument(HWND control, const char16_t* name, std::int32_t replace, std::int32_t type) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !name) return -1;
  CKVTxTextCtl* t = r->textHost;
  if (t->GetEditMode() != 0) {
    usr::message_box(control, rtc_string(RTC_STR_DISPLAY_ONLY), rtc_string(RTC_STR_ERROR_CAPTION), kvp::MB_ICONEXCLAMATION);
    return -1;
  }
  const bool insert = replace == 0;
  std::int32_t loaded = -1;
  try {
    const std::int32_t format = type == 3 ? 5 : type == 7 ? 4 : type == 8 ? 9 : type == 9 ? 10 : type == 10 ? 11 : 0;
    if (format) {
      if (replace) {
        t->SetHeaderFooter(0);
        t->HeaderFooterSelect(0);
      }
      if (format == 4) {
        const std::u16string temp = temp_file_name();
        if (!temp.empty() && filter_hidden_cells(name, temp) == 1) {
          loaded = t->Load(temp.c_str(), 4, insert);
        } else {
          loaded = t->Load(name, 4, insert);
        }
        if (!temp.empty()) file::delete_file(temp);
      } else {
        if (format == 5) t->SetLoadSaveAttribute(16, 1);
        if (replace) t->SelectHeaderFooter(0, false);
        loaded = t->Load(name, format, insert);
      }
      if (replace && loaded != -1) {
        t->SetPageMarginL(t->GetLoadSaveAttributeLong(2));
        t->SetPageMarginR(t->GetLoadSaveAttributeLong(4));
        t->SetPageMarginT(t->GetLoadSaveAttributeLong(3));
        t->SetPageMarginB(t->GetLoadSaveAttributeLong(5));
        const double factor = t->GetMeasureUnit() == 2 ? 0.6944444444444444 : 1.7638924166737222;
        r->printSetup.marginLeft = static_cast<std::int32_t>(t->GetPageMarginL() * factor + 0.5);
        r->printSetup.marginTop = static_cast<std::int32_t>(t->GetPageMarginT() * factor + 0.5);
        r->printSetup.marginRight = static_cast<std::int32_t>(t->GetPageMarginR() * factor + 0.5);
        r->printSetup.marginBottom = static_cast<std::int32_t>(t->GetPageMarginB() * factor + 0.5);
      }
    } else {
      CTextFileRead in(name);
      if (!in.IsOpen()) return -1;
      switch (in.GetEncoding()) {
        case CTextFileBase::UTF8: {
          std::u16string text;
          in.Read(text, u"\r\n");
          loaded = t->LoadFromMemory(text.c_str(), 6, insert) ? 1 : 1;
          break;
        }
        case CTextFileBase::UTF16_BE:
        case CTextFileBase::UTF16_LE:
          in.Close();
          loaded = t->Load(name, 1, insert);
          break;
        default: {
          std::string text;
          in.Read(text, "\r\n");
          loaded = t->LoadFromMemory(ansi_to_utf16(text).c_str(), 1, insert) ? 1 : 1;
        }
      }
    }
  } catch (const CTextFileException&) {
    return -1;
  }
  if (loaded == -1) return -1;
  RTC_IFRebuild(control, replace, 0);
  if (r->painterContext && r->rowpaneHandle) RTC_IFBindColumns(control, r);
  std::int32_t visible = 0;
  RTC_Attr_InputFieldsVisible(control, &visible, 0);
  RTC_Attr_InputFieldsVisible(control, &visible, 1);
  if (r->rowpaneHandle) RTC_IFRefreshComputes(control, 0);
  t->SetFieldCurrent(t->GetFieldAtInputPos());
  return 1;
}

RTC_API char16_t* RTC_SaveToMemory(HWND control, std::int32_t type) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return nullptr;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t format = type == 10 ? 0 : save_format(type);
  if (!format) return nullptr;
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  t->HeaderFooterSelect(0);
  std::u16string text;
  bool given = false;  // a document the component does not give is no empty document
  if (format == 6) {
    text = unicode_text(t, &given);  // the component's Unicode text is UTF-16 already
  } else {
    std::uint32_t size = 0;
    char* data = t->SaveToMemory(format, false, &size);
    given = data != nullptr;
    if (data) text = ansi_to_utf16(std::string(data, strnlen(data, size)));
    KvHeap_free(data);
  }
  t->SelectHeaderFooter(part, false);
  if (!given) return nullptr;
  auto* out = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t))));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}
