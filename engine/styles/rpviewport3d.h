#pragma once
// The viewport3d attribute group of a report: the settings of the
// three-dimensional page view, read from the viewport3d statement,
// answered by Describe and changed by Modify under their attribute names,
// and written back; and the sizes the expression language's viewport
// functions read.
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpviewport.h"

// The 25 attribute names (ids: 0-11 the numbers, 12-23 the expressions, 24
// the focal page).
extern const RPKeyword rpViewport3DKeywords[25];

// After "viewport3d(": the attributes up to the first token that is not a
// name (the record made with its defaults when the instance has none). 0,
// or 1 for a name outside the table, pages.focal.page, a missing "=" or a
// value that does not read.
std::int16_t rpParseViewport3D(RPCompileContext* context);

class RPViewport3D final : public RPObject {
 public:
  explicit RPViewport3D(RPRowpane* report) : report(report) {}
  // 1 answered ("?" without a record); 0xFFFF (-1) for a name outside the
  // table.
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  // 1 changed, 0 refused (no "=", a value that does not read); -1 for a
  // name outside the table.
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  // The group when the instance has a record.
  void WriteSyntax(RPRequestContext* writer) override;

  RPRowpane* report;
  std::int32_t focalPage = 1;
  // What the page view keeps here for the expression language's page
  // functions: the pages shown, the page whose attributes are being
  // evaluated (the view's current page otherwise) and the page under the
  // mouse as the library last reported it.
  std::int32_t pageCount = 0;
  std::int32_t currentPage = 0;
  std::int32_t pageUnderMouse = 0;
};

// The viewport part of a report, none when it has none.
RPViewport3D* rpViewport3DPart(RPRowpane* report);

// The viewport's size (the report window's client area) and the page size
// in report units; 0 for no instance (the page size: its defaults without
// a record).
std::int32_t rpViewport3DWidth(RPInstance* instance);
std::int32_t rpViewport3DHeight(RPInstance* instance);
std::int32_t rpViewport3DPageWidth(const RPInstance* instance);
std::int32_t rpViewport3DPageHeight(const RPInstance* instance);

// Registers the statement and the report part (engine start).
void rpInstallViewport3D();
