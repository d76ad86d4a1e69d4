#pragma once
// Ordered insertion into the doubly linked lists of the definition records
// (bands by header index, groups by level): `next` and `prev` members.

// Links `item` into the list at `head` before the first entry whose key is
// not smaller than its own, or at the end.
template <class T, class Key>
void rpLinkOrdered(T*& head, T* item, Key key) {
  T* before = nullptr;
  T* tail = nullptr;
  for (T* e = head; e; e = e->next) {
    if (key(e) >= key(item)) {
      before = e;
      break;
    }
    tail = e;
  }
  if (before) {
    item->next = before;
    item->prev = before->prev;
    if (before->prev) {
      before->prev->next = item;
    } else {
      head = item;
    }
    before->prev = item;
  } else if (tail) {
    tail->next = item;
    item->prev = tail;
  } else {
    head = item;
  }
}
