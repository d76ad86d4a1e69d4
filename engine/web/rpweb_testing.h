#pragma once
// For the engine's tests of generated pages: a picture store of the web
// context that keeps what it is given (each object's name and the size of
// each DIB section it got) and puts every picture at
// "pictures/<name>.bmp"; an owner's hook that keeps what a page tells
// it (kind and text, in order); and the context a page's script starts from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/definition/rphtmlgenrecord.h"
#include "engine/web/rphtmlgen.h"
#include "platform/gdi/gdi.h"

struct RPTestPictureStore {
  std::vector<std::u16string> names;
  std::vector<std::pair<std::int32_t, std::int32_t>> sections;  // width, height of each DIB section
  // The store as the report's web context record holds it, with graphs
  // rendered; the record.
  RPHtmlGenRuntime* Install(RPInstance* instance) {
    RPHtmlGenRuntime* context = rpHtmlGenRecord(instance)->runtime;
    context->renderGraph = 1;
    context->pictureStore = &Keep;
    context->pictureStoreContext = this;
    return context;
  }
  static std::int32_t Keep(void* context, kvp::HBITMAP bitmap, const char16_t* name, std::int32_t, char16_t* buffer,
                           std::int32_t size) {
    auto* self = static_cast<RPTestPictureStore*>(context);
    self->names.emplace_back(name);
    kvp::gdi::DibSection section{};
    if (kvp::gdi::get_object(bitmap, sizeof section, &section) == static_cast<int>(sizeof section))
      self->sections.emplace_back(section.dsBm.bmWidth, std::abs(section.dsBm.bmHeight));
    const std::u16string address = u"pictures/" + std::u16string(name) + u".bmp";
    if (static_cast<std::int32_t>(address.size()) >= size) return 0;
    address.copy(buffer, address.size());
    buffer[address.size()] = 0;
    return 1;
  }
};

struct RPTestPageHook {
  std::vector<std::pair<std::int32_t, std::u16string>> calls;
  static void Hear(void* context, std::int32_t kind, const char16_t* text) {
    static_cast<RPTestPageHook*>(context)->calls.emplace_back(kind, text ? text : u"");
  }
  // The texts of one kind, in order.
  std::vector<std::u16string> Of(std::int32_t kind) const {
    std::vector<std::u16string> out;
    for (const auto& [k, text] : calls)
      if (k == kind) out.push_back(text);
    return out;
  }
};

// The context a page's script starts from: the text of the script string
// assigned to the client object's context, its escapes undone; empty when
// the page assigns none.
inline std::u16string rpTestPageContext(const std::u16string& page, const std::u16string& object) {
  const std::u16string head = object + u".context = \"";
  const std::size_t at = page.find(head);
  if (at == std::u16string::npos) return {};
  std::u16string out;
  for (std::size_t i = at + head.size(); i < page.size() && page[i] != u'"'; ++i) {
    if (page[i] == u'\\' && i + 1 < page.size()) ++i;
    out += page[i];
  }
  return out;
}
