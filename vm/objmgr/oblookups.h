#pragma once
// The look-up stamp: one change counter over every structure that the class,
// vtable, field and routine look-ups read (group table entries and the group
// data they lead to, class and type tables, class definitions and instance
// images, prototypes, routine names and routine lists, vtables, native
// function tables, global symbols, library lists). An answer of such a
// look-up may be kept while the stamp is unchanged; whoever changes what
// they read moves the stamp once the change is complete, so that a keeper
// that filled its answer meanwhile finds it old.
//
// The stamp is process-wide: groups are shared by the sessions of a loader
// and the system group by every loader, so a change anywhere moves it for
// every session.
#include <atomic>
#include <cstdint>

namespace kvvm::ob {

inline std::atomic<std::uint64_t> g_lookupStamp{1};

inline std::uint64_t lookup_stamp() { return g_lookupStamp.load(std::memory_order_acquire); }
inline void lookups_changed() { g_lookupStamp.fetch_add(1, std::memory_order_acq_rel); }

// A writer's scope: the stamp moves when it ends, on every way out.
class LookupsChanging {
 public:
  LookupsChanging() = default;
  LookupsChanging(const LookupsChanging&) = delete;
  LookupsChanging& operator=(const LookupsChanging&) = delete;
  ~LookupsChanging() { lookups_changed(); }
};

}  // namespace kvvm::ob
