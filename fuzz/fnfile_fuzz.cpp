// Script files read by the file functions: the bytes as a file, opened in
// the mode and encoding of the first byte (the encoding detected or given),
// read line by line, block by block or whole until the end; every read must
// end (a guard counts the reads) and move the file forward.
#include <cstdint>
#include <vector>

#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnfile.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"
#include "vm/window/fntask.h"

namespace {

// One handler call with its arguments; the result slot's integer.
std::int64_t call(ob_this* s, std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE>& args) {
  ot_set_arglist(s, args.data(), nullptr);
  h(s, static_cast<std::uint32_t>(args.size()));
  const OT_EXPR_SLOT* r = kvvm::ot::return_slot(s);
  return static_cast<std::int32_t>(r->node.value);
}

OT_DATA_NODE integer(std::int32_t v) { return {static_cast<std::uint16_t>(v), 0x0500, OT_INTEGER}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvfuzz::answer_boxes();
  const std::u16string path = kvfuzz::put_file("in.txt", data + 1, size - 1);
  const std::int32_t mode = data[0] % 3;
  const bool given = data[0] & 0x80;
  const std::int32_t encoding = (data[0] >> 2) % 4;
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  if (!s) kvfuzz::broken("no object manager context");
  FnTaskState task{};
  task.storage = storage;
  s->windowState = &task;
  kvvm::ot::push_call_record(s, nullptr);

  std::vector<OT_DATA_NODE> open{{reinterpret_cast<std::uintptr_t>(path.c_str()), 0x0C00, OT_STRING}, integer(mode),
                                 integer(0), integer(3), integer(0)};
  if (given) open.push_back(integer(encoding));
  const std::int64_t f = call(s, fnFileOpen, open);
  if (static_cast<std::int16_t>(f) > 0) {
    const bool text = mode != 1 || (data[0] & 0x40);
    const bool extended = mode == 2 || (data[0] & 0x20);
    for (std::size_t guard = 0;; ++guard) {
      if (guard > size + 4) kvfuzz::broken("reading never ends");
      OT_DATA_NODE variable = text ? OT_DATA_NODE{ot_word(kvvm::ot::dup_string(s, u"")), 0x0D00, OT_STRING}
                                   : OT_DATA_NODE{ot_word(kvvm::ot::alloc_blob(s, 0)), 0x0D00, OT_BLOB};
      std::vector<OT_DATA_NODE> args{integer(static_cast<std::int32_t>(f)), variable};
      const std::int64_t n = call(s, extended ? fnFileReadEx : fnFileRead, args);
      ot_free_val_ptr(s, &args[1]);
      const std::int64_t got = extended ? n : static_cast<std::int16_t>(n);
      if (got < 0) break;
    }
  }
  FN_FileCloseAll(s);
  if (task.fileNumbers) kvstg_fee(storage, task.fileNumbers);
  s->windowState = nullptr;
  kvvm::ot::pop_call_record(s);
  ob_mgr_terminate(s);
  kvstg_end(storage);
  return 0;
}
