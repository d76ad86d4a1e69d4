/*
 * Reads, answers, changes and writes back the viewport3d settings of a report, all keyed by the
 * ids of one name table. Ids 0 to 11 index the record's numbers, 12 to 23 its expressions once 12
 * is taken off, and 24 is the focal page, which lives on the report part and not in the record.
 * The statement parser and Modify create the record on demand, while Describe, WriteSyntax and the
 * size functions only read it. rpInstallViewport3D hooks in the parser, the part maker and the
 * size function, so it has to run before a report is compiled.
 */
#include "engine/styles/rpviewport3d.h"

#include <cstring>
#include <string>

#include "engine/definition/rpcompile.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/expr/rpeval.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/util/rpunits.h"
#include "engine/instance/rpctrlif.h"

// Rows stand in name order for rpKeywordSearch, so a new name goes in at its sorted place whatever
// its id. ROTATION.X, for example, has id 15 and so uses expression slot 15 - 12 = 3.
const RPKeyword rpViewport3DKeywords[25] = {
    {u"ANIMATION.DURATION", 3, 1},     {u"ANIMATION.TRANSITIONS", 4, 1}, {u"CAMERA.DISTANCE", 0, 1},
    {u"CAMERA.ELEVATION", 1, 1},       {u"CAMERA.ROTATION", 2, 1},       {u"CURRENT.PAGE.ON.CLICK", 5, 1},
    {u"ORTHOGONAL", 10, 1},            {u"PAGES.FOCAL.PAGE", 24, 1},     {u"PAGES.FOCAL.POSITION", 13, 1},
    {u"PAGES.HEIGHT", 7, 1},           {u"PAGES.TOTAL.VISIBLE", 12, 1},  {u"PAGES.WIDTH", 6, 1},
    {u"PERSPECTIVE", 8, 1},            {u"QUALITY", 9, 1},               {u"REFLECTION", 14, 1},
    {u"REFRESH.ON.MOUSEOVER", 11, 1},  {u"ROTATION.X", 15, 1},           {u"ROTATION.Y", 16, 1},
    {u"ROTATION.Z", 17, 1},            {u"SCALING.HEIGHT", 19, 1},       {u"SCALING.WIDTH", 18, 1},
    {u"TRANSLATION.X", 20, 1},         {u"TRANSLATION.Y", 21, 1},        {u"TRANSLATION.Z", 22, 1},
    {u"TRANSPARENCY", 23, 1},
};

namespace {

constexpr std::uint16_t kFirstExpression = 12;
constexpr std::uint16_t kFocalPage = 24;

// Indexed like the record's numbers, so the order has to follow the table's ids: entry 6 is
// pages.width because PAGES.WIDTH has id 6. Out of step, WriteSyntax would put a value under
// another name.
constexpr const char* kNumberNames[RP_V3D_NUMBERS] = {
    "camera.distance", "camera.elevation", "camera.rotation", "animation.duration", "animation.transitions",
    "current.page.on.click", "pages.width", "pages.height", "perspective", "quality", "orthogonal",
    "refresh.on.mouseover",
};
constexpr const char16_t* kExpressionNames[RP_V3D_EXPRESSIONS] = {
    u"pages.total.visible", u"pages.focal.position", u"reflection", u"rotation.x", u"rotation.y", u"rotation.z",
    u"scaling.width", u"scaling.height", u"translation.x", u"translation.y", u"translation.z", u"transparency",
};

// The record of the instance, made with the defaults when it has none.
RPViewport3DRecord* ensure(RPInstance* r) {
  if (!r) return nullptr;
  if (!r->viewport) {
    auto* v = static_cast<RPViewport3DRecord*>(kvstg_alc(r->storage, sizeof(RPViewport3DRecord), r->pool));
    if (!v) return nullptr;
    // Zeroing leaves the other numbers at 0 and the expression slots null, which readers take as
    // not set.
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->numbers[RP_V3D_CAMERA_DISTANCE] = 500;
    v->numbers[RP_V3D_PAGES_WIDTH] = 1000;
    v->numbers[RP_V3D_PAGES_HEIGHT] = 1000;
    r->viewport = v;
  }
  return rpViewport3D(r);
}

// What a changed attribute asks of the control before the repaint: 1 the
// view's image dropped, 2 the viewport released too, 0 nothing; repaint
// says whether the window is painted again.
struct Refresh {
  int control;
  bool repaint;
};
Refresh refresh_of(std::uint16_t id) {
  switch (id) {
    // These four decide how many page pictures the view builds, how large they are and at which
    // screen they start, so the pictures themselves have to be made again.
    case RP_V3D_PAGES_WIDTH:
    case RP_V3D_PAGES_HEIGHT:
    case kFirstExpression + RP_V3D_PAGES_TOTAL_VISIBLE:
    case kFirstExpression + RP_V3D_PAGES_FOCAL_POSITION: return {2, true};
    case RP_V3D_REFRESH_ON_MOUSEOVER: return {0, true};
    case RP_V3D_ANIMATION_DURATION:
    case RP_V3D_ANIMATION_TRANSITIONS:
    case RP_V3D_CURRENT_PAGE_ON_CLICK: return {0, false};
    // The camera and the page transforms change only how finished page pictures are composed, so
    // the pictures can stay.
    default: return {1, true};
  }
}

std::int16_t parse_statement(RPCompileContext* c, std::int32_t) { return rpParseViewport3D(c); }

RPObject* (*g_nextPart)(RPRowpane*, RPReportPart, void*) = nullptr;

// Answers for the viewport part and passes other kinds to the maker installed before it, or gives
// null when there was none.
RPObject* make_part(RPRowpane* report, RPReportPart part, void* record) {
  if (part == RPReportPart::Viewport) return new RPViewport3D(report);
  return g_nextPart ? g_nextPart(report, part, record) : nullptr;
}

}  // namespace

std::int16_t rpParseViewport3D(RPCompileContext* c) {
  RPViewport3DRecord* v = ensure(c->instance);
  if (!v) return 1;
  while (sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    const std::uint16_t id = rpKeywordSearch(word->text, rpViewport3DKeywords, 25);
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || id == kFocalPage || !rpAcceptEquals(c)) return 1;
    if (id < kFirstExpression) {
      // Values go straight into the record, so attributes read before an error stay set.
      if (rpParseLong(c, &v->numbers[id])) return 1;
      continue;
    }
    std::int16_t error = 0;
    RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_NUMATTR);
    if (error || !node) return 1;
    // A reference to the slot itself: when a name is given twice, the first expression is freed
    // and the last one stays.
    RPAttrValue*& slot = v->expressions[id - kFirstExpression];
    rpFreeExpr(c, slot);
    slot = rpShareConstExpr(c, node);
  }
  return 0;
}

std::int16_t RPViewport3D::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpViewport3DKeywords, 25);
  if (id == RP_KEYWORD_NONE) return -1;
  const RPViewport3DRecord* v = rpViewport3D(c->instance);
  // Tested before the record, since the focal page is on the part and has an answer (1 at first)
  // even without a record.
  if (id == kFocalPage) {
    rpSynPutLong(c, focalPage);
  } else if (!v) {
    rpSynPutText(c, u"?");
  } else if (id < kFirstExpression) {
    rpSynPutLong(c, v->numbers[id]);
  } else {
    rpSynPutConstant(c, v->expressions[id - kFirstExpression], u"?");
  }
  return 1;
}

std::int16_t RPViewport3D::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpViewport3DKeywords, 25);
  if (id == RP_KEYWORD_NONE) return -1;
  RPInstance* r = c->instance;
  // The record is made before the value is read, so even a refused change leaves one with
  // defaults, and Describe then answers numbers in place of "?".
  RPViewport3DRecord* v = ensure(r);
  if (!v || !rpAcceptEqualsSign(c)) return 0;
  if (id < kFirstExpression || id == kFocalPage) {
    // Read into a local so that a value that fails to parse leaves the old number.
    // rpParseSignedLong gives true on success, while the statement's rpParseLong gives nonzero on
    // failure.
    std::int32_t n = 0;
    if (!rpParseSignedLong(c, &n)) return 0;
    if (id == kFocalPage) {
      focalPage = n;
    } else {
      v->numbers[id] = n;
    }
  } else {
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
    if (error || !node) return 0;
    // The old expression is released only once the new one has been read, so a refused value keeps
    // it.
    RPAttrValue*& slot = v->expressions[id - kFirstExpression];
    rpReleaseExpr(c, slot);
    slot = node;
  }
  // The focal page refreshes as the camera does.
  const Refresh refresh = refresh_of(id == kFocalPage ? std::uint16_t{RP_V3D_CAMERA_DISTANCE} : id);
  // The control is told before the window is invalidated, so that the repaint does not start from
  // the old image. A report without a control only gets the repaint.
  if (auto* control = static_cast<IRPRowpaneCtrl*>(r->control)) {
    if (refresh.control == 2) control->ResizeViewport();
    if (refresh.control == 1) control->RefreshViewport();
  }
  if (refresh.repaint) rpScreen().Invalidate(r, nullptr);
  return 1;
}

void RPViewport3D::WriteSyntax(RPRequestContext* w) {
  const RPViewport3DRecord* v = rpViewport3D(w->instance);
  if (!v) return;
  std::string numbers = "viewport3d(";
  // Zeros are written too, so reading the group back does not depend on the defaults.
  for (int i = 0; i < RP_V3D_NUMBERS; ++i)
    numbers += std::string(kNumberNames[i]) + "=" + std::to_string(v->numbers[i]) + " ";
  // Widening char by char works because the names and digits are ASCII.
  rpGobPut(w, std::u16string(numbers.begin(), numbers.end()).c_str());
  for (int i = 0; i < RP_V3D_EXPRESSIONS; ++i) rpSynPutQuoted(w, v->expressions[i], kExpressionNames[i]);
  rpGobPut(w, u"\r\n) ");
}

RPViewport3D* rpViewport3DPart(RPRowpane* report) {
  return report ? dynamic_cast<RPViewport3D*>(report->Part(RPReportPart::Viewport)) : nullptr;
}

std::int32_t rpViewport3DWidth(RPInstance* r) {
  return r ? rpPixelsToUnitsX(r, rpScreen().PaneGeometry(r).clientWidth) : 0;
}
std::int32_t rpViewport3DHeight(RPInstance* r) {
  return r ? rpPixelsToUnitsY(r, rpScreen().PaneGeometry(r).clientHeight) : 0;
}
// Falls back to the same 1000 that ensure sets, without creating a record; the two places must
// agree.
std::int32_t rpViewport3DPageWidth(const RPInstance* r) {
  const RPViewport3DRecord* v = rpViewport3D(r);
  return v ? v->numbers[RP_V3D_PAGES_WIDTH] : r ? 1000 : 0;
}
std::int32_t rpViewport3DPageHeight(const RPInstance* r) {
  const RPViewport3DRecord* v = rpViewport3D(r);
  return v ? v->numbers[RP_V3D_PAGES_HEIGHT] : r ? 1000 : 0;
}

namespace {

// Kinds 340 to 342 read the page state on the part and give 0 without one. 343 and 344 are the
// window's size, 345 is the page width, and whatever remains gives the page height.
double page_view_size(RPInstance* r, std::int16_t kind) {
  if (kind >= 340 && kind <= 342) {
    const RPViewport3D* part = r ? rpViewport3DPart(r->report) : nullptr;
    if (!part) return 0;
    return kind == 340 ? part->pageCount : kind == 341 ? part->currentPage : part->pageUnderMouse;
  }
  switch (kind) {
    case 343: return rpViewport3DWidth(r);
    case 344: return rpViewport3DHeight(r);
    case 345: return rpViewport3DPageWidth(r);
    default: return rpViewport3DPageHeight(r);
  }
}

}  // namespace

void rpInstallViewport3D() {
  rpSetStatementEntry(RP_STMT_VIEWPORT3D, RPStatementEntry{parse_statement, 0});
  rpSetPageViewSizes(page_view_size);
  auto& maker = rpObjectHooks().createPart;
  // A repeated install must not chain make_part to itself, which would recurse without end for a
  // part of another kind.
  if (maker == make_part) return;
  g_nextPart = maker;
  maker = make_part;
}
