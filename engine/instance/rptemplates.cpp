/*
 * Walks and counts a chain of template nodes: a lookup follows the links from the node it is asked
 * on, and the last release deletes that node alone.
 */
#include "engine/instance/rptemplates.h"

CRP_DataTemplateList::CRP_DataTemplateList(std::intptr_t key) : key_(key) {}

IRP_DataTemplateList* CRP_DataTemplateList::Find(std::intptr_t key) {
  for (CRP_DataTemplateList* node = this; node;
       node = reinterpret_cast<CRP_DataTemplateList*>(node->fields_[3])) {
    if (node->key_ == key) return node;
  }
  return nullptr;
}

std::int32_t CRP_DataTemplateList::Release() {
  const std::int32_t left = --references_;
  if (left <= 0) Destroy(1);
  return left;
}

void CRP_DataTemplateList::Destroy(std::uint32_t flags) {
  if (flags & 1) delete this;
}
