#pragma once
// The client definitions of an input form's columns, as the HTML and XHTML
// pages both write them into their page script: one client column object
// per data column with its parse, check and validation functions, and for
// each report object that shows the column its object definition (formats,
// edit mask, code table) once per page and its dependency on the column.
// Report expressions become client functions through the same helper.
#include <cstdint>
#include <set>
#include <string>

#include "base/strbuf/strbuf.h"

class RPHTMLTemplateArgs;
class RPPtrList;
class RPWebGenArgs;
struct RPAttrValue;
struct RPBandDef;
struct RPColumnInfo;
struct RPInstance;
struct RPObjectDef;
class SH_TEMPLATE_ARGS;

// What a renderer lends the definitions: its template sections, its
// once-per-page inclusion of library sections and the region of a band.
class RPWebScriptHost {
 public:
  virtual ~RPWebScriptHost() = default;
  virtual void ExpandScriptSection(const char16_t* section, SH_TEMPLATE_ARGS* args, sh_stringbuffer* out) = 0;
  virtual void IncludeScriptSection(sh_stringbuffer* out, const char16_t* section) = 0;
  virtual void ScriptBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level) = 0;
};

class RPWebColumnScript {
 public:
  // defined: the objects already defined on the page (the caller's, kept
  // for the page).
  RPWebColumnScript(RPWebScriptHost* host, RPWebGenArgs* settings, RPHTMLTemplateArgs* args,
                    std::set<const RPObjectDef*>* defined);

  // A report expression as a client function named after the page's
  // object, the owner and the purpose, with the library sections it calls;
  // its name into name, or "null" (and two comment lines) when it has no
  // client form.
  void WriteExpressionFunction(sh_stringbuffer* out, const char16_t* owner, const char16_t* purpose,
                               RPAttrValue* expression, std::int32_t kind, std::u16string* name);
  // The client column of a data column and the definitions of the objects
  // whose values follow it; nothing for a column the client does not know.
  void WriteColumnCreation(sh_stringbuffer* out, std::int32_t column, RPColumnInfo* info);
  // A column object's and a computed field's definition (once per page)
  // and their dependency on the column.
  void DefineColumn(sh_stringbuffer* out, std::int32_t column, RPObjectDef* object);
  void DefineCompute(sh_stringbuffer* out, std::int32_t column, RPObjectDef* object);

 private:
  // A format for the client: a constant between double quotes, a function
  // for an expression, else the fallback between double quotes, or "null".
  std::u16string FormatText(sh_stringbuffer* out, const char16_t* owner, const char16_t* purpose, RPAttrValue* format,
                            const char16_t* fallback);
  // An edit mask (between double quotes) as the browser checks it for a
  // report that answers a post-back: currency, date and time masks in the
  // locale's form; code receives the currency letters of the mask code.
  std::u16string WebMask(const std::u16string& quoted, std::int32_t typeClass, std::u16string* code);
  void Expand(const char16_t* section, sh_stringbuffer* out);

  RPWebScriptHost* host_;
  RPWebGenArgs* settings_;
  RPInstance* instance_;
  RPHTMLTemplateArgs* args_;
  std::set<const RPObjectDef*>* defined_;
};
