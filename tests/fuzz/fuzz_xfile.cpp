// Fuzz target of the X file loader: parses and flattens arbitrary bytes
// without a device. Any input must end in success or a failure message;
// crashes, hangs and huge allocations are the faults this looks for.
#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rb::xfile::MeshData mesh;
    std::string error;
    if (rb::xfile::LoadMeshData(data, size, &mesh, &error)) {
        // A loaded mesh must be self-consistent.
        size_t vertices = mesh.VertexCount();
        for (uint32_t index : mesh.indices)
            if (index >= vertices)
                __builtin_trap();
        for (uint32_t attribute : mesh.attributes)
            if (!mesh.materials.empty() && attribute >= mesh.materials.size())
                __builtin_trap();
        if (mesh.indices.size() != 3 * mesh.FaceCount())
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
