// A graph's data imported through the report importers run without a
// report: each source row a data item of the graph. It lies over both the
// graph and the importers.
#include "engine/graph/bgrfile.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/contracts/rpimportrequest.h"
#include "base/contracts/values.h"
#include "engine/graph/bgrgraph.h"
#include "engine/saveas/rpimportdata.h"
#include "platform/ui/input.h"
#include "platform/user/user.h"

namespace {

using I32 = std::int32_t;

constexpr std::size_t kNameRoom = 256;  // a series name: 255 units and the terminator
constexpr char16_t kEndOfFile = 26;

// The wait cursor while the import runs.
class WaitCursor {
 public:
  WaitCursor() : previous_(kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT))) {
    kvp::usr::show_cursor(true);
  }
  ~WaitCursor() {
    kvp::usr::show_cursor(false);
    kvp::usr::set_cursor(previous_);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  kvp::HCURSOR previous_;
};

bool same_no_case(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && rpImportSameNoCase(std::u16string(a).c_str(), b);
}

enum class Reader { Text, Dbase, Xml };

// The importer of the request's flags (which the extension may complete);
// -3 or -8 when there is none.
I32 choose_importer(RPImportRequest* q, Reader* reader) {
  const auto flags = static_cast<std::uint16_t>(q->sourceKind);
  *reader = Reader::Text;
  if (flags & (RP_IMPORT_TEXT | RP_IMPORT_CSV)) return 0;
  if (flags & RP_IMPORT_XML) return *reader = Reader::Xml, 0;
  if (flags & RP_IMPORT_DBASE) return *reader = Reader::Dbase, 0;
  const std::uint16_t source = flags & 0xFF;
  if (source == RP_IMPORT_CLIPBOARD || source == RP_IMPORT_STRING || source == RP_IMPORT_FILE) return 0;
  if (source != RP_IMPORT_FILE_BY_EXTENSION) return -3;
  const std::u16string name = q->source ? q->source : u"";
  const std::size_t dot = name.rfind(u'.');
  const std::u16string_view extension =
      dot == std::u16string::npos ? std::u16string_view() : std::u16string_view(name).substr(dot);
  if (same_no_case(extension, u".txt"))
    q->sourceKind = RP_IMPORT_TEXT | RP_IMPORT_FILE;
  else if (same_no_case(extension, u".csv"))
    q->sourceKind = RP_IMPORT_CSV | RP_IMPORT_FILE;
  else if (same_no_case(extension, u".dbf"))
    return q->sourceKind = RP_IMPORT_DBASE | RP_IMPORT_FILE, *reader = Reader::Dbase, 0;
  else if (same_no_case(extension, u".xml"))
    return q->sourceKind = RP_IMPORT_XML | RP_IMPORT_FILE, *reader = Reader::Xml, 0;
  else
    return -8;
  return 0;
}

// The script record of a value as the item operations take it.
struct Record {
  OT_DATA_NODE node{};
  double number = 0;
  SHTime time{};
};
bool record_of(BGRValue* v, Record* r) {
  switch (v->Kind()) {
    case BGR_NUMBER:
      v->GetNumber(&r->number);
      r->node = OT_DATA_NODE{ot_word(&r->number), OT_STORE_POINTER, OT_DOUBLE};
      return true;
    case BGR_STRING: {
      const char16_t* t = nullptr;
      if (v->GetText(&t) != 0 || !t) return false;
      r->node = OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, OT_STRING};
      return true;
    }
    default:
      v->GetDateTime(&r->time);
      r->node = OT_DATA_NODE{ot_word(&r->time), OT_STORE_POINTER,
                             static_cast<std::uint16_t>(v->Kind() == BGR_DATE   ? OT_DATE
                                                        : v->Kind() == BGR_TIME ? OT_TIME
                                                                                : OT_DATETIME)};
      return true;
  }
}

// One row of the source: series, category and value. 0, or the code.
I32 import_row(BGRGraph* g, RPImportData& in, bool* ended) {
  if (const I32 skipped = in.SkipLeadingColumns()) return skipped;
  char16_t* field = nullptr;
  if (const I32 read = in.NextField(&field)) return read;
  char16_t name[kNameRoom] = {};
  if (field) {
    std::u16string_view text(field);
    text = text.substr(0, kNameRoom - 1);
    std::copy(text.begin(), text.end(), name);
    kvstg_fee(in.storage, field);
  }
  if (name[0] == kEndOfFile) {
    *ended = true;
    return 0;
  }
  I32 series = g->FindSeries(name);
  if (series < 1) series = g->CreateSeries(name, g->SeriesCount() + 1);
  BGRSeries* s = series >= 1 ? g->Series(series) : nullptr;
  if (!s) return -4;

  // The category, then the value, as their axes' data types.
  BGRValue* values[2] = {};
  const I32 axes[2] = {BGR_AXIS_CATEGORY, BGR_AXIS_VALUE};
  I32 answer = 0;
  for (int i = 0; i < 2 && answer == 0; ++i) {
    char16_t* text = nullptr;
    const I32 read = in.NextField(&text);
    if (read && read != RP_IMPORT_NO_SOURCE) {
      answer = read;
    } else if (!text || bgrValueFromText(g, s->attr, text, g->axes[axes[i]]->dataType, &values[i]) != 0) {
      answer = -2;
    }
    if (text) kvstg_fee(in.storage, text);
  }
  Record records[2];
  if (answer == 0 && !(record_of(values[0], &records[0]) && record_of(values[1], &records[1]))) answer = -2;
  if (answer == 0) {
    const OT_DATA_NODE nodes[2] = {records[0].node, records[1].node};
    const I32 placed = bgrInsertItemScript(g, series, 0, nodes, 2);
    answer = placed >= 0 ? 0 : placed == -1 || placed == -2 ? -4 : -2;
  }
  for (BGRValue* v : values) bgrDelete(v);
  return answer;
}

}  // namespace

I32 bgrImport(BGRGraph* g, BGRImportRequest* request) {
  if (!g || !request) return -1;
  WaitCursor wait;
  request->engine2 = 1;
  request->engine1 = static_cast<std::int16_t>(request->argument3 <= 1 ? 3 : request->argument3 + 2);
  RPImportRequest q{request->source,    request->kindAndFormat, request->argument1, request->argument2,
                    request->argument3, request->engine1,       request->engine2};
  Reader reader = Reader::Text;
  if (const I32 refused = choose_importer(&q, &reader)) return refused;
  std::unique_ptr<RPImportData> in;
  if (reader == Reader::Dbase)
    in = std::make_unique<RPImportDataDBF>(nullptr, g->storage, g->pool, &q);
  else if (reader == Reader::Xml)
    in = std::make_unique<RPImportDataXML>(nullptr, g->storage, g->pool, &q);
  else
    in = std::make_unique<RPImportDataTXT>(nullptr, g->storage, g->pool, &q);
  if (const I32 opened = in->Open()) return opened;
  const std::int64_t rows = static_cast<std::int64_t>(in->endRow) - in->startRow + 1;
  I32 count = 0;
  I32 answer = 0;
  bool ended = false;
  while (count < rows) {
    if ((answer = import_row(g, *in, &ended)) != 0 || ended) break;
    ++count;
    if ((answer = in->NextRow()) != 0) break;
  }
  in->Close();
  if (count > 0) g->Touch();
  return answer == 0 || answer == RP_IMPORT_NO_ROWS ? count : answer;
}
