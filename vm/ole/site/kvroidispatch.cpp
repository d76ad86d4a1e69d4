// The site's automation of its object: the dispatcher made for the control
// object, connected to the object's IDispatch, and the script OLEObject
// through which the engine and the scripts automate it.
#include "platform/ole/ole.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroiscope.h"

using namespace kvvm::ole;
using kvvm::ole::detail::query;
using kvvm::ole::detail::WaitCursor;

std::int32_t KVROICONTROL::CreateDispatcher() {
  if (!m_pDispatcher) {
    KVROIDISPATCHER* d = nullptr;
    if (const std::int32_t s = kvvm::ole::CreateDispatcher(m_obThis, m_obThis ? m_obInst : nullptr, &d)) return s;
    if (!d) return kNoDispatcher;
    d->AttachToControl(this);
    m_pDispatcher = d;
  }
  return UpdateDispatcher();
}

std::int32_t KVROICONTROL::UpdateDispatcher() {
  if (!m_pOleObject) return kNoObject;
  kvp::CLSID clsid{};
  if (kvp::SUCCEEDED(m_pOleObject->GetUserClassID(&clsid)) && kvp::ole::co_is_ole1_class(clsid))
    return kOle1NotAutomated;
  if (!kvp::ole::ole_is_running(m_pOleObject)) {
    WaitCursor wait;
    kvp::ole::ole_run(m_pOleObject);
  }
  if (!m_pDispatcher || !m_pDispatcher->AttachedToControl()) return 0;
  // A link is automated through the running source it is bound to.
  kvp::IUnknown* source = nullptr;
  if (m_pOleLink && kvp::FAILED(m_pOleLink->GetBoundSource(&source))) source = nullptr;
  kvp::IUnknown* target = source ? source : m_pOleObject;
  auto* dispatch = query<kvp::IDispatch>(target, kvp::IID_IDispatch);
  if (!dispatch) {
    auto* any = query<kvp::IUnknown>(target, kvp::IID_IUnknown);
    if (any) any->Release();
    if (source) source->Release();
    return any ? kNoObjectDispatch : kNoObjectInterface;
  }
  const std::int32_t s = m_pDispatcher->AttachDispatch(dispatch);
  dispatch->Release();
  if (source) source->Release();
  return s;
}

std::int32_t KVROICONTROL::GetDispatchObInst(ob_this* session, OB_OBJECT** out) {
  *out = nullptr;
  const std::int32_t made = CreateDispatcher();
  if (made != 0) return made;
  OB_OBJECT* object = new_ole_object(session);
  if (!object) return kConstructFailed;
  // The object automates through the site's dispatcher instead of its own.
  if (KVROIDISPATCHER* own = take_dispatcher(session, object)) KVROIDISPATCHER::Release(own);
  m_pDispatcher->AddUse();
  if (const std::int32_t s = keep_dispatcher(session, object, m_pDispatcher)) {
    KVROIDISPATCHER::Release(m_pDispatcher);
    return s;
  }
  *out = object;
  return 0;
}

void KVROICONTROL::ReleaseDispatcher() {
  if (!m_pDispatcher) return;
  m_pDispatcher->Disconnect();
  m_pDispatcher->AttachToControl(nullptr);
  KVROIDISPATCHER::Release(m_pDispatcher);
  m_pDispatcher = nullptr;
}

void KVROICONTROL::DisconnectDispatcher() {
  if (m_pDispatcher) m_pDispatcher->Disconnect();
}
