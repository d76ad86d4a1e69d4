// kvbuild: writes compiled libraries from group declarations.
//
//   kvbuild build LIBRARY FILE...     the groups declared in the files (the code
//                                     of each may name what the groups before it declare)
//   kvbuild typedef LIBRARY [--table FILE]
//                                     the system type group "_typedef.grp"; with
//                                     --table also the dispatch table's source
//   kvbuild exe LIBRARY APPLICATION [--lib NAME]... [--group NAME]... [--no-trace]
//                                     the executable's entry "ob.exe"
//   kvbuild list LIBRARY              the names of the library's entries
//   kvbuild dump LIBRARY ENTRY        one entry in hexadecimal
//   kvbuild asm FILE                  assemble a routine, print its words and maximum stack
//   kvbuild catalog                   the reference of the text form (Markdown): the
//                                     opcodes, operand kinds, global functions, enumerations
//
// The library is created when it does not exist. Exit status 0 on success,
// 1 on a failure (with a message on standard error), 2 on bad usage.
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/libbuilder/assembler.h"
#include "tools/libbuilder/decl_text.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/reference.h"
#include "tools/libbuilder/typedef_group.h"

namespace {

using namespace kvbuild;

int usage() {
  std::cerr << "usage: kvbuild build LIBRARY FILE...\n"
               "       kvbuild typedef LIBRARY [--table FILE]\n"
               "       kvbuild exe LIBRARY APPLICATION [--lib NAME]... [--group NAME]... [--no-trace]\n"
               "       kvbuild list LIBRARY\n"
               "       kvbuild dump LIBRARY ENTRY\n"
               "       kvbuild asm FILE\n"
               "       kvbuild catalog\n";
  return 2;
}

int failure(const std::string& what) {
  std::cerr << "kvbuild: " << what << "\n";
  return 1;
}

// A refusal of a source file, "FILE:LINE: reason", as it stands.
int refused(const std::string& what) {
  std::cerr << what << "\n";
  return 1;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int write_groups(const std::string& library, const std::vector<Group>& groups) {
  std::string error;
  // Each group's code may name the classes and global functions of the
  // groups before it.
  std::deque<BuiltGroup> built;
  BuildOptions options;
  for (const Group& g : groups) {
    auto b = build_group(g, options, &error);
    // A group read from a file is refused with its file and line first.
    if (!b) return g.source_file.empty() ? failure("group " + utf8_of(g.name) + ": " + error) : refused(error);
    built.push_back(std::move(*b));
    options.neighbours.emplace_back(&g, &built.back());
  }
  auto lib = LibraryWriter::open(utf16_of(library), &error);
  if (!lib) return failure(error);
  for (const BuiltGroup& b : built) {
    if (std::int32_t rc = lib->write_group(b)) {
      return failure("writing " + utf8_of(b.entry_name) + " failed (" + std::to_string(rc) + ")");
    }
    std::cout << utf8_of(b.entry_name) << "\n";
  }
  return 0;
}

int cmd_build(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  std::vector<Group> groups;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string text, error;
    if (!read_file(args[i], text)) return failure("cannot read " + args[i]);
    auto parsed = parse_declarations(text, args[i], &error);
    if (!parsed) return refused(error);
    for (Group& g : *parsed) groups.push_back(std::move(g));
  }
  return write_groups(args[0], groups);
}

int cmd_exe(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  ExeEntry exe;
  exe.application = utf16_of(args[1]);
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--no-trace") {
      exe.trace_allowed = false;
    } else if ((args[i] == "--lib" || args[i] == "--group") && i + 1 < args.size()) {
      (args[i] == "--lib" ? exe.libraries : exe.groups).push_back(utf16_of(args[i + 1]));
      ++i;
    } else {
      return usage();
    }
  }
  std::string error;
  auto lib = LibraryWriter::open(utf16_of(args[0]), &error);
  if (!lib) return failure(error);
  if (std::int32_t rc = lib->write_exe(exe)) return failure("writing ob.exe failed (" + std::to_string(rc) + ")");
  return 0;
}

int cmd_list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  auto names = list_library(utf16_of(args[0]));
  if (!names) return failure("cannot list " + args[0]);
  for (const auto& n : *names) std::cout << utf8_of(n) << "\n";
  return 0;
}

int cmd_dump(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  auto data = read_library_entry(utf16_of(args[0]), utf16_of(args[1]));
  if (!data) return failure("cannot read " + args[1] + " from " + args[0]);
  for (std::size_t i = 0; i < data->size(); ++i) {
    std::printf("%02X%c", (*data)[i], i % 16 == 15 || i + 1 == data->size() ? '\n' : ' ');
  }
  return 0;
}

int cmd_asm(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  std::string text, error;
  if (!read_file(args[0], text)) return failure("cannot read " + args[0]);
  auto a = assemble(text, nullptr, &error);
  if (!a) return failure(args[0] + ":" + error);
  StackCheck check = check_stack(a->code);
  if (!check.ok) return failure(args[0] + ": " + check.error);
  for (std::size_t i = 0; i < a->code.size(); ++i) {
    std::printf("%04X%c", a->code[i], i % 8 == 7 || i + 1 == a->code.size() ? '\n' : ' ');
  }
  std::printf("max stack %u\n", check.max_depth);
  return 0;
}

// The system type group and, when asked, the source of the dispatch table,
// both from the catalogue of system classes.
int cmd_typedef(const std::vector<std::string>& args) {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--table")) return usage();
  const auto& rows = kvvm::td::catalogue();
  if (auto problems = kvvm::td::check_rows(rows); !problems.empty()) {
    for (const std::string& p : problems) std::cerr << "kvbuild: catalogue: " << p << "\n";
    return 1;
  }
  if (args.size() == 3) {
    const std::string text = kvvm::td::dispatch_source(rows);
    std::string old;
    // An unchanged table is left alone, so that nothing is rebuilt for it.
    if (!read_file(args[2], old) || old != text) {
      std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
      if (!(out << text)) return failure("cannot write " + args[2]);
    }
  }
  return write_groups(args[0], {system_type_group()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build") return cmd_build(args);
  if (command == "typedef") return cmd_typedef(args);
  if (command == "exe") return cmd_exe(args);
  if (command == "list") return cmd_list(args);
  if (command == "dump") return cmd_dump(args);
  if (command == "asm") return cmd_asm(args);
  if (command == "catalog" && args.empty()) {
    std::cout << text_form_reference();
    return 0;
  }
  return usage();
}
