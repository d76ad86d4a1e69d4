#pragma once
// The renderer service of a report, which the Describe requests of its
// data in HTML, XHTML, XML and XSL-FO ask too (the save-as layer gives it).
#include <cstdint>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rpobject.h"

// The renderer of a report: save-as and import requests (the save-as or
// import result).
class IRPRenderService : public RPRuntimeService {
 public:
  virtual std::int32_t SaveAs(void* request) = 0;
  virtual std::int32_t Import(std::int32_t kind, void* data) = 0;
  // The report's presentation written as text lines into a new file:
  // fields enclosed in the quote and followed by the separator, each line
  // ended by the line end (any of them may be null); keepLineBreaks 0 makes
  // a line break inside a field one blank; the encoding is the text file's
  // form. 1, or -1 when the file could not be written (and is deleted).
  virtual std::int32_t SaveAsFormattedText(const char16_t* file, const char16_t* separator, const char16_t* quote,
                                           const char16_t* lineEnd, std::int32_t keepLineBreaks,
                                           std::int32_t encoding) {
    (void)file; (void)separator; (void)quote; (void)lineEnd; (void)keepLineBreaks; (void)encoding;
    return -1;
  }
  // The same in 8-bit text.
  std::int32_t SaveAsAscii(const char16_t* file, const char16_t* separator, const char16_t* quote,
                           const char16_t* lineEnd, std::int32_t keepLineBreaks) {
    return SaveAsFormattedText(file, separator, quote, lineEnd, keepLineBreaks, 2);
  }
  // The report's HTML (table: an HTML table without input form) appended
  // to the text; 0, or -1 when no HTML can be made.
  virtual std::int32_t GenerateHTML(std::int32_t table, sh_stringbuffer* text) {
    (void)table;
    (void)text;
    return -1;
  }
  // The HTML of the nested report that the report object of that name
  // shows: a new block of the pool, or none when no HTML was made.
  virtual char16_t* GetNestedReportHTML(kvstg_context* storage, kvstg_pool* pool, const char16_t* name) {
    (void)storage;
    (void)pool;
    (void)name;
    return nullptr;
  }
  // An input form of the report's rows for a host's page (the flat
  // export's eight arguments: form and style text outs, action, first and
  // last row, two column limits): 0, -5 for a report that cannot be
  // rendered as a page, -1 without a writer.
  virtual std::int32_t GenerateHTMLForm(void* const arguments[8]) {
    (void)arguments;
    return -1;
  }
  // The report's XHTML page (xmlWeb: its XML-web form) appended to the
  // text; 0, or -1 when no page can be made.
  virtual std::int32_t GenerateXHTML(std::int32_t xmlWeb, sh_stringbuffer* text) {
    (void)xmlWeb;
    (void)text;
    return -1;
  }
  // The XHTML template documents of the report (the page's XHTML document
  // and its style sheet document) into the two outs: 0, -5 for a report
  // that cannot be written as a page, -1 without a writer.
  virtual std::int32_t BuildXHTMLTemplate(void* first, void* second) {
    (void)first;
    (void)second;
    return -1;
  }
  // The report's rows as an XML document by its export settings, and the
  // XML schema or DTD of that document, appended to the text; 0, or -1
  // when nothing could be generated.
  virtual std::int32_t GenerateXML(sh_stringbuffer* text) {
    (void)text;
    return -1;
  }
  virtual std::int32_t GenerateDTD(sh_stringbuffer* text) {
    (void)text;
    return -1;
  }
  virtual std::int32_t GenerateXSD(sh_stringbuffer* text) {
    (void)text;
    return -1;
  }
  // The report's XSL-FO document appended to the text; 0, or -1 when none
  // can be made.
  virtual std::int32_t GenerateXSLFO(sh_stringbuffer* text) {
    (void)text;
    return -1;
  }
  // What a generated page posted back, applied: the action's result, -5
  // when nothing could apply it.
  virtual std::int32_t SetHTMLAction(const char16_t* action, const char16_t* context) {
    (void)action;
    (void)context;
    return -5;
  }
};
