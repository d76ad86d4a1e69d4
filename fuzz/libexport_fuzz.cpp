// Export text of library entries: the bytes as the text of an entry's
// hexadecimal section, written into a library entry. A section that is
// taken must give back a section that is taken again into the same bytes;
// the escapes of special characters undo themselves on any text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/libexport/libexport.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\export.kvd";

std::vector<std::uint8_t> entry_bytes(LmiLibrary* lib, const char16_t* name) {
  std::vector<std::uint8_t> bytes;
  if (LMI_OpenEntry(lib, name, LMI_MODE_READ, nullptr) != 0) kvfuzz::broken("a written entry does not open");
  std::uint8_t chunk[4096];
  for (std::int32_t n; (n = LMI_ReadEntry(lib, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  LMI_CloseEntry(lib);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  kvfuzz::drive();
  const std::u16string text = kvfuzz::text_of(data, size);
  kvstg_context* ctx = kvstg_begin(0);
  static const bool made = LMI_CreateLibrary(ctx, kLibrary, u"") == 0;
  if (!made) kvfuzz::broken("the scratch library cannot be made");

  // Escapes: decrypting any text is safe, and encrypting then decrypting
  // gives the text back.
  if (char16_t* plain = LMI_DecryptSpecialChars(ctx, text.c_str())) kvstg_fee(ctx, plain);
  if (char16_t* coded = LMI_EncryptSpecialChars(ctx, text.c_str())) {
    char16_t* back = LMI_DecryptSpecialChars(ctx, coded);
    if (!back || std::u16string(back) != text) kvfuzz::broken("special characters do not survive their escapes");
    kvstg_fee(ctx, back);
    kvstg_fee(ctx, coded);
  }

  LmiLibrary* lib = LMI_OpenLibrary(ctx, kLibrary, LMI_MODE_READWRITE, 0);
  if (!lib) kvfuzz::broken("the scratch library does not open");
  if (LMI_EntryFromHexAscii(lib, u"a.bin", text.c_str(), static_cast<std::uint32_t>(text.size())) == 0) {
    const std::vector<std::uint8_t> first = entry_bytes(lib, u"a.bin");
    char16_t* hex = nullptr;
    std::uint32_t length = 0;
    if (LMI_GetHexAsciiForEntry(lib, u"a.bin", ctx, &hex, &length) != 0 || !hex)
      kvfuzz::broken("a written entry has no export text");
    if (LMI_EntryFromHexAscii(lib, u"b.bin", hex, length) != 0) kvfuzz::broken("written export text is refused");
    kvstg_fee(ctx, hex);
    if (entry_bytes(lib, u"b.bin") != first) kvfuzz::broken("export text reads back different bytes");
  }
  LMI_CloseLibrary(lib);
  kvstg_end(ctx);
  return 0;
}
