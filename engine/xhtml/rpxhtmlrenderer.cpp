#include "engine/xhtml/rpxhtmlrenderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/nested/rpnested.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rpwebgraph.h"
#include "engine/web/rpwebmeasure.h"
#include "engine/web/rpwebrowstate.h"
#include "engine/web/rpxhtmlgen.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxhtmlsheet.h"
#include "engine/xhtml/rpxsltbuilder.h"

namespace {

// The pool text, freed, as a string.
std::u16string take(RPInstance* r, char16_t* text) {
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

void copy_into(char16_t* destination, std::size_t room, const std::u16string& text) {
  std::size_t i = 0;
  for (; i < text.size() && i + 1 < room; ++i) destination[i] = text[i];
  destination[i] = 0;
}

// The geometry attributes of the objects that have them, by kind.
struct Geometry {
  RPAttrValue *x = nullptr, *y = nullptr, *width = nullptr, *height = nullptr;
};

Geometry geometry_of(RPObjectDef* o) {
  switch (o->kind) {
    case RP_GOB_COLUMN: {
      auto* d = static_cast<RPColumnDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_COMPUTE: {
      auto* d = static_cast<RPComputeDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_TEXT: {
      auto* d = static_cast<RPTextDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_RECTANGLE:
    case RP_GOB_ELLIPSE:
    case RP_GOB_ROUNDRECTANGLE: {
      auto* d = static_cast<RPRectDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_GROUPBOX: {
      auto* d = static_cast<RPGroupBoxDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_BITMAP: {
      auto* d = static_cast<RPBitmapDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_BUTTON: {
      auto* d = static_cast<RPButtonDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    case RP_GOB_GRAPH: {
      auto* d = static_cast<RPGraphDef*>(o);
      return {d->x, d->y, d->width, d->height};
    }
    default: return {};
  }
}

// Texts of the page that a text node holds as they are: a doubled
// ampersand of a mnemonic text is one ampersand, a single one is dropped
// unless it begins "&nbsp;".
std::u16string without_mnemonics(const std::u16string& value) {
  std::u16string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != u'&') {
      out += value[i];
    } else if (i + 1 < value.size() && value[i + 1] == u'&') {
      out += u'&';
      ++i;
    } else if (value.compare(i, 6, u"&nbsp;") == 0) {
      out += u'&';
    }
  }
  return out;
}

}  // namespace

// The nested reports' instances, where the library has them.
#pragma weak NestedReportAcquire
#pragma weak NestedReportRelease

// ---------------------------------------------------------------- settings

RPXHTMLGenArgs::RPXHTMLGenArgs(RPInstance* r, std::int32_t web, std::int32_t documentOnlyFlag,
                               std::int32_t nestedFlag, RPXML* sharedCss, RPXHTMLRuleTable* sharedRules,
                               const char16_t* nestedName, const RPXHTMLGenArgs* firstWalk,
                               RPXHTMLGenArgs* outermost)
    : RPWebGenArgs(r) {
  if (outermost) outermostPage = outermost;
  // The XML-web form: the page is rebuilt in the browser from its data by a
  // generated transform.
  xmlWeb = web ? 1 : 0;
  documentOnly = documentOnlyFlag;
  nested = nestedFlag;
  renderGraphs = renderGraph;
  generateJavaScript = generateScript;
  // Every XHTML page's script is of the fourth script level.
  scriptLevel4 = 1;
  javaScript40 = 1;
  firstRowOfPage = pageFirstRow;
  requestedPaging = pagingMethod;
  // The report's paging holds for the XML-web form only. Paging in the
  // browser needs a page size and more than one page of rows, and then
  // the page holds every row from the first, which the browser pages
  // through; otherwise the page is paged by post-back.
  if (!xmlWeb) pagingMethod = 0;
  if (pagingMethod == 2) {
    const std::int64_t perDetail = r && r->rowsPerDetail > 1 ? r->rowsPerDetail : 1;
    const std::int64_t rows = r && r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
    if (pageSize <= 0 || rows < perDetail * pageSize) pagingMethod = 0;
    else firstRowOfPage = 0;
  }
  omitRowChanges = disableDataContext;
  omitSelectedRows = disableRowSelectedState;
  if (htmlgen_ && htmlgen_->runtime) {
    const RPHtmlGenRuntime* rt = htmlgen_->runtime;
    if (rt->treeNodes && rt->treeNodeCount > 0) {
      hasExpandedNodes = 1;
      expandedNodes.assign(rt->treeNodes, rt->treeNodes + rt->treeNodeCount);
    }
    if (rt->selectedNode) selectedNode = rt->selectedNode;
  }
  // The xhtmlgen browser, else the htmlgen one.
  auto* h = r ? static_cast<RPHtmlGenRecord*>(r->htmlGen) : nullptr;
  auto* x = r ? static_cast<RPXhtmlGenRecord*>(r->xhtmlGen) : nullptr;
  for (RPAttrValue* given : {x ? x->browser : nullptr, h ? h->browser : nullptr}) {
    const char16_t* b = given ? rpEvalStringAttr(r, given) : nullptr;
    if (!b || !*b) continue;
    browser = b;
    break;
  }
  DetectBrowser();
  SetTransformFlags();
  browserIE = isIE;
  browserNetscape = isNetscape;
  browserMozilla = isNetscape && browserVersion >= 6;
  if (firstWalk) {
    objectName = firstWalk->objectName;
    nameDefaulted = firstWalk->nameDefaulted;
    pagingMethod = firstWalk->pagingMethod;
    pageSize = firstWalk->pageSize;
    firstRowOfPage = firstWalk->firstRowOfPage;
    fileBaseNumber = firstWalk->fileBaseNumber;
    fileCounter = firstWalk->fileCounter;
    keepNumbering = 1;
    dataPass = 1;
  } else {
    nameDefaulted = objectName.empty() ? 1 : 0;
  }
  // The numbers of this generation's files come before the names: a page
  // without a name of its own is named after its files' base number, which
  // the report keeps from one generation to the next, so that every
  // generation of the report's page has the same names (the rows' ids,
  // classes and selectors repeat the name). A report that numbers no files
  // yet (no rows) takes a number of its own.
  NumberFiles();
  std::uint32_t madeUp = 0;  // the number of a made-up name
  if (objectName.empty()) {
    madeUp = fileBaseNumber > 0 ? static_cast<std::uint32_t>(fileBaseNumber) : sh_get_next_sequence_number();
    objectName = rpWebScriptName(webName + rpXhtmlDecimal(madeUp));
  }
  if (objectName.rfind(u"objWebRowpaneControl", 0) == 0) objectName = u"rp" + objectName.substr(20);
  namePrefix = objectName;
  if (nested && nestedName && *nestedName) {
    // A nested page's ids and band rules stand under the enclosing page's
    // name, and its script reaches that page's submit form; its client
    // object has a name of its own so as not to replace the enclosing
    // page's object in the browser.
    parentName = nestedName;
    namePrefix = nestedName;
    if (objectName == parentName) {
      madeUp = sh_get_next_sequence_number();
      objectName = rpWebScriptName(webName + rpXhtmlDecimal(madeUp));
      nameDefaulted = 1;
    }
    // A nested page takes its own numbers at each generation (its instance
    // serves every master row); its made-up name is the one the same nested
    // page of the outermost page took at the first generation, so that
    // every generation of the page is the same page.
    if (madeUp && outermostPage != this) {
      const std::uint32_t kept = outermostPage->NestedNameNumber(madeUp);
      if (kept != madeUp) objectName = rpWebScriptName(webName + rpXhtmlDecimal(kept));
    }
  }
  if (!documentOnly) {
    if (IRP_ExportDataXHTMLTemplate* chosen = rpFindXHTMLTemplate(r)) {
      templateParser = std::make_unique<RPXHTMLTemplateParser>(r);
      if (templateParser->Parse(chosen) < 0) templateParser.reset();
    }
  }
  xhtml = new RPXHTML10(r, templateParser.get(), objectName.c_str(), 0, namePrefix.c_str(), browserIE, browserNetscape, gridLike,
                        sharedCss, sharedRules);
  xhtml->pageOption = pagingMethod;
  NameFiles();
  // The style sheet and the client scripts are files of their own when the
  // report gives folders to publish both to; otherwise the page holds them.
  inlineStyleSheet = cssFolder.empty() || jsFolder.empty() ? 1 : 0;
}

RPXHTMLGenArgs::~RPXHTMLGenArgs() {
  delete xhtml;
  templateParser.reset();
}

std::uint32_t RPXHTMLGenArgs::NestedNameNumber(std::uint32_t number) {
  const std::uint32_t k = nestedNamesGiven++;
  RPInstance* r = instance;
  RPHtmlGenRecord* h = r ? rpHtmlGenRecord(r) : nullptr;
  RPHtmlGenRuntime* rt = h ? h->runtime : nullptr;
  if (!rt) return number;
  if (k < rt->nestedNameCount) return rt->nestedNames[k];
  if (k > rt->nestedNameCount) return number;  // one was not kept: the rest are not either
  // The block doubles: a page of n nested pages copies fewer than 2n numbers.
  const std::uint32_t count = rt->nestedNameCount;
  if (count == 0 || (count >= 8 && (count & (count - 1)) == 0)) {
    const std::uint32_t room = count == 0 ? 8 : count * 2;
    auto* block = static_cast<std::uint32_t*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(room * sizeof(std::uint32_t)), r->pool));
    if (!block) return number;
    if (count) std::memcpy(block, rt->nestedNames, count * sizeof(std::uint32_t));
    if (rt->nestedNames) kvstg_fee(r->storage, rt->nestedNames);
    rt->nestedNames = block;
  }
  rt->nestedNames[rt->nestedNameCount++] = number;
  return number;
}

std::uint32_t RPXHTMLGenArgs::ReferenceLibrary(const std::u16string& file) {
  if (file.empty()) return 0x80000000u;
  const std::u16string url = URLOf(file.c_str());
  if (!includedScripts.insert(url).second || !xhtml) return 0;
  if (xmlWeb) {
    xhtml->WriteScriptStart(u"text/javascript", url.c_str(), nullptr);
    xhtml->WriteScriptEnd(nullptr, nullptr, 0);
  } else {
    xhtml->BeginScript(u"text/javascript", url.c_str(), nullptr);
    xhtml->ScriptText(nullptr, nullptr, 0);
  }
  return 0;
}

// ---------------------------------------------------------------- construction

RPXHTMLRenderer::RPXHTMLRenderer(RPXHTMLGenArgs* settings)
    : settings_(settings), templateText_(rpClientScriptTemplate()), templateArgs_(settings) {
  if (!settings) {
    formName_ = u"Default";
  } else if (settings->templateParser) {
    const char16_t* rowpane = settings->templateParser->GetRowpaneName();
    formName_ = rowpane ? rowpane : u"";
  } else {
    formName_ = settings->objectName;
  }
  formName_ += u"_dataForm";
}

RPXHTMLRenderer::~RPXHTMLRenderer() {
  delete settings_;
  sh_stringbuffer_delete(&commonScript_);
  sh_stringbuffer_delete(&pageScript_);
  sh_stringbuffer_delete(&trailer_);
}

std::int32_t RPXHTMLRenderer::RowCount() const {
  return instance_ && instance_->dataTable ? instance_->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
}

// ---------------------------------------------------------------- the page frame

void RPXHTMLRenderer::BeginRender(RPInstance* instance) {
  instance_ = instance;
  rowpane_ = instance ? instance->report : nullptr;
  if (!settings_ && instance) {
    settings_ = new RPXHTMLGenArgs(instance, 1);
    templateArgs_.SetGenArgs(settings_);
  }
  if (instance && settings_ && settings_->xhtml)
    pixelHeight_ = instance->units == 1 ? 1 : rpUnitsToInchThousandthsY(instance, rpPixelsToUnitsY(instance, 1));
}

void RPXHTMLRenderer::GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) {
  RPInstance* r = instance_;
  RPXHTMLGenArgs* s = settings_;
  const std::int32_t perDetail = r && r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  const std::int32_t count = RowCount();
  *step = perDetail;
  const bool tree = r && (r->processing == 8 || r->processing == 9);
  if (s && s->pageSize && !s->documentOnly && !s->nested && (!tree || count > 100)) {
    firstRow_ = s->firstRowOfPage;
    endRow_ = r->processing == 2 && perDetail > 1 ? firstRow_ + perDetail : firstRow_ + perDetail * s->pageSize;
    if (endRow_ > count) endRow_ = count;
  } else if (s && s->inputForm && s->rangeFirst != -1) {
    firstRow_ = s->rangeFirst;
    endRow_ = s->rangeEnd == -1 ? count : s->rangeEnd;
  } else {
    firstRow_ = 0;
    endRow_ = count;
  }
  // Client-side paging: every row goes into the data, the page keeps its
  // range for the row selection of the style sheet.
  const bool clientPaging = s && s->pagingMethod == 2 && !s->dataPass;
  *first = clientPaging ? 0 : firstRow_;
  *end = clientPaging ? count : endRow_;
}

void RPXHTMLRenderer::BeginPage() {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  if (!w || !s) return;
  currentRow_ = -1;
  writtenSections_.clear();
  definedObjects_.clear();
  w->BeginDocument(s->documentOnly, s->nested, formName_.c_str());
  if (w->BeginStyleSheet() < 0) return;
  if (s->generateJavaScript && !s->documentOnly && !s->rowScriptByDriver) {
    WriteCommonScript();
    if (s->rowFocusIndicator) RenderRowFocusIndicator();
  }
  // The row script follows the comment opener of its script element.
  if ((!s->xmlWeb && s->inlineXml) || s->inlineStyleSheet) sh_stringbuffer_appendstring(&pageScript_, u" */\r\n");
  if (s->clientCallback && !s->xmlWeb && !s->documentOnly && !s->nested)
    w->BeginDiv(nullptr, nullptr, nullptr, nullptr, s->objectName.c_str());
  if (!s->fourGLWeb && !s->documentOnly && !s->nested)
    w->BeginForm(formName_.c_str(), u"", u"", u" onSubmit=\"{return false;}\"");
}

void RPXHTMLRenderer::BeginRow(std::int32_t row, std::int32_t flag) {
  const std::int32_t count = RowCount();
  currentRow_ = row == 0 && count <= 0 ? -1 : row;
  atPageEnd_ = flag;
  RPXHTMLGenArgs* s = settings_;
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  if (!s || !t || flag || s->documentOnly) return;
  RPDataBuffer* rows = t->BufferById(RP_BUFFER_PRIMARY);
  bool created = false;
  if (s->inputForm) {
    WriteRowCreation(&pageScript_, t, row, rows);
    created = true;
  }
  const bool clientPattern = s->pagingMethod == 2 && !s->dataPass && row == count - 1;
  if (s->clientScriptable && !clientPattern) WriteRowInfoCreation(&pageScript_, t, row, rows, created ? 1 : 0);
}

void RPXHTMLRenderer::WriteRegionAttributes(sh_stringbuffer* buffer, RPBandDef* band) {
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  if (!s || !w || !buffer) return;
  // The first walk of client-side paging writes the last row as the pattern
  // of the rows the browser adds: its detail is row -1, which no page
  // selects, and its other bands belong to the row before it.
  std::int32_t r = currentRow_;
  const std::int32_t count = RowCount();
  if (s->pagingMethod == 2 && !s->dataPass && count > 0 && r == count - 1)
    r = band == (instance_ ? instance_->detail : nullptr) ? -1 : count - 2;
  if (s->generateJavaScript) {
    templateArgs_.Reset(r, -1, u"rowpane", 0);
    GetBandRegion(band, &templateArgs_.numbers[1], &templateArgs_.numbers[2]);
    w->ExpandSection(templateText_, u"RegionEvents", &templateArgs_, buffer);
  }
  if (s->xmlWeb && (!s->generateJavaScript || !s->clientEvents)) {
    const std::u16string attribute = u" row=\"" + rpXhtmlDecimal(r) + u"\"";
    sh_stringbuffer_appendstring(buffer, attribute.c_str());
  }
  if (s->documentOnly && buffer->text) {
    const std::u16string text = rpBufferText(buffer);
    const std::size_t at = text.find(u" row=");
    if (at != std::u16string::npos) {
      buffer->length = static_cast<std::uint32_t>(at);
      buffer->text[at] = 0;
    }
  }
}

void RPXHTMLRenderer::EndRender(sh_stringbuffer* output) {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  RPInstance* r = instance_;
  if (!w || !s || !r) return;
  if (!s->fourGLWeb && !s->nested && !s->documentOnly) w->EndForm();
  if (r->processing == 9 && !s->xmlWeb) w->InsertFragment();
  if (s->documentOnly) return;
  if (s->clientCallback && !s->xmlWeb && !s->nested) w->EndDiv();
  if (s->generateJavaScript && !s->dataPass) WriteControlScript();

  const bool tree = r->processing == 8 || r->processing == 9;
  std::u16string cssText;
  bool haveText = false;
  std::int32_t secondWritten = 0;
  bool linkFile = !tree && !s->inlineStyleSheet;
  if ((s->resourcesFirst || s->resourcesNeeded) && !s->nested && !(s->pagingMethod == 2 && !s->dataPass) &&
      w->CssDocument()) {
    RPStyleSheetWriter sheet(r);
    if (linkFile &&
        sheet.WriteToFile(w->CssDocument(), s->cssPath.c_str(), s->css2Path.c_str(), &secondWritten) < 0) {
      // The page holds the rules that its file could not.
      w->FileFailure(sheet.errorId, s->cssPath.c_str());
      linkFile = false;
      secondWritten = 0;
    }
    if (!linkFile) {
      if (sheet.WriteToText(w->CssDocument(), &cssText) >= 0) haveText = true;
      else w->ReportError(sheet.errorId);
    }
  }
  if (secondWritten) w->StyleSheetLink(s->css2Url.c_str(), (s->objectName + u"_stylesheet1").c_str());
  if (!s->nested) {
    const std::u16string id = s->objectName + u"_stylesheet";
    if (linkFile) w->StyleSheetLink(s->cssUrl.c_str(), id.c_str());
    else w->StyleBlock(haveText ? cssText.c_str() : nullptr, id.c_str(), s->xmlWeb);
  }
  bool documentText = true;
  if (s->xmlWeb) documentText = WriteXmlWebPage(output);
  if (documentText && output && !s->nested) {
    w->WriteDocument(output, s->xmlWeb);
    if (s->inputForm && s->generateJavaScript) AppendTrailer(output);
  }
}

bool RPXHTMLRenderer::WriteXmlWebPage(sh_stringbuffer* output) {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  RPInstance* r = instance_;
  const bool resources = s->resourcesFirst || s->resourcesNeeded;
  const bool clientPaging = s->pagingMethod == 2;
  RPXSLTBuilder builder(rpXSLTPageOf(r, s));
  RPNodePtr page;
  kvp::HRESULT hr = w->XhtmlDocument() ? w->XhtmlDocument()->GetDocumentNode(&page) : kvp::E_FAIL;
  if (hr >= 0) hr = builder.Walk(page.get());
  const std::int32_t perDetail = r->rowsPerDetail < 1 ? 1 : r->rowsPerDetail;
  if (hr >= 0 && clientPaging && !s->dataPass && perDetail > 1 && RowCount() % perDetail != 1)
    hr = builder.SplitLastDetail();
  if (hr >= 0 && resources && !(clientPaging && !s->dataPass) && (hr = builder.SaveStyleSheet(s->xslPath.c_str())) < 0)
    w->FileFailure(0, s->xslPath.c_str());
  // A data file that cannot be written fails the page as a style sheet
  // does: no transform names it.
  kvp::HRESULT dataResult = kvp::S_OK;
  const bool transform = hr >= 0 && !((s->pagingMethod == 1 && !resources) || s->dataPass);
  if (transform && !s->inlineXml && (dataResult = builder.SaveData(s->xmlPath.c_str())) < 0)
    w->FileFailure(0, s->xmlPath.c_str());
  if (transform && dataResult >= 0) {
    templateArgs_.Reset(-1, -1, nullptr, 0);
    // The addresses and the inline data are script string literals.
    std::u16string dataText;
    sh_stringbuffer escaped{}, sheetAddress{};
    if (!s->inlineXml) {
      w->ScriptEncode(&escaped, s->xmlUrl.c_str());
    } else {
      dataResult = builder.GetDataText(&dataText);
      w->ScriptEncode(&escaped, dataText.c_str());
    }
    templateArgs_.b = escaped.text ? escaped.text : u"";
    w->ScriptEncode(&sheetAddress, s->xslUrl.c_str());
    templateArgs_.a = sheetAddress.text ? sheetAddress.text : u"";
    templateArgs_.d = s->namePrefix.c_str();
    std::int32_t lastLevel = 0;
    for (RPGroupDef* g = r->groups; g; g = g->next) lastLevel = g->level;
    templateArgs_.numbers[0] = r->processing == 8 || r->processing == 9 ? lastLevel + 2 : 0;
    const bool inlineData = dataResult >= 0 && s->inlineXml;
    const char16_t* section = s->browserMozilla ? (inlineData ? u"TransformInlineMozilla" : u"TransformMozilla")
                              : s->browserMSXML25 ? u"TransformMSXML25"
                              : inlineData        ? u"TransformInlineMSXML40"
                                                  : u"TransformMSXML40";
    w->ExpandSection(templateText_, section, &templateArgs_, w->ScriptTextBuffer());
    templateArgs_.a = templateArgs_.b = nullptr;
    sh_stringbuffer_delete(&escaped);
    sh_stringbuffer_delete(&sheetAddress);
    if (dataResult >= 0) {
      std::u16string fragment;
      if (builder.GetFragmentText(&fragment) == kvp::S_OK && !fragment.empty()) w->AppendScript(fragment.c_str());
    }
    return true;
  }
  // The reply to a client call-back: the data, the row script in a CDATA
  // section before its last tag.
  if (s->pagingMethod == 1 && output) {
    std::u16string data;
    if (builder.GetDataText(&data) >= 0 && !data.empty()) {
      const std::size_t at = data.rfind(u'<');
      const std::size_t cut = at == std::u16string::npos ? data.size() : at;
      sh_stringbuffer_appendstring(output, data.substr(0, cut).c_str());
      rpXhtmlAppendCData(output, rpBufferText(&pageScript_));
      sh_stringbuffer_appendstring(output, data.substr(cut).c_str());
    }
  }
  return !(s->dataPass || (s->pagingMethod == 1 && !resources));
}

RPXSLTPage rpXSLTPageOf(RPInstance* r, RPXHTMLGenArgs* s) {
  RPXSLTPage page;
  page.report = r;
  if (s) {
    page.objectName = s->objectName;
    if (!s->webName.empty()) page.dataRootName = rpWebScriptName(s->webName);
    page.styleSheetAddress = s->xslUrl;
    page.minusIcon = s->treeMinusIcon;
    page.plusIcon = s->treePlusIcon;
    page.olderDialect = s->browserMSXML25;
    page.pagingMethod = s->pagingMethod;
    page.pageSize = s->pageSize;
    page.firstRowOfPage = s->firstRowOfPage;
    page.expandedNodes = s->expandedNodes;
    if (s->xhtml) page.gridFragment = s->xhtml->GridFragment();
  }
  if (r) {
    page.processing = r->processing;
    page.rowsPerDetail = r->rowsPerDetail < 1 ? 1 : r->rowsPerDetail;
    page.rowCount = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
    page.summaryHasObjects = r->summary && r->summary->firstObject ? 1 : 0;
    page.scriptFlag = (r->optionFlags & RP_OPTION_NESTED) ? 1 : 0;
    const auto* tree = static_cast<const RPTreeAttrs*>(r->tree);
    page.expandedIconPerRow =
        tree && tree->lastLevel && tree->lastLevel->expandedIconName && tree->lastLevel->expandedIconName->expr ? 1 : 0;
  }
  return page;
}

// ---------------------------------------------------------------- names

bool RPXHTMLRenderer::IsObjectRendered(RPObjectDef* object, RPXHTMLObjectStyle* style,
                                       RPXHTMLObjectStyle* bandStyle) {
  RPInstance* r = instance_;
  RPXHTMLGenArgs* s = settings_;
  if (!object || !r || !s) return false;
  if ((object->band != r->detail || !(r->detail && r->detail->heightAutosize)) && style && bandStyle &&
      bandStyle->height > 0 && style->y > bandStyle->height)
    return false;
  switch (object->kind) {
    case RP_GOB_ELLIPSE:
    case RP_GOB_ROUNDRECTANGLE:
    case RP_GOB_TABLEBLOB:
    case RP_GOB_CROSSTAB:
    case RP_GOB_OLE: return false;
    case RP_GOB_LINE:
      if (!style || style->height == 0) return false;
      break;
    case RP_GOB_GRAPH:
      if (!s->renderGraphs) return false;
      break;
    case RP_GOB_BUTTON: {
      auto* b = static_cast<RPButtonDef*>(object);
      const std::int32_t action = AttrLong(b->action, 0);
      if ((action == 3 || action == 8 || action == 9 || (action >= 14 && action <= 17)) && !s->otherActionsRendering)
        return false;
      if (action >= 10 && action <= 13 && !s->inputForm) return false;
      if (action >= 18 && action <= 20 && !s->queryModeRendering) return false;
      break;
    }
    default: break;
  }
  return !object->visible || rpEvalBoolAttr(r, object->visible) != 0;
}

void RPXHTMLRenderer::RenderObjectIfShown(RPObjectDef* object, RPXHTMLObjectStyle* style,
                                          RPXHTMLObjectStyle* bandStyle, const char16_t* text,
                                          std::int32_t bandFlag) {
  if (IsObjectRendered(object, style, bandStyle)) RenderObject(object, style, text, bandFlag);
}

const char16_t* RPXHTMLRenderer::GetObjectId(RPObjectDef* object, RPXHTMLObjectStyle* style, std::int32_t index) {
  RPXHTMLGenArgs* s = settings_;
  const std::u16string prefix = s ? s->namePrefix : std::u16string();
  const std::u16string name = object && object->name && object->name[0]
                                  ? std::u16string(object->name)
                                  : u"no_name_" + rpXhtmlDecimal(sh_get_next_sequence_number());
  const bool tree = instance_ && (instance_->processing == 8 || instance_->processing == 9);
  const bool rowBound = object && instance_ && (object->band == instance_->detail || (tree && atPageEnd_ == 0)) &&
                        !(s && s->documentOnly);
  const std::u16string base = prefix + u"_" + name + (index >= 0 ? u"_" + rpXhtmlDecimal(index) : std::u16string());
  if (rowBound) {
    objectIdText_ = base + u"_" + rpXhtmlDecimal(currentRow_ - firstRow_);
    if (style && (style->useClassName || style->noRule)) copy_into(style->className, 256, base);
  } else if (s && s->nested) {
    objectIdText_ = prefix + u"_" + name + u"_nested";
  } else {
    objectIdText_ = base;
  }
  return objectIdText_.c_str();
}

const char16_t* RPXHTMLRenderer::GetRowpaneId() {
  regionIdText_ = (settings_ ? settings_->objectName : std::u16string()) + u"_rowpane";
  return regionIdText_.c_str();
}

const char16_t* RPXHTMLRenderer::GetBandId(RPBandDef* band, std::int32_t n) {
  RPInstance* r = instance_;
  if (!r || !band) return nullptr;
  const std::u16string name = settings_ ? settings_->objectName : std::u16string();
  if (band == r->detail) return (regionIdText_ = name + u"_detail_" + rpXhtmlDecimal(n)).c_str();
  for (RPBandDef* h = r->header; h; h = h->next)
    if (h == band)
      return (regionIdText_ = h->headerIndex < 1 ? name + u"_header" : name + u"_header" + rpXhtmlDecimal(h->headerIndex))
          .c_str();
  if (band == r->footer) return (regionIdText_ = name + u"_footer").c_str();
  if (band == r->summary) return (regionIdText_ = name + u"_summary").c_str();
  if (band == r->background) return (regionIdText_ = name + u"_background").c_str();
  if (band == r->foreground) return (regionIdText_ = name + u"_foreground").c_str();
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->headerBand == band)
      return (regionIdText_ = name + u"_groupheader" + rpXhtmlDecimal(g->level + 1) + u"_" + rpXhtmlDecimal(n)).c_str();
    if (g->trailerBand == band)
      return (regionIdText_ = name + u"_grouptrailer" + rpXhtmlDecimal(g->level + 1) + u"_" + rpXhtmlDecimal(n)).c_str();
  }
  return nullptr;
}

void RPXHTMLRenderer::AppendLinkArguments(sh_stringbuffer* buffer, const RPHtmlLinkBlock* link, std::int32_t first) {
  if (!buffer || !link || link->count < 1) return;
  for (std::uint16_t i = 0; i < link->count; ++i) {
    if (!(i == 0 && first)) sh_stringbuffer_appendchar(buffer, u'&');
    sh_stringbuffer_appendstring(buffer, link->pairs[i].name ? link->pairs[i].name : u"");
    sh_stringbuffer_appendchar(buffer, u'=');
    const RPAttrValue* value = link->pairs[i].expression;
    if (value) {
      const std::u16string text = rpLinkArgumentText(instance_, const_cast<RPAttrValue*>(value));
      URLEscape(buffer, text.c_str());
    } else {
      URLEscape(buffer, u"NULL");
    }
  }
}

void RPXHTMLRenderer::GetBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level) {
  rpBandRegion(instance_, band, region, level);
}

// ---------------------------------------------------------------- attributes

std::u16string RPXHTMLRenderer::AttrText(RPAttrValue* attr) {
  if (!attr || !instance_) return {};
  const char16_t* t = rpEvalStringAttr(instance_, attr);
  return t ? std::u16string(t) : std::u16string();
}

std::int32_t RPXHTMLRenderer::AttrLong(RPAttrValue* attr, std::int32_t otherwise) {
  return attr && instance_ ? rpEvalLongAttr(instance_, attr) : otherwise;
}

std::int32_t RPXHTMLRenderer::AttrWeb(RPAttrValue* attr) {
  return attr && instance_ ? rpEvalLongAttrWeb(instance_, attr) : 0;
}

std::u16string RPXHTMLRenderer::ObjectText(RPObjectDef* object) {
  RPInstance* r = instance_;
  if (!r || !object) return {};
  switch (object->kind) {
    case RP_GOB_COLUMN: {
      if (currentRow_ < 0 || !rowpane_) return {};
      auto* c = static_cast<RPColumnDef*>(object);
      RPGob* gob = nullptr;
      if (RPBand* band = rowpane_->FindBand(object->band))
        for (RPGob* g = band->first; g; g = g->next)
          if (g->definition == object) gob = g;
      if (!gob) return {};
      const std::int32_t row = currentRow_ + c->rowInDetail;
      // Code-table columns show the display value of their code table.
      const std::uint32_t style = c->editStyle;
      char16_t display[520] = {};
      if (style & RP_EDIT_DDRP) {
        rowpane_->GetDropDownDisplayText(display, row, gob, 1);
        return display;
      }
      if ((style & (RP_EDIT_DDLB | RP_EDIT_RADIOBUTTONS)) || ((style & RP_EDIT_EDIT) && (style & 0x800000u))) {
        rowpane_->FormatColumnValue(display, row, c->column);
        return display;
      }
      return take(r, rpGetItemText(r, row, gob));
    }
    case RP_GOB_COMPUTE: {
      std::int32_t result = 0;
      return take(r, rpExprFormatValueWeb(r, object, &result));
    }
    case RP_GOB_TEXT: return AttrText(static_cast<RPTextDef*>(object)->text);
    case RP_GOB_BUTTON: return AttrText(static_cast<RPButtonDef*>(object)->text);
    case RP_GOB_BITMAP: return AttrText(static_cast<RPBitmapDef*>(object)->filename);
    default: return {};
  }
}

// ---------------------------------------------------------------- styles

void RPXHTMLRenderer::FillFontStyle(RPXHTMLObjectStyle* st, const RPFontRecord* font, const RPObjectBackground* back,
                                    RPAttrValue* alignment, std::uint32_t color, std::uint32_t bandColor) {
  RPInstance* r = instance_;
  if (!r || !settings_ || settings_->dataOnly) return;
  std::u16string face;
  std::int32_t height = 0, family = 0, pitch = 0;
  if (font) {
    face = AttrText(font->values[RP_FONT_FACE]);
    height = AttrLong(font->values[RP_FONT_HEIGHT]);
    family = AttrLong(font->values[RP_FONT_FAMILY]);
    pitch = AttrLong(font->values[RP_FONT_PITCH]);
    st->italic = static_cast<std::int16_t>(AttrLong(font->values[RP_FONT_ITALIC]));
    st->underline = static_cast<std::int16_t>(AttrLong(font->values[RP_FONT_UNDERLINE]));
    st->strikeOut = static_cast<std::int16_t>(AttrLong(font->values[RP_FONT_STRIKETHROUGH]));
    st->fontWeight = static_cast<std::int16_t>(AttrLong(font->values[RP_FONT_WEIGHT], 400));
  }
  std::int32_t align = AttrLong(alignment);
  st->alignment = static_cast<std::int16_t>(align > 3 ? 0 : align);
  st->textColor = static_cast<std::int32_t>(rpResolveColor(color));
  const std::int32_t mode = back ? AttrLong(back->mode, 0) : 0;
  const auto backColor = static_cast<std::uint32_t>(back ? AttrLong(back->values[1], 0xFFFFFF) : 0xFFFFFF);
  if (mode == 1 || (backColor & 0x20000000u)) {
    st->transparent = 1;
    st->backColor = static_cast<std::int32_t>(
        rpResolveColor((bandColor & 0x20000000u) ? static_cast<std::uint32_t>(r->back.color) : bandColor));
  } else {
    st->transparent = 0;
    st->backColor = static_cast<std::int32_t>(rpResolveColor(backColor));
  }
  // Points: a positive height is in report units, one of 0 or below is
  // already in points, negated.
  std::int32_t points = height > 0 ? rpUnitsToInchThousandthsY(r, height) * 72 / 1000 : -height;
  const std::int32_t dpi = r->dpiY > 0 ? r->dpiY : 96;
  st->lineHeight = r->units == 1 ? dpi * points / 72 : points * 1000 / 72;
  if (r->zoom != 0) {
    points = points * r->zoom / 100;
    st->lineHeight = st->lineHeight * r->zoom / 100;
  }
  st->averageCharWidth = st->lineHeight * (settings_->browserNetscape ? 90 : 60) / 100;
  if (face.empty() && points == 0) return;
  std::u16string text = rpXhtmlDecimal(points) + u"pt " + (settings_->browserNetscape ? face : u"\"" + face + u"\"");
  switch (family) {
    case 1:
    case 3: text += u", serif"; break;
    case 2: text += u", sans-serif"; break;
    case 4: text += u", cursive"; break;
    case 5: text += u", fantasy"; break;
    default:
      if (pitch == 1) text += u", monospace";
      break;
  }
  copy_into(st->font, 64, text);
}

namespace {

bool thin_borders() { return rpModule().htmlThinBorder != 0; }

// The line breaks that a text takes in lines of about perLine characters:
// each line ends at the last blank (else hyphen) that still fits, or at
// the first one beyond the line when none fits; a text without such a
// separator does not break.
std::int32_t estimated_breaks(const std::u16string& text, std::int32_t perLine) {
  std::u16string work = text;
  const std::u16string trimmed(kvstg_str_trim(work.data(), 1));
  auto remaining = static_cast<std::int32_t>(trimmed.size());
  const std::u16string_view t(trimmed);
  auto next_separator = [&t](std::size_t after) {
    const std::size_t blank = t.find(u' ', after + 1);
    return blank != std::u16string_view::npos ? blank : t.find(u'-', after + 1);
  };
  std::int32_t breaks = 0;
  std::size_t start = 0;
  while (remaining > perLine) {
    std::size_t candidate = std::u16string_view::npos, at = start;
    std::size_t lineEnd = std::u16string_view::npos;
    for (;;) {
      const std::size_t q = next_separator(at);
      if (q == std::u16string_view::npos) break;
      if (static_cast<std::int64_t>(q) > static_cast<std::int64_t>(start) + perLine) {
        lineEnd = candidate == std::u16string_view::npos ? q : candidate;
        break;
      }
      candidate = at = q;
    }
    if (lineEnd == std::u16string_view::npos) {
      // The text ends within reach of the last separator found.
      return candidate == std::u16string_view::npos ? breaks : breaks + 1;
    }
    ++breaks;
    remaining -= static_cast<std::int32_t>(lineEnd - start);
    start = lineEnd;
  }
  return breaks;
}

// Reports whose objects are not moved or grown for their borders.
bool keeps_border_places(const RPInstance* r) {
  return !r || r->processing == 1 || r->processing == 4 || r->processing == 9;
}

}  // namespace

void RPXHTMLRenderer::AdjustBorderStyle(RPXHTMLObjectStyle* st) {
  if (!st || !thin_borders()) return;
  switch (st->borderKind) {
    case -1:
    case 0:
    case 1:
    case 3: break;
    case 2:
    case 4: st->borderWidth = 1; break;
    default:
      if (settings_ && settings_->browserIE) st->borderWidthKind = 1;
      else st->borderWidth = 2;
      break;
  }
}

void RPXHTMLRenderer::AdjustPositionForBorder(RPXHTMLObjectStyle* st, std::int32_t dimensions) {
  if (!st || keeps_border_places(instance_) || !thin_borders() || st->borderKind < 1 || st->borderKind > 8 ||
      st->borderKind == 4)
    return;
  const bool ie = settings_ && settings_->browserIE;
  const std::int32_t step = st->borderKind == 1 || st->borderKind == 3 || !ie ? 2 * pixelHeight_ : pixelHeight_;
  if ((dimensions == 1 || dimensions == 3) && st->x != -1) st->x = std::max(0, st->x - step);
  if ((dimensions == 2 || dimensions == 3) && st->y != -1) st->y = std::max(0, st->y - step);
}

void RPXHTMLRenderer::AdjustSizeForBorder(RPXHTMLObjectStyle* st, std::int32_t dimensions) {
  if (!st || keeps_border_places(instance_) || !thin_borders() || !settings_ || !settings_->browserIE ||
      settings_->noBorderSizeFix)
    return;
  std::int32_t grow = 0;
  bool heightOnly = false;
  switch (st->borderKind) {
    case 1:
    case 3: grow = 6 * pixelHeight_; break;
    case 2:
    case 5:
    case 6:
    case 7:
    case 8: grow = 3 * pixelHeight_; break;
    case 4:
      grow = pixelHeight_;
      heightOnly = true;
      break;
    default: return;
  }
  if (!heightOnly && (dimensions == 1 || dimensions == 3) && st->width != -1) st->width += grow;
  if ((dimensions == 2 || dimensions == 3) && st->height != -1) st->height += grow;
}

void RPXHTMLRenderer::AdjustForBorder(RPXHTMLObjectStyle* st) {
  if (!st || !thin_borders() || st->borderKind == -1 || st->borderKind == 0) return;
  AdjustBorderStyle(st);
  AdjustPositionForBorder(st, 3);
  AdjustSizeForBorder(st, 3);
}

void RPXHTMLRenderer::FillObjectStyle(RPObjectDef* o, RPXHTMLObjectStyle* st, std::u16string* text,
                                      std::uint32_t bandColor) {
  if (!o || !st || !instance_) return;
  RPInstance* r = instance_;
  // A graph that is not drawn leaves the record as it was prepared.
  if (o->kind == RP_GOB_GRAPH && !settings_->renderGraphs) {
    if (text) text->clear();
    return;
  }
  const Geometry g = geometry_of(o);
  if (g.x) st->x = AttrWeb(g.x);
  if (g.y) st->y = AttrWeb(g.y);
  if (g.width) st->width = AttrWeb(g.width);
  if (g.height) st->height = AttrWeb(g.height);
  const bool showNames = (r->stateFlags & RP_STATE_SHOW_DEFINITION) != 0;
  std::u16string value = showNames && o->name && o->kind != RP_GOB_BITMAP ? std::u16string(o->name) : ObjectText(o);
  switch (o->kind) {
    case RP_GOB_COLUMN: {
      auto* d = static_cast<RPColumnDef*>(o);
      st->borderKind = static_cast<std::int16_t>(AttrLong(d->border));
      FillFontStyle(st, d->font, &d->background, d->alignment, static_cast<std::uint32_t>(AttrLong(d->color)),
                    bandColor);
      // The browser can edit a cell that is outside the tab order.
      const bool canEdit = settings_->browserNetscape ? settings_->browserVersion > 4 : settings_->javaScript40 != 0;
      const std::int32_t sequence = d->tabSequence > 0 ? d->tabSequence : RP_COLUMN_NO_TAB;
      if (sequence != RP_COLUMN_NO_TAB) {
        const std::int32_t perDetail = r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
        const std::int32_t slots = r->dataTable ? r->dataTable->columnCount : 0;
        // Long pages run past what the style record holds: the index stops
        // below 32765 and 32766, which mean a written definition and no tab
        // stop.
        const std::int64_t index = static_cast<std::int64_t>(currentRow_ < 0 ? 0 : currentRow_ / perDetail) * slots *
                                       perDetail +
                                   sequence / 10 + settings_->tabIndexBase;
        st->tabOrder = static_cast<std::int16_t>(std::min<std::int64_t>(index, kRpXhtmlLastTabIndex));
      } else if (canEdit) {
        st->tabOrder = RP_COLUMN_NO_TAB;
      }
      if (((d->editStyle & RP_EDIT_DISPLAYONLY) && !(d->editStyle & RP_EDIT_DDRP)) || (d->protect && AttrLong(d->protect) != 0) ||
          (sequence == RP_COLUMN_NO_TAB && !canEdit))
        st->readOnly = 1;
      // A cell of two lines or more is a text area of the lines that fit,
      // a line as high as a blank in the cell's font. A one-line cell of an
      // autosizing detail band, or of a page that is no input form, makes
      // the band grow by the lines its text wraps to.
      const std::int32_t line = TextLineHeight(st);
      if (line > 0 && st->height >= 2 * line && r->processing != 9) {
        st->multiLine = 1;
        st->lineCount = st->height / line - ((d->editStyle & 0x8000000u) ? 1 : 0);
      } else {
        st->lineCount = 1;
        const auto* gen = static_cast<const RPHtmlGenRecord*>(r->htmlGen);
        const RPHtmlGenRuntime* rt = gen ? gen->runtime : nullptr;
        if (st->averageCharWidth > 0 && ((r->detail && r->detail->heightAutosize) || (rt && rt->displayOnly))) {
          const std::int32_t extra = estimated_breaks(value, st->width / st->averageCharWidth) * st->lineHeight;
          if (extra > wrappedTextHeight) wrappedTextHeight = extra;
        }
      }
      break;
    }
    case RP_GOB_COMPUTE: {
      auto* d = static_cast<RPComputeDef*>(o);
      st->borderKind = static_cast<std::int16_t>(AttrLong(d->border));
      FillFontStyle(st, d->font, &d->background, d->alignment, static_cast<std::uint32_t>(AttrLong(d->color)),
                    bandColor);
      break;
    }
    case RP_GOB_TEXT: {
      auto* d = static_cast<RPTextDef*>(o);
      st->borderKind = static_cast<std::int16_t>(AttrLong(d->border));
      FillFontStyle(st, d->font, &d->background, d->alignment, static_cast<std::uint32_t>(AttrLong(d->color)),
                    bandColor);
      break;
    }
    case RP_GOB_GROUPBOX: {
      auto* d = static_cast<RPGroupBoxDef*>(o);
      FillFontStyle(st, d->font, &d->background, nullptr, static_cast<std::uint32_t>(AttrLong(d->color)), bandColor);
      st->borderKind = static_cast<std::int16_t>(AttrLong(d->border));
      st->borderWidth = 1;
      value = AttrText(d->text);
      break;
    }
    case RP_GOB_BUTTON: {
      auto* d = static_cast<RPButtonDef*>(o);
      FillFontStyle(st, d->font, &d->background, d->htextalign, static_cast<std::uint32_t>(AttrLong(d->color)),
                    bandColor);
      st->alignment = static_cast<std::int16_t>(st->alignment == 1 ? 0 : st->alignment == 2 ? 1 : 2);
      break;
    }
    case RP_GOB_BITMAP: {
      auto* d = static_cast<RPBitmapDef*>(o);
      std::int32_t kind = AttrLong(d->border);
      if (kind == 1) kind = 2;
      else if (kind == 3) kind = 6;
      st->borderKind = static_cast<std::int16_t>(kind);
      st->borderWidth = 1;
      st->backColor = -1;
      break;
    }
    case RP_GOB_RECTANGLE: {
      auto* d = static_cast<RPRectDef*>(o);
      st->textColor = static_cast<std::int32_t>(rpResolveColor(static_cast<std::uint32_t>(AttrLong(d->pen.color))));
      st->backColor = static_cast<std::int32_t>(rpResolveColor(static_cast<std::uint32_t>(AttrLong(d->brush.color))));
      if (AttrLong(d->brush.hatch) == 7) st->transparent = 1;
      if (st->backColor == 0) st->backColor = 1;
      else if (st->backColor == -1) st->backColor = -2;
      st->colorWithoutFont = 1;
      const std::int32_t pen = AttrLong(d->pen.style);
      if (pen == 0) {
        st->borderKind = 2;
        st->borderWidth = std::max(1, d->pen.width ? rpLongAttrToPixels(r, d->pen.width) : 1);
      } else {
        st->borderKind = static_cast<std::int16_t>(pen >= 1 && pen <= 4 ? 2 : 0);
        st->borderWidth = 1;
      }
      copy_into(st->font, 64, u"DUMMY");
      value.clear();
      break;
    }
    case RP_GOB_LINE: {
      auto* d = static_cast<RPLineDef*>(o);
      const std::int32_t x1 = AttrWeb(d->x1), y1 = AttrWeb(d->y1), x2 = AttrWeb(d->x2), y2 = AttrWeb(d->y2);
      st->x = x1;
      st->y = y1;
      st->width = x2 - x1;
      if (y2 == y1) {
        const std::int32_t pen = AttrLong(d->pen.style);
        st->height = pen == 0 ? AttrWeb(d->pen.width) : pen == 5 ? 0 : -1;
        st->textColor = AttrLong(d->pen.color);
        st->colorWithoutFont = 1;
      } else {
        st->height = 0;
      }
      value.clear();
      break;
    }
    case RP_GOB_GRAPH: {
      auto* d = static_cast<RPGraphDef*>(o);
      if (!(rowpane_ && rowpane_->HasWebContext()) && rpGraphFillsClientArea(r, o)) {
        // The graph takes the report's own area, without a border.
        if (settings_->browserNetscape) {
          st->width = r->paintClientWidth;
          st->height = r->paintClientHeight;
        } else {
          st->x = 0;
          st->y = 0;
          st->width = rpUnitsToInchThousandthsX(r, rpPixelsToUnitsX(r, r->paintClientWidth));
          st->height = rpUnitsToInchThousandthsY(r, rpPixelsToUnitsY(r, r->paintClientHeight));
        }
      } else {
        if (settings_->browserNetscape) {
          st->width = d->width ? rpLongAttrToPixels(r, d->width) : 0;
          st->height = d->height ? rpLongAttrToPixels(r, d->height) : 0;
        }
        if (!(o->flags & RP_GOB_SIZETODISPLAY)) st->borderKind = static_cast<std::int16_t>(AttrLong(d->border));
      }
      value.clear();
      break;
    }
    case RP_GOB_REPORT:
      FillNestedReportStyle(o, st);
      value.clear();
      break;
    default: value.clear(); break;
  }
  switch (o->kind) {
    case RP_GOB_COLUMN:
    case RP_GOB_COMPUTE:
    case RP_GOB_TEXT:
    case RP_GOB_BITMAP:
    case RP_GOB_GRAPH: AdjustForBorder(st); break;
    default: break;
  }
  if (text) *text = value;
}

// ---------------------------------------------------------------- objects

void RPXHTMLRenderer::RenderObject(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* text,
                                   std::int32_t bandFlag) {
  if (!object) return;
  RPXHTMLTemplateParser* parser = settings_ ? settings_->templateParser.get() : nullptr;
  if (parser)
    parser->SetKey(object->name, instance_ && object->band == instance_->detail ? 1 : 0, currentRow_ - firstRow_);
  switch (object->kind) {
    case RP_GOB_BITMAP: RenderPicture(object, style, text); break;
    case RP_GOB_COLUMN:
      if (currentRow_ >= 0) RenderColumn(object, style, text);
      break;
    case RP_GOB_COMPUTE: RenderCompute(object, style, text); break;
    case RP_GOB_LINE: RenderLine(object, style); break;
    case RP_GOB_RECTANGLE: RenderRectangle(object, style); break;
    case RP_GOB_TEXT: RenderText(object, style, text, bandFlag); break;
    case RP_GOB_BUTTON: RenderButton(object, style, text); break;
    case RP_GOB_GROUPBOX: RenderGroupBox(object, style, text); break;
    case RP_GOB_REPORT: RenderNestedReport(object, style); break;
    case RP_GOB_GRAPH: RenderGraph(object, style, text); break;
    default: break;  // ellipses and round rectangles are not drawn; OLE objects have no writer
  }
  // The user's template changes what was written for the object.
  if (parser && Writer())
    if (RPNodePtr written = Writer()->HasLastChild()) parser->ApplyTemplate(Writer()->XhtmlDocument(), written.get());
}

// ---------------------------------------------------------------- event attributes

bool RPXHTMLRenderer::EventsWritten() const {
  return settings_ && settings_->generateJavaScript && !settings_->dataOnly;
}

void RPXHTMLRenderer::ResetEventArguments(RPObjectDef* object, std::int32_t column, std::int32_t offset) {
  templateArgs_.Reset(currentRow_, column, object ? object->name : nullptr, offset);
  GetObjectRegion(object, &templateArgs_.numbers[1], &templateArgs_.numbers[2]);
}

std::u16string RPXHTMLRenderer::ExpandEvents(const char16_t* section) {
  RPXHTML10* w = Writer();
  if (!w) return {};
  sh_stringbuffer b{};
  w->ExpandSection(templateText_, section, &templateArgs_, &b);
  std::u16string out = rpBufferText(&b);
  sh_stringbuffer_delete(&b);
  // The texts were the caller's: no later expansion reads them.
  templateArgs_.a = templateArgs_.b = templateArgs_.d = templateArgs_.e = templateArgs_.s = nullptr;
  return out;
}

std::u16string RPXHTMLRenderer::DetailMarker(RPObjectDef* object) {
  RPInstance* r = instance_;
  if (!object || !r || !settings_ || !settings_->xmlWeb || (r->processing != 8 && r->processing != 9) ||
      object->band != r->detail)
    return {};
  bool varies = object->visible && object->visible->expr;
  if (!varies && object->kind == RP_GOB_COLUMN) {
    auto* c = static_cast<RPColumnDef*>(object);
    varies = c->protect && c->protect->expr;
  }
  return varies ? u" __kvband=\"detail\"" : u"";
}

const RPCodeTable* RPXHTMLRenderer::CodeTableOf(const RPColumnDef* c) const {
  const RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  return t && c && c->column > 0 && c->column < t->columnCount ? t->columns[c->column].codeTable : nullptr;
}

void RPXHTMLRenderer::WriteLinkAnchor(RPObjectDef* object, const char16_t* name, const RPHtmlLinkBlock* link,
                                      bool needText, const char16_t* events, const char16_t* appended,
                                      bool* opened) {
  (void)object;
  *opened = false;
  RPXHTML10* w = Writer();
  if (!w || !link || !link->link) return;
  std::u16string href = AttrText(link->link);
  if (needText && href.empty()) return;
  sh_stringbuffer b{};
  sh_stringbuffer_appendstring(&b, href.c_str());
  bool added = false;
  if (link->count > 0 && href.find(u'?') == std::u16string::npos) {
    sh_stringbuffer_appendchar(&b, u'?');
    added = true;
  }
  AppendLinkArguments(&b, link, added ? 1 : 0);
  href = rpBufferText(&b);
  sh_stringbuffer_delete(&b);
  const std::u16string target = AttrText(link->linkTarget);
  *opened = w->BeginAnchor(name, href.c_str(), target.empty() ? nullptr : target.c_str(), events, appended) >= 0;
}

namespace {

const char16_t* or_null(const std::u16string& text) { return text.empty() ? nullptr : text.c_str(); }

// A length of n pixels in the page's units.
std::int32_t px(const RPInstance* r, std::int32_t n) {
  if (!r || r->units == 1) return n;
  return rpUnitsToInchThousandthsY(const_cast<RPInstance*>(r), rpPixelsToUnitsY(const_cast<RPInstance*>(r), n));
}

}  // namespace

// ---------------------------------------------------------------- columns

void RPXHTMLRenderer::RenderColumn(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPXHTMLGenArgs* s = settings_;
  if (!s || !style) return;
  const std::uint32_t kind = c->editStyle & RP_EDIT_STYLE_MASK;
  const bool picture = (c->columnFlags & RP_COLFLAG_BITMAPNAME) != 0;
  if (c->flags & 0x10) style->rightToLeft = 1;
  if (!s->inputForm) {
    style->readOnly = 1;
    if (picture) RenderPicture(object, style, value);
    else if (kind & RP_EDIT_RADIOBUTTONS) RenderRadioButtonsColumn(c, style, value, 0);
    else if (kind & RP_EDIT_CHECKBOX) RenderCheckBoxColumn(c, style, value, 0);
    else RenderTextColumn(object, style, value, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
    return;
  }
  const bool editable = !style->readOnly && style->tabOrder != RP_COLUMN_NO_TAB;
  bool inputAllowed = true;
  if (!editable) {
    if ((s->browserNetscape && s->browserVersion <= 4) || (!s->javaScript40 && !s->browserNetscape))
      inputAllowed = false;
    else if ((c->html && c->html->link) || AttrLong(c->htmlValueIsHtml) != 0)
      inputAllowed = false;
  }
  if (picture) RenderPicture(object, style, value);
  else if (kind & RP_EDIT_DDLB) RenderDropDownListColumn(c, style, value);
  else if (kind & RP_EDIT_DDRP) RenderDropDownRowpaneColumn(c, style, value);
  else if (kind & RP_EDIT_RADIOBUTTONS) RenderRadioButtonsColumn(c, style, value, 0);
  else if (kind & RP_EDIT_CHECKBOX) RenderCheckBoxColumn(c, style, value, 0);
  else if ((kind & RP_EDIT_EDIT) && inputAllowed) RenderEditColumn(c, style, value);
  else if ((kind & RP_EDIT_INKEDIT) && inputAllowed) RenderInkEditColumn(c, style, value);
  else if ((kind & RP_EDIT_EDITMASK) && inputAllowed) RenderEditMaskColumn(c, style, value);
  else RenderTextColumn(object, style, value, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
}

void RPXHTMLRenderer::RenderTextColumn(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value,
                                       const RPHtmlLinkBlock* link, RPAttrValue* valueIsHtml,
                                       RPAttrValue* appendedHtml, std::int32_t mnemonics, std::int32_t bandFlag) {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  if (!w || !s) return;
  const std::u16string name = GetObjectId(object, style, -1);
  std::u16string events;
  if (s->generateJavaScript && (!s->dataOnly || !value || !value[0])) {
    ResetEventArguments(object, -1, 0);
    // A header text of a grid page that the browser builds sorts its rows
    // by the detail object that starts where it starts.
    std::u16string sortBy;
    if (RPObjectDef* column = SortedColumn(style, bandFlag)) {
      sortBy = s->namePrefix + u"_" + (column->name ? column->name : u"");
      templateArgs_.a = sortBy.c_str();
      templateArgs_.s = NumericObject(column) ? u"number" : u"text";
      style->cursorKind = s->browserIE ? 5 : 10;
    }
    events = ExpandEvents(sortBy.empty() ? u"TextEvents" : u"TextEventsSort") + DetailMarker(object);
  }
  const std::u16string appended = AttrText(appendedHtml);
  // Text that does not fit its object is cut off where the switch says so.
  const bool textual = object->kind == RP_GOB_COLUMN || object->kind == RP_GOB_COMPUTE || object->kind == RP_GOB_TEXT;
  if (rpModule().htmlClipText && textual && style && !(object->flags & 0x800)) {
    style->overflowKind = 2;
    const std::int32_t h = style->height != -1 ? style->height : AttrWeb(geometry_of(object).height);
    if (style->lineHeight == 0 || h / style->lineHeight < 2) style->wordBreakKind = 1;
    if (style->height == -1) style->height = h;
  }
  w->BeginDiv(name.c_str(), or_null(events), style, or_null(appended), nullptr);
  bool anchor = false;
  WriteLinkAnchor(object, name.c_str(), link, true, nullptr, nullptr, &anchor);
  // The document escapes what it serialises: texts go in as they read.
  std::u16string text = value ? value : u"";
  if (mnemonics) text = without_mnemonics(text);
  if (!style || style->height != 0) {
    if (AttrLong(valueIsHtml) != 0) w->ValueText(text.c_str(), s->xmlWeb);
    else w->Text(text.c_str(), 0);
  }
  if (anchor) w->EndAnchor();
  w->EndDiv();
}

RPObjectDef* RPXHTMLRenderer::SortedColumn(const RPXHTMLObjectStyle* style, std::int32_t bandFlag) {
  RPInstance* r = instance_;
  if (!settings_->xmlWeb || !bandFlag || !style || !r || !r->detail || (r->processing != 1 && r->processing != 4))
    return nullptr;
  for (RPObjectDef* o = r->detail->firstObject; o; o = o->next) {
    if (o->kind != RP_GOB_COLUMN && o->kind != RP_GOB_COMPUTE && o->kind != RP_GOB_TEXT) continue;
    const Geometry g = geometry_of(o);
    if (g.x && AttrWeb(g.x) == style->x) return o;
  }
  return nullptr;
}

bool RPXHTMLRenderer::NumericObject(RPObjectDef* o) const {
  if (o->kind == RP_GOB_COMPUTE) {
    const RPAttrValue* e = static_cast<RPComputeDef*>(o)->expression;
    return e && (e->kind == 35 || e->kind == 299);
  }
  if (o->kind != RP_GOB_COLUMN) return false;
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  const std::int32_t column = static_cast<RPColumnDef*>(o)->column;
  if (!t || column <= 0 || column >= t->columnCount) return false;
  const std::uint8_t type = t->columns[column].type;
  return type == RP_TYPE_NUMBER || (type >= RP_TYPE_DECIMAL && type <= RP_TYPE_ULONG);
}

void RPXHTMLRenderer::WriteEditControl(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value, bool ink) {
  RPXHTML10* w = Writer();
  if (!w) return;
  const std::int32_t size = style->averageCharWidth > 0 && style->width > 0 ? style->width / style->averageCharWidth : 0;
  const std::u16string name = GetObjectId(c, style, -1);
  const std::uint32_t flags = c->editStyle;
  std::u16string events;
  if (EventsWritten()) {
    ResetEventArguments(c, c->column, c->rowInDetail);
    templateArgs_.autoSelect = (flags & 0x20000000u) ? 1 : 0;
    templateArgs_.switches[0] = rpEditStyleRequired(flags) ? 1 : 0;
    templateArgs_.switches[1] = (flags & 0x100000u) ? 1 : 0;
    if (flags & 0x80000000u) templateArgs_.numbers[0] = 1;
    else if (flags & 0x40000000u) templateArgs_.numbers[0] = 2;
    if (ink) {
      const auto* record = static_cast<const RPInkEditRecord*>(c->styleRecord);
      templateArgs_.switches[2] = record && (record->flags & RP_INKEDIT_FOCUSRECT) ? 1 : 0;
    } else {
      const auto* record = static_cast<const RPEditRecord*>(c->styleRecord);
      templateArgs_.switches[2] = record && record->focusRectangle ? 1 : 0;
    }
    events = ExpandEvents(rpModule().htmlGenOnKeyPress ? u"InputEventsEdit" : u"InputEvents");
    if (!ink) events += DetailMarker(c);
  }
  const std::u16string appended = AttrText(c->htmlAppendedHtml);
  if (style->multiLine) {
    w->BeginTextArea(name.c_str(), style->lineCount, -1, (flags & 0x8000000u) ? 0 : 1, or_null(events), style,
                     or_null(appended));
    w->Text(value, 0);
    w->EndTextArea();
  } else if (!ink && (flags & 0x10000000u)) {
    w->InputPassword(name.c_str(), size, c->limit, value, or_null(events), style, or_null(appended));
  } else {
    w->InputText(settings_->objectName.c_str(), name.c_str(), size, c->limit, value, or_null(events), style,
                 or_null(appended));
  }
}

void RPXHTMLRenderer::RenderEditColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value) {
  WriteEditControl(c, style, value, false);
}

void RPXHTMLRenderer::RenderInkEditColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value) {
  WriteEditControl(c, style, value, true);
}

void RPXHTMLRenderer::RenderEditMaskColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value) {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  if (!w || !s) return;
  const std::int32_t size = style->averageCharWidth > 0 && style->width > 0 ? style->width / style->averageCharWidth : 0;
  const std::u16string name = GetObjectId(c, style, -1);
  const bool calendar = (c->editStyle & 0x2000000u) != 0;
  std::u16string events;
  if (EventsWritten()) {
    ResetEventArguments(c, c->column, c->rowInDetail);
    templateArgs_.autoSelect = 1;
    templateArgs_.switches[0] = rpEditStyleRequired(c->editStyle) ? 1 : 0;
    const auto* record = static_cast<const RPEditMaskRecord*>(c->styleRecord);
    templateArgs_.switches[2] = record && record->focusRectangle ? 1 : 0;
    templateArgs_.switches[3] = calendar ? 1 : 0;
    if (s->dynamicEventHook && s->browserIE && !s->staticOutput) {
      // The page's script attaches the handlers to the element itself.
      sh_stringbuffer b{};
      rpAppendFormat(&b, " rowno=%d colno=%d gobname=\"", currentRow_, c->column);
      sh_stringbuffer_appendstring(&b, c->name ? c->name : u"");
      sh_stringbuffer_appendstring(&b, u"\" autoselect=1");
      if (calendar) sh_stringbuffer_appendstring(&b, u" iscalendar=1");
      rpAppendFormat(&b, " bandid=%d grouplevel=%d", templateArgs_.numbers[1], templateArgs_.numbers[2]);
      events = rpBufferText(&b);
      sh_stringbuffer_delete(&b);
    } else if (calendar) {
      calendarUsed_ = 1;
      events = ExpandEvents(u"InputEventsCalendar");
    } else {
      events = ExpandEvents(u"InputEvents");
    }
    events += DetailMarker(c);
  }
  const std::u16string appended = AttrText(c->htmlAppendedHtml);
  w->InputText(s->objectName.c_str(), name.c_str(), size, c->limit, value, or_null(events), style, or_null(appended));
}

void RPXHTMLRenderer::RenderDropDownListColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value) {
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!w || !r) return;
  if (style->readOnly || style->tabOrder == RP_COLUMN_NO_TAB) {
    RenderTextColumn(c, style, value, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
    return;
  }
  const RPCodeTable* codes = CodeTableOf(c);
  if (!codes || codes->count == 0) {
    RenderEditColumn(c, style, value);
    return;
  }
  std::u16string events;
  if (EventsWritten()) {
    ResetEventArguments(c, c->column, c->rowInDetail);
    templateArgs_.switches[0] = rpEditStyleRequired(c->editStyle) ? 1 : 0;
    events = ExpandEvents(u"InputEventsWithAcceptText") + DetailMarker(c);
  }
  if (settings_->controlsDisabled) style->enabled = 0;
  const std::u16string name = GetObjectId(c, style, -1);
  const std::u16string appended = AttrText(c->htmlAppendedHtml);
  w->BeginSelect(name.c_str(), or_null(events), style, or_null(appended));
  const std::u16string current = value ? value : u"";
  bool selected = false;
  if (!(r->stateFlags & RP_STATE_SHOW_DEFINITION)) {
    for (std::uint16_t i = 0; i < codes->count; ++i) {
      const RPCodeTableEntry& e = codes->entries[i];
      const char16_t* display = e.display ? e.display : u"";
      const bool match = current == display;
      selected = selected || match;
      w->BeginOption(e.data ? e.data : display, match, 0);
      w->Text(display, 0);
      w->EndOption();
    }
  }
  // A value that is none of the entries: in an XML-web page its option is
  // marked, so that the style sheet shows it for any row that has one.
  if (!selected) {
    w->BeginOption(current.c_str(), 1, settings_->xmlWeb ? 1 : 0);
    w->Text(current.c_str(), 0);
    w->EndOption();
  }
  w->EndSelect();
}

void RPXHTMLRenderer::RenderDropDownRowpaneColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value) {
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!w || !r || !settings_) return;
  if (style->readOnly || style->tabOrder == RP_COLUMN_NO_TAB) {
    RenderTextColumn(c, style, value, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
    return;
  }
  std::u16string events;
  if (EventsWritten()) {
    ResetEventArguments(c, c->column, c->rowInDetail);
    templateArgs_.switches[0] = rpEditStyleRequired(c->editStyle) ? 1 : 0;
    events = ExpandEvents(u"InputEventsWithAcceptText");
  }
  if (settings_->controlsDisabled) style->enabled = 0;
  const std::u16string name = GetObjectId(c, style, -1);
  const std::u16string appended = AttrText(c->htmlAppendedHtml);
  w->BeginSelect(name.c_str(), or_null(events), style, or_null(appended));
  const std::u16string current = value ? value : u"";
  bool selected = false;
  // The child report of the column, when the report has made one.
  RPInstance* child = nullptr;
  if (rowpane_ && !(r->stateFlags & RP_STATE_SHOW_DEFINITION))
    if (auto* styles = rpFindService<IRPEditStyleService>(rowpane_))
      if (RPBand* band = rowpane_->FindBand(c->band))
        for (RPGob* g = band->first; g && !child; g = g->next)
          if (g->definition == c) child = styles->DropDownChild(g);
  const auto* record = static_cast<const RPDdrpRecord*>(c->styleRecord);
  if (child && child->report && child->dataTable && record) {
    const std::int32_t data = record->dataColumn ? child->report->GetColumnNumber(record->dataColumn) : 0;
    const std::int32_t display = record->displayColumn ? child->report->GetColumnNumber(record->displayColumn) : 0;
    const std::int32_t rows = child->dataTable->BufferRowCount(RP_BUFFER_PRIMARY);
    for (std::int32_t i = 0; data > 0 && display > 0 && i < rows; ++i) {
      char16_t* dataText = tblGetItemRawText(child, i, data);
      char16_t* displayText = tblGetItemRawText(child, i, display);
      if (dataText && displayText) {
        const bool match = current == displayText;
        selected = selected || match;
        w->BeginOption(dataText, match, 0);
        w->Text(displayText, 0);
        w->EndOption();
      }
      if (dataText) kvstg_fee(child->storage, dataText);
      if (displayText) kvstg_fee(child->storage, displayText);
    }
  }
  if (!selected) {
    w->BeginOption(current.c_str(), 1, settings_->xmlWeb ? 1 : 0);
    w->Text(current.c_str(), 0);
    w->EndOption();
  }
  w->EndSelect();
}

void RPXHTMLRenderer::RenderCheckBoxColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value,
                                           std::int32_t readOnlyArgument) {
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!w || !r || !style) return;
  const auto* box = static_cast<const RPCheckboxRecord*>(c->styleRecord);
  const std::u16string on = box && box->on ? box->on : u"", off = box && box->off ? box->off : u"";
  const std::u16string shown = value ? value : u"";
  const std::u16string id = GetObjectId(c, style, -1);
  const bool checked = shown == on;
  std::u16string events;
  std::u16string pair;
  if (EventsWritten()) {
    ResetEventArguments(c, c->column, c->rowInDetail);
    templateArgs_.switches[0] = rpEditStyleRequired(c->editStyle) ? 1 : 0;
    // The on and off values reach the page's setter as script strings.
    sh_stringbuffer b{};
    RPWebRowState::AppendScriptString(&b, on.c_str(), u'\'');
    sh_stringbuffer_appendstring(&b, u", ");
    RPWebRowState::AppendScriptString(&b, off.c_str(), u'\'');
    pair = rpBufferText(&b);
    sh_stringbuffer_delete(&b);
    templateArgs_.s = pair.c_str();
    events = ExpandEvents(u"InputEventsCheckbox");
  }
  const std::u16string appended = AttrText(c->htmlAppendedHtml);
  const std::u16string marker = DetailMarker(c);
  w->BeginDiv(id.c_str(), nullptr, style, or_null(marker), nullptr);
  std::int16_t tab = style->tabOrder;
  std::int32_t readOnly = readOnlyArgument ? readOnlyArgument : style->readOnly;
  if (tab == RP_COLUMN_NO_TAB) {
    tab = -1;
    readOnly = 1;
  }
  const std::u16string label = without_mnemonics(box && box->text ? box->text : u"");
  const std::int32_t inner = style->height - px(r, 2), top0 = px(r, 0);
  RPXHTMLObjectStyle boxStyle = *style, labelStyle = *style;
  boxStyle.ruleNumber = sh_get_next_sequence_number();
  boxStyle.width = boxStyle.height = std::min(inner, px(r, 14));
  boxStyle.y = 1;
  boxStyle.textColor = boxStyle.backColor = -1;
  boxStyle.borderKind = 0;
  boxStyle.transparent = 0;
  boxStyle.readOnly = 0;
  labelStyle.ruleNumber = sh_get_next_sequence_number();
  labelStyle.height = inner - top0 < labelStyle.lineHeight + top0 ? inner - top0 : labelStyle.lineHeight;
  labelStyle.y = 1 + top0;
  labelStyle.alignment = 0;
  labelStyle.borderKind = 0;
  labelStyle.transparent = 1;
  const std::u16string cssName = id + u"_css", contentName = id + u"_content";
  const bool xml = settings_->xmlWeb == 1;
  auto input = [&](RPXHTMLObjectStyle* st, const char16_t* className) {
    w->InputCheckBox(id.c_str(), shown.c_str(), checked ? 1 : 0, or_null(events), tab, readOnly, or_null(appended),
                     st, className);
  };
  auto labelDiv = [&] {
    w->BeginDiv(contentName.c_str(), nullptr, &labelStyle, nullptr, nullptr);
    w->Text(label.c_str(), 0);
    w->EndDiv();
  };
  if (c->editStyle & 0x80000000u) {
    if (xml) {
      w->Text(label.c_str(), 0);
      input(nullptr, nullptr);
    } else {
      boxStyle.rightToLeft = 1;
      boxStyle.x = labelStyle.x = 0;
      labelStyle.width = style->width - boxStyle.width;
      labelDiv();
      input(&boxStyle, cssName.c_str());
    }
  } else if (xml) {
    input(nullptr, nullptr);
    w->Text(label.c_str(), 0);
  } else if (!label.empty()) {
    boxStyle.x = 0;
    labelStyle.x = boxStyle.width;
    labelStyle.width = style->width - boxStyle.width;
    input(&boxStyle, cssName.c_str());
    labelDiv();
  } else {
    boxStyle.x = (style->width - boxStyle.width) / 2;
    input(&boxStyle, cssName.c_str());
    w->Text(nullptr, 0);
  }
  w->EndDiv();
}

void RPXHTMLRenderer::RenderRadioButtonsColumn(RPColumnDef* c, RPXHTMLObjectStyle* style, const char16_t* value,
                                               std::int32_t readOnlyArgument) {
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!w || !r || !style) return;
  const std::u16string groupName = GetObjectId(c, style, -1);
  style->alignment = 0;
  w->BeginDiv(groupName.c_str(), nullptr, style, nullptr, nullptr);
  const RPCodeTable* codes = CodeTableOf(c);
  const std::int32_t count = codes ? codes->count : 0;
  std::u16string events;
  if (EventsWritten()) {
    ResetEventArguments(c, c->column, c->rowInDetail);
    templateArgs_.switches[0] = rpEditStyleRequired(c->editStyle) ? 1 : 0;
    events = ExpandEvents(u"InputEventsRadio");
  }
  const std::u16string appended = AttrText(c->htmlAppendedHtml);
  std::int16_t tab = style->tabOrder;
  std::int32_t readOnly = readOnlyArgument ? readOnlyArgument : style->readOnly;
  if (tab == RP_COLUMN_NO_TAB) {
    tab = -1;
    readOnly = 1;
  }
  const std::int32_t columns = c->limit < 1 ? 1 : c->limit;
  const std::int32_t rowsPerColumn = std::max<std::int32_t>(1, (count + columns - 1) / columns);
  const std::int32_t box = px(r, 14), colWidth = style->width / columns;
  const std::int32_t rowHeight = (style->height - px(r, 2)) / rowsPerColumn, top0 = px(r, 0);
  RPXHTMLObjectStyle buttonStyle = *style, labelStyle = *style;
  buttonStyle.ruleNumber = sh_get_next_sequence_number();
  buttonStyle.width = buttonStyle.height = std::min(rowHeight, box);
  buttonStyle.textColor = buttonStyle.backColor = -1;
  buttonStyle.borderKind = 0;
  buttonStyle.transparent = 0;
  buttonStyle.readOnly = 0;
  labelStyle.ruleNumber = sh_get_next_sequence_number();
  labelStyle.width = colWidth - box;
  labelStyle.height = rowHeight < labelStyle.lineHeight + top0 ? rowHeight - top0 : labelStyle.lineHeight;
  labelStyle.alignment = 0;
  labelStyle.borderKind = 0;
  labelStyle.transparent = 1;
  const std::u16string current = value ? value : u"";
  const bool xml = settings_->xmlWeb == 1, leftText = (c->editStyle & 0x80000000u) != 0;
  const bool tree = r->processing == 8 || r->processing == 9;
  std::int32_t x = 3, j = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    const char16_t* display = e.display ? e.display : u"";
    const char16_t* data = e.data ? e.data : display;
    const bool checked = current == display;
    if (i > 0 && i % rowsPerColumn == 0) {
      x += colWidth;
      j = 0;
    }
    const std::u16string label = without_mnemonics(display);
    std::int32_t y = j * rowHeight;
    if (rowHeight > box) y += (rowHeight - box) / 2;
    buttonStyle.y = y;
    labelStyle.y = y + top0;
    // An editable group shares one name, so that the browser treats its
    // buttons as one group; read-only buttons get one name each.
    const std::u16string id = GetObjectId(c, style, readOnly ? i : -1);
    const std::u16string cssName = id + u"_css_" + rpXhtmlDecimal(i), contentName = id + u"_content_" + rpXhtmlDecimal(i);
    if (tree && i > 0 && i % columns == 0) w->LineBreak();
    auto input = [&](RPXHTMLObjectStyle* st, const char16_t* className, const char16_t* group) {
      w->InputRadio(id.c_str(), data, checked ? 1 : 0, or_null(events), tab, readOnly, or_null(appended), st,
                    className, group);
    };
    auto labelDiv = [&] {
      w->BeginDiv(contentName.c_str(), nullptr, &labelStyle, nullptr, nullptr);
      w->Text(label.c_str(), 0);
      w->EndDiv();
    };
    const char16_t* group = readOnly ? groupName.c_str() : nullptr;
    if (leftText) {
      if (xml) {
        w->Text(label.c_str(), 0);
        input(nullptr, nullptr, nullptr);
      } else {
        buttonStyle.rightToLeft = 1;
        buttonStyle.x = style->width - colWidth - x + 6;
        labelStyle.x = x - 3;
        labelDiv();
        input(&buttonStyle, cssName.c_str(), group);
      }
    } else if (xml) {
      input(nullptr, nullptr, nullptr);
      w->Text(label.c_str(), 0);
    } else {
      buttonStyle.x = x;
      labelStyle.x = x + box;
      input(&buttonStyle, cssName.c_str(), group);
      labelDiv();
    }
    ++j;
  }
  w->EndDiv();
}

// ---------------------------------------------------------------- other objects

void RPXHTMLRenderer::RenderCompute(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value) {
  auto* d = static_cast<RPComputeDef*>(object);
  // A computed picture names its file.
  if (d->expression && d->expression->kind == RP_KIND_BITMAP && instance_ &&
      !(instance_->stateFlags & RP_STATE_SHOW_DEFINITION)) {
    RenderPicture(object, style, value);
    return;
  }
  RenderTextColumn(object, style, value, d->html, d->htmlValueIsHtml, d->htmlAppendedHtml, 0);
}

void RPXHTMLRenderer::RenderText(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value,
                                 std::int32_t bandFlag) {
  auto* d = static_cast<RPTextDef*>(object);
  RenderTextColumn(object, style, value, d->html, d->htmlValueIsHtml, d->htmlAppendedHtml, 1, bandFlag);
}

void RPXHTMLRenderer::RenderPicture(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value) {
  RPXHTML10* w = Writer();
  if (!w) return;
  const std::u16string name = GetObjectId(object, style, -1);
  const RPHtmlLinkBlock* link = nullptr;
  RPAttrValue* appendedHtml = nullptr;
  if (object->kind == RP_GOB_COLUMN) {
    link = static_cast<RPColumnDef*>(object)->html;
    appendedHtml = static_cast<RPColumnDef*>(object)->htmlAppendedHtml;
  } else if (object->kind == RP_GOB_COMPUTE) {
    link = static_cast<RPComputeDef*>(object)->html;
    appendedHtml = static_cast<RPComputeDef*>(object)->htmlAppendedHtml;
  }
  bool anchor = false;
  if (link && link->link) {
    std::u16string events, appended;
    if (EventsWritten()) {
      ResetEventArguments(object, -1, 0);
      events = ExpandEvents(u"AnchorEvents");
      appended = AttrText(appendedHtml);
    }
    WriteLinkAnchor(object, name.c_str(), link, false, or_null(events), or_null(appended), &anchor);
  }
  // A picture of the report's resources is addressed as the web host says.
  std::u16string source = value ? value : u"";
  if (rowpane_ && !source.empty()) {
    char16_t found[1024] = {};
    if (rowpane_->GetWebContextValue(source.c_str(), found, 1024) > 0 && found[0]) source = found;
  }
  for (char16_t& ch : source)
    if (ch == u'\\') ch = u'/';
  const bool sized = settings_->browserNetscape && style;
  w->Image(name.c_str(), source.c_str(), nullptr, sized ? style->height : -1, sized ? style->width : -1, nullptr,
           style);
  if (anchor) w->EndAnchor();
}

void RPXHTMLRenderer::RenderRectangle(RPObjectDef* object, RPXHTMLObjectStyle* style) {
  RPXHTML10* w = Writer();
  if (!w) return;
  const std::u16string name = GetObjectId(object, style, -1);
  std::u16string events;
  if (settings_->generateJavaScript) {
    ResetEventArguments(object, -1, 0);
    events = ExpandEvents(u"TextEvents");
  }
  w->BeginDiv(name.c_str(), or_null(events), style, nullptr, nullptr);
  w->EndDiv();
}

void RPXHTMLRenderer::RenderLine(RPObjectDef*, RPXHTMLObjectStyle* style) {
  if (RPXHTML10* w = Writer()) w->HorizontalRule(style, settings_->sharedIndex);
}

namespace {

// The action name a button hands to the page; none when the page does not
// render the action.
const char16_t* button_action(std::int32_t action, const RPXHTMLGenArgs* s) {
  switch (action) {
    case 1:
    case 2: return u"Retrieve";
    case 3: return s->otherActionsRendering ? u"Cancel" : nullptr;
    case 4: return u"PageNext";
    case 5: return u"PagePrior";
    case 6: return u"PageFirst";
    case 7: return u"PageLast";
    case 8: return s->otherActionsRendering ? u"Sort" : nullptr;
    case 9: return s->otherActionsRendering ? u"Filter" : nullptr;
    case 10: return u"DeleteRow";
    case 11: return u"AppendRow";
    case 12: return u"InsertRow";
    case 13: return u"Update";
    case 14: return s->otherActionsRendering ? u"SaveRowsAs" : nullptr;
    case 15: return s->otherActionsRendering ? u"Print2" : nullptr;
    case 16: return s->otherActionsRendering ? u"Preview" : nullptr;
    case 17: return s->otherActionsRendering ? u"Ruler" : nullptr;
    case 18: return s->queryModeRendering ? u"QueryModeOn" : nullptr;
    case 19: return s->queryModeRendering ? u"QuerySortOn" : nullptr;
    case 20: return s->queryModeRendering ? u"QueryClear" : nullptr;
    default: return nullptr;
  }
}

}  // namespace

void RPXHTMLRenderer::RenderButton(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value) {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  RPInstance* r = instance_;
  if (!w || !s || !r || !style) return;
  auto* b = static_cast<RPButtonDef*>(object);
  if (!(b->flags & RP_BUTTON_ENABLED)) style->enabled = 0;
  const std::int32_t action = AttrLong(b->action, 0);
  const char16_t* actionName = button_action(action, s);
  const std::u16string id = GetObjectId(object, style, -1);
  if (!s->generateJavaScript) {
    // Without the page's script the button is a link back to the page that
    // carries the action and the page's state.
    if (!actionName) return;
    std::u16string base = s->selfLink ? AttrText(s->selfLink->link) : std::u16string();
    if (base.empty()) base = RP_NO_SELF_LINK;
    sh_stringbuffer href{};
    sh_stringbuffer_appendstring(&href, base.c_str());
    const bool first = base.find(u'?') == std::u16string::npos;
    if (first) sh_stringbuffer_appendchar(&href, u'?');
    if (s->selfLink && s->selfLink->count > 0) {
      AppendLinkArguments(&href, s->selfLink, first ? 1 : 0);
      sh_stringbuffer_appendchar(&href, u'&');
    } else if (!first) {
      sh_stringbuffer_appendchar(&href, u'&');
    }
    sh_stringbuffer_appendstring(&href, (s->objectName + u"_action=").c_str());
    w->URLEncode(&href, actionName);
    sh_stringbuffer_appendstring(&href, (u"&" + s->objectName + u"_context=").c_str());
    sh_stringbuffer context{};
    AppendContext(&context);
    w->URLEncode(&href, rpBufferText(&context).c_str());
    sh_stringbuffer_delete(&context);
    const std::u16string target = rpBufferText(&href);
    sh_stringbuffer_delete(&href);
    w->BeginAnchor(id.c_str(), target.c_str(), nullptr, nullptr, nullptr);
    w->Text(value, 0);
    w->EndAnchor();
    return;
  }
  const std::u16string picture = AttrText(b->filename);
  ResetEventArguments(object, -1, 0);
  templateArgs_.a = actionName;
  const bool detailButton = object->band == r->detail && object->visible && object->visible->expr && s->xmlWeb &&
                            (r->processing == 8 || r->processing == 9);
  const bool paging = action == 4 || action == 5 || action == 6 || action == 7 || action == 10 || action == 11 ||
                      action == 12;
  const char16_t* section = s->pagingMethod == 2 && s->browserIE && paging ? u"CSPagingButtonEvents"
                            : detailButton                                  ? u"DetailBandButtonEvents"
                                                                            : u"ButtonEvents";
  std::u16string events = ExpandEvents(section);
  if (detailButton) events += u" __kvband=\"detail\"";
  const std::u16string text = without_mnemonics(value ? value : u"");
  char16_t url[512] = {};
  if (actionName && (b->flags & RP_BUTTON_DEFAULTPICTURE)) {
    const std::u16string file = std::u16string(actionName) + u".gif";
    if (s->MakeURL(file.c_str(), url, 512) == 0 && url[0])
      w->Button(id.c_str(), url, text.c_str(), or_null(events), style);
  } else if (!picture.empty()) {
    char16_t found[1024] = {};
    if (rowpane_ && rowpane_->GetWebContextValue(picture.c_str(), found, 1024) > 0 && found[0])
      w->Button(id.c_str(), found, text.c_str(), or_null(events), style);
    else if (s->MakeURL(picture.c_str(), url, 512) == 0 && url[0])
      w->Button(id.c_str(), url, text.c_str(), or_null(events), style);
  } else {
    w->InputButton(id.c_str(), text.c_str(), or_null(events), style);
  }
}

std::int32_t RPXHTMLRenderer::MeasureText(const RPXHTMLObjectStyle* st, const char16_t* text, std::int32_t* width,
                                          std::int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!text || !text[0]) return 1;
  RPInstance* r = instance_;
  if (!r || !st) return 0;
  RPWebFont font;
  font.fontText = st->font;
  const std::int32_t line = std::max(0, st->lineHeight);
  const std::int32_t dpi = r->dpiY > 0 ? r->dpiY : 96;
  font.points = r->units == 1 ? (line * 72 + dpi - 1) / dpi : (line * 72 + 999) / 1000;
  font.italic = st->italic != 0;
  font.underline = st->underline != 0;
  font.strikeOut = st->strikeOut != 0;
  const RPWebMeasureContext m(font);
  kvp::gdi::Size pixels{};
  if (!m.Extent(text, &pixels)) return 0;
  if (width) *width = px(r, pixels.cx);
  if (height) *height = px(r, pixels.cy);
  return 1;
}

std::int32_t RPXHTMLRenderer::TextLineHeight(const RPXHTMLObjectStyle* st) {
  if (!st) return 0;
  std::u16string key(st->font);
  key += u'|';
  key += rpXhtmlDecimal(st->lineHeight);
  key += st->italic ? u'i' : u'-';
  key += st->underline ? u'u' : u'-';
  key += st->strikeOut ? u's' : u'-';
  auto known = blankHeights_.find(key);
  if (known == blankHeights_.end()) {
    std::int32_t width = 0, height = 0;
    if (!MeasureText(st, u" ", &width, &height)) height = 0;
    known = blankHeights_.emplace(std::move(key), height).first;
  }
  return known->second > 0 ? known->second : st->lineHeight;
}

void RPXHTMLRenderer::RenderGroupBox(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value) {
  RPXHTML10* w = Writer();
  RPXHTMLGenArgs* s = settings_;
  RPInstance* r = instance_;
  if (!w || !s || !r || !style) return;
  auto* d = static_cast<RPGroupBoxDef*>(object);
  if (style->backColor == static_cast<std::int32_t>(rpResolveColor(static_cast<std::uint32_t>(r->back.color))))
    style->keepBackground = 1;
  std::u16string events;
  if (s->generateJavaScript) {
    ResetEventArguments(object, -1, 0);
    events = ExpandEvents(u"TextEvents");
  }
  RPXHTMLObjectStyle frame = *style, caption = *style;
  frame.ruleNumber = sh_get_next_sequence_number();
  caption.ruleNumber = sh_get_next_sequence_number();
  const std::u16string text = value ? value : u"";
  // The caption's size in its font, else from its characters.
  if (!MeasureText(&caption, text.c_str(), &caption.width, &caption.height)) {
    caption.width = static_cast<std::int32_t>(text.size()) * style->averageCharWidth;
    caption.height = style->lineHeight + px(r, 2);
  }
  const auto backValue = static_cast<std::uint32_t>(AttrLong(d->background.values[1], 0));
  const auto textValue = static_cast<std::uint32_t>(AttrLong(d->color, 0));
  if (s->browserIE && s->browserVersion > 3) {
    if (frame.borderKind == 2) frame.borderKind = -1;
    if (backValue & 0x40000000u) {
      frame.backColor = -1;
      if (frame.borderKind == -1) {
        frame.width -= px(r, 11);
        frame.height -= px(r, 6);
      }
    }
    frame.height = std::max(frame.height, px(r, 30));
    w->BeginFieldSet(GetObjectId(object, &frame, -1), or_null(events), &frame, nullptr);
    caption.borderKind = -1;
    if (textValue & 0x2000000u) caption.textColor = -1;
    if (backValue & 0x40000000u) caption.backColor = -1;
    caption.x = caption.y = caption.height = -1;
    if (frame.width < px(r, 12) + caption.width) {
      caption.width = frame.width - px(r, 12);
      caption.overflowKind = 2;
    }
    w->BeginLegend(GetObjectId(object, &caption, 0), nullptr, &caption, nullptr);
    w->Text(text.c_str(), 0);
    w->EndLegend();
    w->EndFieldSet();
    return;
  }
  // Other browsers: a frame and a caption over its top line.
  frame.textColor = 0;
  frame.y = style->y + style->lineHeight / 2 + px(r, 1);
  frame.height = style->height - style->lineHeight / 2;
  w->BeginDiv(GetObjectId(object, &frame, 0), or_null(events), &frame, nullptr, nullptr);
  w->EndDiv();
  caption.borderKind = 0;
  caption.x = style->x + px(r, 9);
  if (caption.x + caption.width > frame.x + frame.width) {
    caption.width = frame.x + frame.width - caption.x;
    caption.overflowKind = 2;
  }
  caption.transparent = 0;
  w->BeginDiv(GetObjectId(object, &caption, -1), or_null(events), &caption, nullptr, nullptr);
  w->Text(text.c_str(), 0);
  w->EndDiv();
}

// ---------------------------------------------------------------- nested reports

std::int32_t rpGenerateNestedXHTML(RPInstance* nested, std::unique_ptr<RPXML>* document, std::int32_t* height,
                                   const RPXHTMLNestedPage& page) {
  if (document) document->reset();
  if (!nested || nested->processing == 6 || nested->processing == 7 || (nested->processing == 3 && !page.renderGraphs))
    return -5;
  // Marked as being rendered inside another page, as the HTML pages do.
  const std::uint32_t wasNested = nested->displayFlags & RP_DISPLAY_NESTED_RENDERING;
  nested->displayFlags |= RP_DISPLAY_NESTED_RENDERING;
  // The nested page is generated in the parent's web context; the settings
  // read it from the nested instance's own record.
  rpCopyWebContextRecord(page.webContext, nested);
  RPXML* css = page.css && page.rules ? page.css : nullptr;
  auto* settings = new RPXHTMLGenArgs(nested, 0, page.documentOnly, 1, css, css ? page.rules : nullptr,
                                      page.objectName, nullptr, page.outermost);
  settings->sharedIndex = static_cast<std::uint32_t>(page.rowIndex < 0 ? 0 : page.rowIndex);
  if (page.withoutScript) settings->generateJavaScript = 0;
  settings->fileBaseNumber = page.fileBaseNumber;
  settings->fileCounter = page.fileCounter;
  {
    RPXHTMLAbsPositionRenderer renderer(settings);
    // What the nested page writes reaches the owner of the parent's page.
    if (settings->xhtml) {
      settings->xhtml->hook = page.hook;
      settings->xhtml->hookContext = page.hookContext;
    }
    sh_stringbuffer text{};
    RPRenderWalker walker(&renderer, nested);
    walker.Walk(&text, 0);
    sh_stringbuffer_delete(&text);
    if (height) *height = renderer.pageHeight;
    if (document && settings->xhtml) *document = settings->xhtml->TakeXhtmlDocument();
  }  // the renderer destroys the settings
  if (rpLiveContains(nested))
    nested->displayFlags = (nested->displayFlags & ~RP_DISPLAY_NESTED_RENDERING) | wasNested;
  return 0;
}

RPXHTMLNestedPage RPXHTMLRenderer::NestedPageSettings() const {
  RPXHTMLNestedPage page;
  RPXHTMLGenArgs* s = settings_;
  if (!s) return page;
  // The page that holds the submit form: a nested page's own nested
  // reports answer to the same outermost page.
  page.objectName = s->nested && !s->parentName.empty() ? s->parentName.c_str() : s->objectName.c_str();
  const auto* gen = instance_ ? static_cast<const RPHtmlGenRecord*>(instance_->htmlGen) : nullptr;
  page.webContext = gen ? gen->runtime : nullptr;
  page.rowIndex = currentRow_ - firstRow_;
  page.documentOnly = s->documentOnly;
  page.renderGraphs = s->renderGraphs;
  page.withoutScript = s->generateJavaScript ? 0 : 1;
  page.outermost = s->outermostPage;
  if (RPXHTML10* w = Writer()) {
    page.hook = w->hook;
    page.hookContext = w->hookContext;
  }
  return page;
}

RPInstance* RPXHTMLRenderer::AcquireNested(RPReportDef* report, RPXHTMLObjectStyle* style) {
  RPInstance* r = instance_;
  if (!r || !settings_ || !style || !report || !NestedReportAcquire || !NestedReportRelease) return nullptr;
  style->x = AttrWeb(report->x);
  style->y = AttrWeb(report->y);
  style->width = AttrWeb(report->width);
  style->borderKind = static_cast<std::int16_t>(AttrLong(report->border));
  const std::int16_t index = static_cast<std::int16_t>(report->sequence > 0 ? report->sequence - 1 : 0);
  RPInstance* nested = NestedReportAcquire(r, index, currentRow_, report->band, report);
  // A nested report without a culture of its own formats as its parent.
  if (nested && !nested->cultureName[0] && r->cultureName[0] && nested->storage)
    nested->cultureName[0] = kvstg_strdup(nested->storage, r->cultureName[0], nested->pool);
  return nested;
}

void RPXHTMLRenderer::FillNestedReportStyle(RPObjectDef* object, RPXHTMLObjectStyle* style) {
  nestedDocument_.reset();
  RPInstance* nested = AcquireNested(static_cast<RPReportDef*>(object), style);
  if (!nested) return;
  RPXHTMLNestedPage page = NestedPageSettings();
  if (RPXHTML10* w = Writer()) {
    page.css = w->CssDocument();
    page.rules = w->RuleTable();
  }
  page.fileBaseNumber = settings_->fileBaseNumber;
  page.fileCounter = settings_->fileCounter;
  std::int32_t height = style->height;
  rpGenerateNestedXHTML(nested, &nestedDocument_, &height, page);
  style->height = height;
  NestedReportRelease(nested, currentRow_);
  AdjustForBorder(style);
}

void RPXHTMLRenderer::MeasureNestedReport(RPObjectDef* object, RPXHTMLObjectStyle* style) {
  auto* report = static_cast<RPReportDef*>(object);
  RPInstance* r = instance_;
  const std::int32_t defined = report ? AttrWeb(report->height) : 0;
  RPInstance* nested = AcquireNested(report, style);
  if (!nested) return;
  // The nested page answers to the parent's host.
  if (nested->report && r->report && r->report->hostValue) nested->report->hostValue = r->report->hostValue;
  RPXHTMLNestedPage page = NestedPageSettings();
  page.documentOnly = 1;
  std::int32_t height = style->height;
  rpGenerateNestedXHTML(nested, nullptr, &height, page);
  // A page measured in pixels stands in a page of thousandths of an inch
  // at about eleven of them a pixel; the other way round it takes no room.
  if (nested->units == 1 && r->units != 1) height *= 11;
  else if (r->units == 1 && nested->units != 1) height = 0;
  style->height = height;
  NestedReportRelease(nested, currentRow_);
  AdjustForBorder(style);
  if (r->detail && object->band == r->detail && r->detail->heightAutosize && (object->flags & RP_GOB_HEIGHT_AUTOSIZE) &&
      height > defined)
    style->extraHeight = height - defined;
}

void RPXHTMLRenderer::RenderNestedReport(RPObjectDef* object, RPXHTMLObjectStyle* style) {
  std::unique_ptr<RPXML> document = std::move(nestedDocument_);
  RPXHTML10* w = Writer();
  if (!document || !w || !instance_) return;
  const bool tree = instance_->processing == 8 || instance_->processing == 9;
  w->ImportDocument(document.get(), style, tree && object->band == instance_->detail ? 1 : 0);
}

// ---------------------------------------------------------------- tree icons

namespace {

// The position of a tree icon of the level: in pixel reports the pixel
// offsets, else the thousandths of an inch (a report unit counted 2.4).
void place_tree_icon(RPInstance* r, RPXHTMLObjectStyle* st, std::int16_t level, std::int32_t bandHeight, bool node) {
  const auto* tree = static_cast<const RPTreeAttrs*>(r->tree);
  const std::int32_t indent = tree ? tree->indent : 0;
  const std::int16_t mode = tree ? tree->stateIconAlignMode : 0;
  if (r->units == 1) {
    st->x = indent * level + (node ? 30 : 10);
    st->y = mode == 1 ? (node ? 0 : 4) : mode == 2 ? bandHeight - (node ? 16 : 12) : bandHeight / 2 - (node ? 8 : 4);
  } else {
    st->x = node ? static_cast<std::int32_t>(indent * 2.4 * level + 300)
                 : static_cast<std::int32_t>(indent * level * (r->units == 0 ? 2.4 : 1.0) + 100);
    st->y = mode == 1 ? (node ? 0 : 45) : mode == 2 ? bandHeight - (node ? 180 : 135) : bandHeight / 2 - (node ? 90 : 45);
  }
  st->rightToLeft = tree && tree->options && tree->options->rtolLayout ? 1 : 0;
}

std::u16string numbered(const std::u16string& name, std::int32_t n) { return name + rpXhtmlDecimal(n); }

}  // namespace

void RPXHTMLRenderer::RenderTreeExpandIcons(std::int16_t level, std::int32_t bandHeight, std::int32_t nodeValue) {
  RPInstance* r = instance_;
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  if (!r || !s || !w) return;
  const std::int32_t n = level + 1;
  const std::u16string plusName = numbered(s->objectName + u"_plusicon", n);
  const std::u16string minusName = numbered(s->objectName + u"_minusicon", n);
  const std::u16string row = u"_" + rpXhtmlDecimal(currentRow_);
  RPXHTMLObjectStyle st;
  HTMLStyleInit(&st);
  place_tree_icon(r, &st, level, bandHeight, false);
  st.zIndex = 2147483647;
  const bool newLevel = level > expandIconLevel_;
  if (newLevel) {
    copy_into(st.className, 256, plusName);
    st.useClassName = 1;
  } else {
    st.noRule = 1;
  }
  // The icons' ids carry the row, so that each row's node opens by its
  // own icon; the client's handlers follow.
  auto events = [&](const std::u16string& id, const char16_t* section) {
    std::u16string text = u" id=\"" + id + u"\"";
    if (s->generateJavaScript) {
      templateArgs_.Reset(-1, -1, nullptr);
      templateArgs_.s = id.c_str();
      sh_stringbuffer b{};
      w->ExpandSection(templateText_, section, &templateArgs_, &b);
      text += rpBufferText(&b);
      sh_stringbuffer_delete(&b);
      templateArgs_.s = nullptr;
    }
    return text;
  };
  std::u16string attributes = events(plusName + row, u"TVExpandIconEvents");
  w->Image(plusName.c_str(), u"{$plusicon}", nullptr, -1, -1, attributes.c_str(), &st);
  if (newLevel) {
    copy_into(st.className, 256, minusName);
    expandIconLevel_ = level;
  }
  attributes = events(minusName + row, u"TVCollapseIconEvents");
  w->Image(minusName.c_str(), u"{$minusicon}", nullptr, -1, -1, attributes.c_str(), &st);
  const auto* tree = static_cast<const RPTreeAttrs*>(r->tree);
  if (!s->hasExpandedNodes && tree && level < tree->defaultExpandToLevel) s->expandedNodes.push_back(nodeValue);
}

void RPXHTMLRenderer::RenderTreeNodeIcons(std::int16_t level, std::int32_t bandHeight) {
  RPInstance* r = instance_;
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  const auto* tree = r ? static_cast<const RPTreeAttrs*>(r->tree) : nullptr;
  if (!tree || !s || !w) return;
  const RPTreeLevel* record = tree->firstLevel;
  for (std::int16_t i = 0; record && i < level; ++i) record = record->next;
  if (!record) return;
  // A picture name the report's resource lookup knows gives its address.
  auto picture = [&](RPAttrValue* name) {
    std::u16string text = AttrText(name);
    if (text.empty() || !rowpane_) return text;
    char16_t found[1024] = {};
    if (rowpane_->GetWebContextValue(text.c_str(), found, 1024) == 1) text = found;
    return text;
  };
  const std::u16string collapsed = picture(record->collapsedIconName), expanded = picture(record->expandedIconName);
  const std::int32_t n = level + 1;
  const std::u16string row = u"_" + rpXhtmlDecimal(currentRow_);
  RPXHTMLObjectStyle st;
  HTMLStyleInit(&st);
  place_tree_icon(r, &st, level, bandHeight, true);
  const bool newLevel = level > nodeIconLevel_;
  auto write = [&](const std::u16string& name, const std::u16string& src) {
    if (src.empty()) return;
    st.useClassName = newLevel ? 1 : 0;
    st.noRule = newLevel ? 0 : 1;
    if (newLevel) copy_into(st.className, 256, name);
    const std::u16string id = u" id=\"" + name + row + u"\"";
    w->Image(name.c_str(), src.c_str(), nullptr, 16, 16, id.c_str(), &st);
  };
  write(numbered(s->objectName + u"_clpsdicon", n), collapsed);
  write(numbered(s->objectName + u"_expdicon", n), expanded);
  if (!expanded.empty() && newLevel) nodeIconLevel_ = level;
}

std::int32_t RPXHTMLRenderer::RenderLabelFrames(std::int32_t* width) {
  RPInstance* r = instance_;
  RPXHTML10* w = Writer();
  std::int32_t widest = 0;
  if (r && w && settings_ && r->rowsPerDetail >= 1) {
    RPXHTMLObjectStyle frame;
    HTMLStyleInit(&frame);
    frame.ruleNumber = sh_get_next_sequence_number();
    if (settings_->xmlWeb) {
      if (!labelFrameRule_) labelFrameRule_ = frame.ruleNumber;
      frame.ruleNumber = labelFrameRule_;
    }
    const std::int32_t labelWidth = rpUnitsToInchThousandthsX(r, r->labelWidth);
    const std::int32_t labelHeight = rpUnitsToInchThousandthsY(r, r->labelHeight);
    const std::int32_t gapX = rpUnitsToInchThousandthsX(r, r->labelColumnsSpacing);
    const std::int32_t gapY = rpUnitsToInchThousandthsY(r, r->labelRowsSpacing);
    frame.width = labelWidth;
    // Labels apart from each other are a pixel wider, so that their edges
    // meet the gap.
    if (rpUnitsToPixelsX(r, r->labelColumnsSpacing) > 0)
      frame.width += r->units == 1 ? 1 : rpUnitsToInchThousandthsX(r, rpPixelsToUnitsX(r, 1));
    frame.height = labelHeight;
    frame.transparent = 1;
    frame.textColor = 0;
    frame.borderKind = 2;
    frame.borderWidth = 1;
    copy_into(frame.font, 64, u"8pt \"MS Sans Serif\", sans-serif");
    const std::int32_t across = std::max<std::int32_t>(1, r->labelColumns);
    for (std::int32_t i = 0; i < r->rowsPerDetail; ++i) {
      frame.x = (i % across) * (labelWidth + gapX);
      frame.y = (i / across) * (labelHeight + gapY);
      char number[24];
      std::snprintf(number, sizeof number, "%x%x", frame.ruleNumber, static_cast<unsigned>(i));
      const std::u16string id = settings_->objectName + u"_label" + std::u16string(number, number + std::strlen(number));
      w->BeginDiv(id.c_str(), nullptr, &frame, nullptr, nullptr);
      w->EndDiv();
      widest = std::max(widest, frame.x + frame.width);
    }
  }
  if (width) *width = widest;
  return widest;
}

// ---------------------------------------------------------------- absolute positions

namespace {

// One band of an absolute-position page: a division of the band's height
// that holds the band's objects at their places.
class RPXHTMLAbsPositionRegion : public RPTextRegion {
 public:
  RPXHTMLAbsPositionRegion(RPXHTMLAbsPositionRenderer* renderer, RPBandDef* band)
      : renderer_(renderer), band_(band) {}

  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override {
    (void)outer;
    (void)limit;
    RPInstance* r = renderer_->Instance();
    RPXHTML10* w = renderer_->Writer();
    if (!r || !w || !band_ || row == RP_PAGE_BREAK_ROW) return;
    RPXHTMLObjectStyle bandStyle;
    HTMLStyleInit(&bandStyle);
    bandStyle.absolute = 0;
    bandStyle.height = r->units == 1 ? band_->height : rpUnitsToInchThousandthsY(r, band_->height);
    bandStyle.width = 100;
    bandStyle.widthInPercent = 1;
    bandStyle.font[0] = 0;
    const auto bandColor = static_cast<std::uint32_t>(
        band_->backgroundValues[1] ? rpEvalLongAttr(r, band_->backgroundValues[1]) : r->back.color);
    bandStyle.backColor = static_cast<std::int32_t>(rpResolveColor(bandColor));
    bandStyle.useClassName = 0;
    const bool detail = band_ == r->detail;
    const bool tree = r->processing == 8 || r->processing == 9;
    renderer_->wrappedTextHeight = 0;
    // The band grows by what its objects need beyond their places: the
    // deepest nested page, and wrapped text in a detail band.
    if (!renderer_->Settings()->dataOnly) {
      std::int32_t extra = 0;
      for (RPObjectDef* o = band_->firstObject; o; o = o->next) {
        RPXHTMLObjectStyle style;
        HTMLStyleInit(&style);
        if (o->kind == RP_GOB_REPORT) {
          renderer_->MeasureNestedReport(o, &style);
        } else {
          std::u16string text;
          renderer_->FillObjectStyle(o, &style, &text, bandColor);
        }
        extra = std::max(extra, style.extraHeight);
      }
      if (detail && !tree) extra += renderer_->wrappedTextHeight;
      bandStyle.height += extra;
    }
    const std::int32_t number = row - renderer_->FirstRow();
    const char16_t* bandId = renderer_->GetBandId(band_, number);
    const std::u16string id = bandId ? bandId : u"";
    sh_stringbuffer attributes{};
    renderer_->WriteRegionAttributes(&attributes, band_);
    const std::u16string events = rpBufferText(&attributes);
    sh_stringbuffer_delete(&attributes);
    w->BeginBand(static_cast<std::uint32_t>(number < 0 ? 0 : number), events.empty() ? nullptr : events.c_str(),
                 &bandStyle, detail ? u"detail" : u"band", id.empty() ? nullptr : id.c_str(),
                 renderer_->Settings()->sharedIndex);
    if (tree) TreeIcons(r, bandStyle.height);
    if (detail && r->processing == RP_STYLE_LABEL) renderer_->RenderLabelFrames(&renderer_->widestLabelEdge);
    for (RPObjectDef* o = band_->firstObject; o; o = o->next) {
      RPXHTMLObjectStyle style;
      HTMLStyleInit(&style);
      std::u16string text;
      renderer_->FillObjectStyle(o, &style, &text, bandColor);
      renderer_->RenderObjectIfShown(o, &style, &bandStyle, text.c_str(), detail ? 0 : 1);
    }
    w->EndBand();
    renderer_->pageHeight += bandStyle.height;
  }

 private:
  // A group header's expand and collapse icons, and the node pictures of
  // its level (the detail's: the level below the last group's).
  void TreeIcons(RPInstance* r, std::int32_t height) {
    const auto* tree = static_cast<const RPTreeAttrs*>(r->tree);
    std::int16_t last = -1;
    for (RPGroupDef* g = r->groups; g; g = g->next) {
      last = g->level;
      if (g->headerBand != band_) continue;
      renderer_->RenderTreeExpandIcons(g->level, height, ++renderer_->treeNodeNumber);
      if (tree && tree->showTreeNodeIcon) renderer_->RenderTreeNodeIcons(g->level, height);
      return;
    }
    if (band_ == r->detail && tree && tree->showTreeNodeIcon)
      renderer_->RenderTreeNodeIcons(static_cast<std::int16_t>(last + 1), height);
  }

  RPXHTMLAbsPositionRenderer* renderer_;
  RPBandDef* band_;
};

}  // namespace

bool RPXHTMLAbsPositionRenderer::RendersBackground() { return settings_ && settings_->renderBackground; }
bool RPXHTMLAbsPositionRenderer::RendersForeground() { return settings_ && settings_->renderForeground; }
bool RPXHTMLAbsPositionRenderer::RendersObjectsInZeroHeightBands() {
  return !settings_ || settings_->renderZeroHeightBands;
}

RPTextRegion* RPXHTMLAbsPositionRenderer::CreateRegion(RPBandDef* band) {
  return new RPXHTMLAbsPositionRegion(this, band);
}

void RPXHTMLAbsPositionRenderer::EndRender(sh_stringbuffer* output) {
  RPXHTML10* w = Writer();
  if (w && settings_ && instance_ && !settings_->documentOnly) {
    // The page's container holds the bands, one below the other.
    RPNodePtr root;
    if (w->XhtmlDocument() && w->XhtmlDocument()->GetRootElement(&root) >= 0 && root) {
      char16_t length[32];
      // A nested report's page stands where its object does.
      const std::u16string style = std::u16string(settings_->nested ? u"position:absolute; height:" : u"position:relative; height:") +
                                   FormatLength(pageHeight, instance_->units == 1 ? 1 : 2, length);
      root->SetAttribute(u"style", style.c_str());
      root->SetAttribute(u"id", GetRowpaneId());
    }
  }
  RPXHTMLRenderer::EndRender(output);
}
