// Preprocessor use: includes, macros with arguments, conditionals, macros
// passed in by the caller, pragmas.
#include "common.fxh"
#include "common.fxh" // a second time: #pragma once keeps one copy
#pragma warning(disable : 3206)

#define PICK(a, b) a##b
#define STR(x) #x

#if defined(QUALITY) && QUALITY > 2
    #define SAMPLES 4
#elif defined(QUALITY)
    #define SAMPLES 2
#else
    #define SAMPLES 1
#endif

#ifdef UNDEFINED_THING
    this line would not compile
#endif

static const float PICK(some, Value) = 1.5;

float4 MacroVS(float4 p : POSITION) : POSITION
{
    float s = 0;
    for (int i = 0; i < SAMPLES; i++)
        s += Gain(someValue);
#undef SAMPLES
#ifndef SAMPLES
    s += 100;
#endif
    return float4(s, GAIN, 0, 1);
}

technique Macros
{
    pass P0 { VertexShader = compile vs_2_0 MacroVS(); }
}
