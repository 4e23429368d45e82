// Shader objects and vertex declarations.
//
// Implements: IDirect3DVertexShader9 and IDirect3DPixelShader9 over programs
// decoded and validated from the shader token format, keeping the original
// tokens for GetFunction; IDirect3DVertexDeclaration9 over a checked element
// list; the element list that a flexible vertex format describes.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_object.h"
#include "platform/shader/program.h"

#include <cstdint>
#include <vector>

namespace rb::d3d9 {

class VertexShader final : public IDirect3DVertexShader9, public DeviceObject {
public:
    VertexShader(Device* device, shader::Program program, std::vector<uint32_t> tokens);
    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;
    const shader::Program& Program() const { return program_; }

private:
    ~VertexShader() override = default;
    shader::Program program_;
    std::vector<uint32_t> tokens_;
};

class PixelShader final : public IDirect3DPixelShader9, public DeviceObject {
public:
    PixelShader(Device* device, shader::Program program, std::vector<uint32_t> tokens);
    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;
    const shader::Program& Program() const { return program_; }

private:
    ~PixelShader() override = default;
    shader::Program program_;
    std::vector<uint32_t> tokens_;
};

class VertexDeclaration final : public IDirect3DVertexDeclaration9, public DeviceObject {
public:
    // `elements` excludes the end marker.
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceInterface(ppDevice); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }

private:
    ~VertexDeclaration() override = default;
    std::vector<D3DVERTEXELEMENT9> elements_;
};

// Bytes one element of a declaration type occupies (0 for an unknown type).
UINT DeclTypeSize(BYTE type);
// Checks an element list: known types and usages, usage indices in range,
// streams in range, no duplicate (usage, index) pairs.
bool ValidDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements);
// The stream-0 elements of a flexible vertex format; false for a format the
// device does not understand. `stride` receives the vertex size.
bool ElementsFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* elements, UINT* stride);

// The same without allocating: a format has at most a position, blend
// weights and indices, a normal, a point size, two colours and eight texture
// coordinate sets.
inline constexpr uint32_t kMaxFvfElements = 15;
struct FvfLayout {
    D3DVERTEXELEMENT9 elements[kMaxFvfElements];
    uint32_t count = 0;
    UINT stride = 0;
};
bool LayoutFromFVF(DWORD fvf, FvfLayout* layout);

} // namespace rb::d3d9
