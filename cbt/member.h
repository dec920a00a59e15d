// Member lists: intrusive singly linked lists of records whose first field is `next`; every
// layer of the record store checks the handles it is given against such a list.
#pragma once

namespace cbt {

template <class T>
void add_member(T*& list, T* rec) {
  rec->next = list;
  list = rec;
}
template <class T>
int is_member(T* list, const T* rec) {
  if (rec == nullptr) return 0;
  for (T* p = list; p != nullptr; p = p->next)
    if (p == rec) return 1;
  return 0;
}
template <class T>
int del_member(T*& list, T* rec) {
  for (T** link = &list; *link != nullptr; link = &(*link)->next) {
    if (*link == rec) {
      *link = rec->next;
      rec->next = nullptr;
      return 1;
    }
  }
  return 0;
}

}  // namespace cbt
