// Text operations of the control: clipboard, deletion, RTF in and out,
// replacing, finding, lines and positions, selection and undo.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "platform/clipboard/clipboard.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/ole/hgstream.h"
#include "platform/ole/ole.h"
#include "platform/ole/picture.h"
#include "platform/shell/shell.h"
#include "platform/storage/storage.h"
#include "platform/text/text.h"
#include "platform/user/sysparams.h"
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

constexpr std::uint32_t kMaxPathName = 260;

std::u16string ansi_to_utf16(const char* bytes) { return bytes ? rtc_from_ansi(bytes) : std::u16string(); }

std::int32_t text_length(CKVTxText* t) {
  const char16_t* s = t->GetText();
  return s ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(s)) : 0;
}

// The line of caret_line when the component gives no insertion position.
constexpr std::int32_t kNoPosition = INT32_MIN;

// The 0-based document line of the insertion point, kNoPosition when the
// component gives no position.
std::int32_t caret_line(CKVTxTextCtl* t, std::int32_t* column = nullptr) {
  std::int32_t n = 0;
  std::int32_t* p = t->GetCurrentInputPosition(&n);
  if (!p || n < 3) {
    KvHeap_free(p);
    return kNoPosition;
  }
  std::int32_t line = p[1] - 1;
  if (p[0] > 1) line = t->GetLineFromChar(t->GetSelStart());
  if (column) *column = p[2];
  KvHeap_free(p);
  return line;
}

// The computed input fields follow an edit of the text.
void fields_updated(HWND control, RTCInstance* r) {
  if (r->rowpaneBound) RTC_IFRefreshComputes(control, 0);
}

}  // namespace

RTC_API std::int32_t RTC_Cut(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const std::int32_t n = r->textHost->GetSelLength();
  if (n > 0) rtc_with_focus_moved(r, [&] { r->textHost->Clip(1); });
  fields_updated(control, r);
  return n;
}

RTC_API std::int32_t RTC_Copy(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const std::int32_t n = r->textHost->GetSelLength();
  if (n > 0) rtc_with_focus_moved(r, [&] { r->textHost->Clip(2); });
  return n;
}

namespace {

// What the clipboard holds for a paste.
struct ClipboardContent {
  bool text = false;
  std::int32_t length = -1;  // the text's length without its carriage returns
  bool picture = false;      // a bitmap and nothing but bitmap formats
  std::u16string file;       // the first dropped file, upper-cased
};

ClipboardContent read_clipboard(HWND control) {
  ClipboardContent c;
  if (!clip::open_clipboard(control)) return c;
  if (HGLOBAL h = clip::get_clipboard_data(CF_UNICODETEXT)) {
    c.text = true;
    const auto* t = static_cast<const char16_t*>(global_lock(h));
    const std::size_t room = global_size(h) / sizeof(char16_t);
    std::int32_t n = 0, returns = 0;
    for (std::size_t k = 0; t && k < room && t[k]; ++k) {
      ++n;
      if (t[k] == 13) ++returns;
    }
    global_unlock(h);
    c.length = n - returns;
  } else if (clip::is_clipboard_format_available(CF_BITMAP)) {
    c.picture = true;
    for (std::uint32_t f = clip::enum_clipboard_formats(0); f != 0; f = clip::enum_clipboard_formats(f))
      if (f != CF_BITMAP && f != CF_DIB && f != CF_DIBV5) c.picture = false;
  }
  if (HGLOBAL h = clip::get_clipboard_data(CF_HDROP); h && shell::drag_query_file(h, DRAG_QUERY_COUNT, nullptr, 0) >= 1) {
    char16_t name[kMaxPathName + 1] = {};
    const std::uint32_t n = shell::drag_query_file(h, 0, name, kMaxPathName + 1);
    c.file.assign(name, n);
    for (char16_t& ch : c.file) ch = text::char_upper(ch);
  }
  clip::close_clipboard();
  return c;
}

bool ends_with(const std::u16string& s, std::u16string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void put_word(std::uint8_t* p, std::int32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k));
}

// The clipboard's bitmap saved as a picture into a new stream (null when it
// cannot be). The clipboard keeps its bitmap: the picture does not own it.
IStream* saved_clipboard_bitmap(HWND control) {
  if (!clip::open_clipboard(control)) return nullptr;
  IStream* stream = nullptr;
  if (HGLOBAL bitmap = clip::get_clipboard_data(CF_BITMAP)) {
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    IPicture* picture = nullptr;
    if (SUCCEEDED(ole_create_picture_indirect(&desc, IID_IPicture, false, reinterpret_cast<void**>(&picture))) &&
        picture) {
      std::int32_t size = 0;
      if (SUCCEEDED(create_stream_on_hglobal(nullptr, true, &stream)) && stream &&
          FAILED(picture->SaveAsFile(stream, 1, &size))) {
        stream->Release();
        stream = nullptr;
      }
      picture->Release();
    }
  }
  clip::close_clipboard();
  return stream;
}

// The stream copied into a new file, in reads of 1024 bytes; false when the
// file cannot be made or written.
bool write_stream_file(IStream* stream, const std::u16string& name) {
  const HFILE f = kvp::file::create_file(name, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool written = SUCCEEDED(stream->Seek(0, STREAM_SEEK_SET, nullptr));
  std::uint8_t buffer[1024];
  for (std::uint32_t got = 0; written;) {
    if (FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) break;
    std::uint32_t done = 0;
    written = kvp::file::write_file(f, buffer, got, &done);
  }
  kvp::file::close_handle(f);
  return written;
}

// The display's resolution of the control's window, as pixels per metre,
// into the bitmap header of the file (offsets 38 and 42).
void write_resolution(HWND control, const std::u16string& name) {
  HDC dc = gdi::get_dc(control);
  const int dx = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSX) : 96;
  const int dy = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96;
  if (dc) gdi::release_dc(control, dc);
  const HFILE f = kvp::file::create_file(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return;
  std::uint8_t words[8];
  put_word(words, static_cast<std::int32_t>(dx * 39.37007874015748));
  put_word(words + 4, static_cast<std::int32_t>(dy * 39.37007874015748));
  std::uint32_t done = 0;
  if (kvp::file::set_file_pointer(f, 38, FILE_BEGIN) == 38) kvp::file::write_file(f, words, 8, &done);
  kvp::file::close_handle(f);
}

// A pure picture on the clipboard, pasted through a temporary bitmap file.
// False when the picture was not saved or the file not made: the component
// pastes by itself then. Without a temporary name there is no file either:
// a fixed name of its own would be a file of every user of the machine.
bool paste_picture(HWND control, RTCInstance* r) {
  const std::u16string folder = kvp::file::temp_path();
  std::u16string name;
  if (folder.empty() || kvp::file::temp_file_name(folder, u"RTC", 0, &name) == 0) return false;
  bool made = false;
  if (IStream* stream = saved_clipboard_bitmap(control)) {
    made = write_stream_file(stream, name);
    stream->Release();
  }
  if (made) {
    write_resolution(control, name);
    r->textHost->ImageInsertAsChar(name.c_str(), -1, 100, 100);
  }
  kvp::file::delete_file(name);
  return made;
}

}  // namespace

RTC_API std::int32_t RTC_Paste(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const ClipboardContent c = read_clipboard(control);
  const auto component_paste = [&] {
    if (r->hwndText) usr::send_message(r->hwndText, kvp::WM_PASTE, 0, 0);  // the component pastes by itself
  };
  rtc_with_focus_moved(r, [&] {
    if (c.text) r->textHost->Clip(3);
    else if (ends_with(c.file, u".JPG") || ends_with(c.file, u".JPEG")) RTC_InsertPicture(control, c.file.c_str(), 0);
    else if (!c.picture || !paste_picture(control, r)) component_paste();
  });
  fields_updated(control, r);
  return c.length;
}

RTC_API std::int32_t RTC_Clear(HWND control, std::int32_t withTables) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  std::int32_t result = 0;
  if (withTables) {
    // whole table rows inside the selection go with TableDeleteLines
    struct Row {
      std::int16_t table, row;
      std::int32_t length, position;
    };
    std::vector<Row> rows;
    const std::int32_t s = t->GetSelStart();
    result = t->GetSelLength();
    const std::int32_t end = s + result;
    std::int32_t lastTable = 0, lastRow = 0, columns = 0;
    for (std::int32_t p = s; p < end;) {
      t->SetSelStart(p);
      t->SetSelLength(0);
      const std::int32_t table = t->ReadLong(u"TableAtInputPos", 0), row = t->ReadLong(u"TableRowAtInputPos", 0);
      if (table == 0 || row == 0) break;
      if (table == lastTable && row == lastRow) {
        ++p;
        continue;
      }
      if (table != lastTable) {
        Variant index = CKVTxText::MakeI2(table);
        columns = static_cast<std::int16_t>(t->ReadLong(u"TableColumns", 0, &index, 1));
      }
      lastTable = table;
      lastRow = row;
      auto cell = [&](const char16_t* name, std::int32_t column) {
        Variant index[3] = {CKVTxText::MakeI2(table), CKVTxText::MakeI2(row), CKVTxText::MakeI2(column)};
        return t->ReadLong(name, 0, index, 3);
      };
      const std::int32_t rowStart = cell(u"TableCellStart", 1);
      const std::int32_t rowEnd = cell(u"TableCellStart", columns) + cell(u"TableCellLength", columns);
      if (rowEnd <= end && p <= rowStart)
        rows.push_back({static_cast<std::int16_t>(table), static_cast<std::int16_t>(row), rowEnd - p, p});
      p = std::max(rowEnd, p + 1);
    }
    std::int32_t removed = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      t->SetSelStart(it->position);
      t->SetSelLength(0);
      t->TableDeleteLines();
      removed += it->length;
    }
    t->SetSelStart(s);
    if (result - removed >= 0) t->SetSelLength(result - removed);
  }
  const std::int32_t current = t->GetFieldCurrent();
  const std::int32_t field = t->GetFieldAtInputPos();
  if (field > 0) {
    t->SetFieldCurrent(field);
    t->FieldDelete(true);
    t->SetFieldCurrent(current);
  }
  if (!withTables) result = t->GetSelLength();
  if (t->GetSelLength() > 0) rtc_with_focus_moved(r, [&] { t->Clip(4); });
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  RTC_IFRebuild(control, 1, part == 1 || part == 4 ? 0 : 1);
  fields_updated(control, r);
  return result;
}

RTC_API std::int32_t RTC_ClearAll(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  t->SetSelLength(0);
  t->SetSelStart(-1);
  const std::int32_t n = t->GetSelStart();
  t->ResetContents();
  RTC_IFRebuild(control, 1, 0);
  return n;
}

RTC_API std::int32_t RTC_CopyRTFLength(HWND control, std::int32_t selectionOnly) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  if (selectionOnly && r->textHost->GetSelLength() == 0) return 0;
  std::uint32_t size = 0;
  char* data = r->textHost->SaveToMemory(5, selectionOnly != 0, &size);
  if (!data) return 0;
  KvHeap_free(data);
  return static_cast<std::int32_t>(size);
}

RTC_API std::int32_t RTC_CopyRTF(HWND control, char16_t* buffer, std::int32_t selectionOnly) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  if (selectionOnly && t->GetSelLength() == 0) {
    if (buffer) buffer[0] = 0;
    return 0;
  }
  std::uint32_t size = 0;
  char* data = t->SaveToMemory(5, selectionOnly != 0, &size);
  std::u16string rtf = ansi_to_utf16(data);
  KvHeap_free(data);
  if (rtf.size() + 1 > 7 && rtf.size() >= 6 && rtf.compare(rtf.size() - 6, 6, u"\\par }") == 0)
    rtf.replace(rtf.size() - 6, 6, u"}");
  if (buffer) {
    // the caller's buffer holds as many units as the length gave bytes
    const std::size_t n = std::min<std::size_t>(rtf.size(), size > 0 ? size - 1 : 0);
    std::memcpy(buffer, rtf.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  const char16_t* plain = selectionOnly ? t->GetSelText() : t->GetText();
  return plain ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(plain)) : 0;
}

RTC_API std::int32_t RTC_PasteRTF(HWND control, const char16_t* rtf, std::int32_t part, std::int32_t atSelection) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const bool lock = !t->GetLockWindowUpdate();
  if (lock) usr::lock_window_update(r->hwndText);
  t->SelectHeaderFooter(part == 1 ? 1 : part == 2 ? 4 : 16, false);
  const std::u16string text = rtf ? rtf : u"";
  // the component takes 8-bit text in the system's code page
  const std::string bytes = rtc_to_ansi(text);
  r->componentStatus = 0;
  const bool ok = t->LoadFromMemory(ansi_to_utf16(bytes.c_str()).c_str(), 5, atSelection != 0);
  std::int32_t result = static_cast<std::int32_t>(bytes.size()) + 1;
  if (!ok || r->componentStatus != 0) result = -1;
  r->componentStatus = 0;
  rtc_set_margins(control, r->printSetup.marginLeft, r->printSetup.marginRight, r->printSetup.marginTop,
                  r->printSetup.marginBottom);
  RTC_IFRebuild(control, 0, 0);
  if (r->rowpaneHandle) {
    RTC_IFBindColumns(control, r);
    RTC_IFRefreshComputes(control, 0);
  }
  std::int32_t names = t->GetInputFieldNamesVisible() ? 1 : 0;
  RTC_Attr_InputFieldNamesVisible(control, &names, 1);
  if (lock) usr::lock_window_update(nullptr);
  return result;
}

RTC_API std::int32_t RTC_ReplaceText(HWND control, const char16_t* text) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::u16string replacement = text ? text : u"";
  const bool format = t->GetFormatSelection();
  t->SetFormatSelection(1);
  const char16_t* f = t->GetFontName();
  const std::u16string font = f ? f : u"";
  const std::int32_t size = t->GetFontSize();
  const std::int32_t s = t->GetSelStart();
  t->SetSelText(replacement.c_str());
  if (!replacement.empty() && !font.empty()) {
    const std::int32_t after = t->GetSelStart();
    t->SetSelStart(s);
    t->SetSelLength(static_cast<std::int32_t>(replacement.size()));
    t->SetFontName(font.c_str());
    t->SetFontSize(size);
    t->SetSelStart(after);
    t->SetSelLength(0);
  }
  t->SetFormatSelection(format ? 1 : 0);
  if (r->rowpaneHandle) RTC_IFRefreshComputes(control, 0);
  return static_cast<std::int32_t>(replacement.size());
}

namespace {
std::int32_t run_find(RTCInstance* r) {
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t at = t->Find(r->findText, r->findStart, r->findFlags);
  if (at == -1) return 0;
  if (at < 0) return -1;
  const std::int32_t n = t->GetSelLength();
  if (!(r->findFlags & 1)) r->findStart = t->GetSelStart() + n;
  return n;
}
}  // namespace

RTC_API std::int32_t RTC_Find(HWND control, const char16_t* text, std::int32_t forward, std::int32_t ignoreCase,
                              std::int32_t wholeWord, std::int32_t fromCurrent) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !text) return -1;
  char16_t* copy = rtc_pool_copy(r, text);
  rtc_pool_free(r, r->findText);
  r->findText = copy;
  r->findFlags = (forward == 0 ? 1 : 0) + (ignoreCase == 0 ? 4 : 0) + 16 + (wholeWord ? 32 : 0);
  r->findStart = fromCurrent ? -1 : 0;
  return run_find(r);
}

RTC_API std::int32_t RTC_FindNext(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !r->findText || !*r->findText) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t n = t->GetSelLength();
  r->findStart = n >= 1 ? t->GetSelStart() + n : -1;
  return run_find(r);
}

RTC_API std::int32_t RTC_LineCount(HWND control) {
  RTCInstance* r = rtc_ready(control);
  return r ? r->textHost->GetLineCount() : -1;
}

RTC_API std::int32_t RTC_LineLength(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t d = caret_line(t);
  if (d == kNoPosition) return 0;
  if (d < 0) return -1;
  const std::int32_t a = t->GetCharFromLine(d), b = t->GetCharFromLine(d + 1);
  return b > a ? b - a - 1 : text_length(t) - a;
}

RTC_API std::int32_t RTC_TextLine(HWND control, char16_t* buffer) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t start = t->GetSelStart(), length = t->GetSelLength();
  t->SetSelLength(0);
  std::int32_t n = 0;
  std::int32_t* p = t->GetCurrentInputPosition(&n);
  if (!p || n < 3) {
    KvHeap_free(p);
    return 0;
  }
  t->SetCurrentInputPosition(p[0], p[1], p[2]);
  std::int32_t d = p[1] - 1;
  if (p[0] > 1) d = t->GetLineFromChar(t->GetSelStart());
  KvHeap_free(p);
  if (d < 0) return -1;
  const std::int32_t a = t->GetCharFromLine(d), b = t->GetCharFromLine(d + 1);
  const std::int32_t count = b > a ? b - a - 1 : text_length(t) - a;
  t->SetSelStart(a);
  t->SetSelLength(count);
  if (buffer) {
    const char16_t* s = t->GetSelText();
    const std::size_t k = s ? std::char_traits<char16_t>::length(s) : 0;
    if (k) std::memcpy(buffer, s, k * sizeof(char16_t));
    buffer[k] = 0;
  }
  t->SetSelLength(length);
  t->SetSelStart(start);
  t->SetSelLength(length);
  return count;
}

RTC_API std::int32_t RTC_SelectedLength(HWND control) {
  RTCInstance* r = rtc_ready(control);
  return r ? r->textHost->GetSelLength() : -1;
}

RTC_API std::int32_t RTC_SelectedText(HWND control, char16_t* buffer) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const char16_t* s = r->textHost->GetSelText();
  if (!buffer) return s ? 0 : -1;
  if (!s) {
    buffer[0] = 0;
    return -1;
  }
  const std::size_t n = std::char_traits<char16_t>::length(s);
  std::memcpy(buffer, s, n * sizeof(char16_t));
  buffer[n] = 0;
  return 0;
}

RTC_API std::int32_t RTC_SelectedLine(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const std::int32_t d = caret_line(r->textHost);
  return d < 0 ? -1 : d + 1;
}

RTC_API std::int32_t RTC_SelectedColumn(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  std::int32_t column = 0;
  return caret_line(r->textHost, &column) < 0 ? -1 : column + 1;
}

RTC_API std::int32_t RTC_SelectTextAll(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  // the text's length is where the caret goes at the end
  t->SetSelLength(0);
  t->SetSelStart(-1);
  const std::int32_t n = t->GetSelStart();
  t->SetSelStart(0);
  t->SetSelLength(n);
  return n;
}

RTC_API std::int32_t RTC_SelectTextWord(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  std::int32_t at = t->GetSelStart();
  const std::int32_t selected = t->GetSelLength();
  // the word at the selection's end
  if (selected > 0) {
    at += selected;
    t->SetSelStart(at);
  }
  t->SetSelLength(0);
  t->SetSelStart(-1);
  const std::int32_t length = t->GetSelStart();
  // each character as the component gives it when selected alone
  const auto word_at = [&](std::int32_t p) {
    t->SetSelStart(p);
    t->SetSelLength(1);
    const char16_t* s = t->GetSelText();
    const char16_t c = s ? s[0] : 0;
    return c != 0 && (std::iswalnum(static_cast<wint_t>(c)) || c == 39 || c == 95);
  };
  if (!word_at(at)) {
    t->SetSelStart(at);
    t->SetSelLength(0);
    return -1;
  }
  const std::int32_t line = t->GetLineFromChar(at);
  const std::int32_t first = t->GetCharFromLine(line);
  const std::int32_t next = line + 1 < t->GetLineCount() ? t->GetCharFromLine(line + 1) : length;
  std::int32_t a = at, b = at;
  while (a > first && word_at(a - 1)) --a;
  while (b < next && word_at(b)) ++b;
  t->SetSelStart(a);
  t->SetSelLength(b - a);
  return b - a;
}

RTC_API std::int32_t RTC_SelectTextLine(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  t->SetSelLength(0);
  const std::int32_t d = t->GetLineFromChar(t->GetSelStart());
  if (d < 0) return -1;
  const std::int32_t a = t->GetCharFromLine(d), b = t->GetCharFromLine(d + 1);
  const std::int32_t n = b > a ? b - a - 1 : text_length(t) - a;
  t->SetSelStart(a);
  t->SetSelLength(n);
  return n;
}

RTC_API std::int32_t RTC_SelectText(HWND control, std::int32_t characters, std::int32_t lines) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t s = t->GetSelStart();
  t->SetSelLength(0);
  t->SetSelStart(-1);
  const std::int32_t length = t->GetSelStart();
  t->SetSelStart(s);
  const std::int32_t d = t->GetLineFromChar(s);
  if (d < 0) return 0;
  const std::int32_t rest = length - s;
  const std::int32_t count = t->GetLineCount();
  const std::int32_t target = d + lines;
  std::int32_t n;
  if (target >= count) {
    n = rest;
  } else if (lines <= 0) {
    const std::int32_t limit = target < count - 1 ? t->GetCharFromLine(target + 1) - s : rest;
    n = std::min(characters, limit);
  } else {
    const std::int32_t e = target < count - 1 ? t->GetCharFromLine(target + 1) : length;
    const std::int32_t c = t->GetCharFromLine(target);
    n = std::min(characters, e - c) + c - s;
  }
  t->SetSelLength(n);
  return n;
}

RTC_API std::int32_t RTC_SelectedStart(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  std::int32_t s = t->GetSelStart();
  std::int32_t column = 0;
  const std::int32_t line = caret_line(t, &column);
  if (line == kNoPosition) return -1;
  const std::int32_t sl = s < 1 ? 0 : t->GetLineFromChar(s);
  const std::int32_t sc = s < 1 ? 0 : s - t->GetCharFromLine(sl);
  if (line == sl && column == sc) s = s + t->GetSelLength() - 1;
  if (s < 1) return 1;
  const std::int32_t v = s - t->GetCharFromLine(t->GetLineFromChar(s)) + 1;
  return v < 0 ? 0 : v;
}

RTC_API std::int32_t RTC_SelectedPage(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  std::int32_t n = 0;
  std::int32_t* p = r->textHost->GetCurrentInputPosition(&n);
  const std::int32_t page = p && n >= 1 ? p[0] : -1;
  KvHeap_free(p);
  return page;
}

RTC_API std::int32_t RTC_PageCount(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  std::int32_t pages = r->textHost->GetCurrentPages();
  if (r->rowpaneHandle && rtc_engine()) {
    std::intptr_t rows = 0;
    rtc_engine()->vtbl->RowCount(rtc_engine(), r->rowpaneHandle, &rows);
    if (rows >= 1) pages *= static_cast<std::int32_t>(rows);
  }
  return pages;
}

RTC_API std::int32_t RTC_PageNo(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const std::int32_t page = RTC_SelectedPage(control);
  if (page < 0) return -1;
  if (r->rowpaneBound && r->currentRow > 0) return page + (r->currentRow - 1) * r->textHost->GetCurrentPages();
  return page;
}

RTC_API std::int32_t RTC_IsPreview(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  return r->textHost->IsPreviewShown() ? 1 : 0;
}

RTC_API std::int32_t RTC_InsertPicture(HWND control, const char16_t* file, std::int32_t format) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  r->componentStatus = 0;
  const std::int32_t inserted = t->ObjectInsertAsChar(file, t->GetImageDisplayMode());
  if (format != 0) t->SetImageExportFormat(format);
  rtc_set_cursor(control, r->pointerName);
  if (r->componentStatus == 321) return -2;
  return inserted != 0 ? 1 : -1;
}

RTC_API std::int32_t RTC_SetCursorPosition(HWND control, std::int32_t column, std::int32_t line) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  if (column < 1 || line < 1) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t n = t->GetLineCount();
  line = std::min(line, n);
  t->SetSelLength(0);
  std::int32_t p;
  if (line < n) {
    p = t->GetCharFromLine(line - 1) + column - 1;
    const std::int32_t next = t->GetCharFromLine(line);
    if (p >= next) p = next - 1;
  } else {
    p = t->GetCharFromLine(n - 1) + column - 1;
  }
  t->SetSelStart(p);
  return 1;
}

RTC_API std::int32_t RTC_Position(HWND control, std::int32_t* fromLine, std::int32_t* fromColumn, std::int32_t* toLine,
                                  std::int32_t* toColumn, std::int32_t mode) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  for (std::int32_t* p : {fromLine, fromColumn, toLine, toColumn})
    if (p) *p = 0;
  CKVTxTextCtl* t = r->textHost;
  std::int32_t column = 0;
  const std::int32_t line = caret_line(t, &column);
  if (line < 0) return -1;
  const std::int32_t caretLine = line + 1, caretColumn = column + 1;
  if (fromLine) *fromLine = caretLine;
  if (fromColumn) *fromColumn = caretColumn;
  if (mode == 2) return 1;
  const std::int32_t s = t->GetSelStart(), n = t->GetSelLength();
  const std::int32_t sl = t->GetLineFromChar(s);
  const std::int32_t startLine = sl + 1, startColumn = s - t->GetCharFromLine(sl) + 1;
  if (n == 0) return 1;
  const std::int32_t e = s + n - 1, el = t->GetLineFromChar(e);
  const std::int32_t endLine = el + 1, endColumn = e - t->GetCharFromLine(el) + 1;
  const bool caretAtStart = caretLine == startLine && caretColumn == startColumn;
  auto put = [](std::int32_t* a, std::int32_t* b, std::int32_t x, std::int32_t y) {
    if (a) *a = x;
    if (b) *b = y;
  };
  if (caretAtStart) {
    put(fromLine, fromColumn, endLine, endColumn);
    put(toLine, toColumn, startLine, startColumn);
  } else {
    put(fromLine, fromColumn, startLine, startColumn);
    put(toLine, toColumn, endLine, endColumn);
  }
  return 1;
}

RTC_API std::int32_t RTC_UNDOCanUndo(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  return r->textHost->GetCanUndo() != 0 ? 1 : 0;
}

RTC_API std::int32_t RTC_UNDOUndo(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  return rtc_undo(control, r) ? 1 : -1;
}

// An undo may bring back input fields that were deleted or take away some
// that were inserted: the name table is made again from the fields there
// are, as after a deletion.
bool rtc_undo(HWND control, RTCInstance* r) {
  CKVTxTextCtl* t = r->textHost;
  if (!t->Undo()) return false;
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  RTC_IFRebuild(control, 1, part == 1 || part == 4 ? 0 : 1);
  fields_updated(control, r);
  return true;
}

std::int32_t rtc_undo_kind(RTCInstance* r) {
  const std::int32_t k = static_cast<std::int16_t>(r->textHost->GetCanUndo());
  if ((k >= 0 && k <= 3) || (k >= 15 && k <= 21) || (k >= 28 && k <= 34)) return k;
  return 1000;
}
