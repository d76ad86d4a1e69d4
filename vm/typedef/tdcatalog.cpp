// The catalogue's rows. Type words: 1 integer, 2 long, 3 real, 4 double,
// 5 decimal, 6 string, 7 boolean, 8 any, 9 unsigned integer, 10 unsigned
// long, 11 blob, 12 date, 13 time, 14 datetime, 20 longlong; 0x4000 and up
// the system classes and enumerations below.
#include "vm/typedef/tdcatalog.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace kvvm::td {

namespace {

// The enumeration of the system classes (TypeOf).
constexpr std::uint16_t kObjectEnum = 0x4042;
// The levels of the control tree: what is shown and hidden, what is moved
// and resized, and what is dragged (every control).
constexpr std::uint16_t kGraphicObject = 0x407B, kWindowObject = 0x407C, kDragObject = 0x407D;
// The OLE controls' common level under the dragged object, and the
// embedded-object level between it and the OLE control.
constexpr std::uint16_t kOleControls = 0x40B3, kEmbeddedControl = 0x40B4;
// The mail records.
constexpr std::uint16_t kMailRecipient = 0x4130, kMailFile = 0x4131, kMailMessage = 0x4132;
// The script enumerations of the global functions, the controls and their
// attributes (values in script_enumerations below).
constexpr std::uint16_t kConvertType = 0x4002, kIcon = 0x4003, kButton = 0x4004, kWindowState = 0x4007,
                        kPointer = 0x4008, kKeyCode = 0x4009, kLanguageId = 0x400A, kFileMode = 0x400B,
                        kFileAccess = 0x400C, kFileLock = 0x400D, kWriteMode = 0x400E, kSeekType = 0x400F,
                        kLibDirType = 0x4010, kLibExportType = 0x4011, kLibImportType = 0x4012,
                        kMailFileType = 0x4013, kMailLogonOption = 0x4014, kMailReadOption = 0x4015,
                        kMailRecipientType = 0x4017, kMailReturnCode = 0x4018, kArrangeTypes = 0x4019,
                        kMonCalRepeatType = 0x401A, kMonCalDisplayState = 0x401B, kStgReadMode = 0x401C,
                        kStgShareMode = 0x401D, kRegistryValueType = 0x401E, kListViewView = 0x401F,
                        kHTickMarks = 0x4020, kVTickMarks = 0x4021, kDragModes = 0x4022;

// Type words shared by the row tables below. The rarer ones, such as double, decimal, date and
// any, are named again inside each function that needs them, so one number can appear under a k
// name here and a t name there: kString and tStr both stand for 6.
constexpr std::uint16_t kInteger = 1, kLong = 2, kString = 6, kBoolean = 7, kUInt = 9, kUnsignedLong = 10, kBlob = 11;

// A run of dispatch entries that bind one engine export: the ids first to
// first + count - 1, one handler and one binding each.
struct Run {
  // first is the dispatch id itself, not a position in a table, and count says how many
  // consecutive ids go to the same export. Left out, count is 1: {78, "RP_CanUndo"} covers id 78
  // alone, while {249, "RP_GenerateHTMLForm", 3} covers 249, 250 and 251.
  std::uint16_t first;
  const char* exportName;
  std::uint16_t count = 1;
};

// Appends one method row per id with an empty name, no arguments and return type 0. These rows
// bind ids and declare no signature. In dispatch_source() each becomes a binding object and a
// small function that passes the session and the argument count on to td_engine_call().
void engine_runs(ClassRow& c, std::initializer_list<Run> runs) {
  for (const Run& r : runs) {
    // Adding two 16-bit values gives an int in C++, and an int would be a narrowing conversion
    // inside the braces, hence the cast. An id that the class already has is not noticed here;
    // check_rows() reports it with the class name and the number.
    for (std::uint16_t i = 0; i < r.count; ++i) c.methods.push_back({u"", static_cast<std::uint16_t>(r.first + i), {}, 0, engine(r.exportName)});
  }
}

// The graph functions that the Rowpane control, the data store and the
// graph control share, in the order a class declares them, from a first id.
void graph_run(ClassRow& c, std::uint16_t first, std::initializer_list<std::pair<const char*, std::uint16_t>> order) {
  // first travels through the list, so an entry's ids follow from the counts before it. The
  // Rowpane control's run from 94 covers 53 ids: fngrCategoryCount has 94, fngrDataStyleLine 100
  // and 101, fngrFindCategory 103 to 107, and fngrSetSeriesStyle ends at 146, just before the
  // second run at 147. A changed count or order renumbers the entries after it.
  for (const auto& [name, count] : order) {
    engine_runs(c, {{first, name, count}});
    first = static_cast<std::uint16_t>(first + count);
  }
}

// The Rowpane built-ins that the Rowpane control, the data store and the
// Rowpane child share: one entry per overload, the same id in every class
// that has it (ids from 600), in this order. self says which class is being
// filled.
enum : unsigned { kOnRowpane = 1, kOnDataStore = 2, kOnChild = 4, kOnAll = 7 };

// Adds the shared list to one class; self is a single bit of the enumeration above. An id is the
// row's position in the full list counted from 600, so the classes agree on the id of a built-in
// they share. A new built-in belongs at the end of the list: anywhere else it would move the ids
// of all that follow.
void rowpane_builtins(ClassRow& c, unsigned self) {
  constexpr std::uint16_t tInt = 1, tLong = 2, tBool = 7, tAny = 8;
  std::uint16_t id = 600;
  // Collects the five parts of a row and takes the id from the enclosing counter. The arguments
  // arrive by value and are moved into the row, so the ArgRow constants that many calls share stay
  // as they are.
  auto fn = [&](unsigned classes, const char16_t* name, const char* symbol, std::uint16_t ret, std::vector<ArgRow> args) {
    // The mask tells which classes have the built-in. getupdatestatus carries kOnRowpane |
    // kOnChild, which is 1 | 4 = 5; for the data store 5 & 2 is 0, so that class gets no row.
    if (classes & self) c.methods.push_back({name, id, std::move(args), ret, handler(symbol)});
    // Counted even where the class lacks the built-in. The data store has no getupdatestatus,
    // whose id is 605, and still finds resetupdate at 606 like the other two classes.
    ++id;
  };
  const ArgRow row{u"row", tLong, 0};
  // Retrieve and Update.
  fn(kOnAll, u"retrieve", "fnRetrieve", tLong, {});
  // Overloads are separate rows with separate ids that may share a handler. retrieve takes 600 and
  // 601, and the three forms of update take 602 to 604; a script call is therefore settled to one
  // id before the handler runs.
  fn(kOnAll, u"retrieve", "fnRetrieve", tLong, {{u"arguments", tAny, 2}});
  fn(kOnAll, u"update", "fnUpdate", tInt, {});
  fn(kOnAll, u"update", "fnUpdate", tInt, {{u"accept", tBool, 0}});
  fn(kOnAll, u"update", "fnUpdate", tInt, {{u"accept", tBool, 0}, {u"resetflag", tBool, 0}});
  // Both arguments have mode 1, which marks a variable passed by reference. The answer comes back
  // through them, and the integer that the function returns is separate from it.
  fn(kOnRowpane | kOnChild, u"getupdatestatus", "fnrpGetUpdateStatus", tInt,
     {{u"row", tLong, 1}, {u"buffer", tInt, 1}});
  fn(kOnAll, u"resetupdate", "fnrpResetUpdate", tInt, {});
  fn(kOnAll, u"reselectrow", "fnReselectRow", tInt, {row});
  // Transaction binding.
  const ArgRow trans{u"transaction", 0x4084, 0};
  fn(kOnAll, u"settransobject", "fnSetTransObject", tInt, {trans});
  fn(kOnAll, u"settrans", "fnSetTrans", tInt, {trans});
  fn(kOnAll, u"gettrans", "fnGetTrans", tInt, {trans});
  fn(kOnAll, u"resettransobject", "fnResetTransObject", tInt, {});
  // 0x4077 is the word of kyvobject, the root class. The row asks for no particular connection
  // class, unlike the transaction functions above it, which name the transaction's word 0x4084.
  fn(kOnAll, u"setwsobject", "fnSetWSObject", tInt, {{u"connection", 0x4077, 0}});
  fn(kOnAll, u"dbcancel", "fnDBCancel", tInt, {});
  fn(kOnRowpane | kOnChild, u"dberrorcode", "fnDBErrorCode", tLong, {});
  fn(kOnRowpane | kOnChild, u"dberrormessage", "fnDBErrorMessage", kString, {});
  // Items: (row, column) and (row, column, buffer, original), the column
  // by number or by name.
  constexpr std::uint16_t tDouble = 4, tDec = 5, tDate = 12, tTime = 13, tDateTime = 14, tBuffer = 0x40F0;
  // Arguments that recur are built once and copied into the rows. A column has two forms under the
  // same argument name, an integer for its number and a string for its name, and a function that
  // accepts both gets one overload for each.
  const ArgRow byNumber{u"column", tInt, 0}, byName{u"column", kString, 0}, buffer{u"dwbuffer", tBuffer, 0},
      original{u"originalvalue", tBool, 0};
  // Seven functions, two column forms and two argument lists make 28 rows, ids 616 to 643. Each
  // function takes four in a row: getitemdate has 616 to 619 and getitemstring 636 to 639. The
  // first element spells out std::tuple to fix the list's type, and the braces after it convert to
  // that type.
  for (auto [name, symbol, ret] : {std::tuple{u"getitemdate", "fnGetItemDate", tDate},
                                   {u"getitemdatetime", "fnGetItemDateTime", tDateTime},
                                   {u"getitemtime", "fnGetItemTime", tTime},
                                   {u"getitemnumber", "fnGetItemNumber", tDouble},
                                   {u"getitemdecimal", "fnGetItemDecimal", tDec},
                                   {u"getitemstring", "fnGetItemString", kString},
                                   {u"getitemformattedstring", "fnGetItemFormattedString", kString}}) {
    for (const ArgRow& column : {byNumber, byName}) {
      fn(kOnAll, name, symbol, ret, {row, column});
      // The longer form names the buffer and says whether the original value is wanted. It
      // directly follows the short form for the same column kind, so the order is number short,
      // number long, name short, name long.
      fn(kOnAll, name, symbol, ret, {row, column, buffer, original});
    }
  }
  // The value has type any, so one handler stores into columns of every type, and only the way the
  // column is named needs a second row. These are ids 644 and 645.
  fn(kOnAll, u"setitem", "fnrpSetItem", tInt, {row, byNumber, {u"value", tAny, 0}});
  fn(kOnAll, u"setitem", "fnrpSetItem", tInt, {row, byName, {u"value", tAny, 0}});
  fn(kOnRowpane | kOnChild, u"gettext", "fnGetText", kString, {});
  // Current row and column, rows and buffers.
  fn(kOnAll, u"getrow", "fnGetRow", tLong, {});
  fn(kOnAll, u"setrow", "fnSetRow", tInt, {row});
  fn(kOnAll, u"getcolumn", "fnGetColumn", tInt, {});
  fn(kOnAll, u"setcolumn", "fnSetColumn", tInt, {byNumber});
  fn(kOnAll, u"setcolumn", "fnSetColumn", tInt, {byName});
  fn(kOnAll, u"getformat", "fnGetFormat", kString, {byNumber});
  fn(kOnAll, u"getformat", "fnGetFormat", kString, {byName});
  fn(kOnAll, u"rowcount", "fnRowCount", tLong, {});
  for (auto [name, symbol] : {std::pair{u"rowscopy", "fnrpRowsCopy"}, {u"rowsmove", "fnrpRowsMove"}}) {
    // The targets are the Rowpane control, the child and the data store, in that order, which
    // gives rowscopy 655 to 657 and rowsmove 658 to 660. sharedata further down goes through the
    // same classes with the data store before the child, so the two loops cannot share one list
    // without changing ids.
    for (std::uint16_t target : {std::uint16_t{0x408A}, std::uint16_t{0x409B}, std::uint16_t{0x408B}}) {
      fn(kOnAll, name, symbol, tInt,
         {{u"startrow", tLong, 0}, {u"endrow", tLong, 0}, {u"copybuffer", tBuffer, 0}, {u"target", target, 0},
          {u"beforerow", tLong, 0}, {u"targetbuffer", tBuffer, 0}});
    }
  }
  fn(kOnAll, u"reset", "fnReset", tInt, {});
  // Find, filter and sort; the SELECT.
  const ArgRow expression{u"expression", kString, 0}, start{u"start", tLong, 0}, end{u"end", tLong, 0};
  // The form without a buffer is kept as its own id, 662, beside 663 with one. Both lists begin
  // with the same three arguments, so a handler can read those first in either case.
  fn(kOnAll, u"find", "fnrpFind", tLong, {expression, start, end});
  fn(kOnAll, u"find", "fnrpFind", tLong, {expression, start, end, buffer});
  // Row, column number and column name have mode 1: they are variables that the search can both
  // start from and answer into. The buffer in front and the flag at the end are plain values.
  fn(kOnAll, u"findrequired", "fnrpFindRequired", tLong,
     {buffer, {u"row", tLong, 1}, {u"colnbr", tInt, 1}, {u"colname", kString, 1}, {u"updateonly", tBool, 0}});
  fn(kOnAll, u"filter", "fnFilter", tInt, {});
  fn(kOnAll, u"setfilter", "fnSetFilter", tInt, {{u"format", kString, 0}});
  fn(kOnAll, u"sort", "fnSort", tInt, {});
  fn(kOnAll, u"setsort", "fnSetSort", tInt, {{u"format", kString, 0}});
  fn(kOnAll, u"setsqlselect", "fnSetSQLSelect", tInt, {{u"statement", kString, 0}});
  // More rows and buffers; groups.
  fn(kOnAll, u"modifiedcount", "fnModifiedCount", tLong, {});
  fn(kOnAll, u"deletedcount", "fnDeletedCount", tLong, {});
  fn(kOnAll, u"filteredcount", "fnFilteredCount", tLong, {});
  fn(kOnAll, u"insertrow", "fnInsertRow", tLong, {row});
  fn(kOnAll, u"deleterow", "fnDeleteRow", tInt, {row});
  // start and end are the same two arguments that find uses, here as the bounds of a range of
  // rows. The buffer has no default form, so a caller must name it.
  fn(kOnAll, u"rowsdiscard", "fnrpRowsDiscard", tInt, {start, end, buffer});
  fn(kOnAll, u"findgroupchange", "fnrpFindGroupChange", tLong, {row, {u"level", tInt, 0}});
  fn(kOnAll, u"groupcalc", "fnrpGroupCalc", tInt, {});
  // Raw item texts, the edit text and the code table of a column.
  for (const ArgRow& column : {byNumber, byName}) {
    // The loop covers the column by number and then by name, with the short and the long argument
    // list for each: ids 678 to 681. The argument lists equal those of the getitem functions,
    // which have the formatted and typed answers.
    fn(kOnAll, u"getitemunformattedstring", "fnGetItemUnformattedString", kString, {row, column});
    fn(kOnAll, u"getitemunformattedstring", "fnGetItemUnformattedString", kString, {row, column, buffer, original});
  }
  fn(kOnAll, u"settext", "fnSetText", tInt, {{u"text", kString, 0}});
  fn(kOnAll, u"accepttext", "fnAcceptText", tInt, {});
  const ArgRow index{u"index", tInt, 0};
  for (const ArgRow& column : {byNumber, byName}) {
    // The three functions alternate inside the loop, so their ids do too: by number getvalue,
    // setvalue and clearvalues are 684, 685 and 686, by name 687, 688 and 689. Splitting the loop
    // by function would give the same rows other ids.
    fn(kOnAll, u"getvalue", "fnGetValue", kString, {column, index});
    fn(kOnAll, u"setvalue", "fnSetValue", tInt, {column, index, {u"value", kString, 0}});
    fn(kOnAll, u"clearvalues", "fnClearValues", tInt, {column});
  }
  // Column attributes and the last click.
  fn(kOnAll, u"getcolumnname", "fnGetColumnName", kString, {});
  fn(kOnAll, u"getclickedcolumn", "fnGetClickedColumn", tInt, {});
  fn(kOnAll, u"getclickedrow", "fnGetClickedRow", tLong, {});
  for (const ArgRow& column : {byNumber, byName}) {
    // Reading and setting the validation rule and setting the format again interleave per column
    // form, as ids 693 to 698. getformat is not among them: it stands with the column functions as
    // 652 and 653.
    fn(kOnAll, u"getvalidate", "fnGetValidate", kString, {column});
    fn(kOnAll, u"setvalidate", "fnSetValidate", tInt, {column, {u"rule", kString, 0}});
    fn(kOnAll, u"setformat", "fnSetFormat", tInt, {column, {u"format", kString, 0}});
  }
  // Row identifiers, changed rows and item status.
  const ArgRow rowId{u"rowid", tLong, 0};
  fn(kOnAll, u"getrowidfromrow", "fnrpGetRowId", tLong, {row});
  // The buffer is an optional last argument in both directions between a row and its identifier.
  // The four rows take 699 to 702, with the answer a long in each because identifiers and row
  // numbers are both longs.
  fn(kOnAll, u"getrowidfromrow", "fnrpGetRowId", tLong, {row, buffer});
  fn(kOnAll, u"getrowfromrowid", "fnrpGetRowFromId", tLong, {rowId});
  fn(kOnAll, u"getrowfromrowid", "fnrpGetRowFromId", tLong, {rowId, buffer});
  fn(kOnAll, u"getnextmodified", "fnrpGetNextModified", tLong, {row, buffer});
  constexpr std::uint16_t tItemStatus = 0x40F1;
  for (const ArgRow& column : {byNumber, byName}) {
    // The item status has an enumeration of its own, rpitemstatus at 0x40F1, which is the return
    // type here and an argument of setitemstatus. Both functions require the buffer, so there is
    // no shorter overload.
    fn(kOnAll, u"getitemstatus", "fnrpGetItemStatus", tItemStatus, {row, column, buffer});
    fn(kOnAll, u"setitemstatus", "fnrpSetItemStatus", tInt, {row, column, buffer, {u"status", tItemStatus, 0}});
  }
  // SQL text and result sets.
  fn(kOnAll, u"getsqlselect", "fnGetSQLSelect", kString, {});
  // The data store has no getsqlpreview, though it does have setsqlpreview right after it. Its id,
  // 709, stays unused on that class and setsqlpreview is 710 on all three.
  fn(kOnRowpane | kOnChild, u"getsqlpreview", "fnrpGetSQLPreview", kString, {});
  fn(kOnAll, u"setsqlpreview", "fnrpSetSQLPreview", tInt, {{u"sqlsyntax", kString, 0}});
  fn(kOnRowpane | kOnDataStore, u"generateresultset", "fnGenerateResultSet", tInt, {});
  fn(kOnRowpane | kOnDataStore, u"generateresultset", "fnGenerateResultSet", tInt, {{u"dwbuffer", tBuffer, 0}});
  const ArgRow resultSet{u"rs", 0x40A1, 1};
  // The data store has four overloads of generateresultset where the control has two. These extra
  // two, 713 and 714, hand the result set back through a variable of class resultset and go to a
  // handler of their own, while 711 and 712 share the plain one.
  fn(kOnDataStore, u"generateresultset", "fnGenerateResultSet_RS", tInt, {resultSet});
  fn(kOnDataStore, u"generateresultset", "fnGenerateResultSet_RS", tInt, {resultSet, {u"dwbuffer", tBuffer, 0}});
  // The definition at run time and shared rows.
  fn(kOnAll, u"describe", "fnrpDescribe", kString, {{u"request", kString, 0}});
  fn(kOnAll, u"modify", "fnrpModify", kString, {{u"modification", kString, 0}});
  for (std::uint16_t target : {std::uint16_t{0x408A}, std::uint16_t{0x408B}, std::uint16_t{0x409B}})
    fn(kOnAll, u"sharedata", "fnrpShareData", tInt, {{u"secondary", target, 0}});
  fn(kOnAll, u"sharedataoff", "fnrpShareDataOff", tInt, {});
  fn(kOnRowpane | kOnChild, u"crosstabdialog", "fnrpCrosstabDialog", tInt, {});
  // Change and state blobs, in a blob or in a string's text form.
  constexpr std::uint16_t tResolution = 0x40F2;
  // Each pass makes six rows of which the child skips two. The blob forms have ids 722 to 727 and
  // the string forms 728 to 733. form supplies the argument's type word directly, so the same six
  // calls serve both kinds.
  for (std::uint16_t form : {kBlob, kString}) {
    // Two descriptions of one argument that differ in mode: into is the variable that receives the
    // changes, from the value that is applied. The optional cookie stays a blob even in the pass
    // where the changes are a string.
    const ArgRow into{u"changeblob", form, 1}, from{u"changeblob", form, 0};
    fn(kOnAll, u"getchanges", "fnrpGetChanges", tLong, {into});
    fn(kOnAll, u"getchanges", "fnrpGetChanges", tLong, {into, {u"cookie", kBlob, 0}});
    fn(kOnRowpane | kOnDataStore, u"getfullstate", "fnrpGetFullState", tLong, {{u"stateblob", form, 1}});
    fn(kOnAll, u"setchanges", "fnSetChanges", tInt, {from});
    fn(kOnAll, u"setchanges", "fnSetChanges", tInt, {from, {u"resolution", tResolution, 0}});
    fn(kOnRowpane | kOnDataStore, u"setfullstate", "fnSetFullState", tInt, {{u"stateblob", form, 0}});
  }
  // A new definition, and the data store's own control.
  fn(kOnRowpane | kOnDataStore, u"create", "fnrpCreate", tInt, {{u"syntax", kString, 0}});
  // The second form adds a variable for the error text. In both forms the data store and the
  // control share the handler, and the child has neither, since its mask bit is not set.
  fn(kOnRowpane | kOnDataStore, u"create", "fnrpCreate", tInt, {{u"syntax", kString, 0}, {u"errorbuffer", kString, 1}});
  fn(kOnDataStore, u"createfrom", "fnCreateRPFromRS", tInt, {{u"rs", 0x40A1, 0}});
  // This row, id 737, binds a real handler under the same name as the data store's row 21, which
  // is merely declared. dispatch_rows() leaves declared rows out, so this is the one of the two
  // that reaches the dispatch table.
  fn(kOnDataStore, u"datastorecreate", "fnDataStoreCreate", tInt, {});
  fn(kOnDataStore, u"datastoredestroy", "fnDataStoreDestroy", tInt, {});
  // A drop-down column's child report into a Rowpane child variable.
  fn(kOnAll, u"getchild", "fnrpGetChild", tInt, {{u"name", kString, 0}, {u"rpchild", 0x409B, 1}});
  // Import, with an optional leading import type and up to five range
  // values, and save-as.
  constexpr std::uint16_t tSaveAsType = 0x4059, tEncoding = 0x4024;
  // The five range values are positional. An overload takes the first n of them, so a caller who
  // wants to give a start column must give both rows as well.
  const std::vector<ArgRow> range = {{u"startrow", tLong, 0}, {u"endrow", tLong, 0}, {u"startcolumn", tInt, 0},
                                     {u"endcolumn", tInt, 0}, {u"dwstartcolumn", tInt, 0}};
  // Two passes, six lengths of range and three functions make 36 rows, ids 740 to 775. Without an
  // import type the ids run from 740, with one from 758. The clipboard import with a type and two
  // range values is 758 + 2 * 3 = 764.
  for (bool typed : {false, true}) {
    // n runs to the full size inclusive: 0 stands for no range at all and 5 for the complete one.
    // Stopping one earlier would drop the longest overload and shift the ids of all rows that come
    // later.
    for (std::size_t n = 0; n <= range.size(); ++n) {
      std::vector<ArgRow> lead;
      if (typed) lead.push_back({u"importtype", tSaveAsType, 0});
      std::vector<ArgRow> rows(range.begin(), range.begin() + static_cast<std::ptrdiff_t>(n));
      // first arrives by value, so lead and the two lists made from it are not changed by the
      // appending. The range values go last in each form: import type, then file name or text,
      // then range.
      auto with = [&](std::vector<ArgRow> first) {
        first.insert(first.end(), rows.begin(), rows.end());
        return first;
      };
      fn(kOnAll, u"importclipboard", "fnImportClipboard", tLong, with(lead));
      // named is a copy of lead with the file name behind the optional type. importstring builds
      // its list in the same way, and the clipboard form has no source argument because the
      // clipboard is the source.
      auto named = lead;
      named.push_back({u"filename", kString, 0});
      fn(kOnAll, u"importfile", "fnImportFile", tLong, with(named));
      auto text = lead;
      text.push_back({u"string", kString, 0});
      fn(kOnAll, u"importstring", "fnImportString", tLong, with(text));
    }
  }
  const ArgRow fileName{u"filename", kString, 0}, saveAsType{u"saveastype", tSaveAsType, 0},
      headings{u"colheading", tBool, 0}, encodingArg{u"encoding", tEncoding, 0};
  fn(kOnAll, u"saveas", "fnSaveAs", tInt, {});
  // There is no form with one or two arguments: saveas has none, three, or four with an encoding,
  // as ids 776 to 778. The type and the heading flag must be given together with the file name.
  fn(kOnAll, u"saveas", "fnSaveAs", tInt, {fileName, saveAsType, headings});
  fn(kOnAll, u"saveas", "fnSaveAs", tInt, {fileName, saveAsType, headings, encodingArg});
  const std::vector<ArgRow> delimiters = {{u"separator", kString, 0}, {u"quote", kString, 0},
                                          {u"lineend", kString, 0}, {u"flag", tBool, 0}};
  // Each round adds one more trailing option to the file name: separator, quote, line end and
  // flag. The five overloads are 779 to 783, and the third of them, 781, takes the file name, the
  // separator and the quote.
  for (std::size_t n = 0; n <= delimiters.size(); ++n) {
    std::vector<ArgRow> ascii{fileName};
    ascii.insert(ascii.end(), delimiters.begin(), delimiters.begin() + static_cast<std::ptrdiff_t>(n));
    fn(kOnRowpane | kOnDataStore, u"saveasascii", "fnSaveAsAscii", tInt, ascii);
  }
  fn(kOnRowpane | kOnDataStore, u"saveasformattedtext", "fnSaveAsFormattedText", tInt, {fileName});
  for (std::size_t n = 0; n <= delimiters.size(); ++n) {
    // The encoding stands between the file name and the delimiters, so an encoding is required as
    // soon as a delimiter is given. The form with the file name alone is the row before the loop,
    // 784, and the loop makes 785 to 789.
    std::vector<ArgRow> formatted{fileName, encodingArg};
    formatted.insert(formatted.end(), delimiters.begin(), delimiters.begin() + static_cast<std::ptrdiff_t>(n));
    fn(kOnRowpane | kOnDataStore, u"saveasformattedtext", "fnSaveAsFormattedText", tInt, formatted);
  }
  // Ink pictures of a named object.
  const ArgRow object{u"objectname", kString, 0}, inkFile{u"filename", kString, 0}, inkFormat{u"format", tInt, 0};
  fn(kOnAll, u"resetink", "fnResetInk", tInt, {object, row});
  fn(kOnAll, u"saveink", "fnSaveInk", tInt, {object, row, inkFile});
  fn(kOnAll, u"saveink", "fnSaveInk", tInt, {object, row, inkFile, inkFormat});
  fn(kOnAll, u"saveink", "fnSaveInk", tInt, {object, row, inkFile, inkFormat, {u"compression", tInt, 0}});
  // The same script name as the file forms, but with a blob variable in place of the file name and
  // a different handler. Object and row come first in each of the ink functions, so the target
  // varies only from the third argument on.
  fn(kOnAll, u"saveink", "fnSaveInkBlob", tInt, {object, row, {u"data", kBlob, 1}});
  fn(kOnAll, u"saveinkpicture", "fnSaveInkPicture", tInt, {object, row, inkFile, inkFormat});
  fn(kOnAll, u"saveinkpicture", "fnSaveInkPicture", tInt, {object, row, inkFile, inkFormat, {u"withink", tInt, 0}});
}

// Print (with no, one and two arguments) and PrintCancel, by the ids the
// class gives them from first on.
void print_builtins(ClassRow& c, std::uint16_t first) {
  // Used for the control at 324, the data store at 189 and the child at 131. The caller must leave
  // four ids free from first on: three for print and one for printcancel.
  const ArgRow cancel{u"canceldialog", kBoolean, 0}, dialog{u"showprintdialog", kBoolean, 0};
  c.methods.push_back({u"print", first, {}, kInteger, handler("fnrpPrint")});
  c.methods.push_back({u"print", static_cast<std::uint16_t>(first + 1), {cancel}, kInteger, handler("fnrpPrint")});
  c.methods.push_back(
      {u"print", static_cast<std::uint16_t>(first + 2), {cancel, dialog}, kInteger, handler("fnrpPrint")});
  // Placed right after the print overloads, so it is 327 on the control, 192 on the data store and
  // 134 on the child. The casts are needed because first + 3 is an int.
  c.methods.push_back({u"printcancel", static_cast<std::uint16_t>(first + 3), {}, kInteger, handler("fnrpPrintCancel")});
}

// The tree-style built-ins by the ids the class gives them from first on;
// with rich text (the Rowpane control), the ten rich-text-style ones after
// them.
void tree_builtins(ClassRow& c, std::uint16_t first, bool richText) {
  // The grouping functions address a node by row and level together. expandlevel and collapselevel
  // take the level alone and expandall and collapseall take nothing.
  const ArgRow row{u"row", kLong, 0}, level{u"level", kLong, 0};
  // A row without its id. Ids are given when the finished list is walked, which lets the rich-text
  // entries be appended to the same list first and keeps the numbering in one place.
  struct Entry {
    const char16_t* name;
    const char* symbol;
    std::uint16_t ret;
    std::vector<ArgRow> args;
  };
  std::vector<Entry> entries = {
      {u"expand", "fnrpExpand", kLong, {row, level}},
      {u"collapse", "fnrpCollapse", kLong, {row, level}},
      {u"expandall", "fnrpExpandAll", kLong, {}},
      {u"collapseall", "fnrpCollapseAll", kLong, {}},
      {u"expandallchildren", "fnrpExpandAllChildren", kLong, {row, level}},
      {u"collapseallchildren", "fnrpCollapseAllChildren", kLong, {row, level}},
      {u"expandlevel", "fnrpExpandLevel", kLong, {level}},
      {u"collapselevel", "fnrpCollapseLevel", kLong, {level}},
      {u"isexpanded", "fnrpIsExpanded", kBoolean, {row, level}},
      {u"selecttreenode", "fnrpSelectTreeNode", kLong, {row, level, {u"select", kBoolean, 0}}},
  };
  // The control passes true and gets 20 rows from 461 to 480; the data store and the child pass
  // false and get ten each, from 277 and from 232. The ids after the run must be free in either
  // case: on the control the next engine run starts at 481.
  if (richText) {
    constexpr std::uint16_t tTextStyle = 0x40F3, tAlignment = 0x4001;
    entries.insert(entries.end(), {
        {u"getrichtextstyle", "fnrpGetRichTextStyle", kLong, {{u"style", tTextStyle, 0}, {u"state", kBoolean, 1}}},
        {u"setrichtextstyle", "fnrpSetRichTextStyle", kLong,
         {{u"bold", kBoolean, 0}, {u"underline", kBoolean, 0}, {u"italic", kBoolean, 0}, {u"strikeout", kBoolean, 0}}},
        {u"getrichtextcolor", "fnrpGetRichTextColor", kLong, {{u"color", kLong, 1}}},
        {u"setrichtextcolor", "fnrpSetRichTextColor", kLong, {{u"color", kLong, 0}}},
        {u"getrichtextsize", "fnrpGetRichTextSize", kLong, {{u"size", kInteger, 1}}},
        {u"setrichtextsize", "fnrpSetRichTextSize", kLong, {{u"size", kInteger, 0}}},
        {u"getrichtextalign", "fnrpGetRichTextAlign", kLong, {{u"alignment", tAlignment, 1}}},
        {u"setrichtextalign", "fnrpSetRichTextAlign", kLong, {{u"alignment", tAlignment, 0}}},
        {u"getrichtextfacename", "fnrpGetRichTextFaceName", kLong, {{u"facename", kString, 1}}},
        {u"setrichtextfacename", "fnrpSetRichTextFaceName", kLong, {{u"facename", kString, 0}}},
    });
  }
  // first is the function's own copy and is raised per row, so position in the list decides the
  // id: expand on the control is 461 and selecttreenode, the tenth, 470. The argument lists can be
  // moved out because entries is not used again.
  for (Entry& e : entries) c.methods.push_back({e.name, first++, std::move(e.args), e.ret, handler(e.symbol)});
}

// The display built-ins by the fixed id each class gives them: which = 0 the
// Rowpane control, 1 the data store, 2 the Rowpane child; an id of 0 leaves
// the built-in out of that class.
void display_builtins(ClassRow& c, int which) {
  const ArgRow row{u"row", kLong, 0}, byNumber{u"column", kInteger, 0}, byName{u"column", kString, 0};
  // Type words of the two enumerations and of the picture class. setrowfocusindicator accepts
  // either the enumeration 0x4006 or a picture 0x409C as its first argument, each with no offset,
  // an x, or an x and a y, which makes six overloads.
  constexpr std::uint16_t tBorder = 0x4005, tFocus = 0x4006, tPicture = 0x409C;
  struct Entry {
    const char16_t* name;
    const char* symbol;
    std::uint16_t ret;
    std::vector<ArgRow> args;
    // One column per class, in the order that the which argument selects. Unlike the shared list
    // from 600, these ids differ from class to class: scrollnextrow is 357 on the control and 153
    // on the child, and its 0 in the middle keeps it off the data store.
    std::uint16_t ids[3];
  };
  const ArgRow x{u"x", kInteger, 0}, y{u"y", kInteger, 0}, verb{u"verb", kInteger, 0};
  // Several functions are listed twice, once with an rp prefix and other ids, and both rows bind
  // the same handler: setdetailheight is 233 on the control and rpsetdetailheight 431. A change to
  // a signature has to be made in both rows, since nothing ties them together.
  const Entry entries[] = {
      {u"scrollnextrow", "fnScrollNextRow", kLong, {}, {357, 0, 153}},
      {u"scrollpriorrow", "fnScrollPriorRow", kLong, {}, {359, 0, 155}},
      {u"scrollnextpage", "fnScrollNextPage", kLong, {}, {356, 0, 152}},
      {u"scrollpriorpage", "fnScrollPriorPage", kLong, {}, {358, 0, 154}},
      {u"scrolltorow", "fnScrollToRow", kLong, {row}, {360, 0, 156}},
      {u"selectrow", "fnSelectRow", kInteger, {row, {u"select", kBoolean, 0}}, {361, 229, 157}},
      {u"getselectedrow", "fnGetSelectedRow", kLong, {row}, {305, 168, 113}},
      {u"isselected", "fnIsSelected", kBoolean, {row}, {322, 186, 129}},
      {u"getborderstyle", "fnGetBorderStyle", tBorder, {byNumber}, {254, 113, 64}},
      {u"getborderstyle", "fnGetBorderStyle", tBorder, {byName}, {255, 114, 65}},
      {u"setborderstyle", "fnSetBorderStyle", kInteger, {byNumber, {u"border", tBorder, 0}}, {362, 230, 158}},
      {u"setborderstyle", "fnSetBorderStyle", kInteger, {byName, {u"border", tBorder, 0}}, {363, 231, 159}},
      {u"settaborder", "fnSetTabOrder", kInteger, {byNumber, {u"tabnumber", kInteger, 0}}, {387, 0, 182}},
      {u"settaborder", "fnSetTabOrder", kInteger, {byName, {u"tabnumber", kInteger, 0}}, {388, 0, 183}},
      {u"setrowfocusindicator", "fnSetRowFocusIndicator", kInteger, {{u"f", tFocus, 0}}, {379, 0, 174}},
      {u"setrowfocusindicator", "fnSetRowFocusIndicator", kInteger, {{u"f", tFocus, 0}, x}, {380, 0, 175}},
      {u"setrowfocusindicator", "fnSetRowFocusIndicator", kInteger, {{u"f", tFocus, 0}, x, y}, {381, 0, 176}},
      {u"setrowfocusindicator", "fnSetRowFocusIndicator", kInteger, {{u"f", tPicture, 0}}, {382, 0, 177}},
      {u"setrowfocusindicator", "fnSetRowFocusIndicator", kInteger, {{u"f", tPicture, 0}, x}, {383, 0, 178}},
      {u"setrowfocusindicator", "fnSetRowFocusIndicator", kInteger, {{u"f", tPicture, 0}, x, y}, {384, 0, 179}},
      {u"setdetailheight", "fnrpSetDetailHeight", kInteger,
       {{u"startrow", kLong, 0}, {u"endrow", kLong, 0}, {u"height", kLong, 0}}, {233, 238, 48}},
      {u"rpsetdetailheight", "fnrpSetDetailHeight", kInteger,
       {{u"startrow", kLong, 0}, {u"endrow", kLong, 0}, {u"height", kLong, 0}}, {431, 0, 223}},
      {u"setposition", "fnrpSetPosition", kInteger,
       {{u"objectname", kString, 0}, {u"band", kString, 0}, {u"bringtotop", kBoolean, 0}}, {236, 250, 51}},
      {u"rpsetposition", "fnrpSetPosition", kInteger,
       {{u"objectname", kString, 0}, {u"band", kString, 0}, {u"bringtotop", kBoolean, 0}}, {435, 0, 226}},
      {u"oleactivate", "fnrpOleActivate", kInteger, {row, byNumber, verb}, {222, 0, 37}},
      {u"oleactivate", "fnrpOleActivate", kInteger, {row, byName, verb}, {223, 0, 38}},
      {u"rpoleactivate", "fnrpOleActivate", kInteger, {row, byNumber, verb}, {420, 0, 212}},
      {u"rpoleactivate", "fnrpOleActivate", kInteger, {row, byName, verb}, {421, 0, 213}},
      {u"getbandatpointer", "fnrpGetBandAtPointer", kString, {}, {212, 0, 29}},
      {u"rpgetbandatpointer", "fnrpGetBandAtPointer", kString, {}, {410, 0, 203}},
      {u"getobjectatpointer", "fnrpGetObjectAtPointer", kString, {}, {218, 0, 33}},
      {u"rpgetobjectatpointer", "fnrpGetObjectAtPointer", kString, {}, {416, 0, 208}},
      {u"getmessagetext", "fnrpGetMessageText", kString, {}, {216, 0, 0}},
      {u"rpgetmessagetext", "fnrpGetMessageText", kString, {}, {414, 0, 0}},
      {u"sethtmlaction", "fnrpSetHTMLAction", kInteger, {{u"action", kString, 0}, {u"context", kString, 0}},
       {432, 244, 0}},
  };
  for (const Entry& e : entries) {
    // which indexes the ids without a range test, so it must be 0, 1 or 2. An id of 0 cannot be
    // used for a real built-in here, because 0 is the mark for absence.
    if (e.ids[which]) c.methods.push_back({e.name, e.ids[which], e.args, e.ret, handler(e.symbol)});
  }
}

// ---- Events ----
// The system events as the window runtime numbers them: a class event names
// its system event by word and takes that event's number as its token.
struct SysEvent {
  // word points at a string literal that the macro below makes from the bare event word, so it
  // stays valid for the whole run of the program.
  const char* word;  // null for a number that names no event
};
// The included list is expanded with one element per number, used or not, and a number's place in
// the array is then the number itself. That holds as long as the list names the numbers in order
// from 0 without leaving any out; the unused ones fill their place with a null word.
constexpr SysEvent kSysEvents[] = {
#define KV_EVENT(number, word, shape, args) {#word},
#define KV_UNUSED(number) {nullptr},
#include "vm/window/fnevents.inc"
#undef KV_EVENT
#undef KV_UNUSED
};

// Two different answers mean that there is no number. A null word says that the event deliberately
// has no system event, and a word that the table lacks gives kUnknownSystemEvent, which
// check_rows() turns into a reported problem. A spelling mistake in an event list is found that
// way.
std::uint16_t system_event(const char* word) {
  if (!word) return kNoSystemEvent;
  // Elements without a word are passed over before the comparison, since a string view must not be
  // made from a null pointer. The search is linear and runs once per declared event while the
  // catalogue is built.
  for (std::size_t i = 0; i < std::size(kSysEvents); ++i)
    if (kSysEvents[i].word && std::string_view(kSysEvents[i].word) == word) return static_cast<std::uint16_t>(i);
  return kUnknownSystemEvent;
}

// A class's events: {script name, system event word (null for none)}.
using EventList = std::vector<std::pair<const char16_t*, const char*>>;

// Joins two lists in order. The left one is taken by value and extended, so shared lists such as
// button or ole can be used in several sums without being altered.
EventList operator+(EventList a, const EventList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void declare(ClassRow& c, const EventList& list) {
  // Resolves the word to its number at once; the row keeps the number and not the word. The
  // entries go to eventList, which is a different list from events: events holds the events with
  // arguments and routine numbers that some classes add themselves.
  for (const auto& [name, word] : list) c.eventList.push_back({name, system_event(word), {}, 0});
}

// The events that many classes share.
EventList both_structors() { return {{u"constructor", "constructor"}, {u"destructor", "destructor"}}; }
// The four script names are the same for each class and the system words are not. They carry the
// prefix of the control's family, such as bndragdrop for buttons and endragdrop for edits, so the
// callers pass all four.
EventList drags(const char* dragdrop, const char* dragenter, const char* dragleave, const char* dragwithin) {
  return {{u"dragdrop", dragdrop}, {u"dragenter", dragenter}, {u"dragleave", dragleave}, {u"dragwithin", dragwithin}};
}
EventList focus(const char* get, const char* lose) { return {{u"getfocus", get}, {u"losefocus", lose}}; }
EventList other_and_rbutton(const char* rbuttondown = "rbuttondown") {
  return {{u"other", "other"}, {u"rbuttondown", rbuttondown}};
}
// Controls whose notifications carry the prefix "prn" (pictures, static
// texts and the simple common controls).
EventList prn_control() {
  // The pieces are joined in roughly alphabetical order of their script names. Pictures, static
  // texts, progress bars, the animation and the date picker share this list whole; a control that
  // lacks one of these events, such as the ink picture without a double click, must spell out its
  // own.
  return both_structors() + EventList{{u"clicked", "prnclicked"}, {u"doubleclicked", "prndoubleclicked"}} +
         drags("prndragdrop", "prndragenter", "prndragleave", "prndragwithin") + focus("prnsetfocus", "prnkillfocus") +
         other_and_rbutton();
}
EventList edit_control() {
  return both_structors() + drags("endragdrop", "endragenter", "endragleave", "endragwithin") +
         focus("ensetfocus", "enkillfocus") + EventList{{u"modified", "enmodified"}} + other_and_rbutton();
}
// Horizontal and vertical bars listen to the same four system events under different script names.
// lineleft is tied to sbnlineup and lineright to sbnlinedown, so left means up and right means
// down in the event words.
EventList scroll_control(bool vertical) {
  EventList steps = vertical ? EventList{{u"linedown", "sbnlinedown"}, {u"lineup", "sbnlineup"},
                                         {u"pagedown", "sbnpagedown"}, {u"pageup", "sbnpageup"}}
                             : EventList{{u"lineleft", "sbnlineup"}, {u"lineright", "sbnlinedown"},
                                         {u"pageleft", "sbnpageup"}, {u"pageright", "sbnpagedown"}};
  return both_structors() + drags("sbndragdrop", "sbndragenter", "sbndragleave", "sbndragwithin") +
         focus("sbnsetfocus", "sbnkillfocus") + steps + EventList{{u"moved", "sbnthumbtrack"}} + other_and_rbutton();
}

// Adds the system classes of windows, controls and non-visual objects
// with their events, and the events of the classes declared before.
void add_events(std::vector<ClassRow>& rows,
                const std::function<ClassRow&(std::uint16_t, std::u16string, std::uint16_t)>& add) {
  // Finds a row that is already in the catalogue. A missing word throws, so a class that is moved
  // below its first use stops the building of the catalogue with its number in the message; the
  // number is printed in decimal.
  auto row = [&](std::uint16_t word) -> ClassRow& {
    for (ClassRow& c : rows)
      if (c.word == word) return c;
    throw std::logic_error("no catalogue row " + std::to_string(word));
  };
  // Adds a class and declares its events in one step. The default ancestor 0x4077 is provisional
  // for many controls: make() later replaces it by the dragged object or, for menus, the graphic
  // object, on the basis of this very value.
  auto cls = [&](std::uint16_t word, std::u16string name, const EventList& list, std::uint16_t ancestor = 0x4077) {
    declare(add(word, std::move(name), ancestor), list);
  };
  // The application object and windows.
  declare(row(0x4081), {{u"close", "close"}, {u"idle", nullptr}, {u"open", "open"}, {u"systemerror", "systemerror"}});
  // Script names and system words often differ for windows: clicked follows lbuttonclk, mouseup
  // follows lbuttonup, and the remote events follow the dde words. The dragging events use the
  // plain words here, without the family prefix that the controls have.
  declare(row(0x4085),
          EventList{{u"activate", "activate"}, {u"clicked", "lbuttonclk"}, {u"close", "close"},
                    {u"closequery", "closequery"}, {u"deactivate", "deactivate"}, {u"doubleclicked", "lbuttondblclk"}} +
              drags("dragdrop", "dragenter", "dragleave", "dragwithin") +
              EventList{{u"hide", "hidewindow"}, {u"hotlinkalarm", "ddedata"}, {u"key", "keydown"},
                        {u"mousedown", "lbuttondown"}, {u"mousemove", "mousemove"}, {u"mouseup", "lbuttonup"},
                        {u"open", "open"}, {u"other", "other"}, {u"rbuttondown", "rbuttondown"},
                        {u"remoteexec", "ddeexecute"}, {u"remotehotlinkstart", "ddeadvise"},
                        {u"remotehotlinkstop", "ddeunadvise"}, {u"remoterequest", "dderequest"},
                        {u"remotesend", "ddepoke"}, {u"resize", "size"}, {u"show", "showwindow"},
                        {u"systemkey", "syskeydown"}, {u"timer", "timer"}, {u"toolbarmoved", "tbnmoved"}});
  declare(row(0x4080), both_structors() + drags("uondragdrop", "uondragenter", "uondragleave", "uondragwithin") +
                           other_and_rbutton());
  // Buttons.
  const EventList button = both_structors() + EventList{{u"clicked", "bnclicked"}} +
                           drags("bndragdrop", "bndragenter", "bndragleave", "bndragwithin") +
                           focus("bnsetfocus", "bnkillfocus") + other_and_rbutton();
  // Four button classes with exactly the same events. None of them has a double click, which is
  // why the list is not taken from prn_control().
  cls(0x409E, u"checkbox", button);
  cls(0x409F, u"commandbutton", button);
  cls(0x40B8, u"radiobutton", button);
  cls(0x40C5, u"picturebutton", button);
  // Pictures, static texts and the simple common controls.
  declare(row(0x40A4), prn_control());
  for (auto [word, name] : {std::pair<std::uint16_t, const char16_t*>{0x409C, u"picture"}, {0x409D, u"statictext"},
                            {0x40A6, u"hprogressbar"}, {0x40BD, u"statichyperlink"}, {0x40C1, u"vprogressbar"},
                            {0x40C6, u"picturehyperlink"}, {0x4137, u"animation"}, {0x413A, u"datepicker"}})
    cls(word, name, prn_control());
  // Lists and edits.
  cls(0x40A2, u"dropdownlistbox",
      both_structors() + EventList{{u"doubleclicked", "cbndblclk"}} +
          drags("cbndragdrop", "cbndragenter", "cbndragleave", "cbndragwithin") + focus("cbnsetfocus", "cbnkillfocus") +
          EventList{{u"modified", "cbnmodified"}} + other_and_rbutton() +
          EventList{{u"selectionchanged", "cbnselchange"}});
  // The empty list is enough: trig_event_rows() walks up to the ancestor 0x40A2 and uses its
  // events. The ancestor given here is a real one, so make() does not replace it later.
  // picturelistbox and editmask follow the same pattern.
  cls(0x40A3, u"dropdownpicturelistbox", {}, 0x40A2);
  cls(0x40AA, u"listbox",
      both_structors() + EventList{{u"doubleclicked", "lbndblclk"}} +
          drags("lbndragdrop", "lbndragenter", "lbndragleave", "lbndragwithin") + focus("lbnsetfocus", "lbnkillfocus") +
          other_and_rbutton() + EventList{{u"selectionchanged", "lbnselchange"}});
  cls(0x40AB, u"picturelistbox", {}, 0x40AA);
  cls(0x40BC, u"singlelineedit", edit_control());
  cls(0x40B1, u"multilineedit", edit_control());
  cls(0x40C4, u"editmask", {}, 0x40B1);
  // Scroll bars and track bars of one direction share a list. The flag is false for horizontal,
  // which selects the script names lineleft, lineright, pageleft and pageright.
  cls(0x40A7, u"hscrollbar", scroll_control(false));
  cls(0x40A8, u"htrackbar", scroll_control(false));
  cls(0x40C2, u"vscrollbar", scroll_control(true));
  cls(0x40C3, u"vtrackbar", scroll_control(true));
  // Menus: their events are fired by the menu messages, not by a system event.
  cls(0x40AF, u"menu", {{u"clicked", nullptr}, {u"selected", nullptr}});
  // A cascading menu is a menu, so it inherits clicked and selected from 0x40AF along with the
  // menu's attributes. The attributes that it adds itself are set in control_fields().
  cls(0x40B0, u"menucascade", {}, 0x40AF);
  // The Rowpane control and the data store.
  const EventList printing{{u"printend", "rpnprintend"}, {u"printpage", "rpnprintpage"}, {u"printstart", "rpnprintstart"}};
  // The three lists here and above are parts that the control and the data store have in common.
  // Writing them once keeps the system words of both classes the same: updatestart means
  // rpnupdatestart on either.
  const EventList retrieval{{u"retrieveend", "rpnretrieveend"}, {u"retrieverow", "rpnretrieverow"},
                            {u"retrievestart", "rpnretrievestart"}};
  const EventList updating{{u"updateend", "rpnupdateend"}, {u"updatestart", "rpnupdatestart"}};
  // The data store has no window, so its list leaves out dragging, focus, mouse and scrolling
  // events that the control has. What remains concerns data: errors, item changes, printing,
  // retrieval, SQL and updates.
  declare(row(0x408B), both_structors() +
                           EventList{{u"dberror", "rpndberror"}, {u"itemchanged", "rpnitemchange"},
                                     {u"itemerror", "rpnitemvalidationerror"}} +
                           printing + retrieval + EventList{{u"sqlpreview", "rpnsql"}} + updating);
  // The mouse words of this class name the button, not the click: clicked is rpnlbuttonclk and
  // rowfocuschanged is rpnrowchange. The script name is what trig_event_rows() looks up among the
  // trigevent items, so a renamed script event needs its item renamed too.
  declare(row(0x408A),
          EventList{{u"clicked", "rpnlbuttonclk"}, {u"collapsed", "rpncollapsed"}, {u"collapsing", "rpncollapsing"},
                    {u"constructor", "constructor"}, {u"dberror", "rpndberror"}, {u"destructor", "destructor"},
                    {u"doubleclicked", "rpnlbuttondblclk"}} +
              drags("rpndragdrop", "rpndragenter", "rpndragleave", "rpndragwithin") +
              EventList{{u"editchanged", "rpnchanging"}, {u"expanded", "rpnexpanded"}, {u"expanding", "rpnexpanding"},
                        {u"getfocus", "rpnsetfocus"}, {u"itemchanged", "rpnitemchange"},
                        {u"itemerror", "rpnitemvalidationerror"}, {u"itemfocuschanged", "rpnitemchangefocus"},
                        {u"losefocus", "rpnkillfocus"}, {u"other", "other"}} +
              printing + EventList{{u"rbuttondown", "rpnrbuttondown"}, {u"resize", "rpnresize"}} + retrieval +
              EventList{{u"rowfocuschanged", "rpnrowchange"}, {u"rowfocuschanging", "rpnrowchanging"},
                        {u"scrollhorizontal", "rpnhscroll"},
                        {u"scrollvertical", "rpnvscroll"}, {u"sqlpreview", "rpnsql"},
                        {u"treenodeselected", "rpntreenodeselected"}, {u"treenodeselecting", "rpntreenodeselecting"}} +
              updating);
  // Tabs, list views and tree views.
  cls(0x40BE, u"tab",
      both_structors() + EventList{{u"clicked", "tcnclicked"}, {u"doubleclicked", "tcndoubleclicked"}} +
          drags("tcndragdrop", "tcndragenter", "tcndragleave", "tcndragwithin") + focus("tcnsetfocus", "tcnkillfocus") +
          EventList{{u"key", "tcnkeydown"}, {u"other", "other"}, {u"rightclicked", "tcnrclicked"},
                    {u"rightdoubleclicked", "tcnrdoubleclicked"}, {u"selectionchanged", "tcnselchanged"},
                    {u"selectionchanging", "tcnselchanging"}});
  // The views have no common helper, as each has its own prefix, lvn here and tvn for the tree.
  // Their events about items look alike in script but are bound to different system events.
  cls(0x40AD, u"listview",
      both_structors() +
          EventList{{u"begindrag", "lvnbegindrag"}, {u"beginlabeledit", "lvnbeginlabeledit"},
                    {u"beginrightdrag", "lvnbeginrightdrag"}, {u"clicked", "lvnclicked"},
                    {u"columnclick", "lvncolumnclick"}, {u"deleteallitems", "lvndeleteallitems"},
                    {u"deleteitem", "lvndeleteitem"}, {u"doubleclicked", "lvndoubleclicked"}} +
          drags("lvndragdrop", "lvndragenter", "lvndragleave", "lvndragwithin") +
          EventList{{u"endlabeledit", "lvnendlabeledit"}} + focus("lvnsetfocus", "lvnkillfocus") +
          EventList{{u"insertitem", "lvninsertitem"}, {u"itemchanged", "lvnitemchanged"},
                    {u"itemchanging", "lvnitemchanging"}, {u"key", "lvnkeydown"}, {u"other", "other"},
                    {u"rightclicked", "lvnrclicked"}, {u"rightdoubleclicked", "lvnrdoubleclicked"},
                    {u"sort", "lvnsort"}});
  cls(0x40C0, u"treeview",
      both_structors() +
          EventList{{u"begindrag", "tvnbegindrag"}, {u"beginlabeledit", "tvnbeginlabeledit"},
                    {u"beginrightdrag", "tvnbeginrightdrag"}, {u"clicked", "tvnclicked"},
                    {u"deleteitem", "tvndeleteitem"}, {u"doubleclicked", "tvndoubleclicked"}} +
          drags("tvndragdrop", "tvndragenter", "tvndragleave", "tvndragwithin") +
          EventList{{u"endlabeledit", "tvnendlabeledit"}} + focus("tvnsetfocus", "tvnkillfocus") +
          EventList{{u"itemcollapsed", "tvnitemcollapsed"}, {u"itemcollapsing", "tvnitemcollapsing"},
                    {u"itemexpanded", "tvnitemexpanded"}, {u"itemexpanding", "tvnitemexpanding"},
                    {u"itempopulate", "tvnitempopulate"}, {u"key", "tvnkeydown"}, {u"other", "other"},
                    {u"rightclicked", "tvnrclicked"}, {u"rightdoubleclicked", "tvnrdoubleclicked"},
                    {u"selectionchanged", "tvnselchanged"}, {u"selectionchanging", "tvnselchanging"},
                    {u"sort", "tvnsort"}});
  // Rich text, the calendar, the ink controls and the OLE controls.
  cls(0x40BA, u"richtextedit",
      both_structors() + EventList{{u"doubleclicked", "rendoubleclicked"}} +
          drags("rendragdrop", "rendragenter", "rendragleave", "rendragwithin") +
          EventList{{u"fileexists", "renfileexists"}, {u"inputfieldselected", "reninputfieldselected"},
                    {u"key", "renkey"}, {u"modified", "renmodified"}, {u"mousedown", "renlbuttondown"},
                    {u"mousemove", "renmousemove"}, {u"mouseup", "renlbuttonup"}, {u"other", "other"},
                    {u"pictureselected", "renpictureselected"}, {u"printfooter", "renprintfooter"},
                    {u"printheader", "renprintheader"}, {u"rbuttondown", "renrbuttondown"},
                    {u"rbuttonup", "renrbuttonup"}} +
          focus("rensetfocus", "renkillfocus"));
  // The calendar borrows the prn words of the simple controls and adds datechanged with an mc
  // word. Its list is written out with the addition in its place between clicked and
  // doubleclicked.
  cls(0x4136, u"monthcalendar",
      both_structors() + EventList{{u"clicked", "prnclicked"}, {u"datechanged", "mcdatechanged"},
                                   {u"doubleclicked", "prndoubleclicked"}} +
          drags("prndragdrop", "prndragenter", "prndragleave", "prndragwithin") + focus("prnsetfocus", "prnkillfocus") +
          other_and_rbutton());
  // Almost the list of edit_control(), with the same en words for dragging and focus. modified is
  // tied to inkemodified instead of enmodified, which is why the helper is not used.
  cls(0x4138, u"inkedit",
      both_structors() + drags("endragdrop", "endragenter", "endragleave", "endragwithin") +
          focus("ensetfocus", "enkillfocus") +
          EventList{{u"gesture", "inkegesture"}, {u"modified", "inkemodified"},
                    {u"recognitionresult", "inkerecognitionresult"}, {u"stroke", "inkestroke"}} +
          other_and_rbutton());
  cls(0x4139, u"inkpicture",
      both_structors() + EventList{{u"clicked", "prnclicked"}} +
          drags("prndragdrop", "prndragenter", "prndragleave", "prndragwithin") + focus("prnsetfocus", "prnkillfocus") +
          EventList{{u"gesture", "inkpgesture"}, {u"selectionchanged", "inkpselectionchanged"},
                    {u"selectionchanging", "inkpselectionchanging"}, {u"stroke", "inkpstroke"}} +
          other_and_rbutton());
  // Shared by the OLE control and the OLE custom control. Clicks and focus use the prn words and
  // dragging uses the omn words, so the list mixes two families on purpose of the table and not of
  // the class.
  const EventList ole = both_structors() +
                        EventList{{u"clicked", "prnclicked"}, {u"datachange", "omndatachange"},
                                  {u"doubleclicked", "prndoubleclicked"}} +
                        drags("omndragdrop", "omndragenter", "omndragleave", "omndragwithin") +
                        focus("prnsetfocus", "prnkillfocus") + other_and_rbutton();
  // The OLE control adds four events of its own document. It hangs below the embedded-object
  // level, whereas the custom control after it hangs directly below the common OLE level; the
  // methods of 0x40B4 therefore reach the first and not the second.
  cls(0x40B6, u"olecontrol",
      ole + EventList{{u"close", "omnclose"}, {u"rename", "omnrename"}, {u"save", "omnsave"},
                      {u"viewchange", "omnviewchange"}},
      kEmbeddedControl);
  cls(0x40B7, u"olecustomcontrol", ole, kOleControls);
  // Non-visual objects: created and destroyed.
  for (std::uint16_t word : {0x4084, 0x4092, 0x4093, 0x4094, 0x40A0, 0x4119}) declare(row(word), both_structors());
  // The pipeline's structor events come with three of its own. Its row was made in make() before
  // this function runs, so it is looked up and extended.
  declare(row(0x4095), both_structors() + EventList{{u"pipeend", "pipeend"}, {u"pipemeter", "pipemeter"},
                                                    {u"pipestart", "pipestart"}});
  // These classes are new here, unlike the ones in the loop above, which exist already.
  // nonvisualobject is among them, although classes that descend from it were added earlier; an
  // ancestor is only a number and need not exist when a descendant is added.
  for (auto [w, name] : {std::pair<std::uint16_t, const char16_t*>{0x407A, u"nonvisualobject"},
                         {0x408C, u"dynamicdescriptionarea"}, {0x4091, u"mailsession"},
                         {0x4120, u"cplusplus"}, {0x4122, u"dynamicstagingarea"},
                         {0x4123, u"extobject"}, {0x4124, u"message"}})
    cls(w, name, both_structors());
  for (std::uint16_t word : {0x4121, 0x40D4, 0x4128}) declare(row(word), both_structors());
  // The OLE object takes its built-ins from omobject.
  cls(0x4125, u"oleobject", both_structors(), 0x4092);
  {
    // What a failed automation call tells the object's scripts first.
    ClassRow& ole = row(0x4125);
    // Both are passed by reference: the script sets action to say what happens after the failure
    // and value to supply a result. 0x4016 is the exceptionaction enumeration and 8 is any.
    const ArgRow action{u"action", 0x4016, 1}, value{u"returnvalue", 8, 1};
    // Goes into events, with arguments, and not into eventList. Its token is 0 and its return type
    // a long. The error event after it ends with the same two arguments, so the answer is read in
    // the same way from either.
    ole.events.push_back({u"externalexception", 0,
                          {{u"resultcode", kUnsignedLong, 0}, {u"exceptioncode", kUnsignedLong, 0},
                           {u"source", kString, 0}, {u"description", kString, 0}, {u"helpfile", kString, 0},
                           {u"helpcontext", kUnsignedLong, 0}, action, value},
                          kLong, 0});
    ole.events.push_back({u"error", 0,
                          {{u"errornumber", kUInt, 0}, {u"errortext", kString, 0}, {u"errorwindowmenu", kString, 0},
                           {u"errorobject", kString, 0}, {u"errorscript", kString, 0}, {u"errorline", kUInt, 0},
                           action, value},
                          kLong, 0});
    // The OLE object of a client transaction: fields 2 and 3 keep its transaction context.
    cls(0x412A, u"oletxnobject", both_structors(), 0x4125);
    // Looked up only after the row has been added, since adding a row can move all the others. The
    // reference ole from above is not used any more from this point.
    ClassRow& txn = row(0x412A);
    // omobject already has two attributes, numbered 0 and 1, and oleobject adds none, so these
    // become 2 and 3. An attribute added to omobject would shift them.
    txn.fields = {{u"__reserved", kLong}, {u"__txncontext", kUnsignedLong}};
    // The ids continue after omobject's last method, __invoke_method at 46. They must not reuse
    // one of its ids under another name, or they would hide that method in this class.
    txn.methods.push_back({u"setcomplete", 47, {}, kInteger, handler("KVROI_ClientTxnCommit")});
    txn.methods.push_back({u"setabort", 48, {}, kInteger, handler("KVROI_ClientTxnAbort")});
  }
  // The script classes of OLE storages and streams take their methods,
  // fields and structor events from the classes that declare them.
  cls(0x4126, u"olestorage", {}, 0x4093);
  cls(0x4127, u"olestream", {}, 0x4094);
}

// The methods of the native controls: drop-down lists, list boxes, edits
// and the edit mask, and the input method's answers. The picture variants
// inherit the plain methods; enumerations arrive as integers.
void control_builtins(std::vector<ClassRow>& rows) {
  // The lookup again throws for an unknown word. This function adds no rows, so the references
  // taken below, such as dd, lb and rte, stay valid to its end however many methods are appended.
  auto row = [&](std::uint16_t word) -> ClassRow& {
    for (ClassRow& c : rows)
      if (c.word == word) return c;
    throw std::logic_error("no catalogue row " + std::to_string(word));
  };
  // Fixes the binding kind to a handler, so a call gives just the class, the script name, the id,
  // the arguments, the result and the symbol. The string literals are copied into the row.
  auto method = [](ClassRow& c, const char16_t* name, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                   const char* symbol) { c.methods.push_back({name, id, std::move(args), ret, handler(symbol)}); };
  const ArgRow text{u"item", kString, 0}, index{u"index", kInteger, 0}, picture{u"pictureindex", kInteger, 0},
      start{u"start", kInteger, 0};
  // The drop-down list's ids run from 49 to 70. The gap at 54 to 56 is not free: the loop over
  // directory functions further down fills it with dirlist, twice, and dirselect.
  ClassRow& dd = row(0x40A2);
  method(dd, u"additem", 49, {text}, kInteger, "fnCOMBOAddItem");
  method(dd, u"clear", 50, {}, kInteger, "fnCOMBOClear");
  method(dd, u"copy", 51, {}, kInteger, "fnCOMBOCopy");
  method(dd, u"cut", 52, {}, kInteger, "fnCOMBOCut");
  method(dd, u"deleteitem", 53, {index}, kInteger, "fnCOMBODeleteItem");
  // finditem takes the text before the index, and so does insertitem. selectitem has this form and
  // one with the index alone, at 66 and 67, with one handler for both.
  method(dd, u"finditem", 57, {text, index}, kInteger, "fnCOMBOFindItem");
  method(dd, u"insertitem", 58, {text, index}, kInteger, "fnCOMBOInsertItem");
  method(dd, u"paste", 59, {}, kInteger, "fnCOMBOPaste");
  method(dd, u"position", 60, {}, kInteger, "fnCOMBOPosition");
  method(dd, u"replacetext", 61, {{u"text", kString, 0}}, kInteger, "fnCOMBOReplaceText");
  method(dd, u"reset", 62, {}, kInteger, "fnCOMBOReset");
  method(dd, u"selectedlength", 63, {}, kInteger, "fnCOMBOSelectedLength");
  method(dd, u"selectedstart", 64, {}, kInteger, "fnCOMBOSelectedStart");
  method(dd, u"selectedtext", 65, {}, kString, "fnCOMBOSelectedText");
  method(dd, u"selectitem", 66, {text, index}, kInteger, "fnCOMBOSelectItem");
  method(dd, u"selectitem", 67, {index}, kInteger, "fnCOMBOSelectItem");
  method(dd, u"selecttext", 68, {start, {u"length", kInteger, 0}}, kInteger, "fnCOMBOSelectText");
  method(dd, u"text", 69, {index}, kString, "fnCOMBOText");
  method(dd, u"totalitems", 70, {}, kInteger, "fnCOMBOTotalItems");
  // A picture list inherits the plain methods and continues after their last id, 71 after 70. Its
  // additem at 74 has a picture index and is a further overload beside the inherited 49, not a
  // replacement, because an id is replaced only by the same id.
  ClassRow& pdd = row(0x40A3);
  method(pdd, u"addpicture", 71, {{u"picturename", kString, 0}}, kInteger, "fnPDDAddPicture");
  method(pdd, u"deletepicture", 72, {picture}, kInteger, "fnPDDDeletePicture");
  method(pdd, u"deletepictures", 73, {}, kInteger, "fnPDDDeletePictures");
  method(pdd, u"additem", 74, {text, picture}, kInteger, "fnPDDAddItem");
  method(pdd, u"insertitem", 75, {text, picture, index}, kInteger, "fnPDDInsertItem");

  // The list box numbers from 46 where the drop-down list began at 49, so the same method has
  // different ids on the two: finditem is 51 here and 57 there. The ids 47 to 49 are filled later
  // by the directory functions.
  ClassRow& lb = row(0x40AA);
  method(lb, u"additem", 46, {text}, kInteger, "fnLISTAddItem");
  method(lb, u"deleteitem", 50, {index}, kInteger, "fnLISTDeleteItem");
  method(lb, u"finditem", 51, {text, index}, kInteger, "fnLISTFindItem");
  method(lb, u"insertitem", 52, {text, index}, kInteger, "fnLISTInsertItem");
  method(lb, u"reset", 53, {}, kInteger, "fnLISTReset");
  method(lb, u"selectedindex", 54, {}, kInteger, "fnSelectedIndex");
  method(lb, u"selecteditem", 55, {}, kString, "fnSelectedItem");
  method(lb, u"selectitem", 56, {text, index}, kInteger, "fnLISTSelectItem");
  method(lb, u"selectitem", 57, {index}, kInteger, "fnLISTSelectItem");
  // setstate, settop, state and top exist on the list box alone. Together with the selection
  // functions they keep its ids running to 64, from where the picture list box goes on at 65.
  method(lb, u"setstate", 58, {index, {u"state", kBoolean, 0}}, kInteger, "fnSetState");
  method(lb, u"settop", 59, {index}, kInteger, "fnSetTop");
  method(lb, u"state", 60, {index}, kInteger, "fnState");
  method(lb, u"text", 61, {index}, kString, "fnLISTText");
  method(lb, u"top", 62, {}, kInteger, "fnTop");
  method(lb, u"totalitems", 63, {}, kInteger, "fnLISTTotalItems");
  method(lb, u"totalselected", 64, {}, kInteger, "fnTotalSelected");
  ClassRow& plb = row(0x40AB);
  method(plb, u"addpicture", 65, {{u"picturename", kString, 0}}, kInteger, "fnPLBAddPicture");
  method(plb, u"deletepicture", 66, {picture}, kInteger, "fnPLBDeletePicture");
  method(plb, u"deletepictures", 67, {}, kInteger, "fnPLBDeletePictures");
  method(plb, u"additem", 68, {text, picture}, kInteger, "fnPLBAddItem");
  method(plb, u"insertitem", 69, {text, picture, index}, kInteger, "fnPLBInsertItem");

  // Edits: the single-line and multi-line ids of each method.
  ClassRow& sle = row(0x40BC);
  ClassRow& mle = row(0x40B1);
  const ArgRow ustart{u"start", kUnsignedLong, 0}, ulength{u"length", kUnsignedLong, 0};
  struct Edit {
    const char16_t* name;
    // The two ids of a method. They agree up to cut at 50 and then part: paste is 51 on the
    // single-line edit and 53 on the multi-line one, where 51 and 52 belong to linecount and
    // linelength.
    std::uint16_t single, multi;
    std::uint16_t ret;
    const char* symbol;
    std::vector<ArgRow> args;
  };
  // The range-for keeps the temporary vector alive for the whole loop. Name, arguments, result and
  // handler are taken from one line for both classes, so a change of signature applies to both at
  // once.
  for (const Edit& e : std::vector<Edit>{{u"canundo", 47, 47, kBoolean, "fnEDITCanUndo", {}},
                                         {u"clear", 48, 48, kLong, "fnEDITClear", {}},
                                         {u"copy", 49, 49, kLong, "fnEDITCopy", {}},
                                         {u"cut", 50, 50, kLong, "fnEDITCut", {}},
                                         {u"paste", 51, 53, kLong, "fnEDITPaste", {}},
                                         {u"position", 52, 54, kLong, "fnEDITPosition", {}},
                                         {u"replacetext", 53, 55, kLong, "fnEDITReplaceText", {{u"text", kString, 0}}},
                                         {u"selectedlength", 54, 57, kLong, "fnEDITSelectedLength", {}},
                                         {u"selectedstart", 55, 59, kLong, "fnEDITSelectedStart", {}},
                                         {u"selectedtext", 56, 60, kString, "fnEDITSelectedText", {}},
                                         {u"selecttext", 57, 61, kLong, "fnEDITSelectText", {ustart, ulength}},
                                         {u"undo", 58, 63, kInteger, "fnEDITUndo", {}}}) {
    method(sle, e.name, e.single, e.args, e.ret, e.symbol);
    method(mle, e.name, e.multi, e.args, e.ret, e.symbol);
  }
  // These five fill the ids that the table leaves open for the multi-line edit: 51, 52, 56, 58 and
  // 62. With them its methods run from 47 to 63 without a gap.
  method(mle, u"linecount", 51, {}, kLong, "fnEDITLineCount");
  method(mle, u"linelength", 52, {}, kLong, "fnEDITLineLength");
  method(mle, u"scroll", 56, {{u"number", kLong, 0}}, kLong, "fnEDITScroll");
  method(mle, u"selectedline", 58, {}, kLong, "fnEDITSelectedLine");
  method(mle, u"textline", 62, {}, kString, "fnEDITTextLine");
  ClassRow& em = row(0x40C4);
  // One getdata overload per type that the variable can have: string, double, decimal, date, time
  // and datetime. The id follows the position, from 64 on, so the date form is 64 + 3 = 67. The
  // edit mask continues after the multi-line edit's 63, from which it descends.
  const std::uint16_t dataTypes[] = {kString, 4, 5, 12, 13, 14};
  for (std::uint16_t i = 0; i < 6; ++i)
    method(em, u"getdata", static_cast<std::uint16_t>(64 + i), {{u"data", dataTypes[i], 1}}, kInteger, "fnEDITGetData");
  method(em, u"setmask", 70, {{u"maskdatatype", kInteger, 0}, {u"mask", kString, 0}}, kInteger, "fnEDITSetMask");

  // The input method: global functions and the imemode attribute.
  ClassRow& sys = row(0x40D0);
  // The ids 400 to 402 belong to the system's functions and lie below the run that starts at 600,
  // so they have no effect on the file functions, whose first id is computed from the highest one
  // present when they are added.
  method(sys, u"imesetmode", 400, {{u"mode", kInteger, 0}}, kInteger, "fnIMESetMode");
  method(sys, u"imegetmode", 401, {}, kInteger, "fnIMEGetMode");
  method(sys, u"imegetcompositiontext", 402, {}, kString, "fnIMEGetCompositionText");
  // The input-method attribute is reached through a pair of accessor methods. The edit mask is not
  // in the list, since it inherits the pair from the multi-line edit, and the picture variant of
  // the drop-down list inherits likewise.
  for (std::uint16_t word : {0x40A2, 0x40AD, 0x40B1, 0x40BC, 0x40C0, 0x40BA}) {
    const bool rich = word == 0x40BA;
    // Ids 34 and 35 are the first two after the dragged object's methods. On the rich-text control
    // those are taken by its pointer attribute, so the pair moves to 92 and 93, between
    // displayonly at 91 and paperorientation at 94.
    method(row(word), u"__set_imemode", rich ? 92 : 34, {{u"value", kInteger, 0}}, kInteger, "fnSetIMEModeProp");
    method(row(word), u"__get_imemode", rich ? 93 : 35, {}, kInteger, "fnGetIMEModeProp");
  }

  // Directory lists, dragging and class names.
  const ArgRow spec{u"filespec", kString, 0}, fileType{u"filetype", kUInt, 0}, shown{u"statictext", 0x409D, 0},
      selected{u"selection", kString, 1};
  // Fills the three ids left open in each class: 54 to 56 on the drop-down list, 47 to 49 on the
  // list box. The second dirlist also takes a static text, which shows that the class word 0x409D
  // can serve as an argument type.
  for (auto [c, first] : {std::pair<ClassRow*, std::uint16_t>{&dd, 54}, {&lb, 47}}) {
    method(*c, u"dirlist", first, {spec, fileType}, kBoolean, "fnDirList");
    method(*c, u"dirlist", static_cast<std::uint16_t>(first + 1), {spec, fileType, shown}, kBoolean, "fnDirList");
    method(*c, u"dirselect", static_cast<std::uint16_t>(first + 2), {selected}, kBoolean, "fnDirSelect");
  }
  // Answers an object typed as the dragged object, 0x407D, the common ancestor of the controls. A
  // script must cast it to the control that it expects.
  method(sys, u"draggedobject", 46, {}, 0x407D, "fnDraggedObject");
  method(sys, u"classname", 20, {{u"variable", 8, 0}}, kString, "fnClassName");
  // drag lies at the dragged-object level, so each control inherits it as 24. The embedded OLE
  // level declares a drag of its own at 77 with the same handler.
  method(row(0x407D), u"drag", 24, {{u"dragmode", kDragModes, 0}}, kInteger, "fnDrag");

  // Progress bars, animations and track bars.
  for (std::uint16_t word : {0x40A6, 0x40C1}) {
    // Horizontal and vertical progress bars have no common class of their own, so the loop gives
    // the three methods to both at the same ids.
    method(row(word), u"setrange", 46, {{u"startpos", kInteger, 0}, {u"endpos", kInteger, 0}}, kInteger, "fnPRSetRange");
    method(row(word), u"stepit", 47, {}, kInteger, "fnPRStepIt");
    method(row(word), u"offsetpos", 48, {{u"increment", kInteger, 0}}, kInteger, "fnPROffsetPos");
  }
  ClassRow& anim = row(0x4137);
  method(anim, u"play", 48, {{u"from", kLong, 0}, {u"to", kLong, 0}, {u"repeat", kLong, 0}}, kInteger, "fnPlayAnimation");
  method(anim, u"seek", 49, {{u"frame", kInteger, 0}}, kInteger, "fnSeekAnimation");
  method(anim, u"stop", 50, {}, kInteger, "fnStopAnimation");
  // RichTextEdit's editing, search, formatting, lines, scrolling,
  // selection, documents, input fields, RTF exchange and printing;
  // enumerations other than alignment, text style and encoding arrive as
  // integers. The built-ins that a report in the rich-text presentation
  // shares carry their ids on the Rowpane control and the data store too.
  {
    // The three classes exist already, and no row is added in this block, so the references can be
    // held together. The control and the store get the shared methods appended to what earlier
    // functions gave them.
    ClassRow& rte = row(0x40BA);
    ClassRow& rowpane = row(0x408A);
    ClassRow& store = row(0x408B);
    constexpr std::uint16_t tRteAlignment = 0x4001, tRteTextStyle = 0x40F3, tRteEncoding = 0x4024;
    const ArgRow lng{u"value", kLong, 0}, num{u"value", kInteger, 0}, flag{u"flag", kBoolean, 0},
        band{u"band", kInteger, 0}, name{u"name", kString, 0}, file{u"filename", kString, 0},
        fileType{u"filetype", kInteger, 0}, cancel{u"canceldialog", kBoolean, 0},
        selected{u"selected", kBoolean, 0}, rtf{u"rtftext", kString, 0}, clear{u"clearflag", kBoolean, 0};
    // position has a short form with a line and a character and a long form with a second pair for
    // the end. All of them are variables, since the function reports a place and does not set it.
    const std::vector<ArgRow> from{{u"fromline", kLong, 1}, {u"fromchar", kLong, 1}},
        fromTo{{u"fromline", kLong, 1}, {u"fromchar", kLong, 1}, {u"toline", kLong, 1}, {u"tochar", kLong, 1}};
    struct Rte {
      const char16_t* name;
      std::uint16_t id;
      std::vector<ArgRow> args;
      std::uint16_t ret;
      const char* symbol;
      // Both default to 0, so a line that ends with the symbol is for the rich-text control alone.
      // A single further number puts the method on the Rowpane control, and two put it on the data
      // store as well.
      std::uint16_t onRowpane = 0, onDataStore = 0;  // 0: not on that class
    };
    // The shared methods keep one id per class: copyrtf with no argument is 126 on the rich-text
    // control, 442 on the Rowpane control and 271 on the data store. On the Rowpane control they
    // fill 441 to 460 exactly, directly before the tree functions at 461; on the data store they
    // fill 271 to 276, before its tree functions at 277.
    const Rte rows[] = {
        {u"canundo", 122, {}, kBoolean, "rtcCanUndo"},
        {u"clear", 123, {}, kLong, "rtcClear"},
        {u"clear", 124, {flag}, kLong, "rtcClear", 441},
        {u"copy", 125, {}, kLong, "rtcCopy"},
        {u"cut", 129, {}, kLong, "rtcCut"},
        {u"find", 133, {{u"text", kString, 0}, {u"forward", kBoolean, 0}, {u"insensitive", kBoolean, 0},
                         {u"wholeword", kBoolean, 0}, {u"cursor", kBoolean, 0}}, kInteger, "rtcFind", 445},
        {u"findnext", 134, {}, kInteger, "rtcFindNext", 446},
        {u"getalignment", 135, {}, tRteAlignment, "rtcGetAlignment"},
        {u"getparagraphsetting", 136, {{u"whichsetting", kInteger, 0}}, kLong, "rtcGetParagraphSetting"},
        {u"getspacing", 137, {}, kInteger, "rtcGetSpacing"},
        {u"gettextstyle", 138, {{u"whichstyle", tRteTextStyle, 0}}, kBoolean, "rtcGetText"},
        {u"gettextcolor", 139, {}, kLong, "rtcGetTextColor"},
        {u"ispreview", 151, {}, kBoolean, "rtcIsPreview"},
        {u"linecount", 152, {}, kLong, "rtcLineCount"},
        {u"linelength", 153, {}, kInteger, "rtcLineLength"},
        {u"pagecount", 154, {}, kInteger, "rtcPageCount"},
        {u"paste", 155, {}, kInteger, "rtcPaste"},
        {u"replacetext", 163, {{u"text", kString, 0}}, kInteger, "rtcReplaceText"},
        {u"scroll", 167, {num}, kInteger, "rtcScroll"},
        {u"scrollnextpage", 168, {}, kLong, "rtcScrollNextPage"},
        {u"scrollnextrow", 169, {}, kLong, "rtcScrollNextRow"},
        {u"scrollpriorpage", 170, {}, kLong, "rtcScrollPriorPage"},
        {u"scrollpriorrow", 171, {}, kLong, "rtcScrollPriorRow"},
        {u"scrolltorow", 172, {num}, kInteger, "rtcScrollToRow"},
        {u"selectedcolumn", 173, {}, kLong, "rtcSelectedColumn"},
        {u"selectedlength", 174, {}, kLong, "rtcSelectedLength"},
        {u"selectedline", 175, {}, kLong, "rtcSelectedLine"},
        {u"selectedpage", 176, {}, kLong, "rtcSelectedPage"},
        {u"selectedstart", 177, {}, kInteger, "rtcSelectedStart"},
        {u"selecttext", 179, {{u"fromline", kLong, 0}, {u"fromchar", kLong, 0}, {u"toline", kLong, 0},
                               {u"tochar", kLong, 0}}, kLong, "rtcSelectText", 452},
        {u"selecttext", 180, {{u"fromline", kLong, 0}, {u"fromchar", kLong, 0}, {u"toline", kLong, 0},
                               {u"tochar", kLong, 0}, band}, kLong, "rtcSelectText", 453},
        {u"selecttextall", 181, {}, kLong, "rtcSelectTextAll", 454},
        {u"selecttextall", 182, {band}, kLong, "rtcSelectTextAll", 455},
        {u"selecttextline", 183, {}, kInteger, "rtcSelectTextLine", 456},
        {u"selecttextword", 184, {}, kInteger, "rtcSelectTextWord", 457},
        {u"setalignment", 185, {{u"align", tRteAlignment, 0}}, kInteger, "rtcSetAlignment"},
        {u"setparagraphsetting", 186, {{u"whichsetting", kInteger, 0}, lng}, kInteger, "rtcSetParagraphSetting"},
        {u"setspacing", 187, {{u"spacing", kInteger, 0}}, kInteger, "rtcSetSpacing"},
        {u"settextcolor", 188, {{u"color", kLong, 0}}, kInteger, "rtcSetTextColor"},
        {u"settextstyle", 189, {{u"bold", kBoolean, 0}, {u"underlined", kBoolean, 0}, {u"subscript", kBoolean, 0},
                                 {u"superscript", kBoolean, 0}, {u"strikeout", kBoolean, 0}, {u"italic", kBoolean, 0}},
         kInteger, "rtcSetTextStyle"},
        {u"undo", 193, {}, kInteger, "rtcUndo"},
        {u"clearall", 194, {}, kLong, "rtcClearAll", 460},
        {u"selectedtext", 178, {}, kString, "rtcSelectedText"},
        {u"textline", 192, {}, kString, "rtcTextLine"},
        {u"position", 158, from, kInteger, "rtcPosition", 450},
        {u"position", 159, fromTo, kInteger, "rtcPosition", 451},
        {u"copyrtf", 126, {}, kString, "rtcCopyRTF", 442, 271},
        {u"copyrtf", 127, {selected}, kString, "rtcCopyRTF", 443, 272},
        {u"copyrtf", 128, {selected, band}, kString, "rtcCopyRTF", 444, 273},
        {u"pastertf", 156, {rtf}, kLong, "rtcPasteRTF", 448, 275},
        {u"pastertf", 157, {rtf, band}, kLong, "rtcPasteRTF", 449, 276},
        {u"insertdocument", 147, {file, clear}, kInteger, "rtcInsertDocument", 447, 274},
        {u"insertdocument", 148, {file, clear, fileType}, kInteger, "rtcInsertDocument"},
        {u"savedocument", 164, {file}, kInteger, "rtcSaveDocument"},
        {u"savedocument", 165, {file, fileType}, kInteger, "rtcSaveDocument"},
        {u"savedocument", 166, {file, fileType, {u"encoding", tRteEncoding, 0}}, kInteger, "rtcSaveDocument"},
        {u"insertpicture", 149, {file}, kInteger, "rtcInsertPicture"},
        {u"insertpicture", 150, {file, num}, kInteger, "rtcInsertPicture"},
        {u"inputfieldchangedata", 140, {name, {u"data", kString, 0}}, kInteger, "rtcInputFieldChangeData"},
        {u"inputfieldcurrentname", 141, {}, kString, "rtcInputFieldCurrentName"},
        {u"inputfielddeletecurrent", 142, {}, kInteger, "rtcInputFieldDeleteCurrent"},
        {u"inputfieldgetdata", 143, {name}, kString, "rtcInputFieldGetData"},
        {u"inputfieldinsert", 144, {name}, kInteger, "rtcInputFieldInsert"},
        {u"inputfieldlocate", 145, {{u"location", kInteger, 0}}, kString, "rtcInputFieldLocate"},
        {u"inputfieldlocate", 146, {{u"location", kInteger, 0}, name}, kString, "rtcInputFieldLocate"},
        {u"datasource", 130, {{u"rowpane", 0x408A, 0}}, kInteger, "rtcrpShareData"},
        {u"datasource", 131, {{u"datastore", 0x408B, 0}}, kInteger, "rtcrpShareData"},
        {u"datasource", 132, {{u"rowpanechild", 0x409B, 0}}, kInteger, "rtcrpShareData"},
        {u"preview", 160, {{u"previewmode", kBoolean, 0}}, kInteger, "rtcPreview"},
        {u"showheadfoot", 190, {{u"editheaderfooter", kBoolean, 0}}, kInteger, "rtcShowHeadFoot", 458},
        {u"showheadfoot", 191, {{u"editheaderfooter", kBoolean, 0}, {u"both", kBoolean, 0}}, kInteger,
         "rtcShowHeadFoot", 459},
        {u"print", 161, {{u"copies", kInteger, 0}, {u"pagerange", kString, 0}, {u"collate", kBoolean, 0}, cancel},
         kInteger, "rtcPrint"},
        {u"printex", 162, {cancel}, kInteger, "rtcPrintEx"},
    };
    // The order of the table is free, because each line carries its ids and make() sorts the
    // methods of a class at the end. The table itself is grouped by subject, so selectedtext at
    // 178 stands after clearall at 194.
    for (const Rte& m : rows) {
      method(rte, m.name, m.id, m.args, m.ret, m.symbol);
      if (m.onRowpane) method(rowpane, m.name, m.onRowpane, m.args, m.ret, m.symbol);
      if (m.onDataStore) method(store, m.name, m.onDataStore, m.args, m.ret, m.symbol);
    }
    // The attributes' accessors: get_ and set_ with the attribute's name.
    struct Accessor {
      // The script name and the middle part of the handler's name are both given, because they do
      // not always follow from each other: selectstartpos goes with SelectStart and leftmargin
      // with MarginLeft.
      const char16_t* name;
      const char* handler;
      // The ids of the reader and the writer are given separately since they are not always
      // neighbours in that order. hscrollbar has 36 and 37, but selectstartpos reads at 60 and
      // writes at 59, and inputfieldsvisible reads at 58 and writes at 63.
      std::uint16_t get, set, type;
    };
    const Accessor accessors[] = {
        {u"pointer", "Pointer", 34, 35, kString},
        {u"hscrollbar", "HScrollBar", 36, 37, kBoolean},
        {u"vscrollbar", "VScrollBar", 38, 39, kBoolean},
        {u"backcolor", "BackColor", 40, 41, kLong},
        {u"modified", "Modified", 42, 43, kBoolean},
        {u"wordwrap", "WordWrap", 44, 45, kBoolean},
        {u"pictureframe", "PictureFrame", 46, 47, kBoolean},
        {u"returnsvisible", "ReturnsVisible", 48, 49, kBoolean},
        {u"spacesvisible", "SpacesVisible", 50, 51, kBoolean},
        {u"tabsvisible", "TabsVisible", 52, 53, kBoolean},
        {u"controlcharsvisible", "ControlCharsVisible", 54, 55, kBoolean},
        {u"inputfieldbackcolor", "InputFieldBackColor", 56, 57, kLong},
        {u"inputfieldsvisible", "InputFieldsVisible", 58, 63, kBoolean},
        {u"selectstartpos", "SelectStart", 60, 59, kLong},
        {u"selectlength", "SelectLen", 62, 61, kLong},
        {u"inputfieldnamesvisible", "InputFieldNamesVisible", 64, 65, kBoolean},
        {u"rulerbar", "RulerBar", 66, 67, kBoolean},
        {u"tabbar", "TabBar", 68, 69, kBoolean},
        {u"statusbar", "StatusBar", 70, 71, kBoolean},
        {u"toolbar", "ToolBar", 72, 73, kBoolean},
        {u"headerfooter", "HeaderFooter", 74, 75, kBoolean},
        {u"popmenu", "PopMenu", 76, 77, kBoolean},
        {u"undodepth", "UndoDepth", 78, 79, kInteger},
        {u"leftmargin", "MarginLeft", 80, 81, kLong},
        {u"topmargin", "MarginTop", 82, 83, kLong},
        {u"rightmargin", "MarginRight", 84, 85, kLong},
        {u"bottommargin", "MarginBottom", 86, 87, kLong},
        {u"documentname", "DocumentName", 88, 89, kString},
        {u"displayonly", "DisplayOnly", 90, 91, kBoolean},
        {u"paperorientation", "PaperOrientation", 94, 95, kInteger},
        {u"paperwidth", "PaperWidth", 96, 97, kLong},
        {u"paperheight", "PaperHeight", 98, 99, kLong},
    };
    for (const Accessor& a : accessors) {
      // The common part of two handler names. For hscrollbar the rows become get_hscrollbar with
      // rtc_attrHScrollBarGet and set_hscrollbar with rtc_attrHScrollBarSet.
      const std::string h = std::string("rtc_attr") + a.handler;
      // The reader answers the attribute's own type, the writer below takes that type and answers
      // an integer. The joined strings are temporaries that live until the end of the statement,
      // by when the row has been made from them.
      method(rte, (std::u16string(u"get_") + a.name).c_str(), a.get, {}, a.type, (h + "Get").c_str());
      method(rte, (std::u16string(u"set_") + a.name).c_str(), a.set, {{u"value", a.type, 0}}, kInteger, (h + "Set").c_str());
    }
  }

  // Date pickers and month calendars.
  constexpr std::uint16_t kDate = 12, kTime = 13, kDateTime = 14;
  // getvalue and setvalue exist as one datetime and as a date with a time, under neighbouring ids
  // and one handler each. The variables of getvalue have mode 1 and the values of setvalue mode 0;
  // otherwise the lists are equal.
  ClassRow& dtp = row(0x413A);
  method(dtp, u"gettoday", 51, {}, kDate, "fnDTPGetToday");
  method(dtp, u"settoday", 52, {{u"today", kDate, 0}}, kInteger, "fnDTPSetToday");
  method(dtp, u"gettext", 53, {}, kString, "fnDTPGetText");
  method(dtp, u"getvalue", 54, {{u"dtvalue", kDateTime, 1}}, kInteger, "fnDTPGetValue");
  method(dtp, u"getvalue", 55, {{u"dvalue", kDate, 1}, {u"tvalue", kTime, 1}}, kInteger, "fnDTPGetValue");
  method(dtp, u"setvalue", 56, {{u"dtvalue", kDateTime, 0}}, kInteger, "fnDTPSetValue");
  method(dtp, u"setvalue", 57, {{u"dvalue", kDate, 0}, {u"tvalue", kTime, 0}}, kInteger, "fnDTPSetValue");
  method(dtp, u"getcalendar", 58, {}, kLong, "fnDTPGetCalendar");
  method(dtp, u"getdate", 59, {}, kDate, "fnDTPGetDate");
  method(dtp, u"gettime", 60, {}, kTime, "fnDTPGetTime");
  ClassRow& mc = row(0x4136);
  // Two variables for the dates that come back and one plain value for a date that goes in.
  // getselecteddate needs just the first, while the functions that answer a range take both.
  const ArgRow d1{u"d1", kDate, 1}, d2{u"d2", kDate, 1}, day{u"d", kDate, 0};
  method(mc, u"clearbolddates", 34, {}, kInteger, "fnMCClearBoldDates");
  method(mc, u"getdisplayrange", 35, {d1, d2}, kInteger, "fnMCGetDisplayRange");
  method(mc, u"getdisplayrange", 36, {d1, d2, {u"state", kMonCalDisplayState, 0}}, kInteger, "fnMCGetDisplayRange");
  method(mc, u"getdatelimits", 37, {d1, d2}, kInteger, "fnMCGetDateLimits");
  method(mc, u"getselecteddate", 38, {d1}, kInteger, "fnMCGetSelectedDate");
  method(mc, u"getselectedrange", 39, {d1, d2}, kInteger, "fnMCGetSelectedRange");
  method(mc, u"gettoday", 40, {}, kDate, "fnMCGetToday");
  method(mc, u"setbolddate", 41, {day, {u"onoff", kBoolean, 0}}, kInteger, "fnMCSetBoldDate");
  // The repeat argument extends the form at 41 by one value of the moncalrepeattype enumeration.
  // The typed argument keeps the word of that enumeration in the row, unlike arguments that arrive
  // as plain integers.
  method(mc, u"setbolddate", 42, {day, {u"onoff", kBoolean, 0}, {u"repeat", kMonCalRepeatType, 0}}, kInteger,
         "fnMCSetBoldDate");
  method(mc, u"setdatelimits", 43, {{u"min", kDate, 0}, {u"max", kDate, 0}}, kInteger, "fnMCSetDateLimits");
  method(mc, u"setselecteddate", 44, {day}, kInteger, "fnMCSetSelectedDate");
  method(mc, u"setselectedrange", 45, {{u"start", kDate, 0}, {u"end", kDate, 0}}, kInteger, "fnMCSetSelectedRange");
  method(mc, u"settoday", 46, {day}, kInteger, "fnMCSetToday");

  for (std::uint16_t word : {0x40A8, 0x40C3})
    method(row(word), u"selectionrange", 49, {{u"startpos", kInteger, 0}, {u"endpos", kInteger, 0}}, kInteger,
           "fnTRSetSelectionRange");

  // The ink controls; their status enumerations arrive as integers.
  {
    // The ink edit starts at 48 and the ink picture at 50. They descend from the dragged object
    // separately, so overlapping ids such as 50 for cut and for loadink do no harm; only an
    // ancestor's ids matter.
    ClassRow& ie = row(0x4138);
    method(ie, u"clear", 48, {}, kInteger, "fnInkEditClear");
    method(ie, u"copy", 49, {}, kInteger, "fnInkEditCopy");
    method(ie, u"cut", 50, {}, kInteger, "fnInkEditCut");
    method(ie, u"paste", 51, {}, kInteger, "fnInkEditPaste");
    method(ie, u"position", 52, {}, kInteger, "fnInkEditPosition");
    method(ie, u"recognizetext", 53, {}, kInteger, "fnInkEditRecognizeText");
    method(ie, u"replacetext", 54, {{u"text", kString, 0}}, kInteger, "fnInkEditReplaceText");
    method(ie, u"selectedlength", 55, {}, kInteger, "fnInkEditSelectedLength");
    method(ie, u"selectedtext", 56, {}, kString, "fnInkEditSelectedText");
    method(ie, u"selecttext", 57, {{u"start", kUnsignedLong, 0}, {u"length", kUnsignedLong, 0}}, kLong,
           "fnInkEditSelectText");
    method(ie, u"getinkeditstatus", 58, {}, kInteger, "fnInkEditGetStatus");
    method(ie, u"get_modified", 59, {}, kBoolean, "fnInkEditGetModified");
    // The result type 0 marks a method without a result. The reader before it answers a boolean.
    method(ie, u"set_modified", 60, {{u"flag", kBoolean, 0}}, 0, "fnInkEditSetModified");
    ClassRow& ip = row(0x4139);
    // The blob appears twice, once as a value to load from and once as a variable to save into.
    // save and saveink have overloads that differ just in whether the first argument is a file
    // name or that variable, and each kind has its own handler.
    const ArgRow file{u"filename", kString, 0}, data{u"data", kBlob, 0}, out{u"data", kBlob, 1},
        format{u"format", kInteger, 0}, withInk{u"withink", kInteger, 0}, packing{u"compression", kInteger, 0};
    method(ip, u"loadink", 50, {file}, kInteger, "fnInkPictureLoadInk");
    method(ip, u"loadink", 51, {data}, kInteger, "fnInkPictureLoadInkBlob");
    method(ip, u"loadpicture", 52, {data}, kInteger, "fnInkPictureLoadPictureBlob");
    method(ip, u"loadpicture", 53, {file}, kInteger, "fnInkPictureLoadPicture");
    method(ip, u"save", 54, {file, format}, kInteger, "fnInkPictureSave");
    method(ip, u"save", 55, {file, format, withInk}, kInteger, "fnInkPictureSave");
    method(ip, u"save", 56, {out, format}, kInteger, "fnInkPictureSaveBlob");
    method(ip, u"save", 57, {out, format, withInk}, kInteger, "fnInkPictureSaveBlob");
    // Three file forms and three blob forms in the same order of optional arguments, ids 58 to 60
    // and 61 to 63. Adding an option would need a row in both groups.
    method(ip, u"saveink", 58, {file}, kInteger, "fnInkPictureSaveInk");
    method(ip, u"saveink", 59, {file, format}, kInteger, "fnInkPictureSaveInk");
    method(ip, u"saveink", 60, {file, format, packing}, kInteger, "fnInkPictureSaveInk");
    method(ip, u"saveink", 61, {out}, kInteger, "fnInkPictureSaveInkBlob");
    method(ip, u"saveink", 62, {out, format}, kInteger, "fnInkPictureSaveInkBlob");
    method(ip, u"saveink", 63, {out, format, packing}, kInteger, "fnInkPictureSaveInkBlob");
    method(ip, u"resetink", 64, {}, kInteger, "fnInkPictureResetInk");
    method(ip, u"resetpicture", 65, {}, kInteger, "fnInkPictureResetPicture");
    method(ip, u"getinkpicstatus", 66, {}, kInteger, "fnInkPictureGetStatus");
    method(ip, u"getinkfilename", 67, {}, kString, "fnInkPictureGetInkFilename");
  }
}

// The list views and tree views: their item structures, the enumerations
// of their sorts, finds and navigation, and their methods.
using AddRow = std::function<ClassRow&(std::uint16_t, std::u16string, std::uint16_t, Kind)>;
// Adds the types that the list and tree views need and then their methods. The five new rows come
// first because the references to the two views, lv and tv, must be taken after the last row has
// been added.
void view_builtins(std::vector<ClassRow>& rows, const AddRow& add) {
  constexpr std::uint16_t kAny = 8, kAlignment = 0x4001, kListItem = 0x4140, kTreeItem = 0x4141, kSortType = 0x4142,
                          kNavigation = 0x4143, kDirection = 0x4144;
  ClassRow& listItem = add(kListItem, u"listviewitem", 0x4079, Kind::Structure);
  // The attributes of a structure are numbered from 0 in this order, as its ancestor 0x4079
  // declares none. data is of type any and can hold whatever the script attaches to the item.
  listItem.fields = {{u"hasfocus", kBoolean},        {u"selected", kBoolean},
                     {u"cuthighlighted", kBoolean},  {u"drophighlighted", kBoolean},
                     {u"label", kString},            {u"pictureindex", kInteger},
                     {u"overlaypictureindex", kInteger}, {u"statepictureindex", kInteger},
                     {u"itemx", kInteger},           {u"itemy", kInteger},
                     {u"data", kAny}};
  ClassRow& treeItem = add(kTreeItem, u"treeviewitem", 0x4079, Kind::Structure);
  // Similar to the list view's item, but with a handle and a level and without a position. label
  // is number 10 here and number 4 there, so code that works by number cannot treat the two alike.
  treeItem.fields = {{u"hasfocus", kBoolean},       {u"selected", kBoolean},     {u"bold", kBoolean},
                     {u"cuthighlighted", kBoolean}, {u"drophighlighted", kBoolean}, {u"expanded", kBoolean},
                     {u"expandedonce", kBoolean},   {u"children", kBoolean},     {u"itemhandle", kLong},
                     {u"level", kInteger},          {u"label", kString},         {u"pictureindex", kInteger},
                     {u"selectedpictureindex", kInteger}, {u"statepictureindex", kInteger},
                     {u"overlaypictureindex", kInteger},  {u"data", kAny}};
  // Items are assigned to the row that add() has just returned, before another row is added. The
  // values are given explicitly, from 0 for unsorted to 3 for a sort that the script defines.
  add(kSortType, u"grsorttype", kRoot, Kind::Enumeration).items = {
      {u"unsorted", 0}, {u"ascending", 1}, {u"descending", 2}, {u"userdefinedsort", 3}};
  add(kNavigation, u"treenavigation", kRoot, Kind::Enumeration).items = {
      {u"roottreeitem", 0},         {u"nexttreeitem", 1},        {u"previoustreeitem", 2},
      {u"parenttreeitem", 3},       {u"childtreeitem", 4},       {u"firstvisibletreeitem", 5},
      {u"nextvisibletreeitem", 6},  {u"previousvisibletreeitem", 7}, {u"drophighlighttreeitem", 8},
      {u"currenttreeitem", 9}};
  add(kDirection, u"direction", kRoot, Kind::Enumeration).items = {
      {u"directionleft", 0}, {u"directionup", 1}, {u"directionright", 2}, {u"directiondown", 3}, {u"directionall", 4}};

  auto row = [&](std::uint16_t word) -> ClassRow& {
    for (ClassRow& c : rows)
      if (c.word == word) return c;
    throw std::logic_error("no catalogue row " + std::to_string(word));
  };
  auto method = [](ClassRow& c, const char16_t* name, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                   const char* symbol) { c.methods.push_back({name, id, std::move(args), ret, handler(symbol)}); };
  const ArgRow index{u"index", kInteger, 0}, label{u"label", kString, 0}, picture{u"pictureindex", kInteger, 0},
      name{u"picturename", kString, 0}, column{u"column", kInteger, 0}, align{u"alignment", kAlignment, 0},
      width{u"width", kInteger, 0}, sort{u"sorttype", kSortType, 0}, overlay{u"overlayindex", kInteger, 0};
  // The same structure as a value and as a variable. setitem and additem take the first, getitem
  // the second, since it fills in what the script passes.
  const ArgRow item{u"item", kListItem, 0}, itemRef{u"item", kListItem, 1};
  ClassRow& lv = row(0x40AD);
  const char* pictures[] = {"Large", "Small", "State"};
  // Three kinds of picture list with three methods each, ids 62 to 70: large has 62 to 64, small
  // 65 to 67, state 68 to 70. setoverlaypicture follows at 71.
  for (std::uint16_t g = 0; g < 3; ++g) {
    const std::string kind = pictures[g];
    std::u16string lower;
    // The script name needs the kind in lower case and the handler needs it with its capital.
    // Adding 32 turns an ASCII capital into its small letter, so Large becomes large and the first
    // row reads addlargepicture with fnLVAddLargePicture.
    for (char ch : kind) lower += static_cast<char16_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    const auto first = static_cast<std::uint16_t>(62 + 3 * g);
    lv.methods.push_back({u"add" + lower + u"picture", first, {name}, kInteger, handler("fnLVAdd" + kind + "Picture")});
    lv.methods.push_back({u"delete" + lower + u"picture", static_cast<std::uint16_t>(first + 1), {index}, kInteger,
                          handler("fnLVDelete" + kind + "Picture")});
    lv.methods.push_back({u"delete" + lower + u"pictures", static_cast<std::uint16_t>(first + 2), {}, kInteger,
                          handler("fnLVDelete" + kind + "Pictures")});
  }
  method(lv, u"setoverlaypicture", 71, {overlay, {u"imageindex", kInteger, 0}}, kInteger, "fnLVSetOverlayPicture");
  method(lv, u"additem", 72, {label, picture}, kInteger, "fnLVAddItem");
  method(lv, u"additem", 73, {item}, kInteger, "fnLVAddItem");
  method(lv, u"insertitem", 74, {index, label, picture}, kInteger, "fnLVInsertItem");
  method(lv, u"insertitem", 75, {index, item}, kInteger, "fnLVInsertItem");
  method(lv, u"deleteitem", 76, {index}, kInteger, "fnLVDeleteItem");
  method(lv, u"deleteitems", 77, {}, kInteger, "fnLVDeleteItems");
  // getitem and setitem come in pairs of ids: 78 and 79 with a whole item, 80 and 81 with a column
  // in addition, 82 and 83 with a column and only the label. The first two pairs share handlers
  // and the label pair has its own.
  method(lv, u"getitem", 78, {index, itemRef}, kInteger, "fnLVGetItem1");
  method(lv, u"setitem", 79, {index, item}, kInteger, "fnLVSetItem1");
  method(lv, u"getitem", 80, {index, column, itemRef}, kInteger, "fnLVGetItem1");
  method(lv, u"setitem", 81, {index, column, item}, kInteger, "fnLVSetItem1");
  method(lv, u"getitem", 82, {index, column, {u"label", kString, 1}}, kInteger, "fnLVGetItem2");
  method(lv, u"setitem", 83, {index, column, label}, kInteger, "fnLVSetItem2");
  method(lv, u"getitematpointer", 84, {}, kLong, "fnLVGetItemAtPointer");
  method(lv, u"editlabel", 85, {index}, kInteger, "fnLVEditLabel");
  method(lv, u"finditem", 86, {index, label, {u"partial", kBoolean, 0}, {u"wrap", kBoolean, 0}}, kInteger,
         "fnLVFindItem1");
  // Searches by state instead of by label: a direction and four flags. The number of arguments
  // differs from the form at 86, and so does the handler.
  method(lv, u"finditem", 87,
         {index, {u"navigationdirection", kDirection, 0}, {u"focused", kBoolean, 0}, {u"selected", kBoolean, 0},
          {u"cuthighlighted", kBoolean, 0}, {u"drophighlighted", kBoolean, 0}},
         kInteger, "fnLVFindItem2");
  method(lv, u"selectedindex", 88, {}, kInteger, "fnLVSelectedIndex");
  method(lv, u"arrange", 89, {}, kInteger, "fnLVArrange");
  method(lv, u"getorigin", 90, {{u"x", kInteger, 1}, {u"y", kInteger, 1}}, kInteger, "fnLVGetOrigin");
  method(lv, u"sort", 91, {sort}, kInteger, "fnLVSort");
  method(lv, u"sort", 92, {sort, column}, kInteger, "fnLVSort");
  method(lv, u"totalitems", 93, {}, kInteger, "fnLVTotalItems");
  method(lv, u"totalselected", 94, {}, kInteger, "fnLVTotalSelected");
  method(lv, u"addcolumn", 95, {label, align, width}, kInteger, "fnLVAddColumn");
  method(lv, u"insertcolumn", 96, {index, label, align, width}, kInteger, "fnLVInsertColumn");
  method(lv, u"deletecolumn", 97, {index}, kInteger, "fnLVDeleteColumn");
  method(lv, u"deletecolumns", 98, {}, kInteger, "fnLVDeleteColumns");
  // Label, alignment and width are variables here and plain values in setcolumn. The column's
  // index comes first in both.
  method(lv, u"getcolumn", 99, {index, {u"label", kString, 1}, {u"alignment", kAlignment, 1}, {u"width", kInteger, 1}},
         kInteger, "fnLVGetColumn");
  method(lv, u"setcolumn", 100, {index, label, align, width}, kInteger, "fnLVSetColumn");
  method(lv, u"totalcolumns", 101, {}, kInteger, "fnLVTotalColumns");

  const ArgRow handle{u"itemhandle", kLong, 0}, parent{u"handleparent", kLong, 0}, after{u"handleafter", kLong, 0},
      tvItem{u"item", kTreeItem, 0}, tvItemRef{u"item", kTreeItem, 1};
  ClassRow& tv = row(0x40C0);
  method(tv, u"addpicture", 64, {name}, kInteger, "fnTVAddPicture");
  method(tv, u"deletepicture", 65, {index}, kInteger, "fnTVDeletePicture");
  method(tv, u"deletepictures", 66, {}, kInteger, "fnTVDeletePictures");
  method(tv, u"addstatepicture", 67, {name}, kInteger, "fnTVAddStatePicture");
  method(tv, u"deletestatepicture", 68, {index}, kInteger, "fnTVDeleteStatePicture");
  method(tv, u"deletestatepictures", 69, {}, kInteger, "fnTVDeleteStatePictures");
  method(tv, u"setoverlaypicture", 70, {overlay, {u"imageindex", kInteger, 0}}, kInteger, "fnTVSetOverlayPicture");
  method(tv, u"collapseitem", 71, {handle}, kInteger, "fnTVCollapseItem");
  method(tv, u"deleteitem", 72, {handle}, kInteger, "fnTVDeleteItem");
  method(tv, u"editlabel", 73, {handle}, kInteger, "fnTVEditLabel");
  method(tv, u"expanditem", 74, {handle}, kInteger, "fnTVExpandItem");
  method(tv, u"expandall", 75, {handle}, kInteger, "fnTVExpandAll");
  method(tv, u"finditem", 76, {{u"navigationcode", kNavigation, 0}, handle}, kLong, "fnTVFindItem");
  method(tv, u"getitem", 77, {handle, tvItemRef}, kInteger, "fnTVGetItem");
  method(tv, u"getitematpointer", 78, {}, kLong, "fnTVGetItemAtPointer");
  method(tv, u"insertitem", 79, {parent, after, label, picture}, kLong, "fnTVInsertItem");
  method(tv, u"insertitem", 80, {parent, after, tvItem}, kLong, "fnTVInsertItem");
  const std::pair<const char16_t*, const char*> places[] = {
      {u"insertitemfirst", "fnTVInsertItemFirst"}, {u"insertitemlast", "fnTVInsertItemLast"},
      {u"insertitemsort", "fnTVInsertItemSort"}};
  // Three places with two forms each take 81 to 86. For insertitemlast the form with a label is 83
  // and the form with an item 84; selectitem goes on at 87. A fourth place would collide with it.
  std::uint16_t id = 81;
  for (const auto& [n, symbol] : places) {
    // These forms need no handle of the item to insert after, because the place is in the
    // function's name. insertitem at 79 and 80 takes that handle as its second argument.
    method(tv, n, id++, {parent, label, picture}, kLong, symbol);
    method(tv, n, id++, {parent, tvItem}, kLong, symbol);
  }
  method(tv, u"selectitem", 87, {handle}, kInteger, "fnTVSelectItem");
  method(tv, u"setdrophighlight", 88, {handle}, kInteger, "fnTVSetDropHighlight");
  method(tv, u"setfirstvisible", 89, {handle}, kInteger, "fnTVSetFirstVisible");
  method(tv, u"setitem", 90, {handle, tvItem}, kInteger, "fnTVSetItem");
  method(tv, u"setlevelpictures", 91,
         {{u"level", kInteger, 0}, {u"pictureindex", kInteger, 0}, {u"selectedpictureindex", kInteger, 0},
          {u"statepictureindex", kInteger, 0}, {u"overlaypictureindex", kInteger, 0}},
         kInteger, "fnTVSetLevelPictures");
  method(tv, u"sort", 92, {handle, sort}, kInteger, "fnTVSort");
  method(tv, u"sortall", 93, {handle, sort}, kInteger, "fnTVSortAll");
}

// The attributes of the native controls, after the dragged object's (their
// own from 14), in the order the window layer's readers number them. A
// class that extends another's attributes without descending from it
// repeats them; enumerations other than border arrive as integers.
void control_fields(std::vector<ClassRow>& rows) {
  // Sets the attribute lists of rows that must all exist by now, including the group box and the
  // drawing objects that make() adds just before. Assigning to fields replaces what a row had, so
  // a list must be complete.
  auto row = [&](std::uint16_t word) -> ClassRow& {
    for (ClassRow& c : rows)
      if (c.word == word) return c;
    throw std::logic_error("no catalogue row " + std::to_string(word));
  };
  constexpr std::uint16_t tBorder = 0x4005, tDouble = 4;
  using Fields = std::vector<FieldRow>;
  // Takes the first list by value and returns it extended, so the constants below can be combined
  // freely. The order of the operands is the order of the attribute numbers.
  auto join = [](Fields a, const Fields& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Lists that many controls contain. Their place within a control decides the numbers: the eight
  // font attributes are 14 to 21 on a command button and 15 to 22 on an edit, where the
  // input-method attribute stands before them.
  const Fields font = {{u"textsize", kInteger},   {u"weight", kInteger}, {u"fontcharset", kInteger},
                       {u"fontpitch", kInteger},  {u"fontfamily", kInteger}, {u"facename", kString},
                       {u"italic", kBoolean},     {u"underline", kBoolean}};
  const Fields pointer = {{u"pointer", kString}};
  const Fields colours = {{u"textcolor", kLong}, {u"backcolor", kLong}};
  const Fields enabled = {{u"enabled", kBoolean}};
  const Fields text = {{u"text", kString}};
  const Fields ime = {{u"__init_imemode", kInteger}};
  const Fields pictures = {{u"itempictureindex", kInteger, true}, {u"picturename", kString, true},
                           {u"picturewidth", kInteger}, {u"pictureheight", kInteger}, {u"picturemaskcolor", kLong}};
  const Fields button = join(join(join(font, pointer), enabled), text);
  // With 14 as the first number, font takes 14 to 21, pointer 22, enabled 23 and text 24, so
  // cancel is 25, default 26 and flatstyle 27. The picture button repeats these and adds its own
  // from 28 on.
  const Fields command = join(button, {{u"cancel", kBoolean}, {u"default", kBoolean}, {u"flatstyle", kBoolean}});
  row(0x409F).fields = command;
  row(0x40C5).fields = join(command, {{u"originalsize", kBoolean}, {u"picturename", kString},
                                               {u"disabledname", kString}, {u"htextalign", kInteger},
                                               {u"vtextalign", kInteger}, {u"map3dcolors", kBoolean},
                                               {u"kyvtiptext", kString}, {u"textcolor", kLong}, {u"backcolor", kLong}});
  // The same as a button's list with the two colours put in before enabled, which moves text from
  // 24 to 26. Check boxes, radio buttons and static texts build on it, and the edits and the
  // drop-down list put one more attribute in front.
  const Fields labelled = join(join(join(join(font, pointer), colours), enabled), text);
  row(0x409E).fields = join(labelled, {{u"automatic", kBoolean}, {u"checked", kBoolean}, {u"lefttext", kBoolean},
                                                {u"threestate", kBoolean}, {u"thirdstate", kBoolean},
                                                {u"borderstyle", tBorder}, {u"righttoleft", kBoolean}});
  // Like the check box, but checked and automatic are swapped and there is no third state. The
  // order matters because the attributes are read by number: checked is 27 here and 28 on the
  // check box.
  row(0x40B8).fields = join(labelled, {{u"checked", kBoolean}, {u"automatic", kBoolean}, {u"lefttext", kBoolean},
                                                {u"borderstyle", tBorder}, {u"righttoleft", kBoolean}});
  const Fields statictext = join(
      labelled, {{u"alignment", kInteger}, {u"border", kBoolean}, {u"bordercolor", kLong}, {u"fillpattern", kInteger},
                 {u"borderstyle", tBorder}, {u"focusrectangle", kBoolean}, {u"righttoleft", kBoolean},
                 {u"disabledlook", kBoolean}});
  row(0x409D).fields = statictext;
  // The hyperlink repeats the static text's attributes and adds url, because it descends from the
  // dragged object and not from the static text. The picture hyperlink is built in the same way
  // from picture.
  row(0x40BD).fields = join(statictext, {{u"url", kString}});
  const Fields picture = join(
      join(pointer, enabled),
      {{u"originalsize", kBoolean}, {u"picturename", kString}, {u"invert", kBoolean}, {u"border", kBoolean},
       {u"borderstyle", tBorder}, {u"focusrectangle", kBoolean}, {u"map3dcolors", kBoolean}, {u"kyvtiptext", kString}});
  row(0x409C).fields = picture;
  row(0x40C6).fields = join(picture, {{u"url", kString}});
  // Lists: the picture variants descend from them.
  row(0x40A2).fields = join(
      join(ime, labelled),
      {{u"allowedit", kBoolean}, {u"autohscroll", kBoolean}, {u"border", kBoolean}, {u"sorted", kBoolean},
       {u"showlist", kBoolean}, {u"hscrollbar", kBoolean}, {u"vscrollbar", kBoolean}, {u"limit", kInteger},
       {u"item", kString, true}, {u"accelerator", kInteger}, {u"borderstyle", tBorder}, {u"righttoleft", kBoolean}});
  // The picture variants descend from the plain lists, so the attributes that they have in
  // addition are enough here. The same five fields get different numbers: they start at 40 below
  // the drop-down list, which ends at 39, and at 38 below the list box.
  row(0x40A3).fields = pictures;
  row(0x40AA).fields = join(
      join(join(join(font, pointer), colours), enabled),
      {{u"border", kBoolean}, {u"hscrollbar", kBoolean}, {u"vscrollbar", kBoolean}, {u"sorted", kBoolean},
       {u"multiselect", kBoolean}, {u"tabstop", kInteger, true}, {u"item", kString, true}, {u"accelerator", kInteger},
       {u"borderstyle", tBorder}, {u"extendedselect", kBoolean}, {u"disablenoscroll", kBoolean},
       {u"righttoleft", kBoolean}});
  row(0x40AB).fields = pictures;
  // Edits: the edit mask descends from the multi-line edit.
  row(0x40BC).fields = join(
      join(ime, labelled),
      {{u"border", kBoolean}, {u"autohscroll", kBoolean}, {u"password", kBoolean}, {u"textcase", kInteger},
       {u"limit", kInteger}, {u"accelerator", kInteger}, {u"displayonly", kBoolean}, {u"borderstyle", tBorder},
       {u"hideselection", kBoolean}, {u"righttoleft", kBoolean}});
  // The multi-line edit's numbers run from 14 to 42, and the edit mask, its descendant, goes on at
  // 43 with maskdatatype. An attribute added at the end of this list would push the whole of the
  // mask's list up by one.
  row(0x40B1).fields = join(
      join(ime, labelled),
      {{u"border", kBoolean}, {u"hscrollbar", kBoolean}, {u"vscrollbar", kBoolean}, {u"autohscroll", kBoolean},
       {u"autovscroll", kBoolean}, {u"alignment", kInteger}, {u"textcase", kInteger}, {u"limit", kInteger},
       {u"tabstop", kInteger, true}, {u"accelerator", kInteger}, {u"displayonly", kBoolean}, {u"borderstyle", tBorder},
       {u"hideselection", kBoolean}, {u"ignoredefaultbutton", kBoolean}, {u"righttoleft", kBoolean}});
  row(0x40C4).fields = {{u"maskdatatype", kInteger},
                        {u"mask", kString},
                        {u"autoskip", kBoolean},
                        {u"spin", kBoolean},
                        {u"displaydata", kString},
                        {u"increment", tDouble},
                        {u"minmax", kString},
                        {u"usecodetable", kBoolean},
                        {u"dropdowncalendar", kBoolean},
                        {u"dropdownright", kBoolean},
                        {u"calendartextcolor", kLong},
                        {u"calendartitletextcolor", kLong},
                        {u"calendartrailingtextcolor", kLong},
                        {u"calendarbackcolor", kLong},
                        {u"calendartitlebackcolor", kLong},
                        {u"longflags", kLong}};
  // Bars.
  const Fields range = {{u"minposition", kInteger}, {u"maxposition", kInteger}, {u"position", kInteger}};
  // stdheight or stdwidth comes before the range on scroll bars, so minposition is 16 there. Track
  // bars and progress bars have no such attribute and start the range at 15.
  row(0x40A7).fields = join(join(pointer, {{u"stdheight", kInteger}}), range);
  row(0x40C2).fields = join(join(pointer, {{u"stdwidth", kInteger}}), range);
  // The pair's first member is deduced as int from the literal, hence the cast back to a 16-bit
  // word. The two track bars differ just in the enumeration that types their tickmarks attribute.
  for (auto [word, ticks] : {std::pair{0x40A8, kHTickMarks}, {0x40C3, kVTickMarks}})
    row(static_cast<std::uint16_t>(word)).fields =
        join(join(pointer, range), {{u"tickfrequency", kInteger}, {u"pagesize", kInteger}, {u"linesize", kInteger},
                                    {u"slidersize", kInteger}, {u"slider", kBoolean}, {u"tickmarks", ticks}});
  for (std::uint16_t word : {0x40A6, 0x40C1})
    row(word).fields = join(join(pointer, range), {{u"setstep", kInteger}, {u"smoothscroll", kBoolean}});

  // Views, tabs, rich text, calendars and animations.
  auto typed = [](std::initializer_list<std::pair<const char16_t*, std::uint16_t>> list) {
    Fields out;
    for (const auto& [name, type] : list) out.push_back({name, type});
    return out;
  };
  constexpr std::uint16_t B = kBoolean, I = kInteger, L = kLong, S = kString;
  // The part that list and tree views have in common, numbers 14 to 26, with framed following as
  // 27 to 29. Their own attributes start at 30 on both.
  const Fields viewHead = join(join(join(join(ime, font), pointer), colours), enabled);
  const Fields framed = typed({{u"border", B}, {u"accelerator", I}, {u"borderstyle", tBorder}});
  const Fields images = {{u"picturename", S, true}, {u"picturewidth", I}, {u"pictureheight", I}, {u"picturemaskcolor", L}};
  // Makes a named copy of the four picture attributes, keeping type and array flag. For large the
  // names become largepicturename, largepicturewidth, largepictureheight and
  // largepicturemaskcolor.
  auto images_of = [&](const char16_t* prefix) {
    Fields out;
    for (const FieldRow& f : images) out.push_back({prefix + f.name, f.type, f.array});
    return out;
  };
  // After the 21 own attributes, 30 to 50, come item and itempictureindex as 51 and 52, then the
  // picture groups large at 53, small at 57 and state at 61, and last the two direction flags at
  // 65 and 66. The order of the groups is the order in which view_builtins() numbers their
  // methods.
  row(0x40AD).fields = join(
      join(join(join(join(join(viewHead, framed),
                          typed({{u"autoarrange", B}, {u"buttonheader", B}, {u"deleteitems", B}, {u"editlabels", B},
                                 {u"extendedselect", B}, {u"fixedlocations", B}, {u"showheader", B}, {u"labelwrap", B},
                                 {u"scrolling", B}, {u"hideselection", B}, {u"checkboxes", B}, {u"trackselect", B},
                                 {u"oneclickactivate", B}, {u"twoclickactivate", B}, {u"gridlines", B},
                                 {u"headerdragdrop", B}, {u"fullrowselect", B}, {u"underlinecold", B},
                                 {u"underlinehot", B}, {u"sorttype", I}, {u"view", kListViewView}})),
                     {{u"item", S, true}, {u"itempictureindex", I, true}}),
                images_of(u"large")),
           join(images_of(u"small"), images_of(u"state"))),
      typed({{u"righttoleft", B}, {u"layoutrtl", B}}));
  // The tree view has one plain picture group without a prefix, 44 to 47, and a state group, 48 to
  // 51. Its own attributes are 14 in number, so the groups start earlier than on the list view.
  row(0x40C0).fields = join(
      join(join(join(viewHead, framed),
                typed({{u"indent", I}, {u"editlabels", B}, {u"deleteitems", B}, {u"hasbuttons", B}, {u"haslines", B},
                       {u"linesatroot", B}, {u"disabledragdrop", B}, {u"hideselection", B}, {u"tooltips", B},
                       {u"checkboxes", B}, {u"trackselect", B}, {u"fullrowselect", B}, {u"singleexpand", B},
                       {u"sorttype", I}})),
           join(images, images_of(u"state"))),
      typed({{u"righttoleft", B}, {u"layoutrtl", B}}));
  // A menu item from 3, after the graphic object's three: its items (the
  // menus it opens), its toolbar button and its look; the cascading item
  // adds its drop-down. The kinds and styles arrive as integers.
  row(0x40AF).fields = {{u"text", S},
                        {u"enabled", B},
                        {u"checked", B},
                        {u"default", B},
                        {u"shortcut", I},
                        {u"item", 0x40AF, true},
                        {u"parentwindow", 0x4085},
                        {u"microhelp", S},
                        {u"toolbaritemvisible", B},
                        {u"toolbaritemname", S},
                        {u"toolbaritemdownname", S},
                        {u"toolbaritemtext", S},
                        {u"toolbaritembarindex", I},
                        {u"toolbaritemorder", I},
                        {u"toolbaritemspace", I},
                        {u"toolbaritemdown", B},
                        {u"shifttoright", B},
                        {u"mergeoption", I},
                        {u"menuitemtype", I},
                        {u"menuimage", S},
                        {u"menustyle", I},
                        {u"textcolor", L},
                        {u"backcolor", L},
                        {u"highlightcolor", L},
                        {u"textsize", I},
                        {u"weight", I},
                        {u"fontcharset", I},
                        {u"fontpitch", I},
                        {u"fontfamily", I},
                        {u"facename", S},
                        {u"italic", B},
                        {u"underline", B},
                        {u"menutitletext", S},
                        {u"titlebackcolor", L},
                        {u"bitmapbackcolor", L},
                        {u"menutitles", B},
                        {u"menubitmaps", B},
                        {u"menuanimation", B},
                        {u"titlegradient", B},
                        {u"toolbarstyle", I},
                        {u"toolbarbackcolor", L},
                        {u"toolbarhighlightcolor", L},
                        {u"toolbartextcolor", L},
                        {u"toolbaranimation", B},
                        {u"toolbargradient", B},
                        {u"bitmapgradient", B}};
  // A menu's 46 attributes take 3 to 48, so the cascading item's three are 49 to 51. They are
  // found through the ancestor 0x40AF, whose list is not repeated here.
  row(0x40B0).fields = {{u"dropdown", B}, {u"columns", I}, {u"currentitem", I}};
  // The tab puts enabled and its array of pages first, as 14 and 15, and the font after them as 16
  // to 23. The pages are typed as user objects, 0x4080.
  row(0x40BE).fields = join(
      join(join(join({{u"enabled", B}, {u"control", 0x4080, true}}, font), pointer), {{u"backcolor", L}}),
      typed({{u"fixedwidth", B}, {u"multiline", B}, {u"raggedright", B}, {u"focusonbuttondown", B}, {u"kyvtips", B},
             {u"showtext", B}, {u"showpicture", B}, {u"boldselectedtext", B}, {u"perpendiculartext", B},
             {u"pictureonright", B}, {u"createondemand", B}, {u"tabposition", I}, {u"alignment", I},
             {u"selectedtab", I}}));
  // Most names carry init_ because the live values of these attributes are reached through the
  // get_ and set_ accessor methods declared in control_builtins(). An attribute that has no such
  // pair there, such as enabled or border, keeps its plain name.
  row(0x40BA).fields = join(
      font, typed({{u"init_pointer", S},          {u"init_hscrollbar", B},      {u"init_vscrollbar", B},
                   {u"init_backcolor", L},        {u"init_modified", B},        {u"init_wordwrap", B},
                   {u"init_pictureframe", B},     {u"init_returnsvisible", B},  {u"init_spacesvisible", B},
                   {u"init_tabsvisible", B},      {u"init_inputfieldbackcolor", L}, {u"init_inputfieldsvisible", B},
                   {u"init_inputfieldnamesvisible", B}, {u"init_rulerbar", B}, {u"init_tabbar", B},
                   {u"init_toolbar", B},          {u"init_headerfooter", B},    {u"init_popmenu", B},
                   {u"init_undodepth", I},        {u"init_leftmargin", L},      {u"init_topmargin", L},
                   {u"init_rightmargin", L},      {u"init_bottommargin", L},    {u"init_documentname", S},
                   {u"init_displayonly", B},      {u"__init_imemode", I},       {u"enabled", B},
                   {u"border", B},                {u"accelerator", I},          {u"borderstyle", tBorder},
                   {u"resizable", B}}));
  // textcolor and backcolor are listed with the calendar's further colours and not taken from the
  // shared pair, since they stand apart from each other in this order.
  row(0x4136).fields = join(
      join(join(font, pointer), enabled),
      typed({{u"textcolor", L}, {u"titletextcolor", L}, {u"trailingtextcolor", L}, {u"backcolor", L},
             {u"monthbackcolor", L}, {u"titlebackcolor", L}, {u"firstdayofweek", I}, {u"maxselectcount", I},
             {u"scrollrate", I}, {u"todaysection", B}, {u"todaycircle", B}, {u"weeknumbers", B}, {u"border", B},
             {u"borderstyle", tBorder}, {u"autosize", B}, {u"righttoleft", B}, {u"accelerator", I}}));
  row(0x4137).fields = join(join(pointer, enabled),
                            typed({{u"originalsize", B}, {u"border", B}, {u"borderstyle", tBorder},
                                   {u"kyvtiptext", S}, {u"animationname", S}, {u"autoplay", B}, {u"transparent", B}}));

  // OLE controls: the shared attributes, then each class's own.
  constexpr std::uint16_t kOmObject = 0x4092, kOmStorage = 0x4093, kDateTime = 14;
  const Fields ole = typed({{u"anchor", L}, {u"object", kOmObject}, {u"enabled", B}, {u"border", B},
                            {u"borderstyle", tBorder}, {u"backcolor", L}, {u"pointer", S}, {u"focusrectangle", B},
                            {u"isdragtarget", B}, {u"binarykey", S}, {u"binaryindex", I}, {u"displayname", S}});
  // Twelve attributes at the common OLE level, 14 to 25. Both OLE controls inherit them, so their
  // own lists below start at 26: resizable on the OLE control and default on the custom control.
  row(kOleControls).fields = ole;
  row(0x40B6).fields = typed({{u"resizable", B}, {u"parentstorage", kOmStorage}, {u"activation", I},
                              {u"displaytype", I}, {u"contentsallowed", I}, {u"linkupdateoptions", I},
                              {u"sizemode", I}});
  // The custom control has its font and text colour in its own list, 28 to 36, because the common
  // level offers only the background colour.
  row(0x40B7).fields = join(join(typed({{u"default", B}, {u"cancel", B}}), font), typed({{u"textcolor", L}, {u"alignment", I}}));
  // The date picker names its own font attributes and its calendar's.
  row(0x413A).fields = typed({{u"accelerator", I},
                              {u"pointer", S},
                              {u"border", B},
                              {u"borderstyle", tBorder},
                              {u"enabled", B},
                              {u"allowedit", B},
                              {u"showupdown", B},
                              {u"dropdownright", B},
                              {u"format", I},
                              {u"customformat", S},
                              {u"maxdate", kDateTime},
                              {u"mindate", kDateTime},
                              {u"value", kDateTime},
                              {u"textsize", I},
                              {u"fontweight", I},
                              {u"fontcharset", I},
                              {u"fontpitch", I},
                              {u"fontfamily", I},
                              {u"facename", S},
                              {u"italic", B},
                              {u"underline", B},
                              {u"calendartextsize", I},
                              {u"calendarfontweight", I},
                              {u"calendarfontcharset", I},
                              {u"calendarfontpitch", I},
                              {u"calendarfontfamily", I},
                              {u"calendarfontname", S},
                              {u"calendaritalic", B},
                              {u"calendarunderline", B},
                              {u"calendartextcolor", L},
                              {u"calendartitletextcolor", L},
                              {u"calendartrailingtextcolor", L},
                              {u"calendarbackcolor", L},
                              {u"calendartitlebackcolor", L},
                              {u"firstdayofweek", I},
                              {u"todaysection", B},
                              {u"todaycircle", B},
                              {u"weeknumbers", B},
                              {u"righttoleft", B},
                              {u"valueset", B}});
  // The ink controls.
  row(0x4138).fields = join(
      join(typed({{u"alignment", I},      {u"backcolor", L},       {u"border", B},          {u"borderstyle", tBorder},
                  {u"displayonly", B},    {u"enabled", B},         {u"factoid", S},         {u"hscrollbar", B},
                  {u"righttoleft", B},    {u"ignorepressure", B},  {u"inkantialiased", B},  {u"inkcolor", L},
                  {u"inkheight", L},      {u"inkmode", I},         {u"inktransparency", L}, {u"inkwidth", L},
                  {u"insertastext", B},   {u"limit", L},           {u"pointer", S},         {u"pentip", I},
                  {u"recognitiontimer", L}, {u"textcolor", L},     {u"text", S}}),
           font),
      typed({{u"usemouseforinput", B}, {u"vscrollbar", B}}));
  row(0x4139).fields =
      typed({{u"autoerase", B},      {u"backcolor", L},        {u"border", B},         {u"borderstyle", tBorder},
             {u"collectionmode", I}, {u"dynamicrendering", B}, {u"editmode", I},       {u"erasermode", I},
             {u"eraserwidth", L},    {u"enabled", B},          {u"highcontrastink", B}, {u"ignorepressure", B},
             {u"inkantialiased", B}, {u"inkcolor", L},         {u"inkheight", L},      {u"inktransparency", L},
             {u"inkwidth", L},       {u"inkenabled", B},       {u"marginx", L},        {u"marginy", L},
             {u"pointer", S},        {u"pentip", I},           {u"picturefilename", S}, {u"picturesizemode", I},
             {u"kyvtiptext", S}});
  // The graph control; its display attributes and axes are objects of
  // their own.
  constexpr std::uint16_t kObject = 0x4077;
  // Titles, axes and the legend point to separate objects typed with the root class, for instance
  // titledispattr as 25 and series as 30. What hangs below them is not declared in this row.
  row(0x40A4).fields =
      typed({{u"pointer", S},        {u"enabled", B},      {u"border", B},         {u"graphtype", I},
             {u"render3d", B},       {u"textcolor", L},    {u"backcolor", L},      {u"shadecolor", L},
             {u"overlappercent", I}, {u"spacing", I},      {u"title", S},          {u"titledispattr", kObject},
             {u"elevation", I},      {u"rotation", I},     {u"perspective", I},    {u"depth", I},
             {u"series", kObject},   {u"category", kObject}, {u"values", kObject}, {u"legend", I},
             {u"legenddispattr", kObject}, {u"borderstyle", tBorder}, {u"focusrectangle", B}, {u"plotnulldata", B},
             {u"seriessort", I},     {u"categorysort", I}, {u"piedispattr", kObject}});
  row(0x40A5).fields = join(join(join(join(font, pointer), colours), enabled),
                            typed({{u"text", S}, {u"borderstyle", tBorder}, {u"righttoleft", B}}));
  // The drawing objects (graphic objects, their attributes from 3) and the
  // MDI client.
  const Fields lines = typed({{u"linecolor", L}, {u"linestyle", I}, {u"linethickness", I}});
  // The shape's interior and place follow the line's three attributes. As graphic objects these
  // start at 3: linecolor is 3, fillcolor 6, x 8 and height 11, and the round rectangle's corners
  // are 12 and 13.
  const Fields box = join(lines, typed({{u"fillcolor", L}, {u"fillpattern", I}, {u"x", I}, {u"y", I},
                                        {u"width", I}, {u"height", I}}));
  // A line has end points and no box, so it takes just the three line attributes and then beginx
  // at 6. Number 6 is fillcolor on the other shapes, and code that reads attributes by number must
  // know which shape it has.
  row(0x40A9).fields = join(lines, typed({{u"beginx", I}, {u"beginy", I}, {u"endx", I}, {u"endy", I}}));
  row(0x40B2).fields = box;
  row(0x40B9).fields = box;
  row(0x40BB).fields = join(box, typed({{u"cornerheight", I}, {u"cornerwidth", I}}));
  row(0x40AE).fields = typed({{u"x", I}, {u"y", I}, {u"width", I}, {u"height", I}, {u"backcolor", L},
                              {u"microhelpheight", I}, {u"bringtotop", B}});

  // User objects, Rowpane controls and data stores; the kinds and the
  // toolbar activation arrive as integers.
  const Fields units = {{u"unitsperline", kInteger}, {u"linesperpage", kInteger}, {u"unitspercolumn", kInteger},
                        {u"columnsperpage", kInteger}};
  // The four layout units stand between the first twelve attributes and the tab page ones: enabled
  // to style are 14 to 25, the units 26 to 29, and borderstyle is 30. control is an array of
  // dragged objects, so any control can be in it.
  row(0x4080).fields = join(
      join({{u"enabled", kBoolean}, {u"hscrollbar", kBoolean}, {u"vscrollbar", kBoolean}, {u"border", kBoolean},
            {u"objecttype", kInteger}, {u"control", kDragObject, true}, {u"backcolor", kLong}, {u"pointer", kString},
            {u"classname", kString}, {u"libraryname", kString}, {u"text", kString}, {u"style", kLong}},
           units),
      {{u"borderstyle", tBorder}, {u"tabtextcolor", kLong}, {u"tabbackcolor", kLong}, {u"picturename", kString},
       {u"picturemaskcolor", kLong}, {u"kyvtiptext", kString}});
  // object, number 30, has the class rpobject, 0x40A0, the script's way into the report.
  // dataobject, number 17, is just the name of the definition as a string.
  row(0x408A).fields = {{u"enabled", kBoolean},     {u"titlebar", kBoolean},   {u"title", kString},
                        {u"dataobject", kString},   {u"richtexttoolbaractivation", kInteger},
                        {u"controlmenu", kBoolean}, {u"minbox", kBoolean},     {u"maxbox", kBoolean},
                        {u"hscrollbar", kBoolean},  {u"vscrollbar", kBoolean}, {u"resizable", kBoolean},
                        {u"border", kBoolean},      {u"icon", kString},        {u"hsplitscroll", kBoolean},
                        {u"livescroll", kBoolean},  {u"borderstyle", tBorder}, {u"object", 0x40A0},
                        {u"righttoleft", kBoolean}};
  // The data store descends from the root, which has no attributes, so these are 0, 1 and 2. The
  // report object is 2 here and 30 on the control.
  row(0x408B).fields = {{u"proxyname", kString}, {u"dataobject", kString}, {u"object", 0x40A0}};
  // The application object's attributes, from 0.
  row(0x4081).fields = {{u"appname", kString},           {u"toolbartext", kBoolean},      {u"toolbartips", kBoolean},
                        {u"toolbarframetitle", kString}, {u"toolbarsheettitle", kString}, {u"toolbarpopmenutext", kString},
                        {u"toolbarusercontrol", kBoolean}, {u"microhelpdefault", kString}, {u"rpmessagetitle", kString},
                        {u"ddetimeout", kInteger},       {u"displayname", kString},       {u"righttoleft", kBoolean},
                        {u"freedblibraries", kBoolean}};
}

// The DDE functions: global functions and the window's methods, by their
// ids. Items of StartServerDDE beyond its topic arrive as further strings.
void dde_builtins(std::vector<ClassRow>& rows) {
  auto row = [&](std::uint16_t word) -> ClassRow& {
    for (ClassRow& c : rows)
      if (c.word == word) return c;
    throw std::logic_error("no catalogue row " + std::to_string(word));
  };
  constexpr std::uint16_t tWindow = 0x4085;
  ClassRow& sys = row(0x40D0);
  ClassRow& win = row(tWindow);
  const ArgRow w{u"windowname", tWindow, 0}, app{u"applname", kString, 0}, topic{u"topicname", kString, 0},
      item{u"itemname", kString, 0}, data{u"data", kString, 0}, ref{u"target", kString, 1},
      channel{u"handle", kLong, 0}, handle{u"windowhandle", kLong, 0}, ansi{u"bansi", kBoolean, 0},
      command{u"command", kString, 0}, value{u"value", kString, 0};
  // Two helpers that differ in the class they append to: g adds a global function to the system's
  // class and m a method to the window. The script names repeat, but handlers and ids do not:
  // setdatadde is 306 with fnSetDataDDE and 120 with fnwSetDataDDE.
  auto g = [&](const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret, const char* symbol) {
    sys.methods.push_back({n, id, std::move(args), ret, handler(symbol)});
  };
  auto m = [&](const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret, const char* symbol) {
    win.methods.push_back({n, id, std::move(args), ret, handler(symbol)});
  };
  g(u"startserverdde", 334, {app, topic}, kInteger, "fnStartServerDDE");
  // The global form can name a window as its first argument and takes two ids for that. The
  // window's own method at 122 leaves the argument out, since the window is the object it is
  // called on.
  g(u"startserverdde", 335, {w, app, topic}, kInteger, "fnStartServerDDE");
  g(u"stopserverdde", 337, {app, topic}, kInteger, "fnStopServerDDE");
  g(u"stopserverdde", 338, {w, app, topic}, kInteger, "fnStopServerDDE");
  g(u"respondremote", 292, {{u"boolean", kBoolean, 0}}, kInteger, "fnRespondRemote");
  g(u"getcommanddde", 88, {{u"string", kString, 1}}, kInteger, "fnGetCommandDDE");
  g(u"getcommandddeorigin", 89, {{u"applstring", kString, 1}}, kInteger, "fnGetCommandDDEOrigin");
  g(u"getdatadde", 91, {{u"string", kString, 1}}, kInteger, "fnGetDataDDE");
  const std::vector<ArgRow> origin{{u"applstring", kString, 1}, {u"topicstring", kString, 1}, {u"itemstring", kString, 1}};
  g(u"getdataddeorigin", 92, origin, kInteger, "fnGetDataDDEOrigin");
  g(u"setdatadde", 306, {data}, kInteger, "fnSetDataDDE");
  g(u"setdatadde", 307, {data, app, topic, item}, kInteger, "fnSetDataDDE");
  g(u"openchannel", 191, {app, topic}, kLong, "fnOpenChannel");
  g(u"openchannel", 192, {app, topic, handle}, kLong, "fnOpenChannel");
  g(u"closechannel", 27, {channel}, kInteger, "fnCloseChannel");
  g(u"closechannel", 28, {channel, handle}, kInteger, "fnCloseChannel");
  g(u"execremote", 47, {command, channel}, kInteger, "fnExecRemote");
  g(u"execremote", 48, {command, channel, handle}, kInteger, "fnExecRemote");
  g(u"execremote", 49, {command, app, topic}, kInteger, "fnExecRemote");
  // GetRemote and SetRemote: by channel, by name, by channel and window,
  // then each with the ANSI flag.
  const std::vector<std::vector<ArgRow>> remote = {{channel},         {app, topic},         {channel, handle},
                                                   {channel, ansi},   {app, topic, ansi},   {channel, handle, ansi}};
  // Twelve rows in two runs: getremote 116 to 121 and setremote 312 to 317. Index 4 is by
  // application and topic with the flag, so it gives 120 and 316, with item and target or item and
  // value in front.
  for (std::uint16_t i = 0; i < 6; ++i) {
    std::vector<ArgRow> get{item, ref}, set{item, value};
    get.insert(get.end(), remote[i].begin(), remote[i].end());
    set.insert(set.end(), remote[i].begin(), remote[i].end());
    g(u"getremote", static_cast<std::uint16_t>(116 + i), get, kInteger, "fnGetRemote");
    g(u"setremote", static_cast<std::uint16_t>(312 + i), set, kInteger, "fnSetRemote");
  }
  g(u"starthotlink", 332, {item, app, topic}, kInteger, "fnStartHotLink");
  g(u"starthotlink", 333, {item, app, topic, ansi}, kInteger, "fnStartHotLink");
  g(u"stophotlink", 336, {item, app, topic}, kInteger, "fnStopHotLink");

  m(u"startserverdde", 122, {app, topic}, kInteger, "fnwStartServerDDE");
  m(u"stopserverdde", 123, {app, topic}, kInteger, "fnwStopServerDDE");
  m(u"respondremote", 110, {{u"boolean", kBoolean, 0}}, kInteger, "fnwRespondRemote");
  m(u"getcommanddde", 118, {{u"string", kString, 1}}, kInteger, "fnwGetCommandDDE");
  m(u"getcommandddeorigin", 119, {{u"applstring", kString, 1}}, kInteger, "fnwGetCommandDDEOrigin");
  m(u"getdatadde", 103, {{u"string", kString, 1}}, kInteger, "fnwGetDataDDE");
  m(u"getdataddeorigin", 104, origin, kInteger, "fnwGetDataDDEOrigin");
  m(u"setdatadde", 120, {data}, kInteger, "fnwSetDataDDE");
  m(u"setdatadde", 121, {data, app, topic, item}, kInteger, "fnwSetDataDDE");
  m(u"openchannel", 109, {app, topic}, kLong, "fnwOpenChannel");
  m(u"closechannel", 100, {channel}, kInteger, "fnwCloseChannel");
  m(u"execremote", 101, {command, channel}, kInteger, "fnwExecRemote");
  m(u"execremote", 102, {command, app, topic}, kInteger, "fnwExecRemote");
  const std::vector<std::vector<ArgRow>> own = {{channel}, {app, topic}, {channel, ansi}, {app, topic, ansi}};
  // The window's variants have no window handle to pass, so there are four forms instead of six:
  // getremote 105 to 108 and setremote 111 to 114. Index 2 is the channel with the flag, ids 107
  // and 113.
  for (std::uint16_t i = 0; i < 4; ++i) {
    std::vector<ArgRow> get{item, ref}, set{item, value};
    get.insert(get.end(), own[i].begin(), own[i].end());
    set.insert(set.end(), own[i].begin(), own[i].end());
    m(u"getremote", static_cast<std::uint16_t>(105 + i), get, kInteger, "fnwGetRemote");
    m(u"setremote", static_cast<std::uint16_t>(111 + i), set, kInteger, "fnwSetRemote");
  }
  m(u"starthotlink", 115, {item, app, topic}, kInteger, "fnwStartHotLink");
  m(u"starthotlink", 116, {item, app, topic, ansi}, kInteger, "fnwStartHotLink");
  m(u"stophotlink", 117, {item, app, topic}, kInteger, "fnwStopHotLink");
}

// The window built-ins: opening and closing windows and sheets (global
// functions), the window's MDI, menu, user-object, toolbar and geometry
// methods, the user object's and the tab's own, the levels of the control
// tree and the picture's. All of them are declared at their ids.
void window_builtins(std::vector<ClassRow>& rows) {
  auto row = [&](std::uint16_t word) -> ClassRow& {
    for (ClassRow& c : rows)
      if (c.word == word) return c;
    throw std::logic_error("no catalogue row " + std::to_string(word));
  };
  constexpr std::uint16_t tDouble = 4, tWindow = 0x4085, tObject = 0x4077, tUser = 0x4080;
  const ArgRow win{u"windowvar", tWindow, 1}, cls{u"windowtype", kString, 0}, parent{u"parent", tWindow, 0},
      frame{u"mdiframe", tWindow, 0}, position{u"position", kInteger, 0}, arrange{u"arrangeopen", kInteger, 0};
  // The parameter of the with-parameter functions can be a string, a double or an object. The
  // loops below go through the three in this order, so the order is part of the ids.
  const ArgRow parms[] = {{u"parameter", kString, 0}, {u"parameter", tDouble, 0}, {u"parameter", tObject, 0}};
  ClassRow& sys = row(0x40D0);
  // All functions that go through this helper answer an integer. getfocus and handle answer an
  // object and a long, so they are pushed directly further down.
  auto global = [&](const char16_t* name, std::uint16_t id, std::vector<ArgRow> args, const char* symbol) {
    sys.methods.push_back({name, id, std::move(args), kInteger, handler(symbol)});
  };
  global(u"open", 187, {win}, "fnOpenWnd");
  global(u"open", 188, {win, cls}, "fnOpenWnd");
  global(u"open", 189, {win, parent}, "fnOpenWnd");
  global(u"open", 190, {win, cls, parent}, "fnOpenWnd");
  std::uint16_t id = 217;
  // Three parameter types and four tails make ids 217 to 228. The double with a parent window and
  // no class name is 217 + 1 * 4 + 2 = 223.
  for (const ArgRow& p : parms) {
    for (const std::vector<ArgRow>& tail : {std::vector<ArgRow>{}, {cls}, {parent}, {cls, parent}}) {
      std::vector<ArgRow> args{win, p};
      args.insert(args.end(), tail.begin(), tail.end());
      global(u"openwithparm", id++, std::move(args), "fnOpenWithParm");
    }
  }
  // The window frame is required for a sheet, position and arrangement are optional in that order,
  // and the second half repeats the forms with a class name before the frame.
  const std::vector<std::vector<ArgRow>> sheetForms = {{frame},      {frame, position},      {frame, position, arrange},
                                                       {cls, frame}, {cls, frame, position}, {cls, frame, position, arrange}};
  id = 193;
  // Ids 193 to 198, directly before the forms with a parameter. The variable for the new window
  // comes first in each of them.
  for (const std::vector<ArgRow>& tail : sheetForms) {
    std::vector<ArgRow> args{win};
    args.insert(args.end(), tail.begin(), tail.end());
    global(u"opensheet", id++, std::move(args), "fnOpenSheet");
  }
  id = 199;
  // Three parameter types by six forms make 199 to 216, so the next id is 217, where openwithparm
  // begins. An object with a class name and a frame is 199 + 2 * 6 + 3 = 214.
  for (const ArgRow& p : parms) {
    for (const std::vector<ArgRow>& tail : sheetForms) {
      std::vector<ArgRow> args{win, p};
      args.insert(args.end(), tail.begin(), tail.end());
      global(u"opensheetwithparm", id++, std::move(args), "fnOpenSheetWithParm");
    }
  }
  const ArgRow window{u"windowname", tWindow, 0};
  global(u"close", 23, {window}, "fnCloseWnd");
  id = 24;
  // Only the type of each entry is used; the argument gets the name returnvalue. The ids are 24 to
  // 26, and closechannel, added by dde_builtins(), follows at 27.
  for (const ArgRow& p : parms) global(u"closewithreturn", id++, {window, {u"returnvalue", p.type, 0}}, "fnCloseWithReturn");
  sys.methods.push_back({u"getfocus", 114, {}, tObject, handler("fnGetFocus")});
  sys.methods.push_back({u"handle", 122, {{u"objectname", tObject, 0}}, kLong, handler("fnHandle")});
  sys.methods.push_back({u"handle", 123, {{u"objectname", tObject, 0}, {u"previous", kBoolean, 0}}, kLong, handler("fnHandle")});

  // A declared method's routine number is its id: a class made from a
  // system class numbers its own routines after the highest of them.
  auto method = [&](std::uint16_t word, const char16_t* name, std::uint16_t id, std::vector<ArgRow> args,
                    std::uint16_t ret, const char* symbol) {
    row(word).methods.push_back({name, id, std::move(args), ret, handler(symbol)});
  };
  constexpr std::uint16_t tMenu = 0x40AF, tAlignment = 0x4065, tJob = kLong;
  const ArgRow x{u"x", kInteger, 0}, y{u"y", kInteger, 0}, width{u"width", kInteger, 0}, height{u"height", kInteger, 0},
      index{u"toolbarindex", kInteger, 0}, job{u"printjob", tJob, 0};
  // The geometry, focus, stacking and printing methods that windows and
  // controls share (a window repeats them at ids of its own).
  auto geometry = [&](std::uint16_t word, std::uint16_t pointer, std::uint16_t print, std::uint16_t focus,
                      std::uint16_t position, std::uint16_t redraw) {
    method(word, u"pointerx", pointer, {}, kInteger, "fnPointerX");
    method(word, u"pointery", static_cast<std::uint16_t>(pointer + 1), {}, kInteger, "fnPointerY");
    method(word, u"print", print, {job, x, y}, kInteger, "fnPrint");
    method(word, u"print", static_cast<std::uint16_t>(print + 1), {job, x, y, width, height}, kInteger, "fnPrint");
    method(word, u"setfocus", focus, {}, kInteger, "fnSetFocus");
    // The stacking position: 0 top, 1 bottom, 2 behind the object, -1 and
    // -2 top-most and not top-most.
    const ArgRow where{u"position", kInteger, 0};
    method(word, u"setposition", position, {where}, kInteger, "fnSetPosition");
    method(word, u"setposition", static_cast<std::uint16_t>(position + 1), {where, {u"precedingobject", tObject, 0}},
           kInteger, "fnSetPosition");
    method(word, u"setredraw", redraw, {{u"redraw", kBoolean, 0}}, kInteger, "fnSetRedraw");
  };
  // Opening user objects on a window or a user object: the variable, then
  // a class name and a position, each optional; with a parameter after the
  // variable.
  auto user_objects = [&](std::uint16_t word, std::uint16_t close, std::uint16_t open) {
    // The variable is passed by reference because the function creates the object and stores it
    // there. It is typed as a user object, so a variable of a descendant fits.
    const ArgRow var{u"objectvar", tUser, 1}, type{u"objecttype", kString, 0};
    method(word, u"closeuserobject", close, {{u"objectname", tUser, 0}}, kInteger, "fnCloseUserObject");
    const std::vector<std::vector<ArgRow>> tails = {{}, {x, y}, {type}, {type, x, y}};
    std::uint16_t id = open;
    for (const std::vector<ArgRow>& tail : tails) {
      std::vector<ArgRow> args{var};
      args.insert(args.end(), tail.begin(), tail.end());
      method(word, u"openuserobject", id++, std::move(args), kInteger, "fnOpenUserObject");
    }
    // After the four plain forms come twelve with a parameter. On the window the run starts at 64:
    // plain forms 64 to 67, a string parameter 68 to 71, a double 72 to 75, an object 76 to 79. On
    // the user object it starts at 50 and ends at 65.
    for (const ArgRow& p : parms) {
      for (const std::vector<ArgRow>& tail : tails) {
        std::vector<ArgRow> args{var, p};
        args.insert(args.end(), tail.begin(), tail.end());
        method(word, u"openuserobjectwithparm", id++, std::move(args), kInteger, "fnOpenUserObjectWithParm");
      }
    }
  };

  // The window: MDI sheets and menus, user objects, geometry, toolbars and
  // the work space.
  method(tWindow, u"arrangesheets", 51, {{u"arrangement", kArrangeTypes, 0}}, kInteger, "fnArrangeSheets");
  const ArgRow menu{u"menuname", tMenu, 1};
  method(tWindow, u"changemenu", 53, {menu}, kInteger, "fnChangeMenu");
  method(tWindow, u"changemenu", 54, {menu, {u"position", kInteger, 0}}, kInteger, "fnChangeMenu");
  method(tWindow, u"getactivesheet", 55, {}, tWindow, "fnGetActiveSheet");
  method(tWindow, u"getfirstsheet", 56, {}, tWindow, "fnGetFirstSheet");
  method(tWindow, u"getnextsheet", 57, {{u"sheet", tWindow, 0}}, tWindow, "fnGetNextSheet");
  const ArgRow visibleRef{u"visible", kBoolean, 1}, alignmentRef{u"alignment", tAlignment, 1},
      titleRef{u"title", kString, 1};
  // Three overloads that each ask for one more answer. The toolbar's index is a value and the rest
  // are variables; settoolbar at 91 to 93 mirrors them with values.
  method(tWindow, u"gettoolbar", 58, {index, visibleRef}, kInteger, "fnGetToolbar");
  method(tWindow, u"gettoolbar", 59, {index, visibleRef, alignmentRef}, kInteger, "fnGetToolbar");
  method(tWindow, u"gettoolbar", 60, {index, visibleRef, alignmentRef, titleRef}, kInteger, "fnGetToolbar");
  const ArgRow rowRef{u"dockrow", kInteger, 1}, offsetRef{u"offset", kInteger, 1};
  method(tWindow, u"gettoolbarpos", 61, {index, rowRef, offsetRef}, kInteger, "fnGetToolbarFixedPos");
  // The same script name as the form before with another handler: two variables ask for the docked
  // place and four for the floating rectangle. settoolbarpos parts in the same way at 94 and 95.
  method(tWindow, u"gettoolbarpos", 62,
         {index, {u"x", kInteger, 1}, {u"y", kInteger, 1}, {u"width", kInteger, 1}, {u"height", kInteger, 1}}, kInteger,
         "fnGetToolbarFloatPos");
  method(tWindow, u"move", 63, {x, y}, kInteger, "fnMove");
  user_objects(tWindow, 52, 64);
  method(tWindow, u"parentwindow", 80, {}, tWindow, "fnParentWindow");
  // Expands to pointerx and pointery at 81 and 82, print at 83 and 84, setfocus at 86, setposition
  // at 87 and 88, and setredraw at 89. The id left between them, 85, is resize on the next line.
  geometry(tWindow, 81, 83, 86, 87, 89);
  method(tWindow, u"resize", 85, {width, height}, kInteger, "fnResize");
  method(tWindow, u"setmicrohelp", 90, {{u"text", kString, 0}}, kInteger, "fnSetMicroHelp");
  const ArgRow visible{u"visible", kBoolean, 0}, alignment{u"alignment", tAlignment, 0}, title{u"title", kString, 0};
  method(tWindow, u"settoolbar", 91, {index, visible}, kInteger, "fnSetToolbar");
  method(tWindow, u"settoolbar", 92, {index, visible, alignment}, kInteger, "fnSetToolbar");
  method(tWindow, u"settoolbar", 93, {index, visible, alignment, title}, kInteger, "fnSetToolbar");
  method(tWindow, u"settoolbarpos", 94,
         {index, {u"dockrow", kInteger, 0}, {u"offset", kInteger, 0}, {u"insert", kBoolean, 0}}, kInteger,
         "fnSetToolbarFixedPos");
  method(tWindow, u"settoolbarpos", 95, {index, x, y, width, height}, kInteger, "fnSetToolbarFloatPos");
  method(tWindow, u"workspaceheight", 96, {}, kInteger, "fnWorkSpaceHeight");
  method(tWindow, u"workspacewidth", 97, {}, kInteger, "fnWorkSpaceWidth");
  method(tWindow, u"workspacex", 98, {}, kInteger, "fnWorkSpaceX");
  method(tWindow, u"workspacey", 99, {}, kInteger, "fnWorkSpaceY");

  // The user object: the items and event parameters of an outside control,
  // tab pages, and user objects opened on it.
  method(tUser, u"additem", 42, {{u"text", kString, 0}}, kInteger, "fnVBXAddItem");
  method(tUser, u"deleteitem", 43, {{u"index", kInteger, 0}}, kInteger, "fnVBXDeleteItem");
  const ArgRow parmNumber{u"parmnumber", kInteger, 0};
  method(tUser, u"eventparmdouble", 44, {parmNumber, {u"parm", tDouble, 1}}, kInteger, "fnEventParmDouble");
  method(tUser, u"eventparmstring", 45, {parmNumber, {u"parm", kString, 1}}, kInteger, "fnEventParmString");
  method(tUser, u"insertitem", 46, {{u"text", kString, 0}, {u"index", kInteger, 0}}, kInteger, "fnVBXInsertItem");
  method(tUser, u"pagecreated", 47, {}, kBoolean, "fnPageCreated");
  method(tUser, u"createpage", 48, {}, kInteger, "fnCreatePage");
  // closeuserobject is 49 and the opening functions run from 50 to 65. They share the handlers of
  // the window's functions, which must therefore work with either kind of object.
  user_objects(tUser, 49, 50);

  // The tab: its pages, opened, moved, closed and selected.
  constexpr std::uint16_t tTab = 0x40BE;
  const ArgRow page{u"userobjectvar", tUser, 1}, pageType{u"userobjecttype", kString, 0}, tabNumber{u"index", kInteger, 0};
  method(tTab, u"movetab", 50, {{u"source", kInteger, 0}, {u"destination", kInteger, 0}}, kInteger, "fnTCMoveTab");
  method(tTab, u"opentab", 51, {page, tabNumber}, kInteger, "fnTCOpenTab");
  method(tTab, u"opentab", 52, {page, pageType, tabNumber}, kInteger, "fnTCOpenTab");
  std::uint16_t tabId = 53;
  for (const ArgRow& p : parms) {
    // The parameter is copied with mode 1, so the tab's function takes a variable where
    // openwithparm takes a value. The three types with and without a page class give ids 53 to 58.
    const ArgRow byRef{p.name, p.type, 1};
    method(tTab, u"opentabwithparm", tabId++, {page, byRef, tabNumber}, kInteger, "fnTCOpenTabWithParm");
    method(tTab, u"opentabwithparm", tabId++, {page, byRef, pageType, tabNumber}, kInteger, "fnTCOpenTabWithParm");
  }
  method(tTab, u"closetab", 59, {{u"userobject", tUser, 0}}, kInteger, "fnTCCloseTab");
  method(tTab, u"selecttab", 60, {tabNumber}, kInteger, "fnTCSelectTab");
  // selecttab finds the page by its number, by a name or by the object itself, under three ids
  // with one handler. The string form reuses the argument that opentab calls userobjecttype.
  method(tTab, u"selecttab", 61, {pageType}, kInteger, "fnTCSelectTab");
  method(tTab, u"selecttab", 62, {{u"userobject", tUser, 0}}, kInteger, "fnTCSelectTab");

  // The levels of the control tree: shown and hidden; moved and resized;
  // dragged, focused, stacked, printed and repainted.
  method(kGraphicObject, u"hide", 19, {}, kInteger, "fnHide");
  method(kGraphicObject, u"show", 20, {}, kInteger, "fnShow");
  method(kWindowObject, u"move", 21, {x, y}, kInteger, "fnMove");
  method(kWindowObject, u"resize", 22, {width, height}, kInteger, "fnResize");
  // On the dragged object the shared methods lie at 25 to 28 and 30 to 33. Id 29 in between is
  // setactioncode, which make() adds by itself, and 24 is drag.
  geometry(kDragObject, 25, 27, 30, 31, 33);
  // The picture draws itself and takes a picture from bytes; the Rowpane
  // child stops and starts its repainting.
  method(0x409C, u"draw", 46, {x, y}, kInteger, "fnDraw");
  method(0x409C, u"setpicture", 47, {{u"bitmap", kBlob, 0}}, kInteger, "fnSetPicture");
  method(0x409B, u"setredraw", 172, {{u"redraw", kBoolean, 0}}, kInteger, "fnSetRedraw");
}

// Methods bound to handlers, numbered from the first id in row order.
using MethodRun = std::initializer_list<std::tuple<const char16_t*, std::vector<ArgRow>, std::uint16_t, const char*>>;
// A row's id is its place in the list plus first. A row put in the middle therefore renumbers all
// that follow, and a list that other classes descend from must leave room below the first id of
// its descendants.
void numbered_methods(ClassRow& c, std::uint16_t first, MethodRun rows) {
  std::uint16_t id = first;
  for (const auto& [name, args, ret, symbol] : rows) c.methods.push_back({name, id++, args, ret, handler(symbol)});
}

// The script enumerations that the global functions, the controls and
// their attributes take, each with its items in order; an enumeration
// whose items carry no values of their own counts from 0. Their handlers
// read the values as plain integers.
void script_enumerations(const AddRow& add) {
  // The counter starts at 0 for each enumeration, so the order of the names is their value: for
  // windowstate normal is 0, minimized 1 and maximized 2. A name may be appended, but not put in
  // between.
  auto counted = [&](std::uint16_t word, const char16_t* name, std::initializer_list<const char16_t*> items) {
    ClassRow& e = add(word, name, kRoot, Kind::Enumeration);
    std::int16_t v = 0;
    for (const char16_t* item : items) e.items.push_back({item, v++});
  };
  // For enumerations whose values have gaps, do not start at 0, or are fixed elsewhere. The items
  // are taken by value and moved into the new row.
  auto valued = [&](std::uint16_t word, const char16_t* name, std::vector<ItemRow> items) {
    add(word, name, kRoot, Kind::Enumeration).items = std::move(items);
  };
  valued(kConvertType, u"converttype",
         {{u"xpixelstounits", 1}, {u"ypixelstounits", 2}, {u"xunitstopixels", 3}, {u"yunitstopixels", 4}});
  counted(kIcon, u"icon", {u"information", u"stopsign", u"exclamation", u"question", u"none"});
  counted(kButton, u"button", {u"ok", u"okcancel", u"retrycancel", u"abortretryignore", u"yesno", u"yesnocancel"});
  counted(kWindowState, u"windowstate", {u"normal", u"minimized", u"maximized"});
  counted(kPointer, u"pointer",
          {u"arrow", u"cross", u"beam", u"sizenesw", u"sizens", u"sizenwse", u"sizewe", u"uparrow", u"hourglass",
           u"icon", u"size", u"nopointer", u"appstarting", u"help", u"hyperlink"});
  // The keys by their virtual-key codes.
  {
    std::vector<ItemRow> keys = {
        {u"keyleftbutton", 1},   {u"keyrightbutton", 2}, {u"keymiddlebutton", 4}, {u"keyback", 8},
        {u"keytab", 9},          {u"keyenter", 13},      {u"keyshift", 16},       {u"keycontrol", 17},
        {u"keyalt", 18},         {u"keypause", 19},      {u"keycapslock", 20},    {u"keyescape", 27},
        {u"keyspacebar", 32},    {u"keypageup", 33},     {u"keypagedown", 34},    {u"keyend", 35},
        {u"keyhome", 36},        {u"keyleftarrow", 37},  {u"keyuparrow", 38},     {u"keyrightarrow", 39},
        {u"keydownarrow", 40},   {u"keyprintscreen", 44}, {u"keyinsert", 45},     {u"keydelete", 46}};
    const std::u16string key = u"key", numpad = u"keynumpad";
    // The codes of the digit keys equal their character codes, so key0 is 48 and key9 is 57. The
    // same loop variable serves as a character in the name and as the value.
    for (char16_t d = u'0'; d <= u'9'; ++d) keys.push_back({key + d, static_cast<std::int16_t>(d)});
    // The codes of the letter keys are those of the capitals, while names in the catalogue are in
    // lower case. For c the row is keyc with 99 - 97 + 65 = 67.
    for (char16_t c = u'a'; c <= u'z'; ++c) keys.push_back({key + c, static_cast<std::int16_t>(c - u'a' + 65)});
    for (char16_t d = u'0'; d <= u'9'; ++d) keys.push_back({numpad + d, static_cast<std::int16_t>(96 + (d - u'0'))});
    keys.insert(keys.end(), {{u"keymultiply", 106}, {u"keyadd", 107}, {u"keysubtract", 109}, {u"keydecimal", 110},
                             {u"keydivide", 111}});
    // The function keys start at 112, so the value is 111 + f: keyf1 is 112 and keyf12 is 123. The
    // name gets a tens digit only from 10 on, which gives keyf9 and keyf10 and not keyf09.
    for (std::int16_t f = 1; f <= 12; ++f) {
      std::u16string name = u"keyf";
      if (f >= 10) name += static_cast<char16_t>(u'0' + f / 10);
      name += static_cast<char16_t>(u'0' + f % 10);
      keys.push_back({name, static_cast<std::int16_t>(111 + f)});
    }
    keys.insert(keys.end(), {{u"keynumlock", 144},   {u"keyscrolllock", 145}, {u"keysemicolon", 186},
                             {u"keyequal", 187},     {u"keycomma", 188},      {u"keydash", 189},
                             {u"keyperiod", 190},    {u"keyslash", 191},      {u"keybackquote", 192},
                             {u"keyleftbracket", 219}, {u"keybackslash", 220}, {u"keyrightbracket", 221},
                             {u"keyquote", 222}});
    valued(kKeyCode, u"keycode", std::move(keys));
  }
  valued(kLanguageId, u"languageid",
         {{u"languageenglish", 9},   {u"languagefrench", 1036}, {u"languagedanish", 1030},
          {u"languagegerman", 1031}, {u"languagedutch", 1043},  {u"languageitalian", 1040},
          {u"languagenorwegian", 20}, {u"languagespanish", 10}, {u"languageswedish", 1053},
          {u"languagejapanese", 1041}});
  // Files.
  counted(kFileMode, u"filemode", {u"linemode", u"streammode", u"textmode"});
  counted(kFileAccess, u"fileaccess", {u"read", u"write"});
  counted(kFileLock, u"filelock", {u"lockreadwrite", u"lockread", u"lockwrite", u"shared"});
  counted(kWriteMode, u"writemode", {u"append", u"replace"});
  counted(kSeekType, u"seektype", {u"frombeginning", u"fromcurrent", u"fromend"});
  // Libraries.
  counted(kLibDirType, u"libdirtype",
          {u"dirall", u"dirapplication", u"dirrowpane", u"dirfunction", u"dirmenu", u"dirpipeline", u"dirproject",
           u"dirquery", u"dirstructure", u"diruserobject", u"dirwindow"});
  counted(kLibExportType, u"libexporttype",
          {u"exportapplication", u"exportrowpane", u"exportfunction", u"exportmenu", u"exportpipeline",
           u"exportproject", u"exportquery", u"exportstructure", u"exportuserobject", u"exportwindow"});
  counted(kLibImportType, u"libimporttype", {u"importrowpane"});
  // Mail.
  counted(kMailFileType, u"mailfiletype", {u"mailattach", u"mailole", u"mailolestatic"});
  counted(kMailLogonOption, u"maillogonoption", {u"maildownload", u"mailnewsession", u"mailnewsessionwithdownload"});
  counted(kMailReadOption, u"mailreadoption",
          {u"mailentiremessage", u"mailenvelopeonly", u"mailsuppressattachments", u"mailbodyasfile"});
  counted(kMailRecipientType, u"mailrecipienttype", {u"mailto", u"mailcc", u"mailoriginator", u"mailbcc"});
  counted(kMailReturnCode, u"mailreturncode",
          {u"mailreturnsuccess", u"mailreturnfailure", u"mailreturnuserabort", u"mailreturnloginfailure",
           u"mailreturndiskfull", u"mailreturninsufficientmemory", u"mailreturnaccessdenied",
           u"mailreturntoomanysessions", u"mailreturntoomanyfiles", u"mailreturntoomanyrecipients",
           u"mailreturnattachmentnotfound", u"mailreturnattachmentopenfailure",
           u"mailreturnattachmentwritefailure", u"mailreturnunknownrecipient", u"mailreturninvalidmessage",
           u"mailreturntexttoolarge", u"mailreturnmessageinuse", u"mailreturnnomessages"});
  // Windows, controls and their attributes.
  counted(kArrangeTypes, u"arrangetypes", {u"tile", u"layer", u"cascade", u"icons", u"tilehorizontal"});
  counted(kMonCalRepeatType, u"moncalrepeattype", {u"once", u"monthly", u"yearly"});
  counted(kMonCalDisplayState, u"moncaldisplaystate", {u"partlydisplayed", u"entirelydisplayed"});
  counted(kListViewView, u"listviewview", {u"listviewlargeicon", u"listviewreport", u"listviewsmallicon", u"listviewlist"});
  counted(kHTickMarks, u"htickmarks", {u"hticksonbottom", u"hticksontop", u"hticksonboth", u"hticksonneither"});
  counted(kVTickMarks, u"vtickmarks", {u"vticksonright", u"vticksonleft", u"vticksonboth", u"vticksonneither"});
  counted(kDragModes, u"dragmodes", {u"begin", u"end", u"cancel"});
  // OLE storages and streams; the registry's value types are its type codes.
  counted(kStgReadMode, u"stgreadmode", {u"stgreadwrite", u"stgread", u"stgwrite"});
  counted(kStgShareMode, u"stgsharemode", {u"stgexclusive", u"stgdenynone", u"stgdenyread", u"stgdenywrite"});
  valued(kRegistryValueType, u"registryvaluetype",
         {{u"regstring", 1}, {u"regexpandstring", 2}, {u"regbinary", 3}, {u"regulong", 4},
          {u"regulongbigendian", 5}, {u"reglink", 6}, {u"regmultistring", 7}});
}

// Builds the whole catalogue, once per call. The base classes and those with special bindings come
// first, then add_events() adds the remaining classes, then the builtin functions fill in methods
// and attributes by looking rows up. TypeOf's enumeration must be made after the last class, and
// the final sorting puts rows and methods in numeric order.
std::vector<ClassRow> make() {
  std::vector<ClassRow> rows;
  // Rows live in one vector, so a reference that this returns is good until the next row is added,
  // which can move them all. kind defaults to a class; structures and enumerations must say so.
  auto add = [&](std::uint16_t word, std::u16string name, std::uint16_t ancestor, Kind kind = Kind::Class) -> ClassRow& {
    ClassRow& c = rows.emplace_back();
    c.word = word;
    c.name = std::move(name);
    c.ancestor = ancestor;
    c.kind = kind;
    return c;
  };

  // The root of every class and the classes that groups are made of.
  // Method ids 0 and 1 of a compiled class are its create and destroy
  // routines; a class without them has nothing to run then.
  // Every object answers its class name (id 2, the first after the create
  // and destroy routines: the OLE object's create routine asks it), its
  // parent (3) and its type (4); a compiled class's own routines start at 5.
  // No system class gives another method these ids.
  ClassRow& root = add(0x4077, u"kyvobject", kRoot);
  // These rows are found through the ancestor chain by every class below the root. An id repeated
  // further down under another name would hide them, and check_rows() reports that.
  root.methods.push_back({u"classname", 2, {}, kString, handler("fnObjClassName")});
  root.methods.push_back({u"getparent", kRootGetParent, {}, 0x4077, handler("fnGetParent")});
  root.methods.push_back({u"typeof", kRootTypeOf, {}, kObjectEnum, handler("fnTypeOf")});
  // A row without a name has an id and a handler but no script name. It serves calls that the
  // runtime makes by number.
  root.methods.push_back({u"", kRootGetClassDefinition, {}, 0x40CF, handler("Kyvobject_getClassDefinition")});
  root.methods.push_back({u"", kRootGetContextService, {}, kInteger, handler("ob_get_service")});
  add(0x4078, u"function_object", 0x4077);
  add(0x4079, u"structure", 0x4077);
  // The ancestor is not in the catalogue yet at this point. That is allowed, since ancestors are
  // stored as numbers, and check_rows() tests them once the list is complete.
  add(0x4080, u"userobject", kDragObject);
  // The application's events are routines 19 to 24, where the run and the
  // error, idle and connection paths call them.
  ClassRow& app = add(0x4081, u"application", 0x4077);
  {
    // Adds an event with a fixed routine number to app.events. The token comes from the system
    // event's word, or says that there is none for idle and the two connection events. The same
    // class gets its plain event names in eventList later, from add_events().
    auto event = [&](const char16_t* name, const char* word, std::uint16_t number, std::vector<ArgRow> args) {
      app.events.push_back({name, system_event(word), std::move(args), kLong, number});
    };
    event(u"close", "close", 19, {});
    event(u"idle", nullptr, 20, {});
    event(u"open", "open", 21, {{u"commandline", kString, 0}});
    event(u"systemerror", "systemerror", 22, {});
    event(u"connectionbegin", nullptr, 23,
          {{u"userid", kString, 0}, {u"password", kString, 0}, {u"connectstring", kString, 0}});
    event(u"connectionend", nullptr, 24, {});
  }
  // Id 26 lies above the event routines 19 to 24. Events and methods of a class draw on one series
  // of routine numbers, so a new method here must not take one of those.
  app.methods.push_back({u"settranspool", 26, {{u"minimum", kInteger, 0}, {u"maximum", kInteger, 0}, {u"timeout", kInteger, 0}},
                         kInteger, handler("rtdb_set_trans_pool")});
  add(0x4085, u"window", kGraphicObject);

  // The transaction object; its destroy routine frees the connection.
  // Attribute 0 is the non-visual object's proxy name; the embedded-SQL run
  // time reads the connection attributes and writes the status ones by
  // their numbers from 1 (RTDB_F_*).
  ClassRow& trans = add(0x4084, u"transaction", 0x4077);
  // With proxyname as 0, dbms is 1, sqlcode 8, sqlnrows 9, sqldbcode 10, sqlerrtext 11 and
  // autocommit 13. A new attribute can go at the end but not between these, as the runtime uses
  // the numbers.
  trans.fields = {{u"proxyname", kString},  {u"dbms", kString},       {u"database", kString},
                  {u"userid", kString},     {u"dbpass", kString},     {u"logid", kString},
                  {u"logpass", kString},    {u"servername", kString}, {u"sqlcode", kLong},
                  {u"sqlnrows", kLong},     {u"sqldbcode", kLong},    {u"sqlerrtext", kString},
                  {u"lock", kString},       {u"autocommit", kBoolean}, {u"dbparm", kString},
                  {u"sqlreturndata", kString}};
  // Id 1 without a name is the destroy routine that runs when the object ends. The named
  // destroytransaction at 21 is a separate entry with its own handler.
  trans.methods.push_back({u"", 1, {}, 0, handler("td_destroy_transaction")});
  trans.methods.push_back({u"destroytransaction", 21, {}, 0, handler("fnDestroyTrans")});
  trans.methods.push_back({u"dbhandle", 22, {}, kLong, handler("fnDBHandle")});
  trans.methods.push_back({u"dbhandle", 23, {{u"handletype", kUInt, 0}}, kLong, handler("fnDBHandle")});
  trans.methods.push_back({u"syntaxfromsql", 600,
                           {{u"sql", kString, 0}, {u"presentation", kString, 0}, {u"error", kString, 1}}, kString,
                           handler("fnrpSyntaxFromSQL")});

  // The Rowpane control: its edit functions, its graph functions under two
  // sets of names, the web form and state methods, and the culture format.
  ClassRow& rowpane = add(0x408A, u"rowpane", kDragObject);
  // The edit functions are exports of the engine, reached through td_engine_call(), and so they
  // have no script signature in this row. They take 78 to 93, and the graph functions go on at 94.
  engine_runs(rowpane, {{78, "RP_CanUndo"}, {79, "RP_Clear"}, {80, "RP_Copy"}, {81, "RP_Cut"}, {82, "RP_LineCount"},
                        {83, "RP_Paste"}, {84, "RP_Position"}, {85, "RP_ReplaceText"}, {86, "RP_Scroll"},
                        {87, "RP_SelectedLength"}, {88, "RP_SelectedLine"}, {89, "RP_SelectedStart"},
                        {90, "RP_SelectedText"}, {91, "RP_SelectText"}, {92, "RP_TextLine"}, {93, "RP_Undo"}});
  graph_run(rowpane, 94,
            {{"fngrCategoryCount", 1}, {"fngrCategoryName", 1}, {"fngrClipboard", 1}, {"fngrDataCount", 1},
             {"fngrDataStyleFillPat", 1}, {"fngrDataStyleSymType", 1}, {"fngrDataStyleLine", 2},
             {"fngrDataStyleColor", 1}, {"fngrFindCategory", 5}, {"fngrFindSeries", 1}, {"fngrGetData", 2},
             {"fngrGetDataValue", 10}, {"fngrGetDataPieExplode", 1}, {"fngrObjectAtPointer", 1},
             {"fngrResetDataColors", 1}, {"fngrSaveAs", 3}, {"fngrSeriesCount", 1}, {"fngrSeriesName", 1},
             {"fngrSeriesStyleBool", 1}, {"fngrSeriesStyleFillPat", 1}, {"fngrSeriesStyleSymType", 1},
             {"fngrSeriesStyleLine", 2}, {"fngrSeriesStyleColor", 1}, {"fngrSetDataPieExplode", 1},
             {"fngrSetDataStyle", 5}, {"fngrSetSeriesStyle", 6}});
  // The same 53 functions as the run above in another order, ids 147 to 199. The order differs
  // from the first run, so the second is not simply the first plus 53: fngrFindCategory is 103
  // there and 151 here.
  graph_run(rowpane, 147,
            {{"fngrCategoryCount", 1}, {"fngrCategoryName", 1}, {"fngrClipboard", 1}, {"fngrDataCount", 1},
             {"fngrFindCategory", 5}, {"fngrFindSeries", 1}, {"fngrGetData", 2}, {"fngrDataStyleFillPat", 1},
             {"fngrDataStyleSymType", 1}, {"fngrDataStyleLine", 2}, {"fngrDataStyleColor", 1},
             {"fngrGetDataValue", 10}, {"fngrGetDataPieExplode", 1}, {"fngrSeriesStyleBool", 1},
             {"fngrSeriesStyleFillPat", 1}, {"fngrSeriesStyleSymType", 1}, {"fngrSeriesStyleLine", 2},
             {"fngrSeriesStyleColor", 1}, {"fngrObjectAtPointer", 1}, {"fngrResetDataColors", 1}, {"fngrSaveAs", 3},
             {"fngrSeriesCount", 1}, {"fngrSeriesName", 1}, {"fngrSetDataPieExplode", 1}, {"fngrSetDataStyle", 5},
             {"fngrSetSeriesStyle", 6}});
  // The culture format is the virtual machine's own handler, reached
  // directly (no library of the name the row once gave exists).
  rowpane.methods.push_back({u"rpsetcultureformat", 207, {}, kLong, handler("fnrpSetCultureFormat")});
  // The three web-form ids are 249 to 251. They lie among the numbers that display_builtins()
  // gives this class, whose nearest entries are 236 and 254, so that table has to be checked when
  // one is added.
  engine_runs(rowpane, {{249, "RP_GenerateHTMLForm", 3}, {307, "RP_GetStateStatus"}});
  rowpane.methods.push_back({u"setcultureformat", 405, {}, kLong, handler("fnrpSetCultureFormat")});
  // Four helpers fill the rest of the control's methods: print at 324 to 327, tree functions at
  // 461 to 480, the display functions at scattered ids, and the common list from 600. They only
  // append, and the order of the calls does not affect any id.
  print_builtins(rowpane, 324);
  tree_builtins(rowpane, 461, true);
  display_builtins(rowpane, 0);
  rowpane_builtins(rowpane, kOnRowpane);
  // The transparency and labelling functions follow directly after the rich-text tree functions,
  // which end at 480. The graph control has the same eight in the same order from 386.
  engine_runs(rowpane, {{481, "fngrGetDataTransparency"}, {482, "fngrGetSeriesTransparency"},
                        {483, "fngrSetDataTransparency"}, {484, "fngrSetSeriesTransparency"},
                        {485, "fngrGetDataLabelling"}, {486, "fngrGetSeriesLabelling"},
                        {487, "fngrSetDataLabelling"}, {488, "fngrSetSeriesLabelling"}});

  // The data store: create and destroy make and free its engine instance.
  ClassRow& ds = add(0x408B, u"datastore", 0x4077);
  // Ids 0 and 1 are what runs when a data store is made and ended. They are bound here explicitly,
  // in contrast to the Rowpane child, which has no such rows.
  ds.methods.push_back({u"", 0, {}, 0, handler("td_create_datastore")});
  ds.methods.push_back({u"", 1, {}, 0, handler("td_destroy_datastore")});
  // Declared without a binding: the row gives the name a number, and dispatch_rows() leaves it out
  // of the table. The bound rows with these names come from rowpane_builtins(), at 737 and 738.
  ds.methods.push_back({u"datastorecreate", 21, {}, kLong, declared()});
  ds.methods.push_back({u"datastoredestroy", 22, {}, kLong, declared()});
  // Like the control's second run but without fngrObjectAtPointer, since there is no pointer over
  // a data store. That leaves 52 ids, 37 to 88.
  graph_run(ds, 37,
            {{"fngrCategoryCount", 1}, {"fngrCategoryName", 1}, {"fngrClipboard", 1}, {"fngrDataCount", 1},
             {"fngrFindCategory", 5}, {"fngrFindSeries", 1}, {"fngrGetData", 2}, {"fngrDataStyleFillPat", 1},
             {"fngrDataStyleSymType", 1}, {"fngrDataStyleLine", 2}, {"fngrDataStyleColor", 1},
             {"fngrGetDataValue", 10}, {"fngrGetDataPieExplode", 1}, {"fngrSeriesStyleBool", 1},
             {"fngrSeriesStyleFillPat", 1}, {"fngrSeriesStyleSymType", 1}, {"fngrSeriesStyleLine", 2},
             {"fngrSeriesStyleColor", 1}, {"fngrResetDataColors", 1}, {"fngrSaveAs", 3}, {"fngrSeriesCount", 1},
             {"fngrSeriesName", 1}, {"fngrSetDataPieExplode", 1}, {"fngrSetDataStyle", 5},
             {"fngrSetSeriesStyle", 6}});
  ds.methods.push_back({u"setcultureformat", 99, {}, kLong, handler("fnrpSetCultureFormat")});
  engine_runs(ds, {{106, "RP_GenerateHTMLForm", 3}, {170, "RP_GetStateStatus"}});
  print_builtins(ds, 189);
  tree_builtins(ds, 277, false);
  display_builtins(ds, 1);
  rowpane_builtins(ds, kOnDataStore);

  // The Rowpane child: the report of a drop-down column.
  ClassRow& child = add(0x409B, u"rowpanechild", 0x4077);
  // The child is the plainest of the three: print functions at 131 to 134, tree functions at 232
  // to 241 without the rich-text ones, and the shared list under its own mask bit. It has no
  // engine runs.
  print_builtins(child, 131);
  tree_builtins(child, 232, false);
  display_builtins(child, 2);
  rowpane_builtins(child, kOnChild);

  // Objects of outside components: the OLE object, its storage and stream,
  // the data pipeline and the result set.
  ClassRow& om = add(0x4092, u"omobject", 0x4077);
  // Field 1 (after the handle of field 0) keeps the number of the automation dispatcher.
  om.fields = {{u"handle", kLong}, {u"__dispatcher", kUnsignedLong}};
  // The create routine at 0 and the destroy routine at 1 belong to each omobject, and oleobject
  // inherits them. create_object at 26 is a named method beside them with a handler of its own.
  om.methods.push_back({u"", 0, {}, 0, handler("td_create_omobject")});
  om.methods.push_back({u"", 1, {}, 0, handler("td_destroy_omobject")});
  om.methods.push_back({u"create_object", 26, {{u"classname", kString, 0}}, kLong, handler("KVROI_Create_Object")});
  om.methods.push_back({u"__destroy_object", 27, {}, kLong, handler("KVROI_Destroy_Object")});
  {
    constexpr std::uint16_t kAny = 8, kOleObject = 0x4125;
    const ArgRow name{u"name", kString, 0}, count{u"ns", kUInt, 0}, subs{u"subs", kAny, 0}, value{u"value", kAny, 0};
    auto m = [&](const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret, const char* symbol) {
      om.methods.push_back({n, id, std::move(args), ret, handler(symbol)});
    };
    // Overloads of the connect functions lead to one handler per kind of connection: an existing
    // object, a new one, a remote one and a new remote one. In the remote forms the host name
    // comes first.
    m(u"connecttoobject", 28, {{u"filename", kString, 0}}, kInteger, "KVROI_Open_Object");
    m(u"connecttoobject", 29, {{u"filename", kString, 0}, {u"clsname", kString, 0}}, kInteger, "KVROI_Open_Object");
    m(u"connecttonewobject", 30, {{u"clsname", kString, 0}}, kInteger, "KVROI_New_Object");
    m(u"connecttoremoteobject", 31, {{u"hostname", kString, 0}, {u"filename", kString, 0}}, kInteger,
      "KVROI_Open_RemoteObject");
    m(u"connecttoremoteobject", 32, {{u"hostname", kString, 0}, {u"filename", kString, 0}, {u"clsname", kString, 0}},
      kInteger, "KVROI_Open_RemoteObject");
    m(u"connecttonewremoteobject", 33, {{u"hostname", kString, 0}, {u"clsname", kString, 0}}, kInteger,
      "KVROI_New_RemoteObject");
    m(u"disconnectobject", 34, {}, kInteger, "KVROI_Clear_Object");
    m(u"setautomationpointer", 35, {{u"object", kOleObject, 0}}, kInteger, "KVROI_DispatchersysSetAutomationPointer");
    m(u"setautomationtimeout", 36, {{u"interval", kLong, 0}}, kInteger, "KVROI_DispatchersysSetAutomationTimeOut");
    m(u"getautomationnativepointer", 37, {{u"pobject", kUnsignedLong, 1}}, kInteger,
      "KVROI_DispatchersysGetNativePointer");
    m(u"releaseautomationnativepointer", 38, {{u"pobject", kUnsignedLong, 1}}, kInteger,
      "KVROI_DispatchersysReleaseNativePointer");
    m(u"setautomationlocale", 39, {{u"language", kInteger, 0}}, kInteger, "KVROI_DispatchersysSetLocale");
    m(u"setautomationlocale", 40, {{u"language", kInteger, 0}, {u"sortorder", kInteger, 0}}, kInteger,
      "KVROI_DispatchersysSetLocale");
    m(u"isalive", 41, {}, kBoolean, "KVROI_IsAlive");
    // What the interpreter calls for late-bound property and method access.
    m(u"__get_attribute", 42, {name}, kAny, "KVROI_Get_Property");
    // The late-bound calls pass the member's name as a string. The item forms add a count and the
    // subscripts, and the setter puts the new value last, after them, so the value's position
    // depends on the form.
    m(u"__set_attribute", 43, {name, value}, kLong, "KVROI_Set_Property");
    m(u"__get_attribute_item", 44, {name, count, subs}, kAny, "KVROI_Get_Property_Item");
    m(u"__set_attribute_item", 45, {name, count, subs, value}, kLong, "KVROI_Set_Property_Item");
    m(u"__invoke_method", 46, {name, count, {u"args", kAny, 0}}, kAny, "KVROI_Invoke_Method");
  }
  // Three classes that are alike except for names and handlers. The create and destroy fields are
  // script names, the two handler fields are the symbols of routines 0 and 1.
  struct Holder {
    std::uint16_t word;
    const char16_t* name;
    const char16_t* create;
    const char16_t* destroy;
    const char* createHandler;
    const char* destroyHandler;
  };
  for (const Holder& h : {Holder{0x4093, u"omstorage", u"stgcreate", u"stgdestroy", "td_create_omstorage", "td_destroy_omstorage"},
                          Holder{0x4094, u"omstream", u"stmcreate", u"stmdestroy", "td_create_omstream", "td_destroy_omstream"},
                          Holder{0x4095, u"pipeline", u"pipecreate", u"pipedestroy", "td_create_pipeline", "td_destroy_pipeline"}}) {
    // The four methods are pushed in a fixed order, so position 2 is the declared create method at
    // 21 and position 3 the destroy method at 22. The blocks after this loop rely on these
    // positions.
    ClassRow& c = add(h.word, h.name, 0x4077);
    // Field 1 (after the handle of field 0) keeps what the create method answers.
    c.fields = {{u"handle", kLong}, {u"objecthandle", kLong}};
    c.methods.push_back({u"", 0, {}, 0, handler(h.createHandler)});
    c.methods.push_back({u"", 1, {}, 0, handler(h.destroyHandler)});
    c.methods.push_back({h.create, 21, {}, kLong, declared()});
    c.methods.push_back({h.destroy, 22, {}, kLong, declared()});
  }
  // OLE storages and streams: the handle of the OLE layer's object in field
  // 1, a stream's storage in field 2. Rows without a name are further
  // overloads of the one before.
  {
    // Looks the row up again by its word, since the reference from the loop no longer counts after
    // further rows were added. The result of find_if is used without a test, so the word must be
    // present.
    auto holder = [&](std::uint16_t word) -> ClassRow& {
      return *std::find_if(rows.begin(), rows.end(), [word](const ClassRow& r) { return r.word == word; });
    };
    ClassRow& stg = holder(0x4093);
    ClassRow& stm = holder(0x4094);
    stm.fields.push_back({u"storage", 0x4093});
    // Gives the declared create method a real handler by its position in the list. This works
    // because make() sorts the methods by id only at the very end; a method pushed before these in
    // the loop above would put the handler on the wrong row.
    stg.methods[2].binding = handler("fnstgCreate");
    stg.methods[3].binding = handler("fnstgDestroy");
    stm.methods[2].binding = handler("fnstmCreate");
    stm.methods[3].binding = handler("fnstmDestroy");
    const ArgRow name{u"name", kString, 0}, mode{u"readmode", kStgReadMode, 0}, share{u"sharemode", kStgShareMode, 0},
        storage{u"storage", 0x4093, 0};
    auto method = [](ClassRow& c, const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                     const char* symbol) { c.methods.push_back({n, id, std::move(args), ret, handler(symbol)}); };
    method(stg, u"clear", 24, {}, kInteger, "fnSTGClear");
    method(stg, u"close", 25, {}, kInteger, "fnCloseStg");
    method(stg, u"memberdelete", 26, {name}, kInteger, "fnMemberDelete");
    method(stg, u"memberexists", 27, {name, {u"exists", kBoolean, 1}}, kInteger, "fnMemberExists");
    method(stg, u"memberrename", 28, {{u"oldname", kString, 0}, {u"newname", kString, 0}}, kInteger,
           "fnMemberRename");
    // Mode, sharing and the parent storage are optional from the right, ids 29 to 32. A storage
    // can thus be opened inside another one only when mode and sharing are given too.
    method(stg, u"open", 29, {name}, kInteger, "fnOpenStg");
    method(stg, u"open", 30, {name, mode}, kInteger, "fnOpenStg");
    method(stg, u"open", 31, {name, mode, share}, kInteger, "fnOpenStg");
    method(stg, u"open", 32, {name, mode, share, {u"parent", 0x4093, 0}}, kInteger, "fnOpenStg");
    method(stg, u"save", 33, {}, kInteger, "fnSTGSave");
    method(stg, u"saveas", 34, {name}, kInteger, "fnSTGSaveAs");
    method(stg, u"saveas", 35, {name, {u"target", 0x4093, 0}}, kInteger, "fnSTGSaveAs");
    method(stm, u"close", 24, {}, kInteger, "fnCloseStm");
    method(stm, u"length", 25, {{u"sizes", kLong, 1}}, kInteger, "fnLength");
    method(stm, u"open", 26, {storage, name}, kInteger, "fnOpenStm");
    method(stm, u"open", 27, {storage, name, mode}, kInteger, "fnOpenStm");
    method(stm, u"open", 28, {storage, name, mode, share}, kInteger, "fnOpenStm");
    const ArgRow text{u"variable", kString, 1}, bytes{u"variable", kBlob, 1}, count{u"count", kLong, 0};
    // read has a string and a blob variable, each with and without a count. They differ in the
    // type of the first argument at the same number of arguments, so the ids 29 to 32 alone do not
    // tell the handler how many there are.
    method(stm, u"read", 29, {text}, kInteger, "fnRead");
    method(stm, u"read", 30, {bytes}, kInteger, "fnRead");
    method(stm, u"read", 31, {text, count}, kInteger, "fnRead");
    method(stm, u"read", 32, {bytes, count}, kInteger, "fnRead");
    // Two more ids for the same handler, without a name or arguments. They keep 33 and 34 bound,
    // and seek goes on at 35.
    method(stm, u"", 33, {}, kInteger, "fnRead");
    method(stm, u"", 34, {}, kInteger, "fnRead");
    method(stm, u"seek", 35, {{u"position", kLong, 0}}, kInteger, "fnSeek");
    method(stm, u"seek", 36, {{u"position", kLong, 0}, {u"origin", kSeekType, 0}}, kInteger, "fnSeek");
    method(stm, u"write", 37, {{u"data", kString, 0}}, kLong, "fnWrite");
    method(stm, u"write", 38, {{u"data", kBlob, 0}}, kLong, "fnWrite");
    method(stm, u"", 39, {}, kLong, "fnWrite");
  }
  // The pipeline: the handle in anchor, the definition, the row counts of
  // the last run, and the methods over the outside pipeline library.
  {
    ClassRow& pipe = *std::find_if(rows.begin(), rows.end(), [](const ClassRow& r) { return r.word == 0x4095; });
    // Replaces the two attributes that the loop gave the pipeline. handle stays 0; the second is
    // named anchor here instead of objecthandle but has the same number, 1, so the create routine
    // finds its place unchanged.
    pipe.fields = {{u"handle", kLong},     {u"anchor", kLong},      {u"syntax", kString},     {u"dataobject", kString},
                   {u"rowsread", kLong},   {u"rowswritten", kLong}, {u"rowsinerror", kLong}};
    pipe.methods[2].binding = handler("fnpipeCreate");
    pipe.methods[3].binding = handler("fnpipeDestroy");
    const ArgRow trans{u"transaction", 0x4084, 0};
    // start takes the source and the destination transaction as two arguments with the same name,
    // then the object that collects the errors. The form at 24 adds a last argument of type any
    // with mode 2.
    pipe.methods.push_back({u"start", 23, {trans, trans, {u"errorobject", 0x4077, 0}}, kInteger, handler("fnpipeStart")});
    pipe.methods.push_back({u"start", 24, {trans, trans, {u"errorobject", 0x4077, 0}, {u"arguments", 8, 2}}, kInteger,
                            handler("fnpipeStart")});
    pipe.methods.push_back({u"cancel", 25, {}, kInteger, handler("fnpipeCancel")});
    pipe.methods.push_back({u"repair", 26, {trans}, kInteger, handler("fnpipeRepair")});
  }

  // A script's reference to an object inside a Rowpane control: the
  // engine's object storage record in field 1.
  ClassRow& rpo = add(0x40A0, u"rpobject", 0x4077);
  rpo.fields = {{u"handle", kLong}, {u"objectstorage", kLong}};
  rpo.methods.push_back({u"", 1, {}, 0, handler("td_destroy_rpobject")});
  // Six engine exports for reading and writing properties of the report, with ids 21 to 26. One
  // Run per export, because each has a single id.
  engine_runs(rpo, {{21, "rpSetProperty"}, {22, "rpGetProperty"}, {23, "rpSetPropertyItem"},
                    {24, "rpGetPropertyItem"}, {25, "rpInvokeMethod"}, {26, "rpDestroyObjectStorage"}});
  // A result set: its IKV_ResultSet in field 1 (one reference, released by
  // its destroy), the Rowpane object that made it in field 2.
  ClassRow& rs = add(0x40A1, u"resultset", 0x4077);
  rs.fields = {{u"handle", kLong}, {u"nativeset", kLong}, {u"source", 0x4077}};
  rs.methods.push_back({u"", 1, {}, 0, handler("td_destroy_resultset")});
  // An unnamed method beside the destroy routine at 1, with its own handler. adoresultset descends
  // from this class and numbers its methods from 22 for that reason.
  rs.methods.push_back({u"", 21, {}, kLong, handler("KVADO_Destroy_Object")});
  // A result set over an ADO recordset, which scripts exchange with the
  // OLEObject that automates the recordset.
  {
    constexpr std::uint16_t kOleObject = 0x4125, kResultSet = 0x40A1;
    ClassRow& ado = add(0x412B, u"adoresultset", kResultSet);
    // The two directions differ in mode: setrecordset takes an OLE object as a value and
    // getrecordset fills a variable. setresultset takes a plain result set, the ancestor class.
    ado.methods.push_back({u"setrecordset", 22, {{u"recordset", kOleObject, 0}}, kInteger, handler("KVADO_SetRecordSet")});
    ado.methods.push_back({u"getrecordset", 23, {{u"recordset", kOleObject, 1}}, kInteger, handler("KVADO_GetRecordSet")});
    ado.methods.push_back({u"setresultset", 24, {{u"resultset", kResultSet, 0}}, kInteger, handler("KVADO_SetResultSet")});
  }
  // Several result sets returned together: an unbounded array of result-set
  // objects in field 1.
  add(0x4105, u"resultsets", 0x4077).fields = {{u"handle", kLong}, {u"resultsets", 0x40A1, true}};
  // The ancestor of the CORBA unions of generated proxies, which travel by
  // value through their own functions (GetDiscriminatorType, _d, _v,
  // GetValue and SetValue).
  add(0x412D, u"corbaunion", 0x407A);

  // The graph control, with the second run of its graph functions.
  ClassRow& graph = add(0x40A4, u"graph", kDragObject);
  std::initializer_list<std::pair<const char*, std::uint16_t>> graphOrder = {
      {"fngrAddCategory", 5},     {"fngrAddData", 30},          {"fngrAddSeries", 1},
      {"fngrCategoryCount", 1},   {"fngrCategoryName", 1},      {"fngrClipboard", 1},
      {"fngrDataCount", 1},       {"fngrDataStyleFillPat", 1},  {"fngrDataStyleSymType", 1},
      {"fngrDataStyleLine", 2},   {"fngrDataStyleColor", 1},    {"fngrDeleteCategory", 5},
      {"fngrDeleteData", 1},      {"fngrDeleteSeries", 1},      {"fngrFindCategory", 5},
      {"fngrFindSeries", 1},      {"fngrGetData", 2},           {"fngrGetDataValue", 10},
      {"fngrGetDataPieExplode", 1}, {"fngrImportClipboard", 3}, {"fngrImportFile", 2},
      {"fngrImportString", 2},    {"fngrInsertCategory", 5},    {"fngrInsertData", 30},
      {"fngrInsertSeries", 1},    {"fngrModifyData", 30},       {"fngrObjectAtPointer", 1},
      {"fngrReset", 1},           {"fngrResetDataColors", 1},   {"fngrSaveAs", 3},
      {"fngrSeriesCount", 1},     {"fngrSeriesName", 1},        {"fngrSeriesStyleBool", 1},
      {"fngrSeriesStyleFillPat", 1}, {"fngrSeriesStyleSymType", 1}, {"fngrSeriesStyleLine", 2},
      {"fngrSeriesStyleColor", 1}, {"fngrSetDataPieExplode", 1}, {"fngrSetDataStyle", 5},
      {"fngrSetSeriesStyle", 6}};
  // The list adds up to 170 ids, so this run covers 46 to 215 and the second, from 216, ends at
  // 385, where the eight functions from 386 go on. If a count changes, the starting ids of both
  // later runs have to change with it.
  graph_run(graph, 46, graphOrder);
  // The second run: the same functions, then transparency and labelling.
  graph_run(graph, 216, graphOrder);
  graph_run(graph, 386,
            {{"fngrGetDataTransparency", 1}, {"fngrGetSeriesTransparency", 1}, {"fngrSetDataTransparency", 1},
             {"fngrSetSeriesTransparency", 1}, {"fngrGetDataLabelling", 1}, {"fngrGetSeriesLabelling", 1},
             {"fngrSetDataLabelling", 1}, {"fngrSetSeriesLabelling", 1}});

  // The timing object: start and stop run its timer event at an interval.
  // Fields 1 and 2 and routine 24 are where the run time reads them.
  ClassRow& timing = add(0x40B5, u"timing", 0x4077);
  // running is a boolean and interval a double, written as the bare words 7 and 4. The routine
  // number 24 for the timer event stands in the last member of the event row.
  timing.fields = {{u"tag", kString}, {u"running", 7}, {u"interval", 4}};
  timing.methods.push_back({u"start", 21, {{u"interval", 4, 0}}, kInteger, handler("timer_Start")});
  timing.methods.push_back({u"stop", 22, {}, kInteger, handler("timer_Stop")});
  timing.events.push_back({u"timer", 0, {}, kLong, 24});

  // The global functions of the system.
  ClassRow& sys = add(0x40D0, u"systemfunctions", kRoot);
  sys.methods.push_back({u"debugbreak", 41, {}, 0, handler("td_DebugBreak")});
  sys.methods.push_back({u"garbagecollect", 82, {}, 0, handler("ot_GarbageCollect")});
  sys.methods.push_back({u"garbagecollectgettimelimit", 83, {}, kLong, handler("ot_GarbageCollectGetTimeLimit")});
  sys.methods.push_back({u"garbagecollectsettimelimit", 84, {{u"newtimeinmilliseconds", kLong, 0}}, kLong,
                         handler("ot_GarbageCollectSetTimeLimit")});
  sys.methods.push_back({u"gpf", 409, {}, kLong, handler("ot_cause_gpf")});
  // Shared objects: each answers a value of "errorreturn" (0x40C9).
  sys.methods.push_back({u"sharedobjectregister", 410, {{u"classname", kString, 0}, {u"instancename", kString, 0}},
                         0x40C9, handler("ob_SharedObjectRegister")});
  sys.methods.push_back({u"sharedobjectget", 411, {{u"instancename", kString, 0}, {u"objectinstance", 0x4077, 1}},
                         0x40C9, handler("ob_SharedObjectGet")});
  sys.methods.push_back({u"sharedobjectunregister", 412, {{u"instancename", kString, 0}}, 0x40C9,
                         handler("ob_SharedObjectUnregister")});
  sys.methods.push_back({u"sharedobjectdirectory", 445, {{u"instancenames", 8, 1}}, 0x40C9,
                         handler("ob_SharedObjectDirectory")});
  sys.methods.push_back({u"sharedobjectdirectory", 446, {{u"instancenames", 8, 1}, {u"classnames", 8, 1}}, 0x40C9,
                         handler("ob_SharedObjectDirectory")});
  // The first definition of a lookup, by name, optionally in a list of libraries.
  {
    const ArgRow name{u"name", kString, 0}, libraries{u"librarylist", 8, 0};
    // Three kinds of lookup with two forms each, ids 569 to 574. They answer definitions of
    // different classes: a class definition 0x40CF, a type definition 0x40CE and a script
    // definition 0x40CD.
    sys.methods.push_back({u"findclassdefinition", 569, {name}, 0x40CF, handler("fnFindClass")});
    sys.methods.push_back({u"findclassdefinition", 570, {name, libraries}, 0x40CF, handler("fnFindClass")});
    sys.methods.push_back({u"findtypedefinition", 571, {name}, 0x40CE, handler("fnFindType")});
    sys.methods.push_back({u"findtypedefinition", 572, {name, libraries}, 0x40CE, handler("fnFindType")});
    sys.methods.push_back({u"findfunctiondefinition", 573, {name}, 0x40CD, handler("fnFindFunctionDefinition")});
    sys.methods.push_back(
        {u"findfunctiondefinition", 574, {name, libraries}, 0x40CD, handler("fnFindFunctionDefinition")});
  }
  // The trace of the session: each answers a value of "errorreturn".
  {
    constexpr std::uint16_t kTimerKind = 0x4180, kTraceActivity = 0x4181;
    const ArgRow file{u"filename", kString, 0};
    // Fixes the result type of the nine trace functions, ids 560 to 568. The timer and the
    // activity are typed with enumerations that are added near the end of make(), which is
    // possible because the row holds just their words.
    auto trace = [&](const char16_t* name, std::uint16_t id, std::vector<ArgRow> args, const char* symbol) {
      sys.methods.push_back({name, id, std::move(args), 0x40C9, handler(symbol)});
    };
    trace(u"traceopen", 560, {file, {u"timer", kTimerKind, 0}}, "FN_OpenTrace");
    trace(u"traceclose", 561, {}, "FN_CloseTrace");
    trace(u"tracebegin", 562, {{u"identifier", kString, 0}}, "FN_BeginTrace");
    trace(u"traceend", 563, {}, "FN_EndTrace");
    trace(u"traceenableactivity", 564, {{u"activity", kTraceActivity, 0}}, "FN_EnableEventTrace");
    trace(u"tracedisableactivity", 565, {{u"activity", kTraceActivity, 0}}, "FN_DisableEventTrace");
    trace(u"traceuser", 566, {{u"info", kLong, 0}, {u"message", kString, 0}}, "FN_TraceUserEvent");
    trace(u"traceerror", 567, {{u"severity", kLong, 0}, {u"message", kString, 0}}, "FN_TraceErrorEvent");
    trace(u"tracedump", 568, {file, {u"dumpfilename", kString, 0}}, "FN_DumpTrace");
  }

  // Print jobs, by the ids of their overloads.
  {
    const ArgRow job{u"printjobnumber", kLong, 0}, text{u"string", kString, 0}, tab{u"tab", kInteger, 0},
        x{u"x", kInteger, 0}, y{u"y", kInteger, 0}, w{u"width", kInteger, 0}, h{u"height", kInteger, 0},
        thickness{u"thickness", kInteger, 0}, font{u"fontnumber", kInteger, 0};
    // The result defaults to an integer. printopen answers the job number as a long, and the
    // functions that ask for printers answer a string, so they name their result.
    auto fn = [&](const char16_t* name, std::uint16_t id, std::vector<ArgRow> args, const char* symbol,
                  std::uint16_t ret = kInteger) { sys.methods.push_back({name, id, std::move(args), ret, handler(symbol)}); };
    fn(u"printopen", 258, {}, "fnPrintOpen", kLong);
    fn(u"printopen", 259, {{u"jobname", kString, 0}}, "fnPrintOpen", kLong);
    fn(u"printopen", 260, {{u"jobname", kString, 0}, {u"showprintdialog", kBoolean, 0}}, "fnPrintOpen", kLong);
    fn(u"printclose", 241, {job}, "fnPrintClose");
    fn(u"printcancel", 240, {job}, "fnPrintCancel");
    fn(u"printpage", 262, {job}, "fnPrintPage");
    fn(u"print", 235, {job, text}, "fnPrint");
    // The tab position before the text and the tab position after it are both integers, so the
    // forms at 236 and 237 have the same number of arguments in a different order. The id tells
    // them apart, and the form at 238 has both.
    fn(u"print", 236, {job, tab, text}, "fnPrint");
    fn(u"print", 237, {job, text, tab}, "fnPrint");
    fn(u"print", 238, {job, tab, text, tab}, "fnPrint");
    fn(u"printtext", 265, {job, text, x, y}, "fnPrintText");
    fn(u"printtext", 266, {job, text, x, y, font}, "fnPrintText");
    fn(u"printwidth", 267, {job, text}, "fnPrintWidth");
    fn(u"printx", 268, {job}, "fnPrintX");
    fn(u"printy", 269, {job}, "fnPrintY");
    fn(u"printdefinefont", 245,
       {job, font, {u"facename", kString, 0}, h, {u"weight", kInteger, 0}, {u"fontpitch", kInteger, 0},
        {u"fontfamily", kInteger, 0}, {u"italic", kBoolean, 0}, {u"underline", kBoolean, 0}},
       "fnPrintDefineFont");
    fn(u"printsetfont", 252, {job, font}, "fnPrintSetFont");
    // The spacing factor has type 3, a real, and is the one argument of the print functions that
    // is not a whole number, a string, a flag or an object.
    fn(u"printsetspacing", 254, {job, {u"spacingfactor", 3, 0}}, "fnPrintSetSpacing");
    fn(u"printline", 257, {job, {u"x1", kInteger, 0}, {u"y1", kInteger, 0}, {u"x2", kInteger, 0},
                           {u"y2", kInteger, 0}, thickness}, "fnPrintLine");
    fn(u"printrect", 263, {job, x, y, w, h, thickness}, "fnPrintRect");
    fn(u"printroundrect", 264, {job, x, y, w, h, {u"xradius", kInteger, 0}, {u"yradius", kInteger, 0}, thickness},
       "fnPrintRoundRect");
    fn(u"printoval", 261, {job, x, y, w, h, thickness}, "fnPrintOval");
    fn(u"printbitmap", 239, {job, {u"bitmap", kString, 0}, x, y, w, h}, "fnPrintBitmap");
    fn(u"printscreen", 248, {job, x, y}, "fnPrintScreen");
    fn(u"printscreen", 249, {job, x, y, w, h}, "fnPrintScreen");
    fn(u"printsend", 250, {job, text}, "fnPrintSend");
    fn(u"printsend", 251, {job, text, {u"zerochar", kInteger, 0}}, "fnPrintSend");
    // One handler prints a Rowpane control, a data store or a Rowpane child. The three rows differ
    // in the word that types the second argument.
    fn(u"printrowpane", 242, {job, {u"rpcontrol", 0x408A, 0}}, "fnPrintRowpane");
    fn(u"printrowpane", 243, {job, {u"rpcontrol", 0x408B, 0}}, "fnPrintRowpane");
    fn(u"printrowpane", 244, {job, {u"rpcontrol", 0x409B, 0}}, "fnPrintRowpane");
    fn(u"printsetup", 255, {}, "fnPrintSetup");
    fn(u"printsetupprinter", 256, {}, "fnSetupPrinter");
    fn(u"printsetprinter", 253, {{u"printername", kString, 0}}, "fnSetPrinter");
    fn(u"printgetprinter", 246, {}, "fnGetPrinter", kString);
    fn(u"printgetprinters", 247, {}, "fnGetPrinters", kString);
  }

  // The global functions of strings, conversion, display formatting and
  // numbers: one entry per overload, ids from 600 in this order.
  {
    constexpr std::uint16_t tInt = 1, tLong = 2, tReal = 3, tDouble = 4, tDec = 5, tStr = 6, tBool = 7, tAny = 8,
                            tULong = 10, tBlob = 11, tDate = 12, tTime = 13, tDateTime = 14, tChar = 18,
                            tLonglong = 20, tByte = 21, tUInt = 9, tEncoding = 0x4024;
    std::uint16_t id = 600;
    auto fn = [&](const char16_t* name, const char* symbol, std::uint16_t ret, std::vector<ArgRow> args) {
      // Here the id is counted in the helper, so the order of the calls in this block is the
      // numbering. The block runs from 600, asc, to 721, randomize. A function added in the middle
      // moves the later ones, and the file functions after them as well.
      sys.methods.push_back({name, id++, std::move(args), ret, handler(symbol)});
    };
    // Arguments shared by the string and conversion functions. The blob occurs as a value and, as
    // refBlob, as a variable that blobedit and setbyte change in place.
    const ArgRow s{u"s", tStr, 0}, n{u"n", tLong, 0}, start{u"start", tLong, 0}, find{u"find", tStr, 0},
        removeAll{u"removeall", tBool, 0}, any{u"value", tAny, 0}, b{u"b", tBlob, 0}, e{u"e", tEncoding, 0},
        refBlob{u"b", tBlob, 1}, position{u"position", tULong, 0}, x{u"x", tAny, 0}, y{u"y", tAny, 0};
    // Strings: the plain functions, their W namesakes and the A functions.
    fn(u"asc", "fnAsc", tInt, {s});
    fn(u"asca", "fnAscA", tInt, {s});
    fn(u"char", "fnChar", tChar, {any});
    fn(u"chara", "fnCharA", tChar, {any});
    // The plain name, its W form and its A form are three functions with three handlers, ids 604
    // to 606. One list of arguments covers them, so they cannot drift apart.
    for (auto [name, symbol] : {std::pair{u"fill", "fnFill"}, {u"fillw", "fnFillW"}, {u"filla", "fnFillA"}})
      fn(name, symbol, tStr, {{u"chars", tStr, 0}, n});
    fn(u"lastpos", "fnLastPos", tLong, {s, find});
    fn(u"lastpos", "fnLastPos", tLong, {s, find, start});
    for (auto [name, symbol] : {std::pair{u"left", "fnLeft"}, {u"leftw", "fnLeftW"}, {u"lefta", "fnLeftA"},
                                {u"right", "fnRight"}, {u"rightw", "fnRightW"}, {u"righta", "fnRightA"}})
      fn(name, symbol, tStr, {s, n});
    // Six functions with two forms each, ids 615 to 626. The short and the long form of one
    // function are neighbours: trim is 623 and 624.
    for (auto [name, symbol] : {std::pair{u"lefttrim", "fnLeftTrim"}, {u"lefttrimw", "fnLeftTrimW"},
                                {u"righttrim", "fnRightTrim"}, {u"righttrimw", "fnRightTrimW"},
                                {u"trim", "fnTrim"}, {u"trimw", "fnTrimW"}}) {
      fn(name, symbol, tStr, {s});
      fn(name, symbol, tStr, {s, removeAll});
    }
    // Length is offered for strings and for blobs, with the same handler and a long as the answer.
    // The two forms have one argument each and differ only in its type.
    for (auto [name, symbol] : {std::pair{u"len", "fnLen"}, {u"lenw", "fnLenW"}, {u"lena", "fnLenA"}}) {
      fn(name, symbol, tLong, {s});
      fn(name, symbol, tLong, {b});
    }
    fn(u"lower", "fnLower", tStr, {s});
    fn(u"upper", "fnUpper", tStr, {s});
    fn(u"match", "fnMatch", tBool, {s, {u"pattern", tStr, 0}});
    fn(u"matchw", "fnMatchW", tBool, {s, {u"pattern", tStr, 0}});
    for (auto [name, symbol] : {std::pair{u"mid", "fnMid"}, {u"midw", "fnMidW"}, {u"mida", "fnMidA"}}) {
      fn(name, symbol, tStr, {s, start});
      fn(name, symbol, tStr, {s, start, n});
    }
    for (auto [name, symbol] : {std::pair{u"pos", "fnPos"}, {u"posw", "fnPosW"}, {u"posa", "fnPosA"}}) {
      fn(name, symbol, tLong, {s, find});
      fn(name, symbol, tLong, {s, find, start});
    }
    for (auto [name, symbol] : {std::pair{u"replace", "fnReplace"}, {u"replacew", "fnReplaceW"},
                                {u"replacea", "fnReplaceA"}})
      fn(name, symbol, tStr, {s, start, n, {u"new", tStr, 0}});
    fn(u"reverse", "fnReverse", tStr, {s});
    fn(u"space", "fnSpace", tStr, {n});
    fn(u"wordcap", "fnWordCap", tStr, {s});
    for (auto [name, symbol] : {std::pair{u"isarabic", "fnIsArabic"}, {u"ishebrew", "fnIsHebrew"},
                                {u"isallarabic", "fnIsAllArabic"}, {u"isallhebrew", "fnIsAllHebrew"},
                                {u"isarabicandnumbers", "fnIsArabicAndNumbers"},
                                {u"ishebrewandnumbers", "fnIsHebrewAndNumbers"}, {u"anyarabic", "fnAnyArabic"},
                                {u"anyhebrew", "fnAnyHebrew"}})
      fn(name, symbol, tBool, {s});
    // Conversion.
    for (auto [name, symbol, ret] : {std::tuple{u"integer", "fnInteger", tInt}, {u"long", "fnLong", tLong},
                                     {u"longlong", "fnLonglong", tLonglong}, {u"byte", "fnByte", tByte},
                                     {u"real", "fnReal", tReal}, {u"double", "fnDouble", tDouble},
                                     {u"dec", "fnDec", tDec}})
      fn(name, symbol, ret, {any});
    fn(u"long2", "fnLong2", tLong, {{u"low", tInt, 0}, {u"high", tInt, 0}});
    fn(u"longlong2", "fnLonglong2", tLonglong, {{u"low", tULong, 0}, {u"high", tULong, 0}});
    fn(u"date", "fnDate", tDate, {any});
    // A date can be made from one value or from three numbers, and a time from one value, three
    // numbers or four with microseconds. Only the last of these parts is a long.
    fn(u"date", "fnDate", tDate, {{u"year", tInt, 0}, {u"month", tInt, 0}, {u"day", tInt, 0}});
    fn(u"time", "fnTime", tTime, {any});
    fn(u"time", "fnTime", tTime, {{u"hour", tInt, 0}, {u"minute", tInt, 0}, {u"second", tInt, 0}});
    fn(u"time", "fnTime", tTime,
       {{u"hour", tInt, 0}, {u"minute", tInt, 0}, {u"second", tInt, 0}, {u"microsecond", tLong, 0}});
    fn(u"datetime", "fnDateTime", tDateTime, {any});
    fn(u"datetime", "fnDateTime", tDateTime, {{u"d", tDate, 0}, {u"t", tTime, 0}});
    fn(u"blob", "fnBlob", tBlob, {s});
    fn(u"blob", "fnBlob", tBlob, {s, e});
    // The blob is changed in place and the new position comes back as the result. The encoding is
    // an extra last argument for the case that the value is a string.
    fn(u"blobedit", "fnBlobEdit", tULong, {refBlob, position, any});
    fn(u"blobedit", "fnBlobEdit", tULong, {refBlob, position, any, e});
    fn(u"blobmid", "fnBlobMid", tBlob, {b, {u"start", tULong, 0}});
    fn(u"blobmid", "fnBlobMid", tBlob, {b, {u"start", tULong, 0}, {u"n", tULong, 0}});
    fn(u"getbyte", "fnGetByte", tInt, {b, position, {u"variable", tByte, 1}});
    fn(u"getbytearray", "fnGetByteArray", tByte, {b});
    fn(u"setbyte", "fnSetByte", tInt, {refBlob, position, {u"value", tByte, 0}});
    fn(u"toansi", "fnToAnsi", tBlob, {s});
    fn(u"tounicode", "fnToUnicode", tBlob, {s});
    fn(u"toutf8", "fnToUTF8", tBlob, {s});
    fn(u"fromansi", "fnFromAnsi", tStr, {b});
    fn(u"fromunicode", "fnFromUnicode", tStr, {b});
    fn(u"fromutf8", "fnFromUTF8", tStr, {b});
    // Display formatting.
    fn(u"string", "fnString", tStr, {any});
    fn(u"string", "fnString", tStr, {any, {u"format", tStr, 0}});
    // The third form of string takes a blob and an encoding and has two arguments, as the form
    // with a format does. The type of the first argument, blob instead of any, sets it apart.
    fn(u"string", "fnString", tStr, {b, e});
    // Numbers.
    for (auto [name, symbol] : {std::pair{u"abs", "fnAbs"}, {u"ceiling", "fnCeiling"}, {u"sqrt", "fnSqrt"},
                                {u"log", "fnLog"}, {u"logten", "fnLogTen"}, {u"exp", "fnExp"}, {u"pi", "fnPi"},
                                {u"sin", "fnSin"}, {u"cos", "fnCos"}, {u"tan", "fnTan"}, {u"arcsin", "fnArcSin"},
                                {u"arccos", "fnArcCos"}, {u"arctan", "fnArcTan"}, {u"fact", "fnFact"}})
      fn(name, symbol, tDouble, {x});
    fn(u"sign", "fnSign", tInt, {x});
    fn(u"int", "fnInt", tInt, {x});
    fn(u"max", "fnMax", tDouble, {x, y});
    fn(u"min", "fnMin", tDouble, {x, y});
    fn(u"mod", "fnMod", tDouble, {x, y});
    // round and truncate work in decimal and answer one, while the functions in the loop above
    // answer doubles. The number of places is an integer.
    fn(u"round", "fnRound", tDec, {{u"n", tDec, 0}, {u"places", tInt, 0}});
    fn(u"truncate", "fnTruncate", tDec, {{u"n", tDec, 0}, {u"places", tInt, 0}});
    fn(u"inthigh", "fnIntHigh", tInt, {{u"v", tLong, 0}});
    fn(u"intlow", "fnIntLow", tInt, {{u"v", tLong, 0}});
    fn(u"rand", "fnRand", tLong, {x});
    fn(u"randomize", "fnRandomize", tInt, {{u"seed", tUInt, 0}});
  }

  // The global functions of dates and times, profiles and the registry, by
  // their own ids.
  {
    constexpr std::uint16_t tInt = 1, tLong = 2, tStr = 6, tULong = 10, tBlob = 11, tDate = 12, tTime = 13;
    const ArgRow date{u"date", tDate, 0}, time{u"time", tTime, 0};
    // These functions have fixed ids below 600 and give them in the call. Their order in this
    // block is alphabetical per group and has no influence on the numbering.
    auto fn = [&](const char16_t* name, std::uint16_t id, const char* symbol, std::uint16_t ret,
                  std::vector<ArgRow> args) { sys.methods.push_back({name, id, std::move(args), ret, handler(symbol)}); };
    fn(u"day", 37, "fnDay", tInt, {date});
    fn(u"dayname", 38, "fnDayName", tStr, {date});
    fn(u"daynumber", 39, "fnDayNumber", tInt, {date});
    fn(u"daysafter", 40, "fnDaysAfter", tLong, {{u"date1", tDate, 0}, {u"date2", tDate, 0}});
    fn(u"hour", 124, "fnHour", tInt, {time});
    fn(u"minute", 183, "fnMinute", tInt, {time});
    fn(u"month", 185, "fnMonth", tInt, {date});
    fn(u"now", 186, "fnNow", tTime, {});
    fn(u"relativedate", 288, "fnRelativeDate", tDate, {date, {u"n", tInt, 0}});
    fn(u"relativetime", 289, "fnRelativeTime", tTime, {time, {u"n", tLong, 0}});
    fn(u"second", 301, "fnSecond", tInt, {time});
    fn(u"secondsafter", 302, "fnSecondsAfter", tLong, {{u"time1", tTime, 0}, {u"time2", tTime, 0}});
    fn(u"today", 351, "fnToday", tDate, {});
    fn(u"year", 368, "fnYear", tInt, {date});

    const ArgRow file{u"filename", tStr, 0}, section{u"section", tStr, 0}, key{u"key", tStr, 0},
        regKey{u"key", tStr, 0}, valueName{u"valuename", tStr, 0}, valueType{u"valuetype", kRegistryValueType, 0};
    // The two readers take a default for a missing key, typed as their result: an integer for
    // profileint and a string for profilestring. The writer takes the value in that place.
    fn(u"profileint", 270, "fnProfileInt", tInt, {file, section, key, {u"default", tInt, 0}});
    fn(u"profilestring", 271, "fnProfileString", tStr, {file, section, key, {u"default", tStr, 0}});
    fn(u"setprofilestring", 311, "fnSetProfileString", tInt, {file, section, key, {u"value", tStr, 0}});
    fn(u"registryget", 275, "fnRegistryGet", tInt, {regKey, valueName, {u"value", tStr, 1}});
    // By the value's script type: string, blob, unsigned long, string array
    // (rows cannot mark an array: the handlers take it by its record).
    const std::uint16_t valueTypes[] = {tStr, tBlob, tULong, tStr};
    for (std::uint16_t i = 0; i < 4; ++i) {
      // Index 0 to 3 gives registryget 276 to 279 and registryset 280 to 283: for unsigned long,
      // index 2, the ids are 278 and 282. registryget without a type is 275 and registryset
      // without one 284, at the two ends of the block.
      fn(u"registryget", static_cast<std::uint16_t>(276 + i), "fnRegistryGet2", tInt,
         {regKey, valueName, valueType, {u"value", valueTypes[i], 1}});
      // For the string array, index 3, the setter also passes the value with mode 1. The array
      // travels by its variable's record, as a row has no way to mark an array value.
      fn(u"registryset", static_cast<std::uint16_t>(280 + i), "fnRegistrySet2", tInt,
         {regKey, valueName, valueType, {u"value", valueTypes[i], static_cast<std::uint8_t>(i == 3 ? 1 : 0)}});
    }
    fn(u"registryset", 284, "fnRegistrySet", tInt, {regKey, valueName, {u"value", tStr, 0}});
    fn(u"registrydelete", 285, "fnRegistryDelete", tInt, {regKey, valueName});
    fn(u"registrykeys", 286, "fnRegistryKeys", tInt, {regKey, {u"subkeys", tStr, 1}});
    fn(u"registryvalues", 287, "fnRegistryValues", tInt, {regKey, {u"valuenames", tStr, 1}});

    // XML parsing: 16 overloads of each, the document followed by an
    // optional error-text variable, an optional validation scheme and up to
    // three parse options.
    constexpr std::uint16_t tBool = 7, tScheme = 0x4060;
    const ArgRow options[] = {{u"namespaces", tBool, 0}, {u"schema", tBool, 0}, {u"fullchecking", tBool, 0}};
    for (auto [name, symbol, first, id] :
         {std::tuple{u"xmlparsefile", "fnXMLParseFile", ArgRow{u"filename", tStr, 0}, std::uint16_t{413}},
          std::tuple{u"xmlparsestring", "fnXMLParseString", ArgRow{u"xmltext", tStr, 0}, std::uint16_t{429}}}) {
      // withText, withScheme and count work like digits of the id: first id + 8 * withText + 4 *
      // withScheme + count. xmlparsefile with an error variable, no scheme and two options is 413
      // + 8 + 0 + 2 = 423. The two functions end at 428 and 444.
      for (int withText = 0; withText < 2; ++withText)
        for (int withScheme = 0; withScheme < 2; ++withScheme)
          for (int count = 0; count <= 3; ++count) {
            std::vector<ArgRow> args{first};
            if (withText) args.push_back({u"parsingerrors", tStr, 1});
            if (withScheme) args.push_back({u"validationscheme", tScheme, 0});
            // Copies the first count options, so the fullchecking flag can be given only together
            // with namespaces and schema. A count of 0 copies nothing.
            args.insert(args.end(), options, options + count);
            // id belongs to the copy that the structured binding made for this function, so
            // counting it up does not disturb the other one, which starts at its own number.
            fn(name, id++, symbol, tLong, std::move(args));
          }
    }
  }

  // The global functions of files: one entry per overload, ids after the
  // last one above.
  {
    constexpr std::uint16_t tInt = 1, tLong = 2, tStr = 6, tBool = 7, tULong = 10, tBlob = 11, tLonglong = 20,
                            tEncoding = 0x4024;
    std::uint16_t id = 0;
    // The first id is worked out from the highest one that the class has so far, 721 at this
    // point, so fileopen starts at 722. A function given an explicit id above 721 earlier in
    // make() would move all of the block; functions added later, such as those of windows and DDE,
    // have lower ids.
    for (const MethodRow& m : sys.methods) id = std::max(id, m.id);
    ++id;
    auto fn = [&](const char16_t* name, const char* symbol, std::uint16_t ret, std::vector<ArgRow> args) {
      sys.methods.push_back({name, id++, std::move(args), ret, handler(symbol)});
    };
    const ArgRow name{u"name", tStr, 0}, file{u"file", tInt, 0}, refStr{u"variable", tStr, 1},
        refBlob{u"variable", tBlob, 1}, length{u"length", tULong, 0}, origin{u"origin", kSeekType, 0};
    // open collects the arguments while the overloads are written out. The row is made before the
    // next argument is added, so the first form has just the name and the call after the loop has
    // all six arguments; that makes ids 722 to 727.
    std::vector<ArgRow> open{name};
    for (const ArgRow& a : {ArgRow{u"mode", kFileMode, 0}, ArgRow{u"access", kFileAccess, 0},
                            ArgRow{u"lock", kFileLock, 0}, ArgRow{u"writemode", kWriteMode, 0},
                            ArgRow{u"encoding", tEncoding, 0}}) {
      fn(u"fileopen", "fnFileOpen", tInt, open);
      open.push_back(a);
    }
    fn(u"fileopen", "fnFileOpen", tInt, open);
    fn(u"fileclose", "fnFileClose", tInt, {file});
    fn(u"fileseek", "fnFileSeek", tLong, {file, {u"position", tLong, 0}});
    fn(u"fileseek", "fnFileSeek", tLong, {file, {u"position", tLong, 0}, origin});
    // The 64-bit versions are functions with their own names and handlers. They differ from
    // fileseek and filelength in the type of position and result, longlong instead of long.
    fn(u"fileseek64", "fnFileSeek64", tLonglong, {file, {u"position", tLonglong, 0}});
    fn(u"fileseek64", "fnFileSeek64", tLonglong, {file, {u"position", tLonglong, 0}, origin});
    fn(u"filelength", "fnFileLength", tLong, {name});
    fn(u"filelength64", "fnFileLength64", tLonglong, {name});
    fn(u"fileexists", "fnFileExists", tBool, {name});
    fn(u"filedelete", "fnFileDelete", tBool, {name});
    fn(u"fileencoding", "fnFileEncoding", tInt, {name});
    fn(u"filecopy", "fnFileCopy", tInt, {{u"source", tStr, 0}, {u"target", tStr, 0}});
    fn(u"filecopy", "fnFileCopy", tInt, {{u"source", tStr, 0}, {u"target", tStr, 0}, {u"replace", tBool, 0}});
    fn(u"filemove", "fnFileMove", tInt, {{u"source", tStr, 0}, {u"target", tStr, 0}});
    fn(u"fileread", "fnFileRead", tInt, {file, refStr});
    fn(u"fileread", "fnFileRead", tInt, {file, refBlob});
    fn(u"filereadex", "fnFileReadEx", tLong, {file, refStr});
    fn(u"filereadex", "fnFileReadEx", tLong, {file, refBlob});
    // A length can be given for a blob and not for a string, so filereadex has three forms.
    // filewriteex has the same three, while fileread and filewrite have two each and no length.
    fn(u"filereadex", "fnFileReadEx", tLong, {file, refBlob, length});
    fn(u"filewrite", "fnFileWrite", tInt, {file, {u"data", tStr, 0}});
    fn(u"filewrite", "fnFileWrite", tInt, {file, {u"data", tBlob, 0}});
    fn(u"filewriteex", "fnFileWriteEx", tLong, {file, {u"data", tStr, 0}});
    fn(u"filewriteex", "fnFileWriteEx", tLong, {file, {u"data", tBlob, 0}});
    fn(u"filewriteex", "fnFileWriteEx", tLong, {file, {u"data", tBlob, 0}, length});
    // Folders and the dialogs that choose files and folders.
    const ArgRow path{u"path", tStr, 0}, title{u"title", tStr, 0}, refPath{u"pathname", tStr, 1};
    fn(u"getcurrentdirectory", "fnGetCurrentDirectory", tStr, {});
    fn(u"directoryexists", "fnDirectoryExists", tBool, {path});
    fn(u"changedirectory", "fnChangeDirectory", tInt, {path});
    fn(u"createdirectory", "fnCreateDirectory", tInt, {path});
    fn(u"removedirectory", "fnRemoveDirectory", tInt, {path});
    fn(u"getfolder", "fnGetFolder", tInt, {title, {u"path", tStr, 1}});
    for (auto [dialog, symbol] : {std::pair{u"getfileopenname", "fnGetFileOpenName"},
                                  {u"getfilesavename", "fnGetFileSaveName"}}) {
      // Three to seven arguments. Rows cannot mark an array argument: the
      // handler takes a string array as the file name by its record.
      std::vector<ArgRow> args{title, refPath, {u"filename", tStr, 1}};
      // Adds extension, filter, initial folder and flags one at a time, so each dialog has five
      // overloads with three to seven arguments: 757 to 761 for opening and 762 to 766 for saving.
      // The path and the file name are variables in all of them.
      for (const ArgRow& more : {ArgRow{u"extension", tStr, 0}, ArgRow{u"filter", tStr, 0},
                                 ArgRow{u"initialfolder", tStr, 0}, ArgRow{u"flags", tULong, 0}}) {
        fn(dialog, symbol, tInt, args);
        args.push_back(more);
      }
      fn(dialog, symbol, tInt, args);
    }
    // The application's library list.
    fn(u"setlibrarylist", "fnSetLibraryList", tInt, {{u"list", tStr, 0}});
    fn(u"getlibrarylist", "fnGetLibraryList", tStr, {});
    fn(u"addtolibrarylist", "fnAddToLibraryList", tInt, {{u"list", tStr, 0}});
    // Library files.
    const ArgRow library{u"library", tStr, 0}, object{u"object", tStr, 0};
    fn(u"librarycreate", "fnLibraryCreate", tInt, {library});
    fn(u"librarycreate", "fnLibraryCreate", tInt, {library, {u"comments", tStr, 0}});
    fn(u"librarydelete", "fnLibraryDelete", tInt, {library});
    // Deletes one entry of a library and not the library itself. Both forms have the name
    // librarydelete and the same handler, which must look at the argument count before it acts.
    fn(u"librarydelete", "fnLibraryDelete", tInt, {library, object, {u"objecttype", tInt, 0}});
    fn(u"libraryexport", "fnLibraryExport", tStr, {library, object, {u"exporttype", kLibExportType, 0}});
    fn(u"librarydirectory", "fnLibraryDirectory", tStr, {library, {u"dirtype", kLibDirType, 0}});
    fn(u"librarydirectoryex", "fnLibraryDirectoryEx", tStr, {library, {u"dirtype", kLibDirType, 0}});
    {
      std::vector<ArgRow> import{library, object, {u"importtype", kLibImportType, 0}, {u"syntax", tStr, 0}, {u"errors", tStr, 1}};
      // Pushes the comments onto the same list after the first row has been made from it, so the
      // second form is the first plus one argument. errors is a variable in both.
      fn(u"libraryimport", "fnLibraryImport", tInt, import);
      import.push_back({u"comments", tStr, 0});
      fn(u"libraryimport", "fnLibraryImport", tInt, import);
    }
    // The application, the user and the system; timers, idle, yield and sleep.
    constexpr std::uint16_t tDouble = 4, tAny = 8;
    const ArgRow text{u"text", tAny, 0}, caption{u"title", tStr, 0}, window{u"handle", tLong, 0},
        message{u"message", tInt, 0}, word{u"word", tLong, 0}, lparam{u"long", tAny, 0};
    fn(u"commandparm", "fnCommandParm", tStr, {});
    fn(u"cpu", "fnCPU", tLong, {});
    fn(u"getenvironment", "fnGetEnvironment", tInt, {{u"environment", tAny, 1}});
    {
      std::vector<ArgRow> box{caption, text};
      // The same pattern as fileopen: title and text are required, then icon, button and default
      // button follow one by one, which makes four overloads. text has type any, so a number can
      // be shown without conversion in the script.
      for (const ArgRow& more : {ArgRow{u"icon", kIcon, 0}, ArgRow{u"button", kButton, 0}, ArgRow{u"default", tInt, 0}}) {
        fn(u"messagebox", "fnMessageBox", tInt, box);
        box.push_back(more);
      }
      fn(u"messagebox", "fnMessageBox", tInt, box);
    }
    fn(u"beep", "fnBeep", tInt, {{u"n", tInt, 0}});
    fn(u"rgb", "fnRgb", tLong, {{u"red", tInt, 0}, {u"green", tInt, 0}, {u"blue", tInt, 0}});
    fn(u"run", "fnRun", tInt, {{u"string", tStr, 0}});
    fn(u"run", "fnRun", tInt, {{u"string", tStr, 0}, {u"windowstate", kWindowState, 0}});
    fn(u"post", "fnPost", tBool, {window, message, word, lparam});
    fn(u"send", "fnSend", tLong, {window, message, word, lparam});
    fn(u"doscript", "fnDoScript", tInt, {{u"script", tStr, 0}, {u"result", tStr, 1}});
    fn(u"getapplication", "fnGetApplication", 0x4081, {});
    fn(u"restart", "fnRestart", tInt, {});
    fn(u"choosecolor", "fnChooseColor", tInt, {{u"color", tLong, 1}});
    fn(u"choosecolor", "fnChooseColor", tInt, {{u"color", tLong, 1}, {u"customcolors", tAny, 1}});
    fn(u"clipboard", "fnClipboardSys", tStr, {});
    fn(u"clipboard", "fnClipboardSys", tStr, {{u"string", tStr, 0}});
    fn(u"keydown", "fnKeyDown", tBool, {{u"keycode", kKeyCode, 0}});
    // kPointer is the word of the pointer enumeration and is both the argument and the result
    // type, so the previous pointer can be passed back later. The form with a file name answers
    // the enumeration as well.
    fn(u"setpointer", "fnSetPointer", kPointer, {{u"type", kPointer, 0}});
    fn(u"setpointer", "fnSetPointer", kPointer, {{u"name", tStr, 0}});
    fn(u"signalerror", "fnSignalError", tInt, {});
    // signalerror without arguments and with a number and a text are different handlers under one
    // name. populateerror takes the same two arguments but has a name of its own.
    fn(u"signalerror", "fnSignalErrorMsg", tInt, {{u"number", tInt, 0}, {u"text", tStr, 0}});
    fn(u"populateerror", "fnPopulateError", tInt, {{u"number", tInt, 0}, {u"text", tStr, 0}});
    fn(u"timer", "fnTimer", tInt, {{u"interval", tDouble, 0}});
    fn(u"timer", "fnTimer", tInt, {{u"interval", tDouble, 0}, {u"windowname", tAny, 0}});
    fn(u"idle", "fnIdle", tInt, {{u"n", tInt, 0}});
    fn(u"yield", "fnYield", tBool, {});
    fn(u"sleep", "fnSleep", tInt, {{u"n", tLong, 0}});
    // Tests and operations on values and arrays; arrays arrive as any values.
    fn(u"isdate", "fnIsDate", tBool, {{u"datevalue", tStr, 0}});
    fn(u"istime", "fnIsTime", tBool, {{u"timevalue", tStr, 0}});
    fn(u"isnumber", "fnIsNumber", tBool, {{u"string", tStr, 0}});
    fn(u"isnull", "fnIsNull", tBool, {{u"any", tAny, 0}});
    fn(u"isvalid", "fnIsValid", tBool, {{u"objectname", tAny, 0}});
    fn(u"setnull", "fnSetNull", tInt, {{u"anyvariable", tAny, 1}});
    fn(u"sizeof", "fnSizeOf", tLong, {{u"any", tAny, 0}});
    for (auto [name, symbol] : {std::pair{u"lowerbound", "fnLowerBound"}, {u"upperbound", "fnUpperBound"}}) {
      // One bound function with and without a dimension. The array arrives as any, since a row
      // cannot say that an argument is an array of an arbitrary type.
      fn(name, symbol, tLong, {{u"array", tAny, 0}});
      fn(name, symbol, tLong, {{u"array", tAny, 0}, {u"n", tLong, 0}});
    }
    // Help; helpcommand arrives as an integer.
    const ArgRow helpFile{u"helpfile", tStr, 0}, helpCommand{u"helpcommand", tInt, 0};
    fn(u"showhelp", "fnShowHelp", tInt, {helpFile, helpCommand});
    fn(u"showhelp", "fnShowHelp", tInt, {helpFile, helpCommand, {u"data", tAny, 0}});
    fn(u"showpopuphelp", "fnShowPopupHelp", tInt, {helpFile, {u"control", tAny, 0}, {u"contextid", tLong, 0}});
    // Layout units and pixels: the kind alone says which way.
    for (auto [name, symbol] : {std::pair{u"pixelstounits", "fnPixelsToUnits"}, {u"unitstopixels", "fnUnitsToPixels"}})
      fn(name, symbol, tInt, {{u"value", tInt, 0}, {u"kind", kConvertType, 0}});
  }
  ClassRow& scheme = add(0x4060, u"valschemetype", kRoot, Kind::Enumeration);
  // The three values are what the XML functions above take as their optional validation scheme.
  // The row is added after its word, 0x4060, has been used there, which is allowed.
  scheme.items = {{u"valnever", 0}, {u"valalways", 1}, {u"valauto", 2}};
  ClassRow& encoding = add(0x4024, u"encoding", kRoot, Kind::Enumeration);
  encoding.items = {{u"encodingansi", 0}, {u"encodingutf16le", 1}, {u"encodingutf8", 2}, {u"encodingutf16be", 3}};

  // Exceptions: every run-time error is an instance of one of these.
  ClassRow& throwable = add(0x4112, u"throwable", 0x4077);
  // Each error class adds attributes after those of its ancestors: text is 0, the runtime error's
  // objectname to number are 1 to 5, and dllname of the kvx error and source of the OLE error are
  // both 6.
  throwable.fields = {{u"text", kString}};
  add(0x4113, u"exception", 0x4112);
  ClassRow& rte = add(0x4114, u"runtimeerror", 0x4112);
  // The attributes describe where the error came from. class and line are stored by the create
  // routine below or by whoever raises the error, so their numbers 2 and 4 should stay fixed.
  rte.fields = {{u"objectname", kString}, {u"class", kString}, {u"routinename", kString}, {u"line", kLong},
                {u"number", kLong}};
  // Its create routine stores where the script made it.
  rte.methods.push_back({u"", 0, {}, 0, handler("fnRuntimeErrorCreate")});
  add(0x4115, u"dividebyzeroerror", 0x4114);
  add(0x4116, u"nullobjecterror", 0x4114);
  add(0x4117, u"rpruntimeerror", 0x4114);
  ClassRow& kvx = add(0x4118, u"kvxruntimeerror", 0x4114);
  kvx.fields = {{u"dllname", kString}};
  // A failed call of an outside automation server: what the server said.
  ClassRow& ole = add(0x411A, u"oleruntimeerror", 0x4114);
  ole.fields = {{u"source", kString}, {u"description", kString}, {u"helpfile", kString},
                {u"helpcontext", kUnsignedLong}};
  // The application's global Error object.
  ClassRow& err = add(0x4119, u"error", 0x4079, Kind::Structure);
  // A structure and not an exception: it holds the data of the last error for scripts of the older
  // kind. It shares the meaning of some attributes with runtimeerror but not their numbers; number
  // is 0 here and 5 there.
  err.fields = {{u"number", kLong},      {u"text", kString}, {u"windowmenu", kString},
                {u"object", kString},    {u"objectevent", kString}, {u"line", kLong}};

  // The transaction current of the application server's ORB: the integer
  // before the handle, and the handle (a token of the native holder).
  {
    ClassRow& corba = add(0x410B, u"corbacurrent", 0x407A);
    corba.fields = {{u"reserved", kInteger}, {u"handle", kUnsignedLong}};
    auto m = [&](const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret, const char* symbol) {
      corba.methods.push_back({n, id, std::move(args), ret, handler(symbol)});
    };
    // Unnamed rows at 0 and 1 are the routines of the object's life, and those at 21 and 22 are
    // further entries with other handlers. The named functions begin at 23 with three forms of
    // init: without an argument, with a url and with a connection.
    m(u"", 0, {}, 0, "td_create_corbacurrent");
    m(u"", 1, {}, 0, "td_destroy_corbacurrent");
    m(u"", 21, {}, 0, "fnCORBACurrentCreate");
    m(u"", 22, {}, 0, "fnCORBACurrentDestroy");
    m(u"init", 23, {}, kInteger, "fnCORBACurrentInit");
    m(u"init", 24, {{u"url", kString, 0}}, kInteger, "fnCORBACurrentInit");
    m(u"init", 25, {{u"conn", 0x40D4, 0}}, kInteger, "fnCORBACurrentInit");
    m(u"begintransaction", 26, {}, kBoolean, "fnCORBACurrentBeginTransaction");
    m(u"committransaction", 27, {{u"breportheuristics", kBoolean, 0}}, kInteger, "fnCORBACurrentCommitTransaction");
    m(u"rollbacktransaction", 28, {}, kInteger, "fnCORBACurrentRollbackTransaction");
    m(u"rollbackonly", 29, {}, kInteger, "fnCORBACurrentRollbackOnly");
    m(u"getstatus", 30, {}, kInteger, "fnCORBACurrentGetStatus");
    m(u"gettransactionname", 31, {}, kString, "fnCORBACurrentGetTransactionName");
    m(u"settimeout", 32, {{u"seconds", kUnsignedLong, 0}}, kBoolean, "fnCORBACurrentSetTimeout");
    m(u"suspendtransaction", 33, {}, kUnsignedLong, "fnCORBACurrentSuspendTransaction");
    m(u"resumetransaction", 34, {{u"handletrans", kUnsignedLong, 0}}, kInteger, "fnCORBACurrentResumeTransaction");
  }

  // The connection objects of the distributed-object protocol: field 1
  // holds the object behind the connection (the connect object until the
  // connect, the driver's connection after it), made with the object and
  // closed with it.
  {
    constexpr std::uint16_t connect = 0x4121, connection = 0x40D4, remote = 0x4128, kConnectionInfo = 0x410C,
                            kDateTime = 14;
    // Both connection classes start with the same two attributes, so the shared handlers find the
    // token as number 1 on either. Changing one list means changing the other.
    add(connect, u"connectobject", 0x407A).fields = {{u"__reserved", kInteger}, {u"__connection", kUnsignedLong}};
    // The connection's type number is below its ancestor's, which the
    // system group cannot declare first: it takes the connect object's
    // functions itself, at the same ids.
    add(connection, u"connection", 0x407A).fields = {{u"__reserved", kInteger}, {u"__connection", kUnsignedLong}};
    add(remote, u"remoteobject", 0x407A);
    // What getserverinfo lists of one connection of the server.
    add(kConnectionInfo, u"connectioninfo", 0x4079, Kind::Structure).fields = {
        {u"location", kString},       {u"userid", kString},    {u"clientid", kString},
        {u"connecttime", kDateTime},  {u"lastcalltime", kDateTime}, {u"callcount", kLong},
        {u"busy", kBoolean},          {u"connectuserid", kString}, {u"connectstring", kString}};
    // The rows by word: adding rows moves them.
    auto m = [&](std::uint16_t word, const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                 const char* symbol) {
      // Searches for each method, which is slow but keeps no reference across added rows. The
      // iterator is used without a test, so a word that is not in the catalogue must not be
      // passed.
      auto c = std::find_if(rows.begin(), rows.end(), [&](const ClassRow& r) { return r.word == word; });
      c->methods.push_back({n, id, std::move(args), ret, handler(symbol)});
    };
    const ArgRow value{u"value", kString, 0};
    // Gives 12 accessor methods, ids 21 to 32, to both classes. They are written as set and get
    // pairs with the value as a string, apart from the driver's error text and code, which can
    // only be read.
    for (std::uint16_t word : {connect, connection}) {
      m(word, u"applicationnameset", 21, {value}, 0, "DKVApplicationNameSet");
      m(word, u"applicationnameget", 22, {}, kString, "DKVApplicationNameGet");
      m(word, u"drivererrorstrget", 23, {}, kString, "DKVDriverErrorStrGet");
      m(word, u"drivererrorcodeget", 24, {}, kLong, "DKVDriverErrorCodeGet");
      m(word, u"drivernameset", 25, {value}, 0, "DKVDriverNameSet");
      m(word, u"drivernameget", 26, {}, kString, "DKVDriverNameGet");
      m(word, u"locationnameset", 27, {value}, 0, "DKVLocationNameSet");
      m(word, u"locationnameget", 28, {}, kString, "DKVLocationNameGet");
      m(word, u"traceset", 29, {value}, 0, "DKVTraceSet");
      m(word, u"traceget", 30, {}, kString, "DKVTraceGet");
      m(word, u"optionsset", 31, {value}, 0, "DKVOptionsSet");
      m(word, u"optionsget", 32, {}, kString, "DKVOptionsGet");
    }
    // The connection has routines 0 and 1 and the named createobject and destroyobject at 33 and
    // 34 bound to the same two handlers. Either way leads to the same making and closing.
    m(connection, u"", 0, {}, 0, "DKVCreateConnectObject");
    m(connection, u"", 1, {}, 0, "DKVDestroyConnectObject");
    m(connection, u"createobject", 33, {}, 0, "DKVCreateConnectObject");
    m(connection, u"destroyobject", 34, {}, 0, "DKVDestroyConnectObject");
    m(connection, u"useridset", 35, {value}, 0, "DKVUserIDSet");
    m(connection, u"useridget", 36, {}, kString, "DKVUserIDGet");
    m(connection, u"connectstringset", 37, {value}, 0, "DKVConnectStringSet");
    m(connection, u"connectstringget", 38, {}, kString, "DKVConnectStringGet");
    m(connection, u"passwordset", 39, {value}, 0, "DKVPasswordSet");
    m(connection, u"passwordget", 40, {}, kString, "DKVPasswordGet");
    m(connection, u"connecttoserver", 41, {}, kLong, "DKVConnectToRemote");
    m(connection, u"disconnectserver", 42, {}, kLong, "DKVDisconnectRemote");
    const ArgRow made{u"newremoteobject", 0x4077, 1}, className{u"classname", kString, 0};
    // createinstance fills the variable made, typed as the root class, because the class of the
    // remote object is known only at run time. The second form names that class in a string.
    m(connection, u"createinstance", 43, {made}, kLong, "DKVCreateInstance");
    m(connection, u"createinstance", 44, {made, className}, kLong, "DKVCreateInstance");
    m(connection, u"createinstancefromproxy", 45, {{u"proxyobject", 0x4077, 0}}, kLong, "DKVCreateInstanceFromProxy");
    m(connection, u"getserverinfo", 46, {{u"connections", kConnectionInfo, 1}}, kLong, "DKVGetConnectionInfo");
    m(connection, u"remotestoplistening", 47, {}, kLong, "DKVRemoteServerStopListen");
    m(connection, u"remotestopconnection", 48, {{u"clientid", kString, 0}}, kLong, "DKVRemoteServerStopUserConnection");
    const ArgRow component{u"componentname", kString, 0}, home{u"homeid", kString, 0};
    // lookup has one to three arguments, ids 49 to 51, and all of them pass the variable first.
    // transactionserver has a lookup of its own with the same first two arguments at 36 to 38.
    m(connection, u"lookup", 49, {made}, kLong, "DKVLookup");
    m(connection, u"lookup", 50, {made, component}, kLong, "DKVLookup");
    m(connection, u"lookup", 51, {made, component, home}, kLong, "DKVLookup");
    // What proxies of an older version call is refused.
    m(remote, u"create_object", 21, {}, kLong, "KVOBJI_oldProxyError");
    m(remote, u"__destroy_object", 22, {}, kLong, "KVOBJI_oldProxyIgnore");
    m(remote, u"__invoke_method", 23, {}, kLong, "KVOBJI_oldProxyError");
    m(remote, u"setconnect", 24, {}, kLong, "KVOBJI_oldProxyError");
  }

  // The component's transaction server and error log, and the CORBA
  // object's refusal of local creation.
  {
    ClassRow& txn = add(0x4100, u"transactionserver", 0x407A);
    // This helper takes the class as its first argument, since the block fills several classes in
    // turn. Each class is filled before the next row is added, so the references are still good
    // when they are used.
    auto m = [&](ClassRow& c, const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                 const char* symbol) { c.methods.push_back({n, id, std::move(args), ret, handler(symbol)}); };
    // The numbers start at 21 and go up by one through the class. 22 is an unnamed entry without a
    // result, the counterpart of the create function before it.
    m(txn, u"txnserver_create_object", 21, {}, kInteger, "fn_txnservice_srvobj_create");
    m(txn, u"", 22, {}, 0, "fn_txnservice_srvobj_destroy");
    m(txn, u"which", 23, {}, kInteger, "fn_txnservice_which_server");
    m(txn, u"setcomplete", 24, {}, kInteger, "fn_txnservice_set_complete");
    m(txn, u"setabort", 25, {}, kInteger, "fn_txnservice_set_abort");
    m(txn, u"enablecommit", 26, {}, kInteger, "fn_txnservice_enable_commit");
    m(txn, u"disablecommit", 27, {}, kInteger, "fn_txnservice_disable_commit");
    m(txn, u"isintransaction", 28, {}, kBoolean, "fn_txnservice_is_in_txn");
    m(txn, u"istransactionaborted", 29, {}, kBoolean, "fn_txnservice_is_txn_aborted");
    m(txn, u"iscallerinrole", 30, {{u"rolename", kString, 0}}, kBoolean, "fn_txnservice_is_caller_in_role");
    m(txn, u"issecurityenabled", 31, {}, kBoolean, "fn_txnservice_is_security_enabled");
    m(txn, u"impersonateclient", 32, {}, kInteger, "fn_txnservice_impersonate_client");
    m(txn, u"reverttoself", 33, {}, kInteger, "fn_txnservice_revert_to_self");
    m(txn, u"isimpersonating", 34, {}, kBoolean, "fn_txnservice_is_impersonating");
    const ArgRow result{u"oresult", 0x4077, 1}, component{u"componentname", kString, 0};
    m(txn, u"createinstance", 35, {result, component}, kLong, "fn_txnservice_create_instance");
    m(txn, u"lookup", 36, {result}, kLong, "fn_txnservice_lookup");
    m(txn, u"lookup", 37, {result, component}, kLong, "fn_txnservice_lookup");
    m(txn, u"lookup", 38, {result, component, {u"text", kString, 0}}, kLong, "fn_txnservice_lookup");
    ClassRow& log = add(0x4101, u"errorlogging", 0x407A);
    m(log, u"__erl_create_object", 21, {}, kLong, "fn_txnservice_log_create");
    m(log, u"__erl_destroy_object", 22, {}, 0, "fn_txnservice_log_close");
    m(log, u"log", 23, {{u"errorstring", kString, 0}}, 0, "fn_txnservice_log_report");
    ClassRow& corba = add(0x4103, u"corbaobject", 0x407A);
    m(corba, u"localcorbaobjecterror", 21, {}, kInteger, "fnLocalCorbaObjectError");
    // The application server's ORB: field 1 holds the native ORB, made
    // with a zephranorb instance and deleted with it.
    ClassRow& orb = add(0x4106, u"orb", 0x407A);
    orb.fields = {{u"__reserved", kInteger}, {u"__orbobject", kUnsignedLong}};
    const ArgRow object{u"object", 0x4103, 1};
    // The create handler is bound twice, as routine 0 and as the named __orb_create_object at 21,
    // and the destroy handler likewise at 1 and 22. zephranorb below declares nothing and inherits
    // all of it.
    m(orb, u"", 0, {}, 0, "DKVORB_Create");
    m(orb, u"", 1, {}, 0, "DKVORB_Destroy");
    m(orb, u"__orb_create_object", 21, {}, kLong, "DKVORB_Create");
    m(orb, u"__orb_destroy_object", 22, {}, kInteger, "DKVORB_Destroy");
    m(orb, u"init", 23, {{u"options", kString, 0}}, kLong, "DKVORB_Init");
    m(orb, u"string_to_object", 24, {{u"objstring", kString, 0}, object}, kLong, "DKVORB_StringToObject");
    m(orb, u"object_to_string", 25, {{u"object", 0x4103, 0}}, kString, "DKVORB_ObjectToString");
    m(orb, u"resolve_initial_references", 26, {{u"name", kString, 0}, object}, kLong,
      "DKVORB_ResolveInitialReferences");
    add(0x4107, u"zephranorb", 0x4106);
    // The ORB's SSL settings, and the callback class an application's class
    // descends from to answer the ORB's questions (these are its defaults).
    ClassRow& provider = add(0x4108, u"sslserviceprovider", 0x407A);
    m(provider, u"", 21, {}, kInteger, "KVSSLSP_Create");
    m(provider, u"", 22, {}, kInteger, "KVSSLSP_Destroy");
    m(provider, u"getglobalproperty", 23, {{u"property", kString, 0}, {u"values", 8, 1}}, kLong,
      "KVSSLSP_GetGlobalProperty");
    m(provider, u"setglobalproperty", 24, {{u"propertyname", kString, 0}, {u"value", kString, 0}}, kLong,
      "KVSSLSP_SetGlobalProperty");
    ClassRow& callback = add(0x4109, u"sslcallback", 0x407A);
    const ArgRow info{u"thesessioninfo", 0x4103, 0};
    m(callback, u"", 21, {}, kInteger, "KVSSLCB_Create");
    m(callback, u"", 22, {}, kInteger, "KVSSLCB_Destroy");
    // The first argument of each callback is the session info, typed as a CORBA object. The lists
    // that the callbacks choose from have type any and are passed as values.
    m(callback, u"getcertificatelabel", 23, {info, {u"labels", 8, 0}}, kString, "KVSSLCB_GetCertLabels");
    m(callback, u"getpin", 24, {info, {u"timedout", kBoolean, 0}}, kString, "KVSSLCB_GetPin");
    m(callback, u"trustverify", 25, {info, {u"reason", kLong, 0}}, kLong, "KVSSLCB_TrustVerify");
    m(callback, u"getcredentialattribute", 26, {info, {u"attr", kLong, 0}, {u"values", 8, 0}}, kString,
      "KVSSLCB_GetCredentialAttribute");
  }

  // The context services: the service base (field 1 the creation's status,
  // field 2 the host's interface), the keywords of the environment or the
  // host, and the facts about the runtime. The destroy routines release the
  // host's interface.
  {
    ClassRow& service = add(0x40FC, u"service", 0x407A);
    // Three attributes, 0 to 2, that contextkeyword, contextinformation and inet inherit. The one
    // that inet adds becomes number 3.
    service.fields = {{u"__reserved", kInteger}, {u"__status", kInteger}, {u"__host", kUnsignedLong}};
    auto m = [&](ClassRow& c, const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                 const char* symbol) { c.methods.push_back({n, id, std::move(args), ret, handler(symbol)}); };
    constexpr std::uint16_t kAny = 8;
    ClassRow& keyword = add(0x40FD, u"contextkeyword", 0x40FC);
    // The handler of the destroy routine at 1 is also bound at 21 without a name. Both
    // contextinformation and inet do the same with their own handlers, so the release must allow
    // for being reached by either id.
    m(keyword, u"", 1, {}, 0, "ob_destroy_ck");
    m(keyword, u"", 21, {}, 0, "ob_destroy_ck");
    m(keyword, u"getcontextkeywords", 22, {{u"keyword", kString, 0}, {u"values", kAny, 1}}, kInteger,
      "ob_get_context_keywords");
    ClassRow& info = add(0x40FF, u"contextinformation", 0x40FC);
    m(info, u"", 1, {}, 0, "ob_destroy_ci");
    m(info, u"", 21, {}, 0, "ob_destroy_ci");
    // All answers of this class come back through a variable, and the integer result is the
    // status. The three version functions use integer variables, the names use strings, and the
    // host object is typed as the root class.
    m(info, u"getname", 22, {{u"name", kString, 1}}, kInteger, "ob_get_ci_name");
    m(info, u"getshortname", 23, {{u"shortname", kString, 1}}, kInteger, "ob_get_ci_short_name");
    m(info, u"getcompanyname", 24, {{u"coname", kString, 1}}, kInteger, "ob_get_ci_co_name");
    m(info, u"getversionname", 25, {{u"vername", kString, 1}}, kInteger, "ob_get_ci_ver_name");
    m(info, u"getmajorversion", 26, {{u"majver", kInteger, 1}}, kInteger, "ob_get_ci_majver");
    m(info, u"getminorversion", 27, {{u"minver", kInteger, 1}}, kInteger, "ob_get_ci_minver");
    m(info, u"getfixesversion", 28, {{u"fixver", kInteger, 1}}, kInteger, "ob_get_ci_fixver");
    m(info, u"gethostobject", 29, {{u"hostobj", 0x4077, 1}}, kInteger, "ob_get_ci_host_object");
    // The internet: fetching and posting hand the answer to a descendant
    // of internetresult (its function InternetData); field 3 is the host's
    // internet interface.
    constexpr std::uint16_t kResult = 0x4102;
    add(kResult, u"internetresult", 0x407A);
    ClassRow& inet = add(0x40FE, u"inet", 0x40FC);
    inet.fields = {{u"__inethost", kUnsignedLong}};
    const ArgRow url{u"urlname", kString, 0}, data{u"urldata", kBlob, 0}, headers{u"hdrs", kString, 0},
        result{u"objdata", kResult, 0};
    m(inet, u"", 1, {}, 0, "ob_destroy_inet");
    m(inet, u"", 21, {}, 0, "ob_destroy_inet");
    m(inet, u"geturl", 22, {url, result}, kInteger, "ob_get_url");
    // posturl has an optional port, which stands before the result object and not at the end. The
    // result is therefore the fourth argument in the form at 23 and the fifth in the form at 24.
    m(inet, u"posturl", 23, {url, data, headers, result}, kInteger, "ob_put_url");
    m(inet, u"posturl", 24, {url, data, headers, {u"port", kUInt, 0}, result}, kInteger, "ob_put_url");
    m(inet, u"hyperlinktourl", 25, {url}, kInteger, "ob_hlink_to_url");
  }

  // The synchronisation objects: the base, the client program's fysync and
  // the mobile database's fbsync, with the structure of setparm. The
  // process option arrives as an integer.
  {
    constexpr std::uint16_t kSyncParm = 0x413F;
    ClassRow& parm = add(kSyncParm, u"syncparm", 0x4079, Kind::Structure);
    // The structure repeats the user, password and key fields that the synchronisation classes
    // also have, so that a script can fill them in one place and hand them over with setparm. Its
    // numbers run from 0 independently of those classes.
    parm.fields = {{u"fyuser", kString}, {u"fypass", kString},        {u"dbuser", kString},  {u"dbpass", kString},
                   {u"encryptionkey", kString}, {u"authenticateparms", kString}, {u"fbtrans", 0x4077}};
    ClassRow& base = add(0x413C, u"fysynchronization", 0x407A);
    // Field 0 stands before the handle of the settings object.
    base.fields = {{u"__reserved", kInteger},   {u"__ptrdata", kLong},        {u"windowobject", 0x4077},
                   {u"fyuser", kString},        {u"fypass", kString},         {u"publication", kString},
                   {u"authenticateparms", kString}, {u"host", kString},      {u"port", kString},
                   {u"usewindow", kInteger},    {u"progresswindowname", kString}, {u"uselogfile", kInteger},
                   {u"logfilename", kString},   {u"logopts", kString},        {u"fyserverversion", kInteger},
                   {u"processoption", kInteger}, {u"additionalopts", kString}, {u"extendedopts", kString},
                   {u"syncregistrykey", kString}, {u"objectrevision", kInteger}, {u"errortext", kString}};
    ClassRow& fy = add(0x413D, u"fysync", 0x413C);
    // The base class has 21 attributes, 0 to 20, and its ancestor has none, so datasource is 21.
    // fbtransobject in the other descendant is 21 too, which is no conflict, because neither class
    // descends from the other.
    fy.fields = {{u"datasource", kString}, {u"dbuser", kString}, {u"dbpass", kString}, {u"encryptionkey", kString}};
    ClassRow& fb = add(0x413E, u"fbsync", 0x413C);
    fb.fields = {{u"fbtransobject", 0x4077}};
    auto m = [&](ClassRow& c, const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret,
                 const std::string& symbol) { c.methods.push_back({n, id, std::move(args), ret, handler(symbol)}); };
    const std::pair<ClassRow*, std::string> classes[] = {{&base, "fnSyncBase_"}, {&fy, "fnFySync_"}, {&fb, "fnFbSync_"}};
    for (const auto& [c, prefix] : classes) {
      // The handler's name is put together from the prefix of the class and the action, such as
      // fnFySync_CreateObject. Base and descendants use the same ids and names, so a descendant's
      // own entry answers before the one that it would inherit.
      m(*c, u"__create_object", 21, {}, kInteger, prefix + "CreateObject");
      m(*c, u"__destroy_object", 22, {}, 0, prefix + "DestroyObject");
      m(*c, u"setparm", 39, {{u"parms", kSyncParm, 0}}, kInteger, prefix + "SetParm");
      m(*c, u"getsyncregistryproperties", 40, {}, kInteger, prefix + "GetSyncReg");
      m(*c, u"setsyncregistryproperties", 41, {}, kInteger, prefix + "SetSyncReg");
      m(*c, u"setnewferrylinkpassword", 42, {{u"newpassword", kString, 0}}, kInteger, prefix + "NewFypass");
      m(*c, u"synchronize", 43, {}, kInteger, prefix + "Sync");
      m(*c, u"cancelsync", 44, {}, kInteger, prefix + "Cancel");
      m(*c, u"getobjectrevisionfromregistry", 45, {}, kInteger, prefix + "GetObjectRevisionFromRegistry");
    }
    m(fy, u"getcommandstring", 48, {}, kString, "fnFySync_GetCmdString");
    m(fy, u"synchronize", 49, {{u"commandstring", kString, 0}}, kInteger, "fnFySync_Sync");
    m(fy, u"getferryagentpath", 50, {}, kString, "fnFySync_GetFerryagentPath");
    // The client's notifications, by their routine numbers.
    auto ev = [&](ClassRow& c, const char16_t* n, std::uint16_t number, std::vector<ArgRow> args) {
      c.events.push_back({n, 0, std::move(args), kLong, number});
    };
    ev(base, u"begindownload", 23, {});
    ev(base, u"beginsync", 24, {{u"fyusername", kString, 0}, {u"pubs", kString, 0}});
    ev(base, u"beginupload", 25, {});
    ev(base, u"connectferrylink", 26, {});
    ev(base, u"disconnectferrylink", 27, {});
    ev(base, u"displaymessage", 28, {{u"infomsg", kString, 0}});
    ev(base, u"enddownload", 29, {{u"upsert_rows", kLong, 0}, {u"delete_rows", kLong, 0}});
    ev(base, u"endsync", 30, {{u"exitcode", kLong, 0}, {u"restart", kLong, 1}});
    ev(base, u"endupload", 31, {});
    ev(base, u"errormessage", 32, {{u"errmsg", kString, 0}});
    ev(base, u"filemessage", 33, {{u"filemsg", kString, 0}});
    ev(base, u"progressindex", 34, {{u"progress_idx", kLong, 0}, {u"progress_max", kLong, 0}});
    ev(base, u"syncpreview", 35, {{u"command_string", kString, 1}});
    ev(base, u"uploadack", 36, {{u"uploadackstatus", kLong, 0}});
    ev(base, u"waitforuploadack", 37, {});
    ev(base, u"warningmessage", 38, {{u"warnmsg", kString, 0}});
    ev(fy, u"beginlogscan", 46, {{u"rescanlog", kLong, 0}});
    ev(fy, u"endlogscan", 47, {});
  }

  // The row buffers of a Rowpane, handed to and from the engine unchanged.
  ClassRow& rpbuffer = add(0x40F0, u"rpbuffer", kRoot, Kind::Enumeration);
  // The values are the row buffers' numbers as scripts pass them, and they reach the engine as
  // they are. They are written out, so the order of the items has no meaning.
  rpbuffer.items = {{u"primary", 0}, {u"delete", 1}, {u"filter", 2}};
  ClassRow& itemStatus = add(0x40F1, u"rpitemstatus", kRoot, Kind::Enumeration);
  // These values type the result of getitemstatus and an argument of setitemstatus. The rows that
  // use them were made earlier with the bare word 0x40F1.
  itemStatus.items = {{u"notmodified", 0}, {u"datamodified", 1}, {u"new", 2}, {u"newmodified", 3}};
  ClassRow& textStyle = add(0x40F3, u"textstyle", kRoot, Kind::Enumeration);
  textStyle.items = {{u"bold", 0}, {u"italic", 1}, {u"strikeout", 2}, {u"subscript", 3}, {u"superscript", 4},
                     {u"underlined", 5}};
  ClassRow& border = add(0x4005, u"border", kRoot, Kind::Enumeration);
  border.items = {{u"noborder", 0}, {u"shadowbox", 1}, {u"box", 2}, {u"resizeborder", 3}, {u"underline", 4},
                  {u"lowered", 5}, {u"raised", 6}};
  ClassRow& focus = add(0x4006, u"rowfocusind", kRoot, Kind::Enumeration);
  focus.items = {{u"off", 0}, {u"focusrect", 1}, {u"hand", 2}};
  ClassRow& alignment = add(0x4001, u"alignment", kRoot, Kind::Enumeration);
  alignment.items = {{u"left", 0}, {u"right", 1}, {u"center", 2}, {u"justify", 3}};
  // Where a window's toolbar stands.
  ClassRow& toolbarAlignment = add(0x4065, u"toolbaralignment", kRoot, Kind::Enumeration);
  toolbarAlignment.items = {{u"alignatleft", 0}, {u"alignattop", 1}, {u"alignatright", 2}, {u"alignatbottom", 3},
                            {u"floating", 4}};
  ClassRow& saveAsType = add(0x4059, u"saveastype", kRoot, Kind::Enumeration);
  {
    const char16_t* names[] = {u"excel",  u"text",     u"csv",    u"sylk",   u"wks",      u"wk1",   u"dif",
                               u"dbase2", u"dbase3",   u"sqlinsert", u"clipboard", u"zqreport", u"wmf", u"htmltable",
                               u"excel5", u"xml",      u"xslfo",  u"pdf",    u"excel8",   u"emf",   u"tiff",
                               u"png",    u"jpeg",     u"bmp",    u"xlsx",   u"xlsb"};
    // The value is the position in the list above, so excel is 0, text 1, pdf 17 and xlsb 25. The
    // loop's bound must be raised with the list when a format is appended, and a format must not
    // be inserted.
    for (std::int16_t i = 0; i < 26; ++i) saveAsType.items.push_back({names[i], i});
  }
  ClassRow& resolution = add(0x40F2, u"rpconflictresolution", kRoot, Kind::Enumeration);
  resolution.items = {{u"failonanyconflict", 0}, {u"allowpartialchanges", 1}};

  ClassRow& action = add(0x4016, u"exceptionaction", kRoot, Kind::Enumeration);
  action.items = {{u"exceptionfail", 0}, {u"exceptionignore", 1}, {u"exceptionretry", 2},
                  {u"exceptionsubstitutereturnvalue", 3}};
  // An argument of this enumeration makes an OLE method call a statement.
  ClassRow& callType = add(0x412C, u"olefunctioncalltype", kRoot, Kind::Enumeration);
  callType.items = {{u"asstatement", 0}};
  ClassRow& ret = add(0x40C9, u"errorreturn", kRoot, Kind::Enumeration);
  // Values are written out because the series has gaps: 18, 21 and 24 are not assigned. The trace
  // functions, the shared-object functions and the profiling classes all answer with this
  // enumeration, so success is 1 and not 0.
  ret.items = {{u"success", 1},
               {u"tracestartederror", 2},
               {u"tracenotstartederror", 3},
               {u"filecloseerror", 4},
               {u"fileopenerror", 5},
               {u"filereaderror", 6},
               {u"filewriteerror", 7},
               {u"filenotopenerror", 8},
               {u"filealreadyopenerror", 9},
               {u"tracenomorenodes", 10},
               {u"fileinvalidformaterror", 11},
               {u"modelnotexistserror", 12},
               {u"modelexistserror", 13},
               {u"tracegeneralerror", 14},
               {u"filenotseterror", 15},
               {u"eventnotexisterror", 16},
               {u"eventwrongprototypeerror", 17},
               {u"sharedobjectnotexistserror", 19},
               {u"sharedobjectexistserror", 20},
               {u"sharedobjectcreateinstanceerror", 22},
               {u"sharedobjectcreatekvsessionerror", 23},
               {u"sourcekvlerror", 25}};
  // The timers, activities and categories of traces.
  ClassRow& timer = add(0x4180, u"timerkind", kRoot, Kind::Enumeration);
  // The values start at 1, and a timer kind passed to traceopen is one of them.
  timer.items = {{u"timernone", 1}, {u"clock", 2}, {u"process", 3}, {u"thread", 4}};
  ClassRow& activity = add(0x4181, u"traceactivity", kRoot, Kind::Enumeration);
  // The numbers are not consecutive: 3 is missing, and the last two are far away at 200 and 201.
  // These two lie beyond the 32 bits of the trace writer's event mask, so they can only be choices
  // that are translated before they reach it.
  activity.items = {{u"actroutine", 1}, {u"actline", 2},     {u"actesql", 4},   {u"actobjectcreate", 5},
                    {u"actobjectdestroy", 6}, {u"actuser", 7}, {u"acterror", 8}, {u"actbegin", 9},
                    {u"actgarbagecollect", 10}, {u"actprofile", 200}, {u"acttrace", 201}};
  ClassRow& category = add(0x4182, u"tracecategory", kRoot, Kind::Enumeration);
  category.items = {{u"tracein", 1}, {u"traceout", 2}, {u"traceatomic", 3}};
  // A trace file read from a script: one object of the activity classes per record.
  {
    constexpr std::uint16_t kNode = 0x4183, kNonVisual = 0x407A, kDecimal = 5, kActivity = 0x4181, kCategory = 0x4182;
    // Three attributes that every kind of record has, 0 to 2. The classes below add theirs from 3
    // on, so libraryname is 3 on a routine and message is 3 on a user record.
    add(kNode, u"traceactivitynode", kNonVisual).fields = {
        {u"activitytype", kActivity}, {u"category", kCategory}, {u"timervalue", kDecimal}};
    // Three attributes used by both the routine and the object class. They get different numbers
    // there: objectid is 7 on a routine, after name and isevent, and 5 on an object.
    const FieldRow library{u"libraryname", kString}, cls{u"classname", kString}, id{u"objectid", kUnsignedLong};
    add(0x4184, u"traceroutine", kNode).fields = {library, cls, {u"name", kString}, {u"isevent", kBoolean}, id};
    add(0x4185, u"traceline", kNode).fields = {{u"linenumber", kUnsignedLong}};
    add(0x4186, u"traceesql", kNode).fields = {{u"name", kString}};
    add(0x4187, u"traceobject", kNode).fields = {library, cls, id, {u"iscreate", kBoolean}};
    add(0x4188, u"traceuser", kNode).fields = {{u"message", kString}, {u"argument", kLong}};
    add(0x4189, u"traceerror", kNode).fields = {{u"message", kString}, {u"severity", kLong}};
    add(0x418A, u"tracebeginend", kNode).fields = {{u"message", kString}};
    add(0x418B, u"tracegarbagecollect", kNode);
    ClassRow& file = add(0x418C, u"tracefile", kNonVisual);
    // __reader comes first as number 0 and holds the token of the native reader. The rest are
    // values that scripts read; the methods below offer the same information through functions.
    file.fields = {{u"__reader", kUnsignedLong}, {u"collectiontime", kDecimal}, {u"lasterror", kInteger},
                   {u"numberofactivities", kLong}, {u"filename", kString}, {u"applicationname", kString}};
    auto m = [&](const char16_t* name, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret, const char* symbol) {
      file.methods.push_back({name, id, std::move(args), ret, handler(symbol)});
    };
    // The destroy event runs the reader's close through the dispatch entry of routine 1.
    m(u"", 1, {}, 0, "traceFile_Destroy");
    // Functions that can fail answer errorreturn, 0x40C9, and nextactivity answers a node, typed
    // with the common ancestor of the record classes. The script tests which descendant it got.
    m(u"getlasterror", 21, {}, 0x40C9, "traceFile_GetLastError");
    m(u"getnumberofactivities", 22, {}, kLong, "traceFile_GetNumberOfActivities");
    m(u"getfilename", 23, {}, kString, "traceFile_GetFileName");
    m(u"getapplicationname", 24, {}, kString, "traceFile_GetApplicationName");
    m(u"getcollectiontime", 25, {}, kDecimal, "traceFile_GetCollectionTime");
    m(u"open", 26, {{u"filename", kString, 0}}, 0x40C9, "traceFile_Open");
    m(u"close", 27, {}, 0x40C9, "traceFile_Close");
    m(u"nextactivity", 28, {}, kNode, "traceFile_NextActivity");
    m(u"reset", 29, {}, 0x40C9, "traceFile_Reset");
  }
  // The profiling model and the trace tree of a trace file, and the script
  // objects of their routines, lines, calls and nodes. Field 0 holds the
  // token of the native model or object; list methods store a new array into
  // the variable passed by reference. The destroy entries (routine 1) end a
  // model with its script object and let a model object's script object go.
  {
    constexpr std::uint16_t kNonVisual = 0x407A, kDecimal = 5, kDouble = 4, kAny = 8;
    constexpr std::uint16_t kProfiling = 0x418D, kProfClass = 0x418E, kProfRoutine = 0x418F, kProfLine = 0x4190,
                            kProfCall = 0x4191, kRoutineKind = 0x4192, kTree = 0x4193, kNode = 0x4194,
                            kTraceActivity = 0x4181, kErrorReturn = 0x40C9;
    // Shared by all classes that stand for a native object. It is the first attribute of each, so
    // one destroy handler can find the token at number 0 whatever the class is.
    const FieldRow token{u"__native", kUnsignedLong};
    const std::vector<ArgRow> byRef = {{u"list", kAny, 1}};
    const std::vector<ArgRow> calls = {{u"calls", kAny, 1}, {u"aggregate", kBoolean, 0}};
    const std::vector<ArgRow> progress = {
        {u"progressobject", 0x4077, 0}, {u"eventname", kString, 0}, {u"triggerpercent", kLong, 0}};
    add(kRoutineKind, u"profileroutinekind", kRoot, Kind::Enumeration).items = {
        {u"routinefunction", 1}, {u"routineevent", 2}, {u"routineesql", 3}, {u"routineroot", 4},
        {u"routinegarbagecollection", 5}, {u"routineobjectcreation", 6}, {u"routineobjectdestruction", 7}};
    ClassRow& prof = add(kProfiling, u"profiling", kNonVisual);
    prof.fields = {token};
    prof.methods.push_back({u"", 1, {}, 0, handler("prof_Destroy")});
    // Numbered from 21 in the order of the list: settracefilename 21, the two forms of buildmodel
    // 22 and 23, and systemroutine 32. The token and the destroy routine are set separately above.
    numbered_methods(prof, 21, {{u"settracefilename", {{u"tracefilename", kString, 0}}, kErrorReturn, "prof_SetTraceFileName"},
                       {u"buildmodel", {}, kErrorReturn, "prof_BuildModel"},
                       {u"buildmodel", progress, kErrorReturn, "prof_BuildModel"},
                       {u"destroymodel", {}, kErrorReturn, "prof_DestroyModel"},
                       {u"deletemodel", {}, kErrorReturn, "prof_DeleteModel"},
                       {u"getcollectiontime", {}, kDecimal, "prof_GetCollectionTime"},
                       {u"getnumberofactivities", {}, kLong, "prof_GetNumberOfActivities"},
                       {u"gettracefilename", {}, kString, "prof_GetTraceFileName"},
                       {u"gettraceapplicationname", {}, kString, "prof_GetTraceApplicationName"},
                       {u"routinelist", byRef, kErrorReturn, "prof_RoutineList"},
                       {u"classlist", byRef, kErrorReturn, "prof_ClassList"},
                       {u"systemroutine", {{u"routine", kProfRoutine, 1}}, kErrorReturn, "prof_SystemRoutine"}});
    // Adds a class and, when a destroy handler is given, its token attribute and its routine 1.
    // With a null handler the class gets neither and relies on its ancestor for both, which is how
    // the kinds of tree nodes are made.
    auto face = [&](std::uint16_t word, const char16_t* name, std::uint16_t ancestor, const char* destroy) -> ClassRow& {
      ClassRow& c = add(word, name, ancestor);
      if (destroy) {
        c.fields = {token};
        c.methods.push_back({u"", 1, {}, 0, handler(destroy)});
      }
      return c;
    };
    // The reference that face() returns is used at once and no row is added in between, so it is
    // still valid while the methods are appended.
    numbered_methods(face(kProfClass, u"profileclass", kNonVisual, "prof_FaceDestroy"), 21,
            {{u"getlibraryname", {}, kString, "profClass_GetLibraryName"},
             {u"getname", {}, kString, "profClass_GetName"},
             {u"routinelist", byRef, kErrorReturn, "profClass_RoutineList"}});
    // The self times and the total times each have an absolute value, a minimum and a maximum as
    // decimals, and a percentage as a double. The two call lists take a flag in addition to the
    // variable that receives the list.
    numbered_methods(face(kProfRoutine, u"profileroutine", kNonVisual, "prof_FaceDestroy"), 21,
            {{u"getname", {}, kString, "profRoutine_GetName"},
             {u"getkind", {}, kRoutineKind, "profRoutine_GetKind"},
             {u"getclass", {}, kProfClass, "profRoutine_GetClass"},
             {u"gethitcount", {}, kLong, "profRoutine_GetHitCount"},
             {u"getabsoluteselftime", {}, kDecimal, "profRoutine_GetAbsoluteSelfTime"},
             {u"getminselftime", {}, kDecimal, "profRoutine_GetMinSelfTime"},
             {u"getmaxselftime", {}, kDecimal, "profRoutine_GetMaxSelfTime"},
             {u"getabsolutetotaltime", {}, kDecimal, "profRoutine_GetAbsoluteTotalTime"},
             {u"getmintotaltime", {}, kDecimal, "profRoutine_GetMinTotalTime"},
             {u"getmaxtotaltime", {}, kDecimal, "profRoutine_GetMaxTotalTime"},
             {u"getpercentselftime", {}, kDouble, "profRoutine_GetPercentSelfTime"},
             {u"getpercenttotaltime", {}, kDouble, "profRoutine_GetPercentTotalTime"},
             {u"incomingcalllist", calls, kErrorReturn, "profRoutine_IncomingCallList"},
             {u"outgoingcalllist", calls, kErrorReturn, "profRoutine_OutgoingCallList"},
             {u"linelist", byRef, kErrorReturn, "profRoutine_LineList"}});
    numbered_methods(face(kProfLine, u"profileline", kNonVisual, "prof_FaceDestroy"), 21,
            {{u"getlinenumber", {}, kLong, "profLine_GetLineNumber"},
             {u"getroutine", {}, kProfRoutine, "profLine_GetRoutine"},
             {u"gethitcount", {}, kLong, "profLine_GetHitCount"},
             {u"getabsoluteselftime", {}, kDecimal, "profLine_GetAbsoluteSelfTime"},
             {u"getminselftime", {}, kDecimal, "profLine_GetMinSelfTime"},
             {u"getmaxselftime", {}, kDecimal, "profLine_GetMaxSelfTime"},
             {u"getabsolutetotaltime", {}, kDecimal, "profLine_GetAbsoluteTotalTime"},
             {u"getmintotaltime", {}, kDecimal, "profLine_GetMinTotalTime"},
             {u"getmaxtotaltime", {}, kDecimal, "profLine_GetMaxTotalTime"},
             {u"getpercentselftime", {}, kDouble, "profLine_GetPercentSelfTime"},
             {u"getpercenttotaltime", {}, kDouble, "profLine_GetPercentTotalTime"},
             {u"outgoingcalllist", byRef, kErrorReturn, "profLine_OutgoingCallList"}});
    numbered_methods(face(kProfCall, u"profilecall", kNonVisual, "prof_FaceDestroy"), 21,
            {{u"getcallingroutine", {}, kProfRoutine, "profCall_GetCallingRoutine"},
             {u"getcallingline", {}, kProfLine, "profCall_GetCallingLine"},
             {u"getcalledroutine", {}, kProfRoutine, "profCall_GetCalledRoutine"},
             {u"gethitcount", {}, kLong, "profCall_GetHitCount"},
             {u"getabsoluteselftime", {}, kDecimal, "profCall_GetAbsoluteSelfTime"},
             {u"getabsolutetotaltime", {}, kDecimal, "profCall_GetAbsoluteTotalTime"},
             {u"getpercentcallertotaltime", {}, kDouble, "profCall_GetPercentCallerTotalTime"},
             {u"getpercentcalleeselftime", {}, kDouble, "profCall_GetPercentCalleeSelfTime"},
             {u"getpercentcalleetotaltime", {}, kDouble, "profCall_GetPercentCalleeTotalTime"}});
    ClassRow& tree = add(kTree, u"tracetree", kNonVisual);
    tree.fields = {token};
    tree.methods.push_back({u"", 1, {}, 0, handler("trTree_Destroy")});
    // The first methods match those of the profiling class, but the ids differ from the fourth on,
    // because the tree has no deletemodel: getcollectiontime is 26 there and 25 here.
    numbered_methods(tree, 21, {{u"settracefilename", {{u"tracefilename", kString, 0}}, kErrorReturn, "trTree_SetTraceFileName"},
                       {u"buildmodel", {}, kErrorReturn, "trTree_BuildModel"},
                       {u"buildmodel", progress, kErrorReturn, "trTree_BuildModel"},
                       {u"destroymodel", {}, kErrorReturn, "trTree_DestroyModel"},
                       {u"getcollectiontime", {}, kDecimal, "trTree_GetCollectionTime"},
                       {u"getnumberofactivities", {}, kLong, "trTree_GetNumberOfActivities"},
                       {u"gettracefilename", {}, kString, "trTree_GetTraceFileName"},
                       {u"gettraceapplicationname", {}, kString, "trTree_GetTraceApplicationName"},
                       {u"entrylist", byRef, kErrorReturn, "treeComposite_EntryList"}});
    // Two methods at 21 and 22 and the destroy routine for all nodes. The classes below start at
    // 23 for that reason; a third method here would collide with the first one of each of them.
    numbered_methods(face(kNode, u"tracetreenode", kNonVisual, "treeNode_Destroy"), 21,
            {{u"getactivitytype", {}, kTraceActivity, "treeNode_GetActivityType"},
             {u"getparentnode", {}, kNode, "treeNode_GetParentNode"}});
    // Held once and put at the end of the routine, garbage-collection and object lists, the node
    // kinds that can contain others. Its handler is the same one that the tree itself uses for
    // entrylist.
    const std::tuple<const char16_t*, std::vector<ArgRow>, std::uint16_t, const char*> children{
        u"getchildrenlist", byRef, kErrorReturn, "treeComposite_EntryList"};
    // No destroy handler is passed, so the token and routine 1 come from the node class. getname
    // is 23 and getchildrenlist, the last, 30.
    numbered_methods(face(0x4195, u"tracetreeroutine", kNode, nullptr), 23,
            {{u"getname", {}, kString, "treeRoutine_GetName"},
             {u"getclassname", {}, kString, "treeRoutine_GetClassName"},
             {u"getlibraryname", {}, kString, "treeRoutine_GetLibraryName"},
             {u"getisevent", {}, kBoolean, "treeRoutine_GetIsEvent"},
             {u"getentertimervalue", {}, kDecimal, "treeRoutine_GetEnterTimerValue"},
             {u"getexittimervalue", {}, kDecimal, "treeRoutine_GetExitTimerValue"},
             {u"getobjectid", {}, kUnsignedLong, "treeRoutine_GetObjectId"}, children});
    numbered_methods(face(0x4196, u"tracetreegarbagecollect", kNode, nullptr), 23,
            {{u"getentertimervalue", {}, kDecimal, "treeGC_GetEnterTimerValue"},
             {u"getexittimervalue", {}, kDecimal, "treeGC_GetExitTimerValue"}, children});
    // A line is a leaf with one timer value, and so are user records and errors. SQL nodes have an
    // enter and an exit value but no children.
    numbered_methods(face(0x4197, u"tracetreeline", kNode, nullptr), 23,
            {{u"getlinenumber", {}, kUnsignedLong, "treeLine_GetLineNumber"},
             {u"gettimervalue", {}, kDecimal, "treeLine_GetTimerValue"}});
    numbered_methods(face(0x4198, u"tracetreeobject", kNode, nullptr), 23,
            {{u"getclassname", {}, kString, "treeObject_GetClassName"},
             {u"getobjectid", {}, kUnsignedLong, "treeObject_GetObjectId"},
             {u"getiscreate", {}, kBoolean, "treeObject_GetIsCreate"},
             {u"getentertimervalue", {}, kDecimal, "treeObject_GetEnterTimerValue"},
             {u"getexittimervalue", {}, kDecimal, "treeObject_GetExitTimerValue"}, children});
    numbered_methods(face(0x4199, u"tracetreeesql", kNode, nullptr), 23,
            {{u"getname", {}, kString, "treeESQL_GetName"},
             {u"getentertimervalue", {}, kDecimal, "treeESQL_GetEnterTimerValue"},
             {u"getexittimervalue", {}, kDecimal, "treeESQL_GetExitTimerValue"}});
    numbered_methods(face(0x419A, u"tracetreeuser", kNode, nullptr), 23,
            {{u"getmessage", {}, kString, "treeUser_GetMessage"},
             {u"getargument", {}, kLong, "treeUser_GetArgument"},
             {u"gettimervalue", {}, kDecimal, "treeUser_GetTimerValue"}});
    numbered_methods(face(0x419B, u"tracetreeerror", kNode, nullptr), 23,
            {{u"getmessage", {}, kString, "treeError_GetMessage"},
             {u"getseverity", {}, kLong, "treeError_GetSeverity"},
             {u"gettimervalue", {}, kDecimal, "treeError_GetTimerValue"}});
  }
  // Definitions that scripts inspect: classes, types, enumerations,
  // variables and scripts. Field 0 of each holds the token of its native
  // definition; the destroy entry (routine 1) releases it. List properties
  // are read element by element (a subscript count and the subscripts) and
  // bounded by the lower- and upper-bound functions.
  {
    constexpr std::uint16_t kNonVisual = 0x407A, kAny = 8;
    constexpr std::uint16_t kDefObject = 0x40CC, kScriptDef = 0x40CD, kTypeDef = 0x40CE, kClassDef = 0x40CF,
                            kVariableDef = 0x40F5, kBounds = 0x40F6, kItemDef = 0x40F7, kSimpleDef = 0x40F8,
                            kEnumDef = 0x40F9, kCardinalityDef = 0x40FA;
    constexpr std::uint16_t kVariableKind = 0x40EF, kVarAccess = 0x40EB, kCallingConvention = 0x40EC,
                            kCardinalityType = 0x40ED, kScriptKind = 0x40EE, kTypeCategory = 0x40F4;
    add(kVariableKind, u"variablekind", kRoot, Kind::Enumeration).items = {
        {u"variableglobal", 0}, {u"variableshared", 1}, {u"variableinstance", 2}, {u"variableargument", 3},
        {u"variablelocal", 4}};
    add(kVarAccess, u"varaccess", kRoot, Kind::Enumeration).items = {
        {u"private", 0}, {u"public", 1}, {u"protected", 2}, {u"system", 3}};
    add(kCallingConvention, u"argcallingconvention", kRoot, Kind::Enumeration).items = {
        {u"byreferenceargument", 0}, {u"byvalueargument", 1}, {u"readonlyargument", 2}, {u"varlistargument", 3}};
    add(kCardinalityType, u"variablecardinalitytype", kRoot, Kind::Enumeration).items = {
        {u"scalartype", 0}, {u"unboundedarray", 1}, {u"boundedarray", 2}};
    add(kScriptKind, u"scriptkind", kRoot, Kind::Enumeration).items = {{u"scriptevent", 0}, {u"scriptfunction", 1}};
    add(kTypeCategory, u"typecategory", kRoot, Kind::Enumeration).items = {
        {u"simpletype", 0}, {u"enumeratedtype", 1}, {u"classorstructuretype", 2}};
    // Element functions take a count of subscripts and the subscripts themselves, bound functions
    // a dimension. Many list attributes of the definition classes use these two forms, so the
    // lists are shared.
    const std::vector<ArgRow> element = {{u"count", kLong, 0}, {u"subscripts", kAny, 0}};
    const std::vector<ArgRow> dimension = {{u"dimension", kLong, 0}};
    ClassRow& def = add(kDefObject, u"classdefinitionobject", kNonVisual);
    // The token is attribute 0 for all definition classes, which descend from this one, and
    // routine 1 releases it. Id 21 is get1dlowerbound, so the direct descendants number their
    // methods from 22.
    def.fields = {{u"__definition", kUnsignedLong}};
    def.methods.push_back({u"", 1, {}, 0, handler("ClassDefinitionObject_destroyObject")});
    numbered_methods(def, 21, {{u"get1dlowerbound", dimension, kLong, "fn1DLowerBound"}});
    ClassRow& type = add(kTypeDef, u"typedefinition", kDefObject);
    // The eight methods take 22 to 29. The enumeration and class definitions, which descend from
    // this class, begin at 40, so there are ten free ids for further methods of a type.
    numbered_methods(type, 22, {{u"getname", {}, kString, "TypeDefinition_GetName"},
                       {u"getlibraryname", {}, kString, "TypeDefinition_GetLibraryName"},
                       {u"getdatatypeof", {}, kString, "TypeDefinition_GetDataTypeOf"},
                       {u"getcategory", {}, kTypeCategory, "TypeDefinition_GetCategory"},
                       {u"getisvariablelength", {}, kBoolean, "TypeDefinition_GetIsVariableLength"},
                       {u"getissystemtype", {}, kBoolean, "TypeDefinition_GetIsSystemType"},
                       {u"getisvisualtype", {}, kBoolean, "TypeDefinition_GetIsVisualType"},
                       {u"getisstructure", {}, kBoolean, "TypeDefinition_GetIsStructure"}});
    add(kSimpleDef, u"simpletypedefinition", kTypeDef);
    ClassRow& enumDef = add(kEnumDef, u"enumerationdefinition", kTypeDef);
    // A list is offered in three ways: one element by subscript, the upper bound, and the whole
    // list. The class definition does the same for scripts, nested classes and variables, with a
    // number in the name of the second and third bound function.
    numbered_methods(enumDef, 40, {{u"getenumeration", element, kItemDef, "EnumerationDefinition_GetEnumeration"},
                          {u"getindirectarrayupperbound", dimension, kLong, "EnumerationDefinition_EnumUpperBound"},
                          {u"getenumerationlist", {}, kItemDef, "EnumerationDefinition_GetEnumerationList"}});
    ClassRow& item = add(kItemDef, u"enumerationitemdefinition", kDefObject);
    numbered_methods(item, 22, {{u"getname", {}, kString, "EnumerationItemDefinition_getName"},
                       {u"getvalue", {}, kUnsignedLong, "EnumerationItemDefinition_getValue"}});
    ClassRow& cls = add(kClassDef, u"classdefinition", kTypeDef);
    // The ids run from 40, getancestor, to 52, findmatchingfunction. Functions that answer another
    // definition type their result with that definition's class; getancestor and getparentclass
    // answer this very class.
    numbered_methods(cls, 40, {{u"getancestor", {}, kClassDef, "ClassDef_GetAncestor"},
                      {u"getparentclass", {}, kClassDef, "ClassDef_GetWithInClass"},
                      {u"getisautoinstantiate", {}, kBoolean, "ClassDef_GetIsAutoinstantiate"},
                      {u"getscript", element, kScriptDef, "ClassDef_GetRoutine"},
                      {u"getscriptlist", {}, kScriptDef, "ClassDef_GetRoutineList"},
                      {u"getindirectarrayupperbound", dimension, kLong, "ClassDef_GetNumScripts"},
                      {u"getnestedclass", element, kClassDef, "ClassDef_GetNestedClass"},
                      {u"getnestedclasslist", {}, kClassDef, "ClassDef_GetNestedClassList"},
                      {u"getindirectarray2upperbound", dimension, kLong, "ClassDef_GetNumNstClasses"},
                      {u"getvariable", element, kVariableDef, "ClassDef_GetVariable"},
                      {u"getvariablelist", {}, kVariableDef, "ClassDef_GetVariableList"},
                      {u"getindirectarray3upperbound", dimension, kLong, "ClassDef_GetNumVariables"},
                      {u"findmatchingfunction", {{u"scriptname", kString, 0}, {u"argumentlist", kAny, 0}}, kScriptDef,
                       "ClassDef_FindMatchingFunction"}});
    ClassRow& var = add(kVariableDef, u"variabledefinition", kDefObject);
    // The definition of a variable also serves for arguments and local variables of a script, as
    // the result types of the script definition show. getcallingconvention concerns arguments, and
    // getkind says which sort of variable it is.
    numbered_methods(var, 22, {{u"getname", {}, kString, "VariableDef_GetName"},
                      {u"gettypeinfo", {}, kTypeDef, "VariableDef_GetTypeInfo"},
                      {u"getcardinality", {}, kCardinalityDef, "VariableDef_GetCardinality"},
                      {u"getinitialvalue", {}, kAny, "VariableDef_GetInitialValue"},
                      {u"getoverridesancestorvalue", {}, kBoolean, "VariableDef_GetOverridesAncestorValue"},
                      {u"getreadaccess", {}, kVarAccess, "VariableDef_GetReadAccess"},
                      {u"getwriteaccess", {}, kVarAccess, "VariableDef_GetWriteAccess"},
                      {u"getisconstant", {}, kBoolean, "VariableDef_GetIsConstant"},
                      {u"getcallingconvention", {}, kCallingConvention, "VariableDef_GetArgumentKind"},
                      {u"getkind", {}, kVariableKind, "VariableDef_GetKind"},
                      {u"getisuserdefined", {}, kBoolean, "VariableDef_GetIsUserDefined"},
                      {u"getiscontrol", {}, kBoolean, "VariableDef_GetIsControl"}});
    ClassRow& card = add(kCardinalityDef, u"variablecardinalitydefinition", kDefObject);
    numbered_methods(card, 22, {{u"getcardinality", {}, kCardinalityType, "VariableCardinalityDef_GetCardinality"},
                       {u"getarraydefn", element, kBounds, "VariableCardinalityDef_GetArrayDefn"},
                       {u"getarraydefns", {}, kBounds, "VariableCardinalityDef_GetArrayDefns"},
                       {u"getindirectarrayupperbound", dimension, kLong, "VariableCardinalityDef_UpperBound"}});
    ClassRow& bounds = add(kBounds, u"arraybounds", kDefObject);
    numbered_methods(bounds, 22, {{u"getlowerbound", {}, kLong, "ArrayBounds_getLowerbound"},
                         {u"getupperbound", {}, kLong, "ArrayBounds_getUpperbound"}});
    ClassRow& script = add(kScriptDef, u"scriptdefinition", kDefObject);
    // Twenty methods from 22 to 41. Arguments and local variables are both lists of variable
    // definitions, each with an element, a list and an upper-bound function.
    numbered_methods(script, 22, {{u"getname", {}, kString, "ScriptDef_GetName"},
                         {u"getkind", {}, kScriptKind, "ScriptDef_GetKind"},
                         {u"getreturntype", {}, kTypeDef, "ScriptDef_GetReturnType"},
                         {u"getsource", {}, kString, "ScriptDef_GetSource"},
                         {u"getisscripted", {}, kBoolean, "ScriptDef_GetIsScripted"},
                         {u"getislocallyscripted", {}, kBoolean, "ScriptDef_GetIsLocallyScripted"},
                         {u"getislocallydefined", {}, kBoolean, "ScriptDef_GetIsLocallyDefined"},
                         {u"getexternaluserfunction", {}, kString, "ScriptDef_GetExternalUserFunction"},
                         {u"getsystemfunction", {}, kString, "ScriptDef_GetSystemFunction"},
                         {u"getisrpcfunction", {}, kBoolean, "ScriptDef_GetIsRPCFunction"},
                         {u"getaliasname", {}, kString, "ScriptDef_GetAliasName"},
                         {u"geteventidname", {}, kString, "ScriptDef_GetEventIdName"},
                         {u"geteventid", {}, kLong, "ScriptDef_GetEventId"},
                         {u"getisexternalevent", {}, kBoolean, "ScriptDef_GetIsExternalEvent"},
                         {u"getaccess", {}, kVarAccess, "ScriptDef_GetAccess"},
                         {u"getargument", element, kVariableDef, "ScriptDef_GetArgument"},
                         {u"getargumentlist", {}, kVariableDef, "ScriptDef_GetArgumentList"},
                         {u"getindirectarrayupperbound", dimension, kLong, "ScriptDef_ArgsUpperBound"},
                         {u"getlocalvariable", element, kVariableDef, "ScriptDef_GetLocalVariable"},
                         {u"getlocalvariablelist", {}, kVariableDef, "ScriptDef_GetLocalVariableList"},
                         {u"getindirectarray2upperbound", dimension, kLong, "ScriptDef_LocsUpperBound"}});
  }
  // What a drag-and-drop event gets as its source.
  // Fields are numbered across a class and its ancestors, ancestors first:
  // every visual object begins with the window handle, its tag and its
  // visibility; every control goes on with the dragged object's eleven.
  ClassRow& graphic = add(kGraphicObject, u"graphicobject", 0x4077);
  graphic.fields = {{u"__hwnd", kUnsignedLong}, {u"tag", kString}, {u"visible", kBoolean}};
  add(kWindowObject, u"windowobject", kGraphicObject);
  ClassRow& drag = add(kDragObject, u"dragobject", kWindowObject);
  // What both OLE controls do with their object: move data of one clipboard
  // format in and out (the format a number or a registered name; a string
  // or a blob, read into a variable) and hand out its IUnknown as a token;
  // the accessors of its class names (get_ and the property's name, as the
  // rich-text control's attributes).
  {
    ClassRow& controls = add(kOleControls, u"omcontrol", kDragObject);
    const ArgRow format{u"format", 8, 0}, pointer{u"pointer", kUnsignedLong, 1};
    // The id stands first here, before the name, and the result is fixed to an integer. The two
    // accessors that answer strings are therefore pushed without this helper, at 64 and 65, just
    // below its first id.
    auto m = [&](std::uint16_t id, const char16_t* n, std::vector<ArgRow> args, const char* symbol) {
      controls.methods.push_back({n, id, std::move(args), kInteger, handler(symbol)});
    };
    // String and blob forms have separate handlers, unlike most overloads in the catalogue. The
    // format has type any because it can be a number or a name.
    m(66, u"getdata", {format, {u"data", kString, 1}}, "fnOleCtlGetDataString");
    m(67, u"getdata", {format, {u"data", kBlob, 1}}, "fnOleCtlGetDataBinary");
    m(68, u"setdata", {format, {u"data", kString, 0}}, "fnOleCtlSetDataString");
    m(69, u"setdata", {format, {u"data", kBlob, 0}}, "fnOleCtlSetDataBinary");
    m(70, u"getnativepointer", {pointer}, "fnOleCtlGetNativePointer");
    m(71, u"releasenativepointer", {pointer}, "fnOleCtlReleaseNativePointer");
    controls.methods.push_back({u"get_classlongname", 64, {}, kString, handler("fnOleCtlGetClassLongName")});
    controls.methods.push_back({u"get_classshortname", 65, {}, kString, handler("fnOleCtlGetClassShortName")});
  }
  // The OLE control's own methods: inserting, activating, transferring and
  // saving its object. Activation types arrive as integers.
  {
    ClassRow& embedded = add(kEmbeddedControl, u"omembeddedcontrol", kOleControls);
    constexpr std::uint16_t tStorage = 0x4126;
    const ArgRow name{u"name", kString, 0}, storage{u"storage", tStorage, 0}, member{u"membername", kString, 0};
    auto m = [&](const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, const char* symbol) {
      embedded.methods.push_back({n, id, std::move(args), kInteger, handler(symbol)});
    };
    // The ids continue at 72 after the common level's 71, and go on to 100. The class must not
    // reuse a lower id, since both levels are in the ancestor chain of the OLE control.
    m(u"activate", 72, {{u"activationtype", kInteger, 0}}, "fnOleCtlActivate");
    m(u"clear", 73, {}, "fnOleCtlClear");
    m(u"copy", 74, {}, "fnOleCtlCopy");
    m(u"cut", 75, {}, "fnOleCtlCut");
    m(u"doverb", 76, {{u"verb", kInteger, 0}}, "fnOleCtlDoVerb");
    m(u"drag", 77, {{u"dragmode", kDragModes, 0}}, "fnDrag");
    m(u"insertclass", 78, {{u"classname", kString, 0}}, "fnOleCtlInsertClass");
    // Where an object can be kept in a storage, the long form adds a storage and a member name at
    // the end. open and saveas have such a form without the file name, and insertobject has one
    // with these two alone.
    m(u"insertclass", 79, {{u"classname", kString, 0}, storage, member}, "fnOleCtlInsertClass");
    const ArgRow file{u"filename", kString, 0}, source{u"sourcename", kString, 0}, item{u"itemname", kString, 0};
    m(u"insertfile", 80, {file}, "fnOleCtlInsertFile");
    m(u"insertfile", 81, {file, storage, member}, "fnOleCtlInsertFile");
    m(u"insertobject", 82, {}, "fnOleCtlInsertObject");
    m(u"insertobject", 83, {storage, member}, "fnOleCtlInsertObject");
    m(u"linkto", 84, {source}, "fnOleCtlLinkTo");
    m(u"linkto", 85, {source, item}, "fnOleCtlLinkTo");
    m(u"linkto", 86, {source, item, storage, member}, "fnOleCtlLinkTo");
    m(u"open", 87, {name}, "fnOleCtlOpen");
    m(u"open", 88, {storage, member}, "fnOleCtlOpen");
    m(u"paste", 89, {}, "fnOleCtlPaste");
    m(u"pastelink", 90, {}, "fnOleCtlPasteLink");
    m(u"pastespecial", 91, {}, "fnOleCtlPasteSpecial");
    m(u"save", 92, {}, "fnOleCtlSave");
    m(u"saveas", 93, {name}, "fnOleCtlSaveAs");
    m(u"saveas", 94, {storage, member}, "fnOleCtlSaveAs");
    m(u"selectobject", 95, {{u"selected", kInteger, 0}}, "fnOleCtlSelectObject");
    m(u"updatelinksdialog", 96, {}, "fnOleCtlUpdateLinksDialog");
    // The accessors of the object's document file, link item and data.
    embedded.methods.push_back({u"get_docfilename", 97, {}, kString, handler("fnOleCtlGetDocFileName")});
    embedded.methods.push_back({u"get_linkitem", 98, {}, kString, handler("fnOleCtlGetLinkItem")});
    embedded.methods.push_back({u"get_objectdata", 99, {}, kBlob, handler("fnOleCtlGetObjectData")});
    // Sets the data that get_objectdata at 99 reads. It answers an integer and so goes through the
    // helper, while the three readers have other result types.
    m(u"set_objectdata", 100, {{u"value", kBlob, 0}}, "fnOleCtlSetObjectData");
  }
  // The accessible role arrives as an integer.
  const std::vector<FieldRow> accessible = {
      {u"accessiblename", kString}, {u"accessibledescription", kString}, {u"accessiblerole", kInteger}};
  // Position and size as four integers, needed by the dragged object and by the window. They are
  // copied into both lists, as the two classes have only the graphic object in common.
  const std::vector<FieldRow> geometry = {{u"x", kInteger}, {u"y", kInteger}, {u"width", kInteger}, {u"height", kInteger}};
  drag.fields = accessible;
  drag.fields.insert(drag.fields.end(), geometry.begin(), geometry.end());
  drag.fields.insert(drag.fields.end(),
                     {{u"taborder", kInteger}, {u"dragicon", kString}, {u"dragauto", kBoolean}, {u"bringtotop", kBoolean}});
  // The window's own attributes, from 3; its type and animations arrive as
  // integers.
  {
    ClassRow& window = *std::find_if(rows.begin(), rows.end(), [](const ClassRow& r) { return r.word == 0x4085; });
    // With three attributes inherited, accessiblename is 3, x is 6 and enabled is 10. menuid is 14
    // and the array control is 24. The first seven are the ones that the dragged object also has,
    // at the same numbers.
    window.fields = accessible;
    window.fields.insert(window.fields.end(), geometry.begin(), geometry.end());
    const std::vector<FieldRow> own = {
        {u"enabled", kBoolean},        {u"titlebar", kBoolean},       {u"title", kString},
        {u"menuname", kString},        {u"menuid", 0x40AF},           {u"controlmenu", kBoolean},
        {u"minbox", kBoolean},         {u"maxbox", kBoolean},         {u"hscrollbar", kBoolean},
        {u"vscrollbar", kBoolean},     {u"resizable", kBoolean},      {u"border", kBoolean},
        {u"windowtype", kInteger},     {u"windowstate", kWindowState},    {u"control", kDragObject, true},
        {u"backcolor", kLong},         {u"icon", kString},            {u"pointer", kString},
        {u"unitsperline", kInteger},   {u"linesperpage", kInteger},   {u"unitspercolumn", kInteger},
        {u"columnsperpage", kInteger}, {u"bringtotop", kBoolean},     {u"toolbarvisible", kBoolean},
        {u"toolbaralignment", 0x4065}, {u"toolbarx", kInteger},       {u"toolbary", kInteger},
        {u"toolbarwidth", kInteger},   {u"toolbarheight", kInteger},  {u"righttoleft", kBoolean},
        {u"keyboardicon", kBoolean},   {u"clientedge", kBoolean},     {u"palettewindow", kBoolean},
        {u"contexthelp", kBoolean},    {u"center", kBoolean},         {u"transparency", kInteger},
        {u"openanimation", kInteger},  {u"closeanimation", kInteger}, {u"animationtime", kInteger}};
    window.fields.insert(window.fields.end(), own.begin(), own.end());
  }
  drag.methods.push_back({u"setactioncode", 29, {{u"code", kLong, 0}}, kInteger, handler("fnSetActionCode")});
  // Windows, controls and non-visual objects with their events.
  add_events(rows, add);
  // The controls are dragged objects; menus are shown and hidden.
  for (ClassRow& c : rows) {
    // Only rows that still have the root as their ancestor are considered. A class that
    // add_events() gave a real ancestor, such as a picture list, keeps it.
    if (c.ancestor != 0x4077) continue;
    switch (c.word) {
      case 0x409C: case 0x409D: case 0x409E: case 0x409F: case 0x40A2: case 0x40A6: case 0x40A7: case 0x40A8:
      case 0x40AA: case 0x40AD: case 0x40B1: case 0x40B6: case 0x40B8: case 0x40BA: case 0x40BC:
      case 0x40BD: case 0x40BE: case 0x40C0: case 0x40C1: case 0x40C2: case 0x40C3: case 0x40C5: case 0x40C6:
      case 0x4136: case 0x4137: case 0x4138: case 0x4139: case 0x413A:
        // From here on the attributes and methods of the dragged object count for these controls.
        // This has to happen before check_rows() or the numbering of attributes is of interest,
        // but not before the rows are filled.
        c.ancestor = kDragObject;
        break;
      case 0x40AF:
        c.ancestor = kGraphicObject;
        break;
      default:
        break;
    }
  }
  // The drawing objects and the MDI client are graphic objects; the group
  // box is a control (none of them has events).
  for (const auto& [word, name] : {std::pair<std::uint16_t, const char16_t*>{0x40A9, u"line"}, {0x40AE, u"mdiclient"},
                                   {0x40B2, u"oval"}, {0x40B9, u"rectangle"}, {0x40BB, u"roundrectangle"}})
    add(word, name, kGraphicObject);
  // Added here, before control_fields(), which looks the group box and the drawing objects up and
  // would throw if they were missing.
  add(0x40A5, u"groupbox", kDragObject);
  control_builtins(rows);
  view_builtins(rows, add);
  control_fields(rows);
  script_enumerations(add);
  // The mail records of scripts.
  {
    ClassRow& recipient = add(kMailRecipient, u"mailrecipient", 0x4079, Kind::Structure);
    // A recipient's entry id is a blob, as it is an opaque value of the mail service. The message
    // below holds an array of these records and one of file descriptions, so their words must be
    // in the catalogue too.
    recipient.fields = {{u"entryid", kBlob}, {u"recipienttype", kMailRecipientType}, {u"name", kString}, {u"address", kString}};
    ClassRow& file = add(kMailFile, u"mailfiledescription", 0x4079, Kind::Structure);
    file.fields = {{u"filetype", kMailFileType}, {u"pathname", kString}, {u"filename", kString}, {u"position", kUnsignedLong}};
    ClassRow& message = add(kMailMessage, u"mailmessage", 0x4079, Kind::Structure);
    message.fields = {{u"receiptrequested", kBoolean}, {u"messagesent", kBoolean}, {u"unread", kBoolean},
                      {u"subject", kString},          {u"notetext", kString},    {u"messagetype", kString},
                      {u"datereceived", kString},     {u"conversationid", kString},
                      {u"recipient", kMailRecipient, true}, {u"attachmentfile", kMailFile, true}};
  }
  // The mail session: the integer before sessionid, sessionid (a token of
  // the logged-on service object) and the message ids that
  // mailGetMessages fills. Every method but mailHandle answers a mail
  // return code.
  {
    ClassRow& mail = *std::find_if(rows.begin(), rows.end(), [](const ClassRow& r) { return r.word == 0x4091; });
    // messageid is an array of strings, number 2. mailgetmessages fills it, and maildeletemessage
    // and mailreadmessage take one of its elements.
    mail.fields = {{u"reserved", kLong}, {u"sessionid", kLong}, {u"messageid", kString, true}};
    auto m = [&](const char16_t* n, std::uint16_t id, std::vector<ArgRow> args, std::uint16_t ret, const char* symbol) {
      // An integer result is replaced by the mail return code's enumeration, so the calls below
      // can say kInteger throughout. mailhandle passes an unsigned long, which goes through
      // unchanged.
      mail.methods.push_back({n, id, std::move(args), ret == kInteger ? kMailReturnCode : ret, handler(symbol)});
    };
    const ArgRow unread{u"unreadonly", kBoolean, 0}, type{u"messagetype", kString, 0},
        user{u"userid", kString, 0}, password{u"password", kString, 0}, option{u"logonoption", kMailLogonOption, 0};
    m(u"mailaddress", 21, {}, kInteger, "fnMailAddress");
    m(u"mailaddress", 22, {{u"message", kMailMessage, 1}}, kInteger, "fnMailAddress");
    m(u"maildeletemessage", 23, {{u"messageid", kString, 0}}, kInteger, "fnMailDeleteMessage");
    m(u"mailgetmessages", 24, {}, kInteger, "fnMailGetMessages");
    m(u"mailgetmessages", 25, {unread}, kInteger, "fnMailGetMessages");
    m(u"mailgetmessages", 26, {type}, kInteger, "fnMailGetMessages");
    m(u"mailgetmessages", 27, {type, unread}, kInteger, "fnMailGetMessages");
    m(u"mailhandle", 28, {}, kUnsignedLong, "fnMailHandle");
    m(u"maillogoff", 29, {}, kInteger, "fnMailLogoff");
    m(u"maillogon", 30, {}, kInteger, "fnMailLogon");
    m(u"maillogon", 31, {option}, kInteger, "fnMailLogon");
    m(u"maillogon", 32, {user, password}, kInteger, "fnMailLogon");
    m(u"maillogon", 33, {user, password, option}, kInteger, "fnMailLogon");
    const ArgRow allow{u"allowupdates", kBoolean, 0}, recipient{u"recipient", kMailRecipient, 0},
        refRecipient{u"recipient", kMailRecipient, 1}, refName{u"name", kString, 1},
        message{u"message", kMailMessage, 0};
    m(u"mailreadmessage", 34,
      {{u"messageid", kString, 0}, {u"message", kMailMessage, 1}, {u"readoption", kMailReadOption, 0},
       {u"mark", kBoolean, 0}},
      kInteger, "fnMailReadMessage");
    m(u"mailrecipientdetails", 35, {recipient}, kInteger, "fnMailRecipientDetails");
    m(u"mailrecipientdetails", 36, {recipient, allow}, kInteger, "fnMailRecipientDetails");
    // The name is a variable because resolving completes it. The forms at 41 and 42 take a whole
    // recipient record instead, with the same handler, and lie apart from 37 and 38.
    m(u"mailresolverecipient", 37, {refName}, kInteger, "fnMailResolveRecipient");
    m(u"mailresolverecipient", 38, {refName, allow}, kInteger, "fnMailResolveRecipient");
    m(u"mailsend", 39, {}, kInteger, "fnMailSend");
    m(u"mailsend", 40, {message}, kInteger, "fnMailSendMessage");
    m(u"mailresolverecipient", 41, {refRecipient}, kInteger, "fnMailResolveRecipient");
    m(u"mailresolverecipient", 42, {refRecipient, allow}, kInteger, "fnMailResolveRecipient");
    m(u"mailsavemessage", 43, {{u"messageid", kString, 0}, message}, kInteger, "fnMailSaveMessage");
  }

  // The dynamic description area: the input and output parameters of
  // dynamic SQL, their types (parmtype) and one array of values per type;
  // its built-ins are methods 21 to 27.
  {
    ClassRow& parmtype = add(0x4053, u"parmtype", kRoot, Kind::Enumeration);
    const char16_t* typeNames[] = {u"typeunknown", u"typeinteger", u"typelong",     u"typereal",    u"typedouble",
                                   u"typedecimal", u"typestring",  u"typeboolean",  u"typeuint",    u"typeulong",
                                   u"typedate",    u"typetime",    u"typedatetime", u"typelonglong", u"typebyte"};
    // The value is the position in the list: typeunknown is 0, typestring 6 and typebyte 14. The
    // loop's bound is the number of names and has to follow it.
    for (std::int16_t i = 0; i < 15; ++i) parmtype.items.push_back({typeNames[i], i});
    ClassRow& dda = *std::find_if(rows.begin(), rows.end(), [](const ClassRow& r) { return r.word == 0x408C; });
    constexpr std::uint16_t valueTypes[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 14, 20, 21};
    // Begins with the input side: numinputs is 1 and inparmtype, an array, 2. The loop below adds
    // the 14 arrays of input values as 3 to 16.
    dda.fields = {{u"handle", kLong}, {u"numinputs", kInteger}, {u"inparmtype", 0x4053, true}};
    for (const char16_t* side : {u"in", u"out"}) {
      // Before the output values come their count and types, as 17 and 18, and the 14 output
      // arrays take 19 to 32. The first letter of side is enough to tell the second pass from the
      // first.
      if (side[0] == u'o') dda.fields.insert(dda.fields.end(), {{u"numoutputs", kInteger}, {u"outparmtype", 0x4053, true}});
      const char16_t* kinds[] = {u"int",   u"long", u"real",  u"double", u"dec",  u"string",   u"boolean",
                                 u"uint",  u"ulong", u"date", u"time",   u"datetime", u"longlong", u"byte"};
      // k runs through two parallel lists, the part of the name and the type word. For k = 5 the
      // attributes are instringparm, number 8, and outstringparm, number 24, both arrays of type
      // 6.
      for (int k = 0; k < 14; ++k)
        dda.fields.push_back({std::u16string(side) + kinds[k] + u"parm", valueTypes[k], true});
    }
    // The dynamic staging area: what PREPARE keeps for the statements run
    // over it, the text, its placeholder count and the transaction object
    // (fields 1 to 3, which the embedded-SQL run time reads by number).
    ClassRow& dsa = *std::find_if(rows.begin(), rows.end(), [](const ClassRow& r) { return r.word == 0x4122; });
    dsa.fields = {{u"handle", kLong}, {u"__sqltext", kString}, {u"__placeholders", kInteger},
                  {u"__transaction", 0x4084}};
    const ArgRow index{u"index", kInteger, 0};
    // One setter takes a value of any type, and there is a getter per group of types.
    // getdynamicnumber answers a double for the numeric types, and decimals have their own
    // function so that no digits are lost.
    dda.methods.push_back({u"setdynamicparm", 21, {index, {u"value", 8, 0}}, kInteger, handler("fnSetDynamicParm")});
    dda.methods.push_back({u"getdynamicnumber", 22, {index}, 4, handler("fnGetDynamicNumber")});
    dda.methods.push_back({u"getdynamicdecimal", 23, {index}, 5, handler("fnGetDynamicDecimal")});
    dda.methods.push_back({u"getdynamicstring", 24, {index}, kString, handler("fnGetDynamicString")});
    dda.methods.push_back({u"getdynamicdate", 25, {index}, 12, handler("fnGetDynamicDate")});
    dda.methods.push_back({u"getdynamictime", 26, {index}, 13, handler("fnGetDynamicTime")});
    dda.methods.push_back({u"getdynamicdatetime", 27, {index}, 14, handler("fnGetDynamicDateTime")});
  }
  // The global Message object: what the window layer writes before every
  // mapped event, and longparm after the application's Close event, the
  // process exit code. Attribute 0 is the inherited one; the window layer
  // numbers the others from 1.
  {
    ClassRow& message = *std::find_if(rows.begin(), rows.end(), [](const ClassRow& r) { return r.word == 0x4124; });
    // The numbers follow the list: handle 1, number 2, wordparm 3, longparm 4, processed 5,
    // returnvalue 6, stringparm 7, doubleparm 8 and kyvobjectparm 9. The last three are what a
    // window opened with a parameter can find its string, number or object in.
    message.fields = {{u"__reserved", kLong},   {u"handle", kLong},        {u"number", kUnsignedLong},
                      {u"wordparm", kLong},     {u"longparm", kLong},      {u"processed", kInteger},
                      {u"returnvalue", kLong},  {u"stringparm", kString},  {u"doubleparm", 4},
                      {u"kyvobjectparm", 0x4077}};
  }
  // The events that scripts fire by value (TriggerEvent, PostEvent): the
  // names in alphabetical order, valued from 0.
  ClassRow& trig = add(kTrigEventType, u"trigevent", kRoot, Kind::Enumeration);
  // Counts up through the names, so activate is 0, clicked 4 and constructor 10. A name added in
  // its alphabetical place raises the value of all later ones, and compiled scripts that store the
  // values would have to be compiled again.
  std::int16_t value = 0;
  for (const char16_t* name : {
      u"activate", u"begindrag", u"beginlabeledit", u"beginrightdrag", u"clicked", u"close", u"closequery",
      u"collapsed", u"collapsing", u"columnclick", u"constructor", u"datachange", u"datechanged", u"dberror",
      u"deactivate", u"deleteallitems", u"deleteitem", u"destructor", u"doubleclicked", u"dragdrop", u"dragenter",
      u"dragleave", u"dragwithin", u"editchanged", u"endlabeledit", u"expanded", u"expanding", u"fileexists",
      u"gesture", u"getfocus", u"hide", u"hotlinkalarm", u"idle", u"inputfieldselected", u"insertitem",
      u"itemchanged", u"itemchanging", u"itemcollapsed", u"itemcollapsing", u"itemerror", u"itemexpanded",
      u"itemexpanding", u"itemfocuschanged", u"itempopulate", u"key", u"linedown", u"lineleft", u"lineright",
      u"lineup", u"losefocus", u"modified", u"mousedown", u"mousemove", u"mouseup", u"moved", u"open", u"other",
      u"pagedown", u"pageleft", u"pageright", u"pageup", u"pictureselected", u"pipeend", u"pipemeter", u"pipestart",
      u"printend", u"printfooter", u"printheader", u"printpage", u"printstart", u"rbuttondown", u"rbuttonup",
      u"recognitionresult", u"remoteexec", u"remotehotlinkstart", u"remotehotlinkstop", u"remoterequest",
      u"remotesend", u"rename", u"resize", u"retrieveend", u"retrieverow", u"retrievestart", u"rightclicked",
      u"rightdoubleclicked", u"rowfocuschanged", u"save", u"scrollhorizontal", u"scrollvertical", u"selected",
      u"selectionchanged", u"selectionchanging", u"show", u"sort", u"sqlpreview", u"stroke", u"systemerror",
      u"systemkey", u"timer", u"toolbarmoved", u"treenodeselected", u"treenodeselecting", u"updateend",
      u"updatestart", u"viewchange"})
    trig.items.push_back({name, value++});
  (void)kUInt;
  (void)kUnsignedLong;

  // The object enumeration (TypeOf's answer): one item per system class,
  // named like the class without its underscores. application is 2 and
  // checkbox 4; the others are numbered in the order of their names.
  {
    std::vector<std::u16string> names;
    // The inner levels of the control tree are no object's own class:
    // TypeOf never answers them.
    for (const ClassRow& c : rows)
      if (c.kind == Kind::Class && c.word != kGraphicObject && c.word != kWindowObject && c.word != kEmbeddedControl) {
        std::u16string n;
        // Drops the underscores, so function_object appears as functionobject. The sorting works
        // on the shortened names, which is why this is done first.
        for (char16_t ch : c.name)
          if (ch != u'_') n += ch;
        names.push_back(std::move(n));
      }
    // The numbering depends on the full set of class names, so no class may be added after this
    // point. The functions called below add methods only.
    std::sort(names.begin(), names.end());
    std::vector<ItemRow> items;
    std::int16_t next = 0;
    for (const std::u16string& n : names) {
      // The two fixed items are left out here and appended after the loop with their values. The
      // values 2 and 4 are skipped for the others, so adoresultset is 0, animation 1, arraybounds
      // 3 and classdefinition 5.
      if (n == u"application" || n == u"checkbox") continue;
      while (next == 2 || next == 4) ++next;
      items.push_back({n, next++});
    }
    items.push_back({u"application", 2});
    items.push_back({u"checkbox", 4});
    ClassRow& object = add(kObjectEnum, u"object", kRoot, Kind::Enumeration);
    object.items = std::move(items);
  }

  // Run last because they extend rows from all parts of the catalogue. They look rows up and add
  // none, so the enumeration made just above stays complete.
  window_builtins(rows);
  dde_builtins(rows);

  // Class order is by type number from here on, whatever order the rows were made in. The
  // references and positions used while building are no longer valid after this.
  std::sort(rows.begin(), rows.end(), [](const ClassRow& a, const ClassRow& b) { return a.word < b.word; });
  for (ClassRow& c : rows) {
    // Methods of a class come from several functions, and the sorting brings them into one series
    // by id. It is stable, so two rows with the same id would keep their order until check_rows()
    // reports them.
    std::stable_sort(c.methods.begin(), c.methods.end(), [](const MethodRow& a, const MethodRow& b) { return a.id < b.id; });
  }
  return rows;
}

// Changes the capitals A to Z and leaves all other characters alone. The names in the catalogue
// are ASCII, so no locale is needed.
std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& ch : out)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  return out;
}

std::string narrow(std::u16string_view s) {
  std::string out;
  // A character outside ASCII becomes a question mark. This is meant for messages and for names
  // that are known to be ASCII, since the conversion cannot be undone.
  for (char16_t ch : s) out += ch < 0x80 ? static_cast<char>(ch) : '?';
  return out;
}

std::string hex4(std::uint16_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "0x";
  // Takes four bits at a time from the top, so the result has four digits with leading zeros:
  // 0x0041 for 65 and 0x4077 for the root class.
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

// A string as a UTF-16 literal (the catalogue's texts are ASCII).
std::string u16_literal(std::string_view s) {
  std::string out = "u\"";
  for (char ch : s) {
    // Quotes and backslashes would end or change the literal in the generated source, so they get
    // a backslash in front.
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

const std::vector<ClassRow>& catalogue() {
  // Made at the first call and kept to the end of the program; C++ guards the first initialisation
  // against concurrent callers. An exception from a missing row leaves it unmade and reaches the
  // caller. Pointers into the catalogue stay valid because it is const.
  static const std::vector<ClassRow> rows = make();
  return rows;
}

// Answers null for a word that is not in the catalogue, the simple types among them, since rows
// start at 0x4000. The search is linear.
const ClassRow* find_class(std::uint16_t word) {
  for (const ClassRow& c : catalogue())
    if (c.word == word) return &c;
  return nullptr;
}

const ClassRow* find_class(std::u16string_view name) {
  // The argument may be in any case. The names of the rows are compared as they are, which works
  // because check_rows() requires them to be in lower case.
  const std::u16string l = lower(name);
  for (const ClassRow& c : catalogue())
    if (c.name == l) return &c;
  return nullptr;
}

// Lists what the dispatch table contains: classes and structures in the order of their words, and
// for each its methods in the order of the row, without the declared ones. The entries are
// pointers into rows, so rows must outlive the result.
std::vector<DispatchRow> dispatch_rows(const std::vector<ClassRow>& rows) {
  std::vector<const ClassRow*> sorted;
  for (const ClassRow& c : rows)
    if (c.kind != Kind::Enumeration) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ClassRow* a, const ClassRow* b) { return a->word < b->word; });
  std::vector<DispatchRow> out;
  for (const ClassRow* c : sorted) {
    for (const MethodRow& m : c->methods)
      if (m.binding.kind != Bind::Declared) out.push_back({c, &m});
  }
  return out;
}

namespace {

const ClassRow* by_word(const std::vector<ClassRow>& rows, std::uint16_t word) {
  for (const ClassRow& c : rows)
    if (c.word == word) return &c;
  return nullptr;
}

// The class's ancestors, nearest first (a cycle ends the walk).
std::vector<const ClassRow*> ancestors(const std::vector<ClassRow>& rows, const ClassRow& c) {
  std::vector<const ClassRow*> out;
  // The limit of 64 steps is what ends a cycle. For a correct catalogue the walk ends when an
  // ancestor is not found, as for kRoot, for which by_word() answers null.
  for (const ClassRow* a = by_word(rows, c.ancestor); a && out.size() < 64; a = by_word(rows, a->ancestor))
    out.push_back(a);
  return out;
}

}  // namespace

// Makes one row for each class and each event it can receive, inherited ones included, so a lookup
// at run time needs the object's own class word and the trigevent value and no walk through
// ancestors.
std::vector<TrigEventRow> trig_event_rows(const std::vector<ClassRow>& rows) {
  std::vector<TrigEventRow> out;
  const ClassRow* trig = by_word(rows, kTrigEventType);
  if (!trig) return out;
  std::vector<const ClassRow*> sorted;
  for (const ClassRow& c : rows)
    if (c.kind != Kind::Enumeration) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ClassRow* a, const ClassRow* b) { return a->word < b->word; });
  for (const ClassRow* c : sorted) {
    std::set<std::u16string> seen;
    // The class itself comes first and then its ancestors, nearest first. Together with seen, this
    // makes the nearest declaration of an event win.
    std::vector<const ClassRow*> chain{c};
    for (const ClassRow* a : ancestors(rows, *c)) chain.push_back(a);
    for (const ClassRow* owner : chain) {
      for (const EventRow& e : owner->eventList) {
        const std::u16string name = lower(e.name);
        // The name is entered before the search among the items, so a nearer declaration hides an
        // ancestor's even if it has no item. For dropdownpicturelistbox, which declares nothing,
        // constructor comes from dropdownlistbox and is written with the word 0x40A3 and the value
        // 10.
        if (!seen.insert(name).second) continue;
        for (const ItemRow& item : trig->items) {
          if (item.name != name) continue;
          // The row has the word of the class that was asked about and not that of the owner,
          // along with the owner's token. An event whose name is not an item gets no row.
          out.push_back({c->word, static_cast<std::uint16_t>(item.value), name, e.token});
          break;
        }
      }
    }
  }
  return out;
}

// Collects every problem as a line of text instead of stopping at the first. An empty result means
// that no rule tested here is broken. It takes the rows as an argument, so it can be run on other
// lists than the built-in one.
std::vector<std::string> check_rows(const std::vector<ClassRow>& rows) {
  std::vector<std::string> problems;
  std::set<std::uint16_t> words;
  std::set<std::u16string> names;
  for (const ClassRow& c : rows) {
    const std::string who = narrow(c.name) + " (" + hex4(c.word) + ")";
    if (c.word < 0x4000) problems.push_back(who + ": type number below 0x4000");
    if (!words.insert(c.word).second) problems.push_back(who + ": type number used twice");
    if (!names.insert(lower(c.name)).second) problems.push_back(who + ": name used twice");
    if (c.name != lower(c.name)) problems.push_back(who + ": name not in lower case");
    if (c.kind != Kind::Enumeration && !c.items.empty()) problems.push_back(who + ": items outside an enumeration");
    if (c.kind == Kind::Enumeration && (!c.methods.empty() || !c.fields.empty()))
      problems.push_back(who + ": an enumeration with fields or methods");
    std::set<std::uint16_t> ids;
    for (const MethodRow& m : c.methods) {
      // Ids must be unique within a class, because the dispatch table is searched by id. The
      // methods of the events list are not included in this test; their routine numbers have to be
      // kept apart by hand.
      if (!ids.insert(m.id).second) problems.push_back(who + ": method id " + std::to_string(m.id) + " used twice");
      // A declared method needs no symbol, but a handler or engine row without one would produce
      // source that does not compile.
      if (m.binding.kind != Bind::Declared && m.binding.symbol.empty())
        problems.push_back(who + ": method " + std::to_string(m.id) + " binds no symbol");
    }
    std::set<std::u16string> events;
    for (const EventRow& e : c.eventList) {
      if (!events.insert(lower(e.name)).second) problems.push_back(who + ": event " + narrow(e.name) + " declared twice");
      // Catches a word in an event list that the system event table lacks. An event without a
      // system event has a different token and passes.
      if (e.token == kUnknownSystemEvent) problems.push_back(who + ": event " + narrow(e.name) + " names no system event");
    }
  }
  for (const ClassRow& c : rows) {
    if (c.ancestor == kRoot) continue;
    // The words were collected in the first loop, so this second pass can accept an ancestor that
    // stands later in the list.
    if (!words.count(c.ancestor)) problems.push_back(narrow(c.name) + ": unknown ancestor " + hex4(c.ancestor));
  }
  // A class's dispatch entry answers its method id before its ancestors'
  // do: an id an ancestor gives another method hides that method from the
  // class and everything made from it.
  for (const ClassRow& c : rows) {
    if (c.kind == Kind::Enumeration) continue;
    std::set<std::uint16_t> seen{c.word};
    // seen starts with the class's own word and takes up each ancestor, so the walk ends when a
    // word comes up again and a cycle cannot run forever.
    for (const ClassRow* a = by_word(rows, c.ancestor); a && seen.insert(a->word).second; a = by_word(rows, a->ancestor)) {
      for (const MethodRow& m : c.methods) {
        if (m.id <= 1) continue;  // every class's own create and destroy routines
        for (const MethodRow& am : a->methods) {
          // The same id with the same name is an override and is allowed; case is ignored. The
          // same id with different names is the problem: if a class gave id 3 to a method refresh,
          // getparent of the root would be out of reach for it.
          if (am.id != m.id || lower(am.name) == lower(m.name)) continue;
          problems.push_back(narrow(c.name) + ": method id " + std::to_string(m.id) + " hides " + narrow(a->name) +
                             "'s " + (am.name.empty() ? am.binding.symbol : narrow(am.name)));
        }
      }
    }
  }
  return problems;
}

// Writes the source file that holds the dispatch table. The parts must agree with each other:
// declarations of the handlers, one binding and function per engine row, the entries, the
// descriptors that point into them, the trigger events and the lookup of type names. All of them
// follow the order of dispatch_rows().
std::string dispatch_source(const std::vector<ClassRow>& rows) {
  const std::vector<DispatchRow> entries = dispatch_rows(rows);
  std::ostringstream o;
  o << "// Made by \"kvbuild typedef\" from vm/typedef/tdcatalog.cpp; not to be edited.\n"
       "#include \"vm/typedef/tddispatch.h\"\n\n";
  // A set, because many rows share a handler and it must be declared once. It also sorts the
  // symbols, so the same catalogue gives the same text each time.
  std::set<std::string> symbols;
  for (const DispatchRow& r : entries)
    if (r.method->binding.kind == Bind::Handler) symbols.insert(r.method->binding.symbol);
  o << "extern \"C\" {\n";
  for (const std::string& s : symbols) o << "std::int32_t " << s << "(ob_this*, std::uint32_t);\n";
  o << "}\n\nnamespace kvvm::td {\nnamespace {\n\n";
  // One binding and one handler per engine row.
  std::size_t engineCount = 0;
  for (const DispatchRow& r : entries) {
    if (r.method->binding.kind != Bind::Engine) continue;
    const std::string n = std::to_string(engineCount++);
    // Makes a pair such as b0 and e0, numbered by the position among the engine rows. The comment
    // that is written behind it names the class and the id, since the numbers alone say nothing.
    // Every row gets a pair of its own, even when several name the same export.
    o << "OT_DLL_BINDING b" << n << "{kEngineLibrary, " << u16_literal(r.method->binding.symbol) << ", {}};\n"
      << "std::int32_t e" << n << "(ob_this* s, std::uint32_t argc) { return td_engine_call(s, argc, b" << n
      << "); }  // " << narrow(r.cls->name) << " " << r.method->id << "\n";
  }
  o << "\n}  // namespace\n\n";
  // Entry 0 is a null entry, so the real ones start at index 1.
  o << "const OB_NATIVE_ENTRY kDispatchEntries[] = {\n    {0, nullptr},\n";
  // Counts again from 0 over the same list in the same order, which makes the e names here match
  // the functions written above. A filter added to one of the two loops would have to be added to
  // the other.
  engineCount = 0;
  for (const DispatchRow& r : entries) {
    o << "    {" << r.method->id << ", ";
    if (r.method->binding.kind == Bind::Engine) {
      o << "e" << engineCount++;
    } else {
      o << r.method->binding.symbol;
    }
    o << "},\n";
  }
  o << "};\n\n";
  // Descriptors: one per class and structure, in class order.
  std::size_t classCount = 0;
  o << "const OB_CLASS_DESCRIPTOR kDispatchClasses[] = {\n";
  // Starts at 1 because of the null entry. For each class the descriptor holds its word, the
  // number of its entries, the first index and the index after the last. The root with its five
  // rows gives {0x4077, 5, 1, 6, 0}, and function_object without any gives {0x4078, 0, 6, 6, 0}.
  std::uint32_t first = 1;
  std::vector<const ClassRow*> sorted;
  for (const ClassRow& c : rows)
    if (c.kind != Kind::Enumeration) sorted.push_back(&c);
  // Must sort and filter like dispatch_rows(), as the ranges are computed from counts and not from
  // the entries themselves. A difference would make descriptors point at the entries of other
  // classes.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ClassRow* a, const ClassRow* b) { return a->word < b->word; });
  for (const ClassRow* c : sorted) {
    std::uint32_t count = 0;
    for (const MethodRow& m : c->methods)
      if (m.binding.kind != Bind::Declared) ++count;
    o << "    {" << hex4(c->word) << ", " << count << ", " << first << ", " << first + count << ", 0},  // "
      << narrow(c->name) << "\n";
    first += count;
    ++classCount;
  }
  o << "};\n\n";
  // The TrigEvent table and its export.
  const std::vector<TrigEventRow> trig = trig_event_rows(rows);
  o << "namespace {\n\nconst TdTrigEvent kTrigEvents[] = {\n";
  for (const TrigEventRow& t : trig)
    o << "    {" << hex4(t.word) << ", " << t.value << ", " << t.token << ", " << u16_literal(narrow(t.name)) << "},\n";
  // An array without elements is not allowed in C++, so an empty table gets a dummy row. The count
  // that td_trig_events() reports is still 0.
  if (trig.empty()) o << "    {0, 0, 0, nullptr},\n";
  o << "};\n\n}  // namespace\n\n";
  // The exported function needs C linkage and a place outside the namespace, so the namespace is
  // closed here and opened again further down for the counters.
  o << "}  // namespace kvvm::td\n\n"
       "extern \"C\" const TdTrigEvent* td_trig_events(std::uint32_t* count) {\n"
       "  *count = " << trig.size() << ";\n"
       "  return kvvm::td::kTrigEvents;\n"
       "}\n\n";
  o << "extern \"C\" std::uint16_t td_system_type(const char16_t* name) {\n"
       "  static const struct {\n    const char16_t* name;\n    std::uint16_t word;\n  } kTypes[] = {\n";
  // Writes all rows, enumerations included, so the generated function finds the type number of
  // either kind by name. Capitals in the argument are accepted, and a null or unknown name answers
  // 0.
  for (const ClassRow& c : rows) o << "      {" << u16_literal(narrow(c.name)) << ", " << hex4(c.word) << "},\n";
  o << "  };\n"
       "  for (const auto& t : kTypes) {\n"
       "    const char16_t* a = t.name;\n"
       "    const char16_t* b = name;\n"
       "    while (b && *a && (*b == *a || (*b >= u'A' && *b <= u'Z' && *b + 32 == *a))) ++a, ++b;\n"
       "    if (b && !*a && !*b) return t.word;\n"
       "  }\n"
       "  return 0;\n"
       "}\n\nnamespace kvvm::td {\n\n";
  // The null entry is counted as well, hence the 1. A loop over the table can use the count
  // directly, and the last descriptor's end index equals it.
  o << "const std::uint32_t kDispatchEntryCount = " << entries.size() + 1 << ";\n";
  o << "const std::uint32_t kDispatchClassCount = " << classCount << ";\n";
  o << "const std::uint32_t kEngineBindingCount = " << engineCount << ";\n";
  o << "\n}  // namespace kvvm::td\n";
  return o.str();
}

}  // namespace kvvm::td
