#pragma once
// Definition records read and filled by the syntax primitives: the part of
// the instance record they touch, the data-source records of a report's
// table section, and the html link block.
#include <cstddef>
#include <cstdint>

#include "base/memory/kvstg.h"

struct RPAttrValue;
struct RPExprCompileContext;
struct RPDataTable;
struct RPRequestContext;
class RPTable;

// Bits of RPInstance::stateFlags (the flags word at 942 of the record image).
inline constexpr std::uint32_t RP_STATE_QUERYMODE = 1u << 1;
inline constexpr std::uint32_t RP_STATE_ATTR_EXPRESSIONS = 1u << 7; // some attribute value holds an expression
inline constexpr std::uint32_t RP_STATE_PRINT_PREVIEW = 1u << 12;
inline constexpr std::uint32_t RP_STATE_SYNTAX_MODIFIED = 1u << 13;

struct RPInstance {
  kvstg_context* storage;  // the report's storage context; its pool 0 holds the definition
  RPDataTable* dataTable;
  RPExprCompileContext* exprContext;
  std::uint32_t stateFlags;
};

// The value list of a data column: display text and data text per entry (a
// missing data text means the display text).
struct RPCodeTableEntry {
  char16_t* display;
  char16_t* data;
};

struct RPCodeTable {
  std::uint16_t count;
  RPCodeTableEntry* entries;
};

struct RPColumnInfo {
  char16_t* name;
  RPCodeTable* codeTable;
};

// The bind variables of a retrieve text: the n-th character of code 1 in the
// stored text stands for the n-th entry.
inline constexpr char16_t RP_BIND_MARKER = 1;

struct RPBindVariable {
  char16_t* text;  // the variable with its leading colon
  char16_t* text2;
  std::uint16_t argument;  // index of the retrieval argument it names
};

struct RPBindVariableList {
  std::uint16_t count;
  RPBindVariable* entries;
};

// Argument mappings of the update methods.
inline constexpr std::uint8_t RP_ARG_COLUMN = 1;
inline constexpr std::uint8_t RP_ARG_COMPUTE = 2;
inline constexpr std::uint8_t RP_ARG_EXPRESSION = 3;
inline constexpr std::uint8_t RP_ARG_UNUSED = 6;
inline constexpr std::uint8_t RP_ARG_IN = 1;
inline constexpr std::uint8_t RP_ARG_OUT = 2;
inline constexpr std::uint8_t RP_ARG_INOUT = 3;
inline constexpr std::uint16_t RP_ARG_ORIG = 4;
inline constexpr std::uint16_t RP_ARG_NEW = 5;

struct RPArgMapping {
  std::uint8_t kind;
  std::uint8_t direction;  // column form
  std::int16_t column;     // column form, resolved; else 0
  std::uint16_t version;   // column form: RP_ARG_ORIG or RP_ARG_NEW
  char16_t* name;          // column or compute name
  char16_t* parameter;     // the argument's name
  RPAttrValue* expression; // expression form
};

struct RPArgMappingList {
  std::uint16_t count;
  RPArgMapping* entries;
};

struct RPWebService {
  char16_t* assembly;
  char16_t* nameSpace;
  char16_t* className;
  char16_t* method;
  char16_t* methodDefinition;
  void* unused;
  char16_t* structureName;
  char16_t* inputParms;
  char16_t* wsdl;
  std::int32_t resultSetParm;  // -1 when not given
};

inline constexpr std::uint16_t RP_METHOD_SQL = 0;
inline constexpr std::uint16_t RP_METHOD_SP = 1;
inline constexpr std::uint16_t RP_METHOD_WS = 3;

struct RPMethod {
  std::uint16_t type;
  char16_t* procedure;        // stored procedure
  RPWebService* webService;   // web service
  RPArgMappingList* arguments;
};

enum { RP_METHOD_DELETE = 0, RP_METHOD_INSERT = 1, RP_METHOD_UPDATE = 2 };

struct RPMethodBlock {
  RPMethod* method[3];
};

// Data-source kinds.
inline constexpr std::uint8_t RP_SOURCE_NONE = 1;
inline constexpr std::uint8_t RP_SOURCE_SQL = 2;
inline constexpr std::uint8_t RP_SOURCE_PROCEDURE = 3;
inline constexpr std::uint8_t RP_SOURCE_EXTERNAL = 4;
inline constexpr std::uint8_t RP_SOURCE_WEBSERVICE = 5;

struct RPDataTable {
  std::uint8_t sourceKind;
  RPColumnInfo* columns;      // slot 0 is reserved, columns 1 to n follow
  std::uint16_t columnCount;  // n + 1
  char16_t* retrieveText;     // with RP_BIND_MARKER in place of each bind variable
  RPBindVariableList* bindVariables;
  RPWebService* webService;
  RPMethodBlock* methods;
  RPTable* tableObject;
};

// The data-source object of a report.
class RPTable {
 public:
  RPTable(RPInstance* instance, RPDataTable* table) : instance(instance), table(table) {}
  // The stored SELECT text with its bind variables written back, and with
  // the current where, group, having and order changes when applyChanges is
  // set; a new text in the target record's storage, or none without a text.
  char16_t* BuildSelectText(RPRequestContext* context, std::int32_t applyChanges);

  RPInstance* instance;
  RPDataTable* table;
};

// The html link attributes of columns, texts, computes and pictures.
struct RPHtmlLinkPair {
  char16_t* name;
  RPAttrValue* expression;  // of result kind 175
};

struct RPHtmlLinkBlock {
  RPAttrValue* link;
  RPAttrValue* linkTarget;
  char16_t* arguments;  // the argument text as written
  std::uint16_t count;
  RPHtmlLinkPair pairs[];
};

// Bytes of a link block holding the given number of pairs.
constexpr std::uint32_t rpHtmlLinkBlockSize(std::uint32_t pairs) {
  return static_cast<std::uint32_t>(offsetof(RPHtmlLinkBlock, pairs) + pairs * sizeof(RPHtmlLinkPair));
}
