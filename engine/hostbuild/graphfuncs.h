/*
 * Lays out by hand a binary interface in plain C style: an object whose first member points to a
 * constant table of function pointers, each taking that object as its first argument. A host
 * obtains the object from CreateGraphFunctions, gives it a graph through the last table entry, and
 * then works through the other entries. What the calls share is the graph and context pointers
 * stored in the object. Entries are found by position, so their order and signatures are the
 * contract with code compiled separately.
 */
#pragma once
// The graph-function interface of kvpanex: one stand-alone business graph
// that a host without the virtual machine builds, changes, queries and draws
// through a table of 166 operations. Each forwards to the graph engine,
// turns the host's plain values (texts, doubles, date-times) into the
// engine's value records, maps the engine's results onto the host's
// conventions and, after a change, asks the graph's window to repaint.
//
// Series, categories and items count from 1. A "name" argument is a series
// name that the operation turns into the series' number. A "status"
// out-value receives -1 when the engine's result is negative and 1 otherwise.
//
// Before Create has made a graph, every operation that needs one does
// nothing and fails: it answers -1 (null for a text or graph, 0 for a
// colour), and writes -1 to its result and status out-values (null to a text
// out-value, 0.0 to a number).
//
// A date-time value is the host's SHTime record and a kind: 12 date, 13 time,
// any other kind a datetime. The engine reads the host's record and leaves
// it as it was (the value it makes drops the time of a date and the date of
// a time).
#include <cstdint>

#include "base/datetime/shtime.h"
#include "engine/export.h"
#include "engine/graph/bgroperations.h"

// Declared ahead because the table's entries take a pointer to the object while the object holds a
// pointer to the table, so one of the two must be named before it is defined.
struct IKV_GraphFunctions;

// The number after each entry is its index, and with 8-byte pointers its byte offset is eight
// times that: slot 55 lies at 440. Inserting an entry before it would move it to 448, and a host
// built against the old layout would then call the wrong function. There is no implicit object, so
// the host passes the object itself as the first argument.
struct IKV_GraphFunctionsVtbl {
  using G = IKV_GraphFunctions*;
  using Text = const char16_t*;
  using I32 = std::int32_t;
  using I16 = std::int16_t;
  using Colour = std::uint32_t;
  using DT = SHTime*;

  I32 (*Destroy)(G);                                     // 0
  I32 (*SetHWND)(G, kvp::HWND window);                   // 1
  I32 (*CreateSampleData)(G);                            // 2
  I32 (*SetGraphType)(G, I32);                           // 3
  I32 (*GetGraphType)(G);                                // 4
  I32 (*SetNew3DRendering)(G, I32);                      // 5
  I32 (*GetNew3DRendering)(G);                           // 6
  // The reserved entries keep later indexes in place; dropping slots 7 and 8 would move SetTitle
  // from 9 to 7. These two return void, so a caller learns nothing from calling them.
  void (*Reserved7)(G, I32);                             // 7
  void (*Reserved8)(G, I32);                             // 8
  I32 (*SetTitle)(G, Text);                              // 9
  Text (*GetTitle)(G);                                   // 10
  I32 (*SetColor)(G, Colour);                            // 11
  // The colour is the return value itself, and 0 is also what comes back without a graph. The
  // answer alone therefore cannot tell a colour whose bits are all zero from a missing graph.
  Colour (*GetColor)(G);                                 // 12
  I32 (*SetShadeColor)(G, Colour);                       // 13
  Colour (*GetShadeColor)(G);                            // 14
  // This getter and the integer ones after it return the setting directly, with no separate
  // status, so -1 for a missing graph travels in the same channel as the value.
  I32 (*GetBorder)(G);                                   // 15
  I32 (*SetBorder)(G, I32);                              // 16
  I32 (*SetBkColor)(G, Colour);                          // 17
  Colour (*GetBkColor)(G);                               // 18
  I32 (*GetOverlap)(G);                                  // 19
  I32 (*SetOverlap)(G, I32);                             // 20
  I32 (*GetGap)(G);                                      // 21
  I32 (*SetGap)(G, I32);                                 // 22
  I32 (*SetElevation)(G, I32);                           // 23
  I32 (*GetElevation)(G);                                // 24
  I32 (*GetRotation)(G);                                 // 25
  I32 (*SetRotation)(G, I32);                            // 26
  I32 (*GetPerspective)(G);                              // 27
  I32 (*SetPerspective)(G, I32);                         // 28
  I32 (*SetDepth)(G, I32);                               // 29
  I32 (*GetDepth)(G);                                    // 30
  I32 (*SetSeriesSort)(G, I32);                          // 31
  I32 (*GetSeriesSort)(G);                               // 32
  I32 (*SetCategorySort)(G, I32);                        // 33
  I32 (*GetCategorySort)(G);                             // 34
  I32 (*SetNullDataPlotOption)(G, I32);                  // 35
  I32 (*GetNullDataPlotOption)(G);                       // 36
  I32 (*SetLegend)(G, I32);                              // 37
  I32 (*GetLegend)(G);                                   // 38
  I32 (*Reserved39)(G);                                  // 39
  // The three DispAttr pairs have identical types and take an untyped pointer. The compiler cannot
  // notice a record meant for one pair being passed to another, so the caller must match record
  // and slot.
  I32 (*SetDispAttr1)(G, void* attributes);              // 40
  I32 (*GetDispAttr1)(G, void* attributes);              // 41
  I32 (*SetDispAttr8)(G, void* attributes);              // 42
  I32 (*GetDispAttr8)(G, void* attributes);              // 43
  I32 (*SetDispAttr9)(G, void* attributes);              // 44
  I32 (*GetDispAttr9)(G, void* attributes);              // 45
  // Each axis has its own pair of slots instead of an axis argument. As the settings are untyped,
  // choosing the slot is the only thing that says which axis is meant.
  I32 (*SetCategoryAxis)(G, void* settings);             // 46
  I32 (*GetCategoryAxis)(G, void* settings);             // 47
  I32 (*SetSeriesAxis)(G, void* settings);               // 48
  I32 (*GetSeriesAxis)(G, void* settings);               // 49
  I32 (*SetValueAxis)(G, void* settings);                // 50
  I32 (*GetValueAxis)(G, void* settings);                // 51
  char16_t* (*CopyString)(G, Text);                      // 52
  // Takes a writable pointer such as CopyString returns. The texts handed out elsewhere in the
  // table are const, so passing one here needs a cast, which is a sign that the block is not one
  // to free.
  void (*FreeString)(G, char16_t* block);                // 53
  // The five arguments are pointer-sized, 8 bytes each on a 64-bit build, unlike the 32-bit
  // integers used elsewhere. Declaring them as I32 on the host's side would give a mismatched
  // signature.
  I32 (*ShowGraph)(G, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);  // 54
  // A date-time takes two arguments, the record and its kind. With a record of 3 May, 14:30, kind
  // 12 adds a category for 3 May and kind 13 one for 14:30.
  I32 (*AddCategoryDateTime)(G, DT, I32 kind, I32* result);  // 55
  I32 (*AddCategoryDouble)(G, double, I32* result);          // 56
  I32 (*AddCategoryString)(G, Text, I32* result);            // 57
  // The AddData family: (series, value, category, result) -> 1.
  I32 (*AddDataStringDateTime)(G, I32 series, Text, DT, I32 kind, I32* result);              // 58
  I32 (*AddDataStringDouble)(G, I32 series, Text, double, I32* result);                      // 59
  I32 (*AddDataStringString)(G, I32 series, Text, Text, I32* result);                        // 60
  I32 (*AddDataDoubleDateTime)(G, I32 series, double, DT, I32 kind, I32* result);            // 61
  I32 (*AddDataDoubleDouble)(G, I32 series, double, double, I32* result);                    // 62
  I32 (*AddDataDoubleString)(G, I32 series, double, Text, I32* result);                      // 63
  I32 (*AddDataDateTimeString)(G, I32 series, DT, I32 kind, Text, I32* result);              // 64
  I32 (*AddDataDateTimeDouble)(G, I32 series, DT, I32 kind, double, I32* result);            // 65
  // Each record is followed by its own kind. Passing 12 and then 13 gives a date as the value and
  // a time as the category.
  I32 (*AddDataDateTimeDateTime)(G, I32 series, DT, I32 kind, DT, I32 kind2, I32* result);   // 66
  // The three entries with a single type in their name take a value and no category.
  I32 (*AddDataString)(G, I32 series, Text, I32* result);                                    // 67
  I32 (*AddDataDouble)(G, I32 series, double, I32* result);                                  // 68
  I32 (*AddDataDateTime)(G, I32 series, DT, I32 kind, I32* result);                          // 69
  I32 (*AddSeries)(G, Text name, I32* result);                                               // 70
  I32 (*InsertSeries)(G, Text name, I32 position, I32* result);                              // 71
  I32 (*CategoryCount)(G);                                                                   // 72
  I32 (*CategoryName)(G, I32 category, Text* out);                                           // 73
  I32 (*Clipboard)(G);                                                                       // 74
  // Takes the series name, while the item operations take its number. Since items count from 1, a
  // count of 5 means items 1 to 5, so a loop must include the count itself.
  I32 (*DataCount)(G, Text name, I32* out);                                                  // 75
  // The colour and the success flag come back separately, so a colour of 0 can be told from a
  // failure by reading *status.
  I32 (*GetDataStyleColor)(G, I32 series, I32 item, I16 which, Colour* out, I32* status);    // 76
  I32 (*GetDataStyleLine)(G, I32 series, I32 item, I32* out, I32* status);                   // 77
  // The out-types differ from the matching setter's arguments: here the style is 32 bits and the
  // width 16, there the reverse. A 32-bit variable passed for the width through a cast would have
  // only two of its bytes written.
  I32 (*GetDataStyleLineEx)(G, I32 series, I32 item, I32* style, I16* width, I32* status);   // 78
  I32 (*GetDataStyleFill)(G, I32 series, I32 item, I16* out, I32* status);                   // 79
  I32 (*GetDataStyleBitmap)(G, I32 series, I32 item, I32* out, I32* status);                 // 80
  I32 (*DeleteCategoryDateTime)(G, DT, I32 kind, I32* result);                               // 81
  I32 (*DeleteCategoryDouble)(G, double, I32* result);                                       // 82
  I32 (*DeleteCategoryString)(G, Text, I32* result);                                         // 83
  I32 (*DeleteData)(G, I32 series, I32 item, I32* result);                                   // 84
  I32 (*DeleteSeries)(G, Text name, I32* result);                                            // 85
  // Categories count from 1, so the -1 written when there is no graph cannot be mistaken for a
  // category number.
  I32 (*FindCategoryDateTime)(G, DT, I32 kind, I32* out);                                    // 86
  I32 (*FindCategoryDouble)(G, double, I32* out);                                            // 87
  I32 (*FindCategoryString)(G, Text, I32* out);                                              // 88
  I32 (*FindSeries)(G, Text name, I32* out);                                                 // 89
  I32 (*GetDataByKind)(G, I32 series, I32 item, I32 kind, double* out);                      // 90
  I32 (*GetDataValue)(G, I32 series, I32 item, double* out);                                 // 91
  // The ignored argument still has to be passed, because it holds its place in the signature. The
  // out pointer is untyped, so the compiler cannot check that the buffer suits what is written.
  I32 (*GetDataDateTimeByKind)(G, I32 series, I32 item, I32 kind, I32 ignored, void* out);   // 92
  I32 (*GetDataStringByKind)(G, I32 series, I32 item, I32 kind, Text* out);                  // 93
  I32 (*GetDataByKind2)(G, I32 series, I32 item, I32 kind, double* out);                     // 94
  I32 (*GetDataValueDateTime)(G, I32 series, I32 item, I32 ignored, void* out);              // 95
  I32 (*GetDataValueString)(G, I32 series, I32 item, Text* out);                             // 96
  I32 (*GetDataValue2)(G, I32 series, I32 item, double* out);                                // 97
  // Both out-values are I32 pointers, percent first and result second; swapping them compiles
  // without complaint.
  I32 (*GetDataPieExplode)(G, I32 series, I32 item, I32* percent, I32* result);              // 98
  I32 (*ImportClipboard)(G, I32 format, I32 first, I32 second, I16 third);                   // 99
  // Has exactly the same type as ImportString, so a file path given to that slot compiles and
  // arrives as the text to import. The import entries have no result pointer, which leaves the
  // return value as their only report.
  I32 (*ImportFile)(G, I32 format, Text file, I32 first, I32 second, I16 third);             // 100
  I32 (*ImportString)(G, I32 format, Text text, I32 first, I32 second, I16 third);           // 101
  // Kind and position are adjacent integers: a call ending in 12, 1, &r means a date at position
  // 1.
  I32 (*InsertCategoryDateTime)(G, DT, I32 kind, I32 position, I32* result);                 // 102
  I32 (*InsertCategoryDouble)(G, double, I32 position, I32* result);                         // 103
  I32 (*InsertCategoryString)(G, Text, I32 position, I32* result);                           // 104
  // The InsertData family: (series, position, value, category) -> engine result.
  I32 (*InsertDataDateTimeString)(G, I32 series, I32 position, DT, I32 kind, Text);          // 105
  I32 (*InsertDataDateTimeDouble)(G, I32 series, I32 position, DT, I32 kind, double);        // 106
  I32 (*InsertDataDateTimeDateTime)(G, I32 series, I32 position, DT, I32 kind, DT, I32 kind2);  // 107
  I32 (*InsertDataDoubleDateTime)(G, I32 series, I32 position, double, DT, I32 kind);        // 108
  // For example, the arguments 2, 3, 7.5, u"Q1" mean series 2, position 3, value 7.5 and category
  // Q1.
  I32 (*InsertDataDoubleString)(G, I32 series, I32 position, double, Text);                  // 109
  I32 (*InsertDataDoubleDouble)(G, I32 series, I32 position, double, double);                // 110
  I32 (*InsertDataStringDateTime)(G, I32 series, I32 position, Text, DT, I32 kind);          // 111
  I32 (*InsertDataStringString)(G, I32 series, I32 position, Text, Text);                    // 112
  I32 (*InsertDataStringDouble)(G, I32 series, I32 position, Text, double);                  // 113
  I32 (*InsertDataString)(G, I32 series, I32 position, Text);                                // 114
  I32 (*InsertDataDouble)(G, I32 series, I32 position, double);                              // 115
  I32 (*InsertDataDateTime)(G, I32 series, I32 position, DT, I32 kind);                      // 116
  // The ModifyData family: (series, item, value, category) -> engine result.
  I32 (*ModifyDataDateTimeString)(G, I32 series, I32 item, DT, I32 kind, Text);              // 117
  I32 (*ModifyDataDateTimeDouble)(G, I32 series, I32 item, DT, I32 kind, double);            // 118
  I32 (*ModifyDataDateTimeDateTime)(G, I32 series, I32 item, DT, I32 kind, DT, I32 kind2);   // 119
  I32 (*ModifyDataDoubleDateTime)(G, I32 series, I32 item, double, DT, I32 kind);            // 120
  I32 (*ModifyDataDoubleString)(G, I32 series, I32 item, double, Text);                      // 121
  I32 (*ModifyDataDoubleDouble)(G, I32 series, I32 item, double, double);                    // 122
  I32 (*ModifyDataStringDateTime)(G, I32 series, I32 item, Text, DT, I32 kind);              // 123
  I32 (*ModifyDataStringString)(G, I32 series, I32 item, Text, Text);                        // 124
  I32 (*ModifyDataStringDouble)(G, I32 series, I32 item, Text, double);                      // 125
  I32 (*ModifyDataString)(G, I32 series, I32 item, Text);                                    // 126
  I32 (*ModifyDataDouble)(G, I32 series, I32 item, double);                                  // 127
  I32 (*ModifyDataDateTime)(G, I32 series, I32 item, DT, I32 kind);                          // 128
  // The out-values come before the coordinates here, against the habit of the rest of the table.
  I32 (*ObjectAtPoint)(G, I32* series, I32* item, I32* part, I32 x, I32 y);                  // 129
  I32 (*ObjectAtPointer)(G, I32* series, I32* item, I32* part);                              // 130
  I32 (*Reset)(G, I32 what, I32* result);                                                    // 131
  I32 (*ResetDataColors)(G, I32 series, I32 item, I32* result);                              // 132
  I32 (*SaveAs)(G, Text file, I32 type, I32 withHeaders, I32 encoding, I32* result);         // 133
  // Writes the count through a pointer, whereas CategoryCount returns it, so the two cannot be
  // read the same way.
  I32 (*SeriesCount)(G, I32* out);                                                           // 134
  I32 (*SeriesName)(G, I32 series, Text* out);                                               // 135
  I32 (*GetSeriesStyleColor)(G, Text name, I16 which, Colour* out, I32* status);             // 136
  I32 (*GetSeriesStyleLine)(G, Text name, I32* out, I32* status);                            // 137
  I32 (*GetSeriesStyleLineEx)(G, Text name, I32* style, I16* width, I32* status);            // 138
  I32 (*GetSeriesStyleFill)(G, Text name, I16* out, I32* status);                            // 139
  // This out-value is 16 bits wide, but the one in GetDataStyleBitmap is 32, so the two getters
  // cannot share a variable.
  I32 (*GetSeriesStyleBitmap)(G, Text name, I16* out, I32* status);                          // 140
  // The last out-value is a result, not a status, so it is not reduced to -1 or 1 as in the style
  // getters above.
  I32 (*GetSeriesStyleOverlay)(G, Text name, I32* out, I32* result);                         // 141
  I32 (*SetDataPieExplode)(G, I32 series, I32 item, I32 percent, I32* result);               // 142
  I32 (*SetDataStyleColor)(G, I32 series, I32 item, I16 which, Colour, I32* result);         // 143
  I32 (*SetDataStyleLine)(G, I32 series, I32 item, I16 type, I32* result);                   // 144
  // Style is 16 bits and width 32, so values read with GetDataStyleLineEx need converting before
  // they are passed back.
  I32 (*SetDataStyleLineEx)(G, I32 series, I32 item, I16 style, I32 width, I32* result);     // 145
  I32 (*SetDataStyleFill)(G, I32 series, I32 item, I16 fill, I32* result);                   // 146
  I32 (*SetDataStyleBitmap)(G, I32 series, I32 item, I32 symbol, I32* result);               // 147
  I32 (*SetSeriesStyleColor)(G, Text name, I16 which, Colour, I32* result);                  // 148
  I32 (*SetSeriesStyleLine)(G, Text name, I16 type, I32* result);                            // 149
  I32 (*SetSeriesStyleLineEx)(G, Text name, I16 style, I32 width, I32* result);              // 150
  I32 (*SetSeriesStyleFill)(G, Text name, I16 fill, I32* result);                            // 151
  I32 (*SetSeriesStyleBitmap)(G, Text name, I32 symbol, I32* result);                        // 152
  I32 (*SetSeriesStyleOverlay)(G, Text name, I32 overlay, I32* result);                      // 153
  // From here to slot 163 setters and resets report a status too, unlike the style setters. An
  // engine result of -3 becomes -1, while 0 and 5 both become 1.
  I32 (*GetDataTransparency)(G, I32 series, I32 item, I32* out, I32* status);                // 154
  I32 (*GetSeriesTransparency)(G, Text name, I32* out, I32* status);                         // 155
  I32 (*SetDataTransparency)(G, I32 series, I32 item, I32 value, I32* status);               // 156
  // Resets exist for single items only; the table has no counterpart that takes a series name. The
  // same holds for labelling.
  I32 (*ResetDataTransparency)(G, I32 series, I32 item, I32* status);                        // 157
  I32 (*SetSeriesTransparency)(G, Text name, I32 value, I32* status);                        // 158
  I32 (*GetDataLabelling)(G, I32 series, I32 item, I32* out, I32* status);                   // 159
  I32 (*GetSeriesLabelling)(G, Text name, I32* out, I32* status);                            // 160
  I32 (*SetDataLabelling)(G, I32 series, I32 item, I32 flag, I32* status);                   // 161
  I32 (*ResetDataLabelling)(G, I32 series, I32 item, I32* status);                           // 162
  I32 (*SetSeriesLabelling)(G, Text name, I32 flag, I32* status);                            // 163
  I32 (*IsCreated)(G);                                                                       // 164
  // Comes last in the table although the graph operations depend on it having run. It returns the
  // graph pointer itself, not a number, so test it against null. The description is untyped, and
  // its layout is up to the caller to get right.
  BGRGraph* (*Create)(G, void* description);                                                 // 165
};

// One more than the last index, 165. Change it together with the table, and only by adding at the
// end if existing hosts are to keep working.
inline constexpr std::size_t KV_GRAPH_FUNCTION_COUNT = 166;
// With 8-byte pointers this demands 1328 bytes. It catches an added or lost entry, but not two
// entries swapped or a changed signature, since the size stays the same.
static_assert(sizeof(IKV_GraphFunctionsVtbl) == KV_GRAPH_FUNCTION_COUNT * sizeof(void*));

// The table pointer must stay the first member, because a host reads it at offset 0 before it can
// call anything.
struct IKV_GraphFunctions {
  const IKV_GraphFunctionsVtbl* vtbl;
  // This pointer is what tells whether there is a graph to work on, so an operation that needs one
  // must test it before using either this or the context.
  BGRGraph* graph;         // null until Create
  // Test graph and not this field: a value found here proves nothing while graph is null.
  kvstg_context* context;  // holds the graph; meaningful only with a graph
};

// A new object without a graph, from the shared heap: 1, or 0 with *out null
// when memory ran out.
KVPANE_EXTERN_C std::int32_t CreateGraphFunctions(IKV_GraphFunctions** out);
