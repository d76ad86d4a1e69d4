#pragma once
// Query mode of a report: the criteria rows shown in place of the data rows,
// the optional sort row, the grammar of one typed criterion and the texts
// that the next retrieval adds to its SELECT (the WHERE condition and the
// ORDER BY items), in plain SQL and in the engine's select syntax.
//
// The criteria store belongs to the data table (RPDataTable::queryCriteria)
// and lives in the instance's pool. While query mode is on it keeps the data
// rows; while it is off it keeps the criteria rows. The cells of every
// column hold token lists: criteria row r is cell r (with query sort on, cell
// 0 is the sort row and there are 25 rows, else 24).
#include <cstdint>
#include <string>

#include "engine/definition/rprecords.h"
#include "engine/export.h"
#include "platform/gdi/types.h"

class RPRowpane;
struct RPRow;

inline constexpr std::int16_t RP_CRITERIA_OPERATOR = 1;
inline constexpr std::int16_t RP_CRITERIA_LOGIC = 2;
inline constexpr std::int16_t RP_CRITERIA_VALUE = 3;

struct RPCriteriaToken {
  std::int16_t kind;      // RP_CRITERIA_*
  char16_t* text;         // owned by the list (the instance's pool)
  std::int16_t implicit;  // 1 for an "=" the parser supplied
};

struct RPCriteriaTokenList {
  std::uint16_t count;
  std::uint16_t capacity;
  RPCriteriaToken* entries;
};

inline constexpr int RP_CRITERIA_CELLS = 75;  // room per column; 24 or 25 used
inline constexpr int RP_CRITERIA_ROWS = 24;

struct RPCriteriaCells {
  RPCriteriaTokenList* cell[RP_CRITERIA_CELLS];
};

struct RPQueryCriteria {
  // The rows of the mode that is not shown (the primary buffer's row
  // array and its counts, and the table's first and last visible rows).
  std::int32_t rowCount;
  std::int32_t capacity;
  std::int32_t firstVisible;
  std::int32_t lastVisible;
  RPRow** rows;
  bool ownsRows;
  std::uint16_t columnCount;  // the table's column-count word (columns + 1)
  RPCriteriaCells** columns;  // by column number, [0] unused; none for a column without cells
  // The compile context of another report whose columns a criterion may
  // name after a colon (":name"), or none (the criteria dialog's parent
  // context; not owned).
  const RPExprCompileContext* parentContext;
};

// The query-mode object of a report object: it holds only the way back to
// the report, so the report makes one wherever it needs it.
class RPQueryModeHelper {
 public:
  explicit RPQueryModeHelper(RPRowpane* report) : report_(report) {}

  // 1 when query mode may be entered, 0 when not, -5 without an instance
  // (neither given nor held by the window).
  std::int32_t CanChangeQueryMode(void* window, RPInstance* instance);
  // Switches query mode to the other state: 1, 0 refused (nothing changed).
  std::int32_t SetQueryMode(std::int32_t resetView);
  void SwitchQuerySort();
  void InsertSortRow();
  void RemoveSortRow();
  void ClearCriteria(RPQueryCriteria* store, std::uint16_t columnCount);
  // Builds the criteria rows from the tokens of a store (the table's own
  // store when none is given) into the store's row slots.
  void LoadCriteriaRows(RPQueryCriteria* store);
  std::int32_t CountCriteriaRows();
  // The context in which a criterion beginning with a colon names a column:
  // false while the report has no criteria store (query mode never on).
  bool SetParentContext(const RPExprCompileContext* context);
  // The definition syntax of a criteria report over the report's columns
  // (column_1 ...), a grid in the font given (none: Tahoma 8) over the
  // source select; a text of the instance's pool, none without a source.
  char16_t* BuildCriteriaReport(const char16_t* source, kvp::HFONT font);

  RPQueryCriteria* NewCriteriaStore(RPDataTable* table);
  void FreeCriteriaStore(RPQueryCriteria* store, std::uint16_t columnCount);
  void MoveColumnCriteria(RPQueryCriteria* source, RPQueryCriteria* target, std::int32_t sourceColumn,
                          std::int32_t targetColumn);

  // One typed cell (column from 1, row from 0): 0 accepted, 1 refused (the
  // cell then keeps no tokens).
  std::int32_t SetQueryCriteria(const char16_t* text, std::int32_t column, std::int32_t row);
  // The criteria.required rule over every row of a column: 1 violated.
  std::int32_t CheckRequiredColumn(std::int32_t column);
  // The first required column from a start on whose criteria break the
  // rule: true with its row (from 1), column and name.
  bool FindRequiredViolation(std::int32_t* row, std::int32_t* column, const char16_t** name, std::int32_t startRow,
                             std::int32_t startColumn);
  // Criteria given as text taken into the report's criteria rows, as an
  // import of the text reads them (a line per criteria row, the cells of a
  // line tab-separated in the order of the columns): the rows taken, or a
  // negative import code; -1 while the report is not in query mode.
  std::int32_t ApplyCriteriaText(const char16_t* text);
  // The texts for the next retrieval: false when there is none to add.
  bool BuildWhereCriteria(std::u16string* out);
  bool BuildOrderCriteria(std::u16string* out);
  // Whether a non-empty cell lies before this one (to the left in the row,
  // then in the rows above).
  bool PreviousCriterion(std::int32_t column, std::int32_t row);

  static std::u16string EscapeForPainter(const std::u16string& text);

 private:
  RPInstance* instance() const;
  RPDataTable* table() const;
  RPQueryCriteria* store() const;
  std::int32_t RowLimit() const;  // 24, or 25 with query sort
  void Exchange(RPQueryCriteria* store);
  void InsertEmptyRows(std::int32_t count);
  void ResetView(bool left);
  RPCriteriaTokenList* Cell(std::int32_t column, std::int32_t row) const;
  RPCriteriaTokenList* EnsureCell(std::int32_t column, std::int32_t row);
  void EmptyList(RPCriteriaTokenList* list);
  bool AddToken(RPCriteriaTokenList* list, std::int16_t kind, const std::u16string& text, std::int16_t implicit);
  bool ColumnRequired(std::int32_t column) const;
  bool ColumnTakesPart(std::int32_t column) const;

  RPRowpane* report_;
};

// The text kept for a criteria cell when it is shown again: the tokens the
// user typed (not the implicit "="), each followed by a blank.
std::u16string rpCriteriaCellText(const RPCriteriaTokenList* list);

// Whether query mode may be entered for the instance given, else the
// window's: 1, 0, -5 without an instance.
KVPANE_EXTERN_C std::int32_t rpCanChangeQryMode(void* window, RPInstance* instance);

// Installs the query-mode object behind the instance services (the item
// setter's criteria), the retrieval (the criteria and sort texts) and the
// Modify items "querymode", "querysort" and "queryclear". Done when the
// module is linked; callable again.
void rpInstallQueryMode();
