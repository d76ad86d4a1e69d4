#pragma once
// The grid of cells the save-as benchmarks write: even columns texts of 3 to
// 16 letters, odd columns numbers, made once from a fixed seed; and the loop
// that hands them to a writer row by row.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "base/saveas/saveas.h"

namespace kvbench {

struct Cells {
  std::vector<std::u16string> texts;  // UTF-16, for the writer
  std::vector<std::string> texts8;    // the same in UTF-8, for fprintf
  std::vector<double> numbers;
};

// `text_of(i, fresh, made)` gives the i-th text from a freshly drawn one and
// the texts made so far (to add to it or repeat an earlier one).
template <class TextOf>
Cells make_cells(int rows, int columns, unsigned seed, TextOf text_of) {
  Cells out;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> length(3, 16);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_real_distribution<double> value(-100000.0, 100000.0);
  const std::size_t n = static_cast<std::size_t>(rows) * columns / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::string fresh;
    for (int k = length(rng); k > 0; --k) fresh.push_back(static_cast<char>(letter(rng)));
    std::string t = text_of(i, fresh, out.texts8);
    out.texts8.push_back(t);
    out.texts.emplace_back(t.begin(), t.end());
    out.numbers.push_back(value(rng));
  }
  return out;
}

// Every cell of the grid through the writer's Value operation.
inline void write_cells(OS_FILETYPE* w, OS_SAVE* s, const Cells& c, int rows, int columns) {
  std::size_t t = 0, n = 0;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      if (col % 2) w->ops->Value(w, s, &c.numbers[n++]);
      else w->ops->Value(w, s, c.texts[t++].c_str());
    }
  }
}

}  // namespace kvbench
