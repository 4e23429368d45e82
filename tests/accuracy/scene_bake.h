// One whole bake of a model, in this process, through the batch baker.
#pragma once

#include "app/bake/bake_outputs.h"

#include <string>

// Writes `xText` as scene.x into a fresh temporary folder, bakes it there
// with the effect file `effectPath` and hands back the maps and the seconds
// the bake's frames took. The folder is removed again and the working
// directory restored. False with the baker's own message on any failure.
bool BakeScene(const std::string& xText, const std::string& effectPath, BakeResult* result,
               double* seconds, std::string* error);
