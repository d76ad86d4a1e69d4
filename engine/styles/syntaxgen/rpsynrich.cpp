// The rich-text layouts: the document is typed into a hidden rich-text
// control through the clipboard, and the clipboard's earlier content is put
// back afterwards.
#include <cstring>
#include <string>
#include <vector>

#include "base/contracts/richtext.h"
#include "base/seams/seams.h"
#include "base/dbi/dbi.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/source/rpgenname.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"

namespace {

void* load_library() { return rpLoadRichTextLibrary(); }
void release_library(void* module) {
  if (module) kvp::dl::free_library(module);
}

const RPSynRichTextLibrary kLibraryDefaults = {RP_SYN_RICH_TEXT_LIBRARY(KV_SEAM_DEFAULT)};
RPSynRichTextLibrary g_library = kLibraryDefaults;
KV_SEAM_REGISTER(g_libraryRegistration, "rpSynSetRichTextLibrary", RP_SYN_RICH_TEXT_LIBRARY, g_library,
                 kLibraryDefaults);

// Messages of the rich-text control.
constexpr std::uint32_t kInsertField = 3006;
constexpr std::uint32_t kLineCount = 3007;
constexpr std::uint32_t kLineLength = 3008;
constexpr std::uint32_t kPaste = 3011;
constexpr std::uint32_t kGetText = 3048;
constexpr std::uint32_t kTextLength = 3049;
constexpr std::uint32_t kMoveTo = 3056;

// The clipboard's blocks by format, copied, so that they can be put back
// after the clipboard has carried the document's pieces.
struct SavedClipboard {
  std::vector<std::pair<std::uint32_t, std::vector<unsigned char>>> blocks;

  void Save() {
    if (!kvp::clip::open_clipboard(nullptr)) return;
    for (std::uint32_t f = kvp::clip::enum_clipboard_formats(0); f; f = kvp::clip::enum_clipboard_formats(f)) {
      // text in other code pages and bitmaps are made from the formats kept
      if (f == kvp::CF_TEXT || f == kvp::CF_OEMTEXT || f == kvp::CF_BITMAP) continue;
      kvp::HGLOBAL h = kvp::clip::get_clipboard_data(f);
      if (!h) continue;
      const std::size_t size = kvp::gmem::global_size(h);
      const auto* p = static_cast<const unsigned char*>(kvp::gmem::global_lock(h));
      if (!p) continue;
      blocks.emplace_back(f, std::vector<unsigned char>(p, p + size));
      kvp::gmem::global_unlock(h);
    }
    kvp::clip::close_clipboard();
  }
  void Restore() const {
    if (!kvp::clip::open_clipboard(nullptr)) return;
    kvp::clip::empty_clipboard();
    for (const auto& [format, bytes] : blocks) {
      kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
      if (!h) continue;
      if (void* p = kvp::gmem::global_lock(h)) {
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        kvp::gmem::global_unlock(h);
      }
      if (!kvp::clip::set_clipboard_data(format, h)) kvp::gmem::global_free(h);
    }
    kvp::clip::close_clipboard();
  }
};

bool put_text(const std::u16string& text) {
  if (!kvp::clip::open_clipboard(nullptr)) return false;
  kvp::clip::empty_clipboard();
  kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  bool ok = false;
  if (h) {
    if (void* p = kvp::gmem::global_lock(h)) {
      std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      kvp::gmem::global_unlock(h);
    }
    ok = kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, h) != nullptr;
    if (!ok) kvp::gmem::global_free(h);
  }
  kvp::clip::close_clipboard();
  return ok;
}

std::u16string upper(std::u16string s) {
  for (char16_t& c : s) c = kvstg_ansitoupper(c);
  return s;
}

struct Control {
  kvp::HWND window = nullptr;
  explicit Control(const RPSyntaxGenContext* g) {
    // The control reads its creation block as a whole record.
    RPRichTextOptions creation{};
    creation.wordWrap = creation.inputFieldsVisible = creation.inputFieldNamesVisible = creation.option30 = 1;
    creation.measure = g->units == 2 ? 1000 : 2540;
    window = kvp::usr::create_window(0, u"KVRICHTEXT", u"", kvp::WS_POPUP | kvp::WS_BORDER, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, &creation);
  }
  ~Control() {
    if (window) kvp::usr::destroy_window(window);
  }
  std::intptr_t Send(std::uint32_t message, std::uintptr_t w, std::intptr_t l) const {
    return kvp::usr::send_message(window, message, w, l);
  }
  void Paste(const std::u16string& text) const {
    if (put_text(text)) Send(kPaste, 0, 0);
  }
  // The document's text, or none when it is empty.
  char16_t* Text(RPSyntaxGenContext* g) const {
    const std::intptr_t length = Send(kTextLength, 0, 0);
    if (length < 1) return nullptr;
    auto* text = static_cast<char16_t*>(
        kvstg_alc(g->storage, static_cast<std::uint32_t>((length + 1) * sizeof(char16_t)), g->pool));
    if (!text) return nullptr;
    std::memset(text, 0, (length + 1) * sizeof(char16_t));
    Send(kGetText, static_cast<std::uintptr_t>(length + 1), reinterpret_cast<std::intptr_t>(text));
    text[length] = 0;
    return text;
  }
};

// The library for the time of one layout.
struct Library {
  void* module = nullptr;
  Library() : module(g_library.load ? g_library.load() : nullptr) {}
  ~Library() {
    if (module && g_library.release) g_library.release(module);
  }
};

const KvDbColumnDesc* sql_column(const RPSyntaxGenContext* g, std::int32_t i) { return g->sqlColumns[i]; }

std::u16string after_last_point(const char16_t* name) {
  std::u16string s = name ? name : u"";
  const std::size_t dot = s.rfind(u'.');
  return dot == std::u16string::npos ? s : s.substr(dot + 1);
}

// The library for the layout, the table section and the document.
bool table_and_document(RPSyntaxGenContext* g, std::int32_t (*section)(RPSyntaxGenContext*),
                        char16_t* (*build)(RPSyntaxGenContext*)) {
  Library library;
  if (!library.module || !section(g)) return false;
  if (char16_t* document = build(g)) {
    rpSynAppendAscii(g, "\r\ndetail(text=");
    rpSynAppendQuoted(g, document);
    rpSynAppendAscii(g, " )");
    kvstg_fee(g->storage, document);
  }
  return true;
}

}  // namespace

RPSynRichTextLibrary rpSynSetRichTextLibrary(RPSynRichTextLibrary library) {
  const RPSynRichTextLibrary previous = g_library;
  g_library = library.load ? library : kLibraryDefaults;
  return previous;
}

char16_t* rpSynBuildRichTextContent(RPSyntaxGenContext* g) {
  if (!g->desc) return nullptr;
  SavedClipboard saved;
  saved.Save();
  char16_t* text = nullptr;
  {
    Control control(g);
    if (control.window) {
      for (std::int32_t c = 0; c < g->desc->columnCount; ++c) {
        const RPSyntaxDescColumn& column = g->desc->columns[c];
        const std::u16string dbName(column.dbName);
        control.Send(kMoveTo, 0, c);
        control.Paste(rpSynWordCap(dbName) + u": ");
        control.Send(kMoveTo, dbName.size() + 14, c);
        const std::u16string field = upper(column.name[0] ? column.name : column.dbName);
        control.Send(kInsertField, 32, reinterpret_cast<std::intptr_t>(field.c_str()));
        control.Paste(u"\r\n");
      }
      text = control.Text(g);
    }
  }
  saved.Restore();
  return text;
}

char16_t* rpSynBuildRichTextFromCatalog(RPSyntaxGenContext* g) {
  SavedClipboard saved;
  saved.Save();
  char16_t* text = nullptr;
  {
    Control control(g);
    if (control.window) {
      for (std::int32_t c = 0; c < g->columnCount; ++c) {
        const KvDbColumnDesc* column = sql_column(g, c);
        const std::intptr_t lines = control.Send(kLineCount, 0, 0);
        const std::intptr_t last = lines > 0 ? lines - 1 : 0;
        const std::intptr_t before = control.Send(kLineLength, static_cast<std::uintptr_t>(last), 0);
        control.Send(kMoveTo, static_cast<std::uintptr_t>(before), last);
        const std::u16string label = column->label && *column->label
                                         ? std::u16string(column->label) + u" "
                                         : rpSynWordCap(after_last_point(column->name)) + u": ";
        control.Paste(label);
        // the field goes at the end of what the paste added
        const std::intptr_t after = control.Send(kLineLength, static_cast<std::uintptr_t>(last), 0);
        control.Send(kMoveTo, static_cast<std::uintptr_t>(after), last);
        char16_t* name = rpGenTableName(g->storage, g->pool, 0, -1, 1, column, g->tableCount, 0, c + 1);
        const std::u16string field = name ? std::u16string(name) : std::u16string();
        if (name) kvstg_fee(g->storage, name);
        control.Send(kInsertField, 32, reinterpret_cast<std::intptr_t>(field.c_str()));
        control.Paste(u"\r\n");
      }
      text = control.Text(g);
    }
  }
  saved.Restore();
  return text;
}

std::int32_t rpSynLayoutRichText(RPSyntaxGenContext* g) {
  if (!table_and_document(g, rpSynWriteTableSection, rpSynBuildRichTextContent)) return 0;
  std::int32_t id = 0;
  for (std::int32_t c = 0; c < g->columnCount; ++c) {
    const RPSyntaxDescColumn& column = g->desc->columns[c];
    const bool computed = column.compute != nullptr;
    rpSynAppendAscii(g, "\r\ncolumn(name=");
    rpSynAppend(g, column.name);
    if (!computed) rpSynAppendf(g, " id=%d", ++id);
    rpSynAppendf(g,
                 " visible=\"1\" lineremove=no multiline=no width.autosize=yes width=\"0\" "
                 "alignment=\"0\" tabsequence=%d )",
                 !computed && !g->reportOnly ? 1 : 0);
  }
  return 1;
}

std::int32_t rpSynSQLLayoutRichText(RPSyntaxGenContext* g) {
  if (!table_and_document(g, rpSynSQLTableSection, rpSynBuildRichTextFromCatalog)) return 0;
  for (std::int32_t c = 0; c < g->columnCount; ++c) {
    const KvDbColumnDesc* column = sql_column(g, c);
    char16_t* name = rpGenTableName(g->storage, g->pool, 0, -1, 1, column, g->tableCount, 0, c + 1);
    rpSynAppendAscii(g, "\r\ncolumn(name=");
    if (name) {
      rpSynAppend(g, name);
      kvstg_fee(g->storage, name);
    }
    const bool editable = g->updatable && !column->identity && column->type != 18;
    rpSynAppendf(g,
                 " id=%d visible=\"1\" lineremove=no multiline=no width.autosize=yes width=\"0\" alignment=\"0\" "
                 "tabsequence=%d",
                 c + 1, editable ? 1 : 0);
    if (column->format && *column->format) {
      rpSynAppendAscii(g, " format=");
      rpSynAppendQuoted(g, column->format);
    }
    rpSynAppendAscii(g, " )");
  }
  return 1;
}
