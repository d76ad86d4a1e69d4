#pragma once
// A session of the virtual machine on a library holding one user group,
// built against the standard system type group, for the benchmarks of calls
// and instances. The system type group of such a library has no
// machine-code tables to bind: the errors of that binding are ignored.
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"

namespace kvbench {

struct LibrarySession {
  // Writes the libraries vm (the system type group) and lib (the group and
  // the others given), installs the seams (a copy of the object manager's
  // defaults the caller may have changed) and loads the group's entry: false
  // when any step failed.
  bool open(const char16_t* vm, const char16_t* lib, const kvbuild::Group& group, const std::u16string& entry,
            const std::vector<kvbuild::Group>& others = {}) {
    std::string error;
    std::vector<kvbuild::Group> own{group};
    own.insert(own.end(), others.begin(), others.end());
    for (auto [path, groups] : {std::pair{vm, std::vector<kvbuild::Group>{kvbuild::system_type_group()}},
                                std::pair{lib, own}}) {
      auto w = kvbuild::LibraryWriter::open(path, &error);
      bool written = static_cast<bool>(w);
      for (std::size_t i = 0; written && i < groups.size(); ++i) {
        auto b = kvbuild::build_group(groups[i], {}, &error);
        written = b && w->write_group(*b) == 0;
      }
      if (!written) {
        std::fprintf(stderr, "library not written: %s\n", error.c_str());
        return false;
      }
    }
    seams.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    kvvm::ob::install_seams(&seams);
    storage = kvstg_begin(0);
    s = ob_mgr_init_ex(nullptr, storage, vm);
    const char16_t* list[] = {lib};
    ob_set_liblist(s, list, 1, 0);
    if (ob_open_typedef_group(s, vm, u"_typedef.grp", 0) != 1) return false;
    g = ob_loader_load_group(s, lib, entry.c_str(), OB_LOCK_UNLOCKED, 0);
    return g != nullptr;
  }
  void close() {
    if (s) ob_mgr_terminate(s);
    if (storage) kvstg_end(storage);
    s = nullptr;
    storage = nullptr;
  }

  kvvm::ob::Seams seams = kvvm::ob::default_seams();
  kvstg_context* storage = nullptr;
  ob_this* s = nullptr;
  OB_GROUP_DATA* g = nullptr;
};

}  // namespace kvbench
