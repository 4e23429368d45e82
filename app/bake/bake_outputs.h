// What a finished bake hands to its files, and the writing of those files.
//
// The files are written all or nothing: every one is staged beside its
// target first, and only when all are staged are they renamed into place.
// A failure before that leaves every target as it was.
#pragma once

#include "app/bake/bake_options.h"
#include "app/bake/map_images.h"

#include <string>
#include <vector>

struct BakeResult {
    RgbImage8 display;  // the display map, 8 bits per channel
    RgbImageF radiance; // the radiance map, channel bytes / 255
    RgbImageF position; // the captured surface positions
    RgbImageF normal;   // the captured surface normals
};

// Encodes and writes every file of `outputs`. `interrupted`, when given, is
// asked once more before the first rename; if it says so, nothing is
// renamed. False with a message in `error` on any failure.
bool WriteBakeOutputs(const BakeResult& result, const std::vector<OutputFile>& outputs,
                      bool overwrite, bool (*interrupted)(), std::string* error);

// Number of texels whose captured normal is not (0, 0, 0).
int CountCoveredTexels(const RgbImageF& normal);
