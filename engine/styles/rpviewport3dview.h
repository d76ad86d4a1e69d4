#pragma once
// The three-dimensional page view of a report window: a row of pages, each
// one screenful of rows painted into a picture, handed to the outside
// chart library's viewport, which places, turns and lights them and
// renders the scene; the window shows the scene in place of the report,
// the page under the mouse can react, and a clicked page is brought to
// the focal position.
//
// Screens: screen k starts at k times the data height of a page (the rows
// that fit into it); screens before the report's start are blank pages.
#include <cstdint>

#include "engine/control/rpctrlwnd.h"
#include "engine/graph/bgr3d.h"

class RPViewport3D;

class RPViewport3DView final : public RPViewportPainter {
 public:
  RPViewport3DView(RPRowpane* report, RPRowpaneCtrl* control) : report(report), control(control) {}
  // The viewport destroyed and the picture freed.
  ~RPViewport3DView() override;
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  // Builds the pages when there is no viewport, renders the scene into the
  // composite picture when there is none, and copies it onto the window's
  // device context. Without the library only the background shows.
  void Paint(kvp::HDC dc) override;
  // A new page under the mouse drops the picture and repaints.
  void MouseMove(std::int32_t x, std::int32_t y) override;
  // A page other than the focal one moves the view by the difference.
  void Click(std::int32_t x, std::int32_t y) override;
  void Refresh() override { FreeComposite(); }
  void Resize() override;
  void Hold() override { hold = true; }

  RPRowpane* report;
  RPRowpaneCtrl* control;
  BGR3DHandle viewport = 0;
  // The composite picture (all none when there is none).
  kvp::HBITMAP composite = nullptr;
  kvp::HGDIOBJ replaced = nullptr;
  kvp::HDC compositeDC = nullptr;
  std::int32_t pageUnderMouse = 0;
  bool hold = false;
  // The scroll position of the first page (negative for leading blank
  // pages), the scroll position after the last page and the pages pushed
  // beyond the last one.
  std::int32_t firstScroll = 0;
  std::int32_t endScroll = 0;
  std::int32_t pushedBeyond = 0;

 private:
  // What the page layout changes, kept while pages are painted.
  struct Saved {
    std::int32_t scrollY, firstRow, lastRow;
    std::int32_t screen;  // the data height of a page
  };
  struct Picture {
    kvp::HDC dc = nullptr;
    kvp::HBITMAP bitmap = nullptr;
    kvp::HGDIOBJ replaced = nullptr;
    std::int32_t width = 0, height = 0;
  };
  void Build();
  void Scene();
  void Move(std::int32_t pages);
  void FreeComposite();
  void Invalidate();
  bool MakePicture(Picture* picture, std::int32_t width, std::int32_t height);
  void FreePicture(Picture* picture);
  Saved BeginPageLayout();
  void EndPageLayout(const Saved& saved);
  // Paints the screen that starts at a scroll position into the picture.
  void RenderScreen(Picture& picture, std::int32_t scroll);
  bool ReportEndsBefore(std::int32_t scroll);
  double Attribute(int expression, double absent);
  RPViewport3D* Part() const;

  // The screen at the focal position, counted from the report's start
  // (known once the pages were first built), and the pages the library
  // holds.
  std::int32_t currentScreen = 0;
  bool placed = false;
  std::int32_t pages = 0;
};

// Makes the page view the report windows' (the library's entry does).
void rpInstallViewport3DView();
