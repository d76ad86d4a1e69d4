#pragma once
// Breakpoint lists for a debugger that drives the runtime: a stop (a
// breakpoint on a line of a routine, or a watchpoint), an ordered list of
// stops, and cursors over a list that several users can hold at once.
//
// A stop is identified by its key (group id, class word, routine id, line),
// compared field by field as unsigned numbers. Stops kept by a list are heap
// objects (operator new of CKV_Stop allocates from the shared heap), owned by
// the list.
#include <cstddef>
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/export.h"
#include "base/memory/kvstg.h"

// A class of a compiled group: its group id and its class word.
struct ob_class_hndl {
  std::uint16_t group_id;
  std::uint16_t class_id;
};

// The virtual machine's session record, as far as a breakpoint list reads
// it: the leading fields of the session context, of which only the storage
// context is used.
struct tagThis {
  void* interfaceTable;
  void* owningContext;
  void* runContext;
  void* trace;
  kvstg_context* storage;
};

class KVSHARED_API CKV_Stop {
 public:
  CKV_Stop();
  CKV_Stop(const CKV_Stop& other);
  CKV_Stop& operator=(const CKV_Stop& other);
  ~CKV_Stop();

  // Stops live in the shared heap, so that a list may release what any
  // module made.
  // (null when the heap is exhausted).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

  // Releases the old expression and keeps a copy of text (null keeps none).
  void SetExpr(const char16_t* text);

  std::int32_t IsBreakpoint() const { return line != 0; }
  std::int32_t IsWatchpoint() const { return line == 0; }
  std::int32_t IsOutOfScope() const { return line == 0 && watchLocation == 0; }

  // 1 when this stop's key is greater than the given one, -1 when smaller,
  // 0 when equal.
  std::int32_t Compare(ob_class_hndl handle, unsigned short routine, unsigned int line) const;
  std::int32_t Compare(const CKV_Stop* other) const;

  ob_class_hndl classHandle;  // class word 0xC000 in a new stop
  std::uint16_t routineId;    // 0xFFFF in a new stop
  std::uint32_t line;         // 0: a watchpoint
  char16_t* expr;             // heap text owned by the stop (SetExpr), or null
  // The debugger's own data, copied with the stop and not interpreted here
  // (a watchpoint whose watch location is 0 is out of scope).
  std::uint32_t data1;
  std::uint32_t data2;
  std::uint32_t data3;
  std::uint8_t block[72];
  std::uint16_t data4;
  std::uint32_t watchLocation;
  std::uint32_t data5;

 private:
  void copy_fields(const CKV_Stop& other);
};

class CKV_StopIterator;

// An ordered list of stops. Copies refer to the same stops; the stops go
// with the last copy.
class KVSHARED_API CKV_BreakpointList {
 public:
  explicit CKV_BreakpointList(tagThis* context);
  CKV_BreakpointList(const CKV_BreakpointList& other);
  CKV_BreakpointList& operator=(const CKV_BreakpointList& other);
  virtual ~CKV_BreakpointList();

  // Inserts a heap copy before the first stop whose key is greater; a stop
  // with an equal key found first takes the contents instead. 1, or 0 for a
  // null stop or no memory.
  std::int32_t Add(const CKV_Stop* stop);
  // A heap copy at the front or the end, without regard to order.
  std::int32_t AddHead(const CKV_Stop* stop);
  std::int32_t AddTail(const CKV_Stop* stop);
  // 1 when that very stop is listed; it is then unlinked and released.
  std::int32_t Remove(CKV_Stop* stop);
  // The first stop whose key equals stop's, or null.
  CKV_Stop* FindByData(const CKV_Stop* stop);
  // Move the list's own cursor.
  CKV_Stop* First();
  CKV_Stop* Last();
  std::int32_t Count() const;
  // Unlinks and releases every stop.
  void Free();
  // An iterator starting at the list's current node.
  CKV_StopIterator Iterator();

  shlist* SHList() const { return list_; }

 private:
  void attach(const CKV_BreakpointList& other);
  void detach();

  shlist* list_;
  tagThis* this_;
  std::uintptr_t word_;
  std::int32_t* shares_;  // copies that refer to the list, in its storage context
};

// A cursor over a list: every operation puts the list's cursor at the
// iterator's saved node, works, and saves the list's cursor back.
class KVSHARED_API CKV_StopIterator {
 public:
  explicit CKV_StopIterator(CKV_BreakpointList* list);
  explicit CKV_StopIterator(CKV_BreakpointList& list);
  CKV_StopIterator(const CKV_StopIterator& other) = default;
  CKV_StopIterator& operator=(const CKV_StopIterator& other);

  CKV_Stop* First();
  CKV_Stop* Last();
  CKV_Stop* Next();
  CKV_Stop* Previous();
  CKV_Stop* Current();

  // Insert the stop itself (a heap object; the list owns it from then on).
  std::int32_t AddBefore(CKV_Stop* stop);
  std::int32_t AddAfter(CKV_Stop* stop);
  std::int32_t AddHead(CKV_Stop* stop);
  std::int32_t AddTail(CKV_Stop* stop);
  // Unlinks the stop at the cursor; the caller owns it again.
  CKV_Stop* Remove();
  // Puts stop in place of the one at the cursor and returns that one, which
  // the caller owns again (null, and nothing changed, without a cursor).
  CKV_Stop* Update(CKV_Stop* stop);
  // 1 and the cursor on it when that very stop is listed, else 0.
  std::int32_t Find(const CKV_Stop* stop);
  std::int32_t Count() const;
  CKV_BreakpointList* List() const { return list_; }

  void RestoreCurrent();
  void SaveCurrent();
  CKV_Stop* SaveCurrent(CKV_Stop* result);
  std::int32_t SaveCurrent(std::int32_t result);
  shlist* SHList() const;

 private:
  CKV_BreakpointList* list_;
  shlist_node* saved_;
};
