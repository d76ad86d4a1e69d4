// kvvm is assembled from its modules; the run entries of an application
// executable are the window layer's (vm/window/fnrun.cpp).
#include "vm/kvvm_main.h"
