#pragma once
// The containers of the handwriting controls that a report hosts: a small
// window of its own class (copied from "STATIC") in which the ink edit or
// ink picture control is made through the platform's ActiveX hosting,
// behind the shared library's wrapper. An ink column's in-place editor is
// the ink edit control of such a container; without the handwriting
// components no control can be made and the container's creation fails.
#include <cstdint>

#include "base/controls/ink/kvink.h"
#include "engine/instance/rpeditor.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

class RPInkAxContainer {
 public:
  RPInkAxContainer() = default;
  virtual ~RPInkAxContainer();
  RPInkAxContainer(const RPInkAxContainer&) = delete;
  RPInkAxContainer& operator=(const RPInkAxContainer&) = delete;

  // The container window (none: the engine's default rectangle) with the
  // control in it: true when the window and the control exist and the
  // post-creation steps succeeded. The two values are kept.
  virtual bool Create(kvp::HWND parent, const kvp::gdi::Rect* rect, const char16_t* name, std::uint32_t style,
                      std::uint32_t exStyle, std::uint32_t id, void* param, std::intptr_t first = 0,
                      std::intptr_t second = 0);
  virtual bool CreateControl() = 0;
  virtual const char16_t* ClassName() const = 0;
  virtual bool PreCreate() { return true; }
  virtual bool PostCreate() { return true; }

  kvp::HWND ContainerWindow() const { return window_; }
  bool ControlCreated() const { return controlCreated_; }

 protected:
  // The class of the container: "STATIC"'s, named ClassName(), registered
  // for the engine's module instance by the first container of its kind
  // (count: the kind's live containers) and unregistered by the last, whose
  // window goes first.
  bool RegisterClass();
  void EnterClass(std::int32_t& count);
  void LeaveClass(std::int32_t& count);
  // The control made inside the container window: a new reference, or null.
  kvp::IUnknown* CreateByClass(const kvp::CLSID& clsid);

  kvp::HWND window_ = nullptr;
  bool controlCreated_ = false;
  std::intptr_t values_[2] = {};
};

// The ink edit of an ink column, with the pen input panel attached to its
// window when the panel can be made; as the editor layer's ink object.
class RPAxInkEdit final : public RPInkAxContainer, public CKVInkEdit, public IRPInkEditObject {
 public:
  RPAxInkEdit();
  ~RPAxInkEdit() override;
  bool CreateControl() override;
  const char16_t* ClassName() const override { return u"KVInkEditContainer"; }
  bool PostCreate() override;
  // Live containers of this class.
  static std::int32_t Count() { return count_; }

  // IRPInkEditObject
  bool HasRecognizer() override;
  std::int32_t Status() override { return get_Status(); }
  void Recognize() override { CKVInkEdit::Recognize(); }
  void PutText(const char16_t* text) override { put_Text(text); }
  void PutTextColor(std::uint32_t color) override { put_TextColor(static_cast<std::int32_t>(color)); }
  void PutTextAlignment(std::int32_t alignment) override { put_TextAlignment(alignment); }
  void PutProperty(const char16_t* name, std::int32_t value, const char16_t* text) override;

 private:
  kvp::IPenInputPanel* panel_ = nullptr;
  static std::int32_t count_;
};

// The ink picture control of a picture object.
class RPAxInkPicture final : public RPInkAxContainer, public CKVInkPicture {
 public:
  RPAxInkPicture();
  ~RPAxInkPicture() override;
  bool CreateControl() override;
  const char16_t* ClassName() const override { return u"KVInkPictContainer"; }
  bool PostCreate() override { return PostCreateControlInitialization(); }
  static std::int32_t Count() { return count_; }

 private:
  static std::int32_t count_;
};

// How a container's control is made (none: the platform's hosting in the
// container window, CKVInkBase::CreateHostedControl): a new reference or
// null. The previous one.
using RPInkHosting = kvp::IUnknown* (*)(kvp::HWND container, const kvp::CLSID& clsid);
RPInkHosting rpSetInkHosting(RPInkHosting hosting);

// The ink edit of an ink column made in the control window (0, 0, 10, 10),
// its edit window the control's own; none when it cannot be made.
IRPInkEditObject* rpMakeInkEdit(kvp::HWND parent, kvp::HWND* editWindow);
