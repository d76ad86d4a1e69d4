// The export.xhtml statement of a report definition: the report's XHTML
// templates and the choice among them, read into the XHTML list of the
// report's export data chain, written back and described through the
// report's XHTML export part. The XML export part owns the chain; this part
// only reads it.
#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/saveas/xml/rpxmldefs.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "engine/xhtml/rpxhtmlnodes.h"

namespace {

// TEMPLATECOUNT can be asked for but not set: Describe answers it, while parse_export and Modify
// turn it down and WriteSyntax leaves it out.
enum : std::uint16_t { kTemplate, kUseTemplate, kTemplateCount };
// Sorted by keyword for the search.
constexpr RPKeyword kExportKeywords[] = {
    {u"TEMPLATE", kTemplate, 1}, {u"TEMPLATECOUNT", kTemplateCount, 1}, {u"USETEMPLATE", kUseTemplate, 1}};
constexpr std::int32_t kExportKeywordCount = 3;

// The values double as indexes into the arrays of parse_template, so they must run from 0 without
// gaps. A further attribute needs a longer array there and a higher keyword count here.
enum : std::uint16_t { kComment, kName, kXhtml };
constexpr RPKeyword kTemplateKeywords[] = {{u"COMMENT", kComment, 1}, {u"NAME", kName, 1}, {u"XHTML", kXhtml, 1}};
constexpr std::int32_t kTemplateKeywordCount = 3;

// The XHTML list of the instance's export data chain; none.
IRP_DataTemplateList* xhtml_list(RPInstance* r) {
  // A null instance and an empty chain both give null. Callers look the list up afresh on each
  // call instead of keeping the pointer.
  auto* head = r ? static_cast<IRP_DataTemplateList*>(r->exportTemplates) : nullptr;
  return head ? head->FindListByKind(RP_LIST_XHTML) : nullptr;
}

IRP_ExportDataXHTMLTemplate* next_of(IRP_ExportDataXHTMLTemplate* t) {
  IRP_ExportDataXHTMLTemplate* next = nullptr;
  t->GetNext(&next);
  return next;
}

void delete_templates(IRP_ExportDataXHTMLTemplate* first) {
  while (first) {
    // The successor has to be fetched before Delete, since the node cannot be asked for it
    // afterwards.
    IRP_ExportDataXHTMLTemplate* next = next_of(first);
    first->Delete();
    first = next;
  }
}

// One "(name="..." comment="..." xhtml="...")" clause; none when it is not one.
IRP_ExportDataXHTMLTemplate* parse_template(RPCompileContext* c) {
  std::u16string texts[3];
  bool given[3] = {};
  if (!rpXMLDefReadClause(c, kTemplateKeywords, kTemplateKeywordCount, texts, given)) return nullptr;
  IRP_ExportDataXHTMLTemplate* t = CreateXHTMLTemplate();
  if (!t) return nullptr;
  // A setter is called for a given attribute alone, so one left out keeps what CreateXHTMLTemplate
  // set up.
  if (given[kName]) t->SetName(RPStringRef(texts[kName]).get());
  if (given[kComment]) t->SetComment(RPStringRef(texts[kComment]).get());
  if (given[kXhtml]) t->SetXHTML(RPStringRef(texts[kXhtml]).get());
  return t;
}

// After "export.xhtml(": the attributes up to the closing parenthesis.
std::int16_t parse_export(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  auto* head = static_cast<CRP_DataTemplateList*>(r->exportTemplates);
  auto* list = static_cast<CRP_DataTemplateList*>(xhtml_list(r));
  if (!list) {
    CRP_ExportDataXHTMLTemplateList* made = rpNewXHTMLTemplateList();
    if (!made) return 1;
    // The chain may already hold lists of other kinds, so a new XHTML list is added to it. It
    // becomes the head just when the chain is empty.
    if (head) head->Append(made);
    else r->exportTemplates = made;
    list = made;
  }
  RPAttrValue* useTemplate = nullptr;
  IRP_ExportDataXHTMLTemplate *first = nullptr, *last = nullptr;
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!word) break;
    const std::uint16_t id = rpKeywordSearch(word->text, kExportKeywords, kExportKeywordCount);
    // The keyword is looked up before this release because its text belongs to the token.
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || id == kTemplateCount || !rpAcceptEquals(c)) {
      delete_templates(first);
      return 1;
    }
    if (id == kTemplate) {
      if (IRP_ExportDataXHTMLTemplate* t = parse_template(c)) {
        // Appending at the tail keeps the order of the statement, which Describe counts by. With
        // clauses A and B, A becomes first and last, then B goes in after A and becomes last, so
        // TEMPLATE[2] finds B.
        if (last) last->InsertAfter(t);
        else first = t;
        last = t;
      }
      continue;
    }
    std::int16_t error = 0;
    RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_TEXT);
    if (error || !node) {
      delete_templates(first);
      // A missing node without an error code still has to fail the statement, hence the 1.
      return error ? error : 1;
    }
    useTemplate = rpShareConstExpr(c, node);
  }
  // From here on nothing can fail. The errors above return earlier, so a list that was there
  // before keeps its old choice and templates when the statement is bad.
  list->SetUseTemplate(useTemplate);
  // The statement replaces the templates and does not add to them. The old ones must go before
  // SetFirstTemplate, while the list still leads to them; without a template clause the list ends
  // up empty.
  delete_templates(static_cast<IRP_ExportDataXHTMLTemplate*>(list->GetFirstTemplate()));
  list->SetFirstTemplate(first);
  return 0;
}

// The export.xhtml part of a report.
class RPXHTMLExport final : public RPObject {
 public:
  explicit RPXHTMLExport(RPRowpane* report) : report_(report) {}

  std::int16_t Describe(RPRequestContext* c, const char16_t* path) override {
    auto* list = static_cast<CRP_DataTemplateList*>(xhtml_list(report_->instance));
    const std::u16string p = path ? path : u"";
    // For "TEMPLATE[2].NAME" the separator is found at 8, so the keyword is "TEMPLATE" and
    // "[2].NAME" is left for the template path. Without a separator the whole path is the keyword.
    const std::size_t dot = p.find_first_of(u".[");
    const std::uint16_t id = rpKeywordSearch(p.substr(0, dot).c_str(), kExportKeywords, kExportKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    if (!list) {
      rpXMLDefPut(c, u"?");
      return 1;
    }
    auto* first = static_cast<IRP_ExportDataXHTMLTemplate*>(list->GetFirstTemplate());
    switch (id) {
      case kUseTemplate: rpSynPutConstant(c, list->UseTemplateValue(), u"?"); return 1;
      case kTemplateCount: rpXMLDefPut(c, rpXhtmlDecimal(rpCountXHTMLTemplates(first)).c_str()); return 1;
      default: {
        if (!first) {
          rpXMLDefPut(c, u"?");
          return 0;
        }
        // A path that does not go on with "[" is answered with nothing.
        if (dot == std::u16string::npos || p[dot] != u'[') return dot == std::u16string::npos ? 0 : 1;
        std::int32_t position = 0;
        std::u16string field;
        if (!rpXMLDefTemplatePath(p.substr(dot), &position, &field)) return 0;
        IRP_ExportDataXHTMLTemplate* t = first;
        // Positions count from 1: position 2 takes one step from the first template. Running past
        // the end leaves t null, which is answered with 0.
        for (std::int32_t i = 1; t && i < position; ++i) t = next_of(t);
        if (!t) return 0;
        switch (rpKeywordSearch(field.c_str(), kTemplateKeywords, kTemplateKeywordCount)) {
          case kName: rpXMLDefPut(c, rpXMLDefText(t->GetName()).c_str()); return 1;
          case kComment: rpXMLDefPut(c, rpXMLDefText(t->GetComment()).c_str()); return 1;
          case kXhtml: rpXMLDefPut(c, rpXMLDefText(t->GetXHTML()).c_str()); return 1;
          default: return 0;
        }
      }
    }
  }
  // Only the choice of template changes; a choice the list refuses keeps
  // the old one.
  std::int16_t Modify(RPRequestContext* c, const char16_t* path) override {
    // The whole path is matched here, unlike in Describe, so "TEMPLATE[1]" is an unknown keyword
    // and gives -1. A known keyword that cannot be changed gives 0.
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kExportKeywords, kExportKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    auto* list = static_cast<CRP_DataTemplateList*>(xhtml_list(report_->instance));
    if (id != kUseTemplate || !list || !rpAcceptEqualsSign(c)) return 0;
    return rpXMLDefModifyUseTemplate(c, list);
  }
  void WriteSyntax(RPRequestContext* w) override {
    auto* list = static_cast<CRP_DataTemplateList*>(xhtml_list(report_->instance));
    // Without a list no statement is written, but a list that has no templates still writes one
    // with its choice.
    if (!list) return;
    rpXMLDefPut(w, u"export.xhtml(");
    rpSynPutQuoted(w, list->UseTemplateValue(), u"useTemplate");
    for (auto* t = static_cast<IRP_ExportDataXHTMLTemplate*>(list->GetFirstTemplate()); t; t = next_of(t)) {
      rpXMLDefPut(w, u" template=(");
      rpXMLDefPutEscaped(w, u"comment", t->GetComment(), true);
      rpXMLDefPutEscaped(w, u"name", t->GetName(), true);
      rpXMLDefPutEscaped(w, u"xhtml", t->GetXHTML(), false);
      rpXMLDefPut(w, u")");
    }
    rpXMLDefPut(w, u")\r\n");
  }

 private:
  // Borrowed from the caller of make_part and not deleted here, so the report has to outlive this
  // part.
  RPRowpane* report_;
};

RPObject* (*g_nextPart)(RPRowpane*, RPReportPart, void*) = nullptr;

RPObject* make_part(RPRowpane* report, RPReportPart part, void* record) {
  // The part is made just for a report whose chain holds an XHTML list. Other requests go on to
  // the maker installed before this one, or give null when there was none.
  if (part == RPReportPart::XhtmlExport && record && xhtml_list(report->instance)) return new RPXHTMLExport(report);
  return g_nextPart ? g_nextPart(report, part, record) : nullptr;
}

void install() {
  rpSetStatementEntry(RP_STMT_EXPORT_XHTML, RPStatementEntry{parse_export, 0});
  auto& maker = rpObjectHooks().createPart;
  // A second install would store make_part as its own successor, and a request it does not answer
  // would then call itself without end.
  if (maker == make_part) return;
  g_nextPart = maker;
  maker = make_part;
}

// Registers the statement and the maker during static initialization. g_nextPart starts as a
// constant null, so it is ready before this constructor runs.
struct Registrar {
  Registrar() { install(); }
} g_registrar;

}  // namespace
