// Trace files: the bytes as a file, read by the trace-file reader (its
// header, its group and library tables, every record and its describe text)
// and listed by the text dump. Every record takes at least two bytes of the
// file, and the tables cannot hold more entries than the file has bytes.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vm/trace/trreader.h"
#include "vm/trace/trwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvvm::trace;
  kvfuzz::answer_boxes();
  const std::u16string path = kvfuzz::put_file("in.trc", data, size);
  TraceFile f;
  const std::int32_t opened = f.open(path.c_str());
  if (opened == kSuccess) {
    if (f.groups().size() > size || f.libraries().size() > size) kvfuzz::broken("more table entries than bytes");
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t records = 0;
      while (const auto a = f.read_activity()) {
        if (++records > size / 2) kvfuzz::broken("more records than the file can hold");
        (void)f.describe(*a);
      }
      if (f.reset() != kSuccess) kvfuzz::broken("an open reader does not go back to its first record");
    }
    f.close();
  } else if (opened != kFileInvalidFormatError) {
    kvfuzz::broken("a file that opens is refused with another result than 11");
  }
  const std::u16string dump = kvfuzz::put_file("out.txt", nullptr, 0);
  const std::int32_t dumped = ob_dump_trace(nullptr, path.c_str(), dump.c_str());
  if (dumped != kSuccess && dumped != kFileReadError) kvfuzz::broken("the dump fails otherwise than on reading");
  return 0;
}
