#pragma once
// The Modify texts a crosstab model writes into its build's buffer: the
// crosstab data section (value column names and the header lines above
// them), the table sort over the row columns and the sparse row columns.
#include <cstdint>

#include "engine/styles/crosstab/rpxtmodel.h"

// Values are escaped as they are written (~" and ~~, ~r and ~n), so that
// any header value reads back as it was.
void CrosstabWriteData(CrosstabBuild* build);
// The names the column description gave the row columns, one per row item.
void CrosstabWriteSort(CrosstabBuild* build, const char16_t* const* rowNames);
void CrosstabWriteSparse(CrosstabBuild* build, const char16_t* const* rowNames);
void CrosstabWriteDynamic(CrosstabBuild* build);
