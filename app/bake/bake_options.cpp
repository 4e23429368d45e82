// Command line of the batch-baking tool (see bake_options.h).
#include "app/bake/bake_options.h"

#include <cstring>
#include <string_view>

namespace {

// The options that take a value, and where the value goes: a text field, or
// a whole number from 1 to kMaxBakeThreads.
struct ValueOption {
    const char* name;
    std::string BakeOptions::*field;
    const char* what; // what the value names, for messages
    int BakeOptions::*count = nullptr;
};

const ValueOption kValueOptions[] = {
    {"--model", &BakeOptions::modelFile, "a file name"},
    {"--effect", &BakeOptions::effectFile, "a file name"},
    {"--out", &BakeOptions::outFile, "a file name"},
    {"--float-out", &BakeOptions::floatPrefix, "a file name prefix"},
    {"--threads", nullptr, "a number of workers", &BakeOptions::threads},
};

// The value of a count option: decimal digits only, 1 to kMaxBakeThreads.
bool ParseCount(std::string_view text, int* count) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxBakeThreads) {
        return false;
    }
    *count = value;
    return true;
}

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
    for (int i = 1; i < argc; i++) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        }
        if (arg == "--force") {
            options->force = true;
            continue;
        }
        if (arg == "--quiet") {
            options->quiet = true;
            continue;
        }

        // --name VALUE or --name=VALUE.
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const ValueOption* option = arg.starts_with("--") ? FindValueOption(name) : nullptr;
        if (option == nullptr) {
            if (arg.starts_with("-") && arg.size() > 1) {
                const bool flag = name == "--force" || name == "--quiet" || name == "--help";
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
            value = argv[++i];
        } else {
            *error = "option '" + std::string(name) + "' needs " + option->what;
            return ParseResult::Error;
        }
        if (value.empty()) {
            *error =
                "option '" + std::string(name) + "' needs " + option->what + ", not an empty text";
            return ParseResult::Error;
        }
        if (option->count != nullptr) {
            if (!ParseCount(value, &(options->*(option->count)))) {
                *error = "option '" + std::string(name) + "' needs a whole number from 1 to " +
                         std::to_string(kMaxBakeThreads) + ", not '" + std::string(value) + "'";
                return ParseResult::Error;
            }
            continue;
        }
        options->*(option->field) = std::string(value);
    }

    // Two outputs with one name would overwrite each other.
    const std::vector<OutputFile> outputs = RequestedOutputs(*options);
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

std::string BakeUsage() {
    return "Usage: radiance-bake [OPTION]...\n"
           "Bakes the light arriving at every texel of a model's 256x256 texture map,\n"
           "without a window on screen, and writes the baked map to files.\n"
           "\n"
           "  --model FILE        the model (default map.x, found through the media search)\n"
           "  --effect FILE       the effect file (default hlsl.fx in the current folder)\n"
           "  --out FILE          the display map as an 8-bit RGB PNG (default radiance.png)\n"
           "  --float-out PREFIX  also write PREFIX-position.pfm, PREFIX-normal.pfm and\n"
           "                      PREFIX-radiance.pfm, 32-bit float maps (portable float map,\n"
           "                      RGB, rows stored bottom to top as that format does)\n"
           "  --threads N         bake on N workers, each its own process (default: one\n"
           "                      for every core the tool may run on)\n"
           "  --force             overwrite output files that exist\n"
           "  --quiet             no progress line on standard error\n"
           "  --help              print this help and exit\n"
           "\n"
           "Exit status: 0 when the bake finished and every file was written, 1 when the\n"
           "model, the effect or an output file failed, 2 for a wrong command line.\n";
}

std::vector<OutputFile> RequestedOutputs(const BakeOptions& options) {
    std::vector<OutputFile> outputs;
    outputs.push_back({OutputKind::DisplayPng, options.outFile});
    if (!options.floatPrefix.empty()) {
        outputs.push_back({OutputKind::PositionPfm, options.floatPrefix + "-position.pfm"});
        outputs.push_back({OutputKind::NormalPfm, options.floatPrefix + "-normal.pfm"});
        outputs.push_back({OutputKind::RadiancePfm, options.floatPrefix + "-radiance.pfm"});
    }
    return outputs;
}
