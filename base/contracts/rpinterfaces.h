#pragma once
// The engine's interface objects as every deliverable calls them: kvvm and
// kvrichtext index their operation tables by position, and no operation
// moves. The engine's factories are bound by name (CreateSemanticFunctions,
// CreateExternalFunctions; engine/api/rptables.h). An object is one word, the pointer to its constant table.
//
// The call contract: (object, instance, the operation's own arguments,
// result) -> 1 when the operation ran, 0 when it did not; a missing report
// gives result -13. Every result is a std::intptr_t: numbers sign-extended
// (a 16-bit engine answer 0xFFFF arrives as -1), pointers whole. The
// operations that give a pointer (texts, instances) say so.
#include <cstddef>
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/contracts/rpimportrequest.h"
#include "base/contracts/rteprintinfo.h"

struct RPInstance;
struct RPRetrieveArgs;
struct RPSyntaxDesc;
struct RPSyntaxArgList;
struct RPRichTextOptions;  // base/contracts/richtext.h
struct KvDbRequest;
struct kvstg_context;
struct kvstg_pool;
struct ob_this;
class IKV_ResultSet;
namespace kvrp {
struct IKV_RP_SemanticFunctions;
struct IKV_RP_ExternalFunctions;
}  // namespace kvrp

// The record of rprte_column (the column's own name and object; the
// format a copy in the instance's pool).
struct RPRteColumnInfo {
  const char16_t* name;
  std::uint16_t flags;  // RP_RTE_FIELD_*
  std::int16_t width;   // pixels
  void* object;
  char16_t* format;
};
// The record of rprte_compute.
struct RPRteComputeInfo {
  const char16_t* name;
  const char16_t* expression;
  std::uint16_t flags;
  std::int16_t width;
  void* object;
  char16_t* format;
};
inline constexpr std::uint16_t RP_RTE_FIELD_ALIGNED = 0x0001;
inline constexpr std::uint16_t RP_RTE_FIELD_CAN_BE_CURRENT = 0x0004;
inline constexpr std::uint16_t RP_RTE_FIELD_VISIBLE = 0x0020;
inline constexpr std::uint16_t RP_RTE_FIELD_LINEREMOVE = 0x0040;
inline constexpr std::uint16_t RP_RTE_FIELD_FIXED_WIDTH = 0x0080;
inline constexpr std::uint16_t RP_RTE_FIELD_MULTILINE = 0x0100;

// The caller's save-as block of SaveAs and SaveAsEx: the file name (at most
// 255 units and the terminator), the save-as type (negative: with column
// headers) and the options word (the text encoding; 0x8000 lets the user
// choose and hands the choice back). The renderer reads it and, for a
// choice, writes the user's answer back.
inline constexpr std::int32_t RP_SAVEAS_NAME_UNITS = 256;
inline constexpr std::int32_t RP_SAVEAS_USER_CHOICE = 0x8000;
struct RPSaveAsBlock {
  char16_t file[RP_SAVEAS_NAME_UNITS];
  std::int32_t type;
  std::int32_t options;
};

// The objects' types live in kvrp so that a caller's own helpers of the
// same names (kvvm's) stay apart from them.
namespace kvrp {

struct IKV_RP_SemanticFunctionsVtbl {
  using S = IKV_RP_SemanticFunctions*;
  using Inst = RPInstance*;
  using Win = void*;
  using Text = const char16_t*;
  using Res = std::intptr_t;
  using I32 = std::int32_t;
  using I16 = std::int16_t;

  I32 (*Destroy)(S);  // 0
  I32 (*AcceptText)(S, Inst i, Res* result);  // 1
  I32 (*ClearValues)(S, Inst i, I32 column, Res* result);  // 2
  I32 (*Compile)(S, Text syntax, char16_t* error, Res* result);  // 3
  I32 (*CreateFromResultSet)(S, Win window, Inst i, IKV_ResultSet* set, RPInstance** made, Res* result);  // 4
  I32 (*CrosstabDialogByWindow)(S, Win window, Res* result);  // 5
  I32 (*DescribeByWindow)(S, Win window, Text request, Res* result);  // 6
  I32 (*Describe)(S, Inst i, Text request, Res* result);  // 7
  I32 (*SetCultureFormat)(S, Inst i, Text culture);  // 8
  I32 (*Find)(S, Inst i, Text expression, I32 start, I32 end, I32 mode, Res* result);  // 9
  I32 (*FindEx)(S, Inst i, Text expression, I32 start, I32 end, Res* result);  // 10
  I32 (*FindGroupChange)(S, Inst i, I32 row, I32 level, Res* result);  // 11
  I32 (*FindRequired)(S, Inst i, I32 buffer, I32* row, I32* column, char16_t* name, I32 room, I32 flag, Res* result);  // 12
  I32 (*GenerateResultSetRS)(S, Inst i, I16 kind, IKV_ResultSet** set, Res* result);  // 13
  I32 (*GenerateResultSet)(S, Inst i, I16 buffer, Res* result);  // 14
  I32 (*GetBandAtPointer)(S, Inst i, char16_t* text);  // 15
  I32 (*GetObjectAtPointer)(S, Inst i, char16_t* text);  // 16
  I32 (*GetChild)(S, Inst i, Text name, void** child, Res* result);  // 17
  I32 (*GetItemStatus)(S, Inst i, I32 row, I32 column, I32 buffer, Res* result);  // 18
  I32 (*GetNextModifiedByWindow)(S, Win window, I32 row, I32 buffer, Res* result);  // 19
  I32 (*GetNextModified)(S, Inst i, I32 row, I32 buffer, Res* result);  // 20
  I32 (*GetSQLPreview)(S, Inst i, Res* result);  // 21
  I32 (*GetUpdateStatus)(S, Inst i, I32* row, I16* buffer);  // 22
  I32 (*GetChanges)(S, Inst i, std::uint8_t** blob, void* second, I32* status, Res* result);  // 23
  I32 (*GroupCalc)(S, Inst i, Res* result);  // 24
  I32 (*GetFullState)(S, Inst i, std::uint8_t** blob, I32* length, Res* result);  // 25
  I32 (*GetRowIdFromRow)(S, Inst i, I32 row, I32 buffer, Res* result);  // 26
  I32 (*GetRowFromRowId)(S, Inst i, I32 id, I32 buffer, Res* result);  // 27
  I32 (*ModifyByWindow)(S, Win window, Text request, Res* result);  // 28
  I32 (*Modify)(S, Inst i, Text request, Res* result);  // 29
  I32 (*OleActivate)(S, Inst i, I32 row, I32 column, I32 verb, Res* result);  // 30
  I32 (*ResetUpdate)(S, Inst i, Res* result);  // 31
  I32 (*SetItemStatus)(S, Inst i, I32 row, I32 column, I32 buffer, I32 status, Res* result);  // 32
  I32 (*SetPosition)(S, Inst i, Text object, Text band, I32 toFront, Res* result);  // 33
  I32 (*SetSQLPreview)(S, Inst i, Text sql, Res* result);  // 34
  I32 (*ShareData)(S, Inst i, Inst secondary, Res* result);  // 35
  I32 (*ShareDataOff)(S, Inst i, Res* result);  // 36
  I32 (*DBCancel)(S, Inst i, Res* result);  // 37
  I32 (*GetDBError)(S, Inst i, char16_t* text, I32 length, Res* result);  // 38
  I32 (*DeletedCount)(S, Inst i, Res* result);  // 39
  I32 (*DeleteRowEx)(S, Inst i, I32 row, I32 flag, Res* result);  // 40
  I32 (*DeleteRow)(S, Inst i, I32 row, Res* result);  // 41
  I32 (*Filter)(S, Inst i);  // 42
  I32 (*FilteredCount)(S, Inst i, Res* result);  // 43
  I32 (*GetBorderStyle)(S, Inst i, I32 column, Res* result);  // 44
  I32 (*GetClickedColumn)(S, Inst i, Res* result);  // 45
  I32 (*GetClickedRow)(S, Inst i, Res* result);  // 46
  I32 (*GetColumnByWindow)(S, Win window, Res* result);  // 47
  I32 (*GetColumn)(S, Inst i, Res* result);  // 48
  I32 (*GetColumnName)(S, Inst i, Res* result);  // 49
  I32 (*GetFormat)(S, Inst i, I32 column, char16_t** text, I32 length);  // 50
  I32 (*GetItemDateTimeByWindow)(S, Win window, I32 row, I32 column, SHTime* value, I32 buffer, I32 original, Res* result);  // 51
  I32 (*GetItemDateTime)(S, Inst i, I32 row, I32 column, SHTime* value, I32 buffer, I32 original, Res* result);  // 52
  I32 (*GetItemDecimal)(S, Inst i, I32 row, I32 column, SHDEC* value, I32 buffer, I32 original, Res* result);  // 53
  I32 (*GetItemNumber)(S, Inst i, I32 row, I32 column, double* value, I32 buffer, I32 original, Res* result);  // 54
  I32 (*GetItemString)(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original, Res* result);  // 55
  I32 (*GetItemStringByWindow)(S, Win window, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original, Res* result);  // 56
  I32 (*GetItemUnformattedString)(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original, Res* result);  // 57
  I32 (*GetItemStringEx)(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original, Res* result, I32 option);  // 58
  I32 (*GetItemFormattedString)(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original, Res* result);  // 59
  I32 (*GetRow)(S, Inst i, Res* result);  // 60
  I32 (*GetSelectedRow)(S, Inst i, I32 start, Res* result);  // 61
  I32 (*GetSQLSelect)(S, Inst i, char16_t** text, Res* result);  // 62
  I32 (*GetText)(S, Inst i, char16_t* text, I32 length, Res* result);  // 63
  I32 (*GetTransVendor)(S, Inst i, char16_t* text, I32 length, Res* result);  // 64
  I32 (*GetTransLogid)(S, Inst i, char16_t* text, I32 length, Res* result);  // 65
  I32 (*GetTransLogpass)(S, Inst i, char16_t* text, I32 length, Res* result);  // 66
  I32 (*GetTransServer)(S, Inst i, char16_t* text, I32 length, Res* result);  // 67
  I32 (*GetTransDatabase)(S, Inst i, char16_t* text, I32 length, Res* result);  // 68
  I32 (*GetTransUserid)(S, Inst i, char16_t* text, I32 length, Res* result);  // 69
  I32 (*GetTransDatabasepass)(S, Inst i, char16_t* text, I32 length, Res* result);  // 70
  I32 (*GetTransParm)(S, Inst i, char16_t* text, I32 length, Res* result);  // 71
  I32 (*GetValidate)(S, Inst i, I32 column, char16_t* text, I32 length, Res* result);  // 72
  I32 (*GetValue)(S, Inst i, I32 column, I32 index, char16_t* text, I32 length, Res* result);  // 73
  I32 (*HasCodeTable)(S, Inst i, I32 column, I32* has, Res* result);  // 74
  I32 (*ImportData)(S, Inst i, I32 kind, void* request, Res* result);  // 75
  I32 (*InsertRowEx)(S, Inst i, I32 before, I32 flag, Res* result);  // 76
  I32 (*InsertRow)(S, Inst i, I32 before, Res* result);  // 77
  I32 (*IsSelected)(S, Inst i, I32 row, Res* result);  // 78
  I32 (*GetMessageText)(S, Inst i, Res* result);  // 79
  I32 (*SetDetailHeight)(S, Inst i, I32 start, I32 end, I32 height, Res* result);  // 80
  I32 (*SetHTMLAction)(S, Inst i, Text action, Text context, Res* result);  // 81
  I32 (*Print)(S, Inst i, I32 flag, Res* result);  // 82
  I32 (*SetPrinter)(S, Text printer);  // 83
  I32 (*SetDevMode)(S, void* devMode);  // 84
  I32 (*PrintStart)(S, Inst i, I32 flag, Res* result);  // 85
  I32 (*PrintCancel)(S, Inst i, Res* result);  // 86
  I32 (*PrintEx)(S, Inst i, void* options);  // 87
  I32 (*RowsMove)(S, Inst i, I32 start, I32 end, I32 source, Inst target, I32 before, I32 targetBuffer, I32 flag, Res* result);  // 88
  I32 (*RowsDiscardByWindow)(S, Win window, I32 start, I32 end, I32 buffer, Res* result);  // 89
  I32 (*RowsDiscard)(S, Inst i, I32 start, I32 end, I32 buffer, Res* result);  // 90
  I32 (*ModifiedCount)(S, Inst i, Res* result);  // 91
  I32 (*ResetByWindow)(S, Win window, Res* result);  // 92
  I32 (*Reset)(S, Inst i, Res* result);  // 93
  I32 (*ReselectRow)(S, Inst i, I32 row, Res* result);  // 94
  I32 (*ResetTransObject)(S, Inst i, Res* result);  // 95
  I32 (*Retrieve)(S, Inst i, I32 rowNotify, RPRetrieveArgs* arguments, Res* result);  // 96
  I32 (*ResetInk)(S, Inst i, Text object, I32 index, Res* result);  // 97
  I32 (*RowCount)(S, Inst i, Res* result);  // 98
  I32 (*SaveAs)(S, Inst i, I32 type, Text file, I32 options, Res* result);  // 99
  I32 (*SaveAsAscii)(S, Inst i, Text file, Text separator, Text quote, Text lineEnd, I32 flag, Res* result);  // 100
  I32 (*SaveAsFormattedText)(S, Inst i, Text file, I32 encoding, Text separator, Text quote, Text lineEnd, I32 flag, Res* result);  // 101
  I32 (*SaveInk)(S, Inst i, Text object, I32 row, Text file, I32 format, I32 third, Res* result);  // 102
  I32 (*SaveInkBlob)(S, Inst i, Text object, I32 row, void** blob, Res* result);  // 103
  I32 (*SaveInkPicture)(S, Inst i, Text object, I32 row, Text file, I32 third, I32 format, Res* result);  // 104
  I32 (*Scroll)(S, Inst i, I32 code, I32 row, Res* result);  // 105
  I32 (*SelectRow)(S, Inst i, I32 row, I32 select, Res* result);  // 106
  I32 (*SetBorderStyle)(S, Inst i, I32 column, I32 style, Res* result);  // 107
  I32 (*SetColumnByWindow)(S, Win window, I32 column, Res* result);  // 108
  I32 (*SetColumn)(S, Inst i, I32 column, Res* result);  // 109
  I32 (*SetFilter)(S, Inst i, Text filter, Res* result);  // 110
  I32 (*SetFormat)(S, Inst i, I32 column, Text format, Res* result);  // 111
  I32 (*SetChanges)(S, Inst i, const std::uint8_t* blob, I32 length, I32 flag, Res* result);  // 112
  I32 (*CreateFromFullState)(S, Inst i, const std::uint8_t* blob, I32 length, void** storage, RPInstance** made, Res* result);  // 113
  I32 (*SetFullState)(S, Win window, const std::uint8_t* blob, I32 length, I32 dataStore, void* session, void* context, void* receiver, void** storage, RPInstance** made, Win* madeWindow, Res* result);  // 114
  I32 (*SetItemDefault)(S, Inst i, I32 type, I32 row, I32 column, const void* value, Res* result);  // 115
  I32 (*SetItem)(S, Inst i, I32 type, I32 row, I32 column, I32 buffer, const void* value, Res* result);  // 116
  I32 (*SetItemFromText)(S, Inst i, I32 row, I32 column, Text text, I32 buffer, Res* result);  // 117
  I32 (*SetRowByWindow)(S, Win window, I32 row, Res* result);  // 118
  I32 (*SetRow)(S, Inst i, I32 row, Res* result);  // 119
  I32 (*SetSQLSelect)(S, Inst i, Text sql, Res* result);  // 120
  I32 (*SetSort)(S, Inst i, Text criteria, Res* result);  // 121
  I32 (*SetTabOrder)(S, Inst i, I32 column, I32 value, Res* result);  // 122
  I32 (*SetText)(S, Inst i, Text text, Res* result);  // 123
  I32 (*SetTrans)(S, Inst i, Text database, Text dbms, Text dbpass, Text logid, Text logpass, Text server, Text userid, Text parm, Res* result);  // 124
  I32 (*SetTransObject)(S, Inst i, void* transaction, Res* result);  // 125
  I32 (*SetValidate)(S, Inst i, I32 column, Text rule, Res* result);  // 126
  I32 (*SetValue)(S, Inst i, I32 column, I32 index, Text value, Res* result);  // 127
  I32 (*Sort)(S, Inst i, Res* result);  // 128
  I32 (*Update)(S, Inst i, I32 accept, I32 reset, Res* result);  // 129
  I32 (*SetRowFocusIndicatorEx)(S, Inst i, Text picture, I32 offset, Res* result);  // 130
  I32 (*SetRowFocusIndicator)(S, Inst i, I32 kind, I32 offset, Res* result);  // 131
  I32 (*SetItemTyped)(S, Inst i, I32 row, I32 column, I32 buffer, I32 type, const void* value, Res* result);  // 132
  I32 (*SetItemNull)(S, Inst i, I32 row, I32 column, Res* result);  // 133
  I32 (*GetObjectInfoByName)(S, Inst i, Text name, char16_t* text, I32 capacity, Res* result);  // 134
  I32 (*GetColumnInfo)(S, Inst i, I32 column, char16_t* text, I32 capacity, Res* result);  // 135
  I32 (*GetObjectTabValue)(S, Inst i, Text name, I16* value, Res* result);  // 136
  I32 (*SetItemDecimalString)(S, Inst i, I32 row, I32 column, Text decimal, I32 buffer, Res* result);  // 137
  I32 (*PrintStartEx)(S, Inst i, I32 flag, Res* result);  // 138
  I32 (*Expand)(S, Inst i, I32 row, I32 level, Res* result);  // 139
  I32 (*Collapse)(S, Inst i, I32 row, I32 level, Res* result);  // 140
  I32 (*ExpandAll)(S, Inst i, Res* result);  // 141
  I32 (*CollapseAll)(S, Inst i, Res* result);  // 142
  I32 (*ExpandAllChildren)(S, Inst i, I32 row, I32 level, Res* result);  // 143
  I32 (*CollapseAllChildren)(S, Inst i, I32 row, I32 level, Res* result);  // 144
  I32 (*ExpandLevel)(S, Inst i, I32 level, Res* result);  // 145
  I32 (*CollapseLevel)(S, Inst i, I32 level, Res* result);  // 146
  I32 (*IsExpanded)(S, Inst i, I32 row, I32 level, I32* expanded, Res* result);  // 147
  I32 (*SelectTreeNode)(S, Inst i, I32 row, I32 level, I32 select, Res* result);  // 148
  I32 (*SetWSObject)(S, Inst i, const void* connection, Res* result);  // 149
  I32 (*GetWindowHandle)(S, Inst i, Win* window);  // 150
  I32 (*rprte_check_tblcol_compute)(S, Inst i, I16 column, Res* result);  // 151
  I32 (*rprte_check_gobcol_update)(S, void* column, Res* result);  // 152
  I32 (*rprte_column)(S, Inst i, void* column, RPRteColumnInfo* info);  // 153
  I32 (*rprte_column_name)(S, void* first, I16 column, Res* result);  // 154
  I32 (*rprte_column_updateable)(S, void* first, I16 column, Res* result);  // 155
  I32 (*rprte_compute)(S, Inst i, void* compute, RPRteComputeInfo* info);  // 156
  I32 (*rprte_delete_row)(S, Inst i, I32 row, Res* result);  // 157
  I32 (*rprte_expr_compute)(S, Inst i, void* compute, I32 row, I32 pageFlag, Res* result);  // 158
  I32 (*rprte_format_column)(S, Inst i, Text format, I16 column, I32 row, I32* status, Res* result);  // 159
  I32 (*rprte_get_initial_value)(S, Inst i, I16 column, Res* result);  // 160
  I32 (*rprte_insert_row)(S, Inst i, I32 row, Res* result);  // 161
  I32 (*rprte_next_column)(S, void* column, Res* result);  // 162
  I32 (*rprte_next_compute)(S, void* compute, Res* result);  // 163
  I32 (*rprte_notify)(S, Inst i, I32 code, Res* result);  // 164
  I32 (*rprte_print_info)(S, Inst i, RTC_PrintSpec* info);  // 165
  I32 (*rprte_printingmore_off)(S, Inst i);  // 166
  I32 (*rprte_print_cleanup)(S, Inst i);  // 167
  I32 (*rprte_print_info_set)(S, Inst i, const RTC_PrintSpec* info);  // 168
  I32 (*rprte_print_info_set_margins)(S, Inst i, const I32* margins);  // 169
  I32 (*rprte_print_preview_set)(S, Inst i, I32 flag);  // 170
  I32 (*rprte_retrieve_as_required)(S, Inst i, Res* result);  // 171
  I32 (*rprte_retrieve_pending)(S, Inst i, Res* result);  // 172
  I32 (*rprte_set_notifyarg)(S, Inst i, I32 index, std::intptr_t value, Res* result);  // 173
  I32 (*rprte_set_notifyarg_rpo)(S, Inst i, I32 index, void* first, I16 column, Res* result);  // 174
  I32 (*rprte_set_units)(S, Inst i, I32 units);  // 175
  I32 (*rprte_terminate_check)(S, Inst i, void* save, Res* result);  // 176
  I32 (*rprte_terminate_save)(S, Inst i, void* save);  // 177
  I32 (*rprte_update_inputfield)(S, Inst i, I32 row, I16 column, Text text, void* first, I32 notify, I32 clear, Res* result);  // 178
  I32 (*CallOriginalWindowProc)(S, Inst i, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, Res* result);  // 179
  I32 (*GetRichTextStyle)(S, Inst i, I32 style, I32* on, Res* result);  // 180
  I32 (*SetRichTextStyle)(S, Inst i, I32 style0, I32 style5, I32 style3, I32 style4, I32 style1, I32 style2, Res* result);  // 181
  I32 (*GetRichTextColor)(S, Inst i, I32* colour, Res* result);  // 182
  I32 (*SetRichTextColor)(S, Inst i, I32 colour, Res* result);  // 183
  I32 (*GetRichTextSize)(S, Inst i, I32* size, Res* result);  // 184
  I32 (*SetRichTextSize)(S, Inst i, I32 size, Res* result);  // 185
  I32 (*GetRichTextAlign)(S, Inst i, I32* alignment, Res* result);  // 186
  I32 (*SetRichTextAlign)(S, Inst i, I32 alignment, Res* result);  // 187
  I32 (*GetRichTextFaceName)(S, Inst i, const char16_t** face, Res* result);  // 188
  I32 (*SetRichTextFaceName)(S, Inst i, Text face, Res* result);  // 189
  I32 (*SaveAsEx)(S, Inst i, I32* type, char16_t* file, I32 capacity, I32* options, Res* result);  // 190
  I32 (*ImportDataEx)(S, Inst i, I32 kind, void* request, Res* result);  // 191
  I32 (*BroadcastMessage)(S, Inst i, std::uint32_t classId, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, Res* result);  // 192
  IKV_RP_SemanticFunctions* (*DeletingDestructor)(S, I32 flag);  // 193
};
inline constexpr int KV_RP_SEMANTIC_POSITIONS = 194;
static_assert(sizeof(IKV_RP_SemanticFunctionsVtbl) == KV_RP_SEMANTIC_POSITIONS * sizeof(void*));
static_assert(offsetof(IKV_RP_SemanticFunctionsVtbl, RowCount) == 98 * sizeof(void*));
static_assert(offsetof(IKV_RP_SemanticFunctionsVtbl, rprte_check_tblcol_compute) == 151 * sizeof(void*));
static_assert(offsetof(IKV_RP_SemanticFunctionsVtbl, DeletingDestructor) == 193 * sizeof(void*));

struct IKV_RP_SemanticFunctions {
  const IKV_RP_SemanticFunctionsVtbl* vtbl;
};

// The semantic operations in table order.
#define RP_SEMANTIC_ENTRIES(X) \
  X(Destroy) X(AcceptText) X(ClearValues) X(Compile) X(CreateFromResultSet) X(CrosstabDialogByWindow) \
  X(DescribeByWindow) X(Describe) X(SetCultureFormat) X(Find) X(FindEx) X(FindGroupChange) X(FindRequired) \
  X(GenerateResultSetRS) X(GenerateResultSet) X(GetBandAtPointer) X(GetObjectAtPointer) X(GetChild) \
  X(GetItemStatus) X(GetNextModifiedByWindow) X(GetNextModified) X(GetSQLPreview) X(GetUpdateStatus) \
  X(GetChanges) X(GroupCalc) X(GetFullState) X(GetRowIdFromRow) X(GetRowFromRowId) X(ModifyByWindow) X(Modify) \
  X(OleActivate) X(ResetUpdate) X(SetItemStatus) X(SetPosition) X(SetSQLPreview) X(ShareData) X(ShareDataOff) \
  X(DBCancel) X(GetDBError) X(DeletedCount) X(DeleteRowEx) X(DeleteRow) X(Filter) X(FilteredCount) \
  X(GetBorderStyle) X(GetClickedColumn) X(GetClickedRow) X(GetColumnByWindow) X(GetColumn) X(GetColumnName) \
  X(GetFormat) X(GetItemDateTimeByWindow) X(GetItemDateTime) X(GetItemDecimal) X(GetItemNumber) X(GetItemString) \
  X(GetItemStringByWindow) X(GetItemUnformattedString) X(GetItemStringEx) X(GetItemFormattedString) X(GetRow) \
  X(GetSelectedRow) X(GetSQLSelect) X(GetText) X(GetTransVendor) X(GetTransLogid) X(GetTransLogpass) \
  X(GetTransServer) X(GetTransDatabase) X(GetTransUserid) X(GetTransDatabasepass) X(GetTransParm) X(GetValidate) \
  X(GetValue) X(HasCodeTable) X(ImportData) X(InsertRowEx) X(InsertRow) X(IsSelected) X(GetMessageText) \
  X(SetDetailHeight) X(SetHTMLAction) X(Print) X(SetPrinter) X(SetDevMode) X(PrintStart) X(PrintCancel) \
  X(PrintEx) X(RowsMove) X(RowsDiscardByWindow) X(RowsDiscard) X(ModifiedCount) X(ResetByWindow) X(Reset) \
  X(ReselectRow) X(ResetTransObject) X(Retrieve) X(ResetInk) X(RowCount) X(SaveAs) X(SaveAsAscii) \
  X(SaveAsFormattedText) X(SaveInk) X(SaveInkBlob) X(SaveInkPicture) X(Scroll) X(SelectRow) X(SetBorderStyle) \
  X(SetColumnByWindow) X(SetColumn) X(SetFilter) X(SetFormat) X(SetChanges) X(CreateFromFullState) \
  X(SetFullState) X(SetItemDefault) X(SetItem) X(SetItemFromText) X(SetRowByWindow) X(SetRow) X(SetSQLSelect) \
  X(SetSort) X(SetTabOrder) X(SetText) X(SetTrans) X(SetTransObject) X(SetValidate) X(SetValue) X(Sort) \
  X(Update) X(SetRowFocusIndicatorEx) X(SetRowFocusIndicator) X(SetItemTyped) X(SetItemNull) \
  X(GetObjectInfoByName) X(GetColumnInfo) X(GetObjectTabValue) X(SetItemDecimalString) X(PrintStartEx) X(Expand) \
  X(Collapse) X(ExpandAll) X(CollapseAll) X(ExpandAllChildren) X(CollapseAllChildren) X(ExpandLevel) \
  X(CollapseLevel) X(IsExpanded) X(SelectTreeNode) X(SetWSObject) X(GetWindowHandle) \
  X(rprte_check_tblcol_compute) X(rprte_check_gobcol_update) X(rprte_column) X(rprte_column_name) \
  X(rprte_column_updateable) X(rprte_compute) X(rprte_delete_row) X(rprte_expr_compute) X(rprte_format_column) \
  X(rprte_get_initial_value) X(rprte_insert_row) X(rprte_next_column) X(rprte_next_compute) X(rprte_notify) \
  X(rprte_print_info) X(rprte_printingmore_off) X(rprte_print_cleanup) X(rprte_print_info_set) \
  X(rprte_print_info_set_margins) X(rprte_print_preview_set) X(rprte_retrieve_as_required) \
  X(rprte_retrieve_pending) X(rprte_set_notifyarg) X(rprte_set_notifyarg_rpo) X(rprte_set_units) \
  X(rprte_terminate_check) X(rprte_terminate_save) X(rprte_update_inputfield) X(CallOriginalWindowProc) \
  X(GetRichTextStyle) X(SetRichTextStyle) X(GetRichTextColor) X(SetRichTextColor) X(GetRichTextSize) \
  X(SetRichTextSize) X(GetRichTextAlign) X(SetRichTextAlign) X(GetRichTextFaceName) X(SetRichTextFaceName) \
  X(SaveAsEx) X(ImportDataEx) X(BroadcastMessage) X(DeletingDestructor)


}  // namespace kvrp

// The window-creation block of PrepareCreateParams.
struct RPCreateParams {
  const char16_t* className;
  std::uint32_t style;
  std::uint32_t exStyle;
  void* param;
  std::intptr_t reserved[2];
};

// The external functions: instances and windows, storage, lengths of texts
// before they are read, library listings, the rich-text presentation's
// set-up, nested and child reports, query mode, the web context and the
// process-wide settings. Unless told otherwise an operation answers 1 when
// it ran and 0 when the instance, window or an out pointer it needs is
// none; a length getter then gives -5 in its out value (0xFFFB in 16
// bits). Positions 138 to 143 are reserved and answer 0.
namespace kvrp {

struct IKV_RP_ExternalFunctionsVtbl {
  using X = IKV_RP_ExternalFunctions*;
  using Inst = RPInstance*;
  using Win = void*;
  using Text = const char16_t*;
  using Res = std::intptr_t;
  using I32 = std::int32_t;
  using I16 = std::int16_t;

  I32 (*Destroy)(X);  // 0
  IKV_RP_ExternalFunctions* (*DeletingDestructor)(X, I32 flag);  // 1
  I32 (*CreateWindowEx)(X, std::uint32_t exStyle, void* reserved, Text title, std::uint32_t style, I32 x, I32 y, I32 width, I32 height, Win parent, I32 id, void* reserved2, Inst i, Win* window);  // 2
  I32 (*CreateWindow)(X, void* reserved, Text title, std::uint32_t style, I32 x, I32 y, I32 width, I32 height, Win parent, I32 id, void* reserved2, Inst i, Win* window);  // 3
  I32 (*CreateObjectStorage)(X, Inst i, void* control, ob_this* session, void** storage);  // 4
  I32 (*LoadData)(X, Inst i, void* image);  // 5
  I32 (*SetNotifyFunc)(X, Inst i, void* callback);  // 6
  I32 (*LoadLibrary)(X, const char16_t* const* libraries, I32 count, Text name, ob_this* host, Inst* made);  // 7
  I32 (*LoadFile)(X, Text file, ob_this* host, Inst* made);  // 8
  I32 (*Compile)(X, Text syntax, char16_t* error, ob_this* session, I32 flags, Inst* made);  // 9
  I32 (*IsValid)(X, Inst i, Win window, I32* flag);  // 10
  I32 (*SetRC)(X, Win window, Inst i, I32 code);  // 11
  I32 (*DestroyInstance)(X, Inst i);  // 12
  I32 (*SetEventFlags)(X, Win window, Inst i, std::uint32_t first, std::uint32_t second);  // 13
  I32 (*SetLibrary)(X, Inst i, const char16_t* const* libraries, I32 count);  // 14
  I32 (*Free)(X, Inst i);  // 15
  I32 (*SaveLibrary)(X, Inst i, Text library, Text entry);  // 16
  I32 (*Alloc)(X, Inst i, std::uint32_t size, void** block);  // 17
  I32 (*AllocByWindow)(X, Win window, std::uint32_t size, void** block);  // 18
  I32 (*FreeMem)(X, Inst i, void* block);  // 19
  I32 (*FreeMemByWindow)(X, Win window, void* block);  // 20
  I32 (*FreeOnHeap)(X, void* context, void* block);  // 21
  I32 (*SyntaxFromDesc)(X, kvstg_context* storage, kvstg_pool* pool, RPSyntaxDesc* desc, Text retrieve, const RPSyntaxArgList* args, Text options, char16_t* error, char16_t** syntax);  // 22
  I32 (*SyntaxFromSQLEx)(X, KvDbRequest* request, Text sql, Text presentation, Text option, char16_t** error, char16_t** syntax);  // 23
  I32 (*SyntaxFromSQL)(X, kvstg_context* storage, kvstg_pool* pool, KvDbRequest* transaction, Text statement, const RPSyntaxArgList* args, Text options, char16_t* error, char16_t** syntax);  // 24
  I32 (*SetStyleByWindow)(X, Win window, I32 style);  // 25
  I32 (*InfoResourceNames)(X, void* a1, void* a2, void* a3, void* a4, Res* result);  // 26
  I32 (*DragObjectCreate)(X, Win window, I32 x, I32 y, void** object, I32* row);  // 27
  I32 (*DragObjectDestroy)(X, Win window, void* object);  // 28
  I32 (*DefaultArgs)(X, kvstg_context* storage, Text text, KvDbRequest* transaction, const RPSyntaxArgList* args, I16* status, char16_t** result);  // 29
  I32 (*FreeBlock)(X, void* context, void* block);  // 30
  I32 (*GetOleControlInfo)(X, Win window, void** record);  // 31
  I32 (*OleIPActivate)(X, void* a1, void* a2);  // 32
  I32 (*OleDeactivate)(X, void* a1, void* a2, void* a3, Res* result);  // 33
  I32 (*OleIPResize)(X, void* a1);  // 34
  I32 (*GetNotifyArgs)(X, Win window, Inst i, void** address);  // 35
  I32 (*GetColumnNumber)(X, Inst i, Text name, I16* column);  // 36
  I32 (*GetDBErrorLength)(X, Inst i, I16* length);  // 37
  I32 (*GetColumnFormatLength)(X, Inst i, I32 column, I16* length);  // 38
  I32 (*GetColumnType)(X, Inst i, I32 column, I32* type);  // 39
  I32 (*GetItemLength)(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length);  // 40
  I32 (*GetItemLengthByWindow)(X, Win window, I32 row, I32 column, I32 buffer, I32 original, I32* length);  // 41
  I32 (*GetItemStringLength)(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length);  // 42
  I32 (*GetItemStringLengthByWindow)(X, Win window, I32 row, I32 column, I32 buffer, I32 original, I32* length);  // 43
  I32 (*GetItemUnformattedStringLength)(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length);  // 44
  I32 (*GetItemFormattedStringLength)(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length);  // 45
  I32 (*GetTextLength)(X, Inst i, I32* length);  // 46
  I32 (*GetTransVendorLength)(X, Inst i, I16* length);  // 47
  I32 (*GetTransLogidLength)(X, Inst i, I16* length);  // 48
  I32 (*GetTransLogpassLength)(X, Inst i, I16* length);  // 49
  I32 (*GetTransServerLength)(X, Inst i, I16* length);  // 50
  I32 (*GetTransDatabaseLength)(X, Inst i, I16* length);  // 51
  I32 (*GetTransUseridLength)(X, Inst i, I16* length);  // 52
  I32 (*GetTransDatabasepassLength)(X, Inst i, I16* length);  // 53
  I32 (*GetTransParmLength)(X, Inst i, I16* length);  // 54
  I32 (*GetValidateLength)(X, Inst i, I32 column, I16* length);  // 55
  I32 (*GetValueLength)(X, Inst i, I32 column, I32 index, I16* length);  // 56
  I32 (*InitInstance)(X, Inst i);  // 57
  std::intptr_t (*SendMessage)(X, Inst i, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);  // 58
  std::intptr_t (*PostMessageEx)(X, Inst i, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);  // 59
  I32 (*SetDataStoreHWndBehavior)(X, I32 behaviour, I32* previous);  // 60
  I32 (*ListLibraryEntries)(X, Text library, I32* length);  // 61
  I32 (*ListLibraryEntriesEx)(X, Text library, char16_t* text, I32 size);  // 62
  I32 (*ListLibraryEntriesByPattern)(X, Text library, I32* length);  // 63
  I32 (*ListLibraryEntriesByPatternEx)(X, Text library, char16_t* text, I32 size);  // 64
  I32 (*GetCurrentObjectHandle)(X, Inst i, void** handle);  // 65
  I32 (*PrepareCreateParams)(X, Inst i, RPCreateParams* params);  // 66
  I32 (*GetRichTextOptions)(X, Inst i, RPRichTextOptions* options);  // 67
  I32 (*AttachRichTextWindow)(X, Inst i, Win window);  // 68
  I32 (*LoadDataStorage)(X, Inst i, void* storage);  // 69
  I32 (*GetProcessingStyle)(X, Inst i, I32* code);  // 70
  I32 (*HandleScrollMessage)(X, Inst i);  // 71
  I32 (*SetReportShortValue)(X, Inst i, I32 value);  // 72
  I32 (*SetCalendarNames)(X, Inst i, const char16_t* const* months1, const char16_t* const* months2, const char16_t* const* days1, const char16_t* const* days2);  // 73
  I32 (*SetCultureFormatEx)(X, Inst i, Text culture);  // 74
  I32 (*IsNestedOrChild)(X, Inst i, I32* code);  // 75
  I32 (*SetRightToLeft)(X, Inst i, I32 flag);  // 76
  I32 (*GetStyleWord)(X, Inst i, std::uint32_t* word);  // 77
  I32 (*SetStyleWord)(X, Inst i, std::uint32_t word);  // 78
  I32 (*GraphHasCache)(X, Inst i, Text name, I32* flag, Res* result);  // 79
  I32 (*HasRetrieveArgs)(X, Inst i, I32* flag);  // 80
  I32 (*IsDecimalString)(X, Text text, SHDEC* decimal, I32* flag);  // 81
  I32 (*CompareDecimalString)(X, const SHDEC* decimal, char16_t* text, I32* flag);  // 82
  I32 (*GetStorageMode)(X, Inst i, I32* mode);  // 83
  I32 (*PaintToDC)(X, Inst i, void* dc, const std::int32_t* rect);  // 84
  I32 (*SetHTMLContextValue)(X, Inst i, std::intptr_t value);  // 85
  I32 (*GetColumnCount)(X, Inst i, I16* count, Res* result);  // 86
  I32 (*GetColumnObject)(X, Inst i, I32 column, void** object);  // 87
  I32 (*ExpressionDialog)(X, Inst i, Win parent, I32 first, I32 second, char16_t** expression, Res* result);  // 88
  I32 (*GetRowsState)(X, Inst i, std::uint8_t** blob, I32* length, Res* result);  // 89
  I32 (*LoadDataStorageEx)(X, Inst i, const std::uint8_t* blob, I32 length, Res* result);  // 90
  I32 (*GenJSFile)(X, Text file, std::uint8_t first, std::uint8_t second, Res* result);  // 91
  I32 (*SetHiddenFlag)(X, Inst i, I32 flag);  // 92
  I32 (*SetRunningInNormalServer)(X);  // 93
  I32 (*PrepareGraphs)(X, Inst i);  // 94
  I32 (*SetReportOption)(X, Inst i, I32 value);  // 95
  I32 (*IsShared)(X, Inst i, I32* flag);  // 96
  I32 (*IsNotShared)(X, Inst i, I32* flag);  // 97
  I32 (*SetReportObjectLink)(X, Inst i, std::intptr_t value);  // 98
  I32 (*SetWebContextReader)(X, Inst i, void* callback);  // 99
  I32 (*SetExpressionHostCallback)(X, Inst i, void* callback);  // 100
  I32 (*SetExpressionHostCallbackChecked)(X, Inst i, void* callback);  // 101
  I32 (*InfoFunctions)(X, I32 kind, I32* length);  // 102
  I32 (*InfoFunctionsEx)(X, I32 kind, char16_t* text, I32 size);  // 103
  I32 (*ValidateExpression)(X, Inst i, Text expression, I32 selector, I32* valid, char16_t* error, I32 size);  // 104
  I32 (*VerifyFilter)(X, Inst i, Text filter, I32* valid, char16_t* error, I32 size);  // 105
  I32 (*BuildRetrieveArgs)(X, Inst i, const char16_t* const* texts, I32 count, RPRetrieveArgs** block);  // 106
  I32 (*FreeRetrieveArgs)(X, Inst i, RPRetrieveArgs* block);  // 107
  I32 (*GetNestedInstance)(X, Inst i, Text name, I32 row, Inst* nested, Win* window);  // 108
  I32 (*GetChildByName)(X, Inst i, Text name, void** child, Inst* instance);  // 109
  I32 (*ReleaseNested)(X, I32 ignored, Inst nested, I32 row);  // 110
  I32 (*GetCrosstabDefinition)(X, Inst i, const char16_t*** l1, I32* n1, const char16_t*** l2, I32* n2, const char16_t*** l3, I32* n3, const char16_t*** l4, I32* n4, Res* result);  // 111
  I32 (*SetSQLRewriteCallback)(X, Inst i, void* callback);  // 112
  I32 (*CanChangeQueryMode)(X, Inst i, I32* flag);  // 113
  I32 (*BuildCriteriaReport)(X, Inst i, void* first, void* second, Res* result);  // 114
  I32 (*CopyCriteria)(X, Inst i, Inst criteria);  // 115
  I32 (*CopyQuerySettings)(X, Inst i, Inst criteria);  // 116
  I32 (*IsQueryMode)(X, Inst i, I32* flag);  // 117
  I32 (*SetItemText)(X, Inst i, I32 row, I32 column, Text text, Res* result);  // 118
  I32 (*SetQueryCriteria)(X, Inst i, void* a1, void* a2, void* a3, Res* result);  // 119
  I32 (*CountChildReports)(X, Inst i, I16* count);  // 120
  I32 (*ListChildReports)(X, Inst i, Inst* instances, I32 capacity);  // 121
  I32 (*HasGraphObject)(X, Inst i);  // 122
  I32 (*ListChildReportColumns)(X, Inst i, const char16_t** names, I32 capacity);  // 123
  I32 (*GetWebValue)(X, Inst i, std::intptr_t* value);  // 124
  I32 (*SetWebValue)(X, Inst i, std::intptr_t value);  // 125
  I32 (*GetClickedGraphObject)(X, Inst i, Text name, I32 x, I32 y, I32* series, I32* point, Res* result);  // 126
  I32 (*GetBandHeightForRow)(X, Inst i, Text band, I32 row, I32* height);  // 127
  I32 (*GetRowHeightEx)(X, Inst i, I32 row, I32* height);  // 128
  I32 (*HasNoDetailObjects)(X, Inst i, I32* flag);  // 129
  I32 (*RemoveWebItem)(X, Inst i, I32 number);  // 130
  I32 (*AddWebItem)(X, Inst i, I32 number);  // 131
  I32 (*SetWebString)(X, Inst i, Text text);  // 132
  I32 (*IsGroupItemListed)(X, Inst i, I32 row, I32 level, I32* flag);  // 133
  I32 (*GetLastRecordIndex)(X, Inst i, I32* index);  // 134
  I32 (*GetRendererValue)(X, Inst i, std::intptr_t argument, std::intptr_t* value);  // 135
  I32 (*SetEditChangedFlag)(X, Inst i, I32 flag);  // 136
  I32 (*GetEditChangedFlag)(X, Inst i, I32* flag);  // 137
  I32 (*Reserved138)(X);  // 138
  I32 (*Reserved139)(X);  // 139
  I32 (*Reserved140)(X);  // 140
  I32 (*Reserved141)(X);  // 141
  I32 (*Reserved142)(X);  // 142
  I32 (*Reserved143)(X);  // 143
  I32 (*SetRuntimeEnvironment)(X, I32 environment);  // 144
  I32 (*AppendEmptyRows)(X, Inst i, I32 buffer, I32 count);  // 145
  I32 (*GetDataSourceKind)(X, Inst i, I32* kind);  // 146
  I32 (*ResetReportFlag)(X, Inst i);  // 147
  I32 (*GetReportFlag)(X, Inst i, I32* flag);  // 148
  I32 (*SetCtrlOption)(X, Inst i, std::intptr_t value);  // 149
  I32 (*DisableRichTextEditing)(X, Inst i);  // 150
};
inline constexpr int KV_RP_EXTERNAL_POSITIONS = 151;
static_assert(sizeof(IKV_RP_ExternalFunctionsVtbl) == KV_RP_EXTERNAL_POSITIONS * sizeof(void*));
static_assert(offsetof(IKV_RP_ExternalFunctionsVtbl, SetDataStoreHWndBehavior) == 60 * sizeof(void*));
static_assert(offsetof(IKV_RP_ExternalFunctionsVtbl, SetRuntimeEnvironment) == 144 * sizeof(void*));

struct IKV_RP_ExternalFunctions {
  const IKV_RP_ExternalFunctionsVtbl* vtbl;
};

// The external operations in table order.
#define RP_EXTERNAL_ENTRIES(X) \
  X(Destroy) X(DeletingDestructor) X(CreateWindowEx) X(CreateWindow) X(CreateObjectStorage) X(LoadData) \
  X(SetNotifyFunc) X(LoadLibrary) X(LoadFile) X(Compile) X(IsValid) X(SetRC) X(DestroyInstance) X(SetEventFlags) \
  X(SetLibrary) X(Free) X(SaveLibrary) X(Alloc) X(AllocByWindow) X(FreeMem) X(FreeMemByWindow) X(FreeOnHeap) \
  X(SyntaxFromDesc) X(SyntaxFromSQLEx) X(SyntaxFromSQL) X(SetStyleByWindow) X(InfoResourceNames) \
  X(DragObjectCreate) X(DragObjectDestroy) X(DefaultArgs) X(FreeBlock) X(GetOleControlInfo) X(OleIPActivate) \
  X(OleDeactivate) X(OleIPResize) X(GetNotifyArgs) X(GetColumnNumber) X(GetDBErrorLength) \
  X(GetColumnFormatLength) X(GetColumnType) X(GetItemLength) X(GetItemLengthByWindow) X(GetItemStringLength) \
  X(GetItemStringLengthByWindow) X(GetItemUnformattedStringLength) X(GetItemFormattedStringLength) \
  X(GetTextLength) X(GetTransVendorLength) X(GetTransLogidLength) X(GetTransLogpassLength) \
  X(GetTransServerLength) X(GetTransDatabaseLength) X(GetTransUseridLength) X(GetTransDatabasepassLength) \
  X(GetTransParmLength) X(GetValidateLength) X(GetValueLength) X(InitInstance) X(SendMessage) X(PostMessageEx) \
  X(SetDataStoreHWndBehavior) X(ListLibraryEntries) X(ListLibraryEntriesEx) X(ListLibraryEntriesByPattern) \
  X(ListLibraryEntriesByPatternEx) X(GetCurrentObjectHandle) X(PrepareCreateParams) X(GetRichTextOptions) \
  X(AttachRichTextWindow) X(LoadDataStorage) X(GetProcessingStyle) X(HandleScrollMessage) X(SetReportShortValue) \
  X(SetCalendarNames) X(SetCultureFormatEx) X(IsNestedOrChild) X(SetRightToLeft) X(GetStyleWord) X(SetStyleWord) \
  X(GraphHasCache) X(HasRetrieveArgs) X(IsDecimalString) X(CompareDecimalString) X(GetStorageMode) X(PaintToDC) \
  X(SetHTMLContextValue) X(GetColumnCount) X(GetColumnObject) X(ExpressionDialog) X(GetRowsState) \
  X(LoadDataStorageEx) X(GenJSFile) X(SetHiddenFlag) X(SetRunningInNormalServer) X(PrepareGraphs) \
  X(SetReportOption) X(IsShared) X(IsNotShared) X(SetReportObjectLink) X(SetWebContextReader) \
  X(SetExpressionHostCallback) X(SetExpressionHostCallbackChecked) X(InfoFunctions) X(InfoFunctionsEx) \
  X(ValidateExpression) X(VerifyFilter) X(BuildRetrieveArgs) X(FreeRetrieveArgs) X(GetNestedInstance) \
  X(GetChildByName) X(ReleaseNested) X(GetCrosstabDefinition) X(SetSQLRewriteCallback) X(CanChangeQueryMode) \
  X(BuildCriteriaReport) X(CopyCriteria) X(CopyQuerySettings) X(IsQueryMode) X(SetItemText) X(SetQueryCriteria) \
  X(CountChildReports) X(ListChildReports) X(HasGraphObject) X(ListChildReportColumns) X(GetWebValue) \
  X(SetWebValue) X(GetClickedGraphObject) X(GetBandHeightForRow) X(GetRowHeightEx) X(HasNoDetailObjects) \
  X(RemoveWebItem) X(AddWebItem) X(SetWebString) X(IsGroupItemListed) X(GetLastRecordIndex) X(GetRendererValue) \
  X(SetEditChangedFlag) X(GetEditChangedFlag) X(Reserved138) X(Reserved139) X(Reserved140) X(Reserved141) \
  X(Reserved142) X(Reserved143) X(SetRuntimeEnvironment) X(AppendEmptyRows) X(GetDataSourceKind) \
  X(ResetReportFlag) X(GetReportFlag) X(SetCtrlOption) X(DisableRichTextEditing)


}  // namespace kvrp

// The graph functions: one graph object of a report, named by its object
// name, through the graph engine. Every operation takes the object, the
// instance, the graph object's name, its own arguments and the result; a
// null instance gives -13 (5: -14) and 0, a graph object without a graph
// -14 (positions 1 to 39) and 1.
namespace kvrp {
struct IKV_RP_GraphFunctions;
struct IKV_RP_GraphFunctionsVtbl {
  using G = IKV_RP_GraphFunctions*;
  using Inst = RPInstance*;
  using Text = const char16_t*;
  using Res = std::intptr_t;
  using I32 = std::int32_t;
  using I16 = std::int16_t;

  I32 (*Destroy)(G);  // 0
  I32 (*GetCategoryCount)(G, Inst i, Text name, Res* result);  // 1
  I32 (*GetCategoryLabel)(G, Inst i, Text name, I32 category, const char16_t** text);  // 2
  I32 (*Clipboard)(G, Inst i, Text name, Res* result);  // 3
  I32 (*GetDataCount)(G, Inst i, Text name, Text series, Res* result);  // 4
  I32 (*FindCategoryByDate)(G, Inst i, Text name, std::int32_t date, Res* result);  // 5
  I32 (*FindCategoryByText)(G, Inst i, Text name, Text text, Res* result);  // 6
  I32 (*FindCategoryByNumber)(G, Inst i, Text name, double number, Res* result);  // 7
  I32 (*GetSeriesNumber)(G, Inst i, Text name, Text series, Res* result);  // 8
  I32 (*GetDataValue)(G, Inst i, Text name, I32 series, I32 point, double* value);  // 9
  I32 (*GetDataValueEx)(G, Inst i, Text name, I32 series, I32 point, I32 kind, double* value);  // 10
  I32 (*GetDataPieExplode)(G, Inst i, Text name, I32 series, I32 point, I32* percent, Res* result);  // 11
  I32 (*GetDataStyleColor)(G, Inst i, Text name, I32 series, I32 point, I32 kind, std::uint32_t* colour, Res* result);  // 12
  I32 (*GetDataStyleLine)(G, Inst i, Text name, I32 series, I32 point, I32* style, I16* width, Res* result);  // 13
  I32 (*GetDataStyleFill)(G, Inst i, Text name, I32 series, I32 point, I16* fill, Res* result);  // 14
  I32 (*GetDataStyleBitmap)(G, Inst i, Text name, I32 series, I32 point, I32* bitmap, Res* result);  // 15
  I32 (*GetDataDateTime)(G, Inst i, Text name, I32 series, I32 point, I32 kind, SHTime* value, Res* result);  // 16
  I32 (*GetDataString)(G, Inst i, Text name, I32 series, I32 point, I32 kind, const char16_t** text, Res* result);  // 17
  I32 (*GetDataNumber)(G, Inst i, Text name, I32 series, I32 point, I32 kind, double* value, Res* result);  // 18
  I32 (*GetSeriesStyleColor)(G, Inst i, Text name, Text series, I32 kind, std::uint32_t* colour, Res* result);  // 19
  I32 (*GetSeriesStyleLine)(G, Inst i, Text name, Text series, I32* style, I16* width, Res* result);  // 20
  I32 (*GetSeriesStyleFill)(G, Inst i, Text name, Text series, I16* fill, Res* result);  // 21
  I32 (*GetSeriesStyleBitmap)(G, Inst i, Text name, Text series, I16* bitmap, Res* result);  // 22
  I32 (*GetSeriesStyleOverlay)(G, Inst i, Text name, Text series, I32* overlay, Res* result);  // 23
  I32 (*ObjectAtPointer)(G, Inst i, Text name, I32* series, I32* point, Res* result);  // 24
  I32 (*Reset)(G, Inst i, Text name, I32 kind, Res* result);  // 25
  I32 (*ResetDataColors)(G, Inst i, Text name, I32 series, I32 point, Res* result);  // 26
  I32 (*SaveAs)(G, Inst i, Text name, Text file, I32 type, I32 headers, I32 encoding, Res* result);  // 27
  I32 (*SeriesCount)(G, Inst i, Text name, Res* result);  // 28
  I32 (*SeriesName)(G, Inst i, Text name, I32 series, const char16_t** text);  // 29
  I32 (*SetDataPieExplode)(G, Inst i, Text name, I32 series, I32 point, I32 percent, Res* result);  // 30
  I32 (*SetDataStyleColor)(G, Inst i, Text name, I32 series, I32 point, I32 kind, std::uint32_t colour, Res* result);  // 31
  I32 (*SetDataStyleLine)(G, Inst i, Text name, I32 series, I32 point, I32 style, I16 width, Res* result);  // 32
  I32 (*SetDataStyleFill)(G, Inst i, Text name, I32 series, I32 point, I16 fill, Res* result);  // 33
  I32 (*SetDataStyleBitmap)(G, Inst i, Text name, I32 series, I32 point, I32 bitmap, Res* result);  // 34
  I32 (*SetSeriesStyleColor)(G, Inst i, Text name, Text series, I32 kind, std::uint32_t colour, Res* result);  // 35
  I32 (*SetSeriesStyleLine)(G, Inst i, Text name, Text series, I32 style, I16 width, Res* result);  // 36
  I32 (*SetSeriesStyleFill)(G, Inst i, Text name, Text series, I16 fill, Res* result);  // 37
  I32 (*SetSeriesStyleBitmap)(G, Inst i, Text name, Text series, I32 bitmap, Res* result);  // 38
  I32 (*SetSeriesStyleOverlay)(G, Inst i, Text name, Text series, I32 overlay, Res* result);  // 39
  I32 (*GetDataTransparency)(G, Inst i, Text name, I32 series, I32 point, I32* transparency, Res* result);  // 40
  I32 (*GetSeriesTransparency)(G, Inst i, Text name, Text series, I32* transparency, Res* result);  // 41
  I32 (*SetDataTransparency)(G, Inst i, Text name, I32 series, I32 point, I32 transparency, Res* result);  // 42
  I32 (*SetDataLabelling)(G, Inst i, Text name, I32 series, I32 point, Res* result);  // 43
  I32 (*SetSeriesLabelling)(G, Inst i, Text name, Text series, I32 value, Res* result);  // 44
  I32 (*GetDataLabelling)(G, Inst i, Text name, I32 series, I32 point, I32* value, Res* result);  // 45
  I32 (*GetSeriesLabelling)(G, Inst i, Text name, Text series, I32* value, Res* result);  // 46
  I32 (*SetDataGradient)(G, Inst i, Text name, I32 series, I32 point, I32 gradient, Res* result);  // 47
  I32 (*SetDataGradientEx)(G, Inst i, Text name, I32 series, I32 point, Res* result);  // 48
  I32 (*SetSeriesGradient)(G, Inst i, Text name, Text series, I32 gradient, Res* result);  // 49
};
inline constexpr int KV_RP_GRAPH_POSITIONS = 50;
static_assert(sizeof(IKV_RP_GraphFunctionsVtbl) == KV_RP_GRAPH_POSITIONS * sizeof(void*));
struct IKV_RP_GraphFunctions {
  const IKV_RP_GraphFunctionsVtbl* vtbl;
};
// The graph operations in table order.
#define RP_GRAPH_ENTRIES(X) \
  X(Destroy) X(GetCategoryCount) X(GetCategoryLabel) X(Clipboard) X(GetDataCount) X(FindCategoryByDate) \
  X(FindCategoryByText) X(FindCategoryByNumber) X(GetSeriesNumber) X(GetDataValue) X(GetDataValueEx) \
  X(GetDataPieExplode) X(GetDataStyleColor) X(GetDataStyleLine) X(GetDataStyleFill) X(GetDataStyleBitmap) \
  X(GetDataDateTime) X(GetDataString) X(GetDataNumber) X(GetSeriesStyleColor) X(GetSeriesStyleLine) \
  X(GetSeriesStyleFill) X(GetSeriesStyleBitmap) X(GetSeriesStyleOverlay) X(ObjectAtPointer) X(Reset) \
  X(ResetDataColors) X(SaveAs) X(SeriesCount) X(SeriesName) X(SetDataPieExplode) X(SetDataStyleColor) \
  X(SetDataStyleLine) X(SetDataStyleFill) X(SetDataStyleBitmap) X(SetSeriesStyleColor) X(SetSeriesStyleLine) \
  X(SetSeriesStyleFill) X(SetSeriesStyleBitmap) X(SetSeriesStyleOverlay) X(GetDataTransparency) \
  X(GetSeriesTransparency) X(SetDataTransparency) X(SetDataLabelling) X(SetSeriesLabelling) X(GetDataLabelling) \
  X(GetSeriesLabelling) X(SetDataGradient) X(SetDataGradientEx) X(SetSeriesGradient)
}  // namespace kvrp
