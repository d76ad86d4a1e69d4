#pragma once
// Styles of graph elements: three colours and a fill pattern, colours that
// may name a system colour (resolved on every read), the cached pens and
// brushes that a graph's canvas shares among equal colours, monochrome
// brushes, the default colour cycle, and the styled element that owns or
// borrows a style.
//
// Colour values: RGB in the low 24 bits (red lowest), flags in the top byte,
// tested in this order: bit 31 desktop, 25 window text, 28 application
// workspace, 30 window background, 26 button face, 27 the system colour of
// the low 16 bits; bit 29 is transparent (no fill) and is never resolved.
// Resolving replaces the low 24 bits and keeps the whole top byte.
#include <cstdint>

#include "engine/graph/bgrobject.h"
#include "engine/graph/bgrview.h"
#include "platform/gdi/types.h"

inline constexpr std::uint32_t BGR_TRANSPARENT = 0x20000000;

// A colour value with its system colour read now.
std::uint32_t bgrResolveColor(std::uint32_t value);
// The default colour of series (or pie item) n: entry n mod 14 of the cycle.
std::uint32_t bgrCycleColor(std::int32_t n);
// Each RGB component halved, the flags kept.
std::uint32_t bgrShadeColor(std::uint32_t value);
// The hatch (1 to 6) that stands for a colour in monochrome output.
std::int32_t bgrDitherPattern(std::uint32_t value);
// A line type of a pen style and width; styles 5, 88 and 99 stay as they are.
std::int32_t bgrLineType(std::int32_t style, std::int32_t width);

class BGRCanvas;
class BGRGraph;

// A cached GDI object: a counted node of the canvas's brush or pen list with
// its key; the handle is deleted with the last reference.
class BGRBrushNode : public BGRListNode {
 public:
  BGRBrushNode(BGROwner owner, std::uint32_t color, std::int32_t hatch);
  ~BGRBrushNode() override;
  std::uint32_t color;
  std::int32_t hatch;
  kvp::HBRUSH handle;
};

class BGRPenNode : public BGRListNode {
 public:
  BGRPenNode(BGROwner owner, std::uint32_t color, std::int32_t lineType);
  ~BGRPenNode() override;
  std::uint32_t color;
  std::int32_t lineType;
  kvp::HPEN handle;
};

// A symbol bitmap loaded from the engine's resources by name, shared by the
// series and items that show it; the handle is deleted with the last
// reference.
class BGRSymbolBitmap : public BGRListNode {
 public:
  BGRSymbolBitmap(BGROwner owner, const char16_t* name);
  ~BGRSymbolBitmap() override;
  char16_t name[32] = {};
  kvp::HBITMAP handle;  // one bit a pixel: 0 the symbol, 1 around it
  std::int32_t width = 0, height = 0;
};

// What a graph's canvas keeps for drawing: the shared brushes, pens and
// symbol bitmaps, and whether its device is monochrome.
class BGRCanvas : public BGRObject {
 public:
  explicit BGRCanvas(BGROwner owner) : BGRObject(owner) {}
  ~BGRCanvas() override;
  // A node for the key with one more reference (a new one when none has it);
  // none when it could not be made.
  BGRBrushNode* Brush(std::uint32_t color, std::int32_t hatch);
  BGRPenNode* Pen(std::uint32_t color, std::int32_t lineType);
  // The bitmap of a resource name with one more reference; none when it
  // cannot be loaded.
  BGRSymbolBitmap* Symbol(const char16_t* name);
  // The cached objects alive now.
  std::int32_t CachedObjects() const;

  bool monochrome = false;
  BGRListNode* brushes = nullptr;
  BGRListNode* pens = nullptr;
  BGRListNode* bitmaps = nullptr;
  // What a paint registers (engine/graph/bgrcanvas.h): vertices, the
  // shapes of the parts, the flat and depth-ordered paint lists, the state
  // (0 idle, 1 paint, 2 order, 3 rebuild; 4 at creation) and the view.
  BGRGraph* graph = nullptr;
  kvp::HDC attrDc = nullptr;  // of the drawing in progress
  kvp::HDC drawDc = nullptr;
  BGRPtrArray* parts = nullptr;  // the drawn parts registered, in order
  BGRListNode* vertices = nullptr;
  BGRListNode* shapes = nullptr;
  BGRListNode* flatList = nullptr;
  BGRListNode* depthList = nullptr;
  std::int32_t state = 4;
  bool notPie = true;
  BGRViewTransform view;
};

// One colour of a style with its cached drawing objects.
class BGRColor : public BGRObject {
 public:
  BGRColor(BGROwner owner, BGRCanvas* canvas, std::uint32_t value, std::int32_t fill);
  ~BGRColor() override;

  // The value resolved; a change is stored and drops the cached objects.
  std::uint32_t Value();
  // Stores a value (resolved first): 1 when it is the stored one, else 0.
  std::int32_t SetValue(std::uint32_t value);
  std::int32_t SetFill(std::int32_t fill);
  // The null brush for a transparent colour (the second build: the brush
  // of its colour), else the shared solid (or hatched) brush of the colour;
  // the monochrome brush of the colour.
  kvp::HBRUSH SolidBrush();
  kvp::HBRUSH MonochromeBrush();
  // The pen of a line type in this colour (black for monochrome output).
  kvp::HPEN Pen(std::int32_t lineType, bool monochrome = false);
  void DropCached();

  std::uint32_t value;
  std::int32_t fill;
  BGRBrushNode* solid = nullptr;
  BGRBrushNode* mono = nullptr;
  BGRPtrArray* pens = nullptr;
  BGRPtrArray* monoPens = nullptr;
  BGRCanvas* canvas;
};

// The style: foreground, background and shade colours and a fill pattern
// (0 solid, n the hatch n - 1), owned by a canvas.
class BGRColorSet : public BGRObject {
 public:
  BGRColorSet(BGROwner owner, BGRCanvas* canvas, std::uint32_t color, std::uint32_t bkColor, std::uint32_t shadeColor,
              std::int32_t fill);
  // A copy for another canvas: the resolved colours and the fill.
  BGRColorSet(BGROwner owner, BGRCanvas* canvas, BGRColorSet& source);
  ~BGRColorSet() override;
  // 1 when unchanged, else the fill of the three colours and the set; 0.
  std::int32_t SetFill(std::int32_t pattern);
  // Writes the resolved colours and the fill again.
  void Refresh();
  // Copies another set's resolved colours and fill into this one.
  void Assign(BGRColorSet& source);
  bool ok() const { return color && bkColor && shadeColor; }

  BGRColor* color;
  BGRColor* bkColor;
  BGRColor* shadeColor;
  std::int32_t fill;
  BGRCanvas* owner;
};

class BGRElement;
class BGRShape;

// What is drawn for an element: listed among its dependants and taken off
// the list when destroyed.
class BGRPartObject : public BGRObject {
 public:
  explicit BGRPartObject(BGROwner owner) : BGRObject(owner) {}
  ~BGRPartObject() override;
  // Makes its shapes again (drawn parts); nothing here.
  virtual std::int32_t Rebuild() { return 0; }
  // The canvas whose part list holds it, or none.
  BGRCanvas* registeredIn = nullptr;
  BGRElement* element = nullptr;
  BGRPartObject* nextDependant = nullptr;
  BGRShape* shapes = nullptr;  // the first of the shapes it made
};

// Which colour of a style: 0 Color, 1 BkColor, 2 ShadeColor.
enum BGRWhichColor : std::int32_t { BGR_COLOR = 0, BGR_BKCOLOR = 1, BGR_SHADECOLOR = 2 };

// The styled element: a style of its own or one borrowed from a parent (an
// element never changes a borrowed style: it copies it first), and the
// parts drawn for it.
class BGRElement : public BGRObject {
 public:
  explicit BGRElement(BGROwner owner) : BGRObject(owner) {}
  BGRElement(BGROwner owner, BGRColorSet* parentStyle);
  BGRElement(BGROwner owner, const BGRElement& other);
  // From a template for another graph: a copy of the template's own style
  // on the target's canvas, else the target style borrowed.
  BGRElement(BGROwner owner, const BGRElement& templ, BGRColorSet* target);
  ~BGRElement() override;

  // Copy-on-write: a style of its own with the source's colours and fill.
  bool MakeOwnStyle(BGRColorSet* source);
  // Deletes an owned style, clears the style, destroys the dependants.
  void Release();
  // 1 when already listed, else appended and 0.
  std::int32_t AddDependant(BGRPartObject* part);
  // 1 when not listed, else unlinked and 0.
  std::int32_t RemoveDependant(BGRPartObject* part);

  // The clicked-object code of the element (0 the graph itself).
  virtual std::int32_t ClickedKind() const { return 0; }

  // A colour resolved (0 without style); setters -1 without style, 1 for
  // the stored value, 0 when changed.
  std::uint32_t GetColor(BGRWhichColor which);
  std::int32_t SetColor(BGRWhichColor which, std::uint32_t value);
  std::int32_t SetFill(std::int32_t pattern);
  // Creates the style when there is none, else writes the four values.
  std::int32_t SetStyle(BGRCanvas* canvas, std::uint32_t color, std::uint32_t bkColor, std::uint32_t shadeColor,
                        std::int32_t fill);

  BGRCanvas* canvas = nullptr;
  BGRColorSet* style = nullptr;
  BGRPartObject* dependants = nullptr;
  bool ownsStyle = false;
  bool release = true;
};
