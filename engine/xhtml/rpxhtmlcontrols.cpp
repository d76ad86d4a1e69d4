// The form controls of the element writer: pictures, the input elements of
// the edit styles, picture buttons, drop-down lists with their options,
// text areas and whole buttons with a picture and a caption.
#include <string>

#include "base/containers/shsort.h"
#include "engine/definition/util/rpunits.h"
#include "engine/xhtml/rpxhtml10.h"
#include "platform/gdi/syscolor.h"

using kvp::HRESULT;
using kvp::S_OK;

namespace {

// A background of the system colour that the control draws itself is not
// written.
void drop_system_background(RPXHTMLObjectStyle* style, int index) {
  // The colour is compared as an unsigned value, so the signed field has to be cast first. A
  // backColor of -1 makes RuleFor write neither a background nor the width and height that go with
  // one. The change is made in the caller's style and stays there after the call. A null style is
  // left alone.
  if (style && !style->transparent &&
      static_cast<std::uint32_t>(style->backColor) == kvp::gdi::get_sys_color(index))
    style->backColor = -1;
}

}  // namespace

// A height or width of -1 means not given and leaves out the attribute, while 0 is written. Place
// with false adds a finished element that needs no CloseElement. Place with true, as in
// PictureButton, leaves the element open so that what follows becomes its content.
HRESULT RPXHTML10::Image(const char16_t* name, const char16_t* src, const char16_t* alt, std::int32_t height,
                         std::int32_t width, const char16_t* attributes, RPXHTMLObjectStyle* style) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"img", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"src", src)) < 0) return hr;
  if (alt && (hr = SetAttr(e.get(), u"alt", alt)) < 0) return hr;
  if (height != -1 && (hr = SetNumber(e.get(), u"height", height)) < 0) return hr;
  if (width != -1) {
    if ((hr = SetNumber(e.get(), u"width", width)) < 0) return hr;
    // Has to be set before the style goes to CommonAttributes: RuleFor leaves out its width of
    // 100% for such a picture, which would otherwise compete with the width attribute, and RuleKey
    // keeps the look apart from one without the flag.
    if (style) style->sizeByAttributes = 1;
  }
  if ((hr = CommonAttributes(e.get(), style, name, 1)) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes)) < 0) return hr;
  return Place(e.get(), false);
}

HRESULT RPXHTML10::InputButton(const char16_t* name, const char16_t* value, const char16_t* attributes,
                               RPXHTMLObjectStyle* style) {
  // Refused before any element is made, because the style is read below without a further check.
  if (!style) return kvp::E_POINTER;
  RPNodePtr e;
  HRESULT hr = MakeElement(u"input", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"type", u"button")) < 0 || (hr = SetAttr(e.get(), u"name", name)) < 0 ||
      (hr = SetAttr(e.get(), u"value", value)) < 0)
    return hr;
  // Must come before CommonAttributes, which is handed the changed style.
  drop_system_background(style, 15);
  if ((hr = CommonAttributes(e.get(), style, name, 1)) < 0) return hr;
  if (!style->enabled && (hr = SetAttr(e.get(), u"disabled", u"disabled")) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes)) < 0) return hr;
  return Place(e.get(), false);
}

// The common body of InputCheckBox and InputRadio. The name attribute and the name for the style
// are separate parameters, because the radio buttons of one group share a name while each may need
// a look or position of its own.
HRESULT RPXHTML10::ChoiceInput(const char16_t* type, const char16_t* name, const char16_t* value,
                               std::int32_t checked, const char16_t* attributes, std::int16_t tabIndex,
                               std::int32_t readOnly, const char16_t* attributes2, RPXHTMLObjectStyle* style,
                               const char16_t* styleName, const char16_t* readOnlyName) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"input", &e);
  if (hr < 0) return hr;
  if ((hr = CommonAttributes(e.get(), style, styleName, 1)) < 0) return hr;
  if ((hr = SetAttr(e.get(), u"type", type)) < 0 || (hr = SetAttr(e.get(), u"name", name)) < 0) return hr;
  if (checked && (hr = SetAttr(e.get(), u"checked", u"checked")) < 0) return hr;
  if ((hr = SetAttr(e.get(), u"value", value)) < 0) return hr;
  if (tabIndex != -1 && (hr = SetNumber(e.get(), u"tabindex", tabIndex)) < 0) return hr;
  // A read-only choice refuses its click.
  if (readOnly) hr = SetAttr(e.get(), u"onclick", u"{return false;}");
  else hr = AttributesFromText(e.get(), attributes);
  if (hr < 0 || (hr = AttributesFromText(e.get(), attributes2)) < 0) return hr;
  // Needs both the read-only state and a name. InputCheckBox passes null here, so a check box does
  // not get this attribute.
  if (readOnly && readOnlyName && (hr = SetAttr(e.get(), u"KVReadOnlyRadioBtnName", readOnlyName)) < 0) return hr;
  return Place(e.get(), false);
}

HRESULT RPXHTML10::InputCheckBox(const char16_t* name, const char16_t* value, std::int32_t checked,
                                 const char16_t* attributes, std::int16_t tabIndex, std::int32_t readOnly,
                                 const char16_t* attributes2, RPXHTMLObjectStyle* style, const char16_t* styleName) {
  return ChoiceInput(u"checkbox", name, value, checked, attributes, tabIndex, readOnly, attributes2, style, styleName,
                     nullptr);
}

HRESULT RPXHTML10::InputRadio(const char16_t* name, const char16_t* value, std::int32_t checked,
                              const char16_t* attributes, std::int16_t tabIndex, std::int32_t readOnly,
                              const char16_t* attributes2, RPXHTMLObjectStyle* style, const char16_t* styleName,
                              const char16_t* readOnlyName) {
  return ChoiceInput(u"radio", name, value, checked, attributes, tabIndex, readOnly, attributes2, style, styleName,
                     readOnlyName);
}

// Passes 0 as the last argument of CommonAttributes, where the visible controls pass 1.
HRESULT RPXHTML10::InputHidden(const char16_t* name, const char16_t* value, const char16_t* attributes,
                               RPXHTMLObjectStyle* style) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"input", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"type", u"hidden")) < 0 || (hr = SetAttr(e.get(), u"name", name)) < 0 ||
      (hr = SetAttr(e.get(), u"value", value)) < 0 || (hr = CommonAttributes(e.get(), style, name, 0)) < 0 ||
      (hr = AttributesFromText(e.get(), attributes)) < 0)
    return hr;
  return Place(e.get(), false);
}

// Writes one of two forms. Normally it is a single image input. With compatibleMarkup_ it is a div
// with a drawn border, around a link, around the picture. In the second form CommonAttributes is
// not called, so the style supplies just the enabled state, the width and the height.
HRESULT RPXHTML10::PictureButton(const char16_t* name, const char16_t* src, const char16_t* alt,
                                 const char16_t* attributes, RPXHTMLObjectStyle* style) {
  if (!style) return kvp::E_POINTER;
  HRESULT hr;
  if (!compatibleMarkup_) {
    RPNodePtr e;
    if ((hr = MakeElement(u"input", &e)) < 0) return hr;
    if ((hr = SetAttr(e.get(), u"type", u"image")) < 0 || (hr = SetAttr(e.get(), u"name", name)) < 0 ||
        (hr = SetAttr(e.get(), u"src", src)) < 0)
      return hr;
    if (alt && (hr = SetAttr(e.get(), u"alt", alt)) < 0) return hr;
    // A border kind of -1 is replaced in the caller's style before the rule is made from it, so
    // the caller sees 7 afterwards.
    if (style->borderKind == -1) style->borderKind = 7;
    if ((hr = CommonAttributes(e.get(), style, name, 1)) < 0) return hr;
    if (!style->enabled && ((hr = SetAttr(e.get(), u"disabled", u"disabled")) < 0 ||
                            (hr = SetAttr(e.get(), u"style", u"filter:gray")) < 0))
      return hr;
    if ((hr = AttributesFromText(e.get(), attributes)) < 0) return hr;
    return Place(e.get(), false);
  }
  // From here on elements are nested: each Place with true must be matched by one CloseElement at
  // the end, or later output would land inside this button.
  RPNodePtr frame;
  if ((hr = MakeElement(u"div", &frame)) < 0) return hr;
  if ((hr = SetAttr(frame.get(), u"style", u"display:block;visibility:visible;border-width:3px;border-style:outset;")) <
          0 ||
      (hr = Place(frame.get(), true)) < 0)
    return hr;
  // The caller's attributes go on the link, not on the picture. A disabled button gets no link,
  // and so none of those attributes and nothing to click.
  if (style->enabled) {
    RPNodePtr a;
    if ((hr = MakeElement(u"a", &a)) < 0 || (hr = SetAttr(a.get(), u"href", u"#")) < 0 ||
        (hr = AttributesFromText(a.get(), attributes)) < 0 || (hr = Place(a.get(), true)) < 0)
      return hr;
  }
  RPNodePtr img;
  if ((hr = MakeElement(u"img", &img)) < 0 || (hr = SetAttr(img.get(), u"name", name)) < 0 ||
      (hr = SetAttr(img.get(), u"src", src)) < 0)
    return hr;
  if (alt && (hr = SetAttr(img.get(), u"alt", alt)) < 0) return hr;
  if ((hr = SetNumber(img.get(), u"width", style->width)) < 0 ||
      (hr = SetNumber(img.get(), u"height", style->height)) < 0 || (hr = Place(img.get(), false)) < 0)
    return hr;
  // Closes the link, under the same condition that opened it. The last call then closes the div.
  if (style->enabled && (hr = CloseElement()) < 0) return hr;
  return CloseElement();
}

// The common body of the text, password, reset and submit inputs. A size or maxLength of 0 or less
// counts as not given. A null value leaves out the attribute, whereas an empty string writes an
// empty one.
HRESULT RPXHTML10::InputElement(const char16_t* type, const char16_t* name, std::int32_t size,
                                std::int32_t maxLength, const char16_t* value, const char16_t* attributes,
                                RPXHTMLObjectStyle* style, const char16_t* attributes2) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"input", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"type", type)) < 0 || (hr = SetAttr(e.get(), u"name", name)) < 0) return hr;
  if (size > 0 && (hr = SetNumber(e.get(), u"size", size)) < 0) return hr;
  if (maxLength > 0 && (hr = SetNumber(e.get(), u"maxlength", maxLength)) < 0) return hr;
  if (value && (hr = SetAttr(e.get(), u"value", value)) < 0) return hr;
  if ((hr = CommonAttributes(e.get(), style, name, 1)) < 0 || (hr = AttributesFromText(e.get(), attributes)) < 0 ||
      (hr = AttributesFromText(e.get(), attributes2)) < 0)
    return hr;
  return Place(e.get(), false);
}

HRESULT RPXHTML10::InputPassword(const char16_t* name, std::int32_t size, std::int32_t maxLength,
                                 const char16_t* value, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                 const char16_t* attributes2) {
  return InputElement(u"password", name, size, maxLength, value, attributes, style, attributes2);
}

// The unnamed first parameter is ignored.
HRESULT RPXHTML10::InputText(const char16_t*, const char16_t* name, std::int32_t size, std::int32_t maxLength,
                             const char16_t* value, const char16_t* attributes, RPXHTMLObjectStyle* style,
                             const char16_t* attributes2) {
  return InputElement(u"text", name, size, maxLength, value, attributes, style, attributes2);
}

// A null value becomes an empty string, because a browser puts its own default caption on a reset
// or submit input that has no value attribute. The attribute text in the third parameter is not
// used. InputSubmit works the same way.
HRESULT RPXHTML10::InputReset(const char16_t* name, const char16_t* value, const char16_t*,
                              RPXHTMLObjectStyle* style) {
  return InputElement(u"reset", name, 0, 0, value ? value : u"", nullptr, style, nullptr);
}

HRESULT RPXHTML10::InputSubmit(const char16_t* name, const char16_t* value, const char16_t*,
                               RPXHTMLObjectStyle* style) {
  return InputElement(u"submit", name, 0, 0, value ? value : u"", nullptr, style, nullptr);
}

// The option is left open, so the caller writes its text next and then closes it.
HRESULT RPXHTML10::BeginOption(const char16_t* value, std::int32_t selected, std::int32_t notInOption) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"option", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"value", value)) < 0) return hr;
  if (selected && (hr = SetAttr(e.get(), u"selected", u"selected")) < 0) return hr;
  if (notInOption && (hr = SetAttr(e.get(), u"notinoption", u"true")) < 0) return hr;
  return Place(e.get(), true);
}

// The select stays open to take the options from BeginOption. Unlike InputButton it accepts a null
// style, and the list is then not marked as disabled.
HRESULT RPXHTML10::BeginSelect(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                               const char16_t* attributes2) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"select", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"name", name)) < 0 || (hr = CommonAttributes(e.get(), style, name, 1)) < 0 ||
      (hr = AttributesFromText(e.get(), attributes)) < 0 || (hr = AttributesFromText(e.get(), attributes2)) < 0)
    return hr;
  if (style && !style->enabled && (hr = SetAttr(e.get(), u"disabled", u"disabled")) < 0) return hr;
  return Place(e.get(), true);
}

// The style is adjusted before the element is made, since both the rule and its key depend on it.
// The text area is left open for its text, and rows or cols of 0 or less are left out.
HRESULT RPXHTML10::BeginTextArea(const char16_t* name, std::int32_t rows, std::int32_t cols, std::int32_t wrap,
                                 const char16_t* attributes, RPXHTMLObjectStyle* style, const char16_t* attributes2) {
  if (style) {
    // RuleFor has no declaration for kind 6, but writes kind 3 as overflow auto.
    if (style->overflowKind == 6) style->overflowKind = 3;
    if (style->borderKind == 5 && !style->transparent &&
        static_cast<std::uint32_t>(style->backColor) == kvp::gdi::get_sys_color(5)) {
      style->backColor = -1;
      if (systemColorNames_) {
        // Kind 3 is outside the 0 to 2 that RuleFor can name, and -1 is no pixel width, so outside
        // the grid mode no border-width is written and the browser's own border width stays.
        style->borderWidthKind = 3;
        style->borderWidth = -1;
      }
    }
  }
  RPNodePtr e;
  HRESULT hr = MakeElement(u"textarea", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"name", name)) < 0) return hr;
  if (rows > 0 && (hr = SetNumber(e.get(), u"rows", rows)) < 0) return hr;
  if (cols > 0 && (hr = SetNumber(e.get(), u"cols", cols)) < 0) return hr;
  if ((hr = SetAttr(e.get(), u"wrap", wrap ? u"soft" : u"off")) < 0 ||
      (hr = CommonAttributes(e.get(), style, name, 1)) < 0 || (hr = AttributesFromText(e.get(), attributes)) < 0 ||
      (hr = AttributesFromText(e.get(), attributes2)) < 0)
    return hr;
  return Place(e.get(), true);
}

// The element is placed open, filled with the picture and the caption, and closed at the end. The
// caption appears twice: as the value attribute and as the visible text inside.
HRESULT RPXHTML10::Button(const char16_t* name, const char16_t* picture, const char16_t* caption,
                          const char16_t* attributes, RPXHTMLObjectStyle* style) {
  if (!style) return kvp::E_POINTER;
  RPNodePtr e;
  HRESULT hr = MakeElement(u"button", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"type", u"button")) < 0 || (hr = SetAttr(e.get(), u"value", caption)) < 0) return hr;
  drop_system_background(style, 15);
  if ((hr = CommonAttributes(e.get(), style, name, 1)) < 0) return hr;
  if (!style->enabled && (hr = SetAttr(e.get(), u"disabled", u"disabled")) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes)) < 0 || (hr = Place(e.get(), true)) < 0) return hr;

  // The picture and caption inside take a copy of the look: a rule of
  // their own, at the button's origin, transparent, with the arrow cursor.
  RPXHTMLObjectStyle inner = *style;
  // A fresh number keeps the class name of the content apart from that of the button itself.
  inner.ruleNumber = sh_get_next_sequence_number();
  // With a given class name the number does not decide the name, so a suffix does: "ok" becomes
  // "ok_1". The copy stops at 255 characters to leave room for the terminating zero.
  if ((inner.useClassName || inner.noRule) && inner.className[0]) {
    std::u16string cls = std::u16string(inner.className) + u"_1";
    std::size_t i = 0;
    for (; i < cls.size() && i < 255; ++i) inner.className[i] = cls[i];
    inner.className[i] = 0;
  }
  inner.x = inner.y = 0;
  // Five pixels are taken off so that the content fits inside the button. With a report they are
  // first converted to thousandths of an inch, and without one the number 5 is used directly, so a
  // width of 120 becomes 115.
  const std::int32_t inset = report_ ? rpUnitsToInchThousandthsY(report_, rpPixelsToUnitsY(report_, 5)) : 5;
  // -1 means no size and must stay -1. Reduced by 5 it would be -6, which PositionRule would write
  // as a real length.
  if (inner.width != -1) inner.width -= inset;
  if (inner.height != -1) inner.height -= inset;
  inner.cursorKind = 4;
  inner.transparent = 1;
  // Sizes of -1 keep the width and height attributes away, so the size comes from the inner style.
  // Picture and caption use the same inner style and therefore the same rule number.
  if (picture && (hr = Image(nullptr, picture, nullptr, -1, -1, nullptr, &inner)) < 0) return hr;
  if (caption) {
    if ((hr = BeginDiv(nullptr, nullptr, &inner, nullptr, nullptr)) < 0 || (hr = Text(caption, 0)) < 0 ||
        (hr = EndDiv()) < 0)
      return hr;
  }
  return CloseElement();
}
