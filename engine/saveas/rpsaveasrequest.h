#pragma once
// One save-as call of a report: what the caller asked for (file name,
// save-as type, column headers, encoding, the reduced type lists of the
// dialog), whether it can run as it stands or needs the save-as dialog, and
// the shared library's file-type number of a save-as type.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "engine/instance/rpctrlif.h"
#include "engine/web/rphtmltags.h"

// The report's save-as type numbers.
enum RPSaveAsType : std::int32_t {
  RP_SAVEAS_EXCEL = 1,
  RP_SAVEAS_TEXT = 2,
  RP_SAVEAS_CSV = 3,
  RP_SAVEAS_SYLK = 4,
  RP_SAVEAS_WKS = 5,
  RP_SAVEAS_WK1 = 6,
  RP_SAVEAS_DIF = 7,
  RP_SAVEAS_DBASE2 = 8,
  RP_SAVEAS_DBASE3 = 9,
  RP_SAVEAS_SQL = 10,
  RP_SAVEAS_CLIPBOARD = 11,
  RP_SAVEAS_REPORTFILE = 12,
  RP_SAVEAS_WMF = 13,
  RP_SAVEAS_HTMLTABLE = 14,
  RP_SAVEAS_EXCEL5 = 15,
  RP_SAVEAS_HTMLPAGE = 16,
  RP_SAVEAS_XML = 17,
  RP_SAVEAS_XSLFO = 18,
  RP_SAVEAS_PDF = 19,
  RP_SAVEAS_EXCEL8 = 20,
  RP_SAVEAS_EMF = 21,
  RP_SAVEAS_XLSX = 22,
  RP_SAVEAS_XLSB = 23,
  // Ask the dialog with one of its two reduced lists of types.
  RP_SAVEAS_FIRST_LIST = 999,
  RP_SAVEAS_SECOND_LIST = 888,
};

// Request flags (the option word).
inline constexpr std::int32_t RP_SAVEAS_HEADERS = RP_SAVEAS_OPTION_HEADERS;  // write column headers
inline constexpr std::int32_t RP_SAVEAS_VENDOR_FORM = 0x2;  // the vendor form of SQL statements
inline constexpr std::int32_t RP_SAVEAS_TEXT_OUTPUT = 0x8;  // set before a text-producing writer starts

// The request lives for one save-as call. Its fields are the record the
// control's save-as dialog (control slot 11) reads and writes: the file
// name, the type, the option word (its flags), the encoding and the two
// list choices (listA for 999, listB for 888).
class RPSaveAsRequest : public RPSaveAsDialogRequest {
 public:
  // 999 and 888 choose a reduced list and leave the type unchosen; a
  // negative type asks for headers. A file name longer than the room is
  // cut.
  RPSaveAsRequest(RPInstance* instance, const char16_t* file, std::int32_t type, std::int32_t encoding);

  // 1 when the save can run: a clipboard save, or a type with a file name;
  // otherwise the dialog completes it (type 0 is preset to text with
  // headers). 0 when no dialog may be shown, there is no control object or
  // the user cancelled.
  std::int32_t Complete();
  // The control's save-as dialog for this request; its answer (1 chosen).
  std::int32_t AskFileName();
  void SetVendorForm() { options |= RP_SAVEAS_VENDOR_FORM; }

  // The owner's notification of what a page save puts into the page (kind
  // 0 the inline script, 1 the style sheet rules, 2 the script sources one
  // a line), called with the context; none by default.
  RPHTMLResourceCallback notify = nullptr;
  void* notifyContext = nullptr;
};

// The file-type number of the shared library's writers (CreateFileType) for
// a save-as type: 1 and 3 to 10 as they are, clipboard 15, Excel5 11, XML
// 12, Excel8 13, every other type the text writer's 2.
std::uint32_t SaveAsTypeToFileType(std::int32_t type);
