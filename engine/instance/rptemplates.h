#pragma once
// The lists of XML export and import templates that a completed instance
// owns: a reference-counted chain of template nodes, each found by its key.
// The templates themselves and the list factories belong to the save-as
// and import layer; these are the lists' common base and accessors.
#include <cstdint>

class IRP_DataTemplateList {
 public:
  virtual IRP_DataTemplateList* Find(std::intptr_t key) = 0;
  virtual std::int32_t Current() const = 0;
  virtual void SetCurrent(std::int32_t value) = 0;
  virtual std::intptr_t Field2() const = 0;
  virtual std::intptr_t Field3() const = 0;
  virtual std::int32_t Load(void* source) = 0;
  virtual std::int32_t Save(void* target) = 0;
  virtual std::intptr_t Next() const = 0;
  virtual std::intptr_t Field5() const = 0;
  virtual std::int32_t Reserved() { return 0; }
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;
  virtual void Destroy(std::uint32_t flags) = 0;
  virtual std::int32_t IsList() { return 1; }

 protected:
  ~IRP_DataTemplateList() = default;
};

class CRP_DataTemplateList : public IRP_DataTemplateList {
 public:
  explicit CRP_DataTemplateList(std::intptr_t key);
  virtual ~CRP_DataTemplateList() = default;

  // Follows the chain from this node; none when no node carries the key.
  IRP_DataTemplateList* Find(std::intptr_t key) override;
  std::int32_t Current() const override { return current_; }
  void SetCurrent(std::int32_t value) override { current_ = value; }
  std::intptr_t Field2() const override { return fields_[1]; }
  std::intptr_t Field3() const override { return fields_[2]; }
  // Filled by the template layer; the base reads and writes nothing.
  std::int32_t Load(void* source) override { (void)source; return 0; }
  std::int32_t Save(void* target) override { (void)target; return 0; }
  std::intptr_t Next() const override { return fields_[3]; }
  std::intptr_t Field5() const override { return fields_[4]; }
  std::int32_t AddRef() override { return ++references_; }
  // The count left; the list is destroyed when it reaches 0.
  std::int32_t Release() override;
  // Runs the clean-up, and frees the list when bit 0 of the flags is set.
  void Destroy(std::uint32_t flags) override;

  std::intptr_t Key() const { return key_; }
  std::int32_t References() const { return references_; }
  // Find on a list that may be none.
  static IRP_DataTemplateList* Find(CRP_DataTemplateList* list, std::intptr_t key) {
    return list ? list->Find(key) : nullptr;
  }
  // Links a node behind this one.
  void Link(CRP_DataTemplateList* next) { fields_[3] = reinterpret_cast<std::intptr_t>(next); }

 private:
  std::int32_t current_ = 0;
  std::intptr_t key_;
  std::intptr_t fields_[5] = {};
  std::int32_t references_ = 1;
};

class CRP_ImportDataXMLTemplateList : public CRP_DataTemplateList {
 public:
  using CRP_DataTemplateList::CRP_DataTemplateList;
};

// The property interface of the export list: its four property words, each
// read and set.
class IRP_ExportDataXMLTemplateListProp {
 public:
  virtual std::int32_t GetProperty(std::int32_t index) const = 0;
  virtual void SetProperty(std::int32_t index, std::int32_t value) = 0;

 protected:
  ~IRP_ExportDataXMLTemplateListProp() = default;
};

class CRP_ExportDataXMLTemplateList : public CRP_DataTemplateList, public IRP_ExportDataXMLTemplateListProp {
 public:
  explicit CRP_ExportDataXMLTemplateList(std::intptr_t key) : CRP_DataTemplateList(key), prop_(this) {}

  // The property interface; none for a null list.
  static IRP_ExportDataXMLTemplateListProp* PropertyInterface(CRP_ExportDataXMLTemplateList* list) {
    return list ? list->prop_ : nullptr;
  }
  std::int32_t GetProperty(std::int32_t index) const override {
    return index >= 0 && index < 4 ? properties_[index] : 0;
  }
  void SetProperty(std::int32_t index, std::int32_t value) override {
    if (index >= 0 && index < 4) properties_[index] = value;
  }
  std::int32_t PropertyReferences() const { return propReferences_; }

 private:
  IRP_ExportDataXMLTemplateListProp* prop_;
  std::int32_t properties_[4] = {};
  std::int32_t propReferences_ = 1;
};
