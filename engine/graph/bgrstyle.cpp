/*
 * Resolves colour values and turns them into GDI brushes and pens that equal colours share. An
 * element reads and changes colours through its colour set, whose colours ask the canvas for
 * cached nodes; the canvas looks a node up by its key and adds a reference, or makes and links a
 * new one. A colour keeps its references until its value or fill changes or it is destroyed. The
 * canvas empties its lists when it goes, so the styles that use it must be destroyed first.
 * Setters on an element copy a borrowed style before they write to it.
 */
#include "engine/graph/bgrstyle.h"

#include <string_view>

#include "engine/buildvariant.h"
#include "engine/graph/bgrcanvas.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"

namespace {

// The order matters twice: it sets the default series colours, and bgrDitherPattern derives the
// hatch from an entry's position.
constexpr std::uint32_t kCycle[14] = {0x808080, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                                      0x000080, 0x008000, 0x800000, 0x008080, 0x808000, 0x800080, 0xC000C0};

// The system colour a value's flags name, or -1.
int system_index(std::uint32_t v) {
  if (v & 0x80000000u) return kvp::COLOR_DESKTOP;
  if (v & 0x02000000u) return kvp::COLOR_WINDOWTEXT;
  if (v & 0x10000000u) return kvp::COLOR_APPWORKSPACE;
  if (v & 0x40000000u) return kvp::COLOR_WINDOW;
  if (v & 0x04000000u) return kvp::COLOR_BTNFACE;
  // Here the index comes from the value itself: 0x08000005 asks for system colour 5.
  if (v & 0x08000000u) return static_cast<int>(v & 0xFFFF);
  return -1;
}

// The cast is unchecked, so the list must hold nodes of type Node only. An empty list gives null.
template <class Node, class Match>
Node* find(BGRListNode* head, Match match) {
  for (BGRListNode* n = head; n; n = n->next)
    if (match(static_cast<Node*>(n))) return static_cast<Node*>(n);
  return nullptr;
}

// Takes the pointer by reference and clears it, so a second call does nothing.
void release(BGRBrushNode*& node) {
  if (node) node->Release();
  node = nullptr;
}

// The array counts from 1. The references are released before Clear, because afterwards the nodes
// could no longer be reached from here.
void release_all(BGRPtrArray* pens) {
  if (!pens) return;
  for (std::int32_t i = 1; i <= pens->Count(); ++i)
    if (auto* p = static_cast<BGRPenNode*>(pens->Get(i))) p->Release();
  pens->Clear();
}

}  // namespace

// Because the flags survive, a stored result still names its system colour and can be resolved
// again later. With a white window, 0x40123456 becomes 0x40FFFFFF.
std::uint32_t bgrResolveColor(std::uint32_t value) {
  const int index = system_index(value);
  if (index < 0) return value;
  return (value & 0xFF000000u) | (kvp::gdi::get_sys_color(index) & 0xFFFFFFu);
}

// The remainder of a negative number is negative or zero in C++, so it is moved up by 14: n = -1
// gives entry 13, the last one.
std::uint32_t bgrCycleColor(std::int32_t n) {
  const std::int32_t i = n % 14;
  return kCycle[i < 0 ? i + 14 : i];
}

// The mask clears the bit that the shift carries from one component into the next. For 0x40FF8002
// the low 24 bits shift to 0x7FC001, the mask leaves 0x7F4001, and the flag byte is put back.
std::uint32_t bgrShadeColor(std::uint32_t c) { return ((c >> 1) & 0x7F7F7Fu) | (c & 0xFF000000u); }

// Entry i of the cycle gives hatch i mod 6 + 1, so 0x0000FF (entry 1) gives 2. The whole value is
// compared, flags included; a colour that matches no entry gets hatch 1 when its lowest bit is
// clear and 2 when it is set.
std::int32_t bgrDitherPattern(std::uint32_t value) {
  const std::uint32_t c = bgrResolveColor(value);
  for (std::int32_t i = 0; i < 16; ++i)
    if (bgrCycleColor(i) == c) return i % 6 + 1;
  return static_cast<std::int32_t>((c & 1) % 6 + 1);
}

// Packs the style into the low byte and the width above it, which BGRPenNode takes apart again:
// style 2 with width 3 is 0x302. The style must therefore fit in eight bits.
std::int32_t bgrLineType(std::int32_t style, std::int32_t width) {
  if (style == 5 || style == 88 || style == 99) return style;
  return style | width * 256;
}

// ---------------------------------------------------------------- cache nodes

BGRBrushNode::BGRBrushNode(BGROwner owner, std::uint32_t c, std::int32_t h)
    : BGRListNode(owner), color(c), hatch(h),
      handle(h ? kvp::gdi::create_hatch_brush(static_cast<std::uint32_t>(h - 1), c) : kvp::gdi::create_solid_brush(c)) {}

BGRBrushNode::~BGRBrushNode() {
  if (handle) kvp::gdi::delete_object(handle);
}

BGRPenNode::BGRPenNode(BGROwner owner, std::uint32_t c, std::int32_t t)
    : BGRListNode(owner), color(c), lineType(t),
      handle(kvp::gdi::create_pen(static_cast<std::uint32_t>(t & 255), static_cast<std::int16_t>(t >> 8), c)) {}

BGRPenNode::~BGRPenNode() {
  if (handle) kvp::gdi::delete_object(handle);
}

BGRSymbolBitmap::BGRSymbolBitmap(BGROwner owner, const char16_t* n) : BGRListNode(owner) {
  // Copies at most 31 characters into the zero-filled array of 32, so the name always ends in a
  // terminator.
  for (int i = 0; i < 31 && n[i]; ++i) name[i] = n[i];
  handle = kvp::gdi::load_bitmap(bgrModule(), name);
  kvp::gdi::BitmapDesc d{};
  // After a failed load the handle stays null, which Symbol() treats as failure. If only the
  // description fails, the bitmap is kept with size 0 by 0.
  if (!handle || kvp::gdi::get_object(handle, sizeof d, &d) == 0) return;
  width = d.bmWidth;
  height = d.bmHeight;
  if (d.bmBitsPixel == 1) return;
  // Symbols are drawn as masks: a copy of one bit a pixel (white 1).
  kvp::HBITMAP mono = kvp::gdi::create_bitmap(width, height, 1, 1, nullptr);
  kvp::HDC from = kvp::gdi::create_compatible_dc(nullptr), to = kvp::gdi::create_compatible_dc(nullptr);
  if (mono && from && to) {
    // The previous objects are remembered and selected back before anything is deleted, since GDI
    // does not delete a bitmap properly while it is selected into a device context.
    kvp::HGDIOBJ a = kvp::gdi::select_object(from, handle), b = kvp::gdi::select_object(to, mono);
    // When GDI copies colour to one bit a pixel, pixels equal to the source's background colour
    // become 1 and the others 0. Setting white here is what makes white the surround.
    kvp::gdi::set_bk_color(from, 0xFFFFFF);
    kvp::gdi::bit_blt(to, 0, 0, width, height, from, 0, 0, kvp::SRCCOPY);
    kvp::gdi::select_object(from, a);
    kvp::gdi::select_object(to, b);
    kvp::gdi::delete_object(handle);
    // The node takes over the mono bitmap, and clearing the local pointer keeps the cleanup below
    // from deleting it. If a step above failed, the loaded colour bitmap stays in use.
    handle = mono;
    mono = nullptr;
  }
  if (mono) kvp::gdi::delete_object(mono);
  if (from) kvp::gdi::delete_dc(from);
  if (to) kvp::gdi::delete_dc(to);
}

BGRSymbolBitmap::~BGRSymbolBitmap() {
  if (handle) kvp::gdi::delete_object(handle);
}

BGRCanvas::~BGRCanvas() {
  // The clear runs while the cached nodes still exist. The loops after it stop only when each list
  // is empty, whoever still holds a reference.
  bgrpaint::Run(this, bgrpaint::kClear, nullptr, nullptr);
  while (brushes) brushes->Destroy(1);
  while (pens) pens->Destroy(1);
  while (bitmaps) bitmaps->Destroy(1);
}

BGRSymbolBitmap* BGRCanvas::Symbol(const char16_t* name) {
  if (!name || !*name) return nullptr;
  if (auto* n = find<BGRSymbolBitmap>(bitmaps, [&](BGRSymbolBitmap* b) {
        return std::u16string_view(b->name) == std::u16string_view(name);
      })) {
    n->AddRef();
    return n;
  }
  auto* n = bgrNew<BGRSymbolBitmap>(Owner(), name);
  if (!n) return nullptr;
  // A bitmap that failed to load is never linked, so a later call with the same name tries again.
  if (!n->handle) {
    bgrDelete(n);
    return nullptr;
  }
  n->LinkAtTail(&bitmaps);
  return n;
}

// The key is compared as given. BGRColor strips the flag byte first, so colours that differ only
// in flags share one brush. Each node returned must be balanced by one Release.
BGRBrushNode* BGRCanvas::Brush(std::uint32_t color, std::int32_t hatch) {
  if (auto* n = find<BGRBrushNode>(brushes, [&](BGRBrushNode* b) { return b->color == color && b->hatch == hatch; })) {
    n->AddRef();
    return n;
  }
  auto* n = bgrNew<BGRBrushNode>(Owner(), color, hatch);
  if (n) n->LinkAtTail(&brushes);
  return n;
}

// The line type contains the width, so pens of one colour but different widths are separate nodes.
BGRPenNode* BGRCanvas::Pen(std::uint32_t color, std::int32_t lineType) {
  if (auto* n = find<BGRPenNode>(pens, [&](BGRPenNode* p) { return p->color == color && p->lineType == lineType; })) {
    n->AddRef();
    return n;
  }
  auto* n = bgrNew<BGRPenNode>(Owner(), color, lineType);
  if (n) n->LinkAtTail(&pens);
  return n;
}

// Counts nodes, not references: two elements painting with the same brush count once. A node whose
// GDI handle could not be created is left out.
std::int32_t BGRCanvas::CachedObjects() const {
  std::int32_t n = 0;
  for (BGRListNode* b = brushes; b; b = b->next) n += static_cast<BGRBrushNode*>(b)->handle != nullptr;
  for (BGRListNode* p = pens; p; p = p->next) n += static_cast<BGRPenNode*>(p)->handle != nullptr;
  for (BGRListNode* b = bitmaps; b; b = b->next) n += static_cast<BGRSymbolBitmap*>(b)->handle != nullptr;
  return n;
}

// ---------------------------------------------------------------- colours

BGRColor::BGRColor(BGROwner owner, BGRCanvas* c, std::uint32_t v, std::int32_t f)
    : BGRObject(owner), value(v), fill(f), canvas(c) {
  pens = bgrNew<BGRPtrArray>(owner);
  monoPens = bgrNew<BGRPtrArray>(owner);
}

BGRColor::~BGRColor() {
  // Must come before the arrays are deleted, since the pen references are found through them.
  DropCached();
  bgrDelete(pens);
  bgrDelete(monoPens);
}

// Gives up only this colour's references; a node that another colour also uses stays alive.
void BGRColor::DropCached() {
  release(solid);
  release(mono);
  release_all(pens);
  release_all(monoPens);
}

// Reading can change the object. If the window colour goes from white to black, a stored
// 0x40FFFFFF becomes 0x40000000 and the objects made for white are dropped.
std::uint32_t BGRColor::Value() {
  const std::uint32_t resolved = bgrResolveColor(value);
  if (resolved != value) {
    value = resolved;
    DropCached();
  }
  return value;
}

// The comparison uses the resolved value, so setting 0x40000000 over a stored 0x40FFFFFF with a
// white window returns 1 and keeps the cached objects.
std::int32_t BGRColor::SetValue(std::uint32_t v) {
  const std::uint32_t resolved = bgrResolveColor(v);
  if (resolved == value) return 1;
  value = resolved;
  DropCached();
  return 0;
}

std::int32_t BGRColor::SetFill(std::int32_t f) {
  if (f == fill) return 1;
  fill = f;
  DropCached();
  return 0;
}

kvp::HBRUSH BGRColor::SolidBrush() {
  // The second build paints a transparent colour as its solid colour.
  if (!kvengine::kSecondBuild && (value & BGR_TRANSPARENT)) return kvp::gdi::get_stock_object(kvp::NULL_BRUSH);
  // Value() has to run before solid is tested, because it drops the cached brush when the system
  // colour has changed.
  const std::uint32_t c = Value();
  if (!solid && canvas) solid = canvas->Brush(c & 0xFFFFFFu, fill);
  return solid ? solid->handle : nullptr;
}

kvp::HBRUSH BGRColor::MonochromeBrush() {
  if (!mono && canvas) {
    const std::uint32_t c = Value();
    // Transparent and white both become plain white, even with a fill set. Other colours become
    // black with the fill as hatch, or with the dither pattern when the fill is 0.
    if ((c & BGR_TRANSPARENT) || (c & 0xFFFFFFu) == 0xFFFFFFu) mono = canvas->Brush(0xFFFFFF, 0);
    else mono = canvas->Brush(0, fill ? fill : bgrDitherPattern(c));
  }
  return mono ? mono->handle : nullptr;
}

kvp::HPEN BGRColor::Pen(std::int32_t lineType, bool monochrome) {
  BGRPtrArray* list = monochrome ? monoPens : pens;
  if (!list || !canvas) return nullptr;
  // Matching the line type alone is enough, because each list belongs to one colour and is emptied
  // when that colour is set to another value.
  for (std::int32_t i = list->Count(); i >= 1; --i) {
    auto* p = static_cast<BGRPenNode*>(list->Get(i));
    if (p && p->lineType == lineType) return p->handle;
  }
  BGRPenNode* p = canvas->Pen(monochrome ? 0 : Value() & 0xFFFFFFu, lineType);
  if (!p) return nullptr;
  // Without a place in the list DropCached could never find the pen, so its reference is given
  // back at once.
  if (!list->Insert(p, 0)) {
    p->Release();
    return nullptr;
  }
  return p->handle;
}

BGRColorSet::BGRColorSet(BGROwner owner, BGRCanvas* canvas, std::uint32_t c, std::uint32_t bk, std::uint32_t shade,
                         std::int32_t f)
    : BGRObject(owner),
      color(bgrNew<BGRColor>(owner, canvas, c, f)),
      bkColor(bgrNew<BGRColor>(owner, canvas, bk, f)),
      shadeColor(bgrNew<BGRColor>(owner, canvas, shade, f)),
      fill(f),
      owner(canvas) {}

// The source is not const because Value() may update it. A missing source colour is copied as 0.
BGRColorSet::BGRColorSet(BGROwner owner, BGRCanvas* canvas, BGRColorSet& s)
    : BGRColorSet(owner, canvas, s.color ? s.color->Value() : 0, s.bkColor ? s.bkColor->Value() : 0,
                  s.shadeColor ? s.shadeColor->Value() : 0, s.fill) {}

BGRColorSet::~BGRColorSet() {
  bgrDelete(color);
  bgrDelete(bkColor);
  bgrDelete(shadeColor);
}

std::int32_t BGRColorSet::SetFill(std::int32_t pattern) {
  if (pattern == fill) return 1;
  for (BGRColor* c : {color, bkColor, shadeColor})
    if (c) c->SetFill(pattern);
  fill = pattern;
  return 0;
}

// Setting each colour to its own stored value resolves it again and drops cached objects only
// where the system colour has changed. The second call brings a colour whose fill differs back to
// the set's fill.
void BGRColorSet::Refresh() {
  for (BGRColor* c : {color, bkColor, shadeColor})
    if (c) {
      c->SetValue(c->value);
      c->SetFill(fill);
    }
}

void BGRColorSet::Assign(BGRColorSet& s) {
  if (color && s.color) color->SetValue(s.color->Value());
  if (bkColor && s.bkColor) bkColor->SetValue(s.bkColor->Value());
  if (shadeColor && s.shadeColor) shadeColor->SetValue(s.shadeColor->Value());
  SetFill(s.fill);
}

// ---------------------------------------------------------------- elements

BGRPartObject::~BGRPartObject() {
  while (shapes) bgrDelete(shapes);
  // Runs from the end so that a removal does not shift entries still to be checked.
  if (registeredIn && registeredIn->parts)
    for (std::int32_t i = registeredIn->parts->Count(); i >= 1; --i)
      if (registeredIn->parts->Get(i) == this) registeredIn->parts->Remove(i);
  if (element) element->RemoveDependant(this);
}

BGRElement::BGRElement(BGROwner owner, BGRColorSet* parent)
    : BGRObject(owner), canvas(parent ? parent->owner : nullptr), style(parent) {}

BGRElement::BGRElement(BGROwner owner, const BGRElement& other) : BGRObject(owner) {
  if (other.ownsStyle && other.style) {
    style = bgrNew<BGRColorSet>(owner, other.style->owner, *other.style);
    ownsStyle = style != nullptr;
  } else {
    style = other.style;
  }
  canvas = style ? style->owner : nullptr;
}

// A style the template borrowed is not taken over, because its cached objects belong to the canvas
// of the template's graph. Without a target, such an element ends up with no style.
BGRElement::BGRElement(BGROwner owner, const BGRElement& templ, BGRColorSet* target) : BGRObject(owner) {
  if (templ.ownsStyle && templ.style) {
    style = bgrNew<BGRColorSet>(owner, target ? target->owner : nullptr, *templ.style);
    ownsStyle = style != nullptr;
  } else {
    style = target;
  }
  canvas = style ? style->owner : nullptr;
}

BGRElement::~BGRElement() {
  if (release) Release();
}

bool BGRElement::MakeOwnStyle(BGRColorSet* source) {
  if (!source) return false;
  if (!ownsStyle || !style) {
    BGRColorSet* own = bgrNew<BGRColorSet>(Owner(), source->owner, *source);
    // A set that lacks one of its colours is discarded, and the element keeps the style it had.
    if (!own || !own->ok()) {
      bgrDelete(own);
      return false;
    }
    style = own;
    ownsStyle = true;
    canvas = own->owner;
    return true;
  }
  // Assigning a set to itself would change nothing, so it is skipped and still counts as success.
  if (source != style) style->Assign(*source);
  return true;
}

void BGRElement::Release() {
  if (ownsStyle) bgrDelete(style);
  style = nullptr;
  ownsStyle = false;
  while (dependants) {
    BGRPartObject* first = dependants;
    bgrDelete(first);
    // A part that did not take itself off is unlinked here.
    if (dependants == first) dependants = first->nextDependant;
  }
}

// The walk ends at the last link, so an empty list needs no special case. A part has a single next
// pointer, so it must not be on another element's list when it is added.
std::int32_t BGRElement::AddDependant(BGRPartObject* part) {
  if (!part) return -1;
  BGRPartObject** at = &dependants;
  for (; *at; at = &(*at)->nextDependant)
    if (*at == part) return 1;
  *at = part;
  part->nextDependant = nullptr;
  part->element = this;
  return 0;
}

// Works on the links rather than the nodes, so removing the first part is no special case.
// Clearing element keeps the part's destructor from coming back here.
std::int32_t BGRElement::RemoveDependant(BGRPartObject* part) {
  for (BGRPartObject** at = &dependants; *at; at = &(*at)->nextDependant) {
    if (*at == part) {
      *at = part->nextDependant;
      part->nextDependant = nullptr;
      part->element = nullptr;
      return 0;
    }
  }
  return 1;
}

namespace {
BGRColor* pick(BGRColorSet* s, BGRWhichColor which) {
  if (!s) return nullptr;
  return which == BGR_COLOR ? s->color : which == BGR_BKCOLOR ? s->bkColor : which == BGR_SHADECOLOR ? s->shadeColor : nullptr;
}
}  // namespace

std::uint32_t BGRElement::GetColor(BGRWhichColor which) {
  BGRColor* c = pick(style, which);
  return c ? c->Value() : 0;
}

std::int32_t BGRElement::SetColor(BGRWhichColor which, std::uint32_t value) {
  if (!style || !pick(style, which)) return -1;
  if (!ownsStyle && !MakeOwnStyle(style)) return -1;
  // The colour is looked up again because MakeOwnStyle may have replaced the style. A borrowed
  // style is copied even when the value turns out equal and the result is 1.
  return pick(style, which)->SetValue(value);
}

std::int32_t BGRElement::SetFill(std::int32_t pattern) {
  if (!style) return -1;
  if (!ownsStyle && !MakeOwnStyle(style)) return -1;
  return style->SetFill(pattern);
}

// The canvas argument matters only when the style is created; an existing style stays on its own
// canvas. Success is 0 even if all the values were already stored.
std::int32_t BGRElement::SetStyle(BGRCanvas* owner, std::uint32_t color, std::uint32_t bkColor,
                                  std::uint32_t shadeColor, std::int32_t fill) {
  if (!style) {
    style = bgrNew<BGRColorSet>(Owner(), owner, color, bkColor, shadeColor, fill);
    if (!style || !style->ok()) {
      bgrDelete(style);
      style = nullptr;
      return -1;
    }
    ownsStyle = true;
    canvas = owner;
    return 0;
  }
  if (!ownsStyle && !MakeOwnStyle(style)) return -1;
  style->color->SetValue(color);
  style->bkColor->SetValue(bkColor);
  style->shadeColor->SetValue(shadeColor);
  style->SetFill(fill);
  return 0;
}
