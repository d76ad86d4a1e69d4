// The xhtmlgen, cssgen, xmlgen, xsltgen and jsgen statements of a report
// definition and their definition objects: the parse of each statement, the
// syntax written back, and Describe and Modify of the attributes. The five
// groups differ only in their attributes, so one table describes them all.
#include <cstddef>
#include <cstring>

#include "engine/definition/exprengine.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpxhtmlgen.h"

namespace {

// One attribute of a group: its keyword id, the record's slot (a byte
// offset), its expression kind and the name the syntax writes.
struct Attribute {
  // Matches the number in the group's keyword table, not a position in the attribute table, so the
  // two tables may be ordered differently.
  std::uint16_t id;
  std::size_t slot;
  std::int16_t kind;
  const char16_t* name;
};

// One row per statement. The slot offsets of its attributes are applied to the record that the
// member pointer reaches, so the attribute table, the member and the size must describe the same
// layout.
struct Group {
  const char16_t* statement;  // "jsgen": the syntax writes "jsgen("
  std::uint16_t id;
  RPReportPart part;
  void* RPInstance::*record;
  std::size_t size;
  const RPKeyword* keywords;  // sorted by keyword
  std::int32_t keywordCount;
  const Attribute* attributes;  // in the order the syntax writes them
  std::int32_t attributeCount;
};

constexpr RPKeyword kFileKeywords[] = {{u"PUBLISHPATH", 0, 1}, {u"RESOURCEBASE", 1, 1}};
constexpr Attribute kFileAttributes[] = {
    {0, offsetof(RPWebFileGenRecord, publishPath), RP_KIND_TEXT, u"publishPath"},
    {1, offsetof(RPWebFileGenRecord, resourceBase), RP_KIND_TEXT, u"resourceBase"},
};
// The numbers follow the sorted keywords while the attributes follow the written order: INLINE is
// 0 here, yet its attribute stands last, at index 2.
constexpr RPKeyword kXmlKeywords[] = {{u"INLINE", 0, 1}, {u"PUBLISHPATH", 1, 1}, {u"RESOURCEBASE", 2, 1}};
constexpr Attribute kXmlAttributes[] = {
    {1, offsetof(RPWebFileGenFlagRecord, publishPath), RP_KIND_TEXT, u"publishPath"},
    {2, offsetof(RPWebFileGenFlagRecord, resourceBase), RP_KIND_TEXT, u"resourceBase"},
    {0, offsetof(RPWebFileGenFlagRecord, flag), RP_KIND_YESNO, u"inline"},
};
constexpr RPKeyword kCssKeywords[] = {{u"PUBLISHPATH", 0, 1}, {u"RESOURCEBASE", 1, 1}, {u"SESSIONSPECIFIC", 2, 1}};
constexpr Attribute kCssAttributes[] = {
    {0, offsetof(RPWebFileGenFlagRecord, publishPath), RP_KIND_TEXT, u"publishPath"},
    {1, offsetof(RPWebFileGenFlagRecord, resourceBase), RP_KIND_TEXT, u"resourceBase"},
    {2, offsetof(RPWebFileGenFlagRecord, flag), RP_KIND_YESNO, u"sessionSpecific"},
};
constexpr RPKeyword kXhtmlKeywords[] = {{u"BROWSER", 0, 1}};
constexpr Attribute kXhtmlAttributes[] = {{0, offsetof(RPXhtmlGenRecord, browser), RP_KIND_TEXT, u"browser"}};

template <typename T, std::size_t N>
constexpr std::int32_t count(const T (&)[N]) {
  return static_cast<std::int32_t>(N);
}

const Group kGroups[] = {
    {u"xhtmlgen", RP_STMT_XHTMLGEN, RPReportPart::XhtmlGen, &RPInstance::xhtmlGen, sizeof(RPXhtmlGenRecord),
     kXhtmlKeywords, count(kXhtmlKeywords), kXhtmlAttributes, count(kXhtmlAttributes)},
    {u"cssgen", RP_STMT_CSSGEN, RPReportPart::CssGen, &RPInstance::cssGen, sizeof(RPCssGenRecord), kCssKeywords,
     count(kCssKeywords), kCssAttributes, count(kCssAttributes)},
    {u"xmlgen", RP_STMT_XMLGEN, RPReportPart::XmlGen, &RPInstance::xmlGen, sizeof(RPXmlGenRecord), kXmlKeywords,
     count(kXmlKeywords), kXmlAttributes, count(kXmlAttributes)},
    {u"xsltgen", RP_STMT_XSLTGEN, RPReportPart::XsltGen, &RPInstance::xsltGen, sizeof(RPXsltGenRecord),
     kFileKeywords, count(kFileKeywords), kFileAttributes, count(kFileAttributes)},
    {u"jsgen", RP_STMT_JSGEN, RPReportPart::JsGen, &RPInstance::jsGen, sizeof(RPJsGenRecord), kFileKeywords,
     count(kFileKeywords), kFileAttributes, count(kFileAttributes)},
};
// Sizes the array in which parse gathers values by attribute index. A group with a fourth
// attribute needs this raised first, or parse would write past the array.
constexpr std::int32_t kMostAttributes = 3;

// Null for an id without a row. parse_statement dereferences the result unchecked, so every
// statement that is installed needs its row in the table.
const Group* group_of(std::uint16_t id) {
  for (const Group& g : kGroups)
    if (g.id == id) return &g;
  return nullptr;
}
const Group* group_of(RPReportPart part) {
  for (const Group& g : kGroups)
    if (g.part == part) return &g;
  return nullptr;
}

const Attribute* attribute_of(const Group& g, std::uint16_t id) {
  for (std::int32_t i = 0; i < g.attributeCount; ++i)
    if (g.attributes[i].id == id) return &g.attributes[i];
  return nullptr;
}

// Returns a reference so that callers can replace the stored pointer in place. The record must not
// be null and must belong to the group that the attribute comes from.
RPAttrValue*& slot_of(void* record, const Attribute& a) {
  return *reinterpret_cast<RPAttrValue**>(static_cast<char*>(record) + a.slot);
}

// Appends to the request's answer, taking the storage from the receiving instance first, then from
// the request's instance, and from the request itself when there is neither.
void put(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

// After "<group>(": attribute = value pairs up to the closing parenthesis;
// 0 read, 1 refused. The values are kept once all have been read; a record
// is made for the first statement of the group.
std::int16_t parse(const Group& g, RPCompileContext* c) {
  RPInstance* r = c->instance;
  // Null marks an attribute that the statement did not name; the loop that stores the values skips
  // it.
  RPAttrValue* values[kMostAttributes] = {};
  // Gives up the values gathered so far and yields the refused result. The instance's record has
  // not been touched by then, so a refused statement leaves earlier values as they were.
  auto drop = [&] {
    for (RPAttrValue* v : values) rpFreeExpr(c, v);
    return std::int16_t{1};
  };
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!word) break;
    const std::uint16_t id = rpKeywordSearch(word->text, g.keywords, g.keywordCount);
    // xmlgen reads a paging number of older definitions and keeps nothing.
    const bool paging = id == RP_KEYWORD_NONE && g.id == RP_STMT_XMLGEN && rpSameNoCase(word->text, u"paging");
    // The keyword search and the paging test both read the word's text, so it is released only
    // after them, and before any refusal can leave the function.
    rpReleaseToken(c, word);
    if ((id == RP_KEYWORD_NONE && !paging) || !rpAcceptEquals(c)) return drop();
    if (paging) {
      std::int32_t ignored = 0;
      if (rpParseLong(c, &ignored)) return drop();
      continue;
    }
    const Attribute* a = attribute_of(g, id);
    if (!a) return drop();
    std::int16_t error = 0;
    RPAttrValue* node = rpParseExpression(c, &error, a->kind);
    if (error || !node) return drop();
    // The index in the attribute table, not the keyword number: for xmlgen, "inline" has number 0
    // but its value goes to index 2.
    const std::ptrdiff_t at = a - g.attributes;
    // An attribute named twice in one statement keeps its last value; the earlier one is freed
    // here.
    rpFreeExpr(c, values[at]);
    values[at] = rpShareConstExpr(c, node);
  }
  // A reference to the instance's own pointer, so a record allocated below is attached to the
  // instance at once.
  void*& record = r->*g.record;
  if (!record) {
    record = kvstg_alc(r->storage, g.size, r->pool);
    if (!record) return drop();
    // The slots must start out null, because the loop below hands each old value to rpFreeExpr
    // before replacing it.
    std::memset(record, 0, g.size);
  }
  // A later statement of the same group is merged into the record: jsgen with publishPath followed
  // by jsgen with resourceBase leaves both set. The record takes over the values.
  for (std::int32_t i = 0; i < g.attributeCount; ++i) {
    if (!values[i]) continue;
    RPAttrValue*& slot = slot_of(record, g.attributes[i]);
    rpFreeExpr(c, slot);
    slot = values[i];
  }
  return 0;
}

// A statement entry holds a plain function that is not told its group, so the id is bound at
// compile time and each statement gets a function of its own.
template <std::uint16_t Id>
std::int16_t parse_statement(RPCompileContext* c, std::int32_t) {
  return parse(*group_of(Id), c);
}

// Works directly on the instance's record, which it neither copies nor frees, so the record must
// outlive the object.
class RPWebFileGen : public RPObject {
 public:
  RPWebFileGen(const Group& group, void* record) : group_(group), record_(record) {}

  // Returns -1 for a name that is not an attribute of the group and 1 once an answer is written.
  std::int16_t Describe(RPRequestContext* c, const char16_t* path) override {
    const Attribute* a = Find(path);
    if (!a) return -1;
    if (!record_) {
      rpSynPutRawText(c, u"?");
      return 1;
    }
    rpSynPutConstant(c, slot_of(record_, *a), u"");
    return 1;
  }

  // Returns -1 for an unknown attribute, 0 when the new value is refused and 1 when it is set. The
  // old value is released only after the new one has parsed, so a refusal changes nothing.
  std::int16_t Modify(RPRequestContext* c, const char16_t* path) override {
    const Attribute* a = Find(path);
    if (!a) return -1;
    if (!record_ || !rpAcceptEqualsSign(c)) return 0;
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, a->kind);
    if (error || !node) return 0;
    RPAttrValue*& slot = slot_of(record_, *a);
    rpReleaseExpr(c, slot);
    slot = node;
    return 1;
  }

  void WriteSyntax(RPRequestContext* w) override {
    if (!record_) return;
    put(w, group_.statement);
    put(w, u"(");
    for (std::int32_t i = 0; i < group_.attributeCount; ++i)
      rpSynPutQuoted(w, slot_of(record_, group_.attributes[i]), group_.attributes[i].name);
    put(w, u")\r\n");
  }

 private:
  // Uses the same keyword table as the statement's parser. The "paging" word that xmlgen tolerates
  // is not in it, so it can be neither described nor modified.
  const Attribute* Find(const char16_t* path) const {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", group_.keywords, group_.keywordCount);
    return id == RP_KEYWORD_NONE ? nullptr : attribute_of(group_, id);
  }

  const Group& group_;
  void* record_;
};

// The maker that was installed before this one; make_part passes on the parts it does not handle.
RPObject* (*g_nextPart)(RPRowpane*, RPReportPart, void*) = nullptr;

// A part outside the table, or one without a record, goes to the earlier maker, and gives null
// when there is none.
RPObject* make_part(RPRowpane* report, RPReportPart part, void* record) {
  if (const Group* g = record ? group_of(part) : nullptr) return new RPWebFileGen(*g, record);
  return g_nextPart ? g_nextPart(report, part, record) : nullptr;
}

// Installs the statements during static initialization. The null in g_nextPart is a constant
// initializer, set before any constructor runs, so it cannot overwrite the maker saved here.
struct Registrar {
  Registrar() { rpInstallXhtmlGenStatements(); }
} g_registrar;

}  // namespace

void rpInstallXhtmlGenStatements() {
  rpSetStatementEntry(RP_STMT_XHTMLGEN, RPStatementEntry{parse_statement<RP_STMT_XHTMLGEN>, 0});
  rpSetStatementEntry(RP_STMT_CSSGEN, RPStatementEntry{parse_statement<RP_STMT_CSSGEN>, 0});
  rpSetStatementEntry(RP_STMT_XMLGEN, RPStatementEntry{parse_statement<RP_STMT_XMLGEN>, 0});
  rpSetStatementEntry(RP_STMT_XSLTGEN, RPStatementEntry{parse_statement<RP_STMT_XSLTGEN>, 0});
  rpSetStatementEntry(RP_STMT_JSGEN, RPStatementEntry{parse_statement<RP_STMT_JSGEN>, 0});
  auto& maker = rpObjectHooks().createPart;
  // On a repeated call with make_part still in place, saving it as its own successor would make it
  // call itself endlessly for any part it does not handle.
  if (maker == make_part) return;
  g_nextPart = maker;
  maker = make_part;
}
