/*
 * Stands in for the data expression engine by keeping a map from nodes to column numbers and a
 * table of functions keyed by expression text. Sort lists are split into keys whose nodes come
 * either from the column map's own maker or from the expression compiler. Evaluation first asks
 * whether a node is a recorded column and reads the item from the row buffer; otherwise the node's
 * text picks a registered function. Both maps and the call counters belong to the object, which is
 * the installed engine from construction to destruction.
 */
#include "engine/data/fakedataexpr.h"

#include <cfloat>
#include <cstring>

#include "engine/data/rpdatatable.h"

namespace {

std::u16string trim(std::u16string s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return s.substr(i);
}

// Folds A to Z only; other letters stay as they are, which is enough for the order words of a sort
// list.
std::u16string lower(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return s;
}

}  // namespace

// The engine that was installed before is kept and put back by the destructor, so nested instances
// must end in reverse order of their making.
FakeDataExprEngine::FakeDataExprEngine() : previous_(rpSetDataExprEngine(this)) {}
FakeDataExprEngine::~FakeDataExprEngine() { rpSetDataExprEngine(previous_); }

// DBL_MAX is the null mark for numbers; the value is stored even then, so callers must test
// isNull.
RPValue FakeDataExprEngine::Number(double v) {
  RPValue out;
  out.type = RP_VALUE_NUMBER;
  out.isNull = v == DBL_MAX;
  out.number = v;
  return out;
}

RPValue FakeDataExprEngine::Boolean(std::int32_t v) {
  RPValue out;
  out.type = RP_VALUE_BOOLEAN;
  out.isNull = v == -1;
  out.integer = v;
  return out;
}

// An empty text is still a value here, not null.
RPValue FakeDataExprEngine::Text(const std::u16string& v) {
  RPValue out;
  out.type = RP_VALUE_STRING;
  out.isNull = false;
  out.text = v;
  return out;
}

// An unnamed column is labelled by its last digit, so column 12 becomes "#2". The label need not
// be unique, because the number is looked up by node and the text only confirms it.
RPAttrValue* FakeDataExprEngine::ColumnRef(RPInstance* instance, RPExprCompileContext* env, std::int16_t column) {
  RPDataTable* t = instance ? instance->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column)) return nullptr;
  std::u16string name = t->columns[column].name ? std::u16string(t->columns[column].name)
                                                : u"#" + std::u16string(1, static_cast<char16_t>(u'0' + column % 10));
  RPAttrValue* node = rpExprNewNode(env ? env : instance->exprContext, RP_KIND_ANY, name.c_str());
  if (node) columns_[node] = {column, name};
  return node;
}

std::int16_t FakeDataExprEngine::PlainColumn(const RPAttrValue* node) {
  // A freed node's block may come back as another node: only a column
  // reference node (kind 247) with the name it was made with counts.
  auto it = columns_.find(node);
  // 0 means "not a column", which Evaluate relies on when it tests the result as a condition.
  if (it == columns_.end() || node->kind != RP_KIND_ANY || !node->text || it->second.second != node->text) return 0;
  return it->second.first;
}

// All or nothing: keys are appended to the caller's list only when each part gave a node. Empty
// parts are skipped, so an empty text succeeds and adds no keys.
bool FakeDataExprEngine::ParseSortList(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                                       std::vector<RPSortKey>* keys) {
  ++sortListCalls;
  std::u16string all(text);
  std::vector<RPSortKey> made;
  std::size_t start = 0;
  bool ok = true;
  while (ok && start <= all.size()) {
    std::size_t comma = all.find(u',', start);
    std::u16string part = trim(all.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
    // After the last part start goes one past the size, which ends the loop. For "a,b d" (size 5)
    // it runs 0, 2, 6.
    start = comma == std::u16string::npos ? all.size() + 1 : comma + 1;
    if (part.empty()) continue;
    std::uint8_t order = 0;
    // The order word is what follows the last blank: "name desc" gives order 1 and "name". A part
    // without a blank, such as "d", is an expression in itself.
    const std::size_t blank = part.rfind(u' ');
    if (blank != std::u16string::npos) {
      const std::u16string word = lower(part.substr(blank + 1));
      if (word == u"d" || word == u"desc") order = 1;
      if (word == u"a" || word == u"asc" || word == u"d" || word == u"desc") part = trim(part.substr(0, blank));
    }
    RPAttrValue* node = nullptr;
    // The order word is already gone here, so "#3 d" reads as column 3, descending.
    if (part.size() > 1 && part[0] == u'#') {
      node = ColumnRef(instance, env, static_cast<std::int16_t>(std::stoi(std::string(part.begin() + 1, part.end()))));
    } else {
      node = rpExprCompile(env ? env : instance->exprContext, part.c_str(), RP_KIND_ANYTYPE, 0, nullptr);
    }
    if (!node) ok = false;
    else made.push_back(RPSortKey{node, order});
  }
  if (!ok) {
    // Nodes freed here keep their entries in columns_, one reason PlainColumn checks more than the
    // address.
    for (RPSortKey& k : made) rpExprFree(instance, k.expression);
    return false;
  }
  keys->insert(keys->end(), made.begin(), made.end());
  return true;
}

RPValue FakeDataExprEngine::ItemValue(RPDataTable* t, std::int32_t row, std::int32_t buffer, std::int16_t column) {
  RPValue out;
  RPDataBuffer* b = t->BufferById(buffer);
  if (!b || !b->IsValidIndex(row) || !t->IsValidColumn(column)) return out;
  const std::uint8_t type = t->columns[column].type;
  void* v = b->GetItem(row, column);
  // The type is set before the item is looked at, so a null item still gives a typed null. A bad
  // buffer, row or column returned a default value above.
  switch (type) {
    case RP_TYPE_CHAR: out.type = RP_VALUE_STRING; break;
    case RP_TYPE_DECIMAL: out.type = RP_VALUE_DECIMAL; break;
    case RP_TYPE_DATE: case RP_TYPE_DATETIME: case RP_TYPE_TIMESTAMP: out.type = RP_VALUE_DATE; break;
    case RP_TYPE_TIME: out.type = RP_VALUE_TIME; break;
    default: out.type = RP_VALUE_NUMBER; break;
  }
  if (v) {
    out.isNull = false;
    switch (type) {
      case RP_TYPE_CHAR: out.text = static_cast<const char16_t*>(v); break;
      case RP_TYPE_NUMBER: std::memcpy(&out.number, v, sizeof(double)); break;
      case RP_TYPE_DECIMAL: std::memcpy(&out.decimal, v, sizeof(SHDEC)); break;
      case RP_TYPE_REAL: { float f; std::memcpy(&f, v, sizeof f); out.number = f; break; }
      case RP_TYPE_LONG: { std::int32_t i; std::memcpy(&i, v, sizeof i); out.number = i; break; }
      case RP_TYPE_ULONG: { std::uint32_t i; std::memcpy(&i, v, sizeof i); out.number = i; break; }
      case RP_TYPE_DATE: case RP_TYPE_DATETIME: case RP_TYPE_TIME: case RP_TYPE_TIMESTAMP:
        std::memcpy(&out.time, v, sizeof(SHTime));
        break;
      default: out.isNull = true; break;
    }
    // The item goes back to the buffer only after its value has been read into the result.
    b->FreeItemCopy(row, column, v);
  }
  return out;
}

// The count rises on each call, even for a null node. A recorded column wins over a function
// registered under the same text.
RPValue FakeDataExprEngine::Evaluate(RPInstance* instance, RPDataTable* table, const RPAttrValue* node,
                                     std::int32_t row, std::int32_t buffer, std::int32_t exactText) {
  ++evaluations;
  if (!node) return RPValue{};
  if (std::int16_t column = PlainColumn(node)) return ItemValue(table, row, buffer, column);
  auto it = functions.find(node->text ? std::u16string(node->text) : std::u16string());
  if (it == functions.end()) return RPValue{};
  return it->second(instance, table, row, buffer, exactText);
}
