#pragma once
// The Describe and Modify request languages over a live report: the item
// grammars, the routing of items to the report object, to named objects and
// to data columns, the answer of a Describe (one answer per item, "!" after
// a failing one), the error text of a Modify, the work done once after a
// whole Modify, and the report-level operations (object and band lists,
// evaluate, "#n" columns, create, destroy, "*.rest").
//
// Answers live in the instance's storage context; callers free them with
// rpStgFree (or kvstg_fee on the instance's storage).
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/export.h"

// The report of a window: the answer of the Describe request (an empty
// text when nothing was answered), or none for a window without a report.
KVPANE_EXTERN_C char16_t* rpDescribe(void* window, const char16_t* request);
// The error text of the Modify request, or none when it succeeded (and for a
// window without a report).
KVPANE_EXTERN_C char16_t* rpModify(void* window, const char16_t* request);
// Frees an answer in the storage of the window's instance; nothing for a
// window without one.
KVPANE_EXTERN_C void rpStgFree(void* window, void* block);

// A Describe of the report (the nested scope resolved first): the answer,
// never none unless a nested report has no instance for its parent row.
char16_t* rpDescribeRequest(RPRowpane* report, const char16_t* request);
// The request proper on an instance: the answer, never none.
char16_t* Get_Describe(RPInstance* instance, const char16_t* request);
// The same for the property functions: also gives the request's status (0
// answered), the definition of the last object named and the last data
// column number named.
char16_t* rpDescribeItem(RPInstance* instance, const char16_t* request, std::int16_t* status,
                         RPObjectDef** object, std::int16_t* column);
// The item loop: 0, or the failing item's status ("!" appended).
std::int16_t rpParseDescribeRequest(RPRowpane* report, RPRequestContext* context);

// A Modify of the report: the error text (in the instance's storage), or
// none when every item succeeded.
char16_t* rpModifyApply(RPRowpane* report, const char16_t* request);
// The item loop: 0, or the positive failure code of the failing item.
std::int16_t rpParseModifyRequest(RPRowpane* report, RPRequestContext* context);
// Sets the request's error text to "Line %d  Column %d: incorrect syntax."
// at the tokenizer's position, unless one is set.
void rpModifySyntaxError(RPRequestContext* context);

// For class Modify operations: the object's attributes evaluated again for
// all rows and its area repainted; the mouse cursor chosen again.
void rpRefreshGobAttributes(RPRequestContext* context, RPObjectDef* definition);
void rpRefreshCursor(RPRequestContext* context);

// Report-level operations. Describe forms append to the answer and answer
// 0 done, 1 failed; the "#n" forms answer 1 when the form applies, with the
// item's result in *result (0 when it does not apply).
std::int16_t rpDescribeObjects(RPRequestContext* context, bool visualOnly);
std::int16_t rpDescribeBands(RPRequestContext* context);
std::int16_t rpDescribeEvaluate(RPRequestContext* context);
std::int16_t rpDescribeColumnByNumber(RPRequestContext* context, std::int16_t* result);
std::int16_t rpModifyColumnByNumber(RPRequestContext* context, std::int16_t* result);
std::int16_t rpModifyCreate(RPRowpane* report, RPRequestContext* context);
std::int16_t rpModifyDestroy(RPRowpane* report, RPRequestContext* context);
// "*.rest": every named object gets "name.rest" as a Modify of its own;
// answers 1 when the form applies (the request then ends).
std::int16_t rpModifyAllObjects(RPRequestContext* context, const char16_t* rest);

// Takes a graphic object out of the report: its name, its Destroy, its
// band's list; the object is deleted.
void rpRemoveGob(RPRowpane* report, RPRequestContext* context, RPGob* object);
void rpRemoveGobByDefinition(RPRowpane* report, RPRequestContext* context, RPObjectDef* definition);

// Enters the report object's Describe and Modify.
void rpInstallReportRequests();
