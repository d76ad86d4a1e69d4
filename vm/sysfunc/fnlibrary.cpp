// The library list of a running application: SetLibraryList,
// GetLibraryList and AddToLibraryList.
#include "vm/sysfunc/fnlibrary.h"

#include <string>
#include <vector>

#include "base/libsession/libsession.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

bool trailing_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000 || c == 0xA0; }

// The names of a comma-separated list: leading blanks and trailing white
// space dropped, empty pieces skipped; as many as the text holds.
std::vector<std::u16string> list_names(std::u16string_view text) {
  std::vector<std::u16string> names;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(u',', at);
    if (comma == std::u16string_view::npos) comma = text.size();
    std::u16string_view piece = text.substr(at, comma - at);
    while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
    while (!piece.empty() && trailing_blank(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) names.emplace_back(piece);
    at = comma + 1;
  }
  return names;
}

std::vector<const char16_t*> pointers(const std::vector<std::u16string>& names) {
  std::vector<const char16_t*> out;
  out.reserve(names.size());
  for (const std::u16string& n : names) out.push_back(n.c_str());
  return out;
}

// The application's executable in the system's form.
std::u16string executable_of(ob_this* s) {
  const FnTaskState* task = kvvm::fn::task_state(s);
  const std::u16string host = task && task->exeInstance ? kvp::kernel::module_path(task->exeInstance)
                                                        : kvp::kernel::executable_path();
  return kvp::file::from_host_path(kvp::text::to_utf8(host)).value_or(host);
}

std::int32_t int_result(ob_this* s, std::int32_t v) {
  return_int(s, v);
  return 1;
}

}  // namespace

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

// SetLibraryList(list): the executable, then the names of the list.
std::int32_t fnSetLibraryList(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"SetLibraryList")) return 0;
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  if (ob_get_mode(s) != OB_MODE_RUNTIME) return int_result(s, -1);
  std::vector<std::u16string> names{executable_of(s)};
  for (std::u16string& n : list_names(view(text))) names.push_back(std::move(n));
  const std::vector<const char16_t*> list = pointers(names);
  const auto count = static_cast<std::uint32_t>(list.size());
  const std::int32_t valid = ob_validate_liblist(s, list.data(), count);
  if (valid <= 0) return int_result(s, valid);
  return int_result(s, ob_set_liblist(s, list.data(), count, 0));
}

std::int32_t fnGetLibraryList(ob_this* s, std::uint32_t) {
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(s, &count);
  std::u16string joined;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i) joined += u',';
    joined += view(names[i]);
  }
  if (names) ob_free_memory(s, names);
  return_text(s, joined);
  return 1;
}

// AddToLibraryList(list): names not yet in the list are appended.
std::int32_t fnAddToLibraryList(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"AddToLibraryList ")) return 0;
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  std::int32_t result = -1;
  if (ob_get_mode(s) == OB_MODE_RUNTIME) {
    const std::vector<std::u16string> names = list_names(view(text));
    const std::vector<const char16_t*> list = pointers(names);
    result = list.empty() ? -2 : ob_add_liblist(s, list.data(), static_cast<std::uint32_t>(list.size())) == 1 ? 1 : -2;
  }
  return_int(s, result);
  LMI_SynchronizeLibraryList(s);
  return 1;
}

}  // extern "C"
