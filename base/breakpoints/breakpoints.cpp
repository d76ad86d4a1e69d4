// Breakpoint lists.
#include "base/breakpoints/breakpoints.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "base/strings/kvstgstr.h"

namespace {

char16_t* copy_text(const char16_t* text) { return text ? kvstg_strdup_malloc(text) : nullptr; }

template <class T>
std::int32_t order(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}

CKV_Stop* stop_of(void* element) { return static_cast<CKV_Stop*>(element); }

// A heap copy of a stop, or null.
CKV_Stop* heap_copy(const CKV_Stop* stop) { return new CKV_Stop(*stop); }

}  // namespace

// ---- CKV_Stop -----------------------------------------------------------------

CKV_Stop::CKV_Stop()
    : classHandle{0, 0xC000},
      routineId(0xFFFF),
      line(0),
      expr(nullptr),
      data1(0),
      data2(0),
      data3(0),
      block{},
      data4(0),
      watchLocation(0),
      data5(0) {}

CKV_Stop::CKV_Stop(const CKV_Stop& other) : expr(nullptr) { copy_fields(other); }

CKV_Stop& CKV_Stop::operator=(const CKV_Stop& other) {
  if (this != &other) copy_fields(other);
  return *this;
}

CKV_Stop::~CKV_Stop() { KvHeap_free(expr); }

void* CKV_Stop::operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }

void CKV_Stop::operator delete(void* block) { KvHeap_free(block); }

void CKV_Stop::copy_fields(const CKV_Stop& other) {
  char16_t* text = copy_text(other.expr);
  KvHeap_free(expr);
  expr = text;
  classHandle = other.classHandle;
  routineId = other.routineId;
  line = other.line;
  data1 = other.data1;
  data2 = other.data2;
  data3 = other.data3;
  std::memcpy(block, other.block, sizeof block);
  data4 = other.data4;
  watchLocation = other.watchLocation;
  data5 = other.data5;
}

void CKV_Stop::SetExpr(const char16_t* text) {
  char16_t* copy = copy_text(text);
  KvHeap_free(expr);
  expr = copy;
}

std::int32_t CKV_Stop::Compare(ob_class_hndl handle, unsigned short routine, unsigned int otherLine) const {
  if (std::int32_t c = order(classHandle.group_id, handle.group_id)) return c;
  if (std::int32_t c = order(classHandle.class_id, handle.class_id)) return c;
  if (std::int32_t c = order(routineId, static_cast<std::uint16_t>(routine))) return c;
  return order(line, static_cast<std::uint32_t>(otherLine));
}

std::int32_t CKV_Stop::Compare(const CKV_Stop* other) const {
  return Compare(other->classHandle, other->routineId, other->line);
}

// ---- CKV_BreakpointList -------------------------------------------------------

CKV_BreakpointList::CKV_BreakpointList(tagThis* context)
    : list_(nullptr), this_(context), word_(0), shares_(nullptr) {
  kvstg_context* storage = context ? context->storage : nullptr;
  if (!storage) return;
  list_ = shlist_new(storage, nullptr);
  shares_ = static_cast<std::int32_t*>(kvstg_alc(storage, sizeof(std::int32_t), nullptr));
  if (!list_ || !shares_) {
    if (list_) shlist_delete(list_);
    if (shares_) kvstg_fee(storage, shares_);
    list_ = nullptr;
    shares_ = nullptr;
    return;
  }
  *shares_ = 1;
}

CKV_BreakpointList::CKV_BreakpointList(const CKV_BreakpointList& other)
    : list_(nullptr), this_(nullptr), word_(0), shares_(nullptr) {
  attach(other);
}

CKV_BreakpointList& CKV_BreakpointList::operator=(const CKV_BreakpointList& other) {
  if (this != &other && list_ != other.list_) {
    detach();
    attach(other);
  } else if (this != &other) {
    this_ = other.this_;
    word_ = other.word_;
  }
  return *this;
}

CKV_BreakpointList::~CKV_BreakpointList() { detach(); }

void CKV_BreakpointList::attach(const CKV_BreakpointList& other) {
  list_ = other.list_;
  this_ = other.this_;
  word_ = other.word_;
  shares_ = other.shares_;
  if (shares_) ++*shares_;
}

// The last copy releases the stops and the list itself.
void CKV_BreakpointList::detach() {
  if (shares_ && --*shares_ == 0) {
    Free();
    kvstg_context* storage = list_->context;
    shlist_delete(list_);
    kvstg_fee(storage, shares_);
  }
  list_ = nullptr;
  shares_ = nullptr;
}

std::int32_t CKV_BreakpointList::Add(const CKV_Stop* stop) {
  if (!stop || !list_) return 0;
  for (void* e = shlist_get_first(list_); e; e = shlist_get_next(list_)) {
    const std::int32_t c = stop_of(e)->Compare(stop);
    if (c == 0) {
      *stop_of(e) = *stop;
      return 1;
    }
    if (c > 0) {
      CKV_Stop* copy = heap_copy(stop);
      if (!copy) return 0;
      if (shlist_addbefore(list_, copy)) return 1;
      delete copy;
      return 0;
    }
  }
  return AddTail(stop);
}

std::int32_t CKV_BreakpointList::AddHead(const CKV_Stop* stop) {
  if (!stop || !list_) return 0;
  CKV_Stop* copy = heap_copy(stop);
  if (!copy) return 0;
  shlist_get_first(list_);
  if (shlist_addbefore(list_, copy)) return 1;
  delete copy;
  return 0;
}

std::int32_t CKV_BreakpointList::AddTail(const CKV_Stop* stop) {
  if (!stop || !list_) return 0;
  CKV_Stop* copy = heap_copy(stop);
  if (!copy) return 0;
  if (shlist_insert(list_, copy)) return 1;
  delete copy;
  return 0;
}

std::int32_t CKV_BreakpointList::Remove(CKV_Stop* stop) {
  if (!stop || !list_) return 0;
  for (void* e = shlist_get_first(list_); e; e = shlist_get_next(list_)) {
    if (e == stop) {
      shlist_remove(list_);
      delete stop;
      return 1;
    }
  }
  return 0;
}

CKV_Stop* CKV_BreakpointList::FindByData(const CKV_Stop* stop) {
  if (!stop || !list_) return nullptr;
  for (void* e = shlist_get_first(list_); e; e = shlist_get_next(list_))
    if (stop_of(e)->Compare(stop) == 0) return stop_of(e);
  return nullptr;
}

CKV_Stop* CKV_BreakpointList::First() { return stop_of(shlist_get_first(list_)); }
CKV_Stop* CKV_BreakpointList::Last() { return stop_of(shlist_get_last(list_)); }
std::int32_t CKV_BreakpointList::Count() const { return shlist_get_count(list_); }

void CKV_BreakpointList::Free() {
  if (!list_) return;
  shlist_get_first(list_);
  while (shlist_get_count(list_) > 0) {
    if (!shlist_get_curr(list_)) shlist_get_first(list_);
    delete stop_of(shlist_remove(list_));
  }
}

CKV_StopIterator CKV_BreakpointList::Iterator() { return CKV_StopIterator(this); }

// ---- CKV_StopIterator ---------------------------------------------------------

CKV_StopIterator::CKV_StopIterator(CKV_BreakpointList* list)
    : list_(list), saved_(list ? shlist_curr_node(list->SHList()) : nullptr) {}

CKV_StopIterator::CKV_StopIterator(CKV_BreakpointList& list) : CKV_StopIterator(&list) {}

CKV_StopIterator& CKV_StopIterator::operator=(const CKV_StopIterator& other) {
  list_ = other.list_;
  saved_ = other.saved_;
  return *this;
}

shlist* CKV_StopIterator::SHList() const { return list_ ? list_->SHList() : nullptr; }

void CKV_StopIterator::RestoreCurrent() { shlist_set_current(SHList(), saved_); }
void CKV_StopIterator::SaveCurrent() { saved_ = shlist_curr_node(SHList()); }

CKV_Stop* CKV_StopIterator::SaveCurrent(CKV_Stop* result) {
  SaveCurrent();
  return result;
}

std::int32_t CKV_StopIterator::SaveCurrent(std::int32_t result) {
  SaveCurrent();
  return result;
}

CKV_Stop* CKV_StopIterator::First() {
  RestoreCurrent();
  return SaveCurrent(stop_of(shlist_get_first(SHList())));
}

CKV_Stop* CKV_StopIterator::Last() {
  RestoreCurrent();
  return SaveCurrent(stop_of(shlist_get_last(SHList())));
}

CKV_Stop* CKV_StopIterator::Next() {
  RestoreCurrent();
  return SaveCurrent(stop_of(shlist_get_next(SHList())));
}

CKV_Stop* CKV_StopIterator::Previous() {
  RestoreCurrent();
  return SaveCurrent(stop_of(shlist_get_prev(SHList())));
}

CKV_Stop* CKV_StopIterator::Current() {
  RestoreCurrent();
  return SaveCurrent(stop_of(shlist_get_curr(SHList())));
}

std::int32_t CKV_StopIterator::AddBefore(CKV_Stop* stop) {
  RestoreCurrent();
  return SaveCurrent(shlist_addbefore(SHList(), stop));
}

std::int32_t CKV_StopIterator::AddAfter(CKV_Stop* stop) {
  RestoreCurrent();
  return SaveCurrent(shlist_addafter(SHList(), stop));
}

std::int32_t CKV_StopIterator::AddHead(CKV_Stop* stop) {
  RestoreCurrent();
  shlist_get_first(SHList());
  return SaveCurrent(shlist_addbefore(SHList(), stop));
}

std::int32_t CKV_StopIterator::AddTail(CKV_Stop* stop) {
  RestoreCurrent();
  return SaveCurrent(shlist_insert(SHList(), stop));
}

CKV_Stop* CKV_StopIterator::Remove() {
  RestoreCurrent();
  return SaveCurrent(stop_of(shlist_remove(SHList())));
}

CKV_Stop* CKV_StopIterator::Update(CKV_Stop* stop) {
  RestoreCurrent();
  return stop_of(shlist_update(SHList(), stop));
}

std::int32_t CKV_StopIterator::Find(const CKV_Stop* stop) {
  shlist* list = SHList();
  if (!stop || !list) return 0;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list))
    if (e == stop) return SaveCurrent(1);
  RestoreCurrent();
  return 0;
}

std::int32_t CKV_StopIterator::Count() const { return shlist_get_count(SHList()); }
