// A graph's data saved through the shared library's file-type writers.
#include "engine/graph/bgrfile.h"

#include <algorithm>
#include <string>

#include "base/contracts/values.h"
#include "base/heap/kvheap.h"
#include "base/saveas/replacedfile.h"
#include "base/saveas/saveas.h"
#include "engine/graph/bgrgraph.h"

namespace {

using I32 = std::int32_t;

// The writers' value kinds are the graph's data types (String otherwise).
std::uint8_t save_kind(I32 dataType) {
  return dataType >= BGR_NUMBER && dataType <= BGR_TIME ? static_cast<std::uint8_t>(dataType)
                                                        : static_cast<std::uint8_t>(OS_SAVE_TEXT);
}

const char16_t* text_of(BGRStringValue* v, const char16_t* otherwise = u"") {
  const char16_t* t = nullptr;
  return v && v->GetText(&t) == 0 && t ? t : otherwise;
}

// One cell of a value by its column's kind.
bool write_value(OS_FILETYPE* w, OS_SAVE* save, BGRValue* v, std::uint8_t kind) {
  if (!v) return false;
  if (kind == OS_SAVE_NUMBER) {
    double d = 0;
    v->GetNumber(&d);
    return w->ops->Value(w, save, &d) == 1;
  }
  if (kind != OS_SAVE_TEXT) {
    SHTime t{};
    v->GetDateTime(&t);
    return w->ops->Value(w, save, &t) == 1;
  }
  char16_t text[256] = {};
  std::int32_t length = 0;
  v->Format(text, 256, &length);
  return w->ops->Value(w, save, text) == 1;
}

}  // namespace

I32 bgrSaveAs(BGRGraph* g, const char16_t* file, I32 type, I32 flagged, I32 encoding) {
  if (!g) return -1;
  const I32 seriesCount = g->SeriesCount();
  I32 categoryCount = g->categories->Count();
  for (I32 i = 1; i <= seriesCount; ++i)
    if (BGRSeries* s = g->Series(i)) categoryCount = std::max(categoryCount, s->ItemCount());
  // The name as the save request holds it: 255 units at most.
  char16_t name[256] = {};
  if (file) std::copy_n(file, std::min<std::size_t>(std::char_traits<char16_t>::length(file), 255), name);
  bool headings = static_cast<std::int16_t>(flagged) < 0;
  if (type != OS_FILETYPE_CLIPBOARD && !name[0]) {
    // The user names the file, and may choose another type, the headings
    // and the encoding; a cancelled dialog saves nothing.
    BGRSaveRequest request{g->storage, g->pool, {}, type, headings ? 1 : 0, encoding};
    if (BGRSaveAsDialog(g->window, &request, 1500, 1501) != 0) return 1;
    std::copy_n(request.file, 255, name);
    type = request.type;
    headings = request.headers != 0;
    encoding = request.encoding;
  }
  // The rows go to a temporary file that replaces the target once they are
  // all written; the clipboard writer makes no file.
  RPReplacedFile replaced(type != OS_FILETYPE_CLIPBOARD && name[0] ? name : nullptr);
  if (replaced.Name() && !replaced.Writable()) return -1;
  OS_FILETYPE* w = CreateFileType(static_cast<std::uint32_t>(type));
  if (!w) return -1;
  std::uint32_t flags = headings ? OS_SAVE_HEADER : 0;
  if (type == OS_FILETYPE_TEXT || type == OS_FILETYPE_CSV || type == OS_FILETYPE_DIF || type == OS_FILETYPE_SQL)
    flags |= OS_SAVE_UNICODE;
  const char16_t* output = replaced.Name() ? replaced.Name() : name[0] ? name : nullptr;
  OS_SAVE* save = w->ops->Begin(w, g->storage, g->pool, output, categoryCount * seriesCount, 3, flags,
                                static_cast<std::uint32_t>(encoding));
  if (!save) {
    KvHeap_free(w);
    return -1;
  }
  std::size_t widest = 0;
  for (I32 i = 1; i <= seriesCount; ++i)
    if (BGRSeries* s = g->Series(i))
      widest = std::max(widest, std::char_traits<char16_t>::length(text_of(s->label, s->Name())));
  BGRAxis* category = g->axes[BGR_AXIS_CATEGORY];
  BGRAxis* value = g->axes[BGR_AXIS_VALUE];
  const std::uint8_t categoryKind = save_kind(category->dataType), valueKind = save_kind(value->dataType);
  bool ok = w->ops->Column(w, save, text_of(g->axes[BGR_AXIS_SERIES]->label), static_cast<I32>(widest) + 1,
                           OS_SAVE_TEXT) == 1 &&
            w->ops->Column(w, save, text_of(category->label), 255, categoryKind) == 1 &&
            w->ops->Column(w, save, text_of(value->label), 255, valueKind) == 1;
  const bool scatter = g->baseKind == BGR_KIND_SCATTER;
  for (I32 i = 1; ok && i <= seriesCount; ++i) {
    BGRSeries* s = g->Series(i);
    for (I32 j = 1; ok && s && j <= categoryCount; ++j) {
      BGRDataItem* item = s->Item(j);
      if (!item || item->isNull) continue;
      BGRValue* where = scatter ? item->x : g->categories->Get(j);
      ok = w->ops->Value(w, save, text_of(s->label, s->Name())) == 1 && write_value(w, save, where, categoryKind) &&
           write_value(w, save, item->y, valueKind);
    }
  }
  const bool ended = w->ops->End(w, save) == 1;
  KvHeap_free(w);
  return ok && ended && (!replaced.Name() || replaced.Replace()) ? 1 : -1;
}
