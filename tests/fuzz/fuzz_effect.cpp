// Fuzzes the effect compiler without a device: preprocessor, parser, type
// checking and code generation of every shader the input's passes compile.
// Includes are answered from a fixed in-memory file so the run touches no disk.
#include "platform/d3dx9/effect/effect_compile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    rbfx::CompileOptions options;
    options.name = "fuzz.fx";
    options.defines = {{"FUZZ", "1"}, {"SCALE(x)", "((x) * 2)"}};
    options.reader = [](const std::string& name, bool, const rbfx::SourceFile*,
                        rbfx::IncludedFile& out) {
        if (name != "inc.fxh")
            return false;
        out.name = name;
        out.text = "#define INCLUDED 1\nfloat4 incColor = {1, 0, 0, 1};\n#include \"inc.fxh\"\n";
        return true;
    };
    rbfx::EffectDesc desc;
    rbfx::Diagnostics diag;
    rbfx::compileEffect(std::string(reinterpret_cast<const char*>(data), size), options, desc,
                        diag);
    return 0;
}
