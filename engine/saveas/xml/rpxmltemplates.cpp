/*
 * Reads a report's template settings and keeps its export and import template lists with their
 * templates. Definition texts pass through split, which cuts off the expression, and the setters
 * then store number or name, expression and the raw value pointer. Lists hang on one chain whose
 * reference counts move together, while templates are uncounted, doubly linked nodes that live
 * until Delete or until their list deletes them. A lookup goes from an instance to its list, then
 * to the template its useTemplate value selects. Lists and templates are built on the KvHeap heap,
 * so they must be freed there too.
 */
#include "engine/saveas/xml/rpxmltemplates.h"

#include <new>
#include <string>

#include "base/heap/kvheap.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"
#include "engine/expr/rpattr.h"

namespace {

// The constant and expression parts of a definition value's text.
struct Split {
  bool present = false;
  std::u16string constant;
  bool hasExpression = false;
  std::u16string expression;
};

// A null value, null text or empty text counts as absent. Only the first tab separates, so
// "2\tf()" gives constant "2" and expression "f()". A text that starts with a tab is present with
// an empty constant, which reads as the number 0 and not as the default.
Split split(const RPAttrValue* value) {
  Split s;
  if (!value || !value->text || !*value->text) return s;
  s.present = true;
  const std::u16string text(value->text);
  const std::size_t tab = text.find(u'\t');
  s.constant = text.substr(0, tab);
  if (tab != std::u16string::npos) {
    s.hasExpression = true;
    s.expression = text.substr(tab + 1);
  }
  return s;
}

// Stops at the first character that is not a digit: "-12ab" gives -12 and "ab" gives 0.
std::int32_t leading_number(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n = n * 10 + (text[i] - u'0');
    // Clamping at each digit keeps the 64-bit n from overflowing however long the text is. The
    // range is therefore symmetric, and the lowest result is -2147483647.
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  }
  return static_cast<std::int32_t>(negative ? -n : n);
}

// Splits a number value into the number and the expression string.
void split_number(const RPAttrValue* value, std::int32_t byDefault, std::int32_t* number, RPStringRef* expression) {
  const Split s = split(value);
  *number = s.present ? leading_number(s.constant) : byDefault;
  if (s.hasExpression) expression->Set(s.expression);
  else expression->Reset();
}

// An absent value or one with an expression is accepted unchecked, since an expression yields its
// name only when evaluated. A plain constant must match a template from first on, so an empty list
// refuses it.
bool names_template(const RPAttrValue* value, IRP_ExportDataXMLTemplate* first) {
  const Split s = split(value);
  if (!s.present || s.hasExpression) return true;
  if (!first) return false;
  RPStringRef name(s.constant);
  IRP_ExportDataXMLTemplate* found = nullptr;
  first->FindByName(name.get(), &found);
  return found != nullptr;
}

bool same(ISH_String* a, ISH_String* b) {
  if (!a || !b) return false;
  // Starts as unequal, so a Compare that succeeds without writing an order does not pass for a
  // match.
  std::int32_t order = 1;
  return a->Compare(b, &order) >= 0 && order == 0;
}

template <typename T, typename... Args>
T* heap_new(Args&&... args) {
  void* block = KvHeap_malloc(sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// T must be the concrete class: the template interfaces have protected non-virtual destructors,
// and only the full object's address is the block to free.
template <typename T>
void heap_delete(T* object) {
  if (!object) return;
  object->~T();
  KvHeap_free(object);
}

}  // namespace

std::int32_t rpXMLValueNumber(const RPAttrValue* value, std::int32_t byDefault) {
  const Split s = split(value);
  return s.present ? leading_number(s.constant) : byDefault;
}

// ---------------------------------------------------------------- lists

IRP_DataTemplateList* CRP_DataTemplateList::FindListByKind(std::int32_t kind) {
  // Searches from this list onward and not backwards, so callers start at the head of the chain.
  for (CRP_DataTemplateList* l = this; l; l = l->next_)
    if (l->kind_ == kind) return l;
  return nullptr;
}

std::int32_t CRP_DataTemplateList::AddRef() {
  const std::int32_t n = ++references_;
  if (next_) next_->AddRef();
  return n;
}

std::int32_t CRP_DataTemplateList::Release() {
  // The later lists go first because this one may be freed below. With three lists at one
  // reference each, the last is destroyed and clears the middle one's next_, then the middle one
  // does the same for the first.
  if (next_) next_->Release();
  const std::int32_t n = --references_;
  if (n == 0) {
    // The neighbours no longer reach this list.
    if (prev_ && prev_->next_ == this) prev_->next_ = nullptr;
    // A next list is still linked here only if it kept references of its own; it must not point
    // back to freed memory.
    if (next_ && next_->prev_ == this) next_->prev_ = nullptr;
    // The destructor is virtual, so the derived list deletes its templates here. Freeing this
    // relies on CRP_DataTemplateList being the first base of each list class.
    this->~CRP_DataTemplateList();
    KvHeap_free(this);
    return 0;
  }
  return n;
}

void CRP_DataTemplateList::SetUseTemplate(RPAttrValue* value) {
  // Only the pointer is kept, and rpXMLGetExportTemplate evaluates it later, so the value must
  // stay alive as long as the list uses it.
  useValue_ = value;
  const Split s = split(value);
  if (!s.present) {
    useName_.Reset();
    useExpression_.Reset();
    return;
  }
  if (s.hasExpression) useExpression_.Set(s.expression);
  else useExpression_.Reset();
  useName_.Set(s.constant);
}

// Takes over the caller's reference without adding one. The list must not hang on another chain,
// as its prev_ is overwritten; lists behind it come along.
void CRP_DataTemplateList::Append(CRP_DataTemplateList* list) {
  CRP_DataTemplateList* last = this;
  while (last->next_) last = last->next_;
  last->next_ = list;
  list->prev_ = last;
}

CRP_ExportDataXMLTemplateList::~CRP_ExportDataXMLTemplateList() { DeleteTemplates(); }

void CRP_ExportDataXMLTemplateList::DeleteTemplates() {
  // first_ is a void pointer cast straight to the export interface. SetFirstTemplate must
  // therefore be given exactly that interface pointer, not the import view, which lies at another
  // address in the object.
  auto* t = First();
  while (t) {
    IRP_ExportDataXMLTemplate* next = nullptr;
    // The next template is read before Delete frees this one. Clearing both links keeps Delete
    // from writing to its neighbours.
    t->GetNext(&next);
    t->SetNext(nullptr);
    t->SetPrev(nullptr);
    t->Delete();
    t = next;
  }
  first_ = nullptr;
}

bool CRP_ExportDataXMLTemplateList::IsValidUseTemplate(const RPAttrValue* value) { return names_template(value, First()); }

void CRP_ExportDataXMLTemplateList::SetHeadGroups(RPAttrValue* value) {
  headGroupsValue_ = value;
  // Without a value the number falls back to 1, whereas the other split settings fall back to 0.
  split_number(value, 1, &headGroups_, &headGroupsExpression_);
}

void CRP_ExportDataXMLTemplateList::SetIncludeWhitespace(RPAttrValue* value) {
  includeWhitespaceValue_ = value;
  split_number(value, 0, &includeWhitespace_, &includeWhitespaceExpression_);
}

void rpXMLImportTrace(const void* list, std::int32_t* trace, const char16_t** file) {
  const auto* imports = static_cast<const CRP_ImportDataXMLTemplateList*>(list);
  if (trace) *trace = imports ? imports->trace : 0;
  if (file) *file = imports && !imports->traceFile.Empty() ? imports->traceFile.Text() : nullptr;
}

IRP_ImportDataXMLTemplate* CRP_ImportDataXMLTemplateList::First() const {
  CRP_ExportDataXMLTemplateList* exports = rpXMLGetExportList(owner_);
  IRP_ExportDataXMLTemplate* first = exports ? exports->First() : nullptr;
  return first ? first->GetImportInterface() : nullptr;
}

void rpXMLReleaseImportList(void* list) {
  if (!list) return;
  auto* imports = static_cast<CRP_ImportDataXMLTemplateList*>(list);
  // Must come before Release, which may free the list. If others still hold it, it survives
  // without a pointer to the report that goes.
  imports->Follow(nullptr);
  imports->Release();
}

bool CRP_ImportDataXMLTemplateList::IsValidUseTemplate(const RPAttrValue* value) {
  const Split s = split(value);
  if (!s.present || s.hasExpression) return true;
  if (!First()) return false;
  RPStringRef name(s.constant);
  IRP_ImportDataXMLTemplate* found = nullptr;
  First()->FindByName(name.get(), &found);
  return found != nullptr;
}

void CRP_ExportDataPDF::SetCustomPostScript(RPAttrValue* value) {
  customPostScriptValue_ = value;
  split_number(value, 0, &customPostScript_, &customPostScriptExpression_);
}

void CRP_ExportDataPDF::SetXslfopPrint(RPAttrValue* value) {
  xslfopPrintValue_ = value;
  split_number(value, 0, &xslfopPrint_, &xslfopPrintExpression_);
}

CRP_ExportDataXHTMLTemplateList::~CRP_ExportDataXHTMLTemplateList() {
  auto* t = static_cast<IRP_ExportDataXHTMLTemplate*>(first_);
  while (t) {
    IRP_ExportDataXHTMLTemplate* next = nullptr;
    t->GetNext(&next);
    t->SetNext(nullptr);
    t->SetPrev(nullptr);
    t->Delete();
    t = next;
  }
}

bool CRP_ExportDataXHTMLTemplateList::IsValidUseTemplate(const RPAttrValue* value) {
  const Split s = split(value);
  if (!s.present || s.hasExpression) return true;
  auto* first = static_cast<IRP_ExportDataXHTMLTemplate*>(first_);
  if (!first) return false;
  RPStringRef name(s.constant);
  IRP_ExportDataXHTMLTemplate* found = nullptr;
  first->FindByName(name.get(), &found);
  return found != nullptr;
}

// ---------------------------------------------------------------- templates

void CRP_ExportDataXMLTemplate::FindByName(ISH_String* name, IRP_ExportDataXMLTemplate** out) {
  *out = nullptr;
  // Starts at this template, so earlier ones are not found and the first of several equal names
  // wins. Without a match the result stays null.
  for (IRP_ExportDataXMLTemplate* t = this; t;) {
    if (same(t->GetName(), name)) {
      *out = t;
      return;
    }
    IRP_ExportDataXMLTemplate* next = nullptr;
    t->GetNext(&next);
    t = next;
  }
}

void CRP_ExportDataXMLTemplate::FindByName(ISH_String* name, IRP_ImportDataXMLTemplate** out) {
  IRP_ExportDataXMLTemplate* found = nullptr;
  FindByName(name, &found);
  *out = view(found);
}

// The new template must be unlinked, because its former neighbours are not told. Inserting B after
// A in A-C sets B's links to C and A, then C's prev to B and A's next to B.
void CRP_ExportDataXMLTemplate::InsertAfter(IRP_ExportDataXMLTemplate* t) {
  if (!t) return;
  t->SetNext(next_);
  t->SetPrev(this);
  // Has to run before next_ changes, or the new template would become its own predecessor.
  if (next_) next_->SetPrev(t);
  next_ = t;
}

// The list's first template is not moved: whoever inserts before the first one must also call
// SetFirstTemplate.
void CRP_ExportDataXMLTemplate::InsertBefore(IRP_ExportDataXMLTemplate* t) {
  if (!t) return;
  t->SetPrev(prev_);
  t->SetNext(this);
  if (prev_) prev_->SetNext(t);
  prev_ = t;
}

// The owning list is not told either, so deleting its first template requires SetFirstTemplate
// with the following one. The object is gone on return.
void CRP_ExportDataXMLTemplate::Delete() {
  if (prev_) prev_->SetNext(next_);
  if (next_) next_->SetPrev(prev_);
  heap_delete(this);
}

void CRP_ExportDataXHTMLTemplate::FindByName(ISH_String* name, IRP_ExportDataXHTMLTemplate** out) {
  *out = nullptr;
  for (IRP_ExportDataXHTMLTemplate* t = this; t;) {
    if (same(t->GetName(), name)) {
      *out = t;
      return;
    }
    IRP_ExportDataXHTMLTemplate* next = nullptr;
    t->GetNext(&next);
    t = next;
  }
}

void CRP_ExportDataXHTMLTemplate::InsertAfter(IRP_ExportDataXHTMLTemplate* t) {
  if (!t) return;
  t->SetNext(next_);
  t->SetPrev(this);
  if (next_) next_->SetPrev(t);
  next_ = t;
}

void CRP_ExportDataXHTMLTemplate::InsertBefore(IRP_ExportDataXHTMLTemplate* t) {
  if (!t) return;
  t->SetPrev(prev_);
  t->SetNext(this);
  if (prev_) prev_->SetNext(t);
  prev_ = t;
}

void CRP_ExportDataXHTMLTemplate::Delete() {
  if (prev_) prev_->SetNext(next_);
  if (next_) next_->SetPrev(prev_);
  heap_delete(this);
}

std::int32_t rpCountXMLTemplates(IRP_ExportDataXMLTemplate* first) {
  std::int32_t n = 0;
  for (IRP_ExportDataXMLTemplate* t = first; t; ++n) {
    IRP_ExportDataXMLTemplate* next = nullptr;
    t->GetNext(&next);
    t = next;
  }
  return n;
}

std::int32_t rpCountXHTMLTemplates(IRP_ExportDataXHTMLTemplate* first) {
  std::int32_t n = 0;
  for (IRP_ExportDataXHTMLTemplate* t = first; t; ++n) {
    IRP_ExportDataXHTMLTemplate* next = nullptr;
    t->GetNext(&next);
    t = next;
  }
  return n;
}

// ---------------------------------------------------------------- lookups

CRP_ExportDataXMLTemplateList* rpXMLGetExportList(RPInstance* instance) {
  if (!instance) return nullptr;
  // In this state the list comes from the source instance, which is resolved by the same rule in
  // turn.
  if (instance->processing == 4 && instance->crosstabSource)
    return rpXMLGetExportList(static_cast<RPInstance*>(instance->crosstabSource));
  auto* head = static_cast<CRP_DataTemplateList*>(instance->exportTemplates);
  IRP_DataTemplateList* list = head ? head->FindListByKind(RP_LIST_XML) : nullptr;
  // The kind alone decides this cast. The import list carries the same kind but is another class,
  // so it must not be put on the export chain.
  return static_cast<CRP_ExportDataXMLTemplateList*>(list);
}

CRP_ImportDataXMLTemplateList* rpXMLGetImportList(RPInstance* instance) {
  return instance ? static_cast<CRP_ImportDataXMLTemplateList*>(instance->importTemplates) : nullptr;
}

IRP_ExportDataXMLTemplate* rpXMLGetExportTemplate(RPInstance* instance) {
  CRP_ExportDataXMLTemplateList* list = rpXMLGetExportList(instance);
  if (!list || !list->First()) return nullptr;
  std::u16string name;
  // The definition value takes precedence over a name set through SetUseTemplateName. It is
  // evaluated against the given instance, even when the list belongs to its crosstab source.
  if (RPAttrValue* value = list->UseTemplateValue()) {
    const char16_t* text = rpEvalStringAttr(instance, value);
    name = text ? text : u"";
  } else if (ISH_String* n = list->GetUseTemplateName()) {
    const char16_t* t = nullptr;
    if (n->GetText(&t) >= 0 && t) name = t;
  }
  if (name.empty()) return nullptr;
  RPStringRef key(name);
  IRP_ExportDataXMLTemplate* found = nullptr;
  list->First()->FindByName(key.get(), &found);
  return found;
}

// ---------------------------------------------------------------- factories

IRP_ExportDataXMLTemplate* CreateXMLTemplate() { return heap_new<CRP_ExportDataXMLTemplate>(); }

CRP_ExportDataXHTMLTemplateList* rpNewXHTMLTemplateList() { return heap_new<CRP_ExportDataXHTMLTemplateList>(); }

IRP_DataTemplateList* CreateExportDataList() {
  auto* xml = heap_new<CRP_ExportDataXMLTemplateList>();
  auto* pdf = heap_new<CRP_ExportDataPDF>();
  auto* xhtml = heap_new<CRP_ExportDataXHTMLTemplateList>();
  // All three lists or none. They are not chained yet, so each is deleted directly, and
  // heap_delete skips the one that failed.
  if (!xml || !pdf || !xhtml) {
    heap_delete(xml);
    heap_delete(pdf);
    heap_delete(xhtml);
    return nullptr;
  }
  // The chain takes over the references of pdf and xhtml, so a single Release on the returned list
  // frees all three.
  xml->Append(pdf);
  xml->Append(xhtml);
  return xml;
}

IRP_DataTemplateList* CreateImportDataList() { return heap_new<CRP_ImportDataXMLTemplateList>(); }

// The template belongs to the caller until it is linked into a list; before that, Delete is what
// frees it.
IRP_ExportDataXHTMLTemplate* CreateXHTMLTemplate() { return heap_new<CRP_ExportDataXHTMLTemplate>(); }
