#pragma once
// The renderer of a report: the object every report object owns (its
// Renderer service) through which the report is saved by save-as type and
// rows are imported. The report object's SaveAs and ImportData reach it.
#include <cstdint>

#include "engine/instance/rpserviceif.h"

class IKV_XMLDocument;
class RPRowpane;
class RPSaveAsRequest;
struct RPImportRequest;
struct RPResultSetRows;

class RPRowpaneRenderer final : public IRPRenderService {
 public:
  explicit RPRowpaneRenderer(RPRowpane* owner) : owner(owner) {}

  // The caller's save-as block (RPSaveAsBlock): the writer's result (rows
  // written; 1 for XML), -2 when the request could not be completed (no
  // dialog, cancelled), 1 for an ask-only request (the block then holds
  // the choice), -1 for a failed write or a format without a writer here.
  std::int32_t SaveAs(void* block) override;
  // The save of a completed request by its type, with the same results.
  std::int32_t Write(RPSaveAsRequest& request);
  // The import kind is the caller's; the request decides.
  std::int32_t Import(std::int32_t kind, void* data) override;
  std::int32_t SaveAsFormattedText(const char16_t* file, const char16_t* separator, const char16_t* quote,
                                   const char16_t* lineEnd, std::int32_t keepLineBreaks, std::int32_t encoding) override;
  // The HTML of the report for Describe of data.html and data.htmltable.
  std::int32_t GenerateHTML(std::int32_t table, sh_stringbuffer* text) override;
  // The HTML of a nested report of the report, by its object's name, for
  // the engine's renderer value (GetRendererValue).
  char16_t* GetNestedReportHTML(kvstg_context* storage, kvstg_pool* pool, const char16_t* name) override;
  // The input form of the flat export rpGenerateHTMLForm.
  std::int32_t GenerateHTMLForm(void* const arguments[8]) override;
  // The XHTML page of the report for Describe of data.xhtml and
  // data.xmlweb.
  std::int32_t GenerateXHTML(std::int32_t xmlWeb, sh_stringbuffer* text) override;
  // The documents of the report's XHTML template (IKV_XMLDocument** each).
  std::int32_t BuildXHTMLTemplate(void* first, void* second) override;
  // The XML data, DTD and XML schema for Describe of data.xml,
  // data.xmldtd and data.xmlschema.
  std::int32_t GenerateXML(sh_stringbuffer* text) override;
  std::int32_t GenerateDTD(sh_stringbuffer* text) override;
  std::int32_t GenerateXSD(sh_stringbuffer* text) override;
  // The XSL-FO document for Describe of data.xslfo.
  std::int32_t GenerateXSLFO(sh_stringbuffer* text) override;
  // A page's post-back: its context applied, its action performed.
  std::int32_t SetHTMLAction(const char16_t* action, const char16_t* context) override;

  // An import request, or none (the control's import dialog asks for the
  // file): the rows imported or the import's code; 1 for an ask-only
  // request that the dialog filled; 0 when no request could be had; -3 for
  // a format no importer here reads; -8 for a file whose extension is
  // missing or unknown. The request's source is the caller's as before
  // when the call returns.
  std::int32_t ImportData(RPImportRequest* request);
  // Appends the rows of a result-set block to the primary buffer, each
  // value converted to its column's type: 0, -10 (a type that does not fit
  // its column or is unknown), -11 (the column count differs), -12 (a date
  // text that does not parse). The checks of the column count and types
  // before any row is stored run when the flags ask for them; a value that
  // does not fit its column is refused whatever they say. Rows stored
  // before a failing value stay.
  std::int16_t SetResultSetRows(const RPResultSetRows* block);

  RPRowpane* owner;
};

// The result-set block of SetResultSetRows: rows of value pointers, one per
// column (none: a null value); the column descriptors are 8-byte records
// whose 16-bit value at byte 4 is the type (1 text, 2 double, 3 datetime,
// 4 date, 5 time as SHTime with months from 1, 6 16-bit integer, 7 and 8
// 32-bit integers). Flags: bit 31 asks for the checks, bit 30 for the
// refresh after loading.
struct RPResultSetRows {
  std::int32_t columnCount;
  std::int32_t rowCount;
  const void* const* const* rows;
  const std::uint8_t* columns;
  std::int32_t flags;
};

// Every report object made from now on gets a renderer (the object
// classes' service maker is chained).
void rpInstallRenderer();

// The XHTML page writer, which lies above the renderer (engine/xhtml): the
// page of a report (xmlWeb: its XML-web form) appended to the text, and the
// template documents into the two outs. The library's entry installs it
// (rpInstallXHTMLWriter); without it the renderer makes no page and no
// template and answers -1.
struct RPXHTMLWriter {
  std::int32_t (*page)(RPInstance* instance, std::int32_t xmlWeb, sh_stringbuffer* text);
  std::int32_t (*templateDocuments)(RPInstance* instance, IKV_XMLDocument** xhtml, IKV_XMLDocument** css);
};
// Installs the writer (null: none); answers the previous one.
const RPXHTMLWriter* rpSetXHTMLWriter(const RPXHTMLWriter* writer);
