/*
 * Turns points of the flat layout into their places in a tilted, turned and scaled
 * three-dimensional picture. The layout's sizes and the graph's angles are gathered into one set
 * of inputs, from which Build derives two matrices, the scale and the perspective strength.
 * Project applies the first matrix, shrinks the point towards the centre by its depth, and returns
 * to screen coordinates with the second. It relies on what Build stored, so Build must run first,
 * and again after an input changes.
 */
#include "engine/graph/bgrview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graph/bgrgraph.h"

namespace {

// The angles use this value of pi, as the graphs drawn so far were.
constexpr double kPi = 3.141592;

void identity(double m[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

void translation(double m[4][4], double x, double y, double z) {
  identity(m);
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
}

void times(double a[4][4], double b[4][4], double out[4][4]) { BGRViewTransform::Multiply(&a[0][0], &b[0][0], &out[0][0], 4, 4, 4); }

}  // namespace

BGRViewInputs bgrViewInputs(const BGRGraph& g, double plotWidth, double plotHeight, double valuesAreaWidth,
                            double centreX, double centreY) {
  BGRViewInputs in;
  in.plotWidth = plotWidth;
  in.plotHeight = plotHeight;
  // Rounded to a whole pixel: 150 * 0.25 = 37.5 becomes 38.
  in.depth = static_cast<std::int32_t>(valuesAreaWidth * g.depth + 0.5);
  in.centreX = centreX;
  in.centreY = centreY;
  in.elevation = g.elevation;
  in.rotation = g.rotation;
  in.perspective = g.perspective;
  in.notPie = g.baseKind != BGR_KIND_PIE;
  return in;
}

void BGRViewTransform::Multiply(const double* a, const double* b, double* out, int r, int k, int c) {
  // The product is finished in t before out is written, so out may be one of the inputs, as in
  // Build; t limits r and c to 4.
  double t[4][4] = {};
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) {
      double sum = 0;
      for (int n = 0; n < k; ++n) sum += a[i * k + n] * b[n * c + j];
      t[i][j] = sum;
    }
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) out[i * c + j] = t[i][j];
}

void BGRViewTransform::Build(const BGRViewInputs& in) {
  identity(view_);
  width_ = in.plotWidth;
  height_ = in.plotHeight;
  twiceDepth_ = 2 * in.depth;
  halfDepth_ = in.depth / 2;
  centreX_ = in.centreX;
  centreY_ = in.centreY;

  double t1[4][4], flip[4][4], s[4][4], rx[4][4], ry[4][4], t2[4][4];
  translation(t1, -centreX_, -centreY_, -halfDepth_);
  identity(flip);
  flip[1][1] = -1;
  const double e = -in.elevation * kPi / 180;
  const double r = in.rotation * kPi / 180;
  const double ce = std::cos(e), se = std::sin(e), cr = std::cos(r), sr = std::sin(r);
  identity(rx);
  rx[1][1] = ce;
  rx[1][2] = se;
  rx[2][1] = -se;
  rx[2][2] = ce;
  identity(ry);
  ry[0][0] = cr;
  ry[0][2] = sr;
  ry[2][0] = -sr;
  ry[2][2] = cr;
  translation(t2, centreX_, centreY_, 0);

  // The largest scale at which the rotated plot still fits its area.
  scale_ = 0.8;
  // Depth 400, height 20 and elevation 20 give an extent of about 292, so s1 = 20 / 292 * 1.3 =
  // 0.09 replaces 0.8. A pie keeps 0.8.
  if (in.notPie) {
    const double e1 = std::max(std::fabs(ce * height_ + se * twiceDepth_), std::fabs(se * twiceDepth_ - ce * height_));
    const double s1 = e1 <= height_ ? 1.0 : height_ / e1 * 1.3;
    const double e2 = std::max(std::fabs(cr * width_ + sr * twiceDepth_), std::fabs(cr * width_ - sr * twiceDepth_));
    const double s2 = e2 <= width_ ? 1.0 : width_ / e2 * 1.3;
    scale_ = std::min({0.8, s1, s2});
  }
  identity(s);
  s[0][0] = s[1][1] = s[2][2] = scale_;
  perspective_ = in.perspective * 0.04;
  if (perspective_ == 0.0) perspective_ = 1.0;

  times(flip, t2, back_);
  // With row vectors the leftmost factor acts first, so the product grows from the last step
  // backwards: a point is moved to the centre, flipped to y up, scaled, then rotated.
  times(rx, ry, view_);
  times(s, view_, view_);
  times(flip, view_, view_);
  times(t1, view_, view_);
}

void BGRViewTransform::Project(BGRPoint3* p) const {
  if (!p) return;
  const double in[4] = {static_cast<double>(p->x), static_cast<double>(p->y), static_cast<double>(p->z), 1.0};
  double v[4];
  Multiply(in, &view_[0][0], v, 1, 4, 4);
  const double q = ((v[2] + halfDepth_) / twiceDepth_) * perspective_;
  // Depth 0 can give 0 / 0 here, a NaN that w < 1 alone would not catch.
  const double w = 2 * q + 1;
  // Points in front of the depth range are not enlarged.
  const double f = std::isnan(w) || w < 1 ? 1.0 : 1 / w;
  v[0] *= f;
  v[1] *= f;
  double out[4];
  Multiply(v, &back_[0][0], out, 1, 4, 4);
  p->x = static_cast<std::int32_t>(out[0] + 0.5);
  p->y = static_cast<std::int32_t>(out[1] + 0.5);
  p->z = static_cast<std::int32_t>(out[2] + 0.5);
}

void bgrHomogeneousDivide(const double in[4], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = in[3] == 0 ? 0.0 : in[i] / in[3];
}
