#pragma once
// The PDF output of a report (save-as type 19), in one of two ways chosen
// by the method of its export.pdf definition:
// - distill (every method but 1): the report is printed to a temporary
//   PostScript file through a PostScript printer (the engine's own
//   "Halcyra Rowpane PS" on FILE:, installed on demand, unless the
//   definition asks for the report's own printer), and the PostScript is
//   converted to PDF by Ghostscript;
// - xslfop (method 1): the report's XSL-FO document is written to a
//   temporary ".fo" file and formatted to PDF by the XSL-FO processor in a
//   Java virtual machine that the Java bridge library hosts.
// rpGraphSaveAsPdf saves one graph of a report the same way, from a copy of
// the report in which only that graph is visible.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/strbuf/strbuf.h"
#include "engine/export.h"
#include "platform/com/com.h"

class RPRowpane;
struct RPInstance;
class IKVJavaBridge;

// A copy of a report, made from its full state, in a hidden control window
// of the report's size; copy is none when it cannot be made. The window and
// the copy go with the object.
class RPHiddenReportCopy {
 public:
  explicit RPHiddenReportCopy(RPInstance* source);
  ~RPHiddenReportCopy();
  RPHiddenReportCopy(const RPHiddenReportCopy&) = delete;
  RPHiddenReportCopy& operator=(const RPHiddenReportCopy&) = delete;
  void* Window() const { return window_; }

  RPInstance* copy = nullptr;

 private:
  void* window_ = nullptr;
};

// The engine's own PostScript printer.
inline constexpr char16_t RP_PDF_PRINTER[] = u"Halcyra Rowpane PS";

// What the PDF output calls outside the engine. The defaults are the real
// ones; tests put recorders in their place.
// X(entry, type, default, kind); the defaults are rppdfsaver.cpp's.
#define RP_PDF_SEAMS(X)                                                                                              \
  /* The Java bridge: an HRESULT; *bridge is none on failure. */                                                     \
  X(createBridge, kvp::HRESULT(IKVJavaBridge** bridge), create_bridge, KV_SEAM_REAL)                                 \
  /* The report's XSL-FO document appended to the buffer: 0, or -1 when none */                                      \
  /* could be made. */                                                                                               \
  X(generateXSLFO, std::int32_t(RPInstance* instance, sh_stringbuffer* output), generate_xslfo, KV_SEAM_REAL)

struct RPPDFSeams {
  RP_PDF_SEAMS(KV_SEAM_MEMBER)
};
RPPDFSeams& rpPDFSeams();
void rpPDFResetSeams();

class RPPDFSaver {
 public:
  explicit RPPDFSaver(RPRowpane* report) : report(report) {}

  // The result of the way the export.pdf method takes.
  std::int32_t Save(const char16_t* pdf);
  // The primary buffer's row count, or -1. The processor's failure text is
  // kept as the instance's error text. The ".fo" file, like the ".ps" file
  // of the other way, lives in a folder of the save's own that goes with it.
  std::int32_t SaveThroughFOP(const char16_t* pdf);
  // The converter's result (1), or -1. A PDF file that the save made and
  // could not fill is removed again.
  std::int32_t SaveThroughPostScript(const char16_t* pdf);
  // 1 when the report prints through its own printer
  // (distill.customPostScript), 0 when the engine's printer exists or was
  // installed, a negative HRESULT when it cannot be installed.
  std::int32_t EnsurePostScriptPrinter();

  RPRowpane* report;
};

// The printer driver and its PPD file for an ANSI code page.
struct RPPDFDriver {
  const char16_t* name;
  const char16_t* ppd;
};
RPPDFDriver rpPDFDriverFor(std::uint32_t codePage);

// Saves the named graph object of the report as PDF, from a copy of the
// report in a hidden window in which every other object is invisible: 0
// when the PDF was written, -1 when it was not.
KVPANE_EXTERN_C std::int32_t rpGraphSaveAsPdf(RPInstance* instance, const char16_t* graph, const char16_t* pdf);
