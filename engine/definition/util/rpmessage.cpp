/*
 * Loads a message text by id and builds the finished string in one growing buffer, replacing
 * placeholders from the argument list as it copies. The table holds the texts, rpLoadMessageV does
 * the lookup and the scan, and rpLoadMessage only packs its arguments for it. Out gathers the
 * pieces and remembers the first failed append, so the scan runs without checks and success is
 * judged once at the end.
 */
#include "engine/definition/util/rpmessage.h"

#include <string_view>

#include "engine/definition/rpbuf.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace {

// A placeholder decides which type the loader reads from the argument list, so changing one here
// means changing the callers of that id too. Id 92, for example, takes its column count as a text
// because it says "%s". Where the header names an id, its number and the text quoted beside it
// must agree with the entry here.
constexpr kvp::res::StringEntry kStrings[] = {
    {3, u"Group level specified is not valid."},
    {8, u"Expression is not valid."},
    {9, u"Expression cannot contain an aggregate function."},
    {11, u"'(' expected after function name."},
    {12, u"Second and third arguments of IF must be same type."},
    {13, u"')' expected to close expression after function."},
    {14, u"Invalid argument to function."},
    {15, u"Internal Error: Stack improperly maintained."},
    {17, u"Expression is not valid."},
    {18, u"Missing closing parenthesis."},
    {19, u"Internal Error: Operand stack underflow."},
    {20, u"Internal Error: Operator stack underflow."},
    {21, u"Internal Error: Precedence does not support operator."},
    {22, u"Comma missing."},
    {23, u"Expecting TRUE/FALSE expression."},
    {24, u"Expecting DATETIME expression."},
    {25, u"Expecting NUMBER expression."},
    {26, u"Expecting STRING expression."},
    {27, u"Expecting TIME expression."},
    {29, u"Expecting BITMAP expression."},
    {31, u"Column number is not valid."},
    {32, u"Write of blob failed. Ensure row is inserted before blob is written."},
    {34, u"Value required for this item."},
    {35, u"Aggregate functions cannot be nested with an aggregate function."},
    {36, u"Crosstab is not allowed with the percent function."},
    {37, u"Cannot apply criteria to a select statement with a union or nested select or nested report."},
    {39, u"Nest arguments are incorrectly specified."},
    {40, u"Height of bands exceeds page. Increase paper size."},
    {48, u"Select Error: %s"},
    {49, u"Select Error: Column lists do not match."},
    {50, u"Cannot connect!\r\n\r\n%s"},
    {55, u"%s\r\n\r\nNo changes made to database.\r\n\r\n%s"},
    {57, u"This column's data type (%s) requires the use of an embedded SQL statement."},
    {58, u"%s\n\n%s"},
    {62, u"Item '%s' does not pass the validation test."},
    {68, u"Arguments for select are invalid or incomplete."},
    {81, u"Database transaction information not available.\r\n\r\nCall SetTrans or SetTransObject function."},
    {RP_MSG_RETRIEVE_ARGUMENTS, u"Expecting %d retrieval arguments but got %d."},
    {86, u"Retrieve argument %d does not match expected type."},
    {87, u"Rowpane does not have UPDATE capability."},
    {88, u"Row changed between retrieve and update."},
    {89, u"Key is not unique."},
    {92, u"Cannot generate Rowpane with more than %s columns."},
    {RP_MSG_SYNTAX, u"Line %d  Column %d: incorrect syntax."},
    {95, u"Item validation error on IMPORT. Continue IMPORT?"},
    {96, u"Expression does not evaluate to true/false."},
    {98, u"Style string '%s' is not valid."},
    {99, u"Row changed between retrieve and reselect."},
    {100, u"Please refresh your crosstab definition."},
    {101, u"Specified criterion is invalid."},
    {102, u"Warning: Crosstab can hold only up to 300 columns."},
    {103, u"Empty string is not a valid SQL Select."},
    {RP_MSG_RELEASE, u"Rowpane syntax has incorrect release number."},
    {105, u"Crosstab nested report %s has retrieval arguments and can be used only in composites."},
    {106, u"RTF report %s cannot be used as a nested report."},
    {107, u"Detected recursion of the nested report %s."},
    {108, u"Load of the nested report %s failed."},
    {109, u"Expression types must match."},
    {110, u"No UPDATE criterion has been specified for Rowpane"},
    {111, u"No DELETE criterion has been specified for Rowpane"},
    {112, u"No INSERT criterion has been specified for Rowpane"},
    {113, u"Table %s has no key columns: a DELETE or UPDATE of its row would reach every row of the table."},
    {RP_MSG_ERROR_TITLE, u"Rowpane Error"},
    {133, u"XML Web Rowpane Error:"},
    {134, u"Error initializing XML Service. Possible causes include:\r\n1. KVXercesXXu.dll was not found in the path.\r\n"
          u"2. xerces-c_2_1_0.dll was not found in the path.\r\n3. An incompatible version of xerces-c_2_1_0.dll was found."},
    {135, u"Resource base or publish path not specified for *%s component."},
    {136, u"Unknown DOM exception appending XHTML element."},
    {137, u"Unknown DOM exception appending CDATA section."},
    {138, u"Unknown DOM exception appending CSS style rule."},
    {139, u"Error opening CSS file for publishing."},
    {140, u"DOM exception formatting CSS to file."},
    {141, u"Error publishing JavaScript file."},
    {142, u"Unknown DOM exception ascending tree."},
    {144, u"User function was not found."},
    {RP_MSG_PREPARING_PAGE, u"Preparing page %ld of %ld."},
    {159, u"Rowpane Error"},
    {168, u"Calculating crosstab columns."},
    {169, u"Calculating crosstab rows."},
    {170, u"Populating crosstab."},
    {171, u"Building crosstab."},
    {275, u"Page"},
    {276, u"of"},
    {277, u"Title"},
    {278, u"(None)"},
    {281, u"Ascending"},
    {282, u"Descending"},
    {283, u"(not sorted)"},
};

// Texts longer than this are cut when loaded.
constexpr std::size_t kLoadCapacity = 256;

// A growing text whose pointer, capacity and length the append functions update through their
// addresses. Whoever fills it owns the text afterwards and must free it or hand it on, as there is
// no destructor.
struct Out {
  kvstg_context* storage;
  kvstg_pool* pool;
  char16_t* text = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;
  bool ok = true;

  void add(char16_t c) {
    // Once an append has failed, ok stays false and later calls do nothing, so a text with a gap
    // in its middle cannot pass for a complete one.
    if (ok) ok = rpBufAppendChar(storage, pool, &text, &capacity, &length, c) != 0;
  }
  void add(const char16_t* s) {
    if (ok) ok = rpBufAppend(storage, pool, &text, &capacity, &length, s) != 0;
  }
  void number(std::int64_t v) {
    // A 64-bit magnitude has at most 20 decimal digits, so 24 places are enough. The digits arrive
    // lowest first and are then added from the end: 407 is stored as 7, 0, 4 and read backwards.
    char16_t digits[24];
    int n = 0;
    std::uint64_t u = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
    // The body runs before the test so that 0 still yields one digit.
    do {
      digits[n++] = static_cast<char16_t>(u'0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) add(u'-');
    while (n) add(digits[--n]);
  }
};

}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)

char16_t* rpLoadMessageV(kvstg_context* storage, kvstg_pool* pool, std::int32_t id, va_list arguments) {
  // Message 1 stands for no message and returns before any lookup or allocation. The null result
  // is therefore the same as for a failed allocation.
  if (id == 1) return nullptr;
  // This function's own address selects the module whose strings are searched.
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&rpLoadMessageV));
  // Kept apart from the text because an entry may be empty: a found empty text gives an empty
  // string, a missing id gives the "not in resource file" sentence.
  bool found = false;
  std::u16string_view text = kvp::res::find_string(module, static_cast<std::uint32_t>(id), &found);
  // The cut leaves at most 255 characters and comes before substitution, so the result can still
  // be longer. A placeholder behind the cut is not seen and its argument is not read.
  if (text.size() > kLoadCapacity - 1) text = text.substr(0, kLoadCapacity - 1);

  Out out{storage, pool};
  out.add(u"");  // an empty text is still a text
  if (!found) {
    out.add(u"Message ");
    out.number(id);
    out.add(u" not in resource file.");
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      // The zero stands for the end of the text, which makes a final '%' an ordinary character.
      const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
      if (c != u'%' || !next) {
        out.add(c);
      } else if (next == u'd') {
        // The argument is read as int and then narrowed: 70000 shows as 4464 (70000 - 65536) and
        // 65535 as -1.
        out.number(static_cast<std::int16_t>(va_arg(arguments, int)));
        ++i;
      } else if (next == u's') {
        // The argument is taken even when it is null; otherwise the next placeholder would read
        // the wrong one.
        const char16_t* s = va_arg(arguments, const char16_t*);
        if (s) out.add(s);
        ++i;
      } else if (next == u'l' && i + 2 < text.size() && text[i + 2] == u'd') {
        // Reads an int although the placeholder says long, so callers must pass an int; where long
        // is wider, passing one would not match this read.
        out.number(static_cast<std::int32_t>(va_arg(arguments, int)));
        i += 2;
      } else if (next == u'l' && i + 2 < text.size()) {
        // Copies an unknown "%l" sequence whole and takes no argument. The third character is
        // skipped as well, so it cannot start a placeholder: "%l%d" comes out unchanged.
        out.add(u'%');
        out.add(u'l');
        out.add(text[i + 2]);
        i += 2;
      } else {
        // Both characters stay, also for "%%", which is not reduced to one '%'. In "%%d" the
        // second '%' is consumed here, so the 'd' is plain text and no argument is read.
        out.add(c);
        out.add(next);
        ++i;
      }
    }
  }
  if (!out.ok) {
    if (out.text) kvstg_fee(storage, out.text);
    return nullptr;
  }
  // Trims the spare capacity; the extra character is the terminator, which length does not count.
  // If the trim fails, the untrimmed block is returned, as its content is already complete.
  void* shrunk = kvstg_realc(storage, out.text, (out.length + 1) * sizeof(char16_t), pool);
  return shrunk ? static_cast<char16_t*>(shrunk) : out.text;
}

// The list is used up by rpLoadMessageV, so it is ended here and not read again.
char16_t* rpLoadMessage(kvstg_context* storage, kvstg_pool* pool, std::int32_t id, ...) {
  va_list arguments;
  va_start(arguments, id);
  char16_t* text = rpLoadMessageV(storage, pool, id, arguments);
  va_end(arguments);
  return text;
}
