// A style option string over a description of three columns, and the same
// bytes as a statement whose argument references get default values: the
// first byte chooses which.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "fuzz/fuzz_support.h"

namespace {

kvp::HDC no_dc() { return nullptr; }

struct Description {
  std::vector<unsigned char> block = std::vector<unsigned char>(sizeof(RPSyntaxDesc) + 2 * sizeof(RPSyntaxDescColumn));
  Description() {
    auto* d = reinterpret_cast<RPSyntaxDesc*>(block.data());
    const char16_t* names[] = {u"emp.id", u"name", u"amount"};
    const std::uint8_t types[] = {12, 1, 10};
    d->columnCount = 3;
    for (int i = 0; i < 3; ++i) {
      std::memcpy(d->columns[i].dbName, names[i], std::char_traits<char16_t>::length(names[i]) * 2);
      d->columns[i].type = types[i];
      d->columns[i].length = 10;
    }
  }
};

struct Arguments {
  std::vector<unsigned char> block = std::vector<unsigned char>(sizeof(RPSyntaxArgList) + sizeof(RPSyntaxArg));
  Arguments() {
    auto* a = reinterpret_cast<RPSyntaxArgList*>(block.data());
    a->count = a->used = 2;
    const char16_t* names[] = {u"id", u"who"};
    const std::int16_t types[] = {1, 3};
    for (int i = 0; i < 2; ++i) {
      unsigned char* e = reinterpret_cast<unsigned char*>(a->entries) + i * sizeof(RPSyntaxArg);
      std::memcpy(e + offsetof(RPSyntaxArg, name), names[i], std::char_traits<char16_t>::length(names[i]) * 2);
      std::memcpy(e + offsetof(RPSyntaxArg, type), &types[i], 2);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvfuzz::answer_boxes();
  static const bool screen = (rpSynSetScreenDC(no_dc), true);
  (void)screen;
  static Description description;
  static Arguments arguments;
  const std::u16string text = kvfuzz::text_of(data + 1, size - 1);
  kvstg_context* storage = kvstg_begin(0);
  if (data[0] & 1) {
    std::int16_t status = 0;
    char16_t* out = rpDefaultArgs(storage, text.c_str(), nullptr,
                                  reinterpret_cast<const RPSyntaxArgList*>(arguments.block.data()), &status);
    if (out) {
      if (status < -1 || status > 1) kvfuzz::broken("the status names no argument");
      rpDefaultArgsFree(storage, out);
    } else if (status != -2) {
      kvfuzz::broken("a refused text has another status");
    }
  } else {
    char16_t error[256];
    std::memset(error, 0xFF, sizeof error);
    char16_t* out = rpSyntaxFromDesc(storage, nullptr, reinterpret_cast<RPSyntaxDesc*>(description.block.data()),
                                     u"SELECT id, name, amount FROM emp", nullptr, text.c_str(), error);
    std::size_t n = 0;
    while (n < 256 && error[n]) ++n;
    if (n == 256) kvfuzz::broken("the error buffer is not terminated");
    if (out) kvstg_fee(storage, out);
  }
  kvstg_end(storage);
  return 0;
}
