// The export.pdf statement: read into the PDF list of the report's export
// data chain, written back, described and modified through the report's
// export.pdf part.
#include "engine/saveas/pdf/rppdfexport.h"

#include <string>

#include "base/heap/kvheap.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/expr/rpattr.h"
#include "engine/saveas/xml/rpxmldefs.h"
#include "engine/saveas/xml/rpxmltemplates.h"

namespace {

enum : std::uint16_t { kCustomPostScript, kMethod, kXslfopPrint };
// Sorted by keyword for the search.
constexpr RPKeyword kKeywords[] = {
    {u"DISTILL.CUSTOMPOSTSCRIPT", kCustomPostScript, 1},
    {u"METHOD", kMethod, 1},
    {u"XSLFOP.PRINT", kXslfopPrint, 1},
};
constexpr std::int32_t kKeywordCount = static_cast<std::int32_t>(sizeof kKeywords / sizeof kKeywords[0]);

// The instance's PDF list, made (as the chain's head, or at its end) when it
// has none.
CRP_ExportDataPDF* pdf_list(RPInstance* r) {
  auto* head = static_cast<CRP_DataTemplateList*>(r->exportTemplates);
  if (IRP_DataTemplateList* found = head ? head->FindListByKind(RP_LIST_PDF) : nullptr)
    return static_cast<CRP_ExportDataPDF*>(found);
  void* block = KvHeap_malloc(sizeof(CRP_ExportDataPDF));
  if (!block) return nullptr;
  auto* made = new (block) CRP_ExportDataPDF();
  if (head) head->Append(made);
  else r->exportTemplates = made;
  return made;
}

// After "export.pdf(": the attributes up to the closing parenthesis.
std::int16_t parse_export(RPCompileContext* c, std::int32_t) {
  CRP_ExportDataPDF* list = pdf_list(c->instance);
  if (!list) return 1;
  std::int32_t method = RP_PDF_DISTILL;
  RPAttrValue* values[2] = {nullptr, nullptr};  // distill.customPostScript, xslfop.print
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!word) break;
    const std::uint16_t id = rpKeywordSearch(word->text, kKeywords, kKeywordCount);
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return 1;
    if (id == kMethod) {
      // Any number is kept; without one the method stays as it was.
      rpParseLong(c, &method);
      continue;
    }
    std::int16_t error = 0;
    RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_YESNO);
    if (error || !node) return error ? error : 1;
    values[id == kCustomPostScript ? 0 : 1] = rpShareConstExpr(c, node);
  }
  list->SetMethod(method);
  list->SetCustomPostScript(values[0]);
  list->SetXslfopPrint(values[1]);
  return 0;
}

void put(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

// Modify's method: 0 or 1 (signed, or in quotes), or distill! or xslfop!.
bool read_method(RPRequestContext* c, std::int32_t* method) {
  static const char16_t* const kNames[] = {u"distill", u"xslfop"};
  static_assert(RP_PDF_DISTILL == 0 && RP_PDF_XSLFOP == 1);
  return rpXMLDefReadChoice(c, kNames, 2, method);
}

// The export.pdf part of a report. The PDF list stays the export data
// chain's (the export.xml part owns the chain); it is looked up at each use.
class RPPDFExport final : public RPObject {
 public:
  explicit RPPDFExport(RPRowpane* report) : report_(report) {}

  std::int16_t Describe(RPRequestContext* c, const char16_t* path) override {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kKeywords, kKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    CRP_ExportDataPDF* list = rpPDFGetExportList(report_->instance);
    if (!list) {
      put(c, u"?");
      return 1;
    }
    switch (id) {
      case kMethod: {
        const std::int32_t n = list->GetMethod();
        put(c, n == RP_PDF_DISTILL ? u"Distill!" : n == RP_PDF_XSLFOP ? u"XSLFOP!" : u"?");
        return 1;
      }
      case kCustomPostScript: rpSynPutConstant(c, list->CustomPostScriptValue(), u"?"); return 1;
      default: rpSynPutConstant(c, list->XslfopPrintValue(), u"?"); return 1;
    }
  }

  std::int16_t Modify(RPRequestContext* c, const char16_t* path) override {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kKeywords, kKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    CRP_ExportDataPDF* list = rpPDFGetExportList(report_->instance);
    if (!list || !rpAcceptEqualsSign(c)) return 0;
    if (id == kMethod) {
      std::int32_t method = 0;
      if (!read_method(c, &method)) return 0;
      list->SetMethod(method);
      return 1;
    }
    // The value keeps the statement's kind, so that what Modify stores is
    // written back as a value the statement reads again.
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_YESNO);
    if (error || !node) return 0;
    if (id == kCustomPostScript) {
      rpReleaseExpr(c, list->CustomPostScriptValue());
      list->SetCustomPostScript(node);
    } else {
      rpReleaseExpr(c, list->XslfopPrintValue());
      list->SetXslfopPrint(node);
    }
    return 1;
  }

  void WriteSyntax(RPRequestContext* w) override {
    CRP_ExportDataPDF* list = rpPDFGetExportList(report_->instance);
    if (!list) return;
    put(w, u"export.pdf(");
    const std::string method = "method=" + std::to_string(list->GetMethod()) + " ";
    put(w, std::u16string(method.begin(), method.end()).c_str());
    rpSynPutQuoted(w, list->CustomPostScriptValue(), u"distill.customPostScript");
    rpSynPutQuoted(w, list->XslfopPrintValue(), u"xslfop.print");
    put(w, u")\r\n");
  }

 private:
  RPRowpane* report_;
};

RPObject* (*g_nextPart)(RPRowpane*, RPReportPart, void*) = nullptr;

RPObject* make_part(RPRowpane* report, RPReportPart part, void* record) {
  if (part == RPReportPart::PdfExport && record) return new RPPDFExport(report);
  return g_nextPart ? g_nextPart(report, part, record) : nullptr;
}

struct Registrar {
  Registrar() { rpInstallPDFDefinitions(); }
} g_registrar;

}  // namespace

CRP_ExportDataPDF* rpPDFGetExportList(RPInstance* instance) {
  if (!instance) return nullptr;
  if (instance->processing == RP_STYLE_CROSSTAB && instance->crosstabSource)
    return rpPDFGetExportList(static_cast<RPInstance*>(instance->crosstabSource));
  auto* head = static_cast<CRP_DataTemplateList*>(instance->exportTemplates);
  return static_cast<CRP_ExportDataPDF*>(head ? head->FindListByKind(RP_LIST_PDF) : nullptr);
}

std::int32_t rpPDFEvalSetting(RPInstance* instance, RPAttrValue* value) {
  if (!instance || !value) return 0;
  switch (value->kind) {
    case RP_KIND_YESNO: return rpEvalBoolAttr(instance, value) ? 1 : 0;
    case RP_KIND_NUMBER: return static_cast<std::int32_t>(rpEvalDoubleAttr(instance, value));
    default: return rpEvalLongAttr(instance, value);
  }
}

void rpInstallPDFDefinitions() {
  rpSetStatementEntry(RP_STMT_EXPORT_PDF, RPStatementEntry{parse_export, 0});
  auto& maker = rpObjectHooks().createPart;
  if (maker == make_part) return;
  g_nextPart = maker;
  maker = make_part;
}
