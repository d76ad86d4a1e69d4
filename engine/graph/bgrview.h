#pragma once
// The view transform of three-dimensional graphs: world points (the flat
// layout's screen coordinates, x right, y down, and a depth z growing away
// from the viewer) are projected through one 4x4 matrix (row vectors: p
// becomes p * M) with a simple perspective division.
#include <cstdint>

class BGRGraph;

// What the projection takes from a graph and its layout.
struct BGRViewInputs {
  double plotWidth = 0;
  double plotHeight = 0;
  double depth = 0;  // pixels
  double centreX = 0;
  double centreY = 0;
  std::int32_t elevation = 0;  // degrees
  std::int32_t rotation = 0;   // degrees
  std::int32_t perspective = 0;
  bool notPie = true;
};

// The inputs of a graph whose layout gave the plot area, the width of the
// horizontal axis's values area (whose Depth fraction is the depth) and the
// centre.
BGRViewInputs bgrViewInputs(const BGRGraph& graph, double plotWidth, double plotHeight, double valuesAreaWidth,
                            double centreX, double centreY);

struct BGRPoint3 {
  std::int32_t x, y, z;
};

class BGRViewTransform {
 public:
  using Matrix = double[4][4];

  // Rebuilds the matrices and the scale from the inputs.
  void Build(const BGRViewInputs& in);
  // Overwrites the point with its projection.
  void Project(BGRPoint3* point) const;
  // The scale of the view (0.8 at most); labels are spaced by it.
  double Scale() const { return scale_; }

  // out = a (r x k) * b (k x c); out may be either input.
  static void Multiply(const double* a, const double* b, double* out, int r, int k, int c);

 private:
  Matrix view_{};
  Matrix back_{};
  double width_ = 0, height_ = 0, twiceDepth_ = 0, halfDepth_ = 0, centreX_ = 0, centreY_ = 0;
  double perspective_ = 1.0;
  double scale_ = 0.8;
};

// A homogeneous point divided by its w (each 0 when w is 0).
void bgrHomogeneousDivide(const double in[4], double out[3]);
