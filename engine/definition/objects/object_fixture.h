#pragma once
// Test support for the object classes: a request context with tokens over a
// compiled report, a recording screen (fixed-advance font, regions and
// repaints as records) and recording engine services (dependencies,
// refreshes, the object list, evaluation rows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"

namespace objtest {

// Describe of one attribute: the answer, or "!" when it failed.
inline std::string Describe(RPObject* object, RPInstance* r, const char16_t* path) {
  Req q(r);
  return object->Describe(&q.req, path) == 0 ? Ascii(q.Answer()) : "!";
}

// A screen of 800 x 600 pixels whose font advances 10 pixels a character
// and is 20 pixels high; its regions are numbers that it records.
class FakeScreen : public RPScreen {
 public:
  struct Region {
    std::int32_t left, top, right, bottom;
    bool deleted;
  };

  FakeScreen() : previous_(rpSetScreen(this)) {}
  ~FakeScreen() override { rpSetScreen(previous_); }

  RPPaneGeometry PaneGeometry(RPInstance*) override { return geometry; }
  void Invalidate(RPInstance*, const kvp::gdi::Rect* rect) override {
    invalidated.push_back(rect ? *rect : kvp::gdi::Rect{-1, -1, -1, -1});
  }
  // The rich-text control: three parts with their texts, and settings.
  std::intptr_t SendControl(RPInstance*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
    messages.push_back(message);
    switch (message) {
      case RP_RTE_HEADER: part = 1; return 0;
      case RP_RTE_FOOTER: part = 2; return 0;
      case RP_RTE_BODY: part = 0; return 0;
      case RP_RTE_GETLENGTH: return static_cast<std::intptr_t>(parts[part].size());
      case RP_RTE_GETTEXT: {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        for (char16_t ch : parts[part]) *out++ = ch;
        return static_cast<std::intptr_t>(parts[part].size());
      }
      case RP_RTE_SETTEXT:
        setPart = wParam;
        setText = reinterpret_cast<const char16_t*>(lParam);
        return 1;
      case RP_RTE_SETTING: return wParam == 3086 || wParam == 3082 ? (wParam == 3082 ? 255 : 1) : 0;
      default: return 0;
    }
  }
  std::u16string parts[3];  // body, header, footer
  std::uintptr_t setPart = 99;
  std::u16string setText;
  int part = 0;
  void* CreateRectRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override {
    regions.push_back(Region{left, top, right, bottom, false});
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(regions.size()));
  }
  void DeleteRegion(void* region) override {
    const auto n = reinterpret_cast<std::intptr_t>(region);
    if (n > 0 && n <= static_cast<std::intptr_t>(regions.size())) regions[n - 1].deleted = true;
  }
  std::int32_t FrameWidth() override { return 4; }
  std::int32_t MeasureTextHeight(RPInstance*, const RPFontRecord*, const char16_t* text, std::int32_t width,
                                 std::uint32_t format, std::int32_t spacing) override {
    formats.push_back(format);
    const std::int32_t perLine = width >= 10 ? width / 10 : 1;
    const auto n = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text));
    return ((n + perLine - 1) / perLine) * 20 + spacing;
  }
  std::int32_t MeasureTextWidth(RPInstance*, const RPFontRecord*, const char16_t* text) override {
    return static_cast<std::int32_t>(std::char_traits<char16_t>::length(text)) * 10;
  }

  RPPaneGeometry geometry{800, 600, 0, 0, false};
  std::vector<kvp::gdi::Rect> invalidated;
  std::vector<std::uint32_t> messages;
  std::vector<Region> regions;
  std::vector<std::uint32_t> formats;

 private:
  RPScreen* previous_;
};

// Engine services that record what the objects ask of the report.
class RecordingServices : public RPEngineServices {
 public:
  RecordingServices() : previous_(rpSetEngineServices(this)) {}
  ~RecordingServices() override { rpSetEngineServices(previous_); }

  void UnregisterDependencies(RPInstance*, RPObjectDef* d) override { log.push_back("unregister " + Name(d)); }
  void RegisterDependencies(RPInstance*, RPObjectDef* d) override { log.push_back("register " + Name(d)); }
  void RefreshGob(RPInstance*, RPObjectDef* d) override { log.push_back("refresh " + Name(d)); }
  void BindObject(RPInstance*, RPObjectDef* d) override { log.push_back("bind " + Name(d)); }
  void ObjectListChanged(RPInstance*) override { log.push_back("object list changed"); }
  bool LastRowBottom(RPInstance*, std::int32_t* y) override {
    if (rowBottom < -1000000) return false;
    *y = rowBottom;
    return true;
  }

  static std::string Name(const RPObjectDef* d) { return d && d->name ? Ascii(d->name) : "?"; }

  std::vector<std::string> log;
  std::int32_t rowBottom = -2000000;  // no row

 private:
  RPEngineServices* previous_;
};

}  // namespace objtest
