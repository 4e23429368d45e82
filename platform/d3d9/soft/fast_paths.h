// Whether draws may take the specialised paths chosen once per draw for
// common state combinations. They give the same bytes as the general code;
// tests switch them off to compare the two.
#pragma once

namespace rb::d3d9::soft {

void SetFastPathsEnabled(bool enabled);
bool FastPathsEnabled();

} // namespace rb::d3d9::soft
