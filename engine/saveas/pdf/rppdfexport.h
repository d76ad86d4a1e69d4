#pragma once
// The export.pdf statement of a report definition (how the report is saved
// as PDF: the method and a setting for each method) and the report's part
// that describes, modifies and writes it. Its values live in the PDF list
// of the report's export data chain.
#include <cstdint>

struct RPInstance;
struct RPAttrValue;
class CRP_ExportDataPDF;

// The methods of export.pdf.
enum : std::int32_t { RP_PDF_DISTILL = 0, RP_PDF_XSLFOP = 1 };

// The PDF list of an instance's export data chain (a crosstab's source
// instance's when it has one); none.
CRP_ExportDataPDF* rpPDFGetExportList(RPInstance* instance);

// A yes/no or number value of the list evaluated for the report: 0 for none.
std::int32_t rpPDFEvalSetting(RPInstance* instance, RPAttrValue* value);

// Enters the statement's parser in the compiler and the part's maker in the
// object classes (done when the module is loaded).
void rpInstallPDFDefinitions();
