// Included by preprocessor.fx: helpers and a macro with arguments.
#pragma once
#define SCALE(x, k) ((x) * (k))
#ifndef GAIN
#define GAIN 2
#endif
float Gain(float x) { return SCALE(x, GAIN); }
