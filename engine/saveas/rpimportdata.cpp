#include "engine/saveas/rpimportdata.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/contracts/rpimportrequest.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvtext.h"
#include "base/textfile/textfile.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rpaccept.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/util/rplayout.h"
#include "platform/clipboard/clipboard.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr char16_t kQuote = u'"';
constexpr char16_t kByteOrderMark = 0xFEFF;

// Chunks of a text file, in characters, and the growth of the text block.
constexpr std::uint32_t kChunkUnits = 64000;
constexpr std::uint32_t kFirstBlockBytes = 128002;
constexpr std::uint32_t kGrowthBytes = 128000;

// Message 95, "Item validation error on IMPORT. Continue IMPORT?", and the
// report's error caption, message 159.
constexpr std::int32_t kMsgValidation = 95;
constexpr std::int32_t kMsgTitle = 159;
// What a rich-text report's window is told after an import.
constexpr std::uint32_t kRichTextImported = 3051;

bool is_line_end(char16_t c) { return c == kCR || c == kLF; }

// The end of an unquoted field: its separator, a line end or the end of the
// text. Most characters lie above CR and are told apart by one comparison.
const char16_t* field_end(const char16_t* p, char16_t separator) {
  for (char16_t c = *p;; c = *++p)
    if (c > kCR ? c == separator : c == 0 || c == kCR || c == kLF || c == separator) return p;
}

bool query_mode(const RPInstance* r) { return (r->stateFlags & RP_STATE_QUERYMODE) != 0; }

// XML values are read in the neutral form (a decimal point) unless
// "KV_XML_IMPORT_REGIONAL" is the number 1.
bool xml_regional() {
  const char* value = kvp::kernel::get_env8("KV_XML_IMPORT_REGIONAL");
  int n = 0;
  return value && std::sscanf(value, "%d", &n) == 1 && n == 1;
}

}  // namespace

bool rpImportSameNoCase(const char16_t* a, std::u16string_view b) { return kvshared::text::same_ascii_nocase(a, b); }

bool rpIsImportableColumn(const RPDataTable* t, std::int32_t column) {
  if (!t || !t->IsValidColumn(column)) return false;
  const RPColumnInfo& c = t->columns[column];
  return !c.compute && c.type != RP_TYPE_BLOB && !(c.flags2 & RP_COLUMN_FREE);
}

std::int32_t rpCountImportableColumns(const RPInstance* r) {
  if (!r) return 3;
  const RPDataTable* t = r->dataTable;
  std::int32_t n = 0;
  for (std::int32_t c = 1; t && c < t->columnCount; ++c)
    if (rpIsImportableColumn(t, c)) ++n;
  return n;
}

const char16_t* rpImportFindLineEnd(const char16_t* text) {
  if (!text || !text[0]) return nullptr;
  while (*text && !is_line_end(*text)) ++text;
  return text;
}

// ---------------------------------------------------------------- the base

RPImportData::RPImportData(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool,
                           const RPImportRequest* q)
    : instance(instance), storage(storage), pool(pool) {
  const std::uint16_t flags = static_cast<std::uint16_t>(q->sourceKind);
  ask = instance && !(instance->optionFlags & RP_OPTION_NOUSERPROMPT) ? 1 : 0;
  source = q->source;
  if ((flags & RP_IMPORT_STRING) && !(flags & RP_IMPORT_FILE) && source && source[0] == kByteOrderMark) ++source;
  sourceKind = (flags & RP_IMPORT_FILE) ? 8 : (flags & RP_IMPORT_STRING) ? 2 : (flags & RP_IMPORT_CLIPBOARD) ? 1 : 128;
  // Rows count from 1: a first row below it is the first.
  startRow = q->firstRow < 1 ? 1 : q->firstRow;
  endRow = q->lastRow < 1 ? 0x7FFFFFFF : q->lastRow;
  importableColumns = static_cast<std::int16_t>(rpCountImportableColumns(instance));
  startColumn = q->firstColumn < 1 ? 1 : q->firstColumn;
  destinationColumn = q->firstReportColumn < 1 ? 1 : q->firstReportColumn;
  const std::int32_t widest = startColumn - destinationColumn + importableColumns;
  endColumn = q->lastColumn < 1 || q->lastColumn > widest ? static_cast<std::int16_t>(widest + 1) : q->lastColumn;
  currentRow = startRow;
  const bool csv = (flags & RP_IMPORT_CSV) != 0;
  separator = csv ? u',' : u'\t';
  format = csv ? RP_IMPORT_FORMAT_CSV : (flags & RP_IMPORT_XML) ? RP_IMPORT_FORMAT_XML : RP_IMPORT_FORMAT_TEXT;
}

std::int32_t RPImportData::NextColumn(std::int32_t* column) {
  *column = *column == 0 ? destinationColumn : *column + 1;
  return 0;
}

char16_t* RPImportData::Copy(const char16_t* from, std::size_t units) {
  if (units > (0xFFFFFFFFu / sizeof(char16_t)) - 1) return nullptr;
  auto* t = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((units + 1) * sizeof(char16_t)), pool));
  if (!t) return nullptr;
  if (units) std::memcpy(t, from, units * sizeof(char16_t));
  t[units] = 0;
  return t;
}

void RPImportData::FreeText(char16_t* text) {
  if (text) kvstg_fee(storage, text);
}

std::int32_t RPImportData::NextField(char16_t** text) {
  if (text) *text = nullptr;
  if (!cursor || !*cursor || is_line_end(*cursor)) return text ? RP_IMPORT_NO_SOURCE : 0;
  const char16_t* p = cursor;
  const char16_t* from = p;
  std::size_t units = 0;
  bool doubled = false;  // the field holds doubled quotes, each one quote of its text
  if (*p == kQuote && (format == RP_IMPORT_FORMAT_TEXT || format == RP_IMPORT_FORMAT_CSV)) {
    // Quoted: to the next quote that is not doubled, across line ends.
    from = ++p;
    for (; *p; ++p) {
      if (*p != kQuote) continue;
      if (p[1] != kQuote) break;
      doubled = true;
      ++p;
    }
    units = static_cast<std::size_t>(p - from);
    if (*p) ++p;  // the closing quote
    p = field_end(p, separator);
  } else {
    p = field_end(p, separator);
    units = static_cast<std::size_t>(p - from);
  }
  if (*p == separator) ++p;
  cursor = p;
  if (!text) return 0;
  // The field is copied straight from the text; doubled quotes are then
  // made single in the copy (every quote of a quoted field's content is
  // one of a pair).
  char16_t* copy = Copy(from, units);
  if (!copy) return RP_IMPORT_NO_MEMORY;
  if (doubled) {
    char16_t* to = copy;
    for (const char16_t* at = copy; *at; ++at) {
      *to++ = *at;
      if (*at == kQuote && at[1] == kQuote) ++at;
    }
    *to = 0;
  }
  *text = copy;
  return 0;
}

bool RPImportData::SkipLine() {
  if (!cursor) return false;
  // The fields the row has left go first, field by field: a quoted one
  // may hold line ends that do not end the row.
  if (format == RP_IMPORT_FORMAT_TEXT || format == RP_IMPORT_FORMAT_CSV)
    while (*cursor && !is_line_end(*cursor)) RPImportData::NextField(nullptr);
  const char16_t* p = rpImportFindLineEnd(cursor);
  if (!p) p = cursor;
  if (*p == kCR) ++p;
  if (*p == kLF) ++p;
  cursor = *p ? p : nullptr;
  return cursor != nullptr;
}

std::int32_t RPImportData::NextRow() {
  if (!cursor) return RP_IMPORT_NO_ROWS;
  return SkipLine() ? 0 : RP_IMPORT_NO_ROWS;
}

std::int32_t RPImportData::SkipLeadingColumns() {
  for (std::int32_t i = 1; i < startColumn; ++i) {
    const std::int32_t answer = NextField(nullptr);
    if (answer == RP_IMPORT_NO_SOURCE) return 0;
    if (answer) return answer;
  }
  return 0;
}

std::int32_t RPImportData::SkipToStartRow() {
  for (std::int32_t i = 1; i < startRow && cursor; ++i) SkipLine();
  if (!cursor || !*cursor) return RP_IMPORT_NO_ROWS;
  if (is_line_end(cursor[0]) && !cursor[1]) return RP_IMPORT_NO_ROWS;
  return 0;
}

// ---------------------------------------------------------------- the pipeline

// The data value of a display value of the code table, or none.
const char16_t* RPImportData::CodedValue(const RPCodeTable* codes, const char16_t* text) {
  for (std::uint16_t i = 0; codes && text && i < codes->count; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    if (e.display && std::u16string_view(e.display) == text) return e.data ? e.data : e.display;
  }
  return nullptr;
}

// After a refused value: whether the user goes on (the column keeps its
// initial value). Only asked where the report may ask.
bool RPImportData::ContinueAfterRefusal() {
  RPInstance* r = instance;
  if (!ask) return false;
  char16_t* message = rpLoadMessage(r->storage, r->pool, kMsgValidation);
  char16_t* title = r->messageTitle ? nullptr : rpLoadMessage(r->storage, r->pool, kMsgTitle);
  const std::int32_t answer =
      rpDataServices().MessageBox(r, message ? message : u"", r->messageTitle ? r->messageTitle : title,
                                  kvp::MB_YESNO | kvp::MB_ICONQUESTION | kvp::MB_TASKMODAL);
  // A script run while the box was up may have destroyed the report: its
  // texts went with its pool.
  if (!rpLiveContains(r)) return false;
  if (message) kvstg_fee(r->storage, message);
  if (title) kvstg_fee(r->storage, title);
  return answer == kvp::IDYES;
}

std::int32_t RPImportData::Run() {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !r->dataTable->primaryBuffer) return RP_IMPORT_BAD_ARGUMENT;
  if (const std::int32_t opened = Open()) return opened;
  const bool wasEmpty = r->dataTable->primaryBuffer->rowCount == 0;
  bool normal = false;
  const std::int32_t answer = Rows(&normal);
  Close();
  if (!rpLiveContains(r)) return -1;
  Refresh(wasEmpty);
  if (!normal) return answer;
  if (r->processing == RP_STYLE_RICHTEXT && r->window)
    kvp::usr::send_message(static_cast<kvp::HWND>(r->window), kRichTextImported, 0, 0);
  return answer;
}

// The rows of the source; *normal when the source ended (or the end row was
// reached) rather than an error: the rows taken. Otherwise the code.
std::int32_t RPImportData::Rows(bool* normal) {
  RPInstance* r = instance;
  RPDataTable* t = r->dataTable;
  const bool query = query_mode(r);
  std::int32_t taken = 0;
  std::int32_t answer = 0;
  currentRow = startRow - 1;
  while (currentRow < endRow) {
    ++currentRow;
    RPDataBuffer* b = t->primaryBuffer;
    std::int32_t target = 0;
    if (query) {
      target = currentRow - 1;
      if (!r->report || target >= r->report->CountCriteriaRows()) break;
    } else {
      target = tblSetInitialValues(r, RP_BUFFER_PRIMARY);
      if (target < 0) return RP_IMPORT_NO_MEMORY;
    }
    if ((answer = SkipLeadingColumns()) != 0) return answer;
    if (startColumn <= endColumn) {
      std::int32_t column = 0;
      std::int32_t field = startColumn;
      for (bool first = true;; first = false) {
        if (NextColumn(&column) == RP_IMPORT_END_OF_ROW && !first) break;
        while (column >= 1 && column < t->columnCount && !rpIsImportableColumn(t, column)) NextColumn(&column);
        if (column < 1 || column >= t->columnCount) break;
        char16_t* text = nullptr;
        answer = NextField(&text);
        if (answer == RP_IMPORT_NO_SOURCE) {
          answer = 0;
          break;
        }
        if (answer) return answer;
        bool isNull = false;
        if (text && !text[0]) {
          FreeText(text);
          text = nullptr;
        } else if (const char16_t* data = CodedValue(t->columns[column].codeTable, text)) {
          // A display value stands for its data value ("null!": null).
          FreeText(text);
          isNull = rpImportSameNoCase(data, u"null!");
          text = isNull ? nullptr : Copy(data, std::char_traits<char16_t>::length(data));
          if (!text && !isNull) return RP_IMPORT_NO_MEMORY;
        }
        if (text || isNull) {
          const std::int32_t savedRow = t->currentRow;
          const std::int16_t savedColumn = t->currentColumn;
          t->currentRow = target;
          t->currentColumn = static_cast<std::int16_t>(column);
          bool refused = false;
          if (query) {
            refused = t->tableObject && t->tableObject->SetItemText(isNull ? u"null!" : text, column, target, 0) == 0;
            FreeText(text);
          } else {
            std::int32_t status = 1;
            const std::int32_t neutral =
                format == RP_IMPORT_FORMAT_DBASE || (format == RP_IMPORT_FORMAT_XML && !xml_regional()) ? 1 : 0;
            // The text is the conversion's (consumed).
            void* value = tblSetItemFromText(r, text, target, column, nullptr, &status, neutral);
            refused = status == 0;
            if (!refused && (value || isNull) && !b->ReplaceItem(target, column, value) && value)
              tblFreeItem(r, column, RP_STORAGE_MEMORY, value);
            if (refused && value) tblFreeItem(r, column, RP_STORAGE_MEMORY, value);
          }
          if (!rpLiveContains(r)) return -1;
          t->currentRow = savedRow;
          t->currentColumn = savedColumn;
          if (refused) {
            const bool goOn = ContinueAfterRefusal();
            if (!rpLiveContains(r)) return -1;
            if (!goOn) {
              if (!query) b->Header(target)->status |= RP_ROW_NEW | RP_ROW_MODIFIED;
              return RP_IMPORT_NOT_VALID;
            }
          }
        }
        if (++field > endColumn) break;
      }
    }
    if (!query) b->Header(target)->status |= RP_ROW_NEW | RP_ROW_MODIFIED;
    t->flags |= RP_TABLE_POSITIONS_STALE;
    ++taken;
    if ((answer = NextRow()) != 0) break;
  }
  *normal = answer == 0 || answer == RP_IMPORT_NO_ROWS;
  return *normal ? taken : answer;
}

bool RPImportData::Lost() const { return instance && !rpLiveContains(instance); }

// The report after its rows changed: sorted again when it has groups, laid
// out, its visible rows and bars updated and its sharers told; the rows'
// drawn graphs dropped.
void RPImportData::Refresh(bool wasEmpty) {
  (void)wasEmpty;
  RPInstance* r = instance;
  RPRowpane* report = r->report;
  if (!report) return;
  if (!query_mode(r)) {
    if (r->stateFlags & RP_STATE_GRAPHS_CACHED) report->DestroyGraphCaches(0);
    if (report->firstGroup) report->Sort();
    if (!rpLiveContains(r)) return;
    rpDataServices().Refresh(r);
    if (!rpLiveContains(r)) return;
    rpDataServices().RowsToSharers(r);
    return;
  }
  rpUpdateVisibleRows(r);
  report->UpdateScrollBars();
}

// ---------------------------------------------------------------- the text importer

RPImportDataTXT::~RPImportDataTXT() { Close(); }

std::int32_t RPImportDataTXT::Open() {
  if (startColumn > endColumn || startRow > endRow) return RP_IMPORT_BAD_ARGUMENT;
  std::int32_t read = 0;
  switch (sourceKind) {
    case 1: read = rpImportReadClipboard(this); break;
    case 2:
      // The caller's text, not copied: it lives until the import ends.
      cursor = source;
      break;
    case 8: read = rpImportReadTextFile(this); break;
    default: return RP_IMPORT_BAD_ARGUMENT;
  }
  if (read) return read;
  return SkipToStartRow();
}

std::int32_t RPImportDataTXT::Close() {
  if (textBlock && sourceKind != 2 && !Lost()) FreeText(textBlock);
  textBlock = nullptr;
  cursor = nullptr;
  return 0;
}

std::int32_t rpImportReadTextFile(RPImportData* d) {
  const std::u16string_view name = d->source ? std::u16string_view(d->source) : std::u16string_view();
  const kvp::HFILE file = name.empty() ? kvp::INVALID_HANDLE_VALUE
                                       : kvp::file::create_file(name, kvp::GENERIC_READ,
                                                                kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                                                kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (file == kvp::INVALID_HANDLE_VALUE) return RP_IMPORT_NO_SOURCE;
  auto* block = static_cast<char16_t*>(kvstg_alc(d->storage, kFirstBlockBytes, d->pool));
  auto* chunk = block ? static_cast<char16_t*>(kvstg_alc(d->storage, kChunkUnits * 2, d->pool)) : nullptr;
  if (!block || !chunk) {
    if (block) kvstg_fee(d->storage, block);
    kvp::file::close_handle(file);
    return RP_IMPORT_NO_MEMORY;
  }
  // The encoding is recognised from the start of the file; line ends stay.
  OS_TEXT_FLAGS flags = OS_TEXT_KEEP_LINEENDS;
  std::uint32_t total = 0;
  std::uint32_t capacity = kFirstBlockBytes / 2;  // units, the terminator's included
  std::int32_t result = 0;
  for (bool first = true;; first = false) {
    const std::int32_t got = osTextFileRead32(d->storage, d->pool, file, &chunk, kChunkUnits, 1, &flags, 1);
    if (got <= 0) {
      if (first) result = RP_IMPORT_NO_SOURCE;
      break;
    }
    const auto n = static_cast<std::uint32_t>(got);
    if (total + n + 1 > capacity) {
      const std::uint32_t grown = capacity * 2 + kGrowthBytes;
      auto* bigger = grown / 2 > capacity ? static_cast<char16_t*>(kvstg_realc(d->storage, block, grown, d->pool)) : nullptr;
      if (!bigger) {
        result = RP_IMPORT_NO_MEMORY;  // what was read is kept
        break;
      }
      block = bigger;
      capacity = grown / 2;
    }
    std::memcpy(block + total, chunk, n * sizeof(char16_t));
    total += n;
  }
  kvstg_fee(d->storage, chunk);
  kvp::file::close_handle(file);
  if (result == RP_IMPORT_NO_SOURCE) {
    kvstg_fee(d->storage, block);
    return result;
  }
  block[total] = 0;
  d->textBlock = block;
  d->cursor = block;
  return result;
}

std::int32_t rpImportReadClipboard(RPImportData* d) {
  if (!kvp::clip::is_clipboard_format_available(kvp::CF_UNICODETEXT)) return RP_IMPORT_NO_SOURCE;
  if (!kvp::clip::open_clipboard(nullptr)) return RP_IMPORT_NO_SOURCE;
  std::int32_t result = RP_IMPORT_NO_SOURCE;
  if (kvp::HGLOBAL data = kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT)) {
    const std::size_t bytes = kvp::gmem::global_size(data);
    if (const auto* text = static_cast<const char16_t*>(kvp::gmem::global_lock(data))) {
      // The text ends at its terminator or at the end of the block.
      std::size_t n = 0;
      const std::size_t units = bytes / sizeof(char16_t);
      while (n < units && text[n]) ++n;
      const std::size_t skip = n && text[0] == kByteOrderMark ? 1 : 0;
      auto* copy = static_cast<char16_t*>(
          kvstg_alc(d->storage, static_cast<std::uint32_t>((n - skip + 1) * sizeof(char16_t)), d->pool));
      if (copy) {
        std::memcpy(copy, text + skip, (n - skip) * sizeof(char16_t));
        copy[n - skip] = 0;
        d->textBlock = copy;
        d->cursor = copy;
        result = 0;
      }
      kvp::gmem::global_unlock(data);
    }
  }
  kvp::clip::close_clipboard();
  return result;
}
