// Command line of the batch-baking tool (see bake_options.h).
#include "app/bake/bake_options.h"

#include <cstring>
#include <string_view>

namespace {

// The options that take a value, and where the value goes: a text, or a
// whole number from `lowest` to `highest`.
struct ValueOption {
    const char* name;
    // Each row sets either this or `number` and leaves the other null. ParseBakeOptions tests
    // `number` first, so the null `field` of a numeric row is never followed.
    std::string BakeOptions::*field;
    const char* what; // what the value names, for messages
    int BakeOptions::*number = nullptr;
    int highest = 0;
    // It stands last so that a row whose range starts at 0 can leave it out; --threads is the row
    // that gives 1.
    int lowest = 0;
};

// A further option with a value needs a row here, its field in BakeOptions and its lines in
// BakeUsage; the parsing loop can stay as it is.
const ValueOption kValueOptions[] = {
    {"--model", &BakeOptions::modelFile, "a file name"},
    {"--effect", &BakeOptions::effectFile, "a file name"},
    {"--out", &BakeOptions::outFile, "a file name"},
    {"--float-out", &BakeOptions::floatPrefix, "a file name prefix"},
    {"--mask", &BakeOptions::maskFile, "a file name"},
    {"--exr", &BakeOptions::exrFile, "a file name"},
    {"--uv-set", nullptr, "a set number", &BakeOptions::uvSet, 99},
    {"--padding", nullptr, "a number of texels", &BakeOptions::padding, 256},
    {"--threads", nullptr, "a number of workers", &BakeOptions::threads, kMaxBakeThreads, 1},
};

// The whole number `text` within [lowest, highest], or -1.
int WholeNumber(std::string_view text, int lowest, int highest) {
    // Four digits reach 9999 at most, so the sum below cannot overflow. Leading zeros count
    // towards the four: "0016" is 16, but "00016" is refused. A row with a `highest` above 9999
    // would need a longer limit.
    if (text.empty() || text.size() > 4) {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        // A sign is refused like any other character, so "-1" typed by the user is an error and
        // not a way to ask for the default set.
        if (c < '0' || c > '9') {
            return -1;
        }
        // "256" builds up as 2, 25, 256.
        value = value * 10 + (c - '0');
    }
    // With the range 1 to 256 of --threads, "0" and "257" both give -1. The result is unambiguous
    // only while `lowest` is not negative.
    return value >= lowest && value <= highest ? value : -1;
}

// Only the full name matches, so "--pad" does not find "--padding". The pointer leads into the
// static table and stays valid for the whole run.
const ValueOption* FindValueOption(std::string_view name) {
    for (const ValueOption& option : kValueOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

ParseResult ParseBakeOptions(int argc, const char* const* argv, BakeOptions* options,
                             std::string* error) {
    // Options are stored as they are read, so after an error those before it are already set. The
    // first help request or error ends the loop: "--help --bogus" shows the help, "--bogus --help"
    // reports the unknown option.
    for (int i = 1; i < argc; i++) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        }
        // The whole argument is compared, so "--force=1" does not match here and falls through to
        // the message for flags below.
        if (arg == "--force") {
            options->force = true;
            continue;
        }
        if (arg == "--quiet") {
            options->quiet = true;
            continue;
        }
        if (arg == "--png16") {
            options->png16 = true;
            continue;
        }

        // --name VALUE or --name=VALUE.
        const size_t equals = arg.find('=');
        // Without '=' the position is npos and substr takes the whole argument. Only the first '='
        // splits, so "--out=a=b.png" names the file "a=b.png".
        const std::string_view name = arg.substr(0, equals);
        const ValueOption* option = arg.starts_with("--") ? FindValueOption(name) : nullptr;
        if (option == nullptr) {
            // A lone "-" is reported as an unexpected argument, just as a bare file name is.
            if (arg.starts_with("-") && arg.size() > 1) {
                // A flag gets this far only with '=' attached, since its plain form was handled
                // above. "--quiet=yes" is therefore told that it takes no value rather than that
                // it is unknown.
                const bool flag =
                    name == "--force" || name == "--quiet" || name == "--help" || name == "--png16";
                *error = flag ? "option '" + std::string(name) + "' takes no value"
                              : "unknown option '" + std::string(arg) + "'";
            } else {
                *error = "unexpected argument '" + std::string(arg) + "'";
            }
            return ParseResult::Error;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, even if it starts with a dash.
            // Advancing `i` keeps the loop from reading it again as an option.
            value = argv[++i];
        } else {
            *error = "option '" + std::string(name) + "' needs " + option->what;
            return ParseResult::Error;
        }
        // An empty mask, float or EXR name means "not asked for" in BakeOptions, so accepting
        // "--mask=" would silently drop the output the user named.
        if (value.empty()) {
            *error =
                "option '" + std::string(name) + "' needs " + option->what + ", not an empty text";
            return ParseResult::Error;
        }
        if (option->number != nullptr) {
            const int number = WholeNumber(value, option->lowest, option->highest);
            // Every row's range starts at 0 or 1, so a negative number can only be WholeNumber's
            // failure.
            if (number < 0) {
                *error = "option '" + std::string(name) + "' needs a whole number from " +
                         std::to_string(option->lowest) + " to " + std::to_string(option->highest) +
                         ", not '" + std::string(value) + "'";
                return ParseResult::Error;
            }
            options->*(option->number) = number;
            continue;
        }
        // Only rows with a text target get here, because the numeric ones have left through
        // `continue`. Assigning again on a repeated option is what makes the last value win.
        options->*(option->field) = std::string(value);
    }

    // Two outputs with one name would overwrite each other.
    const std::vector<OutputFile> outputs = RequestedOutputs(*options);
    // The comparison waits for the whole command line because derived names count too:
    // "--float-out a --mask a-normal.pfm" is refused whichever option comes first.
    for (size_t a = 0; a < outputs.size(); a++) {
        for (size_t b = a + 1; b < outputs.size(); b++) {
            if (outputs[a].path == outputs[b].path) {
                *error = "'" + outputs[a].path + "' is named for two outputs";
                return ParseResult::Error;
            }
        }
    }
    return ParseResult::Run;
}

// The defaults named in this text (map.x, hlsl.fx, radiance.png, padding 4) are typed out by hand,
// so a change to BakeOptions has to be repeated here.
std::string BakeUsage() {
    return "Usage: radiance-bake [OPTION]...\n"
           "Bakes the light arriving at every texel of a model's 256x256 texture map,\n"
           "without a window on screen, and writes the baked map to files.\n"
           "\n"
           "  --model FILE        the model (default map.x, found through the media search):\n"
           "                      an X file, or glTF, GLB, OBJ, FBX, COLLADA, PLY, 3DS and the\n"
           "                      other formats of the Assimp library; textures are looked for\n"
           "                      beside it first\n"
           "  --effect FILE       the effect file (default hlsl.fx in the current folder)\n"
           "  --uv-set N          the texture coordinate set that lays out the map, from 0\n"
           "                      (default: the second when every mesh has two, else the first)\n"
           "  --out FILE          the baked map as an 8-bit RGBA PNG, coverage in alpha\n"
           "                      (default radiance.png)\n"
           "  --png16             write that PNG with 16 bits per channel\n"
           "  --mask FILE         write the coverage as a grey PNG instead, the map as RGB\n"
           "  --exr FILE          also write an OpenEXR file: the radiance map as 32-bit float\n"
           "                      RGBA (coverage in alpha), the position and normal maps as the\n"
           "                      layers position.XYZ and normal.XYZ\n"
           "  --float-out PREFIX  also write PREFIX-position.pfm, PREFIX-normal.pfm and\n"
           "                      PREFIX-radiance.pfm, 32-bit float maps (portable float map,\n"
           "                      RGB, rows stored bottom to top as that format does)\n"
           "  --padding N         fill N texels around each chart from its edge, so that\n"
           "                      filtering and mipmaps do not bleed black in (default 4, 0\n"
           "                      for none); covered texels are never changed\n"
           "  --threads N         bake on N workers, each its own process (default: one\n"
           "                      for every core the tool may run on)\n"
           "  --force             overwrite output files that exist\n"
           "  --quiet             no progress line on standard error\n"
           "  --help              print this help and exit\n"
           "\n"
           "A model without normals gets them made from its faces. Overlapping charts,\n"
           "triangles outside the unit square and missing or broken textures are warnings;\n"
           "the bake goes on.\n"
           "\n"
           "Exit status: 0 when the bake finished and every file was written, 1 when the\n"
           "model, the effect or an output file failed or no texel was covered, 2 for a\n"
           "wrong command line.\n";
}

// The check for clashing names in ParseBakeOptions works on this list, so a new kind of output
// added here is covered by it without further code. The picture is always in it, so the list is
// never empty.
std::vector<OutputFile> RequestedOutputs(const BakeOptions& options) {
    std::vector<OutputFile> outputs;
    // Naming a mask moves the coverage out of the picture, so alpha is on only while `maskFile` is
    // empty. The 16-bit choice applies to this picture alone; the other entries keep both flags
    // false.
    outputs.push_back(
        {OutputKind::DisplayPng, options.outFile, options.maskFile.empty(), options.png16});
    if (!options.floatPrefix.empty()) {
        // The prefix is joined as it stands, folder included: "out/ship" gives
        // "out/ship-position.pfm".
        outputs.push_back({OutputKind::PositionPfm, options.floatPrefix + "-position.pfm"});
        outputs.push_back({OutputKind::NormalPfm, options.floatPrefix + "-normal.pfm"});
        outputs.push_back({OutputKind::RadiancePfm, options.floatPrefix + "-radiance.pfm"});
    }
    if (!options.maskFile.empty()) {
        outputs.push_back({OutputKind::MaskPng, options.maskFile});
    }
    if (!options.exrFile.empty()) {
        outputs.push_back({OutputKind::MapsExr, options.exrFile});
    }
    return outputs;
}
