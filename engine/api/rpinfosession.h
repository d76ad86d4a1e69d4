#pragma once
// The session of the syntax information interface over a compiled
// definition, the records it fills from the session (table, report,
// crosstab) and the checks of expression texts. The records' field tables
// and the object records are engine/definition/info/rpinforecords.h.
#include <cstdint>

#include "engine/definition/info/rpinforecords.h"
#include "engine/export.h"

// Fills the session over the instance (none: a session without regions).
KVPANE_EXTERN_C void rpInfoBegin(RPInstance* instance, RPInfoSession* session);
// Frees the session's blocks and its tree record.
KVPANE_EXTERN_C void rpInfoEnd(RPInfoSession* session);
// Make the first (next) region current and copy it into the caller's record
// (RP_INFO_REGION_SIZE bytes): 1, or 0 with the record untouched.
KVPANE_EXTERN_C std::int32_t rpInfoRegionFirst(RPInfoSession* session, std::uint8_t* region);
KVPANE_EXTERN_C std::int32_t rpInfoRegionNext(RPInfoSession* session, std::uint8_t* region);
// The objects of the current region in order, leaving out the copies that
// the label style makes of the detail objects (RP_GOB_STYLE_OWN); none at
// the end.
KVPANE_EXTERN_C RPObjectDef* rpInfoGetFirstObject(RPInfoSession* session);
KVPANE_EXTERN_C RPObjectDef* rpInfoGetNextObject(RPInfoSession* session);
// The object's kind 0 to 15, -1 for another.
KVPANE_EXTERN_C std::int32_t rpInfoGetObjectType(RPInfoSession* session, const RPObjectDef* object);
// The data source's columns into the caller's record (RP_INFO_DATA_COLUMN_SIZE
// bytes): 1, or 0 past the last one; a blob column ends the enumeration.
KVPANE_EXTERN_C std::int32_t rpInfoGetFirstColumn(RPInfoSession* session, std::uint8_t* column);
KVPANE_EXTERN_C std::int32_t rpInfoGetNextColumn(RPInfoSession* session, std::uint8_t* column);
// The names of "sparse(names=...)", or none.
KVPANE_EXTERN_C const char16_t* rpInfoSparse(RPInfoSession* session);
// Attaches a report file to the instance once: a later name is ignored.
KVPANE_EXTERN_C void rpInfoSetZQRFileName(RPInstance* instance, const char16_t* fileName, std::int32_t ignored);

// The names of the resources that the stored report entry of the library
// needs, as a new list of copies in the storage context and pool (empty when
// the entry does not load): pictures' files, drop-down and nested reports
// with ".rpo", global functions that expressions call with ".fun", band by
// band (background, headers, footer, detail, summary, foreground), then
// per group, the columns' validations, the filter and the sort. Names are
// not made unique.
KVPANE_EXTERN_C shlist* rpInfoResourceNames(kvstg_context* storage, kvstg_pool* pool, const char16_t* library,
                                            const char16_t* entry);
// The same names of a definition at hand, appended to the list. The
// report is loaded without a script session, so global function calls of
// its expressions resolve (and give names) only in a definition compiled
// for a session.
void rpInfoCollectResourceNames(const RPInstance* definition, kvstg_context* storage, kvstg_pool* pool, shlist* list);

// ---------------------------------------------------------------- checks

// Checks of the text held in a compile context; each rebuilds the
// context's column-name hash first. A failed compile leaves its message in
// the context's error text (message 8 when the compiler gave none).
// rpInfoVerifyCompute: 1 when the text compiles as an expression of any type.
KVPANE_EXTERN_C std::int32_t rpInfoVerifyCompute(RPExprCompileContext* context);
// 1 when the text is a true/false expression without aggregates.
KVPANE_EXTERN_C std::int32_t rpInfoVerifyFilter(RPExprCompileContext* context);
// The items of an expression list as a new list of cells, each holding
// the address of a copy of one item's text; none when it does not compile.
KVPANE_EXTERN_C shlist* rpInfoVerifyStmt(RPExprCompileContext* context);
// The compiled expression list, kept in the context's pool; none on failure.
KVPANE_EXTERN_C RPAttrValue* rpInfoParseStmt(RPExprCompileContext* context);

// ---------------------------------------------------------------- records of the session

// Fills the table record (RP_INFO_TABLE_SIZE bytes) from the session's
// definition. The sort and argument arrays, the select statement and the
// stored rows' text are session blocks; the method records live with the
// definition.
KVPANE_EXTERN_C void rpInfoTable(RPInfoSession* session, std::uint8_t* record);
// Fills the report record (RP_INFO_ROWPANE_SIZE bytes) from the session's
// definition; a rich-text report without rich-text settings gets them made.
KVPANE_EXTERN_C void rpInfoRowpane(RPInfoSession* session, std::uint8_t* record);
// Not cleared: writes what the crosstab has and bits 7 and 6 of the flag
// byte; a record of another kind is left as it is.
KVPANE_EXTERN_C void rpInfoCrosstab(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
