// The control sites that the report objects reach (rpControlSites): each
// call goes to the OLE container or to the report's ink-picture controls.
#include "engine/styles/ole/rpcontrolsites.h"

#include <cstdint>

#include "engine/control/rpinkpic.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

namespace {

// The activation kind that runs the verb given.
constexpr std::uint32_t kVerbGiven = 6;

bool narrow_setting(std::int32_t setting) {
  return setting == 24 || setting == 26 || setting == 28 || setting == 35 || setting == 42 || setting == 44;
}

class PresentationSites final : public RPControlSites {
 public:
  std::int32_t GetBinary(void* site, KVROIBinary* out) override {
    KVROI_BinaryInfo data{};
    const std::int32_t status = site ? rpOleLayer().GetBinary(site, &data) : KVROI_NO_SITE;
    if (out) *out = KVROIBinary{data.data, data.count, data.memory};
    return status;
  }
  void FreeBinary(void* site, KVROIBinary* record) override {
    if (!site || !record) return;
    KVROI_BinaryInfo data{record->data, record->count, record->memory};
    rpOleLayer().FreeBinary(site, &data);
    *record = KVROIBinary{};
  }
  std::int32_t SetBinary(void* site, const void* block) override {
    return site ? rpOleLayer().SetBinary(site, block) : KVROI_NO_SITE;
  }
  std::int32_t HasBinary(void* site, std::int32_t* has) override {
    if (!site) return RPControlSites::HasBinary(site, has);
    return rpOleLayer().HasBinary(site, has);
  }
  void Destroy(void* site) override {
    if (site) rpOleLayer().Destroy(site);
  }
  void DrawMode(void* site, std::int32_t on) override {
    if (site) rpOleLayer().DrawMode(site, on);
  }
  void Show(void* site, const KVROIDraw* draw) override {
    if (!site || !draw) return;
    const KVROI_DrawInfo request{static_cast<kvp::HDC>(draw->deviceContext),
                                 kvp::gdi::Rect{draw->rect[0], draw->rect[1], draw->rect[2], draw->rect[3]}};
    rpOleLayer().Show(site, &request);
  }
  void Clear(void* site) override {
    if (site) rpOleLayer().Clear(site);
  }
  void SetDisplayName(void* site, const char16_t* name) override {
    if (site) rpOleLayer().SetDisplayName(site, name);
  }
  // The rectangle, in client pixels of the activation's window, goes to
  // the container in tenths of a millimetre (y upwards) in the client
  // area of that window's parent, where the object is shown.
  std::int32_t Activate(void* site, const KVROIActivation* activation) override {
    if (!site || !activation) return 0;
    auto window = static_cast<kvp::HWND>(activation->window);
    kvp::HWND parent = window ? kvp::usr::get_parent(window) : nullptr;
    kvp::gdi::Point corners[2] = {{activation->rect[0], activation->rect[1]},
                                  {activation->rect[2], activation->rect[3]}};
    for (kvp::gdi::Point& p : corners) {
      if (window) kvp::usr::client_to_screen(window, &p);
      if (parent) kvp::usr::screen_to_client(parent, &p);
    }
    std::int32_t dx = 96, dy = 96;
    if (kvp::HDC screen = kvp::gdi::get_dc(nullptr)) {
      if (const int x = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSX); x > 0) dx = x;
      if (const int y = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSY); y > 0) dy = y;
      kvp::gdi::release_dc(nullptr, screen);
    }
    KVROI_ActivateInfo request{};
    request.kind = kVerbGiven;
    request.verb = static_cast<std::int16_t>(activation->verb);
    request.parent = parent;
    request.position = kvp::gdi::Rect{corners[0].x * 254 / dx, -corners[0].y * 254 / dy, corners[1].x * 254 / dx,
                                      -corners[1].y * 254 / dy};
    return rpOleLayer().Activate(site, &request) == 0 ? 1 : 0;
  }

  // A setting of an ink picture, its value 16 or 32 bits wide by the
  // setting, to the control through the ink-picture layer.
  std::int32_t UpdateInkPic(void* control, std::int32_t setting, const void* value) override {
    if (!control || !value) return KVROI_NO_SITE;
    const std::int32_t v = narrow_setting(setting) ? *static_cast<const std::int16_t*>(value)
                                                   : *static_cast<const std::int32_t*>(value);
    return rpInkPictureLayer().Update(control, setting, v);
  }
  std::int32_t InkControlCount(RPInstance* instance) override { return rpInkPictures().ControlCount(instance); }
  RPInkControl* InkControl(RPInstance* instance, std::int32_t index) override {
    return rpInkPictures().Control(instance, index);
  }
  // The report window's ink handling takes the control back (its in-place
  // editing ends); a report without a window has none.
  void InkActivate(RPInstance* instance, RPInkControl* control) override {
    if (!instance || !instance->window || !control || !control->control) return;
    rpInkPictures().ActivateOne(instance, control->control);
  }
  // The pointer's name for the current row (the first row when there is
  // none).
  std::int32_t CursorCode(RPInstance* instance, const RPAttrValue* pointer) override {
    if (!instance || !pointer) return 0;
    const std::int32_t saved = instance->evaluationRow;
    const RPDataTable* t = instance->dataTable;
    instance->evaluationRow = t && t->currentRow > 0 ? t->currentRow : 0;
    const char16_t* name = rpEvalStringAttr(instance, const_cast<RPAttrValue*>(pointer));
    const std::int32_t code = RPInkPictures::PointerCode(name);
    instance->evaluationRow = saved;
    return code;
  }
};

}  // namespace

RPControlSites& rpPresentationControlSites() {
  static PresentationSites sites;
  return sites;
}

void rpInstallControlSites() { rpSetControlSites(&rpPresentationControlSites()); }
