// Default state values and the state-block kinds' masks.

#include "platform/d3d9/pipeline_state.h"

#include <cstring>

namespace rb::d3d9 {

namespace {

// Render states are stored as DWORDs, so a float-valued state such as D3DRS_FOGEND has to hold the
// float's bit pattern and not its converted value: 1.0f becomes 0x3F800000, whereas a cast would
// give 1. The memcpy reinterprets the bits without breaking the aliasing rules, and relies on
// float and DWORD both being 4 bytes.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Clearing the bytes gives 0.0f in all sixteen elements, as an all-zero pattern is float zero; the
// diagonal is then set to one.
void Identity(D3DMATRIX& m) {
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
}

// Render states that belong to the pixel and to the vertex part of the pipeline.
const D3DRENDERSTATETYPE kPixelRenderStates[] = {D3DRS_ZENABLE,
                                                 D3DRS_FILLMODE,
                                                 D3DRS_SHADEMODE,
                                                 D3DRS_ZWRITEENABLE,
                                                 D3DRS_ALPHATESTENABLE,
                                                 D3DRS_LASTPIXEL,
                                                 D3DRS_SRCBLEND,
                                                 D3DRS_DESTBLEND,
                                                 D3DRS_ZFUNC,
                                                 D3DRS_ALPHAREF,
                                                 D3DRS_ALPHAFUNC,
                                                 D3DRS_DITHERENABLE,
                                                 D3DRS_FOGSTART,
                                                 D3DRS_FOGEND,
                                                 D3DRS_FOGDENSITY,
                                                 D3DRS_ALPHABLENDENABLE,
                                                 D3DRS_DEPTHBIAS,
                                                 D3DRS_STENCILENABLE,
                                                 D3DRS_STENCILFAIL,
                                                 D3DRS_STENCILZFAIL,
                                                 D3DRS_STENCILPASS,
                                                 D3DRS_STENCILFUNC,
                                                 D3DRS_STENCILREF,
                                                 D3DRS_STENCILMASK,
                                                 D3DRS_STENCILWRITEMASK,
                                                 D3DRS_TEXTUREFACTOR,
                                                 D3DRS_WRAP0,
                                                 D3DRS_WRAP1,
                                                 D3DRS_WRAP2,
                                                 D3DRS_WRAP3,
                                                 D3DRS_WRAP4,
                                                 D3DRS_WRAP5,
                                                 D3DRS_WRAP6,
                                                 D3DRS_WRAP7,
                                                 D3DRS_WRAP8,
                                                 D3DRS_WRAP9,
                                                 D3DRS_WRAP10,
                                                 D3DRS_WRAP11,
                                                 D3DRS_WRAP12,
                                                 D3DRS_WRAP13,
                                                 D3DRS_WRAP14,
                                                 D3DRS_WRAP15,
                                                 D3DRS_COLORWRITEENABLE,
                                                 D3DRS_BLENDOP,
                                                 D3DRS_SCISSORTESTENABLE,
                                                 D3DRS_SLOPESCALEDEPTHBIAS,
                                                 D3DRS_ANTIALIASEDLINEENABLE,
                                                 D3DRS_TWOSIDEDSTENCILMODE,
                                                 D3DRS_CCW_STENCILFAIL,
                                                 D3DRS_CCW_STENCILZFAIL,
                                                 D3DRS_CCW_STENCILPASS,
                                                 D3DRS_CCW_STENCILFUNC,
                                                 D3DRS_COLORWRITEENABLE1,
                                                 D3DRS_COLORWRITEENABLE2,
                                                 D3DRS_COLORWRITEENABLE3,
                                                 D3DRS_BLENDFACTOR,
                                                 D3DRS_SRGBWRITEENABLE,
                                                 D3DRS_SEPARATEALPHABLENDENABLE,
                                                 D3DRS_SRCBLENDALPHA,
                                                 D3DRS_DESTBLENDALPHA,
                                                 D3DRS_BLENDOPALPHA};

// Some states stand in both lists: the fog start, end and density, and D3DRS_SHADEMODE. A pixel
// block and a vertex block therefore both record them, and for D3DSBT_ALL setting the same bit
// twice does no harm. A state missing from both lists is not covered by any kind of block, so a
// newly supported state has to be added here or above.
const D3DRENDERSTATETYPE kVertexRenderStates[] = {D3DRS_CULLMODE,
                                                  D3DRS_FOGENABLE,
                                                  D3DRS_FOGCOLOR,
                                                  D3DRS_FOGTABLEMODE,
                                                  D3DRS_FOGSTART,
                                                  D3DRS_FOGEND,
                                                  D3DRS_FOGDENSITY,
                                                  D3DRS_RANGEFOGENABLE,
                                                  D3DRS_AMBIENT,
                                                  D3DRS_COLORVERTEX,
                                                  D3DRS_FOGVERTEXMODE,
                                                  D3DRS_CLIPPING,
                                                  D3DRS_LIGHTING,
                                                  D3DRS_LOCALVIEWER,
                                                  D3DRS_EMISSIVEMATERIALSOURCE,
                                                  D3DRS_AMBIENTMATERIALSOURCE,
                                                  D3DRS_DIFFUSEMATERIALSOURCE,
                                                  D3DRS_SPECULARMATERIALSOURCE,
                                                  D3DRS_VERTEXBLEND,
                                                  D3DRS_CLIPPLANEENABLE,
                                                  D3DRS_POINTSIZE,
                                                  D3DRS_POINTSIZE_MIN,
                                                  D3DRS_POINTSPRITEENABLE,
                                                  D3DRS_POINTSCALEENABLE,
                                                  D3DRS_POINTSCALE_A,
                                                  D3DRS_POINTSCALE_B,
                                                  D3DRS_POINTSCALE_C,
                                                  D3DRS_MULTISAMPLEANTIALIAS,
                                                  D3DRS_MULTISAMPLEMASK,
                                                  D3DRS_PATCHEDGESTYLE,
                                                  D3DRS_POINTSIZE_MAX,
                                                  D3DRS_INDEXEDVERTEXBLENDENABLE,
                                                  D3DRS_TWEENFACTOR,
                                                  D3DRS_POSITIONDEGREE,
                                                  D3DRS_NORMALDEGREE,
                                                  D3DRS_MINTESSELLATIONLEVEL,
                                                  D3DRS_MAXTESSELLATIONLEVEL,
                                                  D3DRS_ADAPTIVETESS_X,
                                                  D3DRS_ADAPTIVETESS_Y,
                                                  D3DRS_ADAPTIVETESS_Z,
                                                  D3DRS_ADAPTIVETESS_W,
                                                  D3DRS_ENABLEADAPTIVETESSELLATION,
                                                  D3DRS_NORMALIZENORMALS,
                                                  D3DRS_SPECULARENABLE,
                                                  D3DRS_SHADEMODE};

} // namespace

// Packs the sparse D3DTS_ numbering into consecutive indices for PipelineState::transforms and
// StateMask::transforms. Callers must test for -1 before using the result as an index.
int TransformSlot(D3DTRANSFORMSTATETYPE state) {
    DWORD s = state;
    // The comparisons work on a plain DWORD because world matrices above the first are made by
    // arithmetic (D3DTS_WORLDMATRIX(n) is 256 + n) and have no enumerators of their own to switch
    // on.
    if (s == D3DTS_VIEW)
        return kTransformView;
    if (s == D3DTS_PROJECTION)
        return kTransformProjection;
    // The texture matrices are contiguous, so the distance from D3DTS_TEXTURE0 carries over:
    // D3DTS_TEXTURE3 is 19, which is 3 past TEXTURE0 at 16, and lands in slot 2 + 3 = 5.
    if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        return static_cast<int>(kTransformTexture0 + (s - D3DTS_TEXTURE0));
    // World matrix n arrives as 256 + n, so 256 itself maps to kTransformWorld0 and 258 to
    // kTransformWorld0 + 2. The upper bound keeps the slot below kTransformCount.
    if (s >= 256 && s < 256 + kMaxWorldMatrices)
        return static_cast<int>(kTransformWorld0 + (s - 256));
    return -1;
}

// Overwrites the value-type state in place. The bound-object pointers (textures, streams, indices,
// declaration and both shaders) are left as they were: their holder keeps references on them, and
// clearing the pointers here would lose track of those. A caller that wants them unbound has to do
// that itself.
void SetDefaultState(PipelineState& st, UINT width, UINT height, bool depthEnabled) {
    DWORD* rs = st.renderStates;
    // Zero is already the right default for every state not assigned below: FALSE for the
    // switches, D3DFOG_NONE for the fog modes, 0.0f for the depth biases. The clear must come
    // first, or it would wipe the assignments that follow.
    std::memset(rs, 0, sizeof(st.renderStates));
    rs[D3DRS_ZENABLE] = depthEnabled ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    // Source times one plus destination times zero replaces the target colour, so turning on alpha
    // blending without choosing factors changes nothing. These need explicit values because the
    // D3DBLEND_ and D3DCMP_ enumerations start at 1 and a cleared entry would be no valid choice.
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // The fog range, point sizes, tessellation levels and tween factor are floats held in DWORD
    // entries and go through FloatBits. Assigning 1.0f directly would store the integer 1, which
    // reads back as a tiny denormal.
    rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    // With KEEP for all three outcomes and an ALWAYS comparison, enabling the stencil test alone
    // neither rejects pixels nor alters the buffer. The counter-clockwise set further down follows
    // the same pattern.
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    // Diffuse and specular come from the vertex colours, while ambient and emissive come from the
    // material. The assignments for the latter two are explicit although D3DMCS_MATERIAL is zero.
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    // Only the constant term of the point attenuation is one; the B and C factors stay at zero
    // from the clear, so scaled points do not shrink with distance until the application sets
    // them.
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    // The low four bits enable red, green, blue and alpha. Targets 1 to 3 have their own states
    // and get the same value below; left at zero, those targets would receive no colour.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = 3; // cubic
    rs[D3DRS_NORMALDEGREE] = 1;   // linear
    rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = 0xF;
    rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    // The separate alpha factors matter only once D3DRS_SEPARATEALPHABLENDENABLE is set, which the
    // clear left FALSE. They mirror the colour defaults, so setting the switch alone does not
    // change the result.
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
        DWORD* ts = st.stageStates[i];
        std::memset(ts, 0, sizeof(st.stageStates[i]));
        // Only stage 0 is active: it multiplies the texture by CURRENT, which at the first stage
        // means the diffuse colour. D3DTOP_DISABLE in stage 1 ends the cascade there, so the later
        // stages have no effect until the application enables them in order.
        ts[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        // Stage 0 takes alpha from its texture alone; diffuse alpha does not contribute unless the
        // application changes this operation.
        ts[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage i reads texture coordinate set i, so stage 2 starts out on set 2. This is the one
        // stage default whose value differs from stage to stage beyond the first.
        ts[D3DTSS_TEXCOORDINDEX] = i;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    // Filters, address modes and anisotropy are set explicitly; the clear supplies the rest, such
    // as a border colour of zero, no LOD bias and a most detailed level of 0.
    for (uint32_t i = 0; i < kSamplerSlots; ++i) {
        DWORD* ss = st.samplerStates[i];
        std::memset(ss, 0, sizeof(st.samplerStates[i]));
        ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        // With no mip filter, sampling stays on one level even when the texture has a full chain.
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // This covers the view, projection, texture and world slots alike, so geometry passes through
    // unchanged until a transform is set.
    for (D3DMATRIX& m : st.transforms)
        Identity(m);
    // The fields are x, y, width, height and the depth range, so the whole target is covered with
    // z from 0 to 1.
    st.viewport = {0, 0, width, height, 0.0f, 1.0f};
    // A RECT holds edges, not sizes; starting at 0, 0 the right and bottom edges equal the width
    // and height. The casts are required because brace initialisation rejects narrowing from UINT
    // to LONG.
    st.scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    st.material = {};
    // Lights exist only once they have been set, so the default is an empty map and not a row of
    // disabled entries. MaskForType called on such a state records no lights.
    st.lights.clear();
    std::memset(st.clipPlanes, 0, sizeof(st.clipPlanes));
    st.fvf = 0;
    std::memset(st.vsConstF, 0, sizeof(st.vsConstF));
    std::memset(st.vsConstI, 0, sizeof(st.vsConstI));
    std::memset(st.vsConstB, 0, sizeof(st.vsConstB));
    std::memset(st.psConstF, 0, sizeof(st.psConstF));
    std::memset(st.psConstI, 0, sizeof(st.psConstI));
    std::memset(st.psConstB, 0, sizeof(st.psConstB));
}

// Builds the mask additively from two halves. D3DSBT_ALL runs both the pixel and the vertex branch
// and then adds the parts that belong to neither; a type other than the three known ones yields an
// empty mask. `current` is consulted only for which lights exist.
StateMask MaskForType(D3DSTATEBLOCKTYPE type, const PipelineState& current) {
    StateMask m;
    bool all = type == D3DSBT_ALL;
    bool pixel = all || type == D3DSBT_PIXELSTATE;
    bool vertex = all || type == D3DSBT_VERTEXSTATE;
    if (pixel) {
        for (D3DRENDERSTATETYPE rs : kPixelRenderStates)
            m.renderStates.set(rs);
        for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
            // Stage state numbers start at 1 (D3DTSS_COLOROP), so bit 0 stands for no state and is
            // cleared. The texture coordinate index and transform flags are left to the vertex
            // half, which makes the two halves together cover all stage states.
            m.stageStates[i].set();
            m.stageStates[i].reset(0);
            m.stageStates[i].reset(D3DTSS_TEXCOORDINDEX);
            m.stageStates[i].reset(D3DTSS_TEXTURETRANSFORMFLAGS);
        }
        for (uint32_t i = 0; i < kSamplerSlots; ++i) {
            // The same split for samplers: bit 0 is no state, and the displacement map offset
            // belongs to the vertex half.
            m.samplerStates[i].set();
            m.samplerStates[i].reset(0);
            m.samplerStates[i].reset(D3DSAMP_DMAPOFFSET);
        }
        m.pixelShader = true;
        // Whole register files are recorded, whether or not the bound shader uses them.
        m.psConstF.set();
        m.psConstI.set();
        m.psConstB.set();
    }
    if (vertex) {
        for (D3DRENDERSTATETYPE rs : kVertexRenderStates)
            m.renderStates.set(rs);
        for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
            m.stageStates[i].set(D3DTSS_TEXCOORDINDEX);
            m.stageStates[i].set(D3DTSS_TEXTURETRANSFORMFLAGS);
        }
        for (uint32_t i = 0; i < kSamplerSlots; ++i)
            m.samplerStates[i].set(D3DSAMP_DMAPOFFSET);
        // Lights live in a sparse map, so the mask can list only the indices present now. With
        // lights 0 and 7 set, exactly these two are recorded, with both parameters and enable
        // flag; a light created later is not covered by this mask.
        for (const auto& entry : current.lights) {
            m.lights[entry.first] = true;
            m.lightEnables[entry.first] = true;
        }
        m.fvf = true;
        m.declaration = true;
        m.vertexShader = true;
        m.vsConstF.set();
        m.vsConstI.set();
        m.vsConstB.set();
    }
    // Textures, transforms, viewport, scissor, material, clip planes, streams and indices are
    // recorded only by the full kind. A pixel or vertex block leaves them alone when applied.
    if (all) {
        m.textures.set();
        m.transforms.set();
        m.viewport = true;
        m.scissor = true;
        m.material = true;
        m.clipPlanes.set();
        m.streams.set();
        m.indices = true;
    }
    return m;
}

} // namespace rb::d3d9
