// The records of the syntax information interface that describe the report
// as a whole: the data-source record (sort, arguments, statement, update
// settings, stored rows, methods) and the report record.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/containers/shlist.h"
#include "base/decimal/shdec.h"
#include "base/format/shformat.h"
#include "base/render/realtext.h"
#include "engine/api/rpinfosession.h"
#include "engine/definition/info/rpinfowrite.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpdatasection.h"
#include "engine/definition/rphtmltable.h"
#include "engine/definition/rpviewport.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpexpr.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpxhtmlgen.h"

// The XML import list is the XML save's; a build without it has no trace.
#pragma weak rpXMLImportTrace

namespace {

using rpinfo::RecordWriter;

// Gives the offset of a named field of the table record, so rpInfoTable writes fields by name and
// the layout stays in rpInfoTableFields.
constexpr std::uint32_t tab(std::string_view name) { return rpinfo::at(rpInfoTableFields, name); }

using rpinfo::session_block;

// The block takes the text and its terminator at two bytes a unit, so three characters need 8
// bytes. An empty text still gets a block that holds just the terminator; null comes back when no
// block could be had, and callers pass that on as a null address.
char16_t* session_text(RPInfoSession* s, const std::u16string& text) {
  auto* out = reinterpret_cast<char16_t*>(session_block(s, static_cast<std::uint32_t>((text.size() + 1) * 2)));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
  return out;
}

// The table's sort keys (orders 1 and 3 descend); none without keys.
std::uint8_t* sort_array(RPInfoSession* s, const RPSortKeys* keys) {
  if (!keys || !keys->keys) return nullptr;
  return rpinfo::sort_array(s, keys->count, [&](std::uint16_t i) {
    // The low bit carries the direction, so orders 1 and 3 give true and orders 0 and 2 give
    // false.
    return std::pair<const RPAttrValue*, bool>{keys->keys[i].expression, (keys->keys[i].order & 1) != 0};
  });
}

// The type code of an argument: 1 number, 3 string, 5 datetime, 7 date,
// 9 time, 11 decimal, one more for a list; 0 for another type.
std::uint8_t argument_code(const RPArgument& a) {
  // The scalar codes are odd, which leaves the even number above each one free for its list form:
  // a decimal is 11 and a decimal list 11 + 1 = 12.
  std::uint8_t code = 0;
  switch (a.type) {
    case RP_ARGTYPE_NUMBER: code = 1; break;
    case RP_ARGTYPE_STRING: code = 3; break;
    case RP_ARGTYPE_DATETIME: code = 5; break;
    case RP_ARGTYPE_DATE: code = 7; break;
    case RP_ARGTYPE_TIME: code = 9; break;
    case RP_ARGTYPE_DECIMAL: code = 11; break;
    // Returning at once keeps a list of an unlisted type at 0; falling through to the list step
    // would make it 1, the code of a plain number.
    default: return 0;
  }
  return static_cast<std::uint8_t>(code + (a.isList ? 1 : 0));
}

// A text into a zero-filled field of units, cut to leave its terminator.
void put_chars(std::uint8_t* at, std::uint32_t units, const char16_t* text) {
  // The test on i + 1 holds the last unit back, so a field of 4 units takes at most 3 characters.
  // The terminator is not written here but is the zero already in the field, which is why the
  // field must be cleared beforehand. A null text leaves the field as it was.
  for (std::uint32_t i = 0; text && i + 1 < units && text[i]; ++i) {
    // Units go in byte by byte, low byte first, so the field needs no particular alignment inside
    // its record.
    at[2 * i] = static_cast<std::uint8_t>(text[i]);
    at[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
}

// Builds one block with a 4-byte header followed by fixed-size records, so record i starts at 4 +
// i * RP_INFO_ARGUMENT_SIZE. A missing or empty list gives null rather than a block with a zero
// count.
std::uint8_t* argument_array(RPInfoSession* s, const RPArgumentList* list) {
  if (!list || !list->count || !list->entries) return nullptr;
  std::uint8_t* array = session_block(s, 4 + list->count * RP_INFO_ARGUMENT_SIZE);
  if (!array) return nullptr;
  RecordWriter w(array);
  // The same count fills both 16-bit words of the header, at bytes 0 and 2.
  w.U16(0, list->count);
  w.U16(2, list->count);
  for (std::uint16_t i = 0; i < list->count; ++i) {
    std::uint8_t* rec = array + 4 + i * RP_INFO_ARGUMENT_SIZE;
    const RPArgument& a = list->entries[i];
    // The offset is looked up by name but the width by position, so entries 0 and 2 of
    // rpInfoArgumentFields have to stay the name and the text. Reordering that table without
    // changing the indexes here would cut the texts to the wrong length.
    put_chars(rec + rpinfo::at(rpInfoArgumentFields, "name"), rpInfoArgumentFields[0].units, a.name);
    rec[rpinfo::at(rpInfoArgumentFields, "type")] = argument_code(a);
    put_chars(rec + rpinfo::at(rpInfoArgumentFields, "text"), rpInfoArgumentFields[2].units, a.text);
  }
  return array;
}

// The stored statement with each marker replaced by the text of the next
// statement part.
char16_t* select_text(RPInfoSession* s, const RPDataTable* t) {
  // Walks the statement once and uses next as the cursor into the parts: with parts x and y, a
  // statement of a, marker, b, marker becomes axby. The statement itself must not be null, which
  // rpInfoTable checks before it calls.
  const RPBindVariableList* parts = t->bindVariables;
  std::u16string out;
  std::uint16_t next = 0;
  for (const char16_t* p = t->retrieveText; *p; ++p) {
    // Once the parts have run out, or when there are none, a marker fails this test and is copied
    // like any other character.
    if (*p == RP_BIND_MARKER && parts && parts->entries && next < parts->count) {
      // A part without text still uses up its marker and its place in the list, so the markers
      // after it keep their own parts.
      if (const char16_t* part = parts->entries[next++].text) out += part;
    } else {
      out += *p;
    }
  }
  return session_text(s, out);
}

// "[general]" compiled for the numeric formatters.
const char16_t* general_mask() {
  // The mask is compiled in the constructor of a function-local static, so the work is done once,
  // on the first call, and later calls return the same units.
  static const struct Mask {
    char16_t units[64] = {};
    Mask() {
      // A mask that fails to compile is cut to an empty string, so the formatters do not get
      // half-written units.
      if (shformatCmplNumericMask(units, u"[general]", 64) != SHFORMAT_OK) units[0] = 0;
    }
  } mask;
  return mask.units;
}

// Each byte becomes one unit with no decoding, which suits plain ASCII such as the date and time
// texts put_item passes in.
std::u16string widen(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// One item of the stored rows' text; a null item is "null " and every other
// is followed by ", ".
void put_item(std::u16string& out, const RPColumnInfo& column, const void* item) {
  // The early return skips the separator at the end, so the strings a, null and b come out as "a",
  // null "b", with no comma behind the null.
  if (!item) {
    out += u"null ";
    return;
  }
  char text[96] = {};
  char16_t number[64] = {};
  // The column's type alone says how the untyped item is to be read. Fixed-size values are copied
  // out with memcpy, which asks nothing of the item's alignment; a wrong type here would read the
  // wrong number of bytes.
  switch (column.type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP:
      out += u'"';
      for (const auto* p = static_cast<const char16_t*>(item); *p; ++p) {
        // A tilde goes before a quote, a backslash or another tilde, so a"b is written as "a~"b".
        // Without it a quote inside the value would end the text early.
        if (*p == u'"' || *p == u'\\' || *p == u'~') out += u'~';
        out += *p;
      }
      out += u'"';
      break;
    case RP_TYPE_NUMBER:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: {
      // A double holds every 32-bit integer exactly, signed or unsigned, so the three types can
      // share one formatter without losing digits.
      double v = 0;
      if (column.type == RP_TYPE_NUMBER) {
        std::memcpy(&v, item, sizeof v);
      } else if (column.type == RP_TYPE_LONG) {
        std::int32_t n;
        std::memcpy(&n, item, sizeof n);
        v = n;
      } else {
        std::uint32_t n;
        std::memcpy(&n, item, sizeof n);
        v = n;
      }
      shformatDouble(number, 49, general_mask(), v, 0);
      shNormalizeReal(number, number);
      out += number;
      break;
    }
    // The value stays a float and goes to the float formatter. Widened to a double, 0.1 would turn
    // into 0.10000000149 and could show digits the column does not hold.
    case RP_TYPE_REAL: {
      float v;
      std::memcpy(&v, item, sizeof v);
      shformatReal(number, 49, general_mask(), &v, 0);
      shNormalizeReal(number, number);
      out += number;
      break;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC d;
      std::memcpy(&d, item, sizeof d);
      char16_t wide[SHDEC_TEXT_SIZE] = {};
      shDecToAscii(wide, &d);
      out += wide;
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      SHTime v;
      std::memcpy(&v, item, sizeof v);
      rpDataTimeText(column.type, v, text, sizeof text);
      out += widen(text);
      break;
    }
    // A type not listed adds no text of its own, but the separator below is still written for it.
    default: break;
  }
  out += u", ";
}

// "data(", the stored rows' items, ") "; none without stored rows.
char16_t* stored_data(RPInfoSession* s, const RPDataTable* t) {
  // Rows follow one another with no mark between them: two rows of two string columns give
  // data("a", "b", "c", "d", ) with a space at the end. A reader has to know the number of written
  // columns to find where a row begins.
  RPDataBuffer* rows = t->primaryBuffer;
  if (!rows || rows->rowCount <= 0) return nullptr;
  std::u16string out = u"data(";
  for (std::int32_t i = 0; i < rows->rowCount; ++i) {
    // Column numbers start at 1 and slot 0 is passed over, which matches the count of columnCount
    // - 1 that rpInfoTable reports.
    for (std::uint16_t c = 1; c < t->columnCount; ++c) {
      const RPColumnInfo& column = t->columns[c];
      // Blobs, computed columns and columns with the RP_COLUMN_FREE flag are left out without a
      // placeholder. With a columnCount of 4 and a blob in column 2, a row gives the items of
      // columns 1 and 3.
      if (column.type == RP_TYPE_BLOB || column.compute || (column.flags2 & RP_COLUMN_FREE)) continue;
      bool copy = false;
      void* item = rows->GetItemValue(i, c, false, &copy);
      put_item(out, column, item);
      // GetItemValue reports through copy whether the item has to be handed back. That must wait
      // until put_item has read it, and the flag is reset for each item so that one copy does not
      // cause the next item to be freed.
      if (copy) rows->FreeItemCopy(i, c, item);
    }
  }
  out += u") ";
  return session_text(s, out);
}

// An update method's record in the definition's pool: the method, then one
// argument record per argument and one more, zero.
std::uint8_t* method_record(RPInfoSession* s, const RPMethod* m) {
  if (!m) return nullptr;
  const RPArgMappingList* args = m->arguments;
  // A list without entries counts as empty whatever its count says, so the loop below does not
  // index a null array.
  const std::uint16_t count = args && args->entries ? args->count : 0;
  // Two arguments take the method part plus three argument records. The extra one stays zero from
  // the memset and closes the list, besides the count in the method part.
  const std::uint32_t size = RP_INFO_METHOD_SIZE + (count + 1u) * RP_INFO_METHOD_ARG_SIZE;
  auto* rec = static_cast<std::uint8_t*>(kvstg_alc(s->storage, size, s->pool));
  if (!rec) return nullptr;
  std::memset(rec, 0, size);
  RecordWriter w(rec);
  // Stored procedures are kind 1 and web services kind 3. Any other type is kind 0 and leaves both
  // address fields at zero.
  const std::uint16_t kind = m->type == RP_METHOD_SP ? 1 : m->type == RP_METHOD_WS ? 3 : 0;
  w.U16(rpinfo::at(rpInfoMethodFields, "kind"), kind);
  if (kind == 1) w.Address(rpinfo::at(rpInfoMethodFields, "method"), m->procedure);
  if (kind == 3) w.Address(rpinfo::at(rpInfoMethodFields, "webservice"), m->webService);
  w.U16(rpinfo::at(rpInfoMethodFields, "count"), count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const RPArgMapping& a = args->entries[i];
    RecordWriter arg(rec + RP_INFO_METHOD_SIZE + i * RP_INFO_METHOD_ARG_SIZE);
    auto at = [](std::string_view name) { return rpinfo::at(rpInfoMethodArgFields, name); };
    arg.Value(at("direction"), a.direction);
    // The step through a signed 32-bit value keeps a negative column negative: -1 is stored as
    // 0xFFFFFFFF.
    arg.Value(at("column"), static_cast<std::uint32_t>(static_cast<std::int32_t>(a.column)));
    arg.Text(at("expression"), a.expression);
    arg.U16(at("version"), a.version);
    arg.U16(at("kind"), a.kind);
    // Repeats as a plain 1 or 0 what the version field already tells, whether the argument takes
    // the original value.
    arg.Value(at("orig"), a.version == RP_ARG_ORIG ? 1 : 0);
  }
  return rec;
}

}  // namespace

// Fills a record of RP_INFO_TABLE_SIZE bytes supplied by the caller. It is cleared before anything
// else is checked, so a missing session, definition or data table leaves a record of zeros, and so
// does each field skipped further down. The helpers above build the texts and arrays, and the
// record takes their addresses.
void rpInfoTable(RPInfoSession* session, std::uint8_t* record) {
  if (!record) return;
  std::memset(record, 0, RP_INFO_TABLE_SIZE);
  const RPDataTable* t = session && session->definition ? session->definition->dataTable : nullptr;
  if (!t) return;
  RecordWriter w(record);
  w.Address(tab("sort"), sort_array(session, t->sortKeys));
  w.Address(tab("arguments"), argument_array(session, t->arguments));
  // This is the address of the table's own text, not a copy, as with the language and the web
  // service names below; it is good only while the table keeps that text.
  w.Address(tab("update"), t->updateTable);
  // The filter moves to the filter buffer once that is made.
  w.Text(tab("filter"), t->filterBuffer ? t->filterBuffer->filter : t->filter);
  const std::uint8_t kind = t->sourceKind;
  // Sources of kind none or web service report no statement. The test of retrieveText is also what
  // lets select_text read it without a check of its own.
  if (kind != RP_SOURCE_NONE && kind != RP_SOURCE_WEBSERVICE && t->retrieveText)
    w.Address(tab("select"), select_text(session, t));
  w.Address(tab("language"), t->language);
  // stored_data indexes the columns without testing for them, so it may run only when they exist.
  if (t->columns) w.Address(tab("data"), stored_data(session, t));
  // Slot 0 is not counted: a columnCount of 5 is reported as 4. The test for zero keeps an empty
  // table at 0, where the subtraction would wrap to 65535.
  w.U16(tab("columncount"), static_cast<std::uint16_t>(t->columnCount ? t->columnCount - 1 : 0));
  const bool known = kind == RP_SOURCE_SQL || kind == RP_SOURCE_PROCEDURE || kind == RP_SOURCE_EXTERNAL ||
                     kind == RP_SOURCE_WEBSERVICE;
  // The four kinds listed go out unchanged; whatever else the table holds is reported as 1.
  w.U16(tab("sourcekind"), known ? kind : 1);
  w.U16(tab("updatewhere"), static_cast<std::uint16_t>(t->updateWhere));
  w.Value(tab("updatekeyinplace"), (t->flags & RP_TABLE_UPDATEKEYINPLACE) ? 1 : 0);
  // Updatable: an update table with its key columns.
  w.Value(tab("updatable"), t->updateTable && t->keyColumns ? 1 : 0);
  w.Value(tab("retrieve.asneeded"), (t->flags & RP_TABLE_RETRIEVE_ASNEEDED) ? 1 : 0);
  // Every storage mode other than disk counts as in memory.
  w.Value(tab("inmemory"), t->storageMode == RP_STORAGE_DISK ? 0 : 1);
  w.Address(tab("crosstabdata"), t->crosstabData);
  // The three methods are separate, and one that is not set gives a null address through
  // method_record.
  if (t->methods) {
    w.Address(tab("method.insert"), method_record(session, t->methods->method[RP_METHOD_INSERT]));
    w.Address(tab("method.delete"), method_record(session, t->methods->method[RP_METHOD_DELETE]));
    w.Address(tab("method.update"), method_record(session, t->methods->method[RP_METHOD_UPDATE]));
  }
  // The ws fields are written for a web service source alone, so for other kinds they stay zero
  // even if the table still has a webService object.
  if (kind == RP_SOURCE_WEBSERVICE && t->webService) {
    const RPWebService* ws = t->webService;
    w.Address(tab("ws.assembly"), ws->assembly);
    w.Address(tab("ws.namespace"), ws->nameSpace);
    w.Address(tab("ws.classname"), ws->className);
    w.Address(tab("ws.method"), ws->method);
    w.Address(tab("ws.methoddefinition"), ws->methodDefinition);
    w.Address(tab("ws.structurename"), ws->structureName);
    w.Address(tab("ws.inputparms"), ws->inputParms);
    w.Address(tab("ws.wsdl"), ws->wsdl);
    w.Value(tab("ws.resultsetparm"), static_cast<std::uint32_t>(ws->resultSetParm));
  }
}

// ---------------------------------------------------------------- report record

namespace {

// The counterpart of tab for the report record, with offsets taken from rpInfoRowpaneFields.
constexpr std::uint32_t rep(std::string_view name) { return rpinfo::at(rpInfoRowpaneFields, name); }

// The scan is needed for the field's width, which rep does not give. A name that matches no entry
// writes nothing.
void put_field_chars(std::uint8_t* record, std::string_view name, const char16_t* text) {
  for (const RPInfoField& f : rpInfoRowpaneFields)
    if (f.name == name) put_chars(record + rep(name), f.units, text);
}

// The rich-text options in the order of the record's flags.
constexpr std::pair<std::string_view, std::uint32_t> kRichTextFlags[] = {
    {"richtext.headerfooter", RP_RICHTEXT_HEADERFOOTER},
    {"richtext.wordwrap", RP_RICHTEXT_WORDWRAP},
    {"richtext.returnsvisible", RP_RICHTEXT_RETURNS},
    {"richtext.spacesvisible", RP_RICHTEXT_SPACES},
    {"richtext.tabsvisible", RP_RICHTEXT_TABS},
    {"richtext.inputfieldsvisible", RP_RICHTEXT_FIELDS},
    {"richtext.pictureframe", RP_RICHTEXT_PICTUREFRAME},
    {"richtext.inputfieldnamesvisible", RP_RICHTEXT_FIELDNAMES},
    {"richtext.popmenu", RP_RICHTEXT_POPMENU},
    {"richtext.toolbar", RP_RICHTEXT_TOOLBAR},
    {"richtext.tabbar", RP_RICHTEXT_TABBAR},
    {"richtext.rulerbar", RP_RICHTEXT_RULERBAR},
    {"richtext.displayonly", RP_RICHTEXT_READONLY},
};

// The rich-text settings of a rich-text report, made with their defaults
// when it has none yet.
RPRichTextSettings* rich_text(RPInstance* r) {
  if (r->richText) return r->richText;
  RPRichTextSettings* s = rpRichTextSettingsOf(r);
  if (!s) return nullptr;
  // These defaults go only into settings made just now, since settings already present are
  // returned above untouched. They show in the record as well: headerfooter and popmenu come out
  // as 1, and the page unit of 1000 as richtext.scale.
  s->flags = RP_RICHTEXT_HEADERFOOTER | RP_RICHTEXT_POPMENU;
  s->backColor = 0xFFFFFF;
  s->fieldBackColor = 0x20000000;
  s->pageUnit = 1000;
  return s;
}

// The htmlgen block: its settings' texts, the self link's when it has one.
void html_gen(RecordWriter& w, const RPHtmlGenRecord& g) {
  // Pairs each field name with its setting so that one loop can write them all; a new text setting
  // needs a line here and a field of that name in rpInfoRowpaneFields.
  const std::pair<std::string_view, const RPAttrValue*> texts[] = {
      {"htmlgen.generatejavascript", g.generateJavaScript}, {"htmlgen.clientevents", g.clientEvents},
      {"htmlgen.clientvalidation", g.clientValidation},     {"htmlgen.clientcomputedfields", g.clientComputedFields},
      {"htmlgen.clientformatting", g.clientFormatting},     {"htmlgen.clientscriptable", g.clientScriptable},
      {"htmlgen.firstonpage", g.firstOnPage},               {"htmlgen.pagesize", g.pageSize},
      {"htmlgen.encodeselflinkargs", g.encodeSelfLinkArgs}, {"htmlgen.objectname", g.objectName},
      {"htmlgen.browser", g.browser},                       {"htmlgen.htmlversion", g.htmlVersion},
      {"htmlgen.resourcebase", g.resourceBase},             {"htmlgen.commonjsfile", g.commonJSFile},
      {"htmlgen.datejsfile", g.dateJSFile},                 {"htmlgen.numberjsfile", g.numberJSFile},
      {"htmlgen.stringjsfile", g.stringJSFile},             {"htmlgen.userjsfile", g.userJSFile},
      {"htmlgen.netscapelayers", g.netscapeLayers},         {"htmlgen.tabindexbase", g.tabIndexBase},
      {"htmlgen.generateddrpframes", g.generateDDRPFrames}};
  for (const auto& [name, value] : texts) w.Text(rep(name), value);
  // The self link is a separate object that may be absent, so its two fields are written only when
  // it is there and otherwise keep their zeros.
  if (g.selfLink) {
    w.Text(rep("htmlgen.selflink"), g.selfLink->link);
    w.Address(rep("htmlgen.selflinkargs"), g.selfLink->arguments);
  }
  w.U16(rep("htmlgen.pagingmethod"), static_cast<std::uint16_t>(g.pagingMethod));
}

// The option bytes of an input field: 0x20, or 0x40 with the line-remove
// option; 0x80 without a sizing width; 0x01 when it aligns as 1; the
// second byte the multiline option.
void input_options(RecordWriter& w, std::uint32_t at, RPInstance* r, const RPObjectDef* d, RPAttrValue* alignment,
                   bool lineRemove, bool multiline) {
  // With the line-remove option, a fixed width and an alignment of 1 the byte is 0x40 + 0x80 +
  // 0x01 = 0xC1; a field with none of these is 0x20.
  std::uint8_t options = lineRemove ? RP_INFO_INPUT_LINEREMOVE : RP_INFO_INPUT_PLAIN;
  if (!(d->flags & RP_GOB_WIDTH_AUTOSIZE)) options |= RP_INFO_INPUT_FIXED_WIDTH;
  if (rpEvalLongAttr(r, alignment) == 1) options |= RP_INFO_INPUT_ALIGNED;
  w.Byte(at, options);
  w.Byte(at + 1, multiline ? 1 : 0);
}

// The input-field list of the rich-text field list that starts at first,
// its fields of the kind in order: the first element first, every later one
// put directly behind it. The elements stay in the definition's pool.
std::uint8_t* input_fields(RPInfoSession* s, RPObjectDef* first, std::int16_t kind) {
  RPInstance* r = s->definition;
  // This one choice decides the layout table, the element size and the cast used below, and the
  // three have to agree. A mix would write fields at offsets that belong to the other element.
  const bool compute = kind == RP_GOB_COMPUTE;
  auto at = [compute](std::string_view name) {
    return compute ? rpinfo::at(rpInfoComputeInputFields, name) : rpinfo::at(rpInfoColumnInputFields, name);
  };
  const std::uint32_t size = compute ? RP_INFO_COMPUTE_INPUT_SIZE : RP_INFO_COLUMN_INPUT_SIZE;
  std::uint8_t* head = nullptr;
  for (RPObjectDef* d = first; d; d = d->next) {
    // The list may hold objects of other kinds. Skipping them is also what makes the static_cast
    // below valid, since the kind is the only sign of the object's real type.
    if (d->kind != kind) continue;
    auto* e = static_cast<std::uint8_t*>(kvstg_alc(s->storage, size, s->pool));
    // When the pool gives no more memory the loop ends, and the elements linked so far are
    // returned as a shorter, still complete list.
    if (!e) break;
    // Clearing the element gives it a zero next address, which is what ends the list when it is
    // the first one.
    std::memset(e, 0, size);
    RecordWriter w(e);
    if (compute) {
      auto* c = static_cast<RPComputeDef*>(d);
      w.Address(at("name"), c->name);
      w.Text(at("expression"), c->expression);
      w.Text(at("format"), c->format);
      input_options(w, at("options"), r, c, c->alignment, c->lineRemove != 0, c->multiline != 0);
      w.U16(at("width"), static_cast<std::uint16_t>(rpEvalLongAttr(r, c->width)));
      // A computed field without a compiled expression is reported with the string result type.
      w.U16(at("resulttype"), rpinfo::ResultType(c->expression && c->expression->expr
                                                     ? rpExprResultType(c->expression->expr)
                                                     : std::int16_t{RP_RESULT_STRING}));
    } else {
      auto* c = static_cast<RPColumnDef*>(d);
      w.Address(at("name"), c->name);
      w.Text(at("format"), c->format);
      input_options(w, at("options"), r, c, c->alignment, c->columnFlags & RP_COLFLAG_LINEREMOVE,
                    c->columnFlags & RP_COLFLAG_MULTILINE);
      w.U16(at("width"), static_cast<std::uint16_t>(rpEvalLongAttr(r, c->width)));
    }
    if (!head) {
      head = e;
      continue;
    }
    // The new element takes over the head's old successor before the head is pointed at it; the
    // other way round the rest of the list would be lost. Fields A, B and C come out as A, C, B: B
    // goes behind A, then C goes between A and B.
    w.Address(at("next"), rpinfo::ReadAddress(head, at("next")));
    RecordWriter(head).Address(at("next"), e);
  }
  return head;
}

}  // namespace

// Fills a record of RP_INFO_ROWPANE_SIZE bytes supplied by the caller from the session's
// definition. As in rpInfoTable, the record is cleared first, so without a definition it is all
// zeros and the blocks skipped below leave zeros too. For a rich-text report the call can also
// change the definition, because rich_text makes missing settings.
void rpInfoRowpane(RPInfoSession* session, std::uint8_t* record) {
  if (!record) return;
  std::memset(record, 0, RP_INFO_ROWPANE_SIZE);
  RPInstance* r = session ? session->definition : nullptr;
  if (!r) return;
  RecordWriter w(record);
  auto value = [&](std::string_view name, std::int32_t v) { w.Value(rep(name), static_cast<std::uint32_t>(v)); };
  // Keeps the low 16 bits of the number, so -1 is stored as 0xFFFF.
  auto u16 = [&](std::string_view name, std::int32_t v) { w.U16(rep(name), static_cast<std::uint16_t>(v)); };
  // The bool parameter turns a masked flag word into 0 or 1; callers can pass flags & bit as it
  // is, and the bit's own value does not reach the record.
  auto flag = [&](std::string_view name, bool on) { w.Value(rep(name), on ? 1 : 0); };

  value("timer_interval", r->timerInterval);
  const RPBackgroundBlock& b = r->back;
  u16("background.brushmode", b.brushMode);
  value("background.color", b.color);
  u16("background.transparency", b.transparency);
  value("background.gradient.color", b.gradientColor);
  u16("background.gradient.transparency", b.gradientTransparency);
  u16("background.gradient.angle", b.gradientAngle);
  u16("background.gradient.repetition.mode", b.gradientRepetitionMode);
  value("background.gradient.repetition.count", b.gradientRepetitionCount);
  value("background.gradient.repetition.length", b.gradientRepetitionLength);
  u16("background.gradient.focus", b.gradientFocus);
  u16("background.gradient.scale", b.gradientScale);
  u16("background.gradient.spread", b.gradientSpread);
  w.Address(rep("picture.file"), b.pictureFile);
  u16("picture.mode", b.pictureMode);
  u16("picture.scale.x", b.pictureScaleX);
  u16("picture.scale.y", b.pictureScaleY);
  u16("picture.clip.left", b.pictureClipLeft);
  u16("picture.clip.right", b.pictureClipRight);
  u16("picture.clip.top", b.pictureClipTop);
  u16("picture.clip.bottom", b.pictureClipBottom);
  u16("picture.blur", b.pictureBlur);
  u16("picture.transparency", b.pictureTransparency);
  w.Address(rep("picture.handle"), b.image);

  const bool label = r->processing == RP_STYLE_LABEL;
  // A label report gives 1 here whatever the definition stores.
  value("rows_per_detail", label ? 1 : r->rowsPerDetail);
  w.Text(rep("pointer"), r->pointer);
  u16("units", r->units);
  u16("processing", r->processing);

  // The print settings; the names only when set, cut to their fields.
  if (r->printDocumentName && r->printDocumentName[0])
    put_field_chars(record, "print.documentname", r->printDocumentName);
  if (r->HasPrinterName()) put_field_chars(record, "print.printername", r->printerName);
  value("print.orientation", r->printOrientation);
  value("print.margin.left", r->marginLeft);
  value("print.margin.right", r->marginRight);
  value("print.margin.top", r->marginTop);
  value("print.margin.bottom", r->marginBottom);
  value("print.columns.width", r->printColumnsWidth);
  u16("print.columns", r->printColumns);
  u16("print.paper.size", r->printPaperSize);
  u16("print.paper.source", r->printPaperSource);
  flag("print.canusedefaultprinter", rpGetSetting(r, RPSetting::CanUseDefaultPrinter));
  flag("print.prompt", r->optionFlags & RP_OPTION_PRINT_PROMPT);
  flag("print.buttons", rpGetSetting(r, RPSetting::PrintButtons));
  flag("print.preview.buttons", rpGetSetting(r, RPSetting::PreviewButtons));
  flag("print.overrideprintjob", rpGetSetting(r, RPSetting::OverridePrintJob));
  flag("print.cliptext", rpGetSetting(r, RPSetting::ClipText));
  flag("print.collate", rpGetSetting(r, RPSetting::PrintCollate));
  flag("print.preview.outline", rpGetSetting(r, RPSetting::PreviewOutline));
  flag("print.background", rpGetSetting(r, RPSetting::PrintBackground));
  flag("print.preview.background", rpGetSetting(r, RPSetting::PreviewBackground));
  // The OLE client names are kept by the data table, not by the report, so they stay zero when
  // there is no table.
  if (const RPDataTable* t = r->dataTable) {
    w.Address(rep("ole.client.class"), t->oleClientClass);
    w.Address(rep("ole.client.name"), t->oleClientName);
  }

  // The label fields are filled for the label style alone; any other style leaves them zero even
  // if the definition holds label sizes.
  if (label) {
    w.Address(rep("label.name"), r->labelName);
    u16("label.width", r->labelWidth);
    u16("label.height", r->labelHeight);
    u16("label.rows", r->labelRows);
    u16("label.rows.spacing", r->labelRowsSpacing);
    u16("label.columns", r->labelColumns);
    u16("label.columns.spacing", r->labelColumnsSpacing);
    value("label.topdown", r->labelTopDown);
    value("label.sheet", r->labelSheet);
    // A stored shape of 4 is the rounded rectangle's.
    value("label.shape", r->labelShape == 4 ? 6 : r->labelShape);
    u16("label.ellipse_height", r->labelEllipseHeight);
    u16("label.ellipse_width", r->labelEllipseWidth);
  }
  u16("grid.lines", r->gridLines);
  u16("row.resize", r->rowResize);
  flag("grid.columnmove", r->optionFlags & RP_OPTION_GRID_COLUMNMOVE);
  flag("selected.mouse", r->stateFlags & RP_STATE_SELECTED_MOUSE);
  flag("htmlrp", r->displayFlags & RP_DISPLAY_HTMLRP);
  // The web-generation settings of the objects the definition has.
  if (const auto* h = static_cast<const RPHtmlTableRecord*>(r->htmlTable)) {
    w.Text(rep("htmltable.generatecss"), h->generateCss);
    w.Text(rep("htmltable.nowrap"), h->noWrap);
    w.Text(rep("htmltable.border"), h->border);
    w.Text(rep("htmltable.cellspacing"), h->cellSpacing);
    w.Text(rep("htmltable.cellpadding"), h->cellPadding);
    w.Address(rep("htmltable.stylesheet"), h->styleSheet);
    w.Text(rep("htmltable.width"), h->width);
  }
  if (const auto* g = static_cast<const RPHtmlGenRecord*>(r->htmlGen)) html_gen(w, *g);
  if (const auto* x = static_cast<const RPXhtmlGenRecord*>(r->xhtmlGen)) w.Text(rep("xhtmlgen.browser"), x->browser);
  // Joins the group and the field at run time: "cssgen" gives "cssgen.resourcebase" and
  // "cssgen.publishpath". Each group passed in therefore needs both of these names in
  // rpInfoRowpaneFields.
  auto files = [&](std::string_view group, const RPAttrValue* base, const RPAttrValue* path) {
    const std::string name(group);
    w.Text(rep(name + ".resourcebase"), base);
    w.Text(rep(name + ".publishpath"), path);
  };
  if (const auto* c = static_cast<const RPCssGenRecord*>(r->cssGen)) {
    files("cssgen", c->resourceBase, c->publishPath);
    w.Text(rep("cssgen.sessionspecific"), c->flag);
  }
  if (const auto* x = static_cast<const RPXmlGenRecord*>(r->xmlGen)) {
    files("xmlgen", x->resourceBase, x->publishPath);
    w.Text(rep("xmlgen.inline"), x->flag);
  }
  if (const auto* x = static_cast<const RPXsltGenRecord*>(r->xsltGen)) files("xsltgen", x->resourceBase, x->publishPath);
  if (const auto* j = static_cast<const RPJsGenRecord*>(r->jsGen)) files("jsgen", j->resourceBase, j->publishPath);
  w.Address(rep("export.templates"), r->exportTemplates);
  w.Address(rep("import.xml.templates"), r->importTemplates);
  // The function is a weak symbol, so its address is null in a build that does not link it;
  // calling it without this test would jump to address zero. The two trace fields then stay zero.
  if (r->importTemplates && rpXMLImportTrace) {
    std::int32_t trace = 0;
    const char16_t* file = nullptr;
    rpXMLImportTrace(r->importTemplates, &trace, &file);
    flag("import.xml.trace", trace != 0);
    w.Address(rep("import.xml.tracefile"), file);
  }

  if (r->processing == RP_STYLE_RICHTEXT) {
    // When the settings can neither be found nor made, all the richtext fields keep their zeros.
    if (const RPRichTextSettings* s = rich_text(r)) {
      w.Address(rep("richtext.detail"), s->detailText);
      w.Address(rep("richtext.header"), s->headerText);
      w.Address(rep("richtext.footer"), s->footerText);
      // Each option of the table becomes a field of its own with 1 or 0, so an option is added by
      // a line in kRichTextFlags and a field of the same name.
      for (const auto& [name, bit] : kRichTextFlags) flag(name, s->flags & bit);
      u16("richtext.scale", s->pageUnit);
      value("richtext.inputfieldbackcolor", s->fieldBackColor);
      value("richtext.backcolor", s->backColor);
      w.Address(rep("richtext.initialfile"), s->initialFile);
      // The computed fields and the columns hang on separate chains, and each becomes a list with
      // its own element layout, so a reader must not walk one with the offsets of the other.
      w.Address(rep("richtext.computefields"), input_fields(session, s->firstCompute, RP_GOB_COMPUTE));
      w.Address(rep("richtext.columnfields"), input_fields(session, s->firstColumn, RP_GOB_COLUMN));
    }
  }
  flag("hidegrayline", r->displayFlags & RP_DISPLAY_HIDEGRAYLINE);
  flag("showbackcoloronxp", r->displayFlags & RP_DISPLAY_BACKCOLOR_THEMED);
  // The viewport settings; without any, the camera at 500 and pages of
  // 1000 by 1000.
  if (const RPViewport3DRecord* v = rpViewport3D(r)) {
    // The numbers are written as a run of 4-byte fields from here, the third one at
    // camera.distance + 8. The fields in the layout table must stay next to one another and in the
    // order of v->numbers.
    const std::uint32_t numbers = rep("camera.distance");
    for (int i = 0; i < RP_V3D_NUMBERS; ++i) w.Value(numbers + i * 4, static_cast<std::uint32_t>(v->numbers[i]));
    // The expressions follow the same scheme with a step of RP_INFO_POINTER, so their fields too
    // have to stay together and in the order of v->expressions.
    const std::uint32_t texts = rep("pages.total.visible");
    for (int i = 0; i < RP_V3D_EXPRESSIONS; ++i) w.Text(texts + i * RP_INFO_POINTER, v->expressions[i]);
  } else {
    value("camera.distance", 500);
    value("pages.width", 1000);
    value("pages.height", 1000);
  }
}
