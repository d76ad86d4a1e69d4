#pragma once
// Report expressions as client script: a compiled expression becomes the
// statements of a page's script that assign its value (or null) to a named
// variable, with the client-library sections those statements call.
#include <cstdint>
#include <initializer_list>

#include <string>

#include "base/strbuf/strbuf.h"
#include "engine/definition/exprengine.h"
#include "engine/web/rpwalker.h"

class RPExprScript {
 public:
  // Result kinds of Translate.
  enum : std::int32_t { kCondition = 0, kText = 1, kNumber = 2, kFormat = 3, kWhole = 4, kDate = 5 };

  // For the expressions of the instance (the script is the same for every
  // instance: numbers are written alike under every locale).
  RPExprScript(RPInstance* instance, std::int32_t script40);
  ~RPExprScript();
  RPExprScript(const RPExprScript&) = delete;
  RPExprScript& operator=(const RPExprScript&) = delete;

  // The statements (valid until the next Translate), or none when some part
  // of the expression has no client form. The names of the library sections
  // the statements call are appended to sections (repeats kept) when given.
  const char16_t* Translate(std::int32_t kind, RPAttrValue* expression, const char16_t* variable,
                            RPPtrList* sections);
  // "/* " the source text " */" and CR LF.
  static void WriteSourceComment(sh_stringbuffer* buffer, const RPAttrValue* expression);

 private:
  struct Pair {
    sh_stringbuffer value{};
    sh_stringbuffer null{};
    Pair() = default;
    Pair(const Pair&) = delete;
    ~Pair();
  };
  void Number(const RPExprNode* node, Pair& out);
  void Text(const RPExprNode* node, Pair& out);
  void Date(const RPExprNode* node, Pair& out);
  void Condition(const RPExprNode* node, Pair& out);
  bool Attribute(const RPExprNode* node, Pair& out, std::int32_t context);
  void ColumnRef(const RPExprNode* node, Pair& out);
  void ComputeRef(const RPExprNode* node, Pair& out);
  void If(const RPExprNode* node, Pair& out, std::int32_t context);
  void In(const RPExprNode* node, Pair& out, std::int32_t context, const char16_t* compare);
  void StringOf(const RPExprNode* node, Pair& out, std::int32_t context);
  void Concat(const RPExprNode* node, Pair& out);
  void Translate(const RPExprNode* node, Pair& out, std::int32_t context);
  // before, the arguments in their contexts joined by between, after.
  void Call(const RPExprNode* node, Pair& into, const char16_t* before, std::initializer_list<std::int32_t> contexts,
            const char16_t* between, const char16_t* after);
  // texts[0], then for each argument index of order its translation and the
  // next text.
  void Join(const RPExprNode* node, Pair& into, std::initializer_list<const char16_t*> texts,
            std::initializer_list<std::int32_t> contexts, std::initializer_list<std::int32_t> order);
  // Appends a sub-value made safe from null: directly, or through a
  // temporary set to nullText when its null condition holds.
  void EmitNullChecked(const char16_t* nullText, bool direct, Pair& in, sh_stringbuffer* out, sh_stringbuffer* outer,
                       const char16_t* temporary);
  // The value made safe from null, as a text.
  std::u16string Safe(Pair& in, bool direct);
  // Declares the temporary as the expression; the value is the temporary,
  // null when it is.
  void Temporary(const std::u16string& name, const std::u16string& expression, Pair& out);
  std::u16string TempName(const char16_t* prefix);
  void Line(const std::u16string& text, std::int32_t deeper = 0);
  void Use(const char16_t* section);
  void Refuse() { refused_ = 1; }
  const RPExprNode* Arg(const RPExprNode* node, std::int32_t index);
  static void AddNull(sh_stringbuffer* condition, const char16_t* text);
  static std::u16string NumberLiteral(double value);
  // The literal, or null for a value that is not finite.
  void NumberValue(double value, Pair& out);
  static std::u16string Quoted(const char16_t* text);

  sh_stringbuffer statements_{};
  std::int32_t refused_ = 0;
  std::int32_t script40_;
  RPPtrList* sections_ = nullptr;
  std::int32_t counter_ = 0;
  std::int32_t indent_ = 1;
};
