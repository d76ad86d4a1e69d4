// The export.xml and import.xml statements of a report definition: read
// into the report's template lists, written back, and described through the
// report's export and import parts.
#include "engine/saveas/xml/rpxmldefs.h"

#include <string>

#include "engine/definition/exprengine.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/saveas/xml/rpxmltemplates.h"

namespace {

// Reads the two statements into lists that hang off the instance, then answers Describe, Modify
// and syntax requests from those same lists. parse_export and parse_import run while a definition
// compiles; make_part later hands each record to a part object, which releases it in its
// destructor. release_records covers a compile that fails before that handover. The keyword tables
// serve both the parsers and the parts, so a name means the same in a statement and in a request.
// A static object enters the parsers and hooks at load, and the rpXMLDef functions at the end are
// the shared reading and answering helpers.
enum : std::uint16_t { kHeadGroups, kIncludeWhitespace, kMetadataType, kSaveMetadata, kTemplate, kTemplateCount,
                       kUseTemplate };
// Sorted by keyword for the search.
constexpr RPKeyword kExportKeywords[] = {
    {u"HEADGROUPS", kHeadGroups, 1},     {u"INCLUDEWHITESPACE", kIncludeWhitespace, 1},
    {u"METADATATYPE", kMetadataType, 1}, {u"SAVEMETADATA", kSaveMetadata, 1},
    {u"TEMPLATE", kTemplate, 1},         {u"TEMPLATECOUNT", kTemplateCount, 1},
    {u"USETEMPLATE", kUseTemplate, 1},
};
// Taken from the table's size, so a new keyword is counted without a second edit; it still has to
// go in at its sorted place.
constexpr std::int32_t kExportKeywordCount = static_cast<std::int32_t>(sizeof kExportKeywords / sizeof kExportKeywords[0]);

// These ids are also the indexes into texts and given in parse_template. They have to stay 0 to 7
// without a gap, and a ninth keyword needs both arrays there made larger.
enum : std::uint16_t { kComment, kEncoding, kInternalSubset, kName, kOptions, kPublicId, kSystemId, kXml };
// Kept in keyword order like the export table, since the same search runs over it.
constexpr RPKeyword kTemplateKeywords[] = {
    {u"COMMENT", kComment, 1},   {u"ENCODING", kEncoding, 1}, {u"INTERNALSUBSET", kInternalSubset, 1},
    {u"NAME", kName, 1},         {u"OPTIONS", kOptions, 1},   {u"PUBLICID", kPublicId, 1},
    {u"SYSTEMID", kSystemId, 1}, {u"XML", kXml, 1},
};
constexpr std::int32_t kTemplateKeywordCount =
    static_cast<std::int32_t>(sizeof kTemplateKeywords / sizeof kTemplateKeywords[0]);

// The third id has a name of its own because a second kUseTemplate in this namespace would not
// compile. The numbers differ as well, 6 for export and 2 here, so an id means something only
// together with its own table.
enum : std::uint16_t { kTrace, kTraceFile, kImportUseTemplate };
constexpr RPKeyword kImportKeywords[] = {
    {u"TRACE", kTrace, 1}, {u"TRACEFILE", kTraceFile, 1}, {u"USETEMPLATE", kImportUseTemplate, 1}};
constexpr std::int32_t kImportKeywordCount = static_cast<std::int32_t>(sizeof kImportKeywords / sizeof kImportKeywords[0]);

// The head of the export chain, which can be a list of another kind than XML. Code that needs the
// XML list asks rpXMLGetExportList instead.
CRP_DataTemplateList* head_of(RPInstance* r) { return static_cast<CRP_DataTemplateList*>(r->exportTemplates); }

// The XML export list of the instance, made (and put at the end of the
// chain, or as its head) when it has none.
CRP_ExportDataXMLTemplateList* export_list(RPInstance* r) {
  // A list that is there already is reused, so a second export.xml statement fills the same list
  // again instead of adding another.
  if (CRP_ExportDataXMLTemplateList* list = rpXMLGetExportList(r)) return list;
  auto* made = static_cast<CRP_ExportDataXMLTemplateList*>(CreateExportDataList());
  if (!made) return nullptr;
  if (CRP_DataTemplateList* head = head_of(r)) {
    // Only the XML list is wanted; its PDF and XHTML neighbours go.
    auto* rest = static_cast<CRP_DataTemplateList*>(made->GetNextList());
    if (rest) rest->Release();
    head->Append(made);
  } else {
    // With no chain yet the new list becomes the head just as it was created, and neighbours
    // linked behind it stay.
    r->exportTemplates = made;
  }
  return made;
}

// Parses one expression of the given kind into *slot, which is left alone on failure. False can
// come back with *error still 0, when no node was made, so the callers turn that case into error
// 1.
bool read_value(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind, std::int16_t* error) {
  RPAttrValue* node = rpParseExpression(c, error, kind);
  if (*error || !node) return false;
  *slot = rpShareConstExpr(c, node);
  return true;
}

// One "(name="..." ...)" template clause; none when it is not one.
IRP_ExportDataXMLTemplate* parse_template(RPCompileContext* c) {
  std::u16string texts[8];
  bool given[8] = {};
  if (!rpXMLDefReadClause(c, kTemplateKeywords, kTemplateKeywordCount, texts, given)) return nullptr;
  IRP_ExportDataXMLTemplate* t = CreateXMLTemplate();
  if (!t) return nullptr;
  // Passes on just the attributes that were written. An attribute given as an empty string still
  // reaches its setter, while a missing one leaves what CreateXMLTemplate put there.
  auto set = [&](std::uint16_t id, void (IRP_ExportDataXMLTemplate::*setter)(ISH_String*)) {
    if (!given[id]) return;
    RPStringRef s(texts[id]);
    (t->*setter)(s.get());
  };
  set(kName, &IRP_ExportDataXMLTemplate::SetName);
  set(kComment, &IRP_ExportDataXMLTemplate::SetComment);
  set(kXml, &IRP_ExportDataXMLTemplate::SetXML);
  set(kEncoding, &IRP_ExportDataXMLTemplate::SetEncoding);
  set(kPublicId, &IRP_ExportDataXMLTemplate::SetPublicId);
  set(kSystemId, &IRP_ExportDataXMLTemplate::SetSystemId);
  set(kInternalSubset, &IRP_ExportDataXMLTemplate::SetInternalSubset);
  set(kOptions, &IRP_ExportDataXMLTemplate::SetOptions);
  return t;
}

// After "export.xml(": the attributes up to the closing parenthesis.
std::int16_t parse_export(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  CRP_ExportDataXMLTemplateList* list = export_list(r);
  if (!list) return 1;
  RPAttrValue *useTemplate = nullptr, *headGroups = nullptr, *includeWhitespace = nullptr;
  std::int32_t metadataType = 0, saveMetadata = 0;
  // The clauses build a chain that belongs to this function until SetFirstTemplate. Each error
  // return after this point has to call drop_templates first.
  IRP_ExportDataXMLTemplate *first = nullptr, *last = nullptr;
  // Fetches the next template before deleting the current one, since the link is reached through
  // the template itself.
  auto drop_templates = [&] {
    while (first) {
      IRP_ExportDataXMLTemplate* next = nullptr;
      first->GetNext(&next);
      first->Delete();
      first = next;
    }
  };
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    // The first token that is not an identifier ends the attributes. The closing parenthesis is
    // not read here.
    if (!word) break;
    // The search comes before the release because word->text belongs to the token.
    const std::uint16_t id = rpKeywordSearch(word->text, kExportKeywords, kExportKeywordCount);
    rpReleaseToken(c, word);
    // templatecount is in the table for Describe alone, so "templatecount=2" in a statement fails
    // with 1. The equals sign is tested last and is therefore read only after a keyword that is
    // accepted.
    if (id == RP_KEYWORD_NONE || id == kTemplateCount || !rpAcceptEquals(c)) {
      drop_templates();
      return 1;
    }
    std::int16_t error = 0;
    bool read = true;
    switch (id) {
      case kHeadGroups: read = read_value(c, &headGroups, RP_KIND_YESNO, &error); break;
      case kIncludeWhitespace: read = read_value(c, &includeWhitespace, RP_KIND_YESNO, &error); break;
      case kUseTemplate: read = read_value(c, &useTemplate, RP_KIND_TEXT, &error); break;
      case kMetadataType: rpParseLong(c, &metadataType); break;
      case kSaveMetadata: rpParseLong(c, &saveMetadata); break;
      case kTemplate:
        if (IRP_ExportDataXMLTemplate* t = parse_template(c)) {
          // Appending behind last keeps the templates in the order of their clauses, which is the
          // order that the positions in "template[n]" count.
          if (last) last->InsertAfter(t);
          else first = t;
          last = t;
        }
        break;
      default: break;
    }
    if (!read) {
      drop_templates();
      return error ? error : 1;
    }
  }
  // Attributes that the statement left out arrive here as null or 0, so reading a statement into a
  // reused list also resets what an earlier one had set. The name in useTemplate is not checked
  // against the templates here, unlike in a Modify.
  list->SetUseTemplate(useTemplate);
  list->SetHeadGroups(headGroups);
  list->SetIncludeWhitespace(includeWhitespace);
  list->SetMetadataType(metadataType);
  list->SetSaveMetadata(saveMetadata);
  // The old templates go before the new chain is set. In the other order the deletion would meet
  // the chain just read.
  list->DeleteTemplates();
  list->SetFirstTemplate(first);
  return 0;
}

// After "import.xml(".
std::int16_t parse_import(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  auto* list = rpXMLGetImportList(r);
  if (!list) {
    list = static_cast<CRP_ImportDataXMLTemplateList*>(CreateImportDataList());
    if (!list) return 1;
    r->importTemplates = list;
  }
  RPAttrValue* useTemplate = nullptr;
  std::int32_t trace = 0;
  std::u16string traceFile;
  // Tells a missing tracefile from an empty one. Without the attribute the list keeps the file
  // name it has, whereas trace and useTemplate are overwritten in either case.
  bool traceFileGiven = false;
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!word) break;
    const std::uint16_t id = rpKeywordSearch(word->text, kImportKeywords, kImportKeywordCount);
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return 1;
    std::int16_t error = 0;
    switch (id) {
      case kTrace:
        trace = rpParseBool(c, &error);
        if (error) return error;
        break;
      case kTraceFile: {
        char16_t* text = rpParseString(c);
        if (!text) return 1;
        // The text is copied before its memory goes back to the instance's storage two steps
        // below.
        traceFile = text;
        traceFileGiven = true;
        kvstg_fee(r->storage, text);
        break;
      }
      case kImportUseTemplate:
        if (!read_value(c, &useTemplate, RP_KIND_TEXT, &error)) return error ? error : 1;
        break;
      default: break;
    }
  }
  list->SetUseTemplate(useTemplate);
  list->Follow(r);
  list->trace = trace ? 1 : 0;
  if (traceFileGiven) list->traceFile.Set(traceFile);
  return 0;
}

void put(RPRequestContext* w, const char16_t* text) { rpXMLDefPut(w, text); }
void put_escaped(RPRequestContext* w, const char16_t* name, ISH_String* value, bool blank) {
  rpXMLDefPutEscaped(w, name, value, blank);
}
std::u16string text_of(ISH_String* s) { return rpXMLDefText(s); }

// The export.xml part of a report: it owns the export data chain.
class RPXMLExport final : public RPObject {
 public:
  // Takes over the chain as it is. The instance keeps pointing to the same chain, and the methods
  // look the XML list up through the instance, not through chain_.
  RPXMLExport(RPRowpane* report, CRP_DataTemplateList* chain) : report_(report), chain_(chain) {}
  ~RPXMLExport() override {
    // The instance's pointer is cleared before the release so that it does not outlive the chain.
    // The comparison leaves a chain alone that was put in its place meanwhile.
    if (report_->instance && report_->instance->exportTemplates == chain_) report_->instance->exportTemplates = nullptr;
    if (chain_) chain_->Release();
  }

  // Returns 1 when the request is answered, 0 when a template path cannot be answered, and -1 for
  // a name that is not in the table. The name is tested before the list, so an unknown name gives
  // -1 even in a report without export settings, where a known one answers "?".
  std::int16_t Describe(RPRequestContext* c, const char16_t* path) override {
    CRP_ExportDataXMLTemplateList* list = rpXMLGetExportList(report_->instance);
    const std::u16string p = path ? path : u"";
    const std::size_t dot = p.find_first_of(u".[");
    const std::u16string name = p.substr(0, dot);
    const std::uint16_t id = rpKeywordSearch(name.c_str(), kExportKeywords, kExportKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    if (!list) {
      put(c, u"?");
      return 1;
    }
    switch (id) {
      case kHeadGroups: rpSynPutConstant(c, list->HeadGroupsValue(), u"?"); return 1;
      case kIncludeWhitespace: rpSynPutConstant(c, list->IncludeWhitespaceValue(), u"?"); return 1;
      case kUseTemplate: rpSynPutConstant(c, list->UseTemplateValue(), u"?"); return 1;
      case kMetadataType: {
        static const char16_t* const kNames[] = {u"XMLNone!", u"XMLSchema!", u"XMLDTD!"};
        const std::int32_t n = list->GetMetadataType();
        // The statement stores the number without a range check. The test keeps a value such as 7
        // from indexing past the three names; it answers "?" instead.
        put(c, n >= 0 && n <= 2 ? kNames[n] : u"?");
        return 1;
      }
      case kSaveMetadata: {
        const std::int32_t n = list->GetSaveMetadata();
        put(c, n == 0 ? u"MetaDataInternal!" : n == 1 ? u"MetaDataExternal!" : u"?");
        return 1;
      }
      case kTemplateCount: {
        const std::u16string n = std::u16string(u"") + number(rpCountXMLTemplates(list->First()));
        put(c, n.c_str());
        return 1;
      }
      case kTemplate:
        // "template.x": no "[" follows, the answer is empty.
        if (dot != std::u16string::npos && list->First()) return 1;
        // Reached for a bare "template", whose "[n].name" is still waiting in the request's
        // tokens, and for a list without templates, which answers "?" and 0 whatever the path
        // holds.
        return DescribeTemplate(c, list->First());
      default: return -1;
    }
  }
  // Returns -1 for an unknown name, 0 when nothing could be changed and 1 when the request was
  // carried out. A new value is read in full before the old one is given up, so a value that does
  // not read leaves the setting alone.
  std::int16_t Modify(RPRequestContext* c, const char16_t* path) override {
    const std::u16string p = path ? path : u"";
    const std::u16string name = p.substr(0, p.find_first_of(u".["));
    const std::uint16_t id = rpKeywordSearch(name.c_str(), kExportKeywords, kExportKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    CRP_ExportDataXMLTemplateList* list = rpXMLGetExportList(report_->instance);
    // Templates and their count cannot be set through a Modify. These tests come before the equals
    // sign, which stays unread when one of them applies.
    if (!list || id == kTemplate || id == kTemplateCount || !rpAcceptEqualsSign(c)) return 0;
    switch (id) {
      case kMetadataType: {
        // The index found is the number stored, so the order has to match kNames in Describe. The
        // names are in lower case because rpXMLDefReadChoice lowers the word first: "XMLSchema!"
        // finds index 1.
        static const char16_t* const kNames[] = {u"xmlnone", u"xmlschema", u"xmldtd"};
        std::int32_t n = 0;
        if (!rpXMLDefReadChoice(c, kNames, 3, &n)) return 0;
        list->SetMetadataType(n);
        return 1;
      }
      case kSaveMetadata: {
        static const char16_t* const kNames[] = {u"metadatainternal", u"metadataexternal"};
        std::int32_t n = 0;
        if (!rpXMLDefReadChoice(c, kNames, 2, &n)) return 0;
        list->SetSaveMetadata(n);
        return 1;
      }
      case kUseTemplate: return rpXMLDefModifyUseTemplate(c, list);
      default: {
        // The statement's yes/no kind, so that the value is written back as
        // one the statement reads again.
        std::int16_t error = 0;
        RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_YESNO);
        if (error || !node) return 0;
        if (id == kHeadGroups) {
          // Just headgroups and includewhitespace get this far. The old expression is released
          // before the setter overwrites the pointer to it.
          rpReleaseExpr(c, list->HeadGroupsValue());
          list->SetHeadGroups(node);
        } else {
          rpReleaseExpr(c, list->IncludeWhitespaceValue());
          list->SetIncludeWhitespace(node);
        }
        return 1;
      }
    }
  }
  // Writes the statement in the form that parse_export reads. The two metadata numbers are written
  // even when they are 0; the template clauses follow in list order.
  void WriteSyntax(RPRequestContext* w) override {
    CRP_ExportDataXMLTemplateList* list = rpXMLGetExportList(report_->instance);
    if (!list) return;
    put(w, u"export.xml(");
    rpSynPutQuoted(w, list->UseTemplateValue(), u"useTemplate");
    rpSynPutQuoted(w, list->HeadGroupsValue(), u"headGroups");
    rpSynPutQuoted(w, list->IncludeWhitespaceValue(), u"includewhitespace");
    put(w, (u"metadatatype=" + number(list->GetMetadataType()) + u" ").c_str());
    put(w, (u"savemetadata=" + number(list->GetSaveMetadata()) + u" ").c_str());
    for (IRP_ExportDataXMLTemplate* t = list->First(); t;) {
      put(w, u" template=(");
      put_escaped(w, u"comment", t->GetComment(), true);
      put_escaped(w, u"encoding", t->GetEncoding(), true);
      put_escaped(w, u"internalsubset", t->GetInternalSubset(), true);
      put_escaped(w, u"name", t->GetName(), true);
      put_escaped(w, u"publicid", t->GetPublicId(), true);
      put_escaped(w, u"systemid", t->GetSystemId(), true);
      // The one field without a blank behind it: a following options starts right after the
      // closing quote.
      put_escaped(w, u"xml", t->GetXML(), false);
      put_escaped(w, u"options", t->GetOptions(), true);
      put(w, u")");
      // Starts as null so that the loop ends if GetNext writes nothing.
      IRP_ExportDataXMLTemplate* next = nullptr;
      t->GetNext(&next);
      t = next;
    }
    put(w, u")\r\n");
  }

 private:
  // Widening char by char is enough, as std::to_string yields just digits and a minus sign.
  static std::u16string number(std::int32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }
  // "[n].name" of a template, read from the request after the name.
  static std::int16_t DescribeTemplate(RPRequestContext* c, IRP_ExportDataXMLTemplate* first) {
    if (!first) {
      put(c, u"?");
      return 0;
    }
    std::int32_t position = 0;
    std::u16string field;
    const std::int16_t read = rpXMLDefReadTemplatePath(c, &position, &field);
    // A missing "[" (-1) counts as answered, with an empty answer. A path that starts and then
    // breaks off (0) fails.
    if (read <= 0) return read < 0 ? 1 : 0;
    IRP_ExportDataXMLTemplate* t = first;
    // Positions count from 1: for 3 the loop takes two steps. A position past the end leaves t
    // null, and the request fails.
    for (std::int32_t i = 1; t && i < position; ++i) {
      IRP_ExportDataXMLTemplate* next = nullptr;
      t->GetNext(&next);
      t = next;
    }
    if (!t) return 0;
    switch (rpKeywordSearch(field.c_str(), kTemplateKeywords, kTemplateKeywordCount)) {
      case kName: put(c, text_of(t->GetName()).c_str()); return 1;
      case kComment: put(c, text_of(t->GetComment()).c_str()); return 1;
      case kXml: put(c, text_of(t->GetXML()).c_str()); return 1;
      case kEncoding: put(c, text_of(t->GetEncoding()).c_str()); return 1;
      case kPublicId: put(c, text_of(t->GetPublicId()).c_str()); return 1;
      case kSystemId: put(c, text_of(t->GetSystemId()).c_str()); return 1;
      case kInternalSubset: put(c, text_of(t->GetInternalSubset()).c_str()); return 1;
      case kOptions: put(c, text_of(t->GetOptions()).c_str()); return 1;
      default: return 0;
    }
  }

  RPRowpane* report_;
  CRP_DataTemplateList* chain_;
};

// The import.xml part: it owns the import list.
class RPXMLImport final : public RPObject {
 public:
  // Takes over the list. Unlike the export part, the methods here work on list_ itself and allow
  // for it being null.
  RPXMLImport(RPRowpane* report, CRP_ImportDataXMLTemplateList* list) : report_(report), list_(list) {}
  ~RPXMLImport() override {
    if (report_->instance && report_->instance->importTemplates == list_) report_->instance->importTemplates = nullptr;
    rpXMLReleaseImportList(list_);
  }
  // The whole path has to be a keyword, since no attribute here has parts: "trace.x" is not found
  // and gives -1.
  std::int16_t Describe(RPRequestContext* c, const char16_t* path) override {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kImportKeywords, kImportKeywordCount);
    switch (id) {
      case kTrace: put(c, list_ && list_->trace ? u"yes" : u"no"); return 1;
      case kTraceFile: put(c, list_ ? list_->traceFile.Text() : u""); return 1;
      case kImportUseTemplate: rpSynPutConstant(c, list_ ? list_->UseTemplateValue() : nullptr, u"?"); return 1;
      default: return -1;
    }
  }
  std::int16_t Modify(RPRequestContext* c, const char16_t* path) override {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kImportKeywords, kImportKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    if (!rpAcceptEqualsSign(c)) return 0;
    switch (id) {
      case kTrace: {
        std::int16_t error = 0;
        const std::int16_t on = rpParseKeyword(c, &error);
        if (error) return 0;
        // Without a list the value has still been read and is accepted, but nothing is kept.
        // tracefile and useTemplate behave alike.
        if (list_) list_->trace = on ? 1 : 0;
        return 1;
      }
      case kTraceFile: {
        char16_t* text = rpParseString(c);
        if (!text) return 0;
        // text is freed right after this, so the list must not hold on to the pointer.
        if (list_) list_->traceFile.Set(text);
        kvstg_fee(c->storage, text);
        return 1;
      }
      default:
        // A report without an import list takes the value and keeps nothing.
        if (!list_) {
          std::int16_t error = 0;
          RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_TEXT);
          if (error || !node) return 0;
          rpReleaseExpr(c, node);
          return 1;
        }
        return rpXMLDefModifyUseTemplate(c, list_);
    }
  }
  // trace is written only when it is on; parse_import takes a missing trace as 0, so the statement
  // reads back the same.
  void WriteSyntax(RPRequestContext* w) override {
    if (!list_) return;
    put(w, u"import.xml(");
    rpSynPutQuoted(w, list_->UseTemplateValue(), u"useTemplate");
    if (list_->trace) put(w, u" trace=yes");
    if (!list_->traceFile.Empty()) {
      put(w, u" ");
      put_escaped(w, u"tracefile", list_->traceFile.get(), true);
    }
    put(w, u")\r\n");
  }

 private:
  RPRowpane* report_;
  CRP_ImportDataXMLTemplateList* list_;
};

// The maker that was installed before this one. It is initialised before g_registrar's constructor
// runs, so what that constructor stores here is not overwritten.
RPObject* (*g_nextPart)(RPRowpane*, RPReportPart, void*) = nullptr;

// Makes the two XML parts and passes the rest down the chain of makers. An XML part without a
// record goes down the chain too, and null comes back when no maker is left.
RPObject* make_part(RPRowpane* report, RPReportPart part, void* record) {
  if (part == RPReportPart::XmlExport && record) return new RPXMLExport(report, static_cast<CRP_DataTemplateList*>(record));
  if (part == RPReportPart::XmlImport && record)
    return new RPXMLImport(report, static_cast<CRP_ImportDataXMLTemplateList*>(record));
  return g_nextPart ? g_nextPart(report, part, record) : nullptr;
}

// A failed compile: the lists that no part took over.
void release_records(RPInstance* r) {
  if (auto* chain = static_cast<CRP_DataTemplateList*>(r->exportTemplates)) chain->Release();
  rpXMLReleaseImportList(r->importTemplates);
  r->exportTemplates = nullptr;
  r->importTemplates = nullptr;
}

struct Registrar {
  Registrar() { rpInstallXMLDefinitions(); }
} g_registrar;

}  // namespace

void rpInstallXMLDefinitions() {
  rpInstallXMLBinaryForm();
  rpSetStatementEntry(RP_STMT_EXPORT_XML, RPStatementEntry{parse_export, 0});
  rpSetStatementEntry(RP_STMT_IMPORT_XML, RPStatementEntry{parse_import, 0});
  rpObjectHooks().releaseRecords = release_records;
  auto& maker = rpObjectHooks().createPart;
  // The installation may run twice. Without this test the second run would store make_part as its
  // own successor, and a part that it does not make would call it without end.
  if (maker == make_part) return;
  g_nextPart = maker;
  maker = make_part;
}

void rpXMLDefPut(RPRequestContext* w, const char16_t* text) {
  // The answer buffer grows in the storage of the receiving instance if there is one, else of the
  // request's instance, else of the request itself.
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

void rpXMLDefPutEscaped(RPRequestContext* w, const char16_t* name, ISH_String* value, bool blank) {
  const char16_t* text = nullptr;
  // Tested before the name is written, so a missing value leaves no half attribute behind. An
  // empty text is still written, as in encoding="", and the given flags keep that difference when
  // the clause is read again.
  if (!value || value->GetText(&text) < 0 || !text) return;
  rpXMLDefPut(w, name);
  rpXMLDefPut(w, u"=\"");
  rpSynPutEscaped(w, text);
  rpXMLDefPut(w, blank ? u"\" " : u"\"");
}

std::u16string rpXMLDefText(ISH_String* s) {
  const char16_t* t = nullptr;
  return s && s->GetText(&t) >= 0 && t ? t : u"";
}

// For "[12].name" the bracket closes at 3, the digits make 1 and then 12, and the field starts at
// 5. Empty brackets give position 0. When a character is not a digit, false comes back with
// *position already changed.
bool rpXMLDefTemplatePath(const std::u16string& rest, std::int32_t* position, std::u16string* field) {
  if (rest.size() < 3 || rest[0] != u'[') return false;
  const std::size_t close = rest.find(u']');
  if (close == std::u16string::npos || close + 1 >= rest.size() || rest[close + 1] != u'.') return false;
  *position = 0;
  for (std::size_t i = 1; i < close && i <= 10; ++i) {
    if (rest[i] < u'0' || rest[i] > u'9') return false;
    *position = *position * 10 + (rest[i] - u'0');
  }
  *field = rest.substr(close + 2);
  return true;
}

std::int16_t rpXMLDefReadTemplatePath(RPRequestContext* c, std::int32_t* position, std::u16string* field) {
  sh_token* open = shtoken(c->tokenizer, SHTOKEN_OPERATOR);
  if (!open) return 0;
  // The second test makes sure that the operator is "[" alone. Another token is handed back so
  // that the caller's request goes on where it was.
  if (open->text[0] != u'[' || open->text[1]) {
    shtokenReject(c->tokenizer, open, SHTOKEN_OPERATOR);
    return -1;
  }
  rpReleaseToken(c, open);
  sh_token* number = shtoken(c->tokenizer, SHTOKEN_INTEGER);
  if (!number) return 0;
  *position = 0;
  for (std::size_t i = 0; number->text[i] && i < 10; ++i)
    *position = *position * 10 + (number->text[i] >= u'0' && number->text[i] <= u'9' ? number->text[i] - u'0' : 0);
  rpReleaseToken(c, number);
  if (!rpAcceptOperator(c, u"]")) return 0;
  sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  // The field can arrive as one identifier with its dot, ".name", or as a dot token followed by
  // "name". Both forms are read, and the leading dot is cut off below.
  if (!name) {
    if (!shtokenCheck(c->tokenizer, SHTOKEN_DOT)) return 0;
    name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  }
  if (!name) return 0;
  *field = name->text[0] == u'.' ? name->text + 1 : name->text;
  rpReleaseToken(c, name);
  return 1;
}

// Works on the base class because the export and the import part share it. Whichever node loses is
// released here: the new one when the list refuses it, the old one when it is replaced.
std::int16_t rpXMLDefModifyUseTemplate(RPRequestContext* c, CRP_DataTemplateList* list) {
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_TEXT);
  if (error || !node) return 0;
  if (!list->IsValidUseTemplate(node)) {
    rpReleaseExpr(c, node);
    return 1;
  }
  rpReleaseExpr(c, list->UseTemplateValue());
  list->SetUseTemplate(node);
  return 1;
}

bool rpXMLDefReadChoice(RPRequestContext* c, const char16_t* const* names, std::int32_t count, std::int32_t* out) {
  if (sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    std::u16string lower = word->text;
    rpReleaseToken(c, word);
    for (char16_t& ch : lower)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    for (std::int32_t i = 0; i < count; ++i)
      if (lower == names[i]) {
        // A name counts only with its "!".
        if (!rpAcceptOperator(c, u"!")) return false;
        *out = i;
        return true;
      }
    // The word has been read by now, so a name that does not match fails instead of being tried as
    // a number.
    return false;
  }
  std::int32_t n = -1;
  // With three names 0, 1 and 2 pass and 3 is refused. *out is written on success only.
  if (!rpParseSignedLong(c, &n) || n < 0 || n >= count) return false;
  *out = n;
  return true;
}

// texts and given need room for the highest id in the keywords, and the caller clears given
// beforehand. A name that comes twice keeps its later text. After false the arrays may be partly
// filled and should not be used.
bool rpXMLDefReadClause(RPCompileContext* c, const RPKeyword* keywords, std::int32_t count, std::u16string* texts,
                        bool* given) {
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return false;
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!word) break;
    const std::uint16_t id = rpKeywordSearch(word->text, keywords, count);
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return false;
    // The text is taken from the token as it stands, with no copy between.
    sh_token* text = shtoken(c->tokenizer, SHTOKEN_STRING);
    if (!text) return false;
    texts[id] = text->text;
    given[id] = true;
    rpReleaseToken(c, text);
  }
  return shtokenCheck(c->tokenizer, SHTOKEN_RPAREN) != 0;
}
