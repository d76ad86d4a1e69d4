// The driver information property object: what the driver of the
// connection answers to SQLGetInfo, item by item in eight groups, shown as
// read-only texts, numbers, yes/no texts, hexadecimal texts and choices of
// named bits.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "odbc/devtool/devtool.h"

namespace kvodb {
namespace {

// Each row pairs the constant's spelled name with its value: B(SQL_SO_, STATIC) becomes {
// u"SQL_SO_STATIC", SQL_SO_STATIC }. The empty u"" makes the joined literal char16_t. The
// arguments appear only next to # and ##, so the preprocessor does not expand them first. That is
// what lets words such as NULL, which are macros themselves, be passed as names.
#define B(prefix, name) \
  { u"" #prefix #name, prefix##name }

// Row order is display order, since both the full list and the chosen list are built by walking
// the table from its first row. It need not follow the bit values: SQL_SO_STATIC is 16 but stands
// second, so an answer of 18 (16 + 2) lists STATIC before KEYSET_DRIVEN. The same holds for the
// tables below.
constexpr OdbBitName kScroll[] = {B(SQL_SO_, FORWARD_ONLY), B(SQL_SO_, STATIC), B(SQL_SO_, KEYSET_DRIVEN),
                                  B(SQL_SO_, DYNAMIC), B(SQL_SO_, MIXED)};
constexpr OdbBitName kConvertFunctions[] = {B(SQL_FN_CVT_, CAST), B(SQL_FN_CVT_, CONVERT)};
constexpr OdbBitName kNumeric[] = {
    B(SQL_FN_NUM_, ABS),   B(SQL_FN_NUM_, ACOS),    B(SQL_FN_NUM_, ASIN),     B(SQL_FN_NUM_, ATAN),
    B(SQL_FN_NUM_, ATAN2), B(SQL_FN_NUM_, CEILING), B(SQL_FN_NUM_, COS),      B(SQL_FN_NUM_, COT),
    B(SQL_FN_NUM_, EXP),   B(SQL_FN_NUM_, FLOOR),   B(SQL_FN_NUM_, LOG),      B(SQL_FN_NUM_, MOD),
    B(SQL_FN_NUM_, SIGN),  B(SQL_FN_NUM_, SIN),     B(SQL_FN_NUM_, SQRT),     B(SQL_FN_NUM_, TAN),
    B(SQL_FN_NUM_, PI),    B(SQL_FN_NUM_, RAND),    B(SQL_FN_NUM_, DEGREES),  B(SQL_FN_NUM_, LOG10),
    B(SQL_FN_NUM_, POWER), B(SQL_FN_NUM_, RADIANS), B(SQL_FN_NUM_, ROUND),    B(SQL_FN_NUM_, TRUNCATE)};
constexpr OdbBitName kString[] = {
    B(SQL_FN_STR_, CONCAT),      B(SQL_FN_STR_, INSERT),     B(SQL_FN_STR_, LEFT),         B(SQL_FN_STR_, LTRIM),
    B(SQL_FN_STR_, LENGTH),      B(SQL_FN_STR_, LOCATE),     B(SQL_FN_STR_, LCASE),        B(SQL_FN_STR_, REPEAT),
    B(SQL_FN_STR_, REPLACE),     B(SQL_FN_STR_, RIGHT),      B(SQL_FN_STR_, RTRIM),        B(SQL_FN_STR_, SUBSTRING),
    B(SQL_FN_STR_, UCASE),       B(SQL_FN_STR_, ASCII),      B(SQL_FN_STR_, CHAR),         B(SQL_FN_STR_, DIFFERENCE),
    B(SQL_FN_STR_, LOCATE_2),    B(SQL_FN_STR_, SOUNDEX),    B(SQL_FN_STR_, SPACE),        B(SQL_FN_STR_, BIT_LENGTH),
    B(SQL_FN_STR_, CHAR_LENGTH), B(SQL_FN_STR_, CHARACTER_LENGTH), B(SQL_FN_STR_, OCTET_LENGTH),
    B(SQL_FN_STR_, POSITION)};
constexpr OdbBitName kSystem[] = {B(SQL_FN_SYS_, USERNAME), B(SQL_FN_SYS_, DBNAME), B(SQL_FN_SYS_, IFNULL)};
constexpr OdbBitName kTimeDate[] = {
    B(SQL_FN_TD_, NOW),          B(SQL_FN_TD_, CURDATE),      B(SQL_FN_TD_, DAYOFMONTH),
    B(SQL_FN_TD_, DAYOFWEEK),    B(SQL_FN_TD_, DAYOFYEAR),    B(SQL_FN_TD_, MONTH),
    B(SQL_FN_TD_, QUARTER),      B(SQL_FN_TD_, WEEK),         B(SQL_FN_TD_, YEAR),
    B(SQL_FN_TD_, CURTIME),      B(SQL_FN_TD_, HOUR),         B(SQL_FN_TD_, MINUTE),
    B(SQL_FN_TD_, SECOND),       B(SQL_FN_TD_, TIMESTAMPADD), B(SQL_FN_TD_, TIMESTAMPDIFF),
    B(SQL_FN_TD_, DAYNAME),      B(SQL_FN_TD_, MONTHNAME),    B(SQL_FN_TD_, CURRENT_DATE),
    B(SQL_FN_TD_, CURRENT_TIME), B(SQL_FN_TD_, CURRENT_TIMESTAMP), B(SQL_FN_TD_, EXTRACT)};
// One table serves all the SQL_CONVERT_ items of group 6. The item says which source type is asked
// about and the bits say which target types it converts to, so a row added or moved here changes
// each of those items at once.
constexpr OdbBitName kConvert[] = {
    B(SQL_CVT_, CHAR),          B(SQL_CVT_, NUMERIC),       B(SQL_CVT_, DECIMAL),
    B(SQL_CVT_, INTEGER),       B(SQL_CVT_, SMALLINT),      B(SQL_CVT_, FLOAT),
    B(SQL_CVT_, REAL),          B(SQL_CVT_, DOUBLE),        B(SQL_CVT_, VARCHAR),
    B(SQL_CVT_, LONGVARCHAR),   B(SQL_CVT_, BINARY),        B(SQL_CVT_, VARBINARY),
    B(SQL_CVT_, BIT),           B(SQL_CVT_, TINYINT),       B(SQL_CVT_, BIGINT),
    B(SQL_CVT_, DATE),          B(SQL_CVT_, TIME),          B(SQL_CVT_, TIMESTAMP),
    B(SQL_CVT_, LONGVARBINARY), B(SQL_CVT_, INTERVAL_YEAR_MONTH), B(SQL_CVT_, INTERVAL_DAY_TIME),
    B(SQL_CVT_, WCHAR),         B(SQL_CVT_, WLONGVARCHAR),  B(SQL_CVT_, WVARCHAR)};
// Worked example: the values are 1, 2, 4 and 8 in row order, so an answer of 10 chooses
// SQL_TXN_READ_COMMITTED and SQL_TXN_SERIALIZABLE.
constexpr OdbBitName kTxnIsolation[] = {B(SQL_TXN_, READ_UNCOMMITTED), B(SQL_TXN_, READ_COMMITTED),
                                        B(SQL_TXN_, REPEATABLE_READ), B(SQL_TXN_, SERIALIZABLE)};
constexpr OdbBitName kBookmark[] = {B(SQL_BP_, CLOSE),       B(SQL_BP_, DELETE), B(SQL_BP_, DROP),
                                    B(SQL_BP_, TRANSACTION), B(SQL_BP_, UPDATE), B(SQL_BP_, OTHER_HSTMT),
                                    B(SQL_BP_, SCROLL)};
constexpr OdbBitName kAlterTable[] = {
    B(SQL_AT_, ADD_COLUMN_SINGLE),          B(SQL_AT_, ADD_COLUMN_DEFAULT),
    B(SQL_AT_, ADD_COLUMN_COLLATION),       B(SQL_AT_, SET_COLUMN_DEFAULT),
    B(SQL_AT_, DROP_COLUMN_DEFAULT),        B(SQL_AT_, DROP_COLUMN_CASCADE),
    B(SQL_AT_, DROP_COLUMN_RESTRICT),       B(SQL_AT_, ADD_TABLE_CONSTRAINT),
    B(SQL_AT_, DROP_TABLE_CONSTRAINT_CASCADE), B(SQL_AT_, DROP_TABLE_CONSTRAINT_RESTRICT),
    B(SQL_AT_, CONSTRAINT_NAME_DEFINITION), B(SQL_AT_, CONSTRAINT_INITIALLY_DEFERRED),
    B(SQL_AT_, CONSTRAINT_INITIALLY_IMMEDIATE), B(SQL_AT_, CONSTRAINT_DEFERRABLE),
    B(SQL_AT_, CONSTRAINT_NON_DEFERRABLE)};
constexpr OdbBitName kSchemaUsage[] = {B(SQL_SU_, DML_STATEMENTS), B(SQL_SU_, PROCEDURE_INVOCATION),
                                       B(SQL_SU_, TABLE_DEFINITION), B(SQL_SU_, INDEX_DEFINITION),
                                       B(SQL_SU_, PRIVILEGE_DEFINITION)};
// Same words as kSchemaUsage but a table of its own, because the prefix is part of the text shown:
// these rows must read SQL_CU_, not SQL_SU_.
constexpr OdbBitName kCatalogUsage[] = {B(SQL_CU_, DML_STATEMENTS), B(SQL_CU_, PROCEDURE_INVOCATION),
                                        B(SQL_CU_, TABLE_DEFINITION), B(SQL_CU_, INDEX_DEFINITION),
                                        B(SQL_CU_, PRIVILEGE_DEFINITION)};
constexpr OdbBitName kSubqueries[] = {B(SQL_SQ_, CORRELATED_SUBQUERIES), B(SQL_SQ_, COMPARISON), B(SQL_SQ_, EXISTS),
                                      B(SQL_SQ_, IN), B(SQL_SQ_, QUANTIFIED)};
constexpr OdbBitName kUnion[] = {B(SQL_U_, UNION), B(SQL_U_, UNION_ALL)};
// Shared by SQL_TIMEDATE_ADD_INTERVALS and SQL_TIMEDATE_DIFF_INTERVALS, whose answers use the same
// SQL_FN_TSI_ bits.
constexpr OdbBitName kIntervals[] = {B(SQL_FN_TSI_, FRAC_SECOND), B(SQL_FN_TSI_, SECOND), B(SQL_FN_TSI_, MINUTE),
                                     B(SQL_FN_TSI_, HOUR),        B(SQL_FN_TSI_, DAY),    B(SQL_FN_TSI_, WEEK),
                                     B(SQL_FN_TSI_, MONTH),       B(SQL_FN_TSI_, QUARTER), B(SQL_FN_TSI_, YEAR)};
constexpr OdbBitName kOuterJoins[] = {B(SQL_OJ_, LEFT),        B(SQL_OJ_, RIGHT), B(SQL_OJ_, FULL),
                                      B(SQL_OJ_, NESTED),      B(SQL_OJ_, NOT_ORDERED), B(SQL_OJ_, INNER),
                                      B(SQL_OJ_, ALL_COMPARISON_OPS)};
constexpr OdbBitName kAlterDomain[] = {B(SQL_AD_, ADD_DOMAIN_CONSTRAINT), B(SQL_AD_, ADD_DOMAIN_DEFAULT),
                                       B(SQL_AD_, CONSTRAINT_NAME_DEFINITION), B(SQL_AD_, DROP_DOMAIN_CONSTRAINT),
                                       B(SQL_AD_, DROP_DOMAIN_DEFAULT)};
constexpr OdbBitName kBatchRowCount[] = {B(SQL_BRC_, ROLLED_UP), B(SQL_BRC_, PROCEDURES), B(SQL_BRC_, EXPLICIT)};
constexpr OdbBitName kBatchSupport[] = {B(SQL_BS_, SELECT_EXPLICIT), B(SQL_BS_, ROW_COUNT_EXPLICIT),
                                        B(SQL_BS_, SELECT_PROC), B(SQL_BS_, ROW_COUNT_PROC)};
// The prefix may end anywhere in the constant's name, as ## pastes the two parts back into one
// token and the text is joined the same way. Here the longer prefix only shortens the rows; the
// shown text is still the full SQL_CA_CONSTRAINT_INITIALLY_DEFERRED.
constexpr OdbBitName kCreateAssertion[] = {B(SQL_CA_CONSTRAINT_, INITIALLY_DEFERRED),
                                           B(SQL_CA_CONSTRAINT_, INITIALLY_IMMEDIATE),
                                           B(SQL_CA_CONSTRAINT_, DEFERRABLE), B(SQL_CA_CONSTRAINT_, NON_DEFERRABLE)};
constexpr OdbBitName kCreateCharset[] = {B(SQL_CCS_, CREATE_CHARACTER_SET), B(SQL_CCS_, COLLATE_CLAUSE),
                                         B(SQL_CCS_, LIMITED_COLLATION)};
// A table of one row still makes a choice property: its full list has one name, and the chosen
// list holds that name or nothing.
constexpr OdbBitName kCreateCollation[] = {B(SQL_CCOL_, CREATE_COLLATION)};
constexpr OdbBitName kCreateDomain[] = {
    B(SQL_CDO_, CREATE_DOMAIN),  B(SQL_CDO_, DEFAULT),    B(SQL_CDO_, CONSTRAINT),
    B(SQL_CDO_, COLLATION),      B(SQL_CDO_, CONSTRAINT_NAME_DEFINITION), B(SQL_CDO_, CONSTRAINT_INITIALLY_DEFERRED),
    B(SQL_CDO_, CONSTRAINT_INITIALLY_IMMEDIATE), B(SQL_CDO_, CONSTRAINT_DEFERRABLE),
    B(SQL_CDO_, CONSTRAINT_NON_DEFERRABLE)};
constexpr OdbBitName kCreateSchema[] = {B(SQL_CS_, CREATE_SCHEMA), B(SQL_CS_, DEFAULT_CHARACTER_SET)};
constexpr OdbBitName kCreateTable[] = {
    B(SQL_CT_, CREATE_TABLE),      B(SQL_CT_, TABLE_CONSTRAINT),  B(SQL_CT_, CONSTRAINT_NAME_DEFINITION),
    B(SQL_CT_, COMMIT_PRESERVE),   B(SQL_CT_, COMMIT_DELETE),     B(SQL_CT_, GLOBAL_TEMPORARY),
    B(SQL_CT_, LOCAL_TEMPORARY),   B(SQL_CT_, COLUMN_CONSTRAINT), B(SQL_CT_, COLUMN_DEFAULT),
    B(SQL_CT_, COLUMN_COLLATION),  B(SQL_CT_, CONSTRAINT_INITIALLY_DEFERRED),
    B(SQL_CT_, CONSTRAINT_INITIALLY_IMMEDIATE), B(SQL_CT_, CONSTRAINT_DEFERRABLE),
    B(SQL_CT_, CONSTRAINT_NON_DEFERRABLE)};
constexpr OdbBitName kCreateTranslation[] = {B(SQL_CTR_, CREATE_TRANSLATION)};
constexpr OdbBitName kCreateView[] = {B(SQL_CV_, CREATE_VIEW), B(SQL_CV_, CHECK_OPTION), B(SQL_CV_, CASCADED),
                                      B(SQL_CV_, LOCAL)};
constexpr OdbBitName kDropAssertion[] = {B(SQL_DA_, DROP_ASSERTION)};
constexpr OdbBitName kDropDomain[] = {B(SQL_DD_, DROP_DOMAIN), B(SQL_DD_, CASCADE), B(SQL_DD_, RESTRICT)};
constexpr OdbBitName kDropSchema[] = {B(SQL_DS_, DROP_SCHEMA), B(SQL_DS_, CASCADE), B(SQL_DS_, RESTRICT)};
constexpr OdbBitName kDropTable[] = {B(SQL_DT_, DROP_TABLE), B(SQL_DT_, CASCADE), B(SQL_DT_, RESTRICT)};
constexpr OdbBitName kDropTranslation[] = {B(SQL_DTR_, DROP_TRANSLATION)};
constexpr OdbBitName kDropView[] = {B(SQL_DV_, DROP_VIEW), B(SQL_DV_, CASCADE), B(SQL_DV_, RESTRICT)};
// First attribute word of the dynamic, keyset and static cursors. The forward-only cursor has its
// own table, kForwardCursor1.
constexpr OdbBitName kCursor1[] = {
    B(SQL_CA1_, NEXT),          B(SQL_CA1_, ABSOLUTE),       B(SQL_CA1_, RELATIVE),
    B(SQL_CA1_, BOOKMARK),      B(SQL_CA1_, LOCK_EXCLUSIVE), B(SQL_CA1_, LOCK_NO_CHANGE),
    B(SQL_CA1_, LOCK_UNLOCK),   B(SQL_CA1_, POS_POSITION),   B(SQL_CA1_, POS_UPDATE),
    B(SQL_CA1_, POS_DELETE),    B(SQL_CA1_, POS_REFRESH),    B(SQL_CA1_, POSITIONED_UPDATE),
    B(SQL_CA1_, POSITIONED_DELETE), B(SQL_CA1_, SELECT_FOR_UPDATE), B(SQL_CA1_, BULK_ADD),
    B(SQL_CA1_, BULK_UPDATE_BY_BOOKMARK), B(SQL_CA1_, BULK_DELETE_BY_BOOKMARK),
    B(SQL_CA1_, BULK_FETCH_BY_BOOKMARK)};
// The rows of kCursor1 without ABSOLUTE, RELATIVE and BOOKMARK, which are moves a forward-only
// cursor does not make. A row added to kCursor1 has to be considered here separately, because
// nothing ties the two tables together.
constexpr OdbBitName kForwardCursor1[] = {
    B(SQL_CA1_, NEXT),        B(SQL_CA1_, LOCK_EXCLUSIVE), B(SQL_CA1_, LOCK_NO_CHANGE),
    B(SQL_CA1_, LOCK_UNLOCK), B(SQL_CA1_, POS_POSITION),   B(SQL_CA1_, POS_UPDATE),
    B(SQL_CA1_, POS_DELETE),  B(SQL_CA1_, POS_REFRESH),    B(SQL_CA1_, POSITIONED_UPDATE),
    B(SQL_CA1_, POSITIONED_DELETE), B(SQL_CA1_, SELECT_FOR_UPDATE), B(SQL_CA1_, BULK_ADD),
    B(SQL_CA1_, BULK_UPDATE_BY_BOOKMARK), B(SQL_CA1_, BULK_DELETE_BY_BOOKMARK),
    B(SQL_CA1_, BULK_FETCH_BY_BOOKMARK)};
// Second attribute word, used unchanged for all four cursor types, the forward-only one included.
constexpr OdbBitName kCursor2[] = {
    B(SQL_CA2_, READ_ONLY_CONCURRENCY), B(SQL_CA2_, LOCK_CONCURRENCY),     B(SQL_CA2_, OPT_ROWVER_CONCURRENCY),
    B(SQL_CA2_, OPT_VALUES_CONCURRENCY), B(SQL_CA2_, SENSITIVITY_ADDITIONS), B(SQL_CA2_, SENSITIVITY_DELETIONS),
    B(SQL_CA2_, SENSITIVITY_UPDATES),   B(SQL_CA2_, MAX_ROWS_SELECT),      B(SQL_CA2_, MAX_ROWS_INSERT),
    B(SQL_CA2_, MAX_ROWS_DELETE),       B(SQL_CA2_, MAX_ROWS_UPDATE),      B(SQL_CA2_, MAX_ROWS_CATALOG),
    B(SQL_CA2_, MAX_ROWS_AFFECTS_ALL),  B(SQL_CA2_, CRC_EXACT),            B(SQL_CA2_, CRC_APPROXIMATE),
    B(SQL_CA2_, SIMULATE_NON_UNIQUE),   B(SQL_CA2_, SIMULATE_TRY_UNIQUE),  B(SQL_CA2_, SIMULATE_UNIQUE)};
constexpr OdbBitName kIndexKeywords[] = {B(SQL_IK_, NONE), B(SQL_IK_, ASC), B(SQL_IK_, DESC), B(SQL_IK_, ALL)};
constexpr OdbBitName kInfoSchema[] = {
    B(SQL_ISV_, ASSERTIONS),        B(SQL_ISV_, CHARACTER_SETS),      B(SQL_ISV_, CHECK_CONSTRAINTS),
    B(SQL_ISV_, COLLATIONS),        B(SQL_ISV_, COLUMN_DOMAIN_USAGE), B(SQL_ISV_, COLUMN_PRIVILEGES),
    B(SQL_ISV_, COLUMNS),           B(SQL_ISV_, CONSTRAINT_COLUMN_USAGE), B(SQL_ISV_, CONSTRAINT_TABLE_USAGE),
    B(SQL_ISV_, DOMAIN_CONSTRAINTS), B(SQL_ISV_, DOMAINS),            B(SQL_ISV_, KEY_COLUMN_USAGE),
    B(SQL_ISV_, REFERENTIAL_CONSTRAINTS), B(SQL_ISV_, SCHEMATA),      B(SQL_ISV_, SQL_LANGUAGES),
    B(SQL_ISV_, TABLE_CONSTRAINTS), B(SQL_ISV_, TABLE_PRIVILEGES),    B(SQL_ISV_, TABLES),
    B(SQL_ISV_, TRANSLATIONS),      B(SQL_ISV_, USAGE_PRIVILEGES),    B(SQL_ISV_, VIEW_COLUMN_USAGE),
    B(SQL_ISV_, VIEW_TABLE_USAGE),  B(SQL_ISV_, VIEWS)};
// Worked example: the values are 1, 2 and 4, so an answer of 5 chooses SQL_SDF_CURRENT_DATE and
// SQL_SDF_CURRENT_TIMESTAMP.
constexpr OdbBitName kDatetime92[] = {B(SQL_SDF_CURRENT_, DATE), B(SQL_SDF_CURRENT_, TIME),
                                      B(SQL_SDF_CURRENT_, TIMESTAMP)};
constexpr OdbBitName kFkDelete[] = {B(SQL_SFKD_, CASCADE), B(SQL_SFKD_, NO_ACTION), B(SQL_SFKD_, SET_DEFAULT),
                                    B(SQL_SFKD_, SET_NULL)};
constexpr OdbBitName kFkUpdate[] = {B(SQL_SFKU_, CASCADE), B(SQL_SFKU_, NO_ACTION), B(SQL_SFKU_, SET_DEFAULT),
                                    B(SQL_SFKU_, SET_NULL)};
constexpr OdbBitName kGrant[] = {
    B(SQL_SG_, USAGE_ON_DOMAIN),   B(SQL_SG_, USAGE_ON_CHARACTER_SET), B(SQL_SG_, USAGE_ON_COLLATION),
    B(SQL_SG_, USAGE_ON_TRANSLATION), B(SQL_SG_, WITH_GRANT_OPTION),   B(SQL_SG_, DELETE_TABLE),
    B(SQL_SG_, INSERT_TABLE),      B(SQL_SG_, INSERT_COLUMN),          B(SQL_SG_, REFERENCES_TABLE),
    B(SQL_SG_, REFERENCES_COLUMN), B(SQL_SG_, SELECT_TABLE),           B(SQL_SG_, UPDATE_TABLE),
    B(SQL_SG_, UPDATE_COLUMN)};
constexpr OdbBitName kNumericValue92[] = {B(SQL_SNVF_, BIT_LENGTH), B(SQL_SNVF_, CHAR_LENGTH),
                                          B(SQL_SNVF_, CHARACTER_LENGTH), B(SQL_SNVF_, EXTRACT),
                                          B(SQL_SNVF_, OCTET_LENGTH), B(SQL_SNVF_, POSITION)};
constexpr OdbBitName kPredicates[] = {
    B(SQL_SP_, EXISTS),        B(SQL_SP_, ISNOTNULL),         B(SQL_SP_, ISNULL),
    B(SQL_SP_, MATCH_FULL),    B(SQL_SP_, MATCH_PARTIAL),     B(SQL_SP_, MATCH_UNIQUE_FULL),
    B(SQL_SP_, MATCH_UNIQUE_PARTIAL), B(SQL_SP_, OVERLAPS),   B(SQL_SP_, UNIQUE),
    B(SQL_SP_, LIKE),          B(SQL_SP_, IN),                B(SQL_SP_, BETWEEN),
    B(SQL_SP_, COMPARISON),    B(SQL_SP_, QUANTIFIED_COMPARISON)};
constexpr OdbBitName kJoins[] = {
    B(SQL_SRJO_, CORRESPONDING_CLAUSE), B(SQL_SRJO_, CROSS_JOIN),      B(SQL_SRJO_, EXCEPT_JOIN),
    B(SQL_SRJO_, FULL_OUTER_JOIN),      B(SQL_SRJO_, INNER_JOIN),      B(SQL_SRJO_, INTERSECT_JOIN),
    B(SQL_SRJO_, LEFT_OUTER_JOIN),      B(SQL_SRJO_, NATURAL_JOIN),    B(SQL_SRJO_, RIGHT_OUTER_JOIN),
    B(SQL_SRJO_, UNION_JOIN)};
constexpr OdbBitName kRevoke[] = {
    B(SQL_SR_, USAGE_ON_DOMAIN),   B(SQL_SR_, USAGE_ON_CHARACTER_SET), B(SQL_SR_, USAGE_ON_COLLATION),
    B(SQL_SR_, USAGE_ON_TRANSLATION), B(SQL_SR_, GRANT_OPTION_FOR),    B(SQL_SR_, CASCADE),
    B(SQL_SR_, RESTRICT),          B(SQL_SR_, DELETE_TABLE),           B(SQL_SR_, INSERT_TABLE),
    B(SQL_SR_, INSERT_COLUMN),     B(SQL_SR_, REFERENCES_TABLE),       B(SQL_SR_, REFERENCES_COLUMN),
    B(SQL_SR_, SELECT_TABLE),      B(SQL_SR_, UPDATE_TABLE),           B(SQL_SR_, UPDATE_COLUMN)};
// NULL and DEFAULT are passed as bare words and pasted into SQL_SRVC_NULL and SQL_SRVC_DEFAULT.
// Routing B through another macro that expands its arguments first would replace NULL before the
// pasting and break this row.
constexpr OdbBitName kRowValue[] = {B(SQL_SRVC_, VALUE_EXPRESSION), B(SQL_SRVC_, NULL), B(SQL_SRVC_, DEFAULT),
                                    B(SQL_SRVC_, ROW_SUBQUERY)};
constexpr OdbBitName kString92[] = {B(SQL_SSF_, CONVERT),   B(SQL_SSF_, LOWER),     B(SQL_SSF_, UPPER),
                                    B(SQL_SSF_, SUBSTRING), B(SQL_SSF_, TRANSLATE), B(SQL_SSF_, TRIM_BOTH),
                                    B(SQL_SSF_, TRIM_LEADING), B(SQL_SSF_, TRIM_TRAILING)};
constexpr OdbBitName kValueExpr[] = {B(SQL_SVE_, CASE), B(SQL_SVE_, CAST), B(SQL_SVE_, COALESCE),
                                     B(SQL_SVE_, NULLIF)};
constexpr OdbBitName kCli[] = {B(SQL_SCC_, XOPEN_CLI_VERSION1), B(SQL_SCC_, ISO92_CLI)};
// SQL_AF_ALL is a bit of its own here (0x40), not the sum of the others. An answer of 0x41
// therefore chooses exactly ALL and AVG.
constexpr OdbBitName kAggregate[] = {B(SQL_AF_, ALL), B(SQL_AF_, AVG), B(SQL_AF_, COUNT), B(SQL_AF_, DISTINCT),
                                     B(SQL_AF_, MAX), B(SQL_AF_, MIN), B(SQL_AF_, SUM)};
#undef B

// An item without a bit table. The first use of name expands to the SQLGetInfo number, while #name
// keeps the spelling for display, so number and label cannot drift apart.
#define I(name, group, kind) \
  OdbInfoItem { name, u"" #name, group, kind }
// An item whose answer is a bit mask; the kind is fixed to kInfoMask so that a table and its count
// go with it. std::size needs the real array, so bits must be one of the tables above and not a
// pointer. Those tables have static storage and outlive the item list.
#define M(name, group, bits) \
  OdbInfoItem { name, u"" #name, group, kInfoMask, bits, std::size(bits) }

// Builds the whole item list; odb_info_items calls it once and keeps the result. The list order is
// the order in which controls are built and folder names are returned. The kind must fit what ODBC
// returns for the item, because it decides which reader and buffer are used. SQL_OUTER_JOINS, for
// example, is a text and not a yes/no item, since its answer may be a letter other than Y and N.
std::vector<OdbInfoItem> make_items() {
  // The second value of each entry is a group number from 0 to 7. GetControls adds it to
  // kStrFirstGroup to find the group's title, so the title strings must have consecutive ids in
  // the order of the group comments below. A new group in the middle would shift the titles of
  // those after it.
  return {
      // Driver
      I(SQL_ACTIVE_CONNECTIONS, 0, kInfoNumber), I(SQL_ACTIVE_ENVIRONMENTS, 0, kInfoNumber),
      I(SQL_ACTIVE_STATEMENTS, 0, kInfoNumber), I(SQL_ASYNC_MODE, 0, kInfoNumber),
      M(SQL_BATCH_ROW_COUNT, 0, kBatchRowCount), M(SQL_BATCH_SUPPORT, 0, kBatchSupport),
      I(SQL_DATA_SOURCE_NAME, 0, kInfoText), I(SQL_DM_VER, 0, kInfoText), I(SQL_DRIVER_HDBC, 0, kInfoHandle),
      I(SQL_DRIVER_HENV, 0, kInfoHandle), I(SQL_DRIVER_HDESC, 0, kInfoHandle), I(SQL_DRIVER_HLIB, 0, kInfoHandle),
      I(SQL_DRIVER_HSTMT, 0, kInfoHandle), I(SQL_DRIVER_NAME, 0, kInfoText), I(SQL_DRIVER_ODBC_VER, 0, kInfoText),
      I(SQL_DRIVER_VER, 0, kInfoText), M(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0, kCursor1),
      M(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0, kCursor2), I(SQL_FILE_USAGE, 0, kInfoNumber),
      M(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0, kForwardCursor1),
      M(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0, kCursor2), M(SQL_INFO_SCHEMA_VIEWS, 0, kInfoSchema),
      M(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0, kCursor1), M(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0, kCursor2),
      I(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0, kInfoNumber), I(SQL_MAX_CONCURRENT_ACTIVITIES, 0, kInfoNumber),
      I(SQL_MAX_DRIVER_CONNECTIONS, 0, kInfoNumber), I(SQL_ODBC_INTERFACE_CONFORMANCE, 0, kInfoNumber),
      I(SQL_ODBC_VER, 0, kInfoText), I(SQL_PARAM_ARRAY_ROW_COUNTS, 0, kInfoNumber),
      I(SQL_PARAM_ARRAY_SELECTS, 0, kInfoNumber), I(SQL_ROW_UPDATES, 0, kInfoYesNo),
      I(SQL_SEARCH_PATTERN_ESCAPE, 0, kInfoText), I(SQL_SERVER_NAME, 0, kInfoText),
      M(SQL_STATIC_CURSOR_ATTRIBUTES1, 0, kCursor1), M(SQL_STATIC_CURSOR_ATTRIBUTES2, 0, kCursor2),
      // DBMS
      I(SQL_DATABASE_NAME, 1, kInfoText), I(SQL_DBMS_NAME, 1, kInfoText), I(SQL_DBMS_VER, 1, kInfoText),
      // Data Source
      I(SQL_ACCESSIBLE_PROCEDURES, 2, kInfoYesNo), I(SQL_ACCESSIBLE_TABLES, 2, kInfoYesNo),
      M(SQL_BOOKMARK_PERSISTENCE, 2, kBookmark), I(SQL_CATALOG_TERM, 2, kInfoText),
      I(SQL_COLLATION_SEQ, 2, kInfoText), I(SQL_CONCAT_NULL_BEHAVIOR, 2, kInfoNumber),
      I(SQL_CURSOR_COMMIT_BEHAVIOR, 2, kInfoNumber), I(SQL_CURSOR_ROLLBACK_BEHAVIOR, 2, kInfoNumber),
      I(SQL_CURSOR_SENSITIVITY, 2, kInfoNumber), I(SQL_DATA_SOURCE_READ_ONLY, 2, kInfoYesNo),
      I(SQL_DEFAULT_TXN_ISOLATION, 2, kInfoNumber), I(SQL_DESCRIBE_PARAMETER, 2, kInfoYesNo),
      I(SQL_MULT_RESULT_SETS, 2, kInfoYesNo), I(SQL_MULTIPLE_ACTIVE_TXN, 2, kInfoYesNo),
      I(SQL_NEED_LONG_DATA_LEN, 2, kInfoYesNo), I(SQL_NULL_COLLATION, 2, kInfoNumber),
      I(SQL_PROCEDURE_TERM, 2, kInfoText), I(SQL_SCHEMA_TERM, 2, kInfoText), M(SQL_SCROLL_OPTIONS, 2, kScroll),
      I(SQL_TABLE_TERM, 2, kInfoText), I(SQL_TXN_CAPABLE, 2, kInfoNumber),
      M(SQL_TXN_ISOLATION_OPTION, 2, kTxnIsolation), I(SQL_USER_NAME, 2, kInfoText),
      // Supported SQL
      M(SQL_AGGREGATE_FUNCTIONS, 3, kAggregate), M(SQL_ALTER_DOMAIN, 3, kAlterDomain),
      M(SQL_ALTER_TABLE, 3, kAlterTable), I(SQL_CATALOG_LOCATION, 3, kInfoNumber),
      I(SQL_CATALOG_NAME, 3, kInfoYesNo), I(SQL_CATALOG_NAME_SEPARATOR, 3, kInfoText),
      M(SQL_CATALOG_USAGE, 3, kCatalogUsage), I(SQL_COLUMN_ALIAS, 3, kInfoYesNo),
      I(SQL_CORRELATION_NAME, 3, kInfoNumber), M(SQL_CREATE_ASSERTION, 3, kCreateAssertion),
      M(SQL_CREATE_CHARACTER_SET, 3, kCreateCharset), M(SQL_CREATE_COLLATION, 3, kCreateCollation),
      M(SQL_CREATE_DOMAIN, 3, kCreateDomain), M(SQL_CREATE_SCHEMA, 3, kCreateSchema),
      M(SQL_CREATE_TABLE, 3, kCreateTable), M(SQL_CREATE_TRANSLATION, 3, kCreateTranslation),
      M(SQL_CREATE_VIEW, 3, kCreateView), I(SQL_DDL_INDEX, 3, kInfoNumber),
      M(SQL_DROP_ASSERTION, 3, kDropAssertion), I(SQL_DROP_CHARACTER_SET, 3, kInfoHex),
      I(SQL_DROP_COLLATION, 3, kInfoHex), M(SQL_DROP_DOMAIN, 3, kDropDomain), M(SQL_DROP_SCHEMA, 3, kDropSchema),
      M(SQL_DROP_TABLE, 3, kDropTable), M(SQL_DROP_TRANSLATION, 3, kDropTranslation),
      M(SQL_DROP_VIEW, 3, kDropView), I(SQL_EXPRESSIONS_IN_ORDERBY, 3, kInfoYesNo),
      I(SQL_GROUP_BY, 3, kInfoNumber), I(SQL_IDENTIFIER_CASE, 3, kInfoNumber),
      I(SQL_IDENTIFIER_QUOTE_CHAR, 3, kInfoText), M(SQL_INDEX_KEYWORDS, 3, kIndexKeywords),
      I(SQL_INTEGRITY, 3, kInfoYesNo), I(SQL_KEYWORDS, 3, kInfoText), I(SQL_LIKE_ESCAPE_CLAUSE, 3, kInfoYesNo),
      I(SQL_NON_NULLABLE_COLUMNS, 3, kInfoNumber), M(SQL_OJ_CAPABILITIES, 3, kOuterJoins),
      I(SQL_ORDER_BY_COLUMNS_IN_SELECT, 3, kInfoYesNo), I(SQL_OUTER_JOINS, 3, kInfoText),
      I(SQL_PROCEDURES, 3, kInfoYesNo), I(SQL_QUOTED_IDENTIFIER_CASE, 3, kInfoNumber),
      M(SQL_SCHEMA_USAGE, 3, kSchemaUsage), I(SQL_SPECIAL_CHARACTERS, 3, kInfoText),
      I(SQL_SQL_CONFORMANCE, 3, kInfoNumber), M(SQL_SUBQUERIES, 3, kSubqueries), M(SQL_UNION, 3, kUnion),
      // SQL Limits
      I(SQL_MAX_BINARY_LITERAL_LEN, 4, kInfoNumber), I(SQL_MAX_CATALOG_NAME_LEN, 4, kInfoNumber),
      I(SQL_MAX_CHAR_LITERAL_LEN, 4, kInfoNumber), I(SQL_MAX_COLUMN_NAME_LEN, 4, kInfoNumber),
      I(SQL_MAX_COLUMNS_IN_GROUP_BY, 4, kInfoNumber), I(SQL_MAX_COLUMNS_IN_INDEX, 4, kInfoNumber),
      I(SQL_MAX_COLUMNS_IN_ORDER_BY, 4, kInfoNumber), I(SQL_MAX_COLUMNS_IN_SELECT, 4, kInfoNumber),
      I(SQL_MAX_COLUMNS_IN_TABLE, 4, kInfoNumber), I(SQL_MAX_CURSOR_NAME_LEN, 4, kInfoNumber),
      I(SQL_MAX_IDENTIFIER_LEN, 4, kInfoNumber), I(SQL_MAX_INDEX_SIZE, 4, kInfoNumber),
      I(SQL_MAX_PROCEDURE_NAME_LEN, 4, kInfoNumber), I(SQL_MAX_ROW_SIZE, 4, kInfoNumber),
      I(SQL_MAX_ROW_SIZE_INCLUDES_LONG, 4, kInfoYesNo), I(SQL_MAX_SCHEMA_NAME_LEN, 4, kInfoNumber),
      I(SQL_MAX_STATEMENT_LEN, 4, kInfoNumber), I(SQL_MAX_TABLE_NAME_LEN, 4, kInfoNumber),
      I(SQL_MAX_TABLES_IN_SELECT, 4, kInfoNumber), I(SQL_MAX_USER_NAME_LEN, 4, kInfoNumber),
      // Scalar Functions
      M(SQL_CONVERT_FUNCTIONS, 5, kConvertFunctions), M(SQL_NUMERIC_FUNCTIONS, 5, kNumeric),
      M(SQL_STRING_FUNCTIONS, 5, kString), M(SQL_SYSTEM_FUNCTIONS, 5, kSystem),
      // Conversion
      M(SQL_CONVERT_BIGINT, 6, kConvert), M(SQL_CONVERT_BINARY, 6, kConvert), M(SQL_CONVERT_BIT, 6, kConvert),
      M(SQL_CONVERT_CHAR, 6, kConvert), M(SQL_CONVERT_DATE, 6, kConvert), M(SQL_CONVERT_DECIMAL, 6, kConvert),
      M(SQL_CONVERT_DOUBLE, 6, kConvert), M(SQL_CONVERT_FLOAT, 6, kConvert), M(SQL_CONVERT_INTEGER, 6, kConvert),
      M(SQL_CONVERT_INTERVAL_YEAR_MONTH, 6, kConvert), M(SQL_CONVERT_INTERVAL_DAY_TIME, 6, kConvert),
      M(SQL_CONVERT_LONGVARBINARY, 6, kConvert), M(SQL_CONVERT_LONGVARCHAR, 6, kConvert),
      M(SQL_CONVERT_NUMERIC, 6, kConvert), M(SQL_CONVERT_REAL, 6, kConvert), M(SQL_CONVERT_SMALLINT, 6, kConvert),
      M(SQL_CONVERT_TIME, 6, kConvert), M(SQL_CONVERT_TIMESTAMP, 6, kConvert), M(SQL_CONVERT_TINYINT, 6, kConvert),
      M(SQL_CONVERT_VARBINARY, 6, kConvert), M(SQL_CONVERT_VARCHAR, 6, kConvert),
      M(SQL_TIMEDATE_ADD_INTERVALS, 6, kIntervals), M(SQL_TIMEDATE_DIFF_INTERVALS, 6, kIntervals),
      M(SQL_TIMEDATE_FUNCTIONS, 6, kTimeDate),
      // Standards
      M(SQL_SQL92_DATETIME_FUNCTIONS, 7, kDatetime92), M(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 7, kFkDelete),
      M(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 7, kFkUpdate), M(SQL_SQL92_GRANT, 7, kGrant),
      M(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 7, kNumericValue92), M(SQL_SQL92_PREDICATES, 7, kPredicates),
      M(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 7, kJoins), M(SQL_SQL92_REVOKE, 7, kRevoke),
      M(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 7, kRowValue), M(SQL_SQL92_STRING_FUNCTIONS, 7, kString92),
      M(SQL_SQL92_VALUE_EXPRESSIONS, 7, kValueExpr), M(SQL_STANDARD_CLI_CONFORMANCE, 7, kCli),
      I(SQL_XOPEN_CLI_YEAR, 7, kInfoText),
  };
}
#undef I
#undef M

// One SQLGetInfo answer of the item's kind; false when the call failed.
bool read_text(SQLHDBC dbc, const Connection* c, std::uint16_t type, std::u16string* out) {
  // Emptied first, so that a caller who ignores the result gets an empty text and not an old one
  // when there is no connection.
  out->clear();
  if (!dbc) return false;
  // Success with information counts as success too. On failure the text is cleared again, in case
  // the call had already put something into it.
  if (!SQL_SUCCEEDED(info_text(c, type, out))) return out->clear(), false;
  // 49 characters of two bytes plus a two-byte terminator make 100 bytes. Long answers, such as
  // the SQL_KEYWORDS list, are therefore shown only up to their 49th character.
  if (out->size() > 49) out->resize(49);  // what a buffer of 100 bytes holds
  return true;
}

// Reads a fixed-size answer. T must be at least as wide as what the driver writes: SQLUINTEGER
// serves numbers, masks and hexadecimal items, SQLULEN the pointer-sized handles. Without a
// connection or after a failed call the result is 0, which callers cannot tell from a real answer
// of 0.
template <class T>
T read_number(SQLHDBC dbc, std::uint16_t type) {
  // The zero matters for more than the error case. Many number items are 16-bit in ODBC, so the
  // driver fills only two of the four bytes of an SQLUINTEGER. On a little-endian machine a 16-bit
  // answer of 128 then reads as 128, because the upper bytes are still 0.
  T value = 0;
  if (!dbc) return 0;
  // No length is asked for, as these answers have a fixed size. ODBC drivers may ignore the buffer
  // length for them, so the width of T is the real protection against writing past value.
  const SQLRETURN rc = SQLGetInfoW(dbc, type, &value, sizeof value, nullptr);
  return SQL_SUCCEEDED(rc) ? value : 0;
}

// Turns items into read-only controls. GetControls picks the items, build reads each answer with
// the reader for its kind and fills one control. The connection is looked up once, in the
// constructor, and used for each later read.
class DriverInfo final : public OdbPropertyObject {
 public:
  // Works without a connection as well: dbc_ is then null and both readers return before calling
  // the driver. A non-null dbc_ implies a non-null conn_, which is why read_text tests only the
  // handle before passing the connection on to info_text.
  explicit DriverInfo(KvDbRequest* r) : OdbPropertyObject(r) {
    yes_ = odb_string(kStrYes, 13);
    no_ = odb_string(kStrNo, 13);
    conn_ = connection_of(r);
    dbc_ = conn_ ? conn_->dbc : SQL_NULL_HDBC;
  }
  kvp::HRESULT GetCaption(ISH_String** out) override {
    if (!out) return kvp::E_INVALIDARG;
    return CreateString(odb_string(kStrDriverCaption).c_str(), out);
  }
  // Builds the controls for one item or for all of them and hands them out through out. Nothing is
  // cached between calls: the old controls are dropped first and each answer is read from the
  // driver again. The first parameter is not used.
  kvp::HRESULT GetControls(std::int32_t, const OdbBrowserItem* item, ISH_EnumUnknown** out) override {
    if (!out || !item) return kvp::E_INVALIDARG;
    modified_ = 0;
    drop_controls();
    // data is either an SQLGetInfo number or -1 for all items. The numbers are unsigned 16-bit
    // values, so -1 cannot be mistaken for one.
    const bool all = item->data == -1;
    // Title used when a single item is shown; the eight group titles appear only when all items
    // are listed together.
    const std::u16string properties = odb_string(kStrProperties, 49);
    for (const OdbInfoItem& i : odb_info_items()) {
      // The loop does not stop at the first match, because numbers are not unique in the list.
      // ODBC gives SQL_ACTIVE_CONNECTIONS and SQL_MAX_DRIVER_CONNECTIONS the same number 0, so a
      // request for 0 builds a control for each of the two names.
      if (!all && static_cast<std::intptr_t>(i.type) != item->data) continue;
      // Worked example: SQL_DBMS_NAME has group 1, so in the full listing its title is string
      // kStrFirstGroup + 1.
      build(i, all ? odb_string(kStrFirstGroup + i.group, 49) : properties);
    }
    return hand_out(out);
  }

 private:
  // Makes the control for one item. Numbers and masks are finished in the first switch and return
  // from there; the other kinds only work out a text in the second switch and share the control
  // made at the end. An item for which add_control returns null is left out without an error.
  void build(const OdbInfoItem& i, const std::u16string& group) {
    switch (i.kind) {
      case kInfoNumber: {
        // Shown unsigned over all 32 bits: the value goes as its decimal text,
        // since a number value is a signed 32-bit one.
        if (IDBI_Control* c = add_control(1, i.name, odb_number_descriptor(group, i.name))) {
          // An answer of 4294967295 is shown as those ten digits, where a signed 32-bit value
          // would show -1. Decimal digits are plain ASCII, so widening them one char at a time to
          // char16_t is exact.
          const std::string digits = std::to_string(read_number<SQLUINTEGER>(dbc_, i.type));
          set_text(c, std::u16string(digits.begin(), digits.end()));
        }
        return;
      }
      case kInfoMask: {
        // The control is made before the driver is asked, so a null control costs no SQLGetInfo
        // call and leaves no strings to release.
        IDBI_Control* c = add_control(3, i.name, odb_choice_descriptor(group, i.name));
        if (!c) return;
        std::vector<std::u16string> names;
        // The full list holds the name of each row, whatever the driver answered; only the chosen
        // list depends on the answer.
        for (std::size_t b = 0; b < i.bitCount; ++b) names.emplace_back(i.bits[b].name);
        const std::u16string all = odb_join(names);
        // Both lists go through odb_join and use the same spelling and row order, so each chosen
        // name also occurs in the full list. For SQL_UNION the full list has SQL_U_UNION and
        // SQL_U_UNION_ALL, and an answer of 1 chooses only the first.
        const std::u16string chosen = odb_join(odb_chosen_bits(i, read_number<SQLUINTEGER>(dbc_, i.type)));
        // Both pointers start as null because the results of CreateString are not checked; the
        // null tests before Release rely on that.
        ISH_String* a = nullptr;
        ISH_String* s = nullptr;
        CreateString(all.c_str(), &a);
        CreateString(chosen.c_str(), &s);
        // The count is the number of rows in the table, which is the number of names in the full
        // list, not the number chosen.
        c->SetChoice(static_cast<std::uint32_t>(i.bitCount), a, s);
        // The references made here are given up only after SetChoice has returned, since the
        // strings must be alive during that call.
        if (a) a->Release();
        if (s) s->Release();
        return;
      }
      // The remaining kinds go on to the second switch.
      default:
        break;
    }
    std::u16string text;
    switch (i.kind) {
      // The result can be ignored: read_text leaves the text empty on failure, and the property is
      // then shown empty.
      case kInfoText: read_text(dbc_, conn_, i.type, &text); break;
      case kInfoYesNo: {
        std::u16string answer;
        const bool ok = read_text(dbc_, conn_, i.type, &answer);
        // A failed call counts as no. After a successful call only a first letter N means no; Y,
        // any other letter and an empty answer count as yes. The text shown is the loaded string
        // and not the driver's letter.
        text = (!ok || (!answer.empty() && answer[0] == u'N')) ? no_ : yes_;
        break;
      }
      case kInfoHex: text = odb_hex_text(read_number<SQLUINTEGER>(dbc_, i.type)); break;
      // Read at pointer width, then widened to 64 bits, so a handle has the same number of digits
      // in 32-bit and 64-bit builds.
      case kInfoHandle: text = odb_handle_text(read_number<SQLULEN>(dbc_, i.type)); break;
      default: break;
    }
    // Unlike the number and mask cases, the answer has been read before the control is made. The
    // control is added even if the read failed, so the property keeps its place in the list.
    if (IDBI_Control* c = add_control(1, i.name, odb_text_descriptor(group, i.name, true))) set_text(c, text);
  }

  // Wraps the text in a string object for the duration of SetString and then drops the reference
  // made here. If no string could be created, SetString gets null.
  static void set_text(IDBI_Control* c, const std::u16string& text) {
    ISH_String* s = nullptr;
    CreateString(text.c_str(), &s);
    c->SetString(s);
    if (s) s->Release();
  }

  std::u16string yes_, no_;
  // Held as a plain pointer that this class does not release. dbc_ is a copy of its handle taken
  // in the constructor, so a handle changed later in the connection would not be noticed here.
  Connection* conn_ = nullptr;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference and the
// items in it stay valid for callers. The language guarantees that a local static is initialised
// once, even if several threads make the first call together.
const std::vector<OdbInfoItem>& odb_info_items() {
  static const std::vector<OdbInfoItem> items = make_items();
  return items;
}

// Returns name and SQLGetInfo number of the items in list order, with two left out and one added.
std::vector<std::pair<std::u16string, std::uint16_t>> odb_folder_names() {
  std::vector<std::pair<std::u16string, std::uint16_t>> out;
  for (const OdbInfoItem& i : odb_info_items()) {
    const std::u16string_view n = i.name;
    // Matched by name because a number may belong to two items. SQL_ACTIVE_STATEMENTS and
    // SQL_MAX_CONCURRENT_ACTIVITIES are both 1 in ODBC, so a test on the number would drop both,
    // while this one keeps the second. The string_view compares the characters, not the pointers.
    if (n == u"SQL_ACTIVE_STATEMENTS" || n == u"SQL_SCROLL_OPTIONS") continue;
    out.emplace_back(i.name, i.type);
    // SQL_GETDATA_EXTENSIONS is not in the item list, so it is put in here, directly after this
    // neighbour. Renaming or removing the neighbour in make_items would make the extra entry
    // disappear as well.
    if (n == u"SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2") out.emplace_back(u"SQL_GETDATA_EXTENSIONS", SQL_GETDATA_EXTENSIONS);
  }
  return out;
}

// Zero-padded to eight lower-case digits: 255 gives 0x000000ff. A 32-bit value never needs more
// than eight, so the text is exactly 2 + 8 = 10 characters, which the fixed end of the copied
// range relies on; a wider value type would need a new length.
std::u16string odb_hex_text(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", value);
  return std::u16string(buf, buf + 10);
}

// As odb_hex_text but for 64 bits: 2 + 16 = 18 characters, and 19 with the terminator, which fits
// the 24-byte buffer. 0x1a2b gives 0x0000000000001a2b.
std::u16string odb_handle_text(std::uint64_t value) {
  char buf[24];
  // The cast makes the argument match %llx on platforms where std::uint64_t is unsigned long.
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(value));
  return std::u16string(buf, buf + 18);
}

// Returns the names of the rows that share a bit with value, in table order. Bits of the answer
// that have no row are dropped silently, and a value of 0, which also stands for a failed read,
// gives an empty list. An item without a table is expected to have a bitCount of 0.
std::vector<std::u16string> odb_chosen_bits(const OdbInfoItem& item, std::uint32_t value) {
  std::vector<std::u16string> out;
  for (std::size_t b = 0; b < item.bitCount; ++b)
    if (item.bits[b].value & value) out.emplace_back(item.bits[b].name);
  return out;
}

// Gives null instead of throwing when there is no memory for the object, so the caller has to test
// the pointer.
OdbPropertyObject* odb_new_driver_info(KvDbRequest* r) { return new (std::nothrow) DriverInfo(r); }

}  // namespace kvodb
