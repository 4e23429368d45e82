// The vertex stage: fetches vertex elements and runs the fixed-function
// transform and lighting, or a vertex program.
//
// Sections:
//   1. Element fetch
//   2. Fixed-function transform and lighting
//   3. Vertex programs

#include "platform/d3d9/formats.h"
#include "platform/d3d9/soft/lanes8.h"
#include "platform/d3d9/soft/sampler.h"
#include "platform/d3d9/soft/simd.h"
#include "platform/d3d9/soft/stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rb::d3d9::soft {

// ---------------------------------------------------------------------------
// 1. Element fetch
// ---------------------------------------------------------------------------

namespace {

// Turns a list of vertex indices into clip vertices, output n belonging to index n.
// ProcessVertices takes one of two paths, by whether the draw has a vertex program. The
// fixed-function path fetches, transforms and, when lighting is on, lights one vertex at a time in
// view space. The program path gathers elements into lanes, one array per component, runs the
// interpreter on up to kMaxLanes vertices and transposes its output registers back into vertices.
// Both look elements up with FindElement and read them through bounds-checked fetches, so an index
// outside a stream gives (0, 0, 0, 1). The program path's lane buffers are static per thread and
// are overwritten by each batch.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Does no bounds check: the caller must have made sure that DeclTypeSizeOf(type) bytes are
// readable at p. Components a type does not have keep the defaults set first, so FLOAT2 gives (x,
// y, 0, 1), and an unknown type gives (0, 0, 0, 1).
void DecodeElement(uint8_t type, const uint8_t* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
    // The float cases run from the widest to the narrowest, each reading its last component and
    // falling through to the next, so their order matters.
    case D3DDECLTYPE_FLOAT4:
        out[3] = Load<float>(p + 12);
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT3:
        out[2] = Load<float>(p + 8);
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT2:
        out[1] = Load<float>(p + 4);
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT1:
        out[0] = Load<float>(p);
        return;
    case D3DDECLTYPE_D3DCOLOR: // byte / 255, from the table of those quotients
        // The packed colour is 0xAARRGGBB in little-endian memory, so byte 2 is red and byte 0 is
        // blue: 0x80FF4000 is stored as 00 40 FF 80 and gives (1, 64/255, 0, 128/255).
        out[0] = kUnorm8.v[p[2]];
        out[1] = kUnorm8.v[p[1]];
        out[2] = kUnorm8.v[p[0]];
        out[3] = kUnorm8.v[p[3]];
        return;
    // Not normalised: a byte of 200 becomes 200.0. UBYTE4N below is the form that divides by 255.
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i];
        return;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i)
            out[i] = kUnorm8.v[p[i]];
        return;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
        for (int i = 0; i < (type == D3DDECLTYPE_SHORT2 ? 2 : 4); ++i)
            out[i] = Load<int16_t>(p + 2 * i);
        return;
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N:
        // Dividing by 32767 takes -32768 to just below -1, so the result is clamped: both -32768
        // and -32767 give exactly -1.
        for (int i = 0; i < (type == D3DDECLTYPE_SHORT2N ? 2 : 4); ++i)
            out[i] = std::max(-1.0f, Load<int16_t>(p + 2 * i) / 32767.0f);
        return;
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N:
        for (int i = 0; i < (type == D3DDECLTYPE_USHORT2N ? 2 : 4); ++i)
            out[i] = Load<uint16_t>(p + 2 * i) / 65535.0f;
        return;
    case D3DDECLTYPE_UDEC3: {
        // Three unsigned 10-bit fields from the low bits up, kept as 0 to 1023. The top two bits
        // are ignored and w stays 1.
        uint32_t v = Load<uint32_t>(p);
        out[0] = static_cast<float>(v & 1023);
        out[1] = static_cast<float>((v >> 10) & 1023);
        out[2] = static_cast<float>((v >> 20) & 1023);
        return;
    }
    case D3DDECLTYPE_DEC3N: {
        uint32_t v = Load<uint32_t>(p);
        for (int i = 0; i < 3; ++i) {
            int32_t c = static_cast<int32_t>((v >> (10 * i)) & 1023);
            // Sign-extends the 10-bit field: 1023 becomes -1, and 512 becomes -512, whose quotient
            // by 511 lies below -1 and is clamped.
            if (c >= 512)
                c -= 1024;
            out[i] = std::max(-1.0f, c / 511.0f);
        }
        return;
    }
    case D3DDECLTYPE_FLOAT16_2:
    case D3DDECLTYPE_FLOAT16_4:
        for (int i = 0; i < (type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4); ++i)
            out[i] = HalfToFloat(Load<uint16_t>(p + 2 * i));
        return;
    default:
        return;
    }
}

// Reads one element of one vertex; outside the stream's data it reads as
// (0, 0, 0, 1) rather than touching memory it does not own.
inline __attribute__((always_inline)) void FetchElement(const VertexElementView& e, int64_t vertex,
                                                        float out[4]) {
    size_t size = DeclTypeSizeOf(e.type);
    // VertexDedupe marks positions beyond the index data with vertex -1. It has to be caught here,
    // before the cast to unsigned turns it into a huge index.
    if (vertex < 0 || !e.data) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    // The index is widened to 64 bits before the multiplication, so a large 32-bit index times the
    // stride does not wrap round to a small offset that would pass the test below.
    uint64_t start = static_cast<uint64_t>(vertex) * e.stride + e.offset;
    // The whole element must fit, not just its first byte. With stride 32, offset 12 and FLOAT3,
    // vertex 2 starts at byte 76 and needs a stream of at least 88 bytes.
    if (start + size > e.size) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    DecodeElement(e.type, e.data + start, out);
}

// FetchElement with the common types decoded in place: whole float
// vectors and packed colours, the same values DecodeElement gives.
inline __attribute__((always_inline)) void FetchCommon(const VertexElementView& e, int64_t vertex,
                                                       float out[4]) {
    // Each case returns only when its element lies wholly in the stream. Whatever is left, be it
    // another type, a negative index, a missing stream or an element past the end, drops to
    // FetchElement, which repeats the tests and supplies the default value.
    if (vertex >= 0 && e.data) {
        const uint64_t start = static_cast<uint64_t>(vertex) * e.stride + e.offset;
        const uint8_t* p = e.data + start;
        switch (e.type) {
        case D3DDECLTYPE_FLOAT4:
            if (start + 16 <= e.size) {
                std::memcpy(out, p, 16);
                return;
            }
            break;
        case D3DDECLTYPE_FLOAT2:
            if (start + 8 <= e.size) {
                std::memcpy(out, p, 8);
                out[2] = 0.0f;
                out[3] = 1.0f;
                return;
            }
            break;
        case D3DDECLTYPE_D3DCOLOR:
            if (start + 4 <= e.size) {
                out[0] = kUnorm8.v[p[2]];
                out[1] = kUnorm8.v[p[1]];
                out[2] = kUnorm8.v[p[0]];
                out[3] = kUnorm8.v[p[3]];
                return;
            }
            break;
        default:
            break;
        }
    }
    FetchElement(e, vertex, out);
}

// The first match in declaration order wins. The result points into the call's own elements, and
// null means that the declaration has no such element, which callers must handle.
const VertexElementView* FindElement(const DrawCall& call, uint8_t usage, uint8_t index) {
    for (uint32_t i = 0; i < call.elementCount; ++i)
        if (call.elements[i].usage == usage && call.elements[i].usageIndex == index)
            return &call.elements[i];
    return nullptr;
}

} // namespace

// FetchElement takes its bounds test from this size, so it must cover every byte DecodeElement
// reads. The default stands for the 4-byte types (packed colours, UBYTE4, two 16-bit values, the
// 10-bit formats); a wider type added to DecodeElement needs a case here as well.
size_t DeclTypeSizeOf(uint8_t type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        return 4;
    case D3DDECLTYPE_FLOAT2:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    default:
        return 4;
    }
}

// ---------------------------------------------------------------------------
// 2. Fixed-function transform and lighting
// ---------------------------------------------------------------------------

namespace {

// The product is built in a local, so out may be the same matrix as a or b. Vectors are rows
// multiplied from the left, so the result applies a first and then b.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    out = r;
}

// Row vector times matrix: the translation sits in row 3 and is scaled by p[3]. The input is read
// again for each output component, so out must not overlap p.
void TransformPoint(const float p[4], const D3DMATRIX& m, float out[4]) {
    for (int j = 0; j < 4; ++j)
        out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + p[3] * m.m[3][j];
}

// Uses the upper 3x3 part only, so directions are rotated and scaled but not translated. As in
// TransformPoint, out must not overlap v.
void TransformVector(const float v[3], const D3DMATRIX& m, float out[3]) {
    for (int j = 0; j < 3; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j];
}

float Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector is left as it is instead of being divided by zero; the dot products taken with it
// later are then 0.
void Normalize(float v[3]) {
    float len = std::sqrt(Dot3(v, v));
    if (len > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= len;
}

// Splits 0xAARRGGBB into r, g, b, a: 0xFF804000 gives (128/255, 64/255, 0, 1).
void ColorOf(DWORD c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

void Copy(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// What stays the same for all vertices of a draw, looked up once before the vertex loop. A null
// element means that the declaration lacks it. The view matrix is kept apart from the products
// because lights are given in world space and go through the view alone.
struct FixedFunction {
    const VertexElementView* position = nullptr;
    const VertexElementView* positionT = nullptr;
    const VertexElementView* normal = nullptr;
    const VertexElementView* color[2] = {};
    const VertexElementView* texCoord[kMaxTexCoordSets] = {};
    D3DMATRIX worldView{}, worldViewProj{}, view{};
    bool lighting = false;
};

// Picks the material colour or a vertex colour by a material-source state.
void MaterialColor(DWORD source, bool colorVertex, const float vertexColor[2][4],
                   const bool hasColor[2], const D3DCOLORVALUE& material, float out[4]) {
    // A vertex colour is taken only when the state allows it, the source names it and the
    // declaration has it. If one of these fails, the material's own colour is used, so a source of
    // COLOR1 without such an element still works.
    if (colorVertex && source == D3DMCS_COLOR1 && hasColor[0]) {
        std::memcpy(out, vertexColor[0], 16);
        return;
    }
    if (colorVertex && source == D3DMCS_COLOR2 && hasColor[1]) {
        std::memcpy(out, vertexColor[1], 16);
        return;
    }
    Copy(material, out);
}

// Works in view space, where the eye is at the origin. The colors array is both input and output:
// it arrives with the vertex colours and leaves with the lit diffuse and specular. The material
// colours are therefore copied out of it first, and it is written only at the end.
void Light(const FixedFunction& ff, const PipelineState& st, const float posView[3],
           const float normalView[3], float colors[2][4], const bool hasColor[2]) {
    const DWORD* rs = st.renderStates;
    bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    float diffuseM[4], ambientM[4], specularM[4], emissiveM[4];
    MaterialColor(rs[D3DRS_DIFFUSEMATERIALSOURCE], colorVertex, colors, hasColor,
                  st.material.Diffuse, diffuseM);
    MaterialColor(rs[D3DRS_AMBIENTMATERIALSOURCE], colorVertex, colors, hasColor,
                  st.material.Ambient, ambientM);
    MaterialColor(rs[D3DRS_SPECULARMATERIALSOURCE], colorVertex, colors, hasColor,
                  st.material.Specular, specularM);
    MaterialColor(rs[D3DRS_EMISSIVEMATERIALSOURCE], colorVertex, colors, hasColor,
                  st.material.Emissive, emissiveM);
    float global[4];
    ColorOf(rs[D3DRS_AMBIENT], global);
    float diffuse[3], specular[3] = {0, 0, 0};
    // The part that depends on no light: emissive plus the ambient material under the global
    // ambient colour. A vertex that no light reaches ends up with this alone.
    for (int c = 0; c < 3; ++c)
        diffuse[c] = emissiveM[c] + ambientM[c] * global[c];
    bool specularOn = rs[D3DRS_SPECULARENABLE] != 0;
    for (const auto& entry : st.lights) {
        if (!entry.second.enabled)
            continue;
        const D3DLIGHT9& light = entry.second.light;
        float toLight[3];
        float attenuation = 1.0f;
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            // The direction points away from the light, so it is negated once in view space. Such
            // a light has no position, hence no range test, and its attenuation stays 1.
            float dir[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
            TransformVector(dir, ff.view, toLight);
            for (float& t : toLight)
                t = -t;
            Normalize(toLight);
        } else {
            // A w of 1 makes the view matrix's translation apply, which a light's position needs
            // and its direction must not have.
            float lp[4] = {light.Position.x, light.Position.y, light.Position.z, 1.0f}, lv[4];
            TransformPoint(lp, ff.view, lv);
            for (int c = 0; c < 3; ++c)
                toLight[c] = lv[c] - posView[c];
            float d = std::sqrt(Dot3(toLight, toLight));
            // Beyond its range a light adds nothing at all, its ambient part included.
            if (d > light.Range)
                continue;
            Normalize(toLight);
            // Must use the distance taken before toLight was normalised. With factors 1, 0.5 and 0
            // at distance 2 the denominator is 2 and the attenuation 0.5; a denominator that is
            // not positive gives 1 instead of an infinite or negative light.
            float denom = light.Attenuation0 + light.Attenuation1 * d + light.Attenuation2 * d * d;
            attenuation = denom > 0.0f ? 1.0f / denom : 1.0f;
            if (light.Type == D3DLIGHT_SPOT) {
                float dir[3] = {light.Direction.x, light.Direction.y, light.Direction.z}, dv[3];
                TransformVector(dir, ff.view, dv);
                Normalize(dv);
                // The cosine of the angle between the spot's axis and the ray from the light to
                // the vertex. toLight runs the other way, hence the minus sign.
                float rho = -Dot3(toLight, dv);
                // Theta and Phi are the full angles of the inner and outer cone, so half of each
                // is compared. A narrower cone has the larger cosine.
                float cosTheta = std::cos(light.Theta * 0.5f), cosPhi = std::cos(light.Phi * 0.5f);
                if (rho <= cosPhi)
                    continue;
                // Between the cones the light fades from 1 at the inner edge to 0 at the outer
                // one. With cosPhi 0.5, cosTheta 0.9 and rho 0.7, t is 0.5, and a falloff of 2
                // makes it 0.25. The second condition keeps the divisor positive when the two
                // cones coincide.
                if (rho < cosTheta && cosTheta > cosPhi) {
                    float t = (rho - cosPhi) / (cosTheta - cosPhi);
                    attenuation *= light.Falloff == 1.0f ? t : std::pow(t, light.Falloff);
                }
            }
        }
        // Clamped so that a light behind the surface does not subtract diffuse light. Its ambient
        // part is still added below.
        float nDotL = std::max(0.0f, Dot3(normalView, toLight));
        float la[4], ld[4], ls[4];
        Copy(light.Ambient, la);
        Copy(light.Diffuse, ld);
        Copy(light.Specular, ls);
        for (int c = 0; c < 3; ++c)
            diffuse[c] += attenuation * (ambientM[c] * la[c] + diffuseM[c] * ld[c] * nDotL);
        // A surface turned away from the light gets no highlight, even where the half vector would
        // still give a positive product with the normal.
        if (specularOn && nDotL > 0.0f) {
            float h[3];
            // The eye is the origin of view space, so the vector towards it is the negated
            // position. Without LOCALVIEWER the fixed direction (0, 0, -1) takes its place, as for
            // a viewer infinitely far away.
            float eye[3] = {-posView[0], -posView[1], -posView[2]};
            if (rs[D3DRS_LOCALVIEWER]) {
                Normalize(eye);
            } else {
                eye[0] = 0;
                eye[1] = 0;
                eye[2] = -1;
            }
            for (int c = 0; c < 3; ++c)
                h[c] = toLight[c] + eye[c];
            Normalize(h);
            float nDotH = std::max(0.0f, Dot3(normalView, h));
            // A power of 0 means no highlight. std::pow would give 1 for an exponent of 0 and so
            // add the full specular colour everywhere.
            float power = st.material.Power > 0.0f ? std::pow(nDotH, st.material.Power) : 0.0f;
            for (int c = 0; c < 3; ++c)
                specular[c] += attenuation * specularM[c] * ls[c] * power;
        }
    }
    // Clamped only after all lights are summed, so the order of the lights does not decide where
    // the sum saturates. With specular off the sum is still 0, and that replaces the vertex's
    // second colour.
    for (int c = 0; c < 3; ++c) {
        colors[0][c] = std::clamp(diffuse[c], 0.0f, 1.0f);
        colors[1][c] = std::clamp(specular[c], 0.0f, 1.0f);
    }
    // Lights do not touch alpha: it comes straight from the chosen diffuse and specular material
    // colours.
    colors[0][3] = std::clamp(diffuseM[3], 0.0f, 1.0f);
    colors[1][3] = std::clamp(specularM[3], 0.0f, 1.0f);
}

// Resolves elements, matrices and states once, then fills every slot of each output vertex, so out
// needs no clearing beforehand. Returns whether the positions are already in screen space.
bool FixedFunctionVertices(const DrawCall& call, const int64_t* indices, uint32_t count,
                           ClipVertex* out) {
    const PipelineState& st = *call.state;
    FixedFunction ff;
    ff.positionT = FindElement(call, D3DDECLUSAGE_POSITIONT, 0);
    ff.position = FindElement(call, D3DDECLUSAGE_POSITION, 0);
    ff.normal = FindElement(call, D3DDECLUSAGE_NORMAL, 0);
    ff.color[0] = FindElement(call, D3DDECLUSAGE_COLOR, 0);
    ff.color[1] = FindElement(call, D3DDECLUSAGE_COLOR, 1);
    for (uint32_t i = 0; i < kMaxTexCoordSets; ++i)
        ff.texCoord[i] = FindElement(call, D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i));
    // A POSITIONT element wins over POSITION when the declaration has both, and it also turns
    // lighting off, since a screen position says nothing about where the vertex lies in view
    // space.
    bool pretransformed = ff.positionT != nullptr;
    ff.view = st.transforms[kTransformView];
    // The order follows the row-vector convention: world, then view, then projection. worldView is
    // kept as well because lighting needs positions and normals before projection.
    Multiply(st.transforms[kTransformWorld0], st.transforms[kTransformView], ff.worldView);
    Multiply(ff.worldView, st.transforms[kTransformProjection], ff.worldViewProj);
    ff.lighting = !pretransformed && st.renderStates[D3DRS_LIGHTING] != 0;
    bool normalize = st.renderStates[D3DRS_NORMALIZENORMALS] != 0;
    bool hasColor[2] = {ff.color[0] != nullptr, ff.color[1] != nullptr};

    for (uint32_t n = 0; n < count; ++n) {
        ClipVertex& v = out[n];
        int64_t index = indices[n];
        float p[4];
        if (pretransformed) {
            FetchCommon(*ff.positionT, index, p);
            std::memcpy(v.pos, p, sizeof(p));
        } else if (ff.position) {
            FetchElement(*ff.position, index, p);
            // Only a FLOAT4 position supplies its own w. Without this, the fourth component of a
            // type such as SHORT4 would be used as w and scale the translation.
            if (ff.position->type != D3DDECLTYPE_FLOAT4)
                p[3] = 1.0f;
            TransformPoint(p, ff.worldViewProj, v.pos);
        } else {
            // With no position element every vertex lands on the same point, so the triangles made
            // of them have no area.
            v.pos[0] = v.pos[1] = v.pos[2] = 0.0f;
            v.pos[3] = 1.0f;
        }
        // Defaults for colours the declaration lacks: opaque white diffuse and black specular.
        // They differ from the (0, 0, 0, 1) that an element outside its stream gives.
        float colors[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}};
        for (int c = 0; c < 2; ++c)
            if (ff.color[c])
                FetchCommon(*ff.color[c], index, colors[c]);
        if (ff.lighting) {
            // Without a normal element nv stays zero: the diffuse and specular terms vanish, while
            // ambient and emissive light remain.
            float pv[4], nv[3] = {0, 0, 0};
            TransformPoint(p, ff.worldView, pv);
            if (ff.normal) {
                float nrm[4];
                FetchElement(*ff.normal, index, nrm);
                TransformVector(nrm, ff.worldView, nv);
                // When the state is off, any scale in the world-view matrix stays in the normal
                // and carries over into the strength of the lighting.
                if (normalize)
                    Normalize(nv);
            }
            Light(ff, st, pv, nv, colors, hasColor);
        }
        std::memcpy(v.v[kVaryingColor0], colors[0], 16);
        std::memcpy(v.v[kVaryingColor1], colors[1], 16);
        for (uint32_t t = 0; t < kMaxTexCoordSets; ++t) {
            float* tc = v.v[kVaryingTexCoord0 + t];
            if (ff.texCoord[t]) {
                FetchCommon(*ff.texCoord[t], index, tc);
            } else {
                tc[0] = tc[1] = tc[2] = 0.0f;
                tc[3] = 1.0f;
            }
        }
        float* fog = v.v[kVaryingFog];
        fog[0] = fog[1] = fog[2] = fog[3] = 0.0f;
    }
    return pretransformed;
}

// ---------------------------------------------------------------------------
// 3. Vertex programs
// ---------------------------------------------------------------------------

int VaryingOfOutput(const shader::RegisterBinding& b) {
    // Gives the varying that a program output feeds, or -1 for one with no place in a clip vertex,
    // such as a third colour. ProgramVertices handles the position before asking, and skips
    // outputs that give -1.
    switch (b.semantic) {
    case shader::Semantic::Color:
        return b.semanticIndex < 2 ? static_cast<int>(kVaryingColor0 + b.semanticIndex) : -1;
    case shader::Semantic::TexCoord:
        return b.semanticIndex < kMaxTexCoordSets
                   ? static_cast<int>(kVaryingTexCoord0 + b.semanticIndex)
                   : -1;
    case shader::Semantic::Fog:
        return static_cast<int>(kVaryingFog);
    default:
        return -1;
    }
}

// Float elements of `Width` components straight from the stream; a vertex whose element
// lies outside the stream's data reads as (0, 0, 0, 1).
template <uint32_t Width>
void FetchFloatLanes(const VertexElementView& e, const int64_t* indices, uint32_t n,
                     shader::LaneVec4& out) {
    constexpr uint64_t kSize = 4u * Width;
    uint32_t lane = 0;
    if constexpr (Width >= 3) {
        // Four vertices at a time whose 16 bytes from the element on are all in the
        // stream (their indices lie in [0, last]): four loads and a transpose (a
        // three-float element's fourth float is read and replaced by 1).
        const int64_t last = e.size >= e.offset + 16u && e.stride > 0
                                 ? static_cast<int64_t>(std::min<uint64_t>(
                                       (e.size - e.offset - 16u) / e.stride, INT32_MAX))
                                 : (e.size >= e.offset + 16u ? INT32_MAX : -1);
        for (; lane + 4 <= n; lane += 4) {
            const int64_t* at = indices + lane;
            const int64_t low = std::min(std::min(at[0], at[1]), std::min(at[2], at[3]));
            const int64_t high = std::max(std::max(at[0], at[1]), std::max(at[2], at[3]));
            // One index out of range ends the fast loop for good. The remaining lanes, this
            // group's included, go through the loop below, which tests each vertex by itself.
            if (low < 0 || high > last)
                break;
            uint64_t start[4];
            for (uint32_t k = 0; k < 4; ++k)
                start[k] = static_cast<uint64_t>(at[k]) * e.stride + e.offset;
            const F4 a = LoadF4(reinterpret_cast<const float*>(e.data + start[0]));
            const F4 b = LoadF4(reinterpret_cast<const float*>(e.data + start[1]));
            const F4 c = LoadF4(reinterpret_cast<const float*>(e.data + start[2]));
            const F4 d = LoadF4(reinterpret_cast<const float*>(e.data + start[3]));
            // The transpose takes two steps: pairs are interleaved to a0 b0 a1 b1 and c0 d0 c1 d1,
            // then their halves are joined to a0 b0 c0 d0 for the x lanes and a1 b1 c1 d1 for the
            // y lanes.
            const F4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
            const F4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
            const F4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
            const F4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
            StoreF4(out.c[0] + lane, __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5));
            StoreF4(out.c[1] + lane, __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7));
            StoreF4(out.c[2] + lane, __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5));
            StoreF4(out.c[3] + lane,
                    Width == 4 ? __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7) : Splat(1.0f));
        }
    }
    for (; lane < n; ++lane) {
        // Only Width floats are copied over this default, so a two-float element keeps z = 0 and w
        // = 1, as DecodeElement would leave them.
        float value[4] = {0, 0, 0, 1};
        const int64_t vertex = indices[lane];
        if (vertex >= 0) {
            const uint64_t start = static_cast<uint64_t>(vertex) * e.stride + e.offset;
            if (start + kSize <= e.size)
                std::memcpy(value, e.data + start, kSize);
        }
        for (int c = 0; c < 4; ++c)
            out.c[c][lane] = value[c];
    }
}

// One element of n vertices into the lanes of an input register, as
// FetchElement reads it; a missing element reads as (0, 0, 0, 1).
void FetchLanes(const VertexElementView* e, const int64_t* indices, uint32_t n,
                shader::LaneVec4& out) {
    // Float elements with a stream take the lane loaders. Other types, and elements without data,
    // go through FetchElement one vertex at a time, with the same default for whatever cannot be
    // read.
    if (e && e->data) {
        switch (e->type) {
        case D3DDECLTYPE_FLOAT1:
            return FetchFloatLanes<1>(*e, indices, n, out);
        case D3DDECLTYPE_FLOAT2:
            return FetchFloatLanes<2>(*e, indices, n, out);
        case D3DDECLTYPE_FLOAT3:
            return FetchFloatLanes<3>(*e, indices, n, out);
        case D3DDECLTYPE_FLOAT4:
            return FetchFloatLanes<4>(*e, indices, n, out);
        default:
            break;
        }
    }
    for (uint32_t lane = 0; lane < n; ++lane) {
        float value[4] = {0, 0, 0, 1};
        if (e)
            FetchElement(*e, indices[lane], value);
        for (int c = 0; c < 4; ++c)
            out.c[c][lane] = value[c];
    }
}

// Zeros `n` clip vertices, a single run of memory: with AVX2, 32 bytes a store; otherwise
// one store per four-float slot (a loop of known length, which the compiler writes out;
// a call to clear a vertex costs more than the stores).
RB_LANES8 void ClearVerticesWide(ClipVertex* out, uint32_t n) {
    // The stores advance 32 bytes at a time, so a vertex size that is no multiple of 32 would let
    // the last store run into whatever follows the vertex. Callers must have checked for AVX2.
    static_assert(sizeof(ClipVertex) % 32 == 0, "a clip vertex is whole 32-byte blocks");
    auto* to = reinterpret_cast<unsigned char*>(out);
    const __m256 zero = _mm256_setzero_ps();
    for (size_t at = 0; at < n * sizeof(ClipVertex); at += sizeof(ClipVertex)) {
        for (size_t b = 0; b < sizeof(ClipVertex); b += 32)
            _mm256_storeu_ps(reinterpret_cast<float*>(to + at + b), zero);
    }
}

// Writes `n` clip vertices whose only filled slot is the position (slot 0), from the
// position register, with AVX2: each vertex in six 32-byte stores, the first the position
// and zeros. Four vertices at a time, the positions are the transpose of four lanes of the
// register (lanes past `n` lie within the register and are not stored).
RB_LANES8 void WritePositionsWide(ClipVertex* out, uint32_t n, const shader::LaneVec4& position) {
    static_assert(sizeof(ClipVertex) % 32 == 0, "a clip vertex is whole 32-byte blocks");
    const __m256 zero = _mm256_setzero_ps();
    for (uint32_t lane = 0; lane < n; lane += 4) {
        __m128 x = _mm_loadu_ps(position.c[0] + lane), y = _mm_loadu_ps(position.c[1] + lane),
               z = _mm_loadu_ps(position.c[2] + lane), w = _mm_loadu_ps(position.c[3] + lane);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 vertex[4] = {x, y, z, w};
        // The last group may be partial: with n = 6 the second pass transposes lanes 4 to 7 but
        // stores only two vertices.
        const uint32_t m = n - lane < 4 ? n - lane : 4;
        for (uint32_t v = 0; v < m; ++v) {
            auto* to = reinterpret_cast<float*>(&out[lane + v]);
            // The position goes into the low half and zeros into the high half, so this store
            // fills slots 0 and 1. The loop after it starts at float 8 and clears the rest.
            _mm256_storeu_ps(to, _mm256_insertf128_ps(zero, vertex[v], 0));
            for (size_t b = 8; b < sizeof(ClipVertex) / sizeof(float); b += 8)
                _mm256_storeu_ps(to + b, zero);
        }
    }
}

void ClearVertices(ClipVertex* out, uint32_t n) {
    // Asked once and remembered. The wide version holds AVX2 instructions and must not be reached
    // on a processor without them.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        ClearVerticesWide(out, n);
        return;
    }
    static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    auto* to = reinterpret_cast<unsigned char*>(out);
    for (uint32_t v = 0; v < n; ++v)
        for (size_t slot = 0; slot < sizeof(ClipVertex); slot += sizeof(kZero))
            std::memcpy(to + v * sizeof(ClipVertex) + slot, kZero, sizeof(kZero));
}

void ProgramVertices(const DrawCall& call, const int64_t* indices, uint32_t count, ClipVertex* out,
                     shader::Interpreter& interpreter, float* pointSizes) {
    const shader::Program& program = *call.vertexProgram;
    const PipelineState& st = *call.state;
    // Per thread, so that draws on different threads do not overwrite each other's registers. The
    // contents outlive the call, so lanes from earlier batches stay until something writes over
    // them.
    static thread_local shader::LaneVec4 inputs[shader::kMaxInputs];
    static thread_local shader::LaneVec4 outputs[shader::kMaxOutputs];
    const VertexElementView* sources[shader::kMaxInputs] = {};
    for (const shader::RegisterBinding& b : program.inputs) {
        // Registers beyond the array are ignored here; writing their entry would run past the end
        // of sources.
        if (b.reg >= shader::kMaxInputs)
            continue;
        // The cast relies on shader::Semantic having the same numbers as D3DDECLUSAGE, because
        // FindElement compares the result with the declaration's usage.
        uint8_t usage = static_cast<uint8_t>(b.semantic);
        sources[b.reg] = FindElement(call, usage, b.semanticIndex);
        // A declaration that has only pre-transformed positions still feeds a program's position
        // input. The program's output counts as a clip position all the same.
        if (!sources[b.reg] && b.semantic == shader::Semantic::Position)
            sources[b.reg] = FindElement(call, D3DDECLUSAGE_POSITIONT, b.semanticIndex);
    }
    ProgramSampler sampler(call, kMaxPixelSamplers + 1);
    shader::ExecutionContext context;
    context.constants.f = st.vsConstF;
    context.constants.fCount = kMaxVertexShaderConstF;
    context.constants.i = st.vsConstI;
    context.constants.iCount = kMaxShaderConstI;
    context.constants.b = st.vsConstB;
    context.constants.bCount = kMaxShaderConstB;
    context.sampler = &sampler;

    // Which output register fills each four-float slot of a clip vertex (slot 0 the
    // position, slot 1 + k varying k); the other slots stay zero. A later binding of the
    // same slot replaces an earlier one.
    constexpr uint32_t kSlots = 1 + kVaryingCount;
    static_assert(sizeof(ClipVertex) == kSlots * 4 * sizeof(float),
                  "a clip vertex is its position and varyings, back to back");
    int slotRegister[kSlots];
    std::fill(slotRegister, slotRegister + kSlots, -1);
    for (const shader::RegisterBinding& b : program.outputs) {
        // Since the output lanes survive from earlier runs, a binding outside the program's own
        // registers could pick up another draw's values, so it is left out.
        if (b.reg >= program.outputRegisterCount || b.reg >= shader::kMaxOutputs)
            continue;
        if (b.semantic == shader::Semantic::Position && b.semanticIndex == 0) {
            slotRegister[0] = b.reg;
        } else {
            int varying = VaryingOfOutput(b);
            if (varying >= 0)
                slotRegister[1 + varying] = b.reg;
        }
    }
    // The point size, when the draw asks for it: the program's PSIZE output, else the
    // render state.
    int pointSizeRegister = -1;
    if (pointSizes) {
        float size;
        // The render state holds the bits of a float in a DWORD, so they are copied, not
        // converted: 0x3F800000 is a size of 1.0.
        std::memcpy(&size, &st.renderStates[D3DRS_POINTSIZE], sizeof(size));
        // Every size gets the render state's value first, so it also stands for programs without a
        // size output and for batches whose run fails.
        std::fill(pointSizes, pointSizes + count, size);
        for (const shader::RegisterBinding& b : program.outputs)
            if (b.semantic == shader::Semantic::PointSize && b.semanticIndex == 0 &&
                b.reg < program.outputRegisterCount && b.reg < shader::kMaxOutputs)
                pointSizeRegister = b.reg;
    }
    // The slots that have a register, packed in ascending order, so that the loops per vertex need
    // no test for unused ones.
    uint32_t filled[kSlots];
    uint32_t filledCount = 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (slotRegister[slot] >= 0)
            filled[filledCount++] = slot;
    }

    for (uint32_t first = 0; first < count; first += shader::kMaxLanes) {
        uint32_t n = std::min<uint32_t>(shader::kMaxLanes, count - first);
        // Every input register is loaded for each batch, even one without an element: it gets (0,
        // 0, 0, 1) rather than the lanes an earlier batch or draw left there.
        for (uint32_t r = 0; r < program.inputRegisterCount && r < shader::kMaxInputs; ++r)
            FetchLanes(sources[r], indices + first, n, inputs[r]);
        shader::Batch batch;
        batch.count = n;
        batch.inputs = inputs;
        batch.outputs = outputs;
        shader::RunResult result = interpreter.Run(program, context, batch);
        if (result == shader::RunResult::Ok && pointSizeRegister >= 0)
            std::copy(outputs[pointSizeRegister].c[0], outputs[pointSizeRegister].c[0] + n,
                      pointSizes + first);
        if (result != shader::RunResult::Ok) {
            // Zero positions: the triangles collapse and are dropped.
            std::memset(out + first, 0, n * sizeof(ClipVertex));
            // Only this batch is given up; the following ones still run and are written as usual.
            continue;
        }
        static const bool wide = __builtin_cpu_supports("avx2");
        // When the position is the only output in use, each vertex is written once in full, so the
        // separate clearing pass is not needed.
        if (wide && filledCount == 1 && filled[0] == 0) {
            WritePositionsWide(out + first, n, outputs[slotRegister[0]]);
            continue;
        }
        // The batch's vertices are cleared in one go, then the filled slots get the
        // output's components: four vertices at a time, a filled slot is the transpose of
        // four lanes of its register's four components.
        ClearVertices(out + first, n);
        constexpr size_t kSlotBytes = sizeof(float[4]);
        uint32_t lane = 0;
        for (; lane + 4 <= n; lane += 4) {
            auto* to = reinterpret_cast<unsigned char*>(&out[first + lane]);
            for (uint32_t k = 0; k < filledCount; ++k) {
                const shader::LaneVec4& o = outputs[slotRegister[filled[k]]];
                const F4 x = LoadF4(o.c[0] + lane), y = LoadF4(o.c[1] + lane),
                         z = LoadF4(o.c[2] + lane), w = LoadF4(o.c[3] + lane);
                // The inverse of the gathering in FetchFloatLanes: x and y interleave to x0 y0 x1
                // y1, z and w to z0 w0 z1 w1, and joining the low halves gives vertex 0 as x0 y0
                // z0 w0.
                const F4 xy01 = __builtin_shufflevector(x, y, 0, 4, 1, 5);
                const F4 xy23 = __builtin_shufflevector(x, y, 2, 6, 3, 7);
                const F4 zw01 = __builtin_shufflevector(z, w, 0, 4, 1, 5);
                const F4 zw23 = __builtin_shufflevector(z, w, 2, 6, 3, 7);
                const F4 vertex[4] = {__builtin_shufflevector(xy01, zw01, 0, 1, 4, 5),
                                      __builtin_shufflevector(xy01, zw01, 2, 3, 6, 7),
                                      __builtin_shufflevector(xy23, zw23, 0, 1, 4, 5),
                                      __builtin_shufflevector(xy23, zw23, 2, 3, 6, 7)};
                // A slot's offset within the vertex is its number times 16 bytes, so varying 2, in
                // slot 3, lands at byte 48.
                for (uint32_t v = 0; v < 4; ++v)
                    std::memcpy(to + v * sizeof(ClipVertex) + filled[k] * kSlotBytes, &vertex[v],
                                kSlotBytes);
            }
        }
        // Writes the up to three vertices left over, in the same layout: with n = 6 the loop above
        // covers lanes 0 to 3 and this one lanes 4 and 5.
        for (; lane < n; ++lane) {
            auto* to = reinterpret_cast<unsigned char*>(&out[first + lane]);
            for (uint32_t k = 0; k < filledCount; ++k) {
                const shader::LaneVec4& o = outputs[slotRegister[filled[k]]];
                const float value[4] = {o.c[0][lane], o.c[1][lane], o.c[2][lane], o.c[3][lane]};
                std::memcpy(to + filled[k] * kSlotBytes, value, kSlotBytes);
            }
        }
    }
}

} // namespace

// The point size of fixed-function vertices: their point-size element, else the render
// state.
void FixedFunctionPointSizes(const DrawCall& call, const int64_t* indices, uint32_t count,
                             float* out) {
    float size;
    std::memcpy(&size, &call.state->renderStates[D3DRS_POINTSIZE], sizeof(size));
    const VertexElementView* e = FindElement(call, D3DDECLUSAGE_PSIZE, 0);
    // The render state applies only when the declaration has no size element. An element that
    // exists but lies outside its stream reads as 0 and gives a size of 0.
    if (!e) {
        std::fill(out, out + count, size);
        return;
    }
    static thread_local shader::LaneVec4 lanes;
    for (uint32_t first = 0; first < count; first += shader::kMaxLanes) {
        const uint32_t n = std::min<uint32_t>(shader::kMaxLanes, count - first);
        FetchLanes(e, indices + first, n, lanes);
        // The size is the element's first component, so only the x lanes are copied.
        std::copy(lanes.c[0], lanes.c[0] + n, out + first);
    }
}

bool ProcessVertices(const DrawCall& call, const int64_t* vertexIndices, uint32_t count,
                     ClipVertex* out, shader::Interpreter& interpreter, float* pointSizes) {
    if (call.vertexProgram) {
        ProgramVertices(call, vertexIndices, count, out, interpreter, pointSizes);
        // A program writes clip positions whatever its inputs were, so the caller must still clip
        // the vertices and apply the viewport transform.
        return false;
    }
    // The fixed-function loop knows nothing of point sizes, so they get a pass of their own.
    // ProgramVertices handles them itself because they may come from an output register.
    if (pointSizes)
        FixedFunctionPointSizes(call, vertexIndices, count, pointSizes);
    return FixedFunctionVertices(call, vertexIndices, count, out);
}

} // namespace rb::d3d9::soft
