#pragma once
// The services that expressions of a live report ask for, as the engine
// answers them: script functions through the virtual machine (or the host's
// callback in the build without it), Describe, display values, page numbers
// from the page layout, row heights, the print job's start, web-context
// values, fonts of objects and the window's class cursor. What no part of
// the engine holds yet (tree expansion, retrieval arguments, rich text, the
// three-dimensional page view's state) answers as the evaluator's base does.
#include <cstdint>

#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

class RPReportEvalServices : public RPEvalServices {
 public:
  void* FuncSearch(ob_this* session, const char16_t* name, const std::int16_t* types, std::int32_t count,
                   std::int16_t* returnType, std::int32_t* status) override;
  RPScriptNode* FuncCall(ob_this* session, void* callInfo, void* const* values) override;
  const void* GetValPtr(ob_this* session, RPScriptNode* node) override;
  double GetDouble(ob_this* session, RPScriptNode* node) override;
  const SHDEC* GetDecimal(ob_this* session, RPScriptNode* node) override;
  void FreeValPtr(ob_this* session, RPScriptNode* node) override;
  void DelFuncCallInfo(ob_this* session, void* callInfo) override;
  RPHostFunctionCallback HostCallback(RPInstance* instance, void** host) override;
  bool UsesHostCallback() const override;

  bool PrintDateTime(RPInstance* instance, SHTime* out) override;
  char16_t* Describe(RPInstance* instance, const char16_t* request) override;
  char16_t* LookupDisplay(RPInstance* instance, std::int32_t row, std::int16_t column) override;
  std::int32_t Page(RPInstance* instance, std::int32_t row, bool absolute) override;
  std::int32_t PageCount(RPInstance* instance, std::int32_t row) override;
  std::int32_t PageAcross(RPInstance* instance, bool count) override;
  std::int32_t FontHeight(RPInstance* instance, RPObjectDef* object) override;
  std::int32_t RowHeight(RPInstance* instance, std::int32_t row) override;
  void* ClassCursor(RPInstance* instance) override;
  bool WebContextValue(RPInstance* instance, const char16_t* name, std::u16string* value) override;
};


// The compiler's look-up of script functions through the virtual machine.
class RPReportExprServices : public RPExprServices {
 public:
  std::int32_t FindFunction(ob_this* session, const char16_t* name, const std::int16_t* argumentTypes,
                            std::int32_t count, std::int16_t* returnType) override;
};

// Installs both (the library's entry does).
void rpInstallEvalServices();
