#pragma once
// The records of the definition groups of an XHTML page's companion files:
// xhtmlgen (the browser the page is for), cssgen (style sheets), xmlgen (XML
// data), xsltgen (the transform) and jsgen (client scripts). Each file group
// gives the URL under which the page refers to its files (resourceBase) and
// the folder they are written to (publishPath). Attribute values are
// compiled expressions of the report; the records live in the instance's
// pool, and the compiled form stores them (rpimage's "... generation"
// references).
#include <cstdint>

#include "engine/definition/rprecords.h"

struct RPHtmlGenRuntime;

// jsgen and xsltgen.
struct RPWebFileGenRecord {
  RPAttrValue* resourceBase;
  RPAttrValue* publishPath;
  std::int32_t reserved;
};
using RPJsGenRecord = RPWebFileGenRecord;
using RPXsltGenRecord = RPWebFileGenRecord;

// xmlgen (flag: inline, the data written into the page) and cssgen (flag:
// sessionSpecific, style sheets named for the session).
struct RPWebFileGenFlagRecord {
  RPAttrValue* resourceBase;
  RPAttrValue* publishPath;
  RPAttrValue* flag;
  std::int32_t reserved;
};
using RPXmlGenRecord = RPWebFileGenFlagRecord;
using RPCssGenRecord = RPWebFileGenFlagRecord;

struct RPXhtmlGenRecord {
  RPAttrValue* browser;
  RPHtmlGenRuntime* runtime;  // not stored in the compiled form
  std::int32_t reserved;
};
