// The XML importer: the document is read whole by the XML library's SAX
// parser in Open, through the report's import template when its import.xml
// names one, and its rows are then handed to the pipeline one value at a
// time. A document that does not parse, or a template that maps no column,
// fails in Open, before any row is added.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/containers/shlist.h"
#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "base/xmlsvc/xmlimport.h"
#include "base/xmlsvc/xmlparser.h"
#include "base/xmlsvc/xmlsvc.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/saveas/rpimportdata.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "platform/ui/msgbox.h"

// A template item: texts in the instance's storage.
struct RPXMLImportMapping {
  char16_t* name;
  char16_t* element;
  char16_t* columnReference;
  std::int16_t column;
  std::int16_t kind;
};

namespace {

enum : std::uint32_t {
  kMsgNoService = 1100,
  kMsgImportError = 1101,
  kMsgParsingError = 1102,
  kMsgLinePosition = 1103,
  kMsgBadDocument = 1104,
  kMsgNoTemplate = 1107,
  kMsgBadTemplate = 1108,
  kMsgUsingTemplate = 1109,
  kMsgCreatingParser = 1110,
  kMsgNoSourceHandler = 1111,
  kMsgNoTemplateHandler = 1112,
  kMsgNoDefaultHandler = 1113,
  kMsgMapping = 1114,
  kMsgMappedColumn = 1115,
  kMsgNotAColumn = 1116,
  kMsgAttributeItem = 1117,
  kMsgElementItem = 1118,
  kMsgBadColumns = 1119,
  kMsgDefaultImport = 1120,
  kMsgRowSize = 1121,
  kMsgReservedName = 1122,
  kMsgDuplicate = 1123,
  kMsgNoRowSize = 1127,
  kMsgTemplateInternal = 1128,
  kMsgNothingMapped = 1129,
};

constexpr std::int32_t kServiceFailed = -11;
constexpr std::int32_t kTemplateFailed = -12;
constexpr std::int32_t kTraceNameUnits = 1024;

// A message of the shared library's table (a copy: the table hands out one
// buffer for every call).
template <typename... Args>
std::u16string message(std::uint32_t id, Args... args) {
  return DBI_LoadString(id, args...);
}

std::u16string cut(const char16_t* text, std::size_t most) {
  std::u16string t = text ? text : u"";
  if (t.size() > most) t.resize(most);
  return t;
}

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The mapping list as the library's handlers see it.
class MappingList final : public IKV_XMLImportItems {
 public:
  MappingList(kvstg_context* storage, kvstg_pool* pool) : storage_(storage), list_(shlist_new(storage, pool)) {
    pool_ = pool;
  }
  ~MappingList() {
    if (!list_) return;
    for (void* e = shlist_get_first(list_); e; e = shlist_get_next(list_)) Free(static_cast<RPXMLImportMapping*>(e));
    shlist_delete(list_);
  }
  MappingList(const MappingList&) = delete;
  MappingList& operator=(const MappingList&) = delete;
  bool Made() const { return list_ != nullptr; }
  shlist* List() const { return list_; }

  kvp::HRESULT Add(const char16_t* name, const char16_t* element, const char16_t* reference,
                   std::int16_t kind) override {
    auto* m = static_cast<RPXMLImportMapping*>(kvstg_alc(storage_, sizeof(RPXMLImportMapping), pool_));
    if (!m) return kvp::E_OUTOFMEMORY;
    *m = RPXMLImportMapping{Dup(name), Dup(element), Dup(reference), 0, kind};
    if ((name && !m->name) || (element && !m->element) || (reference && !m->columnReference) ||
        !shlist_insert(list_, m)) {
      Free(m);
      return kvp::E_OUTOFMEMORY;
    }
    return kvp::S_OK;
  }
  std::int32_t Count() override { return shlist_get_count(list_); }
  kvp::HRESULT Get(std::int32_t index, const char16_t** name, const char16_t** element, std::int16_t* column,
                   std::int16_t* kind) override {
    std::int32_t i = 0;
    for (void* e = shlist_get_first(list_); e; e = shlist_get_next(list_), ++i) {
      if (i != index) continue;
      const auto* m = static_cast<const RPXMLImportMapping*>(e);
      if (name) *name = m->name;
      if (element) *element = m->element;
      if (column) *column = m->column;
      if (kind) *kind = m->kind;
      return kvp::S_OK;
    }
    return kvp::E_INVALIDARG;
  }
  // Unlinks the current item and frees it.
  void RemoveCurrent() { Free(static_cast<RPXMLImportMapping*>(shlist_remove(list_))); }

 private:
  char16_t* Dup(const char16_t* text) { return text ? kvstg_strdup(storage_, text, pool_) : nullptr; }
  void Free(RPXMLImportMapping* m) {
    if (!m) return;
    for (char16_t* t : {m->name, m->element, m->columnReference})
      if (t) kvstg_fee(storage_, t);
    kvstg_fee(storage_, m);
  }

  kvstg_context* storage_;
  kvstg_pool* pool_;
  shlist* list_;
};

// A string object of a text (one reference), none.
ISH_String* string_of(const char16_t* text) {
  ISH_String* s = nullptr;
  if (CreateString(text ? text : u"", &s) < 0) return nullptr;
  return s;
}

}  // namespace

struct RPImportDataXML::State {
  ISH_XMLServiceProvider* service = nullptr;
  IKV_XMLSAXParser* parser = nullptr;
  IKV_XMLImportHandler* handler = nullptr;
  IKV_XMLTrace* trace = nullptr;
  ISH_String* templateText = nullptr;
  MappingList* mappings = nullptr;
  const KvXmlImportValue* value = nullptr;
  bool templateMode = false;
  char16_t* clipboardText = nullptr;
};

RPImportDataXML::RPImportDataXML(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool,
                                 const RPImportRequest* request)
    : RPImportData(instance, storage, pool, request), x_(std::make_unique<State>()) {
  format = RP_IMPORT_FORMAT_XML;
}

RPImportDataXML::~RPImportDataXML() { Close(); }

std::int32_t RPImportDataXML::Close() {
  State& x = *x_;
  delete x.mappings;
  x.mappings = nullptr;
  release(x.handler);
  release(x.trace);
  release(x.parser);
  release(x.service);
  release(x.templateText);
  x.value = nullptr;
  if (textBlock && !Lost()) FreeText(textBlock);
  textBlock = nullptr;
  cursor = nullptr;
  return 0;
}

void RPImportDataXML::TraceLine(const std::u16string& text) {
  if (!x_->trace) return;
  x_->trace->Write(text.c_str());
  x_->trace->EndLine();
}

void RPImportDataXML::ReportError(const std::u16string& text, IKV_XMLError* error, bool parsing) {
  if (!ask && !x_->trace) return;
  std::u16string whole = text + u"\r\n\r\n";
  if (error) {
    const char16_t *first = nullptr, *second = nullptr;
    if (error->GetMessage(&first) >= 0 && first) whole += std::u16string(first) + u"\r\n";
    if (error->GetSource(&second) >= 0 && second) whole += std::u16string(second) + u", ";
    std::int32_t line = 0, position = 0;
    if (error->GetLine(&line) >= 0 && error->GetPosition(&position) >= 0)
      whole += message(kMsgLinePosition, line, position);
  }
  const std::u16string caption = message(error && parsing ? kMsgParsingError : kMsgImportError);
  if (ask && instance)
    rpDataServices().MessageBox(instance, whole.c_str(), caption.c_str(),
                                kvp::MB_OK | kvp::MB_ICONSTOP | kvp::MB_TASKMODAL);
  TraceLine(caption);
  TraceLine(whole);
}

std::int32_t RPImportDataXML::Fail(std::int32_t code, std::uint32_t messageId, IKV_XMLError* error, bool parsing) {
  const std::u16string text = message(messageId);
  if (instance) rpXMLKeepErrorText(instance, text.c_str());
  ReportError(text, error, parsing);
  return code;
}

std::int32_t RPImportDataXML::ParseFailure(std::int32_t code, std::uint32_t messageId) {
  IKV_XMLError* error = nullptr;
  x_->parser->GetLastError(&error);
  const std::u16string text = message(messageId);
  std::u16string kept = text;
  const char16_t* why = nullptr;
  if (error && error->GetMessage(&why) >= 0 && why) kept += u" " + std::u16string(why);
  if (instance) rpXMLKeepErrorText(instance, kept.c_str());
  ReportError(text, error, true);
  if (error) error->Release();
  return code;
}

std::int32_t RPImportDataXML::Open() {
  State& x = *x_;
  if (endRow < startRow) return RP_IMPORT_BAD_ARGUMENT;
  if (KV_CreateXMLServiceProvider(&x.service) < 0 || !x.service) return kServiceFailed;
  CRP_ImportDataXMLTemplateList* list = rpXMLGetImportList(instance);
  if (list && list->trace) {
    x.service->CreateXMLTrace(reinterpret_cast<KvXmlArg>(&x.trace));
    std::u16string file = list->traceFile.Str();
    if (x.trace && instance && instance->report && !file.empty()) {
      char16_t named[kTraceNameUnits] = {};
      if (instance->report->GetWebContextValue(file.c_str(), named, kTraceNameUnits)) file = named;
    }
    if (x.trace && (file.empty() || x.trace->Open(1, file.c_str()) < 0)) release(x.trace);
    TraceLine(message(kMsgCreatingParser));
  }
  x.service->CreateXMLSAXParser(reinterpret_cast<KvXmlArg>(&x.parser));
  if (!x.parser) return Fail(kServiceFailed, kMsgNoService);
  if (x.trace) x.parser->SetTrace(x.trace);
  if (const std::int32_t prepared = Prepare()) return prepared;

  ISH_String* text = nullptr;
  std::int32_t parsed = 0;
  switch (sourceKind) {
    case 1:
      if (const std::int32_t read = rpImportReadClipboard(this)) return read;
      text = string_of(textBlock);
      parsed = text ? x.parser->ParseText(text) : -1;
      break;
    case 2:
      text = string_of(source);
      parsed = text ? x.parser->ParseText(text) : -1;
      break;
    case 8:
      text = string_of(source);
      parsed = text ? x.parser->ParseFile(text) : -1;
      break;
    default: return Fail(RP_IMPORT_BAD_ARGUMENT, kMsgBadColumns);
  }
  if (text) text->Release();
  if (textBlock && !Lost()) FreeText(textBlock);
  textBlock = nullptr;
  if (parsed != 0) return ParseFailure(kServiceFailed, kMsgBadDocument);
  return SkipToStartRow();
}

std::int32_t RPImportDataXML::Prepare() {
  State& x = *x_;
  IRP_ImportDataXMLTemplate* found = nullptr;
  if (const std::int32_t failed = FindTemplate(&found)) return failed;
  if (!found) {
    TraceLine(message(kMsgDefaultImport));
    x.templateMode = false;
    if (endColumn < 1 || endColumn < startColumn || importableColumns < destinationColumn)
      return Fail(RP_IMPORT_BAD_ARGUMENT, kMsgBadColumns);
    if (x.parser->CreateImportHandler(KV_XML_HANDLER_DEFAULT_IMPORT, &x.handler) < 0 || !x.handler)
      return Fail(kServiceFailed, kMsgNoDefaultHandler);
    if (x.trace) x.handler->SetTrace(x.trace);
    TraceLine(message(kMsgRowSize, static_cast<std::int32_t>(importableColumns)));
    TraceLine(u"");
    if (x.handler->SetRowSize(importableColumns) < 0) return Fail(kServiceFailed, kMsgNoRowSize);
    return 0;
  }

  x.templateMode = true;
  ISH_String* xml = found->GetXML();
  const char16_t* xmlText = nullptr;
  if (!xml || xml->GetText(&xmlText) < 0 || !xmlText || !*xmlText) return Fail(kTemplateFailed, kMsgNoTemplate);
  xml->AddRef();
  x.templateText = xml;
  if (x.parser->CreateImportHandler(KV_XML_HANDLER_TEMPLATE_SOURCE, &x.handler) < 0 || !x.handler)
    return Fail(kServiceFailed, kMsgNoSourceHandler);
  if (x.trace) x.handler->SetTrace(x.trace);
  // The template decides which columns take values.
  startColumn = 1;
  endColumn = importableColumns;
  x.mappings = new MappingList(storage, pool);
  if (!x.mappings->Made()) return Fail(kTemplateFailed, kMsgTemplateInternal);
  x.handler->SetItems(x.mappings);
  if (x.parser->ParseText(x.templateText) != 0) return ParseFailure(kTemplateFailed, kMsgBadTemplate);
  if (importableColumns < destinationColumn) return Fail(RP_IMPORT_BAD_ARGUMENT, kMsgBadColumns);
  release(x.handler);
  if (x.parser->CreateImportHandler(KV_XML_HANDLER_TEMPLATE_IMPORT, &x.handler) < 0 || !x.handler)
    return Fail(kServiceFailed, kMsgNoTemplateHandler);
  if (x.trace) x.handler->SetTrace(x.trace);
  const std::int32_t kept = MapColumns();
  if (kept < 1) return Fail(kTemplateFailed, kMsgNothingMapped);
  if (x.handler->SetRowSize(static_cast<std::int16_t>(kept)) < 0) return Fail(kServiceFailed, kMsgNoRowSize);
  x.handler->SetItems(x.mappings);
  return 0;
}

std::int32_t RPImportDataXML::FindTemplate(IRP_ImportDataXMLTemplate** out) {
  *out = nullptr;
  if (!instance) return 0;
  CRP_ImportDataXMLTemplateList* list = rpXMLGetImportList(instance);
  if (!list) return 0;
  std::u16string name;
  if (RPAttrValue* value = list->UseTemplateValue()) {
    const char16_t* text = rpEvalStringAttr(instance, value);
    name = text ? text : u"";
  } else if (ISH_String* n = list->GetUseTemplateName()) {
    const char16_t* t = nullptr;
    if (n->GetText(&t) >= 0 && t) name = t;
  }
  if (name.empty()) return 0;
  TraceLine(message(kMsgUsingTemplate, name.c_str()));
  IRP_ImportDataXMLTemplate* found = nullptr;
  if (IRP_ImportDataXMLTemplate* first = list->First()) {
    RPStringRef key(name);
    first->FindByName(key.get(), &found);
  }
  if (!found) return Fail(kTemplateFailed, kMsgNoTemplate);
  *out = found;
  return 0;
}

std::int32_t RPImportDataXML::MapColumns() {
  TraceLine(u"");
  TraceLine(message(kMsgMapping));
  const RPDataTable* t = instance->dataTable;
  shlist* list = x_->mappings->List();
  std::int32_t kept = 0;
  auto column_name = [&](std::int16_t c) -> const char16_t* {
    return t && t->IsValidColumn(c) && t->columns[c].name ? t->columns[c].name : u"";
  };
  for (void* e = shlist_get_first(list); e;) {
    auto* m = static_cast<RPXMLImportMapping*>(e);
    std::int16_t named = 0;  // the column the reference names
    m->column = 0;
    if (m->name && std::u16string_view(m->name) == u"__kvband") {
      m->column = -1;
    } else if (m->columnReference && *m->columnReference) {
      for (std::int16_t c = 1; t && c < t->columnCount && !named; ++c)
        if (rpIsImportableColumn(t, c) && t->columns[c].name &&
            std::u16string_view(t->columns[c].name) == m->columnReference)
          named = c;
      if (named) m->column = ColumnTaken(m, named) ? -2 : named;
    }
    if (m->kind == 1) TraceLine(message(kMsgElementItem, cut(m->element, 256).c_str()));
    else TraceLine(message(kMsgAttributeItem, cut(m->element, 256).c_str(), cut(m->name, 128).c_str()));
    if (m->column < 1 || m->column < destinationColumn) {
      if (m->column == -2) TraceLine(message(kMsgDuplicate, static_cast<std::int32_t>(named), column_name(named)));
      else if (m->column == -1) TraceLine(message(kMsgReservedName));
      else TraceLine(message(kMsgNotAColumn, m->columnReference ? m->columnReference : u""));
      // The removal leaves the cursor on the next item (none at the end).
      x_->mappings->RemoveCurrent();
      e = shlist_get_curr(list);
      continue;
    }
    TraceLine(message(kMsgMappedColumn, static_cast<std::int32_t>(m->column), column_name(m->column)));
    ++kept;
    e = shlist_get_next(list);
  }
  return kept;
}

bool RPImportDataXML::ColumnTaken(const RPXMLImportMapping* item, std::int16_t column) {
  shlist* list = x_->mappings->List();
  shlist_node* here = shlist_curr_node(list);
  bool taken = false;
  for (shlist_node* n = list->first; n && n->element != item; n = n == list->last ? nullptr : n->next)
    if (static_cast<const RPXMLImportMapping*>(n->element)->column == column) taken = true;
  shlist_set_current(list, here);
  return taken;
}

std::int32_t RPImportDataXML::NextColumn(std::int32_t* column) {
  if (!x_->templateMode) return RPImportData::NextColumn(column);
  const KvXmlImportValue* v = x_->value;
  if (!v) return -1;
  *column = v->column;
  return v->newRow == 1 ? RP_IMPORT_END_OF_ROW : 0;
}

std::int32_t RPImportDataXML::NextRow() {
  x_->value = nullptr;
  if (!x_->handler) return RP_IMPORT_NO_ROWS;
  return x_->handler->NextRow(&x_->value) > 0 ? RP_IMPORT_NO_ROWS : 0;
}

std::int32_t RPImportDataXML::NextField(char16_t** text) {
  if (text) *text = nullptr;
  const KvXmlImportValue* v = x_->value;
  if (!v) return RP_IMPORT_NO_SOURCE;
  if (text) {
    const char16_t* t = v->text ? v->text : u"";
    *text = Copy(t, std::char_traits<char16_t>::length(t));
    if (!*text) return RP_IMPORT_NO_MEMORY;
  }
  x_->value = nullptr;
  x_->handler->NextValue(&x_->value);
  return 0;
}

std::int32_t RPImportDataXML::SkipLeadingColumns() {
  return x_->templateMode ? 0 : RPImportData::SkipLeadingColumns();
}

std::int32_t RPImportDataXML::SkipToStartRow() {
  std::int32_t answer = NextRow();
  for (std::int32_t i = 1; i < startRow && answer == 0; ++i) {
    NextField(nullptr);
    answer = NextRow();
  }
  return answer;
}
