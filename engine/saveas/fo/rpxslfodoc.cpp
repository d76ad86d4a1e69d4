/*
 * Walks a report with the absolute-position renderer and collects the XSL-FO text in a private
 * buffer, which is appended to the caller's only when the walk has succeeded. The file form builds
 * on the buffer form: it turns the result into one string, writes that as Unicode text and deletes
 * the file if the write falls short. Both return -1 on failure.
 */
#include "engine/saveas/fo/rpxslfodoc.h"

#include <string>

#include "base/textfile/textfile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "engine/saveas/fo/rpxslforender.h"
#include "engine/web/rphtmlsave.h"
#include "platform/file/file.h"

std::int32_t rpGenerateXSLFO(RPInstance* r, sh_stringbuffer* output) {
  if (!r || !r->report || !r->dataTable || !output || !rpRenderableAsPage(r)) return -1;
  const std::int32_t row = r->evaluationRow;
  // Page numbers and counts evaluate to the formatter's elements meanwhile.
  const std::uint32_t display = r->displayFlags;
  r->displayFlags |= RP_DISPLAY_XSLFO;
  sh_stringbuffer document{};
  std::int32_t result = 0;
  try {
    RPXSLFOAbsPositionRenderer renderer;
    RPRenderWalker(&renderer, r).Walk(&document, 0);
    if (renderer.failed || document.length == 0) result = -1;
  } catch (...) {
    // Memory for the text ran out: nothing is handed back.
    result = -1;
  }
  r->evaluationRow = row;
  // Only this one bit goes back to its earlier state: a caller that had set it keeps it, and
  // changes made to other display flags during the walk stay.
  r->displayFlags = (r->displayFlags & ~RP_DISPLAY_XSLFO) | (display & RP_DISPLAY_XSLFO);
  if (result == 0 && !sh_stringbuffer_appendbuffer(output, &document)) result = -1;
  sh_stringbuffer_delete(&document);
  return result;
}

std::int32_t rpSaveAsXSLFOFile(RPInstance* r, const char16_t* file) {
  if (!r || !file || !file[0]) return -1;
  sh_stringbuffer document{};
  if (rpGenerateXSLFO(r, &document) != 0) {
    sh_stringbuffer_delete(&document);
    return -1;
  }
  // The whole text is in memory: the renderer refuses a document that is not.
  const std::u16string text = document.spillFile ? std::u16string() : rpBufferText(&document);
  sh_stringbuffer_delete(&document);
  // A spilled buffer also arrives here as an empty string. Leaving before create_file matters,
  // because CREATE_ALWAYS would empty a file that already exists under this name.
  if (text.empty()) return -1;
  const kvp::HFILE f = kvp::file::create_file(file, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return -1;
  std::int32_t written = 0;
  const std::int32_t ok = osTextFileWrite32(r->storage, f, text.c_str(), static_cast<std::int32_t>(text.size()),
                                            &written, 0, OS_TEXT_UNICODE);
  const bool closed = kvp::file::close_handle(f);
  if (!ok || !closed || written != static_cast<std::int32_t>(text.size())) {
    kvp::file::delete_file(file);
    return -1;
  }
  return r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY);
}
