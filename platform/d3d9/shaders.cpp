// Shader objects, vertex declarations and vertex-format decoding.

#include "platform/d3d9/shaders.h"

#include "platform/d3d9/device_limits.h"

#include <cstring>
#include <set>
#include <utility>

namespace rb::d3d9 {

namespace {

// Keeps shader tokens and vertex elements and hands out copies, and turns flexible vertex formats
// into element lists. Both shader classes answer GetFunction through CopyTokens, which counts in
// bytes: a call with null data reports the size, and a second with a large enough buffer copies.
// LayoutFromFVF decodes into a fixed array, which ElementsFromFVF copies to a vector. DeclTypeSize
// advances the decoder's offsets and also tells ValidDeclaration which types are unknown.
HRESULT CopyTokens(const std::vector<uint32_t>& tokens, void* pData, UINT* pSizeOfData) {
    if (!pSizeOfData)
        return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(tokens.size() * sizeof(uint32_t));
    if (!pData) {
        *pSizeOfData = bytes;
        return D3D_OK;
    }
    // A short buffer gets nothing and *pSizeOfData keeps its old value: 5 tokens need 20 bytes, so
    // 16 fails.
    if (*pSizeOfData < bytes)
        return D3DERR_MOREDATA;
    std::memcpy(pData, tokens.data(), bytes);
    *pSizeOfData = bytes;
    return D3D_OK;
}

} // namespace

VertexShader::VertexShader(Device* device, shader::Program program, std::vector<uint32_t> tokens)
    : DeviceObject(device, D3DPOOL_DEFAULT, true), program_(std::move(program)),
      tokens_(std::move(tokens)) {}

HRESULT VertexShader::GetFunction(void* pData, UINT* pSizeOfData) {
    return CopyTokens(tokens_, pData, pSizeOfData);
}

PixelShader::PixelShader(Device* device, shader::Program program, std::vector<uint32_t> tokens)
    : DeviceObject(device, D3DPOOL_DEFAULT, true), program_(std::move(program)),
      tokens_(std::move(tokens)) {}

HRESULT PixelShader::GetFunction(void* pData, UINT* pSizeOfData) {
    return CopyTokens(tokens_, pData, pSizeOfData);
}

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceObject(device, D3DPOOL_DEFAULT, true), elements_(std::move(elements)) {}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
    if (!pNumElements)
        return D3DERR_INVALIDCALL;
    // The incoming count is not read: `pElement` needs room for the end marker too, so 3 elements
    // take 4 entries.
    UINT count = static_cast<UINT>(elements_.size() + 1); // with the end marker
    if (pElement) {
        std::memcpy(pElement, elements_.data(), elements_.size() * sizeof(D3DVERTEXELEMENT9));
        pElement[elements_.size()] = D3DVERTEXELEMENT9 D3DDECL_END();
    }
    *pNumElements = count;
    return D3D_OK;
}

UINT DeclTypeSize(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        return 4;
    case D3DDECLTYPE_FLOAT2:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
        return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    default:
        return 0;
    }
}

bool ValidDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
    std::set<std::pair<int, int>> seen;
    for (const D3DVERTEXELEMENT9& e : elements) {
        // Size 0 stands for an unknown type, so a type missing from DeclTypeSize is refused here.
        // The end marker fails too, so the list must come without it.
        if (e.Stream >= kMaxStreams || DeclTypeSize(e.Type) == 0 || e.Usage > D3DDECLUSAGE_SAMPLE ||
            e.UsageIndex > MAXD3DDECLUSAGEINDEX || e.Method != D3DDECLMETHOD_DEFAULT)
            return false;
        // The stream is not part of the key: texture coordinate 0 in stream 0 and again in stream
        // 1 is a duplicate.
        if (!seen.insert({e.Usage, e.UsageIndex}).second)
            return false;
    }
    return true;
}

bool LayoutFromFVF(DWORD fvf, FvfLayout* layout) {
    layout->count = 0;
    layout->stride = 0;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        layout->elements[layout->count++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + DeclTypeSize(type));
    };
    if (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2))
        return false;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    switch (position) {
    case 0:
        break;
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // XYZB1 (0x6) to XYZB5 (0xE) carry one to five betas.
        int betas = static_cast<int>((position - D3DFVF_XYZRHW) / 2);
        // A last-beta flag turns the final beta into four packed indices: XYZB4 then has 3 weights
        // plus indices, XYZB1 has indices and no weight.
        bool lastIsIndex = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
        int weights = lastIsIndex ? betas - 1 : betas;
        if (weights > 4)
            return false; // five weights fit no element type
        // Relies on FLOAT1 to FLOAT4 being consecutive: 3 weights give FLOAT1 + 2, which is
        // FLOAT3.
        if (weights > 0)
            add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (lastIsIndex)
            add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                D3DDECLUSAGE_BLENDINDICES, 0);
        break;
    }
    default:
        return false;
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15; the limit keeps the elements within the array and the
    // shifts below within 32 bits.
    if (texCount > kMaxTexCoordSets)
        return false;
    for (DWORD i = 0; i < texCount; ++i) {
        // Each set has two bits from bit 16 up, and 0 means two floats, so a format without size
        // bits gets FLOAT2.
        DWORD size = (fvf >> (16 + 2 * i)) & 3;
        BYTE type = size == D3DFVF_TEXTUREFORMAT1   ? D3DDECLTYPE_FLOAT1
                    : size == D3DFVF_TEXTUREFORMAT2 ? D3DDECLTYPE_FLOAT2
                    : size == D3DFVF_TEXTUREFORMAT3 ? D3DDECLTYPE_FLOAT3
                                                    : D3DDECLTYPE_FLOAT4;
        add(type, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
    }
    // Set only on success: XYZ, a normal and one two-float set give 12 + 12 + 8 = 32.
    layout->stride = offset;
    return true;
}

bool ElementsFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* elements, UINT* stride) {
    FvfLayout layout;
    const bool known = LayoutFromFVF(fvf, &layout);
    // Runs even for a refused format, leaving the elements decoded before the refusal; `stride` is
    // then not written, so check the result first.
    elements->assign(layout.elements, layout.elements + layout.count);
    if (known)
        *stride = layout.stride;
    return known;
}

} // namespace rb::d3d9
