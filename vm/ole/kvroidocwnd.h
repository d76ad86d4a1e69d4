#pragma once
// The container document of one runtime window that holds OLE sites: its
// table of sites, and the container object that embedded objects ask for
// the window's other objects.
#include <cstdint>

#include "platform/ole/oledata.h"
#include "vm/ole/kvroiobj.h"

class KVROIDOCWINDOW;

namespace kvvm::ole {

// {40A050A0-3C31-101B-A82E-08002B2B2337}: the container's control enumeration.
inline constexpr kvp::IID IID_IEnumControls = {0x40A050A0, 0x3C31, 0x101B,
                                              {0xA8, 0x2E, 0x08, 0x00, 0x2B, 0x2B, 0x23, 0x37}};
// The selection bit of EnumControls that runs the enumeration backwards.
inline constexpr std::uint32_t kEnumBackwards = 0x08000000;

}  // namespace kvvm::ole

// The control enumeration of a document: one method after IUnknown.
class KVROIENUMCONTROLS : public kvp::IUnknown {
 public:
  explicit KVROIENUMCONTROLS(KVROIDOCWINDOW* doc) : m_doc(doc) {}
  virtual ~KVROIENUMCONTROLS() = default;
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return 999; }
  std::uint32_t Release() override { return 0; }
  virtual kvp::HRESULT EnumControls(std::uint32_t containerFlags, std::uint32_t selection, kvp::IEnumUnknown** out);

  KVROIDOCWINDOW* m_doc;
};

// The container object; it does not count references and goes with its document.
class KVROICONTAINER : public kvp::IOleItemContainer {
 public:
  explicit KVROICONTAINER(KVROIDOCWINDOW* doc) : m_doc(doc) {}
  virtual ~KVROICONTAINER();
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return 999; }
  std::uint32_t Release() override { return 0; }
  kvp::HRESULT ParseDisplayName(kvp::IUnknown* bindContext, char16_t* name, std::uint32_t* eaten,
                                kvp::IUnknown** moniker) override;
  kvp::HRESULT EnumObjects(std::uint32_t flags, kvp::IEnumUnknown** out) override;
  kvp::HRESULT LockContainer(std::int32_t lock) override;
  kvp::HRESULT GetObject(char16_t* item, std::uint32_t speed, kvp::IUnknown* bindContext, kvp::REFIID iid,
                         void** out) override;
  kvp::HRESULT GetObjectStorage(char16_t* item, kvp::IUnknown* bindContext, kvp::REFIID iid, void** out) override;
  kvp::HRESULT IsRunning(char16_t* item) override;

  KVROIDOCWINDOW* m_doc;
  KVROIENUMCONTROLS* m_enumControls = nullptr;
};

class KVROIDOCWINDOW : public SCPPOBJECT {
 public:
  KVROIDOCWINDOW(kvstg_context* storage, kvstg_pool* pool, void* window);
  ~KVROIDOCWINDOW() override;

  void* Window() const { return m_window; }
  // The sites of the window by their identities (no references held).
  std::int32_t AddControl(kvp::IUnknown* site);
  std::int32_t RemoveControl(kvp::IUnknown* site);
  std::uint32_t ControlCount() const { return m_controls.Count(); }
  kvp::IUnknown* GetControl(std::uint32_t index) const {
    return static_cast<kvp::IUnknown*>(m_controls.Get(index));
  }
  // Made on first demand; null when the pool is exhausted.
  KVROICONTAINER* Container();

 private:
  void* m_window;
  SCPPREFTABLE m_controls;
  KVROICONTAINER* m_container = nullptr;
};
