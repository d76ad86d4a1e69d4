#include "engine/saveas/rprenderer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/picture/picture_parse.h"
#include "base/render/realtext.h"
#include "base/saveas/replacedfile.h"
#include "base/saveas/saveas.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/instance/rpctrlif.h"
#include "engine/saveas/fo/rpxslfodoc.h"
#include "engine/saveas/pdf/rppdfsaver.h"
#include "engine/saveas/rpimportdata.h"
#include "engine/saveas/rpsaveasrequest.h"
#include "engine/saveas/wmf/rpmetafile.h"
#include "engine/saveas/xml/rpxml.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "engine/saveas/xml/rpxmlschema.h"
#include "engine/web/rpasciilayout.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rpwebcontext.h"
#include "platform/file/file.h"
#include "platform/storage/storage.h"

namespace {

// A positive options word with this bit asks for the user's choice only.
constexpr std::int32_t kAskOnly = 0x8000;
// Storage mode of the report file: create, exclusive, read and write.
constexpr std::uint32_t kReportFileMode = 0x1012;

// The header of an exported column: kind and width by its type.
struct ColumnHead {
  std::int32_t kind;
  std::int32_t width;
};

ColumnHead head_of(const RPColumnInfo& c) {
  switch (c.type) {
    case RP_TYPE_NUMBER:
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return {OS_SAVE_NUMBER, 8};
    case RP_TYPE_DATETIME: return {OS_SAVE_DATETIME, c.itemLength};
    case RP_TYPE_DATE: return {OS_SAVE_DATE, c.itemLength};
    case RP_TYPE_TIME: return {OS_SAVE_TIME, c.itemLength};
    case RP_TYPE_DECIMAL: return {OS_SAVE_DECIMAL, c.decimals};
    default: return {OS_SAVE_TEXT, c.itemLength - 1};
  }
}

// The database name, else the name, without a table part; "col_%d" for a
// column with neither.
std::u16string header_name(const RPColumnInfo& c, std::int32_t column) {
  const char16_t* name = c.dbName && c.dbName[0] ? c.dbName : c.name && c.name[0] ? c.name : nullptr;
  if (!name) {
    const std::string s = "col_" + std::to_string(column);
    return std::u16string(s.begin(), s.end());
  }
  std::u16string text(name);
  const std::size_t dot = text.rfind(u'.');
  return dot == std::u16string::npos ? text : text.substr(dot + 1);
}

bool is_date_type(std::uint8_t type) {
  return type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME;
}

// A date, time or datetime of an SQL export as the literal the statement
// writer takes: the connection's own form, else the ISO forms as quoted
// string literals (bare, a date would be read as a subtraction and a
// datetime not at all).
std::u16string sql_date_text(KvDbRequest* block, std::uint8_t type, SHTime v) {
  if (type == RP_TYPE_DATE) v.hour = SHTIME_NO_TIME;
  if (type == RP_TYPE_TIME) v.year = SHTIME_NO_DATE;
  if (block) {
    char16_t text[128] = {};
    if (DBI_DateString(block, &v, text, 128) >= 0 && text[0]) return text;
  }
  char out[64];
  if (type == RP_TYPE_DATE)
    std::snprintf(out, sizeof out, "%4.4d-%2.2d-%2.2d", v.year + 1900, v.month + 1, v.day);
  else if (type == RP_TYPE_TIME)
    std::snprintf(out, sizeof out, "%2.2d:%2.2d:%2.2d", v.hour, v.minute, v.second);
  else
    std::snprintf(out, sizeof out, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", v.year + 1900, v.month + 1, v.day,
                  v.hour, v.minute, v.second);
  const std::string s = std::string("'") + out + "'";
  return std::u16string(s.begin(), s.end());
}

// The rows of the primary buffer through one of the shared writers: the
// rows written, or -1.
std::int32_t export_rows(RPRowpane* report, RPSaveAsRequest& q, std::uint32_t fileType) {
  RPInstance* r = report->instance;
  RPDataTable* t = r->dataTable;
  if (!t || !t->primaryBuffer) return -1;
  // The clipboard writer makes no file.
  RPReplacedFile file(fileType == OS_FILETYPE_CLIPBOARD ? nullptr : q.file);
  if (file.Name() && !file.Writable()) return -1;
  const bool query = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  if (query) report->SetQueryMode(0);
  report->AcceptText(0);
  if (!rpLiveContains(r)) return -1;

  OS_FILETYPE* writer = CreateFileType(fileType);
  if (!writer) {
    if (query) report->SetQueryMode(0);
    return -1;
  }
  const bool sql = q.type == RP_SAVEAS_SQL;
  std::unique_ptr<RPConnectionScope> connection;
  KvDbRequest* block = nullptr;
  if (sql && (t->sourceKind == RP_SOURCE_SQL || t->sourceKind == RP_SOURCE_PROCEDURE)) {
    connection = std::make_unique<RPConnectionScope>(r);
    if (rpInstanceLost(r)) {
      KvHeap_free(writer);
      return -1;
    }
    block = connection->Block();
    if (block && rpImportSameNoCase(block->vendor, u"halcyra")) q.SetVendorForm();
  }

  // A column destroyed at run time keeps its slot, marked free, and is
  // neither exported nor imported.
  std::vector<std::int32_t> columns;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const std::uint8_t type = t->columns[c].type;
    if (type != RP_TYPE_TIMESTAMP && type != RP_TYPE_BLOB && type != RP_TYPE_BLOB2 &&
        !(t->columns[c].flags2 & RP_COLUMN_FREE))
      columns.push_back(c);
  }
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t rows = b->rowCount;
  OS_SAVE* save = writer->ops->Begin(writer, r->storage, r->pool, file.Name() ? file.Name() : q.file, rows,
                                     static_cast<std::int32_t>(columns.size()), static_cast<std::uint32_t>(q.options),
                                     static_cast<std::uint32_t>(q.encoding));
  std::int32_t result = -1;
  if (save) {
    bool ok = true;
    for (std::size_t i = 0; ok && i < columns.size(); ++i) {
      const RPColumnInfo& c = t->columns[columns[i]];
      const ColumnHead h = head_of(c);
      const std::u16string name = header_name(c, columns[i]);
      ok = writer->ops->Column(writer, save, name.c_str(), h.width, h.kind) != 0;
    }
    for (std::int32_t row = 0; ok && row < rows; ++row) {
      for (std::size_t i = 0; ok && i < columns.size(); ++i) {
        const std::int32_t column = columns[i];
        const std::uint8_t type = t->columns[column].type;
        bool copy = false;
        void* item = b->GetItemValue(row, column, false, &copy);
        const void* value = item;
        double number = 0;
        std::u16string text;
        if (item) {
          switch (type) {
            case RP_TYPE_REAL: number = *static_cast<const float*>(item); value = &number; break;
            case RP_TYPE_LONG: number = *static_cast<const std::int32_t*>(item); value = &number; break;
            case RP_TYPE_ULONG: number = *static_cast<const std::uint32_t*>(item); value = &number; break;
            default:
              if (sql && is_date_type(type)) {
                text = sql_date_text(block, type, *static_cast<const SHTime*>(item));
                value = text.c_str();
              }
              break;
          }
        }
        ok = writer->ops->Value(writer, save, value) != 0;
        if (copy) b->FreeItemCopy(row, column, item);
      }
    }
    // A writer that could not finish its file has not saved the rows.
    const bool closed = writer->ops->End(writer, save) != 0;
    result = ok && closed && (!file.Name() || file.Replace()) ? rows : -1;
  }
  connection.reset();
  KvHeap_free(writer);
  if (query && rpLiveContains(r)) report->SetQueryMode(0);
  return result;
}

// The report file: the whole instance in a storage file of the own format;
// the rows, or -1 when the file cannot be made or written (0 would read as
// a save of no rows).
std::int32_t save_report_file(RPRowpane* report, const RPSaveAsRequest& q) {
  kvp::IStorage* storage = nullptr;
  if (KVStgCreateDocfile(q.file, kReportFileMode, 0, &storage) < 0 || !storage) return -1;
  std::int32_t result = report->WriteFullStateStorage(storage, 1);
  if (result >= 0 && storage->Commit(0) < 0) result = -1;
  storage->Release();
  if (result < 0) return -1;
  return report->instance->dataTable ? report->instance->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
}

// A writer of a whole file by its name, run on a temporary file beside the
// target that replaces the target once the writer succeeded (a result of 0
// or more), so that a failed save keeps the old file and leaves no part of
// a file behind.
template <typename Writer>
std::int32_t write_replacing(const char16_t* target, Writer&& write) {
  RPReplacedFile file(target);
  if (!file.Name()) return write(target);
  if (!file.Writable()) return -1;
  const std::int32_t result = write(file.Name());
  return result >= 0 && !file.Replace() ? -1 : result;
}

}  // namespace

std::int32_t RPRowpaneRenderer::SaveAs(void* data) {
  auto* block = static_cast<RPSaveAsBlock*>(data);
  RPInstance* r = owner ? owner->instance : nullptr;
  if (!r || !block) return -1;
  const bool askOnly = block->options > 0 && (block->options & kAskOnly);
  if (askOnly) block->options &= ~kAskOnly;
  RPSaveAsRequest q(r, block->file, block->type, block->options);

  // The dialog may change the current directory; it is put back.
  const std::u16string folder = kvp::file::current_directory();
  const std::int32_t complete = q.Complete();
  kvp::file::set_current_directory(folder);
  if (!complete || !rpLiveContains(r)) return -2;
  if (askOnly) {
    std::int32_t n = 0;
    for (; n < RP_SAVEAS_NAME_UNITS - 1 && q.file[n]; ++n) block->file[n] = q.file[n];
    block->file[n] = 0;
    block->type = (q.options & RP_SAVEAS_HEADERS) ? -q.type : q.type;
    block->options = q.encoding;
    return 1;
  }
  return Write(q);
}

std::int32_t RPRowpaneRenderer::Write(RPSaveAsRequest& q) {
  RPInstance* r = owner ? owner->instance : nullptr;
  if (!r) return -1;
  RPCursor wait;
  switch (q.type) {
    case RP_SAVEAS_CSV:
    case RP_SAVEAS_DIF:
    case RP_SAVEAS_SQL:
      q.options |= RP_SAVEAS_TEXT_OUTPUT;
      return export_rows(owner, q, SaveAsTypeToFileType(q.type));
    case RP_SAVEAS_SYLK:
    case RP_SAVEAS_WKS:
    case RP_SAVEAS_WK1:
    case RP_SAVEAS_DBASE2:
    case RP_SAVEAS_DBASE3:
    case RP_SAVEAS_CLIPBOARD:
    case RP_SAVEAS_EXCEL5:
    case RP_SAVEAS_EXCEL8:
    case RP_SAVEAS_EXCEL:
      return export_rows(owner, q, SaveAsTypeToFileType(q.type));
    case RP_SAVEAS_XLSX:
      return export_rows(owner, q, OS_FILETYPE_EXCEL2007);
    case RP_SAVEAS_XLSB:
      return export_rows(owner, q, OS_FILETYPE_EXCEL2007_1);
    case RP_SAVEAS_XML:
      // The rows through the report's export template, or the default
      // template of its columns and groups.
      return rpSaveAsXML(r, q.file);
    case RP_SAVEAS_REPORTFILE:
      return save_report_file(owner, q);
    case RP_SAVEAS_HTMLTABLE:
    case RP_SAVEAS_HTMLPAGE:
      return write_replacing(q.file, [&](const char16_t* file) {
        return rpSaveAsHTMLFile(r, file, q.type, q.encoding, q.notify, q.notifyContext);
      });
    case RP_SAVEAS_XSLFO:
      return write_replacing(q.file, [&](const char16_t* file) { return rpSaveAsXSLFOFile(r, file); });
    case RP_SAVEAS_PDF:
      return write_replacing(q.file, [&](const char16_t* file) { return RPPDFSaver(owner).Save(file); });
    case RP_SAVEAS_WMF:
    case RP_SAVEAS_EMF:
      return write_replacing(q.file, [&](const char16_t* file) { return rpSaveAsMetafile(owner, file, q.type); });
    default:
      q.options |= RP_SAVEAS_TEXT_OUTPUT;
      return export_rows(owner, q, OS_FILETYPE_TEXT);
  }
}

std::int32_t RPRowpaneRenderer::SaveAsFormattedText(const char16_t* file, const char16_t* separator,
                                                    const char16_t* quote, const char16_t* lineEnd,
                                                    std::int32_t keepLineBreaks, std::int32_t encoding) {
  RPInstance* r = owner ? owner->instance : nullptr;
  return r ? rpSaveAsFormattedText(r, file, separator, quote, lineEnd, keepLineBreaks, encoding) : -1;
}

std::int32_t RPRowpaneRenderer::GenerateHTML(std::int32_t table, sh_stringbuffer* text) {
  RPInstance* r = owner ? owner->instance : nullptr;
  if (!r || !text) return -1;
  rpRenderHTML(r, table, table, nullptr, text);
  return 0;
}

char16_t* RPRowpaneRenderer::GetNestedReportHTML(kvstg_context* storage, kvstg_pool* pool, const char16_t* name) {
  return rpNestedReportHTML(owner ? owner->instance : nullptr, storage, pool, name);
}

std::int32_t RPRowpaneRenderer::GenerateHTMLForm(void* const a[8]) {
  RPInstance* r = owner ? owner->instance : nullptr;
  auto number = [](void* v) { return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(v)); };
  return rpRenderHTMLForm(r, static_cast<char16_t**>(a[0]), static_cast<char16_t**>(a[1]),
                          static_cast<const char16_t*>(a[2]), number(a[3]), number(a[4]),
                          static_cast<std::int16_t>(number(a[5])), static_cast<std::int16_t>(number(a[6])));
}

namespace {
const RPXHTMLWriter* g_xhtmlWriter = nullptr;
KV_SEAM_REGISTER_ONE(g_xhtmlWriterRegistration, "rpSetXHTMLWriter", "xhtmlWriter", g_xhtmlWriter == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

const RPXHTMLWriter* rpSetXHTMLWriter(const RPXHTMLWriter* writer) {
  const RPXHTMLWriter* previous = g_xhtmlWriter;
  g_xhtmlWriter = writer;
  return previous;
}

std::int32_t RPRowpaneRenderer::GenerateXHTML(std::int32_t xmlWeb, sh_stringbuffer* text) {
  RPInstance* r = owner ? owner->instance : nullptr;
  if (!r || !text || !g_xhtmlWriter) return -1;
  return g_xhtmlWriter->page(r, xmlWeb, text);
}

std::int32_t RPRowpaneRenderer::BuildXHTMLTemplate(void* first, void* second) {
  RPInstance* r = owner ? owner->instance : nullptr;
  auto* xhtml = static_cast<IKV_XMLDocument**>(first);
  auto* css = static_cast<IKV_XMLDocument**>(second);
  if (!g_xhtmlWriter) {
    if (xhtml) *xhtml = nullptr;
    if (css) *css = nullptr;
    return -1;
  }
  return g_xhtmlWriter->templateDocuments(r, xhtml, css);
}

namespace {

// The rows of the report as XML text by its export settings. A document
// type of the selected template wins over a generated DTD; metadata kept
// apart is referred to by the name its file would have.
std::int32_t xml_data_text(RPInstance* r, sh_stringbuffer* text) {
  auto* settings = new RPXMLExportSettings(r);
  if (settings->metadataType == 2 && rpXMLTemplateHasDocumentType(r)) settings->metadataType = 0;
  if (settings->metadataType != 0 && settings->saveMetadata == 1) {
    const std::u16string name = rpXMLMetadataFileName(settings->templateName.Str(), settings->metadataType);
    settings->schemaLocation.Set(name.empty() ? nullptr : name.c_str());
  }
  RPXMLRenderer renderer(settings);  // owns the settings
  RPStringRef out;
  if (rpXMLRenderGuarded(&renderer) < 0 || renderer.SaveToString(&out) < 0) return -1;
  // The rendering takes the template's encoding into the settings.
  const std::u16string encoding = settings->encoding.Str();
  std::u16string document = out.Str();
  // A document serialised in the default encoding declares the export's.
  RPStringRef standard;
  rpXMLGetDefaultEncoding(standard.Out());
  const std::u16string declared = u"encoding=\"" + standard.Str() + u"\"";
  const std::size_t at = standard.Empty() || encoding.empty() ? std::u16string::npos : document.find(declared);
  if (at != std::u16string::npos) document.replace(at + 10, standard.Str().size(), encoding);
  sh_stringbuffer_appendstring(text, document.c_str());
  return 0;
}

// The XML schema (1) or DTD (2) of the report's XML document.
std::int32_t xml_metadata_text(RPInstance* r, std::int32_t type, sh_stringbuffer* text) {
  auto* settings = new RPXMLExportSettings(r);
  settings->metadataType = type;
  std::unique_ptr<RPXMLRendererBase> writer;
  if (type == 1) writer = std::make_unique<RPXSDRenderer>(settings);
  else writer = std::make_unique<RPDTDRenderer>(settings);
  RPStringRef out;
  if (rpXMLRenderGuarded(writer.get()) < 0 || writer->SaveToString(&out) < 0) return -1;
  sh_stringbuffer_appendstring(text, out.Text());
  return 0;
}

}  // namespace

std::int32_t RPRowpaneRenderer::GenerateXML(sh_stringbuffer* text) {
  RPInstance* r = owner ? owner->instance : nullptr;
  return r && text ? xml_data_text(r, text) : -1;
}

std::int32_t RPRowpaneRenderer::GenerateDTD(sh_stringbuffer* text) {
  RPInstance* r = owner ? owner->instance : nullptr;
  return r && text ? xml_metadata_text(r, 2, text) : -1;
}

std::int32_t RPRowpaneRenderer::GenerateXSD(sh_stringbuffer* text) {
  RPInstance* r = owner ? owner->instance : nullptr;
  return r && text ? xml_metadata_text(r, 1, text) : -1;
}

std::int32_t RPRowpaneRenderer::GenerateXSLFO(sh_stringbuffer* text) {
  return rpGenerateXSLFO(owner ? owner->instance : nullptr, text);
}

std::int32_t RPRowpaneRenderer::SetHTMLAction(const char16_t* action, const char16_t* context) {
  return rpSetHTMLAction(owner, action, context);
}

std::int32_t RPRowpaneRenderer::Import(std::int32_t kind, void* data) {
  (void)kind;
  return ImportData(static_cast<RPImportRequest*>(data));
}

void rpInstallRenderer() {
  static RPRuntimeService* (*next)(RPRowpane*, RPServiceSlot) = nullptr;
  static constexpr auto make = [](RPRowpane* report, RPServiceSlot slot) -> RPRuntimeService* {
    if (slot == RPServiceSlot::Renderer && report) return new RPRowpaneRenderer(report);
    return next ? next(report, slot) : nullptr;
  };
  auto& maker = rpObjectHooks().createService;
  if (maker == +make) return;
  next = maker;
  maker = +make;
}

// ---------------------------------------------------------------- import

namespace {

// The extension of a format, for a file name given without one.
const char16_t* extension_of(std::int32_t kind) {
  switch (kind) {
    case RP_IMPORT_XML: return u".xml";
    case RP_IMPORT_TEXT: return u".txt";
    case RP_IMPORT_DBASE: return u".dbf";
    case RP_IMPORT_CSV: return u".csv";
    default: return u"";
  }
}

bool can_open(const char16_t* name) {
  const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                              kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  kvp::file::close_handle(f);
  return true;
}

void free_dialog_request(RPInstance* r, RPImportRequest* q) {
  if (!q) return;
  if (q->source) kvstg_fee(r->storage, const_cast<char16_t*>(q->source));
  kvstg_fee(r->storage, q);
}

}  // namespace

std::int32_t RPRowpaneRenderer::ImportData(RPImportRequest* request) {
  RPInstance* r = owner ? owner->instance : nullptr;
  if (!r) return 0;
  auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
  RPImportRequest* asked = nullptr;  // the dialog's request, this call's to free
  if (!request || request->sourceKind < 0) {
    asked = control ? static_cast<RPImportRequest*>(control->ImportFileDialog()) : nullptr;
    if (!rpLiveContains(r)) return 0;
    if (!asked) return 0;
  }
  if (request && request->sourceKind < 0) {
    // Ask-only: the caller's request takes the choice. The chosen name is
    // a copy kept in the instance's pool, never written into the caller's
    // text, whose room is unknown here.
    if (request->source && asked->source) request->source = kvstg_strdup(r->storage, asked->source, r->pool);
    request->sourceKind = asked->sourceKind;
    request->firstRow = asked->firstRow;
    request->lastRow = asked->lastRow;
    request->firstColumn = asked->firstColumn;
    request->lastColumn = asked->lastColumn;
    request->firstReportColumn = asked->firstReportColumn;
    free_dialog_request(r, asked);
    return 1;
  }
  if (!request) request = asked;

  RPCursor wait;
  const char16_t* given = request->source;
  char16_t* completed = nullptr;
  const auto flags = static_cast<std::uint16_t>(request->sourceKind);
  std::int32_t kind = flags;
  for (std::uint16_t format : {RP_IMPORT_TEXT, RP_IMPORT_XML, RP_IMPORT_DBASE, RP_IMPORT_CSV}) {
    if (flags & format) {
      kind = format;
      break;
    }
  }
  const std::u16string name = given ? given : u"";
  if ((flags & RP_IMPORT_FILE) && kind != RP_IMPORT_FILE_BY_EXTENSION && !name.empty() &&
      name.find(u'.') == std::u16string::npos && !can_open(given)) {
    const std::u16string fuller = name + extension_of(kind);
    completed = kvstg_strdup(r->storage, fuller.c_str(), r->pool);
    if (completed) request->source = completed;
  }

  std::int32_t result = -3;
  bool readable = false;
  switch (kind) {
    case RP_IMPORT_CLIPBOARD:
    case RP_IMPORT_STRING:
    case RP_IMPORT_FILE:
    case RP_IMPORT_TEXT:
    case RP_IMPORT_CSV:
      readable = true;
      break;
    case RP_IMPORT_FILE_BY_EXTENSION: {
      // The extension is compared without regard to case; the name stays
      // as given, which is the name that finds the file.
      const std::size_t dot = name.rfind(u'.');
      const char16_t* extension = dot == std::u16string::npos ? nullptr : name.c_str() + dot;
      std::uint16_t chosen = 0;
      if (extension && rpImportSameNoCase(extension, u".txt")) chosen = RP_IMPORT_TEXT | RP_IMPORT_FILE;
      else if (extension && rpImportSameNoCase(extension, u".csv")) chosen = RP_IMPORT_CSV | RP_IMPORT_FILE;
      else if (extension && rpImportSameNoCase(extension, u".dbf")) chosen = RP_IMPORT_DBASE | RP_IMPORT_FILE;
      else if (extension && rpImportSameNoCase(extension, u".xml")) chosen = RP_IMPORT_XML | RP_IMPORT_FILE;
      if (!chosen) {
        result = -8;
        break;
      }
      request->sourceKind = static_cast<std::int16_t>(chosen);
      kind = chosen & 0xFF00;
      readable = true;
      break;
    }
    case RP_IMPORT_DBASE:
    case RP_IMPORT_XML:
      readable = true;
      break;
    default:
      break;  // unknown formats: no importer reads them
  }
  if (readable && kind == RP_IMPORT_DBASE) {
    RPImportDataDBF importer(r, r->storage, r->pool, request);
    result = importer.Run();
  } else if (readable && kind == RP_IMPORT_XML) {
    RPImportDataXML importer(r, r->storage, r->pool, request);
    result = importer.Run();
  } else if (readable) {
    RPImportDataTXT importer(r, r->storage, r->pool, request);
    result = importer.Run();
  }
  const bool alive = rpLiveContains(r);
  if (request != asked) request->source = given;
  if (alive) {
    free_dialog_request(r, asked);
    if (completed) kvstg_fee(r->storage, completed);
  }
  return result;
}

// ---------------------------------------------------------------- result-set rows

namespace {

constexpr std::int32_t kResultSetChecks = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kResultSetRefresh = 0x40000000;

std::uint16_t result_type(const RPResultSetRows* b, std::int32_t column) {
  std::uint16_t type = 0;
  std::memcpy(&type, b->columns + static_cast<std::size_t>(column) * 8 + 4, sizeof type);
  return type;
}

// Whether a result-set type may fill a column of the report's type.
bool fits(std::uint16_t from, std::uint8_t to) {
  switch (from) {
    case 1: return true;
    case 2:
    case 6:
    case 7:
    case 8: return to == RP_TYPE_NUMBER;
    case 3: return to == RP_TYPE_DATETIME || to == RP_TYPE_DATE || to == RP_TYPE_TIME;
    case 4: return to == RP_TYPE_DATE;
    case 5: return to == RP_TYPE_TIME;
    default: return false;
  }
}

template <typename T>
void* block_of(RPInstance* r, const T& v) {
  void* p = kvstg_alc(r->storage, sizeof(T), r->pool);
  if (p) std::memcpy(p, &v, sizeof(T));
  return p;
}

// The text with the locale's decimal separator made a point, read as a
// number; false when it is none.
bool read_number(const char16_t* text, double* out) {
  std::u16string normal(std::char_traits<char16_t>::length(text) + 8, u'\0');
  shNormalizeReal(normal.data(), text);
  char16_t* end = nullptr;
  *out = kvstg_strtod_imp(normal.c_str(), &end);
  if (end == normal.c_str()) return false;
  while (*end == u' ' || *end == u'\t') ++end;
  return *end == u'\0';
}

// A result-set value as a new item of the column's type: 0 (*item none for
// a null value), -10 or -12.
std::int16_t convert(RPInstance* r, const RPColumnInfo& c, std::uint16_t from, const void* value, void** item) {
  *item = nullptr;
  if (!value) return 0;
  if (!fits(from, c.type)) return -10;
  if (from == 1) {
    const auto* text = static_cast<const char16_t*>(value);
    switch (c.type) {
      case RP_TYPE_CHAR: {
        std::size_t n = std::char_traits<char16_t>::length(text);
        if (c.itemLength > 1 && n > static_cast<std::size_t>(c.itemLength - 1)) n = static_cast<std::size_t>(c.itemLength - 1);
        const std::u16string cut(text, n);
        *item = kvstg_strdup(r->storage, cut.c_str(), r->pool);
        return 0;
      }
      case RP_TYPE_DATETIME:
      case RP_TYPE_DATE:
      case RP_TYPE_TIME: {
        const int kind = c.type == RP_TYPE_DATE ? SHDT_KIND_DATE : c.type == RP_TYPE_TIME ? SHDT_KIND_TIME
                                                                                         : SHDT_KIND_DATETIME;
        SHTime v{};
        if (shdtParse(&v, text, kind) != SHDT_OK && shdtParseStringEx(&v, text, kind, 1) != 0) return -12;
        *item = block_of(r, v);
        return 0;
      }
      case RP_TYPE_DECIMAL: {
        SHDEC d{};
        if (!shAsciiToDecRnd(&d, text, c.decimals)) return -10;
        *item = block_of(r, d);
        return 0;
      }
      case RP_TYPE_NUMBER:
      case RP_TYPE_REAL:
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: {
        double v = 0;
        if (!read_number(text, &v)) return -10;
        if (c.type == RP_TYPE_NUMBER) *item = block_of(r, v);
        else if (c.type == RP_TYPE_REAL) *item = block_of(r, static_cast<float>(v));
        else if (c.type == RP_TYPE_LONG) *item = block_of(r, static_cast<std::int32_t>(v));
        else *item = block_of(r, static_cast<std::uint32_t>(v < 0 ? 0 : v > 4294967295.0 ? 4294967295.0 : v));
        return 0;
      }
      default: return -10;
    }
  }
  switch (from) {
    case 2: *item = block_of(r, *static_cast<const double*>(value)); return 0;
    case 6: *item = block_of(r, static_cast<double>(*static_cast<const std::int16_t*>(value))); return 0;
    case 7:
    case 8: *item = block_of(r, static_cast<double>(*static_cast<const std::int32_t*>(value))); return 0;
    default: {
      SHTime v = *static_cast<const SHTime*>(value);
      v.month = static_cast<std::uint8_t>(v.month ? v.month - 1 : 0);
      if (c.type == RP_TYPE_DATE) v.hour = SHTIME_NO_TIME;
      if (c.type == RP_TYPE_TIME) v.year = SHTIME_NO_DATE;
      *item = block_of(r, v);
      return 0;
    }
  }
}

}  // namespace

std::int16_t RPRowpaneRenderer::SetResultSetRows(const RPResultSetRows* block) {
  RPInstance* r = owner ? owner->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || !block || block->columnCount < 0 || block->rowCount < 0) return -10;
  const std::int32_t columns = t->columnCount - 1;
  if (block->flags & kResultSetChecks) {
    if (block->columnCount != columns) return -11;
    for (std::int32_t c = 0; c < columns; ++c)
      if (!fits(result_type(block, c), t->columns[c + 1].type)) return -10;
  }
  // The block's values of the report's columns only.
  const std::int32_t used = block->columnCount < columns ? block->columnCount : columns;
  for (std::int32_t row = 0; row < block->rowCount; ++row) {
    const std::int32_t index = t->primaryBuffer->rowCount;
    const void* const* values = block->rows[row];
    for (std::int32_t c = 1; c <= columns; ++c) {
      void* item = nullptr;
      if (c <= used) {
        if (const std::int16_t failed = convert(r, t->columns[c], result_type(block, c - 1), values[c - 1], &item))
          return failed;
      }
      if (!tblEnsurePrimaryRow(r, index, c, item) && item) kvstg_fee(r->storage, item);
    }
  }
  if (block->flags & kResultSetRefresh) {
    tblSortRows(r);
    if (t->HasFilter()) tblFilter(r, 0, 0);
    rpDataServices().Refresh(r);
    if (rpLiveContains(r)) rpDataServices().RowsToSharers(r);
  }
  return 0;
}
