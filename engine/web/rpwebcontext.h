#pragma once
// What a generated page posts back: the context text with the page's
// identity, the state the server wrote into the page and the changes made
// in the browser. The context is parsed into a record and two lists of
// row actions, which are applied to the report; and the post-back of a
// page as a whole: its context applied, then its action performed.
#include <cstdint>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/definition/rprecords.h"

class RPRowpane;
struct sh_tokenizer;

// One value of a key or value list: a column and its text (none: NULL).
struct RPContextValue {
  std::int16_t column = -1;
  bool null = true;
  std::u16string text;
};

enum RPContextActionKind : std::int32_t {
  RP_CONTEXT_INSERT = 0,
  RP_CONTEXT_MODIFY = 1,
  RP_CONTEXT_MODIFY_FILTER = 2,
  RP_CONTEXT_DELETE = 3,
  RP_CONTEXT_RESET_STATUS = 4,
  RP_CONTEXT_SELECT = 5,
  RP_CONTEXT_QUERY = 6,
  RP_CONTEXT_QUERY_SORT = 7,
  RP_CONTEXT_LOCATE = 8,
};

// Caps of a posted context: the actions of one group and the tree nodes
// (rows), the items of one list (columns). The text's own length is capped
// by its signature (engine/web/rpwebsign.h).
inline constexpr std::size_t RP_CONTEXT_MAX_ROWS = 65536;
inline constexpr std::size_t RP_CONTEXT_MAX_COLUMNS = 4096;

struct RPContextAction {
  std::int32_t kind = 0;
  std::vector<RPContextValue> keys;
  std::vector<RPContextValue> values;
  std::int32_t row = -1;       // 0-based
  std::int32_t resultRow = 0;  // 1-based once applied
  std::int32_t rowId = -1;
  std::int32_t selectFlag = 0;
};

class RPHTMLRPContext {
 public:
  explicit RPHTMLRPContext(kvstg_context* storage);
  RPHTMLRPContext(const RPHTMLRPContext&) = delete;
  RPHTMLRPContext& operator=(const RPHTMLRPContext&) = delete;
  ~RPHTMLRPContext();

  // The whole text; false (nothing kept for applying) when it breaks the
  // grammar or a cap.
  bool Parse(const char16_t* text);
  // A posted context: the page group and the state group that the server
  // wrote (and signed), then at most the change group that the page's
  // script appended. False as Parse, when either part holds more, and when
  // either holds a signature (engine/web/rpwebsign.h).
  bool ParsePosted(std::u16string_view written, std::u16string_view appended);
  // Whether every value of the change group names a column the page
  // offered for edit.
  bool ChangesStayInEditColumns() const;
  // 0 done, or the failure; prior: the actions of the page's state.
  std::int16_t ApplyAction(RPInstance* instance, RPContextAction& action, std::vector<RPContextAction>* prior);
  // The first primary row (from 1) whose original key values are the
  // action's; 0 when none; -5 for a key that names no column or whose value
  // is no literal of the column's type.
  std::int32_t FindRowByKeys(RPInstance* instance, const RPContextAction& action);
  std::int32_t SetValueFromText(RPInstance* instance, std::int16_t column, std::int32_t row, const RPContextValue& value,
                                std::int32_t buffer);

  std::vector<RPContextAction> stateActions;
  std::vector<RPContextAction> changeActions;
  kvstg_context* parentPool;
  kvstg_pool* pool = nullptr;
  std::int32_t pageFirstRow = -1;
  // The columns the page offered for edit (its page group's list).
  std::vector<std::int16_t> editColumns;
  std::int32_t stateNumber = 0;
  std::int32_t actionRow = -1;
  std::int16_t currentColumn = -1;
  std::int32_t currentRow = -1;
  std::u16string sortString;
  bool hasSortString = false;
  std::int32_t xmlFirst = 0, xmlSecond = 0, xslFlag = 0;
  std::vector<std::int32_t> treeNodes;
  std::u16string selectedNode;
  bool hasSelectedNode = false;

 private:
  enum class Groups { All, Written, Appended };
  bool ParseGroups(const char16_t* text, Groups groups);
  bool ParseHeader();
  bool ParseState();
  bool ParseActions(std::vector<RPContextAction>* into);
  bool ParseAction(std::vector<RPContextAction>* into);
  bool ParseList(std::vector<RPContextValue>* list);
  bool ParseListBody(std::vector<RPContextValue>* list);
  bool Number(std::int32_t* out);
  bool Word(std::u16string* out);
  bool String(std::u16string* out);
  bool Open();
  bool Close();
  std::int32_t ResolveTargetRow(RPInstance* instance, RPContextAction& action, std::vector<RPContextAction>* prior,
                                bool keepZero);

  sh_tokenizer* tokenizer_ = nullptr;
  bool posted_ = false;
};

// Applies a modify request to the report (its error text dropped).
void rpWebModify(RPRowpane* report, const char16_t* request);
// The post-back of a page: the context applied (unless the action is
// "RETRIEVE"), then the action performed. 0, -2 an edit the report does
// not allow (and rows added or removed through a page that offered no
// edits), -4 the owner refused, -5 an unknown action or a context that
// does not parse, a failing change's code, or the action's own result.
std::int16_t rpSetHTMLAction(RPRowpane* report, const char16_t* action, const char16_t* context);
// Applies a context alone: 0, -5 (also for a page posted to the instance
// before), -2 for rows inserted or deleted on a page that offered no column
// for edit, or the code of the first change that failed; the context's
// action row and argument, and whether its page offered edits, go to the
// outs.
std::int32_t rpApplyHTMLContext(RPRowpane* report, const char16_t* context, std::int32_t* actionRow,
                                std::u16string* actionArgument, bool* hasArgument, bool* offeredEdits = nullptr);
