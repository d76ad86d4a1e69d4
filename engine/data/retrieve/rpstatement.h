#pragma once
// The retrieval arguments of a Retrieve and the statement the database
// receives: each bind variable of the retrieve text becomes a literal of its
// argument's value or a parameter marker with a bound parameter.
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/contracts/retrieveargs.h"
#include "base/dbi/dbi.h"
#include "engine/definition/rprecords.h"

// Bind modes of the statement: 0 every value as a literal, 1 ":name"
// markers, 2 "?" markers, any other "@ParmN" markers.
inline constexpr std::int32_t RP_BIND_LITERALS = 0;

// Messages.
inline constexpr std::int32_t RP_MSG_ARGUMENT_TYPE = 86;

// Checks the arguments against the definition and keeps a converted copy as
// the table's current arguments (a decimal for a number argument becomes a
// number; more arguments than defined are cut). 1, or 0 after the message
// (85 too few, 86 a wrong type or form) with the previous arguments kept.
// No arguments, or a definition without arguments, give 1.
std::int32_t tblSetRetrieveArgs(RPInstance* instance, RPRetrieveArgs* arguments);

// Results of the statement builders.
inline constexpr std::int32_t RP_STATEMENT_OK = 0;
inline constexpr std::int32_t RP_STATEMENT_NO_ARGUMENTS = 2;  // none given and none prompted
inline constexpr std::int32_t RP_STATEMENT_BAD_SELECT = -1;   // the select syntax did not convert

// The statement for a retrieve text (plain SQL loses its comments first)
// into *statement (the instance's pool), with the bound parameters (an
// RTDB_INPUT_PARM list of the block's storage, none when nothing is bound)
// into *parameters.
std::int32_t tblPrepareRetrieveText(RPDataTable* table, char16_t** statement, RPRetrieveArgs* arguments,
                                    KvDbRequest* block, std::int32_t bindMode, shlist** parameters);
std::int32_t tblBuildRetrieveStatement(RPInstance* instance, const char16_t* text, RPRetrieveArgs* arguments,
                                       KvDbRequest* block, std::int32_t bindMode, shlist** parameters,
                                       char16_t** statement);

// The select lists of a statement: from each SELECT (the start) to the
// character before its FROM.
struct RPSelectRanges {
  std::int32_t count;
  std::int32_t range[256][2];
};
void tblFindSelectLists(KvDbRequest* block, const char16_t* statement, RPSelectRanges* ranges);
std::int32_t tblInSelectList(std::int32_t position, const RPSelectRanges* ranges);
