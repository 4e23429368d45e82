// Loading and optimising the program's model: parse time of media/map.x in
// its text form, and the optimisation the model loader runs once per load.
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/mesh/mesh_topology.h"
#include "platform/d3dx9/xfile/xfile_load.h"
#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Binary mode and istreambuf_iterator hand the bytes over unchanged: no newline translation, no
// skipped whitespace.
std::vector<uint8_t> ReadModel() {
    std::ifstream in(std::string(RB_SOURCE_DIR) + "/media/map.x", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void BM_ParseMap(benchmark::State& state) {
    std::vector<uint8_t> file = ReadModel();
    for (auto _ : state) {
        // Declared inside the loop so that each pass parses into an empty MeshData; building and
        // freeing it counts towards the time.
        rb::xfile::MeshData data;
        std::string error;
        bool ok = rb::xfile::LoadMeshData(file.data(), file.size(), &data, &error);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ParseMap)->Unit(benchmark::kMillisecond);

void BM_LoadAndOptimiseMap(benchmark::State& state) {
    std::vector<uint8_t> file = ReadModel();
    double acmr = 0;
    for (auto _ : state) {
        ID3DXMesh* mesh = nullptr;
        ID3DXBuffer* adjacency = nullptr;
        rb::xfile::LoadMeshFromMemory(file.data(), file.size(), "map.x", D3DXMESH_SYSTEMMEM,
                                      nullptr, &adjacency, nullptr, nullptr, nullptr, &mesh);
        if (!mesh) {
            state.SkipWithError("map.x does not load");
            return;
        }
        // The optimiser reads the adjacency that the load has just produced, so the buffer can be
        // released only after this call.
        mesh->OptimizeInplace(0x07000000, (const DWORD*)adjacency->GetBufferPointer(), nullptr,
                              nullptr, nullptr);
        // Reading the indices back, measuring them and releasing the objects stay outside the
        // timing, which covers load and optimisation.
        state.PauseTiming();
        void* indices = nullptr;
        mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices);
        // Three indices per face, widened to 32 bits because the mesh stores them as 16 or 32 bits
        // depending on D3DXMESH_32BIT, while AverageCacheMissRatio takes uint32_t.
        std::vector<uint32_t> idx(mesh->GetNumFaces() * 3);
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] = (mesh->GetOptions() & D3DXMESH_32BIT) ? ((uint32_t*)indices)[i]
                                                           : ((uint16_t*)indices)[i];
        mesh->UnlockIndexBuffer();
        acmr = rb::mesh::AverageCacheMissRatio(idx.data(), mesh->GetNumFaces(),
                                               mesh->GetNumVertices());
        adjacency->Release();
        mesh->Release();
        state.ResumeTiming();
    }
    // Each pass overwrites acmr, so the counter shows the value from the last one.
    state.counters["acmr_fifo16"] = acmr;
}
BENCHMARK(BM_LoadAndOptimiseMap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
