#pragma once
// Evaluation of compiled expressions against one row of a data table: the
// evaluation frame, the null values and the typed evaluators.
#include <cfloat>
#include <cstdint>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rprecords.h"

// The frame of one evaluation, passed unchanged to every nested one.
struct RPExprContext {
  RPInstance* instance;
  RPDataTable* table;
  std::int32_t row;     // 0-based in the buffer; negative: no row
  std::int32_t buffer;  // 0 primary, 1 delete, 2 filter; others are the primary
};

// The null number: the largest finite double.
inline constexpr double RP_NULL_NUMBER = DBL_MAX;

inline bool rpIsNullDecimal(const SHDEC& d) { return (d.flags & SHDEC_OVERFLOW) != 0; }
inline bool rpHasDate(const SHTime& t) { return t.year != SHTIME_NO_DATE; }
inline bool rpHasTime(const SHTime& t) { return t.hour != SHTIME_NO_TIME; }
// The null date-time: neither part.
SHTime rpNullDateTime();

// ---- typed evaluators; none never fails: a failure is the null value
double rpEvalDouble(const RPExprNode* node, const RPExprContext* frame);
void rpEvalDecimal(const RPExprNode* node, const RPExprContext* frame, SHDEC* result);
void rpEvalDateTime(SHTime* result, const RPExprNode* node, const RPExprContext* frame);
// 1 true, 0 false, -1 neither.
std::int16_t rpEvalGeneric(const RPExprNode* node, const RPExprContext* frame);
// The same for rows first to first + count - 1 of the frame's buffer (its
// row is not read), evaluated the last first: answers[k] is row first + k's.
void rpEvalGenericRows(const RPExprNode* node, const RPExprContext* frame, std::int32_t first, std::int32_t count,
                       std::int16_t* answers);
// A text with one reference for the caller, or none.
RPExprString* rpEvalString(const RPExprNode* node, const RPExprContext* frame);

// ---- texts of the evaluator
// A new text in the frame instance's pool with one reference; none when the
// pool refuses.
RPExprString* rpExprStringNew(RPInstance* instance, const char16_t* text, std::uint32_t length);
void rpExprStringRelease(RPInstance* instance, RPExprString* text);
inline RPExprString* rpExprStringAddRef(RPExprString* text) {
  if (text) ++text->refs;
  return text;
}

// An item of a column of that type as a number.
double rpItemToDouble(std::uint8_t type, const void* item);

// The 0-based index of the first CASE branch whose tests match, or 65535.
std::uint16_t rpCaseMatchBranch(const RPExprNode* node, const RPExprContext* frame);

// LIKE patterns: codes 1 one character, 2 a wildcard begins, 3 the end of
// the literal run after a wildcard, 4 a wildcard ends the pattern; any other
// unit is a literal. None for an invalid pattern; rpLikeFree releases it.
char16_t* rpLikeCompilePattern(const char16_t* pattern, const char16_t* escape, const RPExprContext* frame);
void rpLikeFree(const RPExprContext* frame, char16_t* compiled);
std::int16_t rpLikeMatch(const char16_t* text, const char16_t* compiled);

// The engine's own pseudo-random generator of RAND: 0 to 32767.
std::int32_t rpRandomNext();
void rpRandomSeed(std::uint32_t seed);

// The data store's recalculation of the report-level aggregates, run when
// an aggregate value is read while a recalculation is pending (the buffer
// whose row count ends the range). Until one is installed a pending
// aggregate value reads as null.
using RPAggregateRecalc = void (*)(RPInstance* instance, std::int32_t buffer);
void rpSetAggregateRecalc(RPAggregateRecalc recalc);

// Counts the evaluations of nodes (tests observe what was evaluated); none
// stops counting.
void rpEvalSetCounter(std::int32_t* counter);

// The value a user function call node gave back, read by the call's result
// type (kinds 183 to 187 and 337).
struct RPExprCallResult {
  bool isNull = true;
  double number = RP_NULL_NUMBER;
  std::int16_t boolean = 0;
  SHDEC decimal{};
  SHTime time{};
  RPExprString* text = nullptr;  // one reference for the caller
};

// A value node of the virtual machine as the engine reads it: the value
// word (a boolean's value, a character's unit, or a pointer to the value),
// the style word whose bit 0 marks null, and the simple-type code.
struct RPScriptNode {
  std::uintptr_t value;
  std::uint16_t style;
  std::uint16_t type;
};

// The simple-type codes of script values the engine passes and reads.
enum : std::int16_t {
  RP_SCRIPT_DOUBLE = 4,
  RP_SCRIPT_DECIMAL = 5,
  RP_SCRIPT_STRING = 6,
  RP_SCRIPT_BOOLEAN = 7,
  RP_SCRIPT_DATE = 12,
  RP_SCRIPT_TIME = 13,
  RP_SCRIPT_DATETIME = 14,
  RP_SCRIPT_CHARACTER = 18,
};

// The host's function callback of the build without the virtual machine:
// name, argument count, type codes, value pointers, result place and a
// flag; non-zero when the call was made.
using RPHostFunctionCallback = std::int32_t (*)(void* host, const char16_t* name, std::int32_t count,
                                                const std::int16_t* types, void* const* values, RPScriptNode* result,
                                                std::int32_t flag);

// A retrieval argument's value: a single value (count -1) or an array of
// count element pointers (any of them none).
struct RPArgumentValue {
  std::uint8_t type = 0;   // RP_ARGTYPE_ code
  std::int16_t count = -1;
  const void* value = nullptr;
  const void* const* elements = nullptr;
};

// What the evaluator asks of the layers around it; the base answers as a
// report without those layers.
class RPEvalServices {
 public:
  virtual ~RPEvalServices() = default;
  // Calls the script function of a call node (kinds 183 to 187 and 337);
  // false when nothing was called. The base converts the arguments and
  // calls through the virtual machine below, or the host's callback.
  virtual bool CallFunction(const RPExprContext* frame, const RPExprCallNode* call, RPExprCallResult* out);

  // ---- the virtual machine (none of it is there by default)
  virtual void* FuncSearch(ob_this* session, const char16_t* name, const std::int16_t* types, std::int32_t count,
                           std::int16_t* returnType, std::int32_t* status) {
    (void)session; (void)name; (void)types; (void)count; (void)returnType;
    *status = 1;
    return nullptr;
  }
  virtual RPScriptNode* FuncCall(ob_this* session, void* callInfo, void* const* values) {
    (void)session; (void)callInfo; (void)values;
    return nullptr;
  }
  virtual const void* GetValPtr(ob_this* session, RPScriptNode* node) {
    (void)session;
    return reinterpret_cast<const void*>(node->value);
  }
  virtual double GetDouble(ob_this* session, RPScriptNode* node) {
    (void)session; (void)node;
    return RP_NULL_NUMBER;
  }
  virtual const SHDEC* GetDecimal(ob_this* session, RPScriptNode* node) {
    (void)session; (void)node;
    return nullptr;
  }
  virtual void FreeValPtr(ob_this* session, RPScriptNode* node) { (void)session; (void)node; }
  virtual void DelFuncCallInfo(ob_this* session, void* callInfo) { (void)session; (void)callInfo; }
  // The build without the virtual machine: the host's callback (with its
  // host pointer) for the instance, or none.
  virtual RPHostFunctionCallback HostCallback(RPInstance* instance, void** host) {
    (void)instance; (void)host;
    return nullptr;
  }
  virtual bool UsesHostCallback() const { return false; }

  // ---- the data source and the instance
  virtual bool Argument(RPDataTable* table, std::int16_t index, RPArgumentValue* out) {
    (void)table; (void)index; (void)out;
    return false;
  }
  // The expanded state of a row's tree node at a 0-based level.
  virtual std::int16_t GetExpanded(RPInstance* instance, std::int32_t row, std::int32_t level) {
    (void)instance; (void)row; (void)level;
    return 0;
  }
  // The moment the current print job began; false when there is none.
  virtual bool PrintDateTime(RPInstance* instance, SHTime* out) {
    (void)instance; (void)out;
    return false;
  }
  // The answer of a Describe request in the instance's pool, or none.
  virtual char16_t* Describe(RPInstance* instance, const char16_t* request) {
    (void)instance; (void)request;
    return nullptr;
  }
  // The text being set and validated, else the in-place editor's; none.
  virtual const char16_t* EditText(RPInstance* instance) { return instance ? instance->editText : nullptr; }
  // The display text of a column's item in a row, in the instance's pool.
  virtual char16_t* LookupDisplay(RPInstance* instance, std::int32_t row, std::int16_t column) {
    (void)instance; (void)row; (void)column;
    return nullptr;
  }
  // The plain text of a rich text; the base has no rich-text support.
  virtual std::u16string PlainText(RPInstance* instance, const char16_t* rich) {
    (void)instance; (void)rich;
    return std::u16string();
  }
  // The host's file-locating callback: true with the located path.
  virtual bool LocateFile(RPInstance* instance, const char16_t* name, std::u16string* path) {
    (void)instance; (void)name; (void)path;
    return false;
  }
  // The font height in pixels of an object; negative when it has no font.
  virtual std::int32_t FontHeight(RPInstance* instance, RPObjectDef* object) {
    (void)instance; (void)object;
    return -1;
  }
  // Page numbers of a row (0-based in the primary buffer) as the layout
  // gives them: the page, the page count and the pages across.
  virtual std::int32_t Page(RPInstance* instance, std::int32_t row, bool absolute) {
    (void)instance; (void)row; (void)absolute;
    return 1;
  }
  virtual std::int32_t PageCount(RPInstance* instance, std::int32_t row) {
    (void)instance; (void)row;
    return 1;
  }
  virtual std::int32_t PageAcross(RPInstance* instance, bool count) {
    (void)instance; (void)count;
    return 1;
  }
  // The height of a row in report units; negative for no height.
  virtual std::int32_t RowHeight(RPInstance* instance, std::int32_t row) {
    (void)instance; (void)row;
    return -1;
  }
  // ---- cursors of pointer attributes
  // A cursor of the system (IDC_ numbers) or one of the engine's own: 5
  // the row-resize cursor, 320 the hand.
  virtual void* StockCursor(RPInstance* instance, std::uint32_t id);
  virtual void* LoadCursorFile(RPInstance* instance, const char16_t* name);
  // The class cursor of the control's window.
  virtual void* ClassCursor(RPInstance* instance) {
    (void)instance;
    return nullptr;
  }
  // Cursors that other parts of the control choose for a client point: a
  // presentation style with pointers of its own (graph, crosstab and OLE
  // reports, processing codes 1, 4 and 9) or print preview; the split bar
  // for a point outside the client area. None when they choose none (the
  // base: those parts are not there to choose).
  virtual void* StyleCursor(RPInstance* instance, std::int32_t x, std::int32_t y) {
    (void)instance; (void)x; (void)y;
    return nullptr;
  }
  virtual void* SplitBarCursor(RPInstance* instance, std::int32_t x, std::int32_t y) {
    (void)instance; (void)x; (void)y;
    return nullptr;
  }
  // The expression and display-format attributes of a column or computed
  // field; false for another object.
  virtual bool ObjectAttributes(RPInstance* instance, RPObjectDef* object, RPAttrValue** expression,
                                RPAttrValue** format);
  // Web-context value of a name (bitmap names while printing); false for
  // none.
  virtual bool WebContextValue(RPInstance* instance, const char16_t* name, std::u16string* value) {
    (void)instance; (void)name; (void)value;
    return false;
  }

  // The state of the three-dimensional page view (kinds 340 to 346) as the
  // viewport group answers it: the page count, the current page and the
  // page under the mouse (340 to 342), the sizes (343 to 346); null
  // without the group.
  virtual double PageView(RPInstance* instance, std::int16_t kind);
};

// The viewport group's answer to the page view's state (kinds 340 to 342:
// page count, current page, page under the mouse) and sizes (viewport
// width and height, page width and height: kinds 343 to 346).
using RPPageViewSizes = double (*)(RPInstance* instance, std::int16_t kind);
void rpSetPageViewSizes(RPPageViewSizes sizes);

RPEvalServices* rpSetEvalServices(RPEvalServices* services);
RPEvalServices& rpEvalServices();

// Script calls: through the virtual machine, and through the host's
// callback. The returned node is released with rpFreeScriptResult.
RPScriptNode* rpCallScriptFunction(const RPExprCallNode* call, const RPExprContext* frame, void** callInfo);
void rpFreeScriptResult(const RPExprContext* frame, void* callInfo, RPScriptNode* value);
std::int32_t rpCallHostFunction(const RPExprCallNode* call, const RPExprContext* frame, RPScriptNode* out);

// The instance's flag word bits the evaluator reads.
inline constexpr std::uint32_t RP_DISPLAY_XSLFO = 0x100000;  // displayFlags
