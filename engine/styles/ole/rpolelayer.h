#pragma once
// The OLE container as the report's OLE objects use it: the KVROI_Control*
// operations of kvvm, bound by name from the loaded "kvvm.dll" on first use
// (all of them or none); without kvvm no control can be made and every
// operation answers the missing-layer status. The second build calls the
// container compiled into it (vm/ole, without the virtual machine). Tests
// install a recording layer in its place.
#include <cstdint>

#include "platform/com/com.h"
#include "base/contracts/roisite.h"

// The status of every operation while the OLE layer is missing: the
// missing-site code in the high word, the script's -9 in the low word.
inline constexpr std::uint32_t RP_OLE_NO_LAYER = 0xF058FFF7u;

class RPOleLayer {
 public:
  virtual ~RPOleLayer() = default;
  // A new control (0 and *control set), or a status and no control.
  virtual std::uint32_t Create(const KVROI_ControlCreateInfo* info, void** control);
  virtual std::uint32_t Destroy(void* control);
  virtual std::uint32_t SetClientSite(void* control, IROIClientSite* site);
  virtual std::uint32_t SetDisplayType(void* control, std::int32_t type);
  virtual std::uint32_t SetContentsAllowed(void* control, std::int32_t value);
  virtual std::uint32_t SetLinkUpdateOptions(void* control, std::int32_t value);
  virtual std::uint32_t SetIsDropTarget(void* control, std::int32_t flag);
  virtual std::int32_t SetDisplayName(void* control, const char16_t* name);
  // The object loaded from a block of a 32-bit byte count and the bytes.
  virtual std::int32_t SetBinary(void* control, const void* block);
  virtual std::uint32_t Activate(void* control, KVROI_ActivateInfo* request);
  virtual std::uint32_t InPlaceDeactivate(void* control);
  virtual std::uint32_t InPlaceWindowActivated(void* control, std::int32_t frame, std::int32_t activated);
  virtual std::uint32_t InPlaceResizeBorder(void* control, std::int32_t frameMode, const kvp::gdi::Rect* rect);
  virtual std::uint32_t GetIsOCX(void* control, std::int32_t* out);
  // An interface of the embedded object, with a reference for the caller.
  virtual std::int32_t GetIUnknown(void* control, kvp::IUnknown** out);
  virtual std::uint32_t SaveSameStorage(void* control, std::int32_t flag);
  virtual std::uint32_t Show(void* control, const KVROI_DrawInfo* request);
  // A new object of a class, or one made from a file.
  virtual std::uint32_t InsertClass(void* control, const KVROI_InsertClassInfo* request);
  virtual std::uint32_t Open(void* control, const KVROI_OpenInfo* request);
  // The object's data as a block the layer owns until FreeBinary.
  virtual std::int32_t GetBinary(void* control, KVROI_BinaryInfo* out);
  virtual std::int32_t FreeBinary(void* control, KVROI_BinaryInfo* record);
  // Whether the control holds object data (*out 1 or 0).
  virtual std::int32_t HasBinary(void* control, std::int32_t* out);
  // Show draws through the object's own drawing (1) or its cached view (0).
  virtual std::uint32_t DrawMode(void* control, std::int32_t mode);
  // The object loaded for drawing is let go.
  virtual std::uint32_t Clear(void* control);
};

// The installed layer (the kvvm binding unless a test installed one);
// installing none restores the binding. Answers the previous one.
RPOleLayer* rpSetOleLayer(RPOleLayer* layer);
RPOleLayer& rpOleLayer();
// Whether the container is there: kvvm's binding complete in this process,
// or the second build's own.
bool rpOleLayerBound();
