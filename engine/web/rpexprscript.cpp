/*
 * Turns a report's expression tree into script statements for the page, ending in an assignment to
 * one variable. The public Translate resets the statements, writes the source as a comment and
 * hands the root to Number, Text, Date or Condition, which call each other for operands by the
 * type wanted there. Each appends to a Pair: the script text of the value, and a condition telling
 * when that value is null. What must be computed once or tested first goes out as an earlier line
 * through Line, so the order of translation is the order of execution. A node with no translation
 * calls Refuse, and once refused_ is set the translators stop and Translate returns null.
 */
#include "engine/web/rpexprscript.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rputil.h"
#include "engine/web/rphtmltags.h"

namespace {

// The type wanted of an operand. The lists given to Call and Join hold one of these for each
// operand, and Translate picks the translator by it, with kC reached through its default.
enum : std::int32_t { kN = 0, kS = 1, kD = 2, kC = 3 };

// A null buffer is ignored, so EmitNullChecked can be called for its lines alone, as the public
// Translate does at its end.
void put(sh_stringbuffer* b, const std::u16string& text) {
  if (b) sh_stringbuffer_appendstring(b, text.c_str());
}
std::u16string str(const sh_stringbuffer& b) { return rpBufferText(&b); }
// Null conditions are joined with ||, so one "true" in them makes the whole true: "temp0 == null
// || true" is a value known to be null before the script runs. No other text put into a null
// condition may hold these letters.
bool has_true(const sh_stringbuffer& b) { return str(b).find(u"true") != std::u16string::npos; }
std::u16string num(std::int64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Kinds whose value is a variable that is itself null whenever their null condition holds. Such a
// value can be used as it stands, and copying it to a second variable behind an if would gain
// nothing. A kind may be added here only if its translation ends in that form.
bool simple_reference(const RPExprNode* n) {
  if (!n) return false;
  switch (n->kind) {
    case 24: case 25: case 26: case 27: case 28: case 111: case 204: case 205: case 206: case 207: case 285: case 301:
      return true;
    default: return false;
  }
}

}  // namespace

// Both buffers belong to the pair, so their text has to be copied out, as str does, before the
// pair leaves its scope.
RPExprScript::Pair::~Pair() {
  sh_stringbuffer_delete(&value);
  sh_stringbuffer_delete(&null);
}

// The instance is not used. script40 matters in one place: without it the character code of a text
// (kinds 92 and 298) is refused.
RPExprScript::RPExprScript(RPInstance*, std::int32_t script40) : script40_(script40) {}

RPExprScript::~RPExprScript() { sh_stringbuffer_delete(&statements_); }

void RPExprScript::WriteSourceComment(sh_stringbuffer* b, const RPAttrValue* e) {
  const bool statement = e && e->kind < 300 && ((e->kind >= 34 && e->kind <= 43) || e->kind == 299);
  std::u16string source = statement && e->text ? e->text : u"BAD EXPR SOURCE, SHOULD BE A STATEMENT!!!";
  // The comment cannot hold its own end.
  for (std::size_t at; (at = source.find(u"*/")) != std::u16string::npos;) source.replace(at, 2, u"* /");
  put(b, u"/* " + source + u" */\r\n");
}

// Writes one line at once, four blanks for each level. A translator must therefore write the lines
// its value depends on before the line that uses the value. With indent_ 1 and deeper 1 the text
// starts after 8 blanks.
void RPExprScript::Line(const std::u16string& text, std::int32_t deeper) {
  put(&statements_, std::u16string(static_cast<std::size_t>(4 * (indent_ + deeper)), u' ') + text + u"\r\n");
}

// Notes that the page needs this function section. It is called at every use, with no test here
// for a name already passed. The names are literals, so nothing may write through the list's
// pointers in spite of the cast.
void RPExprScript::Use(const char16_t* section) {
  if (sections_) sections_->Append(const_cast<char16_t*>(section));
}

// One counter serves all prefixes and is not set back between expressions, so names stay unique
// over everything this object writes. It is written in hexadecimal: 10 gives "tempA".
std::u16string RPExprScript::TempName(const char16_t* prefix) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(counter_++));
  return std::u16string(prefix) + std::u16string(text, text + std::char_traits<char>::length(text));
}

// Any one null operand makes the whole null, so conditions are joined with ||: "temp0 == null" and
// then "temp1 == null" give "temp0 == null || temp1 == null". A null buffer means the caller does
// not collect conditions.
void RPExprScript::AddNull(sh_stringbuffer* c, const char16_t* text) {
  if (!c) return;
  if (c->length) sh_stringbuffer_appendstring(c, u" || ");
  sh_stringbuffer_appendstring(c, text);
}

// Script reads numbers with a period whatever the process's locale.
std::u16string RPExprScript::NumberLiteral(double value) {
  // A double comes back unchanged from 17 significant digits, so 20 lose nothing: 0.1 is written
  // 0.10000000000000000555, which the script reads as the same number.
  char text[64];
  std::snprintf(text, sizeof text, "%.20g", value);
  char16_t wide[64] = {};
  for (int i = 0; text[i]; ++i) wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  rpFixDecimalPointWeb(wide);
  return wide;
}

void RPExprScript::NumberValue(double value, Pair& out) {
  // An infinity or a NaN would be printed as a word that is no number in script, so it becomes a
  // constant null.
  if (!std::isfinite(value)) {
    put(&out.value, u"null");
    AddNull(&out.null, u"true");
    return;
  }
  put(&out.value, NumberLiteral(value));
}

// The text as a script string that stays one string inside a page's script
// element: backslashes, quotes, line ends, angle brackets and the script's
// own line separators escaped.
std::u16string RPExprScript::Quoted(const char16_t* text) {
  sh_stringbuffer b{};
  HTMLEscapeScriptString(&b, text);
  const std::u16string out = u"\"" + str(b) + u"\"";
  sh_stringbuffer_delete(&b);
  return out;
}

// Gives a required operand. An index beyond the node's operand count, or an empty operand, refuses
// the whole expression and returns null, so callers test refused_ before they use the result. The
// count test also keeps the read inside the smaller node types. Optional operands are read from
// operand[] directly, since asking for them here would refuse.
const RPExprNode* RPExprScript::Arg(const RPExprNode* node, std::int32_t index) {
  const RPNodeFamily f = rpExprFamily(node);
  const std::int32_t count = f == RPNodeFamily::One ? 1 : f == RPNodeFamily::Two ? 2 : f == RPNodeFamily::Three ? 3
                             : f == RPNodeFamily::Four ? 4 : 0;
  const RPExprNode* a = index < count ? static_cast<const RPExprOperands*>(node)->operand[index] : nullptr;
  if (!a) Refuse();
  return a;
}

// Puts into out a text that gives the value, or nullText when the null condition holds. In the
// general case this writes an if and else to the statements, so the line using the result must
// come after. Value "(temp0 + 1)" with condition "temp0 == null" and nullText null sets a new
// variable temp1; out gets "temp1" and outer "temp1 == null". A given temporary names a variable
// to assign, and none is declared then.
void RPExprScript::EmitNullChecked(const char16_t* nullText, bool direct, Pair& in, sh_stringbuffer* out,
                                   sh_stringbuffer* outer, const char16_t* temporary) {
  const std::u16string v = str(in.value), q = str(in.null);
  // The value is already null by itself when the condition holds, so it goes through as it is, and
  // the condition is only passed on.
  if (direct) {
    put(out, v);
    if (outer && !q.empty()) AddNull(outer, q.c_str());
    return;
  }
  if (q.empty()) {
    put(out, v);
    return;
  }
  // Known to be null, so the value text is dropped. That is why an operand may leave something
  // like null.toLowerCase() there: it does not reach the script. Nothing is assigned on this path
  // even with a temporary given, so the public Translate tests has_true itself first.
  if (q.find(u"true") != std::u16string::npos) {
    put(out, nullText);
    if (outer && std::u16string_view(nullText) == u"null") AddNull(outer, u"true");
    return;
  }
  std::u16string name = temporary ? temporary : u"";
  if (!temporary) {
    name = TempName(std::u16string_view(nullText) == u"false" ? u"bool_temp" : u"temp");
    Line(u"var " + name + u";");
  }
  Line(u"if (" + q + u")");
  Line(name + u" = " + nullText + u";", 1);
  Line(u"else");
  Line(name + u" = " + v + u";", 1);
  put(out, name);
  // Only with nullText null can the result still be null. With "false" the null has been used up,
  // and telling outer would make the enclosing expression null as well.
  if (outer && std::u16string_view(nullText) == u"null") AddNull(outer, (name + u" == null").c_str());
}

// The value as one text that carries its own null, for operands written more than once or handed
// to a function that is to receive the null. No outer is given, so the caller must test the result
// for null where that matters.
std::u16string RPExprScript::Safe(Pair& in, bool direct) {
  sh_stringbuffer b{};
  EmitNullChecked(u"null", direct, in, &b, nullptr, nullptr);
  const std::u16string text = str(b);
  sh_stringbuffer_delete(&b);
  return text;
}

// Holds the result in a variable because its name is written at least twice, as the value and in
// its null test; the expression itself would run again each time.
void RPExprScript::Temporary(const std::u16string& name, const std::u16string& expression, Pair& out) {
  Line(u"var " + name + u" = " + expression + u";");
  put(&out.value, name);
  AddNull(&out.null, (name + u" == null").c_str());
}

// Returns the statements, or null when the expression is missing, refused or of an unknown kind.
// The text lies in this object's buffer, so it has to be used before the next call, which resets
// the buffer, and before the object goes.
const char16_t* RPExprScript::Translate(std::int32_t kind, RPAttrValue* expression, const char16_t* variable,
                                        RPPtrList* sections) {
  sections_ = sections;
  sh_stringbuffer_reset(&statements_);
  // WriteSourceComment does not indent, so the blanks for its line go in first.
  put(&statements_, std::u16string(static_cast<std::size_t>(4 * indent_), u' '));
  WriteSourceComment(&statements_, expression);
  Pair p;
  const RPExprNode* root = reinterpret_cast<const RPExprNode*>(expression);
  if (!root) Refuse();
  else if (kind == kCondition) Condition(root, p);
  else if (kind == kText || kind == kFormat) Text(root, p);
  else if (kind == kNumber) Number(root, p);
  else if (kind == kDate) Date(root, p);
  else if (kind == kWhole) {
    // Math.trunc cuts toward zero, -2.7 to -2. It also turns null into 0, so the number's null
    // condition must be carried over beside it for the null to survive.
    Pair inner;
    Number(root, inner);
    put(&p.value, u"Math.trunc(" + str(inner.value) + u")");
    put(&p.null, str(inner.null));
  } else {
    Refuse();
  }
  if (refused_) return nullptr;
  const std::u16string name = variable ? variable : u"result";
  // Three endings: a value that is never null is assigned plainly, one known to be null becomes
  // null, and the rest gets an if and else that assign straight to name. None of them writes var,
  // so the variable belongs to the script around these statements.
  if (!p.null.length) Line(name + u" = " + str(p.value) + u";");
  else if (has_true(p.null)) Line(name + u" = null;");
  else EmitNullChecked(u"null", false, p, nullptr, nullptr, name.c_str());
  return refused_ ? nullptr : statements_.text;
}

void RPExprScript::Translate(const RPExprNode* node, Pair& out, std::int32_t context) {
  switch (context) {
    case kN: Number(node, out); break;
    case kS: Text(node, out); break;
    case kD: Date(node, out); break;
    default: Condition(node, out); break;
  }
}

// Writes before, the operands in their own order with between among them, then after. The operands
// are all fetched first, so a missing one refuses before any text is added. They share one pair,
// which makes the whole null when any of them is: a column plus 2 gives "(temp0 + 2)" with "temp0
// == null".
void RPExprScript::Call(const RPExprNode* node, Pair& into, const char16_t* before,
                        std::initializer_list<std::int32_t> contexts, const char16_t* between, const char16_t* after) {
  std::vector<const RPExprNode*> args;
  for (std::size_t i = 0; i < contexts.size(); ++i) args.push_back(Arg(node, static_cast<std::int32_t>(i)));
  if (refused_) return;
  put(&into.value, before);
  std::size_t i = 0;
  for (std::int32_t c : contexts) {
    if (i) put(&into.value, between);
    Translate(args[i++], into, c);
  }
  put(&into.value, after);
}

// Like Call, but the operands are written in the sequence given by order, each followed by the
// next text, so texts needs one entry more than order. contexts stays in operand order. Kind 146
// uses order {1, 0}: the second operand goes into "(new RegExp(" and the first into ")).test(".
void RPExprScript::Join(const RPExprNode* node, Pair& into, std::initializer_list<const char16_t*> texts,
                        std::initializer_list<std::int32_t> contexts, std::initializer_list<std::int32_t> order) {
  std::vector<const RPExprNode*> args;
  for (std::size_t i = 0; i < contexts.size(); ++i) args.push_back(Arg(node, static_cast<std::int32_t>(i)));
  if (refused_) return;
  const auto* text = texts.begin();
  put(&into.value, *text++);
  for (std::int32_t a : order) {
    Translate(args[static_cast<std::size_t>(a)], into, contexts.begin()[a]);
    put(&into.value, *text++);
  }
}

// The column is read once into a variable, which then serves both as the value and in its null
// test.
void RPExprScript::ColumnRef(const RPExprNode* node, Pair& out) {
  const auto* c = static_cast<const RPExprColumnNode*>(node);
  const std::u16string name = TempName(u"temp");
  // A row before or after the current one; none outside the rows.
  const std::u16string row = c->offset > 0   ? u"exprCtx.row+" + num(c->offset)
                             : c->offset < 0 ? u"exprCtx.row" + num(c->offset)
                                             : u"exprCtx.row";
  const std::u16string item =
      u"exprCtx.rp.rows[" + row + u"]" + (c->original ? u"[0].original[" : u"[") + num(c->column) + u"]";
  // Offset 0 is read without a test, so the current row must exist. For offset -1 and column 3 the
  // variable is set to exprCtx.row-1 >= 0 && exprCtx.row-1 < exprCtx.rp.rows.length ?
  // exprCtx.rp.rows[exprCtx.row-1][3] : null; the minus comes from the number itself, so only
  // positive offsets add a sign.
  if (c->offset == 0) Line(u"var " + name + u" = " + item + u";");
  else Line(u"var " + name + u" = " + row + u" >= 0 && " + row + u" < exprCtx.rp.rows.length ? " + item + u" : null;");
  put(&out.value, name);
  AddNull(&out.null, (name + u" == null").c_str());
}

// The computed object is asked once, with the context of the current expression, and its answer
// kept. The name is written as a property name, without quotes, so it must be a valid one in
// script. A node without a name is a constant null.
void RPExprScript::ComputeRef(const RPExprNode* node, Pair& out) {
  const auto* n = static_cast<const RPExprNameNode*>(node);
  if (!n->name) {
    put(&out.value, u"null");
    AddNull(&out.null, u"true");
    return;
  }
  const std::u16string name = TempName(u"temp");
  Line(u"var " + name + u" = exprCtx.rp.gobs." + n->name + u".compute(exprCtx);");
  put(&out.value, name);
  AddNull(&out.null, (name + u" == null").c_str());
}

// An attribute value node: its expression, or its constant. False when the
// node is none of them (the caller decides).
bool RPExprScript::Attribute(const RPExprNode* node, Pair& out, std::int32_t context) {
  const auto* a = reinterpret_cast<const RPAttrValue*>(node);
  // An expression comes before the constant, which is then not looked at.
  if (a->expr) {
    Translate(a->expr, out, context);
    return true;
  }
  switch (a->kind) {
    case 35: NumberValue(a->constant.number, out); return true;
    case 36: put(&out.value, num(a->constant.integer)); return true;
    case 299: {
      char16_t text[SHDEC_TEXT_SIZE] = {};
      shDecToAscii(text, &a->constant.decimal);
      if (!text[0]) text[0] = u'0';
      rpFixDecimalPointWeb(text);
      put(&out.value, text);
      return true;
    }
    // A text wanted as a number is left to the script to parse when it runs; elsewhere it becomes
    // a quoted string. A missing text is a constant null in both cases.
    case 37: case 38: case 43:
      if (!a->constant.text) {
        put(&out.value, u"null");
        AddNull(&out.null, u"true");
      } else if (context == kN) {
        put(&out.value, u"RP_ParseFloatString(" + Quoted(a->constant.text) + u")");
      } else {
        put(&out.value, Quoted(a->constant.text));
      }
      return true;
    case 34: put(&out.value, u"false"); return true;
    default: Refuse(); return true;
  }
}

// Written as an if and else instead of the ?: operator, because a branch may need lines of its own
// and these must run only when that branch is taken. The condition's null text is not looked at,
// since Condition turns null into false itself.
void RPExprScript::If(const RPExprNode* node, Pair& out, std::int32_t context) {
  const RPExprNode* c = Arg(node, 0);
  const RPExprNode* a = Arg(node, 1);
  const RPExprNode* b = Arg(node, 2);
  if (refused_) return;
  const std::u16string name = TempName(u"cond_temp");
  Pair condition;
  Condition(c, condition);
  if (refused_) return;
  Line(u"var " + name + u";");
  Line(u"if (" + str(condition.value) + u")");
  bool nullable = false;
  for (const RPExprNode* branch : {a, b}) {
    if (branch == b) Line(u"else");
    Line(u"{", 1);
    ++indent_;
    Pair v;
    // The lines the branch needs go to the statements here, between its braces and ahead of the
    // assignment below.
    Translate(branch, v, context);
    sh_stringbuffer value{}, outer{};
    EmitNullChecked(u"null", simple_reference(branch), v, &value, &outer, nullptr);
    // One branch that can be null is enough for the result to need a null test; with two plain
    // constants there is none.
    nullable = nullable || outer.length;
    Line(name + u" = " + str(value) + u";");
    sh_stringbuffer_delete(&value);
    sh_stringbuffer_delete(&outer);
    --indent_;
    Line(u"}", 1);
    // Tested only after the indentation is set back, since indent_ outlives a refused expression
    // and a later one would start too deep.
    if (refused_) return;
  }
  put(&out.value, name);
  if (nullable) AddNull(&out.null, (name + u" == null").c_str());
}

// Tests a value against a list, as in "RP_In(temp0,1,2)". With compare, the name of the script's
// comparing function becomes the second argument. The list operand must be a values node, anything
// else is refused.
void RPExprScript::In(const RPExprNode* node, Pair& out, std::int32_t context, const char16_t* compare) {
  const RPExprNode* tested = Arg(node, 0);
  const RPExprNode* list = Arg(node, 1);
  if (refused_) return;
  put(&out.value, compare ? u"RP_InByFunc(" : u"RP_In(");
  Translate(tested, out, context);
  if (compare) put(&out.value, std::u16string(u", ") + compare);
  if (list->kind != RP_NODE_VALUES) return Refuse();
  const auto* values = static_cast<const RPExprValuesNode*>(list);
  for (std::uint16_t i = 0; i < values->count && !refused_; ++i) {
    put(&out.value, u",");
    Pair v;
    Translate(values->items[i], v, context);
    // Each item gets its own pair, so one that can be null is settled by lines before the call.
    // Its null condition still joins the whole, so a null item makes the test null, which
    // Condition turns into false.
    EmitNullChecked(u"null", simple_reference(values->items[i]), v, &out.value, &out.null, nullptr);
  }
  put(&out.value, u")");
}

// The text of a number, date or text, chosen by context. The format is optional, so it is read
// without Arg. The value is translated in full before anything is put into out, because its null
// condition must be complete before it can be checked.
void RPExprScript::StringOf(const RPExprNode* node, Pair& out, std::int32_t context) {
  const RPExprNode* value = Arg(node, 0);
  if (refused_) return;
  const RPExprNode* format = static_cast<const RPExprOperands*>(node)->operand[1];
  Pair v;
  Translate(value, v, context);
  if (format) {
    const char16_t* fn = context == kN ? u"RP_FormatNumber(" : context == kD ? u"RP_FormatDate(" : u"RP_FormatString(";
    if (context == kN) Use(u"RP_FormatNumber");
    if (context == kD) {
      Use(u"DatetimeManagement");
      Use(u"RP_FormatDate");
    }
    if (context == kS) Use(u"RP_FormatString");
    // The value comes first in the client's format functions.
    put(&out.value, fn);
    // A null date makes the text null; a null number or text formats as an
    // empty text.
    EmitNullChecked(u"null", simple_reference(value), v, &out.value, context == kD ? &out.null : nullptr, nullptr);
    put(&out.value, u", ");
    Text(format, out);
    put(&out.value, u")");
    return;
  }
  if (context == kN) {
    // The parentheses are needed: 5.toString() is a syntax error in script, (5).toString() is not.
    put(&out.value, u"(" + str(v.value) + u").toString()");
  } else if (context == kD) {
    Use(u"DatetimeManagement");
    put(&out.value, str(v.value) + u".toString()");
  } else {
    put(&out.value, str(v.value));
  }
  if (v.null.length) AddNull(&out.null, str(v.null).c_str());
}

// Each operand is translated by its own result type, as script's + turns a number beside a text
// into text. Both null conditions go to the result, so a null operand makes it null; otherwise the
// word "null" would end up in the text. An operand of another type also makes the result null,
// except for two kinds that are refused.
void RPExprScript::Concat(const RPExprNode* node, Pair& out) {
  const RPExprNode* a = Arg(node, 0);
  const RPExprNode* b = Arg(node, 1);
  if (refused_) return;
  put(&out.value, u"(");
  for (const RPExprNode* operand : {a, b}) {
    if (operand == b) put(&out.value, u" + ");
    switch (rpExprResultType(operand)) {
      case RP_RESULT_STRING: Text(operand, out); break;
      case RP_RESULT_NUMBER:
      case RP_RESULT_DECIMAL: Number(operand, out); break;
      case RP_RESULT_BOOLEAN: Condition(operand, out); break;
      case RP_RESULT_TIME:
      case RP_RESULT_DATE: Date(operand, out); break;
      default:
        if (operand->kind == 91 || operand->kind == 170) return Refuse();
        put(&out.value, u"null");
        AddNull(&out.null, u"true");
    }
  }
  put(&out.value, u")");
}

// Operators are written with parentheses around them, so a parent can place the text beside its
// own operator: 2 + 3 times 4 gives "((2 + 3) * 4)". Unlike Text and Date, which give null for an
// unlisted kind, this refuses it.
void RPExprScript::Number(const RPExprNode* node, Pair& out) {
  if (refused_) return;
  if (!node) return Refuse();
  sh_stringbuffer* v = &out.value;
  auto unary = [&](const char16_t* before, std::int32_t ctx, const char16_t* after) {
    Call(node, out, before, {ctx}, u"", after);
  };
  auto binary = [&](const char16_t* before, std::int32_t c1, const char16_t* middle, std::int32_t c2,
                    const char16_t* after) { Call(node, out, before, {c1, c2}, middle, after); };
  // Positions from 1, 0 for none and for an empty text sought: POS from
  // its optional start, LASTPOS within the optional length of the text.
  auto position = [&](bool last) {
    const RPExprNode* a = Arg(node, 0);
    const RPExprNode* b = Arg(node, 1);
    if (refused_) return;
    // The text sought is written twice, in the test for an empty text and in the search, so it is
    // translated once into a pair of its own and its null condition passed on.
    Pair sought;
    Text(b, sought);
    const std::u16string text = str(sought.value);
    if (sought.null.length) AddNull(&out.null, str(sought.null).c_str());
    // The script's searches count from 0 and give -1 for none, so the 1 added at the end serves
    // both: "b" in "abc" gives 1 + 1 = 2, and a missing text -1 + 1 = 0.
    put(v, u"(" + text + u" == \"\" ? 0 : ");
    Text(a, out);
    const RPExprNode* c = static_cast<const RPExprOperands*>(node)->operand[2];
    if (last && c) {
      put(v, u".substring(0, ");
      Number(c, out);
      put(v, u")");
    }
    put(v, (last ? u".lastIndexOf(" : u".indexOf(") + text);
    if (!last && c) {
      put(v, u", ");
      Number(c, out);
      // The start counts from 1 and indexOf counts from 0, so a start of 1 searches from 0.
      put(v, u" - 1");
    }
    put(v, u") + 1)");
  };
  switch (node->kind) {
    case 24: case 285: return ColumnRef(node, out);
    case 29: return NumberValue(static_cast<const RPExprNumberNode*>(node)->value, out);
    case 335: {
      char16_t text[SHDEC_TEXT_SIZE] = {};
      shDecToAscii(text, &static_cast<const RPExprDecimalNode*>(node)->value);
      if (!text[0]) text[0] = u'0';
      rpFixDecimalPointWeb(text);
      return put(v, text);
    }
    case 35: case 36: case 37: case 299: Attribute(node, out, kN); return;
    case 47: case 292: return unary(u"(-", kN, u")");
    case 48: case 293: return binary(u"(", kN, u" * ", kN, u")");
    case 49: case 294: return binary(u"(", kN, u" + ", kN, u")");
    case 50: case 295: return binary(u"(", kN, u" - ", kN, u")");
    case 51: case 296: return binary(u"(", kN, u" / ", kN, u")");
    case 159: return binary(u"Math.pow(", kN, u", ", kN, u")");
    case 115: case 324: return binary(u"(", kN, u" % ", kN, u")");
    case 138: case 310: return unary(u"Math.abs(", kN, u")");
    case 92: case 298:
      if (!script40_) return Refuse();
      return unary(u"", kS, u".charCodeAt(0)");
    case 97: case 277: return unary(u"", kS, u".length");
    case 101: case 282: return position(false);
    case 272: return position(true);
    case 108: return unary(u"Math.ceil(", kN, u")");
    case 109: return unary(u"Math.cos(", kN, u")");
    case 110: return unary(u"Math.exp(", kN, u")");
    case 111: {
      const RPExprNode* a = Arg(node, 0);
      if (refused_) return;
      const std::u16string name = TempName(u"temp");
      Pair p;
      Number(a, p);
      Use(u"RP_Fact");
      // A null operand is not caught before the call but handed to RP_Fact, and the null test is
      // made on what the call returns.
      return Temporary(name, u"RP_Fact(" + Safe(p, simple_reference(a)) + u")", out);
    }
    case 112: return unary(u"Math.floor(", kN, u")");
    case 113: return unary(u"Math.log(", kN, u")");
    case 114: Use(u"RP_LogTen"); return unary(u"RP_LogTen(", kN, u")");
    case 116: return unary(u"(Math.PI * ", kN, u")");
    case 117: {
      // From 1 to n (0 in the rare draw of zero), none for n below 1.
      const RPExprNode* a = Arg(node, 0);
      if (refused_) return;
      Pair p;
      Number(a, p);
      const std::u16string n = Safe(p, simple_reference(a));
      // The operand is written three times, so Safe has first moved any null test into a variable.
      // The draw needs a variable too, or its null test and its value would come from two draws.
      // Math.random stays below 1, so n = 6 and a draw of 0.5 give 3, and no draw gives more than
      // 6.
      return Temporary(TempName(u"temp"), n + u" == null || " + n + u" <= 0 ? null : Math.ceil(Math.random() * " + n + u")",
                       out);
    }
    case 118: return binary(u"RP_Round( ", kN, u", ", kN, u")");
    case 119: Use(u"RP_Sign"); return unary(u"RP_Sign(", kN, u")");
    case 120: return unary(u"Math.sin(", kN, u")");
    case 121: return unary(u"Math.sqrt(", kN, u")");
    case 122: return unary(u"Math.tan(", kN, u")");
    case 273: return unary(u"Math.atan(", kN, u")");
    case 274: return unary(u"Math.asin(", kN, u")");
    case 275: return unary(u"Math.acos(", kN, u")");
    case 123: Use(u"RP_Truncate"); return binary(u"RP_Truncate(", kN, u", ", kN, u")");
    case 124: Use(u"DatetimeManagement"); return unary(u"", kD, u".day");
    case 125: Use(u"DatetimeManagement"); Use(u"RP_DayNumber"); return unary(u"RP_DayNumber(", kD, u")");
    case 126: Use(u"DatetimeManagement"); Use(u"RP_DaysAfter"); return binary(u"RP_DaysAfter(", kD, u", ", kD, u")");
    // The client's dates count months from 0 and years from 1900, so mon 0 is month 1, and in the
    // next case year 99 is 1999.
    case 128: Use(u"DatetimeManagement"); return unary(u"(", kD, u".mon + 1)");
    case 131: Use(u"DatetimeManagement"); return unary(u"(", kD, u".year + 1900)");
    case 132: Use(u"DatetimeManagement"); return unary(u"", kD, u".hour");
    case 133: Use(u"DatetimeManagement"); return unary(u"", kD, u".min");
    case 136: Use(u"DatetimeManagement"); return unary(u"", kD, u".sec");
    case 137:
      Use(u"DatetimeManagement");
      Use(u"RP_SecondsAfter");
      return binary(u"RP_SecondsAfter(", kD, u", ", kD, u")");
    // Texts read as numbers the engine's way: NUMBER the number a text
    // starts with, REAL and DEC 0 for a text that is no number, LONG and
    // INTEGER also 0 beyond their range and null for a fraction.
    case 142: Use(u"NumberManagement"); return unary(u"RP_TextToNumber(", kS, u", 0)");
    case 164: Use(u"NumberManagement"); return unary(u"RP_TextToNumber(", kS, u", 1)");
    case 163: Use(u"NumberManagement"); return unary(u"RP_TextToNumber(", kS, u", 2)");
    case 165: Use(u"NumberManagement"); return unary(u"RP_TextToNumber(", kS, u", 3)");
    case 284: {
      const RPExprNode* a = static_cast<const RPExprOperands*>(node)->operand[0];
      if (!a) return Refuse();
      Use(u"NumberManagement");
      return unary(u"RP_TextToNumber(", kS, u", 1)");
    }
    case 143: case 318: return If(node, out, kN);
    // exprCtx.row counts from 0, the report's row number from 1.
    case 148: return put(v, u"(exprCtx.row + 1)");
    // The client object's current row counts from 0 and is -1 without one.
    case 270: return put(v, u"(exprCtx.rp.currentRow >= 0 ? exprCtx.rp.currentRow + 1 : null)");
    // Only the fourth operand decides the value. The first three are not translated, so they can
    // neither refuse nor make it null; kind 157 in Text works the same way.
    case 158: {
      const RPExprNode* d = Arg(node, 3);
      if (!refused_) Number(d, out);
      return;
    }
    case 168: return put(v, u"exprCtx.rp.currPage");
    case 169: return put(v, u"exprCtx.rp.pageCount");
    case 243: case 244: return put(v, u"1");
    case 190: return put(v, u"exprCtx.rp.rowCount");
    case 208: return put(v, u"exprCtx.rp.rowHeight");
    case 204: case 301: return ComputeRef(node, out);
    // Packs three numbers into one, the first lowest: 1, 2 and 3 give 1 + 512 + 196608 = 197121.
    case 269: return Join(node, out, {u"(", u"+(256*", u")+(65536*", u"))"}, {kN, kN, kN}, {0, 1, 2});
    default: return Refuse();
  }
}

void RPExprScript::Text(const RPExprNode* node, Pair& out) {
  if (refused_) return;
  if (!node) return Refuse();
  sh_stringbuffer* v = &out.value;
  auto call = [&](const char16_t* before, std::initializer_list<std::int32_t> contexts, const char16_t* after,
                  const char16_t* separator = u", ") { Call(node, out, before, contexts, separator, after); };
  switch (node->kind) {
    case 25: return ColumnRef(node, out);
    case 30: {
      const RPExprString* s = static_cast<const RPExprStringNode*>(node)->text;
      if (!s) {
        put(v, u"null");
        AddNull(&out.null, u"true");
        return;
      }
      return put(v, Quoted(s->text));
    }
    case 37: case 38: case 42: case 43: Attribute(node, out, kS); return;
    case 93: case 297: return call(u"String.fromCharCode(", {kN}, u")");
    case 94: return Concat(node, out);
    case 95: case 278: Use(u"RP_Fill"); return call(u"RP_Fill(", {kS, kN}, u")");
    // The method name stands as the text between the operands, so a text and 2 become
    // "temp0.substring(0,2)".
    case 96: case 279: return call(u"", {kS, kN}, u")", u".substring(0,");
    // A method can be put straight after the operand because text values come out as a name, a
    // property, a quoted string, a call or something in parentheses. A new kind of text must keep
    // to that.
    case 98: return call(u"", {kS}, u".toLowerCase()");
    case 107: return call(u"", {kS}, u".toUpperCase()");
    case 99: Use(u"RP_LeftTrim"); return call(u"RP_LeftTrim(", {kS}, u")");
    case 104: Use(u"RP_RightTrim"); return call(u"RP_RightTrim(", {kS}, u")");
    case 106: return call(u"RP_Trim( ", {kS}, u")");
    case 100: case 281: Use(u"RP_Mid"); return call(u"RP_Mid(", {kS, kN, kN}, u")");
    case 102: case 283: Use(u"RP_Replace"); return call(u"RP_Replace(", {kS, kN, kN, kS}, u")");
    case 103: case 280: Use(u"RP_Right"); return call(u"RP_Right(", {kS, kN}, u")");
    case 105: Use(u"RP_Space"); return call(u"RP_Space(", {kN}, u")");
    case 127: Use(u"DatetimeManagement"); Use(u"RP_DayName"); return call(u"RP_DayName(", {kD}, u")");
    case 188: Use(u"RP_WordCap"); return call(u"RP_WordCap(", {kS}, u")");
    case 139: case 332: return StringOf(node, out, kN);
    case 140: case 141: return StringOf(node, out, kD);
    case 180: return StringOf(node, out, kS);
    case 144: return If(node, out, kS);
    case 147: return put(v, u"exprCtx.currentText");
    case 157: {
      const RPExprNode* d = Arg(node, 3);
      if (!refused_) Text(d, out);
      return;
    }
    case 166: return call(u"", {kS}, u"");
    case 205: return ComputeRef(node, out);
    // These kinds refuse the expression. A kind listed nowhere in this switch falls to the default
    // and quietly becomes null, so one that must not do that has to be named here; Date works the
    // same way.
    case 91: case 181: case 183: case 189: case 240: case 259: case 336: return Refuse();
    default:
      put(v, u"null");
      AddNull(&out.null, u"true");
  }
}

void RPExprScript::Date(const RPExprNode* node, Pair& out) {
  if (refused_) return;
  if (!node) return Refuse();
  sh_stringbuffer* v = &out.value;
  auto call = [&](const char16_t* before, std::initializer_list<std::int32_t> contexts, const char16_t* after) {
    Call(node, out, before, contexts, u", ", after);
  };
  const SHTime* t = nullptr;
  // Only these three kinds are time nodes, so t is set for them alone and must not be used in
  // other cases.
  if (node->kind >= 31 && node->kind <= 33) t = &static_cast<const RPExprTimeNode*>(node)->value;
  switch (node->kind) {
    case 26: case 27: case 28: return ColumnRef(node, out);
    case 31:
      Use(u"DatetimeManagement");
      return put(v, u"(new RP_DateClass(" + num(t->year) + u", " + num(t->month) + u", " + num(t->day) + u"))");
    case 32:
      Use(u"DatetimeManagement");
      return put(v, u"(new RP_TimeClass(" + num(t->hour) + u", " + num(t->minute) + u", " + num(t->second) + u", " +
                        num(t->microseconds) + u"))");
    case 33:
      Use(u"DatetimeManagement");
      return put(v, u"(new RP_DatetimeClass(" + num(t->year) + u", " + num(t->month) + u", " + num(t->day) + u", " +
                        num(t->hour) + u", " + num(t->minute) + u", " + num(t->second) + u", " +
                        num(t->microseconds) + u"))");
    // Only an attribute with an expression is translated; a constant of these kinds is refused.
    case 39: case 40: case 41:
      if (!reinterpret_cast<const RPAttrValue*>(node)->expr) return Refuse();
      Attribute(node, out, kD);
      return;
    case 129:
      Use(u"DatetimeManagement");
      Use(u"RP_RelativeDate");
      return call(u"RP_RelativeDate(", {kD, kN}, u")");
    case 135:
      Use(u"DatetimeManagement");
      Use(u"RP_RelativeTime");
      return call(u"RP_RelativeTime(", {kD, kN}, u")");
    case 130: Use(u"DatetimeManagement"); return put(v, u"RP_Today()");
    case 134: Use(u"DatetimeManagement"); return put(v, u"RP_Now()");
    case 160: Use(u"DatetimeManagement"); return call(u"RP_DateParse(", {kS}, u")");
    case 161: Use(u"DatetimeManagement"); return call(u"RP_DatetimeParse(", {kS}, u")");
    case 162: Use(u"DatetimeManagement"); return call(u"RP_TimeParse(", {kS}, u")");
    case 176:
      Use(u"DatetimeManagement");
      Use(u"RP_DatetimeToDate");
      return call(u"RP_DatetimeToDate(", {kD}, u")");
    case 178:
      Use(u"DatetimeManagement");
      Use(u"RP_DatetimeToTime");
      return call(u"RP_DatetimeToTime(", {kD}, u")");
    case 177: {
      // None for a day the month does not have.
      Use(u"DatetimeManagement");
      // The parts get a pair of their own, so that a null part and a null from the call end in one
      // place: Safe makes the text null for the first, and the test on the new variable covers
      // both.
      Pair parts;
      Join(node, parts, {u"RP_DateOfParts(", u", ", u", ", u")"}, {kN, kN, kN}, {0, 1, 2});
      if (refused_) return;
      const std::u16string date = Safe(parts, false);
      return Temporary(TempName(u"temp"), date, out);
    }
    case 179: {
      Use(u"DatetimeManagement");
      const RPExprNode* a = Arg(node, 0);
      if (refused_) return;
      // The client's datetime of a date and a time.
      put(v, u"RP_DatetimeOf(");
      Date(a, out);
      put(v, u",");
      // The time is optional. A missing one is handed over as a plain null argument without a null
      // condition, so the result is not made null by it, whereas a time that is null when the
      // script runs does make it null.
      if (const RPExprNode* b = static_cast<const RPExprOperands*>(node)->operand[1]) Date(b, out);
      else put(v, u"null");
      put(v, u")");
      return;
    }
    case 202: case 203: return If(node, out, kD);
    case 206: case 207: return ComputeRef(node, out);
    case 91: case 184: case 187: case 241: case 242: case 260: case 261: return Refuse();
    default:
      put(v, u"null");
      AddNull(&out.null, u"true");
  }
}

// A condition is never null to its caller: a null operand makes it false, out.null stays empty,
// and callers can read out.value alone.
void RPExprScript::Condition(const RPExprNode* node, Pair& out) {
  if (refused_) return;
  if (!node) return Refuse();
  const std::int16_t k = node->kind;
  // Straight into the caller's texts.
  if (k == 44 || k == 45) {
    // Both operands are already free of null, so no test is added. Lines the second operand needs
    // are written ahead of the whole and run even when the first one settles the result.
    const RPExprNode* a = Arg(node, 0);
    const RPExprNode* b = Arg(node, 1);
    if (refused_) return;
    put(&out.value, u"(");
    Condition(a, out);
    put(&out.value, k == 44 ? u" && " : u" || ");
    Condition(b, out);
    put(&out.value, u")");
    return;
  }
  if (k == 46) {
    const RPExprNode* a = Arg(node, 0);
    if (refused_) return;
    // The operand's null has already become false, so the negation of a comparison with a null
    // column is true.
    put(&out.value, u"(!");
    Condition(a, out);
    put(&out.value, u")");
    return;
  }
  if (k == 34) {
    if (reinterpret_cast<const RPAttrValue*>(node)->expr) Attribute(node, out, kC);
    else put(&out.value, u"false");
    return;
  }
  if (k == 151 || k == 152 || k == 153) {
    const RPExprNode* a = Arg(node, 0);
    if (refused_) return;
    // The operand's null condition is itself the answer, so it is kept in a separate pair and not
    // passed on: a column gives "(temp0 == null)", a constant null "true", and a value that cannot
    // be null "false". The value text is dropped, but the lines written for it stay.
    Pair p;
    Translate(a, p, k == 151 ? kN : k == 152 ? kS : kD);
    if (has_true(p.null)) put(&out.value, u"true");
    else if (p.null.length) put(&out.value, u"(" + str(p.null) + u")");
    else put(&out.value, u"false");
    return;
  }
  // The rest is made safe: false when an operand is null.
  Pair p;
  sh_stringbuffer* v = &p.value;
  // Both tables follow the order of the node kinds, and the index is the kind less the first of
  // its group. Kind 9 less 6 is 3, " == " between two texts; kind 22 less 18 is 4, which gives
  // "(RP_DatetimeCompare(a,b) > 0)".
  static const char16_t* const kOps[] = {u" < ", u" <= ", u" != ", u" == ", u" > ", u" >= "};
  static const char16_t* const kCompare[] = {u") < 0)", u") <= 0)", u") != 0)", u") == 0)", u") > 0)", u") >= 0)"};
  auto compare = [&](std::int32_t ctx, std::int32_t op, const char16_t* function) {
    const RPExprNode* a = Arg(node, 0);
    const RPExprNode* b = Arg(node, 1);
    if (refused_) return;
    put(v, function ? std::u16string(u"(") + function + u"(" : std::u16string(u"("));
    Translate(a, p, ctx);
    put(v, function ? u"," : kOps[op]);
    Translate(b, p, ctx);
    put(v, function ? kCompare[op] : u")");
  };
  auto call = [&](const char16_t* before, std::initializer_list<std::int32_t> contexts, const char16_t* between,
                  const char16_t* after) { Call(node, p, before, contexts, between, after); };
  if (k == 249 || k == 333) Use(u"RP_In"), In(node, p, kN, nullptr);
  else if (k == 251) Use(u"RP_In"), In(node, p, kS, nullptr);
  else if (k == 252) {
    Use(u"DatetimeManagement");
    Use(u"RP_InByFunc");
    Use(u"RP_DatetimeCompare");
    In(node, p, kD, u"RP_DatetimeCompare");
  } else if (k == 253) {
    Use(u"DatetimeManagement");
    Use(u"RP_InByFunc");
    Use(u"RP_TimeCompare");
    In(node, p, kD, u"RP_TimeCompare");
  } else if (k >= 0 && k <= 5) compare(kN, k, nullptr);
  else if (k >= 286 && k <= 291) compare(kN, k - 286, nullptr);
  else if (k >= 6 && k <= 11) compare(kS, k - 6, nullptr);
  else if (k >= 12 && k <= 17) {
    Use(u"DatetimeManagement");
    Use(u"RP_TimeCompare");
    compare(kD, k - 12, u"RP_TimeCompare");
  } else if (k >= 18 && k <= 23) {
    Use(u"DatetimeManagement");
    Use(u"RP_DatetimeCompare");
    compare(kD, k - 18, u"RP_DatetimeCompare");
  } else {
    switch (k) {
      case 146: Join(node, p, {u"(new RegExp(", u")).test(", u")"}, {kS, kS}, {1, 0}); break;
      case 149: call(u"RP_IsNumber(", {kS}, u"", u")"); break;
      case 150: Use(u"DatetimeManagement"); call(u"RP_IsTime(", {kS}, u"", u")"); break;
      case 154: Use(u"DatetimeManagement"); call(u"RP_IsDate(", {kS}, u"", u")"); break;
      case 155: Use(u"DatetimeManagement"); call(u"RP_IsDatetime(", {kS}, u"", u")"); break;
      case 156: put(v, u"false"); break;
      // Modified (1) or new and modified (3).
      case 245:
        put(v, u"(exprCtx.rp.rows[exprCtx.row][0].state == 1 || exprCtx.rp.rows[exprCtx.row][0].state == 3)");
        break;
      // State 3 passes this test and the one above, state 1 only the one above, state 2 only this
      // one.
      case 246: put(v, u"(exprCtx.rp.rows[exprCtx.row][0].state >= 2)"); break;
      case 248:
        // RP_ConvertLike makes a test object from the pattern, the second operand, and the tested
        // text comes last though it is the first operand. The escape is looked up directly because
        // Arg would refuse a missing one.
        Use(u"RP_ConvertLike");
        // The escape is optional.
        if (static_cast<const RPExprOperands*>(node)->operand[2])
          Join(node, p, {u"RP_ConvertLike(", u",", u").test(", u")"}, {kS, kS, kS}, {1, 2, 0});
        else
          Join(node, p, {u"RP_ConvertLike(", u").test(", u")"}, {kS, kS}, {1, 0});
        break;
      case 254: case 334: Use(u"RP_Between"); call(u"RP_Between(", {kN, kN, kN}, u",", u")"); break;
      case 255: Use(u"RP_Between"); call(u"RP_Between(", {kS, kS, kS}, u",", u")"); break;
      case 256:
        Use(u"DatetimeManagement");
        Use(u"RP_BetweenByFunc");
        Use(u"RP_DatetimeCompare");
        call(u"RP_BetweenByFunc(", {kD, kD, kD}, u",", u", RP_DatetimeCompare)");
        break;
      case 257:
        Use(u"DatetimeManagement");
        Use(u"RP_BetweenByFunc");
        Use(u"RP_TimeCompare");
        call(u"RP_BetweenByFunc(", {kD, kD, kD}, u",", u", RP_TimeCompare)");
        break;
      case 271: {
        const RPExprNode* a = Arg(node, 0);
        if (refused_) return;
        // A missing second text makes the comparison null, which ends as false below. Otherwise
        // both sides lose their leading blanks first, so "  ab" equals "ab".
        const RPExprNode* b = static_cast<const RPExprOperands*>(node)->operand[1];
        if (!b) {
          put(v, u"null");
          AddNull(&p.null, u"true");
          break;
        }
        Use(u"RP_LeftTrim");
        put(v, u"(RP_LeftTrim(");
        Text(a, p);
        put(v, u") == RP_LeftTrim(");
        Text(b, p);
        put(v, u"))");
        break;
      }
      case 186: return Refuse();
      // Written straight to the caller, as there is no operand to test. A kind not handled above
      // is therefore quietly false instead of refused.
      default: put(&out.value, u"false"); return;
    }
  }
  if (refused_) return;
  // This is where null becomes false. For a column less than 5 the lines set bool_temp1 to false
  // if temp0 == null and to (temp0 < 5) otherwise, and the caller gets "bool_temp1". Without a
  // null condition the comparison goes to the caller directly.
  EmitNullChecked(u"false", simple_reference(node), p, &out.value, &out.null, nullptr);
}
