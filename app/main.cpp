// Radiance Baker: entry point.
#include "platform/win/win_types.h"

#include <cstdio>

int main() {
    std::printf("Radiance Baker\n");
    return 0;
}
