// Rows into a Rowpane from the clipboard, a file or a string, and its rows
// out to a file: the argument forms, the optional leading import type, the
// import block, the script's save-as types and encodings in the engine's
// numbers, and the delimiters of the text exports.
#include <cstdint>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

using Sem = IKV_RP_SemanticFunctions;

constexpr std::uint16_t kSaveAsType = 0x4059;
constexpr std::int32_t kNullImportType = -3;
constexpr std::uint16_t kNoImportFormat = 0x0080;

// The script's saveastype values 0 to 25 as the engine numbers them; 0 for
// the image types, which no Rowpane save can write yet.
constexpr std::int32_t kEngineTypes[26] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                           14, 15, 17, 18, 19, 20, 21, 0,  0,  0,  0,  22, 23};

enum class Source { Clipboard, String, File };

// The type of the next argument, left where it is.
const OT_DATA_NODE* peek_arg(ob_this* s, std::uint32_t remaining) {
  if (!remaining || !s->argList) return nullptr;
  return &static_cast<const OT_DATA_NODE*>(s->argList)[s->argNext];
}

bool is_import_type(const OT_DATA_NODE* r) {
  return r && (r->type == kSaveAsType || (r->type & 0xC000) == 0x8000);
}

// The block's flags: where the data comes from in the low byte, the format
// in the high byte; hasType false for the call without an import type.
std::uint16_t import_flags(Source from, bool hasType, std::int32_t type) {
  const std::uint16_t where = from == Source::Clipboard ? 0x01 : from == Source::String ? 0x02 : 0x08;
  if (!hasType) return from == Source::File ? 0x0004 : static_cast<std::uint16_t>(0x0100 | where);
  std::uint16_t format = 0;
  switch (type) {
    case 1: format = 0x01; break;   // text
    case 2: format = 0x08; break;   // csv
    case 15: format = 0x04; break;  // xml
    case 7:
    case 8: format = from == Source::File ? 0x02 : 0; break;  // dbase2, dbase3
    default: break;
  }
  return format ? static_cast<std::uint16_t>(format << 8 | where) : kNoImportFormat;
}

std::int32_t encoding_code(std::int32_t value) {
  switch (value) {
    case 1: return 8;
    case 2: return 4;
    case 3: return 9;
    default: return 2;
  }
}

// A delimiter argument where one was given and is not null; else the default.
const char16_t* text_or(ob_this* s, std::uint32_t argc, std::uint32_t position, const char16_t* fallback) {
  if (argc < position) return fallback;
  bool isNull = false;
  const char16_t* t = sf::string_arg(s, &isNull);
  return isNull || !t ? fallback : t;
}

std::int32_t import_rows(ob_this* s, std::uint32_t argc, Source from) {
  if (from == Source::File && refused(s, u"ImportFile")) return 0;
  RPImportRequest block{nullptr, 0, 1, -1, -1, -1, -1};
  std::uint32_t remaining = argc;
  bool hasType = false;
  std::int32_t type = 0;
  if (is_import_type(peek_arg(s, remaining))) {
    bool typeNull = false;
    type = word_arg(s, &typeNull);
    --remaining;
    if (typeNull) {
      set_long(s, kNullImportType);
      return 1;
    }
    hasType = true;
  }
  block.sourceKind = static_cast<std::int16_t>(import_flags(from, hasType, type));
  bool isNull = false;
  bool noBlock = false;
  if (from != Source::Clipboard && remaining) {
    bool textNull = false;
    block.source = sf::string_arg(s, &textNull);
    --remaining;
    if (from == Source::String) {
      isNull = textNull;
    } else {
      noBlock = !textNull && block.source && !block.source[0];
    }
  } else if (from == Source::String) {
    isNull = true;
  }
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t rangeNull = 0;
  if (!isNull) fnrpGetImportRange(s, e, static_cast<std::int32_t>(remaining), &block, &rangeNull);
  if (isNull || rangeNull) {
    set_long(s, 0, true);
    return 1;
  }
  std::int32_t code = -1;
  if (Sem* m = semantic(s, e)) m->ImportData(e, 0, noBlock ? nullptr : &block, &code);
  set_long(s, code);
  return 1;
}

// SaveAsAscii and SaveAsFormattedText: the file name, the encoding (the
// formatted text only; its null bit is not consulted), the three
// delimiters and the flag, each absent or null one at its default; -1
// without a file name or an engine, never null.
std::int32_t text_export(ob_this* s, std::uint32_t argc, const char16_t* name, bool formatted) {
  if (refused(s, name)) return 0;
  std::int32_t result = -1;
  if (argc > 0) {
    bool fileNull = false, ignored = false, flagNull = false;
    const char16_t* file = sf::string_arg(s, &fileNull);
    const std::int32_t encoding = formatted && argc > 1 ? word_arg(s, &ignored) : 1;
    const std::uint32_t first = formatted ? 3 : 2;  // the separator's position
    const char16_t* separator = text_or(s, argc, first, u"\t");
    const char16_t* quote = text_or(s, argc, first + 1, u"\"");
    const char16_t* lineEnd = text_or(s, argc, first + 2, u"\r\n");
    std::int32_t flag = argc > first + 2 ? word_arg(s, &flagNull) : 0;
    if (flagNull) flag = 0;
    Engine e = fnrpGetEngine(s, receiver(s));
    if (Sem* m = fileNull || !file ? nullptr : semantic(s, e)) {
      std::int32_t code = -1;
      if (formatted) m->SaveAsFormattedText(e, file, separator, quote, lineEnd, flag, encoding_code(encoding), &code);
      else m->SaveAsAscii(e, file, separator, quote, lineEnd, flag, &code);
      result = one_or_minus(code);
    }
  }
  set_int(s, result);
  return 1;
}

}  // namespace

extern "C" {

void fnrpGetImportRange(ob_this* s, Engine e, std::int32_t remaining, RPImportRequest* block, std::int32_t* isNull) {
  *isNull = e ? 0 : 1;
  if (!e) return;
  const std::int32_t count = remaining < 5 ? remaining : 5;
  for (std::int32_t i = 0; i < count; ++i) {
    bool null = false;
    std::int32_t columnNull = 0;
    switch (i) {
      case 0: block->firstRow = long_arg(s, &null); break;
      case 1: block->lastRow = long_arg(s, &null); break;
      case 2:
        block->firstColumn = fnrpGetColumnArg(s, e, &columnNull, 0);
        null = columnNull != 0;
        break;
      case 3: block->lastColumn = static_cast<std::int16_t>(int_arg(s, &null)); break;
      default: block->firstReportColumn = static_cast<std::int16_t>(int_arg(s, &null)); break;
    }
    if (null) {
      *isNull = 1;
      return;
    }
  }
}

std::int32_t fnImportClipboard(ob_this* s, std::uint32_t argc) { return import_rows(s, argc, Source::Clipboard); }
std::int32_t fnImportString(ob_this* s, std::uint32_t argc) { return import_rows(s, argc, Source::String); }
std::int32_t fnImportFile(ob_this* s, std::uint32_t argc) { return import_rows(s, argc, Source::File); }

std::int32_t fnSaveAs(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"SaveAs")) return 0;
  const char16_t* file = nullptr;
  std::int32_t type = 1, headings = 1, encoding = 0;
  bool isNull = false;
  if (argc > 0) {
    file = sf::string_arg(s, &isNull);
    type = word_arg(s, &isNull);
    headings = word_arg(s, &isNull);
    if (argc > 3) encoding = word_arg(s, &isNull);
  }
  if (isNull) {
    set_int(s, 0, true);
    return 1;
  }
  // The image types (20 to 23) have no Rowpane writer; the engine's numbers
  // 20 to 23 are other formats, so nothing is saved.
  std::int32_t number = type >= 0 && type <= 25 ? kEngineTypes[type] : type;
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = -1;
  if (Sem* m = number ? semantic(s, e) : nullptr) {
    std::int32_t code = -1;
    m->SaveAs(e, headings ? -number : number, file, encoding_code(encoding), &code);
    result = one_or_minus(code);
  }
  set_int(s, result);
  return 1;
}

std::int32_t fnSaveAsAscii(ob_this* s, std::uint32_t argc) {
  return text_export(s, argc, u"SaveAsAscii", false);
}

std::int32_t fnSaveAsFormattedText(ob_this* s, std::uint32_t argc) {
  return text_export(s, argc, u"SaveAsFormattedText", true);
}

}  // extern "C"
