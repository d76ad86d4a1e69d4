#include "vm/sql/rtdb_testing.h"
