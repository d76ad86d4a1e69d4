#pragma once
// Small services that many parts of the engine share: the page-layout
// environment switches, growing text buffers (rpBufAppend and
// rpBufAppendChar are in engine/definition/rpbuf.h), temporary files, the
// decimal point of number texts, edit forms of date formats, the tab-stop
// list and the tab index of n-up details, the edit flags of columns, the
// report width and page count across, the current page, crosstab column
// names and private copies of shared attribute values.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rprecords.h"

class RPGob;
struct RPPageRecord;

// ---- environment switches (each read once per process)
// 0 only when "KV_NoPageBreakForNestedReport" holds a non-zero number.
std::int32_t rpEnvNoPageBreakForNested();
// 1 when "RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE" is "YES" in any case.
std::int32_t rpEnvPushCutControlToNextPage();
// "KV_ForcePrintLineBreakSame" as a number, 0 when absent.
std::int32_t rpEnvForcePrintLineBreakSame();
// Forgets the values read, so that the next calls read the environment
// again (tests).
void rpEnvForget();

// ---- growing buffers
// As rpBufAppend, answering the new length (0 when the buffer cannot grow).
std::int32_t rpBufAppendUnchecked(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                                  std::uint32_t* length, const char16_t* append);

// ---- temporary files
// A new empty file "KVRPxxxx.TMP" in the temporary folder, its name a copy
// in the instance's pool; none when the folder is unknown or the file
// cannot be made.
char16_t* rpGetTempFileName(RPInstance* instance);
// 0 when the file was deleted.
std::int32_t rpDeleteFile(RPInstance* instance, const char16_t* name);

// ---- decimal point of the C run-time locale (nothing when it is ".")
// The first locale decimal point becomes "." (for web output).
void rpFixDecimalPointWeb(char16_t* text);
// The first "." becomes the locale decimal point (before the C run time
// converts the text).
void rpFixDecimalPoint(char16_t* text);

// ---- the engine's separators: the first characters of "sDecimal" and
// "sThousand" of the profile's "intl" section, read once ("." and ","
// when missing).
char16_t rpEngineDecimalPoint();
char16_t rpEngineThousandsSeparator();
void rpReadEngineSeparators();  // reads them again

// ---- compiled date formats
// Rewrites the element codes of a compiled date format into its edit form
// (months, days, years, hours, minutes and seconds with two or four
// digits, the AM/PM marks as blanks, six fraction digits); 1 when any code
// changed.
std::int32_t rpDateFormatToEditForm(char16_t* format);

// ---- tab stops and n-up details
// Parses the report's tab-stop text (column numbers or object names
// separated by tabs) into its object list, marking each object found.
void rpParseTabStops(RPInstance* instance);
// In an n-up detail the id below 65535 is an index into the tab order: its
// column number and the row plus its row offset; otherwise unchanged.
void rpTabIndexToRowCol(RPInstance* instance, std::int32_t row, std::int32_t id, std::int32_t* outRow,
                        std::int32_t* outColumn);
// The inverse: the first row of the detail and the tab-order index of the
// column object for the row's offset; 0 when there is none.
std::int32_t rpRowColToTabIndex(RPInstance* instance, std::int32_t row, std::int32_t id, std::int32_t* outRow,
                                std::int32_t* outIndex);

// ---- edit flags of columns
inline constexpr std::uint32_t RP_EDIT_QUERY = 2;
inline constexpr std::uint32_t RP_EDIT_QUERY_OTHER = 0x200000;
inline constexpr std::uint32_t RP_EDIT_PROTECTED = 0x8000001;
inline constexpr std::uint32_t RP_EDIT_FIXED_DATES = 0x20;

std::uint32_t rpGetColumnEditFlags(RPInstance* instance, RPGob* column);
std::uint32_t rpGetEditFlagsForCell(RPInstance* instance, std::int32_t rowKind, std::int32_t columnId, RPGob* column);
std::int32_t rpIsColumnEditable(RPInstance* instance, RPGob* column);

// ---- report width and pages
// The right edge of the visible objects, in report units.
void rpComputeReportWidth(RPInstance* instance);
void rpGetReportPixelWidth(RPInstance* instance, std::int32_t* width, std::int32_t* pageWidth,
                           std::int32_t* pagesAcross);
// The current page number, -1 without a page table.
std::int32_t rpCurrentPageNumber(RPInstance* instance);
// The page record of the current page, which becomes current; none
// without a page table or when no record holds the page.
RPPageRecord* rpFindCurrentPage(RPInstance* instance);

// ---- crosstabs and attribute values
// The crosstab's source names replace the column names when there are as
// many as columns.
void rpRefreshColumnNames(RPInstance* instance);
// A private copy of a shared attribute value in the place, with the mark.
bool rpUnshareAttrValue(RPInstance* instance, RPAttrValue** place, std::int16_t mark);
