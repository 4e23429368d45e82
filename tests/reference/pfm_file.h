// Reading the portable float maps that the batch tool writes.
#pragma once

#include "app/bake/map_images.h"

#include <string>

// Three-channel little-endian maps ("PF", scale < 0) only, as the tool
// writes them; the rows, stored bottom to top, come back top down. False
// with a message naming the file and the problem for a missing, truncated or
// other kind of file.
bool ReadPfm(const std::string& path, RgbImageF* image, std::string* error);
// The same from bytes already in memory; `name` is used in messages.
bool DecodePfmBytes(const std::string& bytes, const std::string& name, RgbImageF* image,
                    std::string* error);
