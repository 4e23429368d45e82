// includes loop_b.fxh, which includes this file again
#include "loop_b.fxh"
