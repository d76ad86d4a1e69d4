#pragma once
// The hosts of the script controls inkedit and inkpicture: each creates the
// handwriting control inside the control's window through the platform's
// ActiveX hosting, keeps it behind the shared library's wrapper (through
// which every later call goes), subclasses the control's own window and
// connects an event sink that turns the control's events into script
// events and window messages. The window layer keeps a host in the ink slot
// of the control's creation block, as a pointer to the wrapper's base
// (CKVInkBase), and releases it with FN_InkEditRelease or
// FN_InkPictureRelease.
#include <cstdint>

#include "base/controls/ink/kvink.h"
#include "base/render/ctldata.h"
#include "platform/sync/sync.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

class CKVInkHost {
 public:
  explicit CKVInkHost(kvp::HWND container);
  virtual ~CKVInkHost() = default;
  CKVInkHost(const CKVInkHost&) = delete;
  CKVInkHost& operator=(const CKVInkHost&) = delete;

  // PreCreate, CreateControl and PostCreate in turn, up to the first that
  // fails: true when all three succeeded.
  virtual bool Create(std::uint32_t style, std::uint32_t exStyle);
  virtual bool CreateControl() = 0;
  virtual bool PreCreate() { return true; }
  virtual bool PostCreate() { return true; }

  kvp::HWND m_hWndContainer;
  std::uint32_t m_style = 0;
  std::uint32_t m_exStyle = 0;
  // Set before Create when the control is built outside a live run: no
  // gestures, pen panel, event interests or focus messages.
  bool passive = false;

 protected:
  // The control of the class made by its programmatic identifier in the
  // container window: a new reference, or null.
  kvp::IUnknown* CreateByClass(const kvp::CLSID& clsid);
};

class CKVInkEditHost;
class CKVInkPictureHost;

// The ink edit's events: change notifications and the modified event,
// left and right button messages, and the stroke, gesture and recognition
// events of the script.
class CKVInkEditEvents final : public CKVInkEditSink {
 public:
  explicit CKVInkEditEvents(CKVInkEditHost* host) : m_pHost(host) {}
  ~CKVInkEditEvents() override;
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  // Connects to the control and keeps a reference to it.
  bool Advise(kvp::IUnknown* control);

 private:
  kvp::IUnknown* m_pControl = nullptr;
  CKVInkEditHost* m_pHost;
};

// The ink picture's events, each script event run under the sink's lock;
// the automatic eraser that inverted pens switch on.
class CKVInkPictureEvents final : public CKVInkPictureSink {
 public:
  explicit CKVInkPictureEvents(CKVInkPictureHost* host) : m_pHost(host) {}
  ~CKVInkPictureEvents() override;
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  bool Advise(kvp::IUnknown* control);
  // Waits for the lock while dispatching the thread's messages.
  void AcquireEventLock();
  void ReleaseEventLock();

  std::int32_t m_savedEditingMode = -1;

 private:
  void RestoreEditingMode();
  kvp::IUnknown* m_pControl = nullptr;
  CKVInkPictureHost* m_pHost;
  kvp::HANDLE m_hEventLock = 0;
};

class CKVInkEditHost final : public CKVInkHost, public CKVInkEdit {
 public:
  explicit CKVInkEditHost(kvp::HWND container) : CKVInkHost(container) {}
  ~CKVInkEditHost() override;
  bool CreateControl() override;
  bool PostCreate() override;
  std::int32_t GetModified() const { return m_modified; }
  void SetModified(std::int32_t flag);

  kvp::WNDPROC m_previousProc = nullptr;
  CKVInkEditEvents* m_pEvents = nullptr;
  std::int32_t m_modified = 0;
  kvp::IUnknown* m_pPenInputPanel = nullptr;
};

class CKVInkPictureHost final : public CKVInkHost, public CKVInkPicture {
 public:
  explicit CKVInkPictureHost(kvp::HWND container) : CKVInkHost(container) {}
  ~CKVInkPictureHost() override;
  bool CreateControl() override;
  bool PostCreate() override;

  kvp::WNDPROC m_previousProc = nullptr;
  CKVInkPictureEvents* m_pEvents = nullptr;
};

namespace kvvm::ctl {
// The host of a control record's ink slot (its own kind only), or null.
CKVInkEditHost* ink_edit_host(CTLDATA* record);
CKVInkPictureHost* ink_picture_host(CTLDATA* record);
}  // namespace kvvm::ctl

extern "C" {
// A host made and created for the record's window (passive when inactive):
// the pointer its ink slot keeps.
KVVM_API void* FN_InkHostCreate(ob_this* session, CTLDATA* record, bool picture, bool inactive);
// The ink control's own window of a kept host.
KVVM_API kvp::HWND FN_InkHostWindow(void* host);
// Deletes the record's host (its ink slot cleared) and clears the
// record's host cell.
KVVM_API void FN_InkEditRelease(ob_this* session, CTLDATA* record);
KVVM_API void FN_InkPictureRelease(ob_this* session, CTLDATA* record);
}
