// Shader creation: the token stream of platform/shader is decoded and
// validated; the device keeps the program and the tokens.

#include "platform/d3d9/device.h"

#include "platform/d3d9/shaders.h"
#include "platform/shader/encoding.h"

#include <cstdint>
#include <string>

namespace rb::d3d9 {

namespace {

// Turns a caller's token stream into a vertex or pixel shader object. The length is found first,
// then the stream is decoded and its kind compared with the one the creation call expects, so
// pixel code given to CreateVertexShader fails. The tokens are copied only after that succeeds,
// and the device then moves program and copy into the new shader, which no longer depends on the
// caller's array.
bool DecodeProgram(const DWORD* tokens, shader::ProgramKind kind, shader::Program* program,
                   std::vector<uint32_t>* copy) {
    size_t length = shader::StreamLength(tokens, SIZE_MAX);
    if (length == 0)
        return false;
    std::string error;
    if (!shader::Decode(tokens, length, program, &error) || program->kind != kind)
        return false;
    copy->assign(tokens, tokens + length);
    return true;
}

} // namespace

HRESULT Device::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) {
    if (!pFunction || !ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = nullptr;
    shader::Program program;
    std::vector<uint32_t> tokens;
    // Program and tokens are locals until decoding succeeds, so a bad stream creates no object and
    // leaves *ppShader null.
    if (!DecodeProgram(pFunction, shader::ProgramKind::Vertex, &program, &tokens))
        return D3DERR_INVALIDCALL;
    *ppShader = new VertexShader(this, std::move(program), std::move(tokens));
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) {
    if (!pFunction || !ppShader)
        return D3DERR_INVALIDCALL;
    *ppShader = nullptr;
    shader::Program program;
    std::vector<uint32_t> tokens;
    if (!DecodeProgram(pFunction, shader::ProgramKind::Pixel, &program, &tokens))
        return D3DERR_INVALIDCALL;
    *ppShader = new PixelShader(this, std::move(program), std::move(tokens));
    return D3D_OK;
}

} // namespace rb::d3d9
