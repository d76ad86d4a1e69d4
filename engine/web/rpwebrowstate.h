#pragma once
// The rows' state of a generated web page, as the HTML and the XHTML
// renderers both write it: the context text that the page carries and
// posts back (read again by RPHTMLRPContext) with its escapes, value items,
// row keys and change groups, and the values of the client row objects
// through which the page's script knows each row's key, status and values.
//
// Rows are 0-based positions within their buffer; a value is an item of the
// data table as the buffer holds it (none: a null item).
#include <cstdint>
#include <vector>

#include "base/strbuf/strbuf.h"

class RPDataBuffer;
struct RPDataTable;
class RPRowpane;
class RPWebGenArgs;
struct RPInstance;

class RPWebRowState {
 public:
  // Over the settings of one generation and their instance.
  explicit RPWebRowState(const RPWebGenArgs* settings);

  // The page renders the report's query mode: key items are written null
  // and a row's client values are the criteria of the row below it.
  bool InQueryMode() const;

  // A text with the context escapes: "~'", "~n", "~r", "~\"", "~~".
  static void AppendContextText(sh_stringbuffer* buffer, const char16_t* text);
  // A text as a script string literal between the quote characters, line
  // ends, double quotes and backslashes escaped.
  static void AppendScriptString(sh_stringbuffer* buffer, const char16_t* text, char16_t quote = u'"');

  // One item of the context: "(c 1 )" for a null value (and a number that
  // is NaN or infinite), "(c 0 'literal')" otherwise, "(c 0 )" for types
  // without a literal (timestamps, blobs). Numbers are written with ".".
  void AppendContextItem(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t column, const void* value) const;
  // A value as a client script expression ("null" for a null value, a
  // number that is NaN or infinite and types the client does not hold);
  // texts between the quote characters, numbers with ".".
  void AppendScriptValue(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t column, const void* value,
                         char16_t quote = u'"') const;
  // "(" + one item per key column, the retrieved value where the row kept
  // it + ")"; "()" for a table without keys.
  void AppendRowKey(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t row, RPDataBuffer* rows) const;

  // How the change groups are written.
  struct ChangeForm {
    // XML client-side paging: new rows are not sent as inserts (the
    // browser keeps them); a new row that was also edited is a modify.
    bool clientPaging = false;
    // Rows carrying the header mark 0x0800 are left out.
    bool skipMarked = false;
  };
  // The deleted rows that were retrieved, the new and modified rows of the
  // filter and the primary buffer. Their value lists leave timestamp and
  // blob columns out: a post-back could not set them again.
  void AppendRowChanges(sh_stringbuffer* buffer, RPDataTable* table, const ChangeForm& form) const;
  // "(SelectRow key row id 1)" for each selected row of the primary buffer.
  void AppendSelectedRows(sh_stringbuffer* buffer, RPDataTable* table) const;
  // The page's group of the context: "(" object name " " first row, " ("
  // and the columns offered for edit ")" when there are any, ")".
  void AppendPageGroup(sh_stringbuffer* buffer, std::int32_t firstRow) const;
  // The data columns (ascending) that the page offers for edit: those of
  // the column objects with an editing style that are neither display-only
  // nor protected by a constant, on a page with an input form of a report
  // that is not read-only. A post-back changes no other column.
  std::vector<std::int16_t> EditColumns() const;
  // The context text that the page carries: the context as written, signed
  // (engine/web/rpwebsign.h).
  static void AppendSigned(sh_stringbuffer* buffer, const sh_stringbuffer* context);
  // The row changes and the selection, each unless left out.
  void AppendRowGroups(sh_stringbuffer* buffer, RPDataTable* table, bool changes, bool selections,
                       const ChangeForm& form) const;

  // The first key column of the table that has no literal (a timestamp or
  // a blob), 0 when there is none: no post-back finds a row by such a key.
  static std::int32_t UnpostableKeyColumn(const RPDataTable* table);
  // Whether a page that carries the context may be made of the instance:
  // false, with a line in the debug trace, when a key column has no literal.
  static bool KeysPostBack(const RPInstance* instance);

  // The arguments of a client row object after the head its template
  // section wrote: the key as a script string, "," status, "," and each
  // column's value, ");" and a line end (quote: of the key and the texts).
  void AppendRowValues(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t row, RPDataBuffer* rows,
                       std::int32_t status, char16_t quote = u'"') const;
  // The end of a client row-info object: "," row id, and for a selected
  // row "," the colour as a script string and ",1"; then ");" and a line
  // end.
  void AppendRowInfoEnd(sh_stringbuffer* buffer, std::int32_t row, const char16_t* selectedColor) const;

 private:
  void AppendBufferChanges(sh_stringbuffer* buffer, RPDataTable* table, RPDataBuffer* rows, bool primary,
                           const ChangeForm& form) const;
  void AppendItems(sh_stringbuffer* buffer, RPDataTable* table, RPDataBuffer* rows, std::int32_t row,
                   bool all) const;

  const RPWebGenArgs* settings_;
  RPInstance* instance_;
  RPRowpane* report_;
};
