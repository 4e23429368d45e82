// Command line of the batch-baking tool.
//
//   radiance-bake [--model FILE] [--effect FILE] [--uv-set N] [--out FILE]
//                 [--png16] [--mask FILE] [--exr FILE] [--float-out PREFIX]
//                 [--padding N] [--threads N] [--force] [--quiet] [--help]
//
// Each option that takes a value accepts it as the next argument or after
// '=' (--out=map.png). A repeated option keeps its last value. The tool takes
// no other arguments.
#pragma once

#include <string>
#include <vector>

struct BakeOptions {
    std::string modelFile = "map.x";      // found through the media search
    std::string effectFile = "hlsl.fx";   // opened as given
    std::string outFile = "radiance.png"; // 8-bit picture of the display map
    std::string floatPrefix;              // empty: no float maps
    std::string maskFile;                 // coverage as a grey PNG; the picture then has no alpha
    std::string exrFile;                  // the maps as one OpenEXR file
    int uvSet = -1;                       // texture coordinate set; -1: the model's default
    int padding = 4;                      // texels filled around each chart
    bool png16 = false;                   // the picture with 16 bits per channel
    bool force = false;                   // overwrite existing outputs
    bool quiet = false;                   // no progress line
    int threads = 0;                      // workers; 0: one per usable core
};

// The most workers --threads accepts.
constexpr int kMaxBakeThreads = 256;

enum class ParseResult {
    Run,   // options filled in; bake
    Help,  // print the usage and exit successfully
    Error, // `error` says what is wrong; exit with a usage error
};

// Parses argv[1..argc-1] into `options` (which keeps its defaults for
// options not given). On Error, `error` holds a one-line message without the
// program name.
ParseResult ParseBakeOptions(int argc, const char* const* argv, BakeOptions* options,
                             std::string* error);

// The usage text printed by --help, ending in a line break.
std::string BakeUsage();

// One file the tool writes and what goes into it.
enum class OutputKind { DisplayPng, PositionPfm, NormalPfm, RadiancePfm, MaskPng, MapsExr };

struct OutputFile {
    OutputKind kind;
    std::string path;
    // The picture's coverage alpha (unless a mask is written) and depth.
    bool alpha = false;
    bool sixteenBit = false;
};

// Every file the options ask for, the picture first, then the float maps
// PREFIX-position.pfm, PREFIX-normal.pfm and PREFIX-radiance.pfm, the mask
// and the OpenEXR file.
std::vector<OutputFile> RequestedOutputs(const BakeOptions& options);
