#pragma once
// The expression compiler: the compile context of a report, compiling
// attribute values, lists and sort specifications, display widths, and the
// walks over compiled trees (free, copy, compare, collect, and the
// registration of aggregates in the report's aggregate lists).
#include <cstdint>

#include "base/containers/shhash.h"
#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rprecords.h"

// One column of the compile context.
struct RPExprColumnEntry {
  std::uint8_t type;        // RPColumnInfo type code
  std::uint8_t referenced;  // set when an expression refers to the column
  char16_t* name;           // the data table's own name string (lower case)
  std::int32_t number;
  std::int32_t itemLength;  // for a string column its characters plus one
};

// The compile context of a report instance (or of a data-source definition
// being compiled). Made zeroed; the column entries follow the record.
struct RPExprCompileContext {
  kvstg_context* storage;
  kvstg_pool* pool;
  ob_this* session;            // finds user functions; none without the virtual machine
  const char16_t* text;        // input of one compilation
  std::int32_t width;          // output: display width of the last value
  std::uint16_t columnCount;   // columns plus one
  std::uint16_t groupCount;    // group levels of the report
  std::uint8_t dataType;       // output: 1 string and others, 2 number, 3 date, 5 time, 10 decimal
  shhash* columnHash;          // name to column entry
  shhash* names;               // the report's object-name hash, or none
  RPArgumentList* arguments;   // retrieval-argument declarations, or none
  RPInstance* instance;
  RPDataTable* table;
  std::uint16_t entryCount;    // column entries allocated
  char16_t error[RP_EXPR_ERROR_SIZE];  // the message of a failed check of the syntax information interface
  RPExprColumnEntry columns[1];  // entry n - 1 is column n
};

// ---- the context
// Makes the instance's context over its data table, replacing (and freeing)
// the one it has; none when it cannot be made.
RPExprCompileContext* rpExprCreateContext(RPInstance* instance);
// A context over the table's columns with the given argument declarations,
// not attached to the instance.
RPExprCompileContext* rpExprCreateTableContextFor(RPInstance* instance, RPDataTable* table,
                                                  RPArgumentList* arguments);
void rpExprDestroyContext(RPExprCompileContext* env);
// Estimated display width of a compiled tree; makes the context when the
// instance has none.
std::int32_t rpExprWidth(RPInstance* instance, const RPExprNode* node);
std::int32_t rpExprTextWidth(const RPExprCompileContext* env, const RPExprNode* node);

// Trees are at most this many nodes deep below their attribute value: every
// walk of a tree, evaluation included, descends it one call per level. The
// compiler refuses a text that would make a deeper tree, and a load of the
// binary form an image of one.
inline constexpr int RP_EXPR_DEEPEST_TREE = 1000;

// ---- compiling
// rpExprCompile and rpExprNewNode are declared in exprengine.h.
// Compiles the text for the instance (value form for kinds 36 and 38 only)
// and shows an error in a message box unless the instance suppresses
// messages and force is 0.
RPAttrValue* rpExprCompileReport(RPInstance* instance, const char16_t* text, std::int16_t kind, std::int16_t force);
// An attribute value referring to one column (none for a column of another
// type than string, number, date, time, datetime or decimal).
RPAttrValue* rpExprColumnRef(RPExprCompileContext* env, std::int16_t column);

// A parsed sort list: count entries of {attribute value, order}.
struct RPExprSortEntry {
  RPAttrValue* value;
  std::uint8_t order;  // 0 ascending, 1 descending, 2 and 3 the same for the sort's own use
};
struct RPExprSortSpec {
  std::uint16_t count;
  RPExprSortEntry entries[1];
};
// Parses the context's current text; with keep clear, a sort list that
// ends at an item it cannot parse gives none.
RPExprSortSpec* rpExprParseSortSpec(RPExprCompileContext* env, std::int16_t keep);
void rpExprFreeSortSpec(RPInstance* instance, RPExprSortSpec* spec);

// ---- walks
void rpExprFreeNode(RPInstance* instance, RPExprNode* node);
RPExprNode* rpExprCopy(RPInstance* instance, const RPExprNode* node, const char16_t* substitution);
RPExprNode* rpExprClone(RPInstance* instance, const RPExprNode* node);
void rpExprStamp(RPInstance* instance, RPExprNode* node, std::int16_t value);
std::int32_t rpExprEqual(const RPExprNode* a, const RPExprNode* b);
std::int32_t rpExprContainsAggregate(const RPExprNode* node);
// 1 when the tree reads nothing but constants and the items of the row it
// is evaluated on (comparisons, logic, arithmetic, IF, LIKE, IN and BETWEEN
// over them), so that the other rows, their places and their number cannot
// change its answer; else 0.
std::int32_t rpExprRowLocal(const RPExprNode* node);
// The root of a tree made again with its flat program after it, as the
// compiler makes number and logic trees, in the storage (the old root is
// freed); the root itself when the tree has no flat form.
RPExprNode* rpExprFlatten(kvstg_context* storage, kvstg_pool* pool, RPExprNode* root);

struct RPExprCollector {
  kvstg_context* storage;
  kvstg_pool* pool;
  shlist* list;
};
void rpExprCollectColumns(RPExprCollector* collector, RPExprNode* node);
void rpExprCollectComputeRefs(RPExprCollector* collector, RPExprNode* node);
void rpExprCollectCrosstabFunctions(RPExprCollector* collector, RPExprNode* node);
void rpExprCollectUserFunctions(RPExprCollector* collector, RPExprNode* node);

// Registers the aggregates of the tree at the place in the lists of their
// ranges, replacing each by a reference; a new root is stored in the place.
void rpExprRebind(RPInstance* instance, RPExprNode** place);

// ---- what the compiler asks of the layers around it
// One object installed at run time; the base answers as a report without
// computed-field definitions, user functions or page and object lists.
class RPExprServices {
 public:
  virtual ~RPExprServices() = default;
  // The expression attribute of a computed-field definition (kind 2); none
  // for other kinds.
  virtual RPAttrValue* ComputeExpression(RPObjectDef* definition);
  // Looks a user function up by lower-case name and argument types (the
  // object manager's simple types). 0 found, with its return type; 1 not
  // found; another status for a function that cannot be called.
  virtual std::int32_t FindFunction(ob_this* session, const char16_t* name, const std::int16_t* argumentTypes,
                                    std::int32_t count, std::int16_t* returnType) {
    (void)session; (void)name; (void)argumentTypes; (void)count; (void)returnType;
    return 1;
  }
  // Where the aggregate list of a range lives: the report-level list in the
  // data table (the base answers it), the page and object lists of the
  // instance and the list of a group level. None: the range has no list.
  virtual RPExprAggregateList** AggregateList(RPInstance* instance, std::int16_t range);
  // The session's field that suppresses the engine's message boxes.
  virtual bool SessionSuppressesMessages(ob_this* session) { (void)session; return false; }
  // The report style's text substitution of deep copies: a new pool text
  // (the report's ExpandValueName with the substitution; the text itself
  // copied when the style has no names to replace).
  virtual char16_t* SubstituteText(RPInstance* instance, const char16_t* text, const char16_t* substitution);
};

RPExprServices* rpSetExprServices(RPExprServices* services);
RPExprServices& rpExprServices();
