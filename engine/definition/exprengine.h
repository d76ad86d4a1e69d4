#pragma once
// The expression engine as the definition layer sees it: attribute values,
// compiling a text into one, making and freeing nodes, generated object
// names and the data source's SQL rewrites. The engine is an object
// installed at run time (rpSetExprEngine); while none is installed every
// compile fails with an empty error record and nothing is made. The
// expression engine's module (engine/expr) installs itself wherever it is
// linked, in libkvpane.so and in the tests alike; tests record its calls
// through RecordingExprEngine (recordexpr.h). FakeExprEngine remains only
// for the syntax primitives' tests, which inject failures and record every
// call at this boundary.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"

struct RPInstance;
struct RPObjectDef;
struct RPDataTable;
struct RPArgumentList;
struct shhash;
// The expression compile context of a report: the engine's own record.
struct RPExprCompileContext;

// Result kinds of attribute values (and the two expected kinds 175 and 182).
inline constexpr std::int16_t RP_KIND_YESNO = 34;
inline constexpr std::int16_t RP_KIND_NUMBER = 35;
inline constexpr std::int16_t RP_KIND_NUMATTR = 36; // a position or size, with a unit kind
inline constexpr std::int16_t RP_KIND_TEXT = 37;
inline constexpr std::int16_t RP_KIND_FORMAT = 38;
inline constexpr std::int16_t RP_KIND_DATE = 39;
inline constexpr std::int16_t RP_KIND_TIME = 40;
inline constexpr std::int16_t RP_KIND_DATETIME = 41;
inline constexpr std::int16_t RP_KIND_BITMAP = 42;
inline constexpr std::int16_t RP_KIND_POINTER = 43;
inline constexpr std::int16_t RP_KIND_ANYTYPE = 175; // expected kind only; makes RP_KIND_ANY or a kind by result type
inline constexpr std::int16_t RP_KIND_EXPRLIST = 182;
inline constexpr std::int16_t RP_KIND_ANY = 247;
inline constexpr std::int16_t RP_KIND_DECIMAL = 299;

// Flag word bit: a default value the definition did not state; on a
// placeholder made for a text that did not compile yet, "unresolved".
inline constexpr std::uint16_t RP_ATTR_DEFAULT = 0x8000;

// Unit kinds of RP_KIND_NUMATTR values.
inline constexpr std::int16_t RP_UNIT_NONE = 0;
inline constexpr std::int16_t RP_UNIT_HORIZONTAL = 1;
inline constexpr std::int16_t RP_UNIT_VERTICAL = 2;

// The head every expression node begins with.
struct RPExprNode {
  std::int16_t kind;
  std::uint16_t flags;
};

union RPAttrData {
  std::int16_t yesNo;
  double number;
  std::int32_t integer;  // report units (constant) or pixels (current)
  char16_t* text;
  void* format;
  SHTime time;
  SHDEC decimal;
};

// An attribute value: the text as written, the compiled expression (none for
// a constant), and the current and constant values of its kind.
struct RPAttrValue {
  std::int16_t kind;
  std::uint16_t flags;
  char16_t* text;
  RPExprNode* expr;
  std::int16_t needsEval;
  std::int16_t shared;    // kinds 36, 37, 38, 43: an interned constant, never freed by a definition
  std::int16_t unitKind;  // kind 36
  std::uint8_t dataType;  // kind 38: column type the format applies to
  RPAttrData current;
  RPAttrData constant;
  void* cursor;  // kind 43: the cursor cache entry
};

// Size of an error record, the terminator included.
enum { RP_EXPR_ERROR_SIZE = 256 };

class RPExprEngine {
 public:
  virtual ~RPExprEngine() = default;
  // With valueForm set the text may be "constant, tab, expression"; without,
  // the whole text is an expression. errorRecord (RP_EXPR_ERROR_SIZE, or
  // none) is emptied first and holds the first error on failure.
  virtual RPAttrValue* Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind,
                               std::int16_t valueForm, char16_t* errorRecord) = 0;
  // A default attribute value of the kind (175 makes 247) holding a copy of
  // the text, large enough for a node of any kind to be copied over it.
  virtual RPAttrValue* NewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) = 0;
  virtual void Free(RPInstance* instance, RPAttrValue* node) = 0;
  virtual std::uint32_t NodeSize(const RPAttrValue* node) = 0;
  virtual char16_t* GenObjectName(RPInstance* instance, RPObjectDef* definition, std::uint32_t* counter) = 0;
  virtual char16_t* SqlSetWhere(RPInstance* instance, const char16_t* select) = 0;
  virtual char16_t* SqlSetOrderBy(RPInstance* instance, const char16_t* select) = 0;

  // A compile context in the instance's storage over the data table's
  // columns (named, not computed columns in its name hash) with the
  // retrieval arguments; none when it cannot be made.
  virtual RPExprCompileContext* CreateContext(RPInstance* instance, RPDataTable* table,
                                              RPArgumentList* arguments) {
    (void)instance; (void)table; (void)arguments;
    return nullptr;
  }
  virtual void FreeContext(RPInstance* instance, RPExprCompileContext* env) { (void)instance; (void)env; }
  // The column count field of a context (columns + 1).
  virtual void SetColumnCount(RPExprCompileContext* env, std::uint16_t count) { (void)env; (void)count; }
  // The report's object-name table that the context reads: set (none drops
  // it) and read.
  virtual void SetNameTable(RPExprCompileContext* env, shhash* names) { (void)env; (void)names; }
  virtual shhash* NameTable(const RPExprCompileContext* env) {
    (void)env;
    return nullptr;
  }
  // The data type code (1 string, 2 number, 3 date or datetime, 5 time, 10
  // decimal) and display width of the value compiled last.
  virtual void LastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width) {
    (void)env;
    *dataType = 1;
    *width = 255;
  }
  // The value of a compiled value for the instance's evaluation row as a
  // new text in the instance's pool; none when it cannot be had (an engine
  // without an evaluator answers none).
  virtual char16_t* ValueText(RPInstance* instance, RPAttrValue* value) {
    (void)instance; (void)value;
    return nullptr;
  }
  // Whether a compiled value's tree holds an aggregate function; the
  // aggregates of its tree registered in the lists of their ranges, each
  // replaced by a reference (while the instance's display flags carry
  // RP_DISPLAY_AGGREGATES_RECOMPUTE, as one the report computes again). An
  // engine without a compiler finds none and registers nothing.
  virtual bool HasAggregates(const RPAttrValue* value) {
    (void)value;
    return false;
  }
  virtual void JoinAggregates(RPInstance* instance, RPAttrValue* value) { (void)instance; (void)value; }
};

// Installs the engine (none uninstalls) and answers the one it replaces.
RPExprEngine* rpSetExprEngine(RPExprEngine* engine);

RPAttrValue* rpExprCompile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind,
                           std::int16_t valueForm, char16_t* errorRecord);
RPAttrValue* rpExprNewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text);
// Frees a node with its expression tree; none does nothing.
void rpExprFree(RPInstance* instance, RPAttrValue* node);
std::uint32_t rpExprNodeSize(const RPAttrValue* node);
// A unique "obj_%lu" name, copied into the instance's pool; with a definition
// it becomes the definition's name. The counter (the tick count when none)
// is written back.
char16_t* rpGenObjectName(RPInstance* instance, RPObjectDef* definition, std::uint32_t* counter);
// New texts in the instance's pool: the SELECT with the data source's
// current where, group by and having changes, or with its current order.
char16_t* rpSqlSetWhere(RPInstance* instance, const char16_t* select);
char16_t* rpSqlSetOrderBy(RPInstance* instance, const char16_t* select);
// Compile contexts (none while no engine is installed).
RPExprCompileContext* rpExprCreateTableContext(RPInstance* instance, RPDataTable* table, RPArgumentList* arguments);
void rpExprFreeContext(RPInstance* instance, RPExprCompileContext* env);
void rpExprSetColumnCount(RPExprCompileContext* env, std::uint16_t count);
void rpExprSetNameTable(RPExprCompileContext* env, shhash* names);
shhash* rpExprNameTable(const RPExprCompileContext* env);
void rpExprLastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width);
char16_t* rpExprValueTextOf(RPInstance* instance, RPAttrValue* value);
// A value's aggregates (none while no engine is installed).
bool rpExprHasAggregates(const RPAttrValue* value);
void rpExprJoinAggregates(RPInstance* instance, RPAttrValue* value);

// The instance flags the compiler reads.
inline constexpr std::uint32_t RP_OPTION_MESSAGES_SUPPRESSED = 0x80;       // optionFlags: hard
inline constexpr std::uint32_t RP_OPTION_NESTED_MESSAGES = 0x1000000;       // optionFlags: soft
inline constexpr std::uint32_t RP_DISPLAY_AGGREGATES_RECOMPUTE = 0x100;     // displayFlags
