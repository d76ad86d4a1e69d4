// A stand-in for the script compiler library: exports its entry
// points, each of which but the reserved-word test records its call (name and arguments) in a log that
// the tests read through stand_in_log. Its scanner splits a text into blocks
// by their opening and closing lines.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vm/objmgr/obscanner.h"

namespace {

std::string& log() {
  static std::string text;
  return text;
}

void note(const char* name, std::intptr_t a = 0, std::intptr_t b = 0) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %ld %ld\n", name, static_cast<long>(a), static_cast<long>(b));
  log() += line;
}

}  // namespace

#define STAND_IN extern "C" __attribute__((visibility("default")))
using Pv = std::intptr_t;

STAND_IN const char* stand_in_log() { return log().c_str(); }
STAND_IN void stand_in_clear() { log().clear(); }

STAND_IN void _cm_compiler_error(void*, std::int32_t number, const char16_t*) { note("_cm_compiler_error", number); }
STAND_IN void cm_free_error_list(void*) { note("cm_free_error_list"); }
STAND_IN void* cm_get_curr_this(void*, Pv a, Pv b) {
  note("cm_get_curr_this", a, b);
  return nullptr;
}
STAND_IN Pv cm_group_compile(Pv a, Pv b) {
  note("cm_group_compile", a, b);
  return 11;
}
// What the next source compile answers and the edits it leaves through the
// object manager's edit export, as a test plans them.
struct PlannedEdit {
  std::uint32_t block, offset, replace;
  std::u16string oldText, newText;
};
using AddEdit = void (*)(void*, std::uint32_t, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t);
struct Plan {
  bool set = false;
  Pv result = 0;
  void* context = nullptr;
  AddEdit addEdit = nullptr;
  std::vector<PlannedEdit> edits;
};
Plan& plan() {
  static Plan p;
  return p;
}

STAND_IN void stand_in_plan_compile(Pv result, void* context, void* addEdit) {
  plan() = Plan{true, result, context, reinterpret_cast<AddEdit>(addEdit), {}};
}
STAND_IN void stand_in_plan_edit(std::uint32_t block, std::uint32_t offset, const char16_t* oldText,
                                 const char16_t* newText, std::uint32_t replace) {
  plan().edits.push_back({block, offset, replace, oldText ? oldText : u"", newText ? newText : u""});
}

// Logs the group id, the block count and the pass.
STAND_IN Pv cm_src_block_compile(void*, Pv a, Pv b, Pv, Pv count, Pv pass) {
  note("cm_src_block_compile", a, b);
  char line[96];
  std::snprintf(line, sizeof line, "blocks %ld pass %ld\n", static_cast<long>(count), static_cast<long>(pass));
  log() += line;
  if (!plan().set) return 12;
  for (const PlannedEdit& e : plan().edits) {
    if (plan().addEdit) plan().addEdit(plan().context, e.block, e.offset, e.oldText.c_str(), e.newText.c_str(), e.replace);
  }
  plan().edits.clear();
  return plan().result;
}
namespace {

struct Scanner {
  OB_SCANNER head{};
  std::vector<OB_SCAN_BLOCK> blocks;
};

struct Opener {
  const char16_t* open;
  const char16_t* close;  // null: the block is its opening line
  std::uint32_t kind;
};

// Tried in order; a line opens a block when it begins with the opener.
constexpr Opener kOpeners[] = {
    {u"namespace ", nullptr, OB_SRC_NAMESPACE},
    {u"forward prototypes", u"end prototypes", OB_SRC_FORWARD_PROTOS},
    {u"type prototypes", u"end prototypes", OB_SRC_PROTOTYPES},
    {u"type variables", u"end variables", OB_SRC_INSTVARS},
    {u"forward", u"end forward", OB_SRC_FORWARD},
    {u"global variables", u"end variables", OB_SRC_VARIABLES},
    {u"shared variables", u"end variables", OB_SRC_VARIABLES},
    {u"global type ", u"end type", OB_SRC_TYPE},
    {u"type ", u"end type", OB_SRC_TYPE},
    {u"on ", u"end on", OB_SRC_CONTINUATION},
    {u"event ", u"end event", OB_SRC_EVENT},
    {u"function ", u"end function", OB_SRC_FUNCTION},
    {u"subroutine ", u"end subroutine", OB_SRC_FUNCTION},
};

bool begins(const std::u16string& line, const char16_t* word) {
  std::size_t i = 0;
  for (; word[i]; ++i) {
    if (i >= line.size()) return false;
    char16_t ch = line[i];
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    if (ch != word[i]) return false;
  }
  return true;
}

}  // namespace

STAND_IN void* scn_init(void*, void*) {
  note("scn_init");
  static Scanner scanner;  // one scan at a time
  return &scanner;
}
// Reads lines from the source until it answers 0; 0 when a block is not closed.
STAND_IN std::int32_t scn_source(void* object, std::int32_t (*source)(void*)) {
  note("scn_source");
  auto* scanner = static_cast<Scanner*>(object);
  auto next = source;
  scanner->blocks.clear();
  std::vector<std::u16string> lines(1);
  for (std::int32_t ch; (ch = next(nullptr)) != 0;) {
    if (ch == u'\n') {
      lines.emplace_back();
    } else if (ch != u'\r') {
      lines.back() += static_cast<char16_t>(ch);
    }
  }
  const Opener* open = nullptr;
  std::uint32_t first = 0;
  for (std::uint32_t n = 0; n < lines.size(); ++n) {
    std::u16string line = lines[n];
    line.erase(0, line.find_first_not_of(u" \t") == std::u16string::npos ? line.size()
                                                                         : line.find_first_not_of(u" \t"));
    if (open) {
      if (begins(line, open->close)) {
        scanner->blocks.push_back({open->kind, first, n + 1, 0});
        open = nullptr;
      }
      continue;
    }
    for (const Opener& o : kOpeners) {
      if (!begins(line, o.open)) continue;
      if (o.close) {
        open = &o;
        first = n + 1;
      } else {
        scanner->blocks.push_back({o.kind, n + 1, n + 1, 0});
      }
      break;
    }
  }
  scanner->head.blocks = scanner->blocks.data();
  scanner->head.count = static_cast<std::uint32_t>(scanner->blocks.size());
  return open ? 0 : 1;
}
STAND_IN Pv cm_evaluate_expression(void*, Pv a, Pv b) {
  note("cm_evaluate_expression", a, b);
  return a + b;
}
STAND_IN Pv cm_gen_exe_setup(Pv a, Pv b) {
  note("cm_gen_exe_setup", a, b);
  return 1;
}
STAND_IN Pv cm_gen_group_code(Pv a, Pv b, Pv) {
  note("cm_gen_group_code", a, b);
  return 1;
}
STAND_IN Pv cm_gen_finish_up(Pv a, Pv b, Pv, Pv) {
  note("cm_gen_finish_up", a, b);
  return 1;
}
// The executable's resources: the stand-in adds none and answers success.
STAND_IN std::int32_t cm_addResourcesToExe(void*, const char16_t*, void* compilerData, std::int32_t kind, void*,
                                           void*) {
  note("cm_addResourcesToExe", reinterpret_cast<Pv>(compilerData), kind);
  return 1;
}

// The reserved-word test: the words of the script language that no name may take.
// Asked with the compiler's current context and the name, as the control
// import asks it.
STAND_IN std::int32_t cm_is_word_reserved(void*, const char16_t* word) {
  static const char16_t* const kWords[] = {u"if", u"then", u"else", u"end", u"for", u"next", u"return", u"choose"};
  if (!word) return 0;
  for (const char16_t* w : kWords) {
    if (std::u16string(w) == word) return 1;
  }
  return 0;
}
