// The axes of a graph: their settings with the defaults by kind, copies,
// and their fixed range as texts, date-times and typed values.
#include "engine/graph/bgrgraph.h"

namespace {

bool is_datetime_type(std::int32_t type) { return type == BGR_DATETIME || type == BGR_DATE || type == BGR_TIME; }

// Is a greater than b? (a value of another kind never is)
bool above(BGRValue* a, BGRValue* b) { return a && b && a->Compare(b) == 1; }

// Display attributes that show through (background transparent), with the
// axis's style.
BGRDisplayAttr* transparent_copy(BGROwner owner, const BGRDisplayAttr& source, BGRCanvas* canvas) {
  auto* a = bgrNew<BGRDisplayAttr>(owner, source, nullptr);
  if (!a) return nullptr;
  const std::uint32_t color = source.style ? source.style->color->Value() : 0;
  const std::uint32_t shade = source.style ? source.style->shadeColor->Value() : 0x7F7F7F;
  if (a->SetStyle(canvas, color, BGR_TRANSPARENT, shade, 0) != 0) {
    bgrDelete(a);
    return nullptr;
  }
  return a;
}

}  // namespace

BGRAxis::BGRAxis(BGROwner owner, BGRGraph* g, std::int32_t k) : BGRElement(owner), graph(g), kind(k) {
  if (!g || !g->graphAttr) return;
  if (SetStyle(g->canvas, g->GetColor(BGR_COLOR), g->GetColor(BGR_BKCOLOR), g->GetColor(BGR_SHADECOLOR), 0) != 0) return;
  valueAttr = transparent_copy(owner, *g->graphAttr, g->canvas);
  BGRDisplayAttr* labelAttr = transparent_copy(owner, *g->graphAttr, g->canvas);
  label = labelAttr ? bgrNew<BGRStringValue>(owner, labelAttr, u"") : nullptr;
  if (!valueAttr || !label) return;
  Defaults();
  ok = true;
}

void BGRAxis::Defaults() {
  autoScale = 1;
  minVal = 0.0;
  maxVal = kind == BGR_AXIS_VALUE ? 100.0 : 0.0;
  dataType = kind == BGR_AXIS_VALUE ? BGR_NUMBER : BGR_STRING;
  originLine = kind == BGR_AXIS_VALUE ? 0 : 5;
  shadeBackEdge = kind == BGR_AXIS_CATEGORY ? 1 : 0;
}

BGRAxis::BGRAxis(BGROwner owner, BGRGraph* g, BGRAxis& s) : BGRElement(owner), graph(g), kind(s.kind) {
  if (!g) return;
  if (s.style && SetStyle(g->canvas, s.GetColor(BGR_COLOR), s.GetColor(BGR_BKCOLOR), s.GetColor(BGR_SHADECOLOR),
                          s.style->fill) != 0)
    return;
  autoScale = s.autoScale;
  minVal = s.minVal;
  maxVal = s.maxVal;
  majorStep = s.majorStep;
  minorStep = s.minorStep;
  roundTo = s.roundTo;
  majorDivs = s.majorDivs;
  minorDivs = s.minorDivs;
  valueType = s.valueType;
  scaleType = s.scaleType;
  frame = s.frame;
  primaryLine = s.primaryLine;
  secondaryLine = s.secondaryLine;
  majorGridLine = s.majorGridLine;
  minorGridLine = s.minorGridLine;
  dropLines = s.dropLines;
  originLine = s.originLine;
  majorTic = s.majorTic;
  minorTic = s.minorTic;
  shadeBackEdge = s.shadeBackEdge;
  dataType = s.dataType;
  labelEveryN = s.labelEveryN;
  roundToUnit = s.roundToUnit;
  if (s.valueAttr) valueAttr = transparent_copy(owner, *s.valueAttr, g->canvas);
  BGRDisplayAttr* from = s.label ? s.label->Attributes() : nullptr;
  BGRDisplayAttr* labelAttr = from ? transparent_copy(owner, *from, g->canvas) : nullptr;
  const char16_t* text = nullptr;
  if (s.label) s.label->GetText(&text);
  label = labelAttr ? bgrNew<BGRStringValue>(owner, labelAttr, text) : nullptr;
  minValue = bgrRemakeValue(s.minValue, owner, valueAttr);
  maxValue = bgrRemakeValue(s.maxValue, owner, valueAttr);
  ok = valueAttr && label && (!s.minValue || minValue) && (!s.maxValue || maxValue);
}

BGRAxis::~BGRAxis() {
  if (label) {
    BGRDisplayAttr* a = label->Attributes();
    bgrDelete(label);
    bgrDelete(a);
  }
  bgrDelete(minValue);
  bgrDelete(maxValue);
  if (ownsValueAttr) bgrDelete(valueAttr);
}

BGRValue* BGRAxis::ValueFromText(const char16_t* text) {
  BGRValue* v = nullptr;
  if (dataType == BGR_NUMBER) {
    v = bgrNew<BGRNumberValue>(Owner(), valueAttr, 0.0);
  } else if (is_datetime_type(dataType)) {
    const SHTime none = bgrNoDateTime();
    v = bgrNew<BGRDateTimeValue>(Owner(), valueAttr, &none);
  }
  if (v && v->SetText(text) != 0) {
    bgrDelete(v);
    v = nullptr;
  }
  return v;
}

BGRValue* BGRAxis::DateTimeValue(const SHTime& value) {
  return bgrNew<BGRDateTimeValue>(Owner(), valueAttr, &value);
}

std::int32_t BGRAxis::SetMinFromText(const char16_t* text) {
  if (dataType == BGR_NUMBER) {
    double d = 0;
    if (bgrTextToDouble(text, &d) != 0) return -1;
    if (d >= maxVal) return -2;
    minVal = d;
    return 0;
  }
  if (!is_datetime_type(dataType)) return 1;
  BGRValue* v = ValueFromText(text);
  if (!v) return -1;
  if (maxValue && !above(maxValue, v)) {
    bgrDelete(v);
    return -2;
  }
  bgrDelete(minValue);
  minValue = v;
  return 0;
}

std::int32_t BGRAxis::SetMaxFromText(const char16_t* text) {
  if (dataType == BGR_NUMBER) {
    double d = 0;
    if (bgrTextToDouble(text, &d) != 0) return -1;
    if (d <= minVal) return -2;
    maxVal = d;
    return 0;
  }
  if (!is_datetime_type(dataType)) return 1;
  BGRValue* v = ValueFromText(text);
  if (!v) return -1;
  if (minValue && !above(v, minValue)) {
    bgrDelete(v);
    return -2;
  }
  bgrDelete(maxValue);
  maxValue = v;
  return 0;
}

std::int32_t BGRAxis::SetMinDateTime(const SHTime& value) {
  BGRValue* v = DateTimeValue(value);
  if (!v) return -2;
  if (maxValue && !above(maxValue, v)) {
    bgrDelete(v);
    return -3;
  }
  bgrDelete(minValue);
  minValue = v;
  return 0;
}

std::int32_t BGRAxis::SetMaxDateTime(const SHTime& value) {
  if (!minValue) return -1;
  BGRValue* v = DateTimeValue(value);
  if (!v) return -3;
  if (!above(v, minValue)) {
    bgrDelete(v);
    return -4;
  }
  bgrDelete(maxValue);
  maxValue = v;
  return 0;
}

// Takes a new pair when the maximum is above the minimum (else both go and
// the old pair stays): 0, or -1 / -2 for a value that was not made, -3.
std::int32_t BGRAxis::TakePair(BGRValue* low, BGRValue* high) {
  if (!low || !high) {
    bgrDelete(low);
    bgrDelete(high);
    return low ? -2 : -1;
  }
  if (!above(high, low)) {
    bgrDelete(low);
    bgrDelete(high);
    return -3;
  }
  bgrDelete(minValue);
  bgrDelete(maxValue);
  minValue = low;
  maxValue = high;
  return 0;
}

std::int32_t BGRAxis::SetMinMaxDateTime(const SHTime& minimum, const SHTime& maximum) {
  return TakePair(DateTimeValue(minimum), DateTimeValue(maximum));
}

std::int32_t BGRAxis::SetMinMaxFromTexts(const char16_t* minimum, const char16_t* maximum) {
  if (dataType != BGR_NUMBER && !is_datetime_type(dataType)) return -1;
  BGRValue* low = ValueFromText(minimum);
  if (!low) return -1;
  const std::int32_t result = TakePair(low, ValueFromText(maximum));
  if (result == 0 && dataType == BGR_NUMBER) {
    minValue->GetNumber(&minVal);
    maxValue->GetNumber(&maxVal);
  }
  return result;
}

std::int32_t BGRAxis::ScaleByDataType(BGRValue* low, BGRValue* high) {
  if (autoScale) {
    if (!low || !high) return 1;
    bgrDelete(minValue);
    bgrDelete(maxValue);
    minValue = maxValue = nullptr;
  }
  BGRValue* first = nullptr;
  if (kind == BGR_AXIS_SERIES) {
    BGRSeries* s = graph ? graph->Series(1) : nullptr;
    if (!s) return -2;
    first = s->label;
  } else if (kind == BGR_AXIS_CATEGORY && graph && graph->baseKind != BGR_KIND_SCATTER) {
    if (!graph->categories) return -3;
    first = graph->categories->Get(1);
    if (!first) return -4;
  } else {
    return -1;
  }
  BGRValue* copy = bgrRemakeValue(first, Owner(), valueAttr);
  if (!copy) return -1;
  bgrDelete(minValue);
  minValue = copy;
  return 0;
}

// ---------------------------------------------------------------- by axis code

BGRAxis* bgrAxis(BGRGraph* g, std::int32_t axis) { return g && axis >= 0 && axis <= 2 ? g->axes[axis] : nullptr; }

#define BGR_AXIS_DEFINE(Name, field)                                                      \
  std::int32_t BGR_SetAxis##Name(BGRGraph* graph, std::int32_t axis, std::int32_t value) { \
    BGRAxis* a = bgrAxis(graph, axis);                                                    \
    if (!a) return -1;                                                                    \
    graph->Touch();                                                                       \
    a->field = static_cast<decltype(a->field)>(value);                                    \
    return 0;                                                                             \
  }                                                                                       \
  std::int32_t BGR_GetAxis##Name(BGRGraph* graph, std::int32_t axis) {                    \
    BGRAxis* a = bgrAxis(graph, axis);                                                    \
    return a ? a->field : -1;                                                             \
  }
BGR_AXIS_PLAIN_SETTINGS(BGR_AXIS_DEFINE)
#undef BGR_AXIS_DEFINE

std::int32_t BGR_SetAxisLabelEveryN(BGRGraph* graph, std::int32_t axis, std::int16_t count) {
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a) return -1;
  a->labelEveryN = count;
  return 0;
}

std::int32_t BGR_GetAxisLabelEveryN(BGRGraph* graph, std::int32_t axis, std::int16_t* out) {
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a || !out) return -1;
  *out = a->labelEveryN;
  return 0;
}

double BGR_GetAxisMaxVal(BGRGraph* graph, std::int32_t axis) {
  BGRAxis* a = bgrAxis(graph, axis);
  return a ? a->maxVal : 0.0;
}

double BGR_GetAxisMinVal(BGRGraph* graph, std::int32_t axis) {
  BGRAxis* a = bgrAxis(graph, axis);
  return a ? a->minVal : 0.0;
}

std::int32_t bgrSetAxisDataType(BGRGraph* graph, std::int32_t axis, std::int32_t type) {
  if (graph && !graph->allowTypeChange) return -1;
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a) return -2;
  if (a->dataType == type) return 1;
  a->dataType = type;
  // Range values of the old type do not fit the new one.
  bgrDelete(a->minValue);
  bgrDelete(a->maxValue);
  a->minValue = a->maxValue = nullptr;
  graph->Touch();
  return 0;
}

std::int32_t bgrGetAxisDataType(BGRGraph* graph, std::int32_t axis, std::int32_t* out) {
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a || !out) return -1;
  *out = a->dataType;
  return 0;
}
