// State tables of passes and sampler_state blocks.
#include "platform/d3dx9/effect/states.h"

#include "platform/d3d9/d3d9.h"

#include <cctype>

namespace rbfx {

namespace {

// Maps the state names written in effect passes and sampler_state blocks to Direct3D 9 numbers,
// using constant tables and two case-insensitive lookups. findState scans one big table and
// returns the row for a state: its kind, its numeric id within that kind and, where the state
// takes symbolic values, a pointer to a list of them. That row is then handed to findStateValue,
// which looks a value name up in the row's own list, so a word like ADD can mean different numbers
// for different states. The tables are read-only and the lookups keep no state between calls.
bool same(std::string_view a, std::string_view b) {
    // Comparing lengths first keeps b[i] in range in the loop below, which is bounded by a alone.
    // It also rules out prefix matches: "LESS" (4) against "LESSEQUAL" (9) stops here, as does
    // "Wrap" against "Wrap0".
    if (a.size() != b.size())
        return false;
    // The cast to unsigned char matters where char is signed: a byte above 127 would reach tolower
    // as a negative number, which is undefined behaviour. The first differing pair ends the
    // comparison.
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    // Two empty views also count as equal, but no table holds an empty name, so an empty query
    // still matches nothing.
    return true;
}

// Each value list ends with a null name, because findStateValue receives a bare pointer without a
// length and stops at that entry. A new list without the terminator would be read past its end.
// These two values agree with the fallback for TRUE and FALSE in findStateValue.
const EnumValue kBool[] = {{"TRUE", 1}, {"FALSE", 0}, {nullptr, 0}};
// Separate from kBool because the depth buffer state has a third choice, USEW (2), beside FALSE
// (0) and TRUE (1). Only ZEnable uses it.
const EnumValue kZBuffer[] = {
    {"TRUE", D3DZB_TRUE}, {"FALSE", D3DZB_FALSE}, {"USEW", D3DZB_USEW}, {nullptr, 0}};
// POINT is 1 here and also appears in the filter and light lists; which list is searched depends
// on the state's row, not on the word.
const EnumValue kFill[] = {{"POINT", D3DFILL_POINT},
                           {"WIREFRAME", D3DFILL_WIREFRAME},
                           {"SOLID", D3DFILL_SOLID},
                           {nullptr, 0}};
// Numbered from 1 (FLAT) to 3 (PHONG), so 0 is not a member of this enumeration.
const EnumValue kShade[] = {{"FLAT", D3DSHADE_FLAT},
                            {"GOURAUD", D3DSHADE_GOURAUD},
                            {"PHONG", D3DSHADE_PHONG},
                            {nullptr, 0}};
// Shared by the source and destination factors for both colour and separate alpha blending. The
// numbering starts at 1, so ZERO yields 1 and ONE yields 2: the words name blend factors and must
// not be read as the numbers they spell.
const EnumValue kBlend[] = {
    {"ZERO", D3DBLEND_ZERO},
    {"ONE", D3DBLEND_ONE},
    {"SRCCOLOR", D3DBLEND_SRCCOLOR},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {"SRCALPHA", D3DBLEND_SRCALPHA},
    {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {"DESTALPHA", D3DBLEND_DESTALPHA},
    {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {"DESTCOLOR", D3DBLEND_DESTCOLOR},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
    {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
    {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    {"BLENDFACTOR", D3DBLEND_BLENDFACTOR},
    {"INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR},
    {nullptr, 0},
};
// Used for the colour and the separate alpha blend equation. ADD is 1 and SUBTRACT is 2 here,
// while the texture stage list gives the same words 7 and 10, so the two lists can't be merged.
const EnumValue kBlendOp[] = {{"ADD", D3DBLENDOP_ADD},
                              {"SUBTRACT", D3DBLENDOP_SUBTRACT},
                              {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
                              {"MIN", D3DBLENDOP_MIN},
                              {"MAX", D3DBLENDOP_MAX},
                              {nullptr, 0}};
// One comparison list serves the depth, alpha and both stencil tests. Values run from NEVER (1) to
// ALWAYS (8).
const EnumValue kCmp[] = {{"NEVER", D3DCMP_NEVER},
                          {"LESS", D3DCMP_LESS},
                          {"EQUAL", D3DCMP_EQUAL},
                          {"LESSEQUAL", D3DCMP_LESSEQUAL},
                          {"GREATER", D3DCMP_GREATER},
                          {"NOTEQUAL", D3DCMP_NOTEQUAL},
                          {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
                          {"ALWAYS", D3DCMP_ALWAYS},
                          {nullptr, 0}};
// NONE is 1 in this enumeration, unlike the fog and filter lists where NONE is 0.
const EnumValue kCull[] = {
    {"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}, {nullptr, 0}};
// Serves the clockwise and the CCW_ stencil states alike. ZERO is 2 here but 1 among the blend
// factors. INCRSAT and DECRSAT clamp at the limits, while INCR and DECR wrap around.
const EnumValue kStencilOp[] = {{"KEEP", D3DSTENCILOP_KEEP},
                                {"ZERO", D3DSTENCILOP_ZERO},
                                {"REPLACE", D3DSTENCILOP_REPLACE},
                                {"INCRSAT", D3DSTENCILOP_INCRSAT},
                                {"DECRSAT", D3DSTENCILOP_DECRSAT},
                                {"INVERT", D3DSTENCILOP_INVERT},
                                {"INCR", D3DSTENCILOP_INCR},
                                {"DECR", D3DSTENCILOP_DECR},
                                {nullptr, 0}};
// Used by both the table (per pixel) and the vertex fog mode. LINEAR is 3 here and 2 in the filter
// list.
const EnumValue kFog[] = {{"NONE", D3DFOG_NONE},
                          {"EXP", D3DFOG_EXP},
                          {"EXP2", D3DFOG_EXP2},
                          {"LINEAR", D3DFOG_LINEAR},
                          {nullptr, 0}};
// Selects whether a lighting colour comes from the material or from one of the two vertex colours.
// All four ...MaterialSource states use it.
const EnumValue kMaterialSource[] = {{"MATERIAL", D3DMCS_MATERIAL},
                                     {"COLOR1", D3DMCS_COLOR1},
                                     {"COLOR2", D3DMCS_COLOR2},
                                     {nullptr, 0}};
// The numbers don't follow the weight counts throughout: DISABLE is 0 and 1WEIGHTS to 3WEIGHTS are
// 1 to 3, but TWEENING is 255 and 0WEIGHTS is 256. These names begin with a digit, so they can't
// be ordinary identifiers; the lookup just compares text and has no such limit.
const EnumValue kVertexBlend[] = {{"DISABLE", D3DVBF_DISABLE},
                                  {"1WEIGHTS", D3DVBF_1WEIGHTS},
                                  {"2WEIGHTS", D3DVBF_2WEIGHTS},
                                  {"3WEIGHTS", D3DVBF_3WEIGHTS},
                                  {"TWEENING", D3DVBF_TWEENING},
                                  {"0WEIGHTS", D3DVBF_0WEIGHTS},
                                  {nullptr, 0}};
// Bit flags rather than an enumeration: RED 1, GREEN 2, BLUE 4, ALPHA 8. A lookup resolves one
// name, so a mask for several channels is the OR of separate results; RED with ALPHA gives 9. The
// four render targets' write masks share the list.
const EnumValue kColorWrite[] = {{"RED", D3DCOLORWRITEENABLE_RED},
                                 {"GREEN", D3DCOLORWRITEENABLE_GREEN},
                                 {"BLUE", D3DCOLORWRITEENABLE_BLUE},
                                 {"ALPHA", D3DCOLORWRITEENABLE_ALPHA},
                                 {nullptr, 0}};
// Operations for both the colour and the alpha half of a texture stage. DISABLE is 1, not 0, and
// the values continue up to LERP at 26.
const EnumValue kTextureOp[] = {
    {"DISABLE", D3DTOP_DISABLE},
    {"SELECTARG1", D3DTOP_SELECTARG1},
    {"SELECTARG2", D3DTOP_SELECTARG2},
    {"MODULATE", D3DTOP_MODULATE},
    {"MODULATE2X", D3DTOP_MODULATE2X},
    {"MODULATE4X", D3DTOP_MODULATE4X},
    {"ADD", D3DTOP_ADD},
    {"ADDSIGNED", D3DTOP_ADDSIGNED},
    {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
    {"SUBTRACT", D3DTOP_SUBTRACT},
    {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
    {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
    {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
    {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
    {"PREMODULATE", D3DTOP_PREMODULATE},
    {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
    {"MODULATECOLOR_ADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
    {"MODULATEINVALPHA_ADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
    {"MODULATEINVCOLOR_ADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
    {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
    {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
    {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
    {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
    {"LERP", D3DTOP_LERP},
    {nullptr, 0},
};
// Mixes two sorts of value: DIFFUSE to CONSTANT (0 to 6) choose a source, while COMPLEMENT (0x10)
// and ALPHAREPLICATE (0x20) are modifier bits to OR onto one. Complemented TEXTURE is therefore 2
// | 0x10 = 0x12. ResultArg uses the same list as the six argument states.
const EnumValue kTextureArg[] = {{"DIFFUSE", D3DTA_DIFFUSE},
                                 {"CURRENT", D3DTA_CURRENT},
                                 {"TEXTURE", D3DTA_TEXTURE},
                                 {"TFACTOR", D3DTA_TFACTOR},
                                 {"SPECULAR", D3DTA_SPECULAR},
                                 {"TEMP", D3DTA_TEMP},
                                 {"CONSTANT", D3DTA_CONSTANT},
                                 {"COMPLEMENT", D3DTA_COMPLEMENT},
                                 {"ALPHAREPLICATE", D3DTA_ALPHAREPLICATE},
                                 {nullptr, 0}};
// These generation modes occupy the high 16 bits, leaving the low bits for a texture coordinate
// set. CAMERASPACENORMAL (0x10000) combined with set 1 gives 0x10001, and PASSTHRU is 0, so a
// plain index means the same with or without it.
const EnumValue kTexCoordIndex[] = {
    {"PASSTHRU", D3DTSS_TCI_PASSTHRU},
    {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
    {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
    {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    {"SPHEREMAP", D3DTSS_TCI_SPHEREMAP},
    {nullptr, 0}};
// COUNT1 to COUNT4 are the plain numbers 1 to 4 and exclude each other, while PROJECTED is a
// separate bit (256) to be OR-ed on: COUNT3 with PROJECTED is 259.
const EnumValue kTransformFlags[] = {{"DISABLE", D3DTTFF_DISABLE},
                                     {"COUNT1", D3DTTFF_COUNT1},
                                     {"COUNT2", D3DTTFF_COUNT2},
                                     {"COUNT3", D3DTTFF_COUNT3},
                                     {"COUNT4", D3DTTFF_COUNT4},
                                     {"PROJECTED", D3DTTFF_PROJECTED},
                                     {nullptr, 0}};
// Shared by the U, V and W addressing states; values start at WRAP (1).
const EnumValue kAddress[] = {{"WRAP", D3DTADDRESS_WRAP},
                              {"MIRROR", D3DTADDRESS_MIRROR},
                              {"CLAMP", D3DTADDRESS_CLAMP},
                              {"BORDER", D3DTADDRESS_BORDER},
                              {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
                              {nullptr, 0}};
// One list for magnification, minification and mip filters. The numbers have a gap: ANISOTROPIC is
// 3 and PYRAMIDALQUAD is 6, so entries can't be derived from their position.
const EnumValue kFilter[] = {{"NONE", D3DTEXF_NONE},
                             {"POINT", D3DTEXF_POINT},
                             {"LINEAR", D3DTEXF_LINEAR},
                             {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
                             {"PYRAMIDALQUAD", D3DTEXF_PYRAMIDALQUAD},
                             {"GAUSSIANQUAD", D3DTEXF_GAUSSIANQUAD},
                             {nullptr, 0}};

// Used only by LightType. The values are 1 to 3 in the listed order.
const EnumValue kLightTypes[] = {{"POINT", D3DLIGHT_POINT},
                                 {"SPOT", D3DLIGHT_SPOT},
                                 {"DIRECTIONAL", D3DLIGHT_DIRECTIONAL},
                                 {nullptr, 0}};
// Not every entry is an independent bit. The position formats share one field, so XYZ (2) OR
// XYZRHW (4) equals XYZB1 (6). TEX0 to TEX8 store a count from bit 8 upward: TEX2 is 0x200, and
// OR-ing TEX1 with TEX2 yields 0x300, which is TEX3. Use one position and one texture count, then
// add NORMAL, DIFFUSE and the like.
const EnumValue kFVF[] = {{"XYZ", D3DFVF_XYZ},
                          {"XYZRHW", D3DFVF_XYZRHW},
                          {"XYZB1", D3DFVF_XYZB1},
                          {"XYZB2", D3DFVF_XYZB2},
                          {"XYZB3", D3DFVF_XYZB3},
                          {"XYZB4", D3DFVF_XYZB4},
                          {"XYZB5", D3DFVF_XYZB5},
                          {"XYZW", D3DFVF_XYZW},
                          {"NORMAL", D3DFVF_NORMAL},
                          {"PSIZE", D3DFVF_PSIZE},
                          {"DIFFUSE", D3DFVF_DIFFUSE},
                          {"SPECULAR", D3DFVF_SPECULAR},
                          {"TEX0", D3DFVF_TEX0},
                          {"TEX1", D3DFVF_TEX1},
                          {"TEX2", D3DFVF_TEX2},
                          {"TEX3", D3DFVF_TEX3},
                          {"TEX4", D3DFVF_TEX4},
                          {"TEX5", D3DFVF_TEX5},
                          {"TEX6", D3DFVF_TEX6},
                          {"TEX7", D3DFVF_TEX7},
                          {"TEX8", D3DFVF_TEX8},
                          {"LASTBETA_UBYTE4", D3DFVF_LASTBETA_UBYTE4},
                          {"LASTBETA_D3DCOLOR", D3DFVF_LASTBETA_D3DCOLOR},
                          {nullptr, 0}};

using K = StateKind;

// Rows hold name, kind, id and value list, then optionally a flag set on states Direct3D takes as
// float bits in a DWORD, and a component count. An id only has meaning together with its kind,
// since render, stage and sampler numbering overlap. A null list means no symbolic names of its
// own. Counts cover whole register files where needed: 4 * 256 = 1024 floats for vertex constants,
// 4 * 224 = 896 for pixel constants. VertexShaderConstant and its F form are aliases with equal
// contents. Names must stay unique ignoring case, or the later row becomes unreachable.
const StateInfo kPassStates[] = {
    {"ZEnable", K::Render, D3DRS_ZENABLE, kZBuffer},
    {"FillMode", K::Render, D3DRS_FILLMODE, kFill},
    {"ShadeMode", K::Render, D3DRS_SHADEMODE, kShade},
    {"ZWriteEnable", K::Render, D3DRS_ZWRITEENABLE, kBool},
    {"AlphaTestEnable", K::Render, D3DRS_ALPHATESTENABLE, kBool},
    {"LastPixel", K::Render, D3DRS_LASTPIXEL, kBool},
    {"SrcBlend", K::Render, D3DRS_SRCBLEND, kBlend},
    {"DestBlend", K::Render, D3DRS_DESTBLEND, kBlend},
    {"CullMode", K::Render, D3DRS_CULLMODE, kCull},
    {"ZFunc", K::Render, D3DRS_ZFUNC, kCmp},
    {"AlphaRef", K::Render, D3DRS_ALPHAREF, nullptr},
    {"AlphaFunc", K::Render, D3DRS_ALPHAFUNC, kCmp},
    {"DitherEnable", K::Render, D3DRS_DITHERENABLE, kBool},
    {"AlphaBlendEnable", K::Render, D3DRS_ALPHABLENDENABLE, kBool},
    {"FogEnable", K::Render, D3DRS_FOGENABLE, kBool},
    {"SpecularEnable", K::Render, D3DRS_SPECULARENABLE, kBool},
    {"FogColor", K::Render, D3DRS_FOGCOLOR, nullptr},
    {"FogTableMode", K::Render, D3DRS_FOGTABLEMODE, kFog},
    {"FogStart", K::Render, D3DRS_FOGSTART, nullptr, true},
    {"FogEnd", K::Render, D3DRS_FOGEND, nullptr, true},
    {"FogDensity", K::Render, D3DRS_FOGDENSITY, nullptr, true},
    {"RangeFogEnable", K::Render, D3DRS_RANGEFOGENABLE, kBool},
    {"StencilEnable", K::Render, D3DRS_STENCILENABLE, kBool},
    {"StencilFail", K::Render, D3DRS_STENCILFAIL, kStencilOp},
    {"StencilZFail", K::Render, D3DRS_STENCILZFAIL, kStencilOp},
    {"StencilPass", K::Render, D3DRS_STENCILPASS, kStencilOp},
    {"StencilFunc", K::Render, D3DRS_STENCILFUNC, kCmp},
    {"StencilRef", K::Render, D3DRS_STENCILREF, nullptr},
    {"StencilMask", K::Render, D3DRS_STENCILMASK, nullptr},
    {"StencilWriteMask", K::Render, D3DRS_STENCILWRITEMASK, nullptr},
    {"TextureFactor", K::Render, D3DRS_TEXTUREFACTOR, nullptr},
    {"Wrap0", K::Render, D3DRS_WRAP0, nullptr},
    {"Wrap1", K::Render, D3DRS_WRAP1, nullptr},
    {"Wrap2", K::Render, D3DRS_WRAP2, nullptr},
    {"Wrap3", K::Render, D3DRS_WRAP3, nullptr},
    {"Wrap4", K::Render, D3DRS_WRAP4, nullptr},
    {"Wrap5", K::Render, D3DRS_WRAP5, nullptr},
    {"Wrap6", K::Render, D3DRS_WRAP6, nullptr},
    {"Wrap7", K::Render, D3DRS_WRAP7, nullptr},
    {"Clipping", K::Render, D3DRS_CLIPPING, kBool},
    {"Lighting", K::Render, D3DRS_LIGHTING, kBool},
    {"Ambient", K::Render, D3DRS_AMBIENT, nullptr},
    {"FogVertexMode", K::Render, D3DRS_FOGVERTEXMODE, kFog},
    {"ColorVertex", K::Render, D3DRS_COLORVERTEX, kBool},
    {"LocalViewer", K::Render, D3DRS_LOCALVIEWER, kBool},
    {"NormalizeNormals", K::Render, D3DRS_NORMALIZENORMALS, kBool},
    {"DiffuseMaterialSource", K::Render, D3DRS_DIFFUSEMATERIALSOURCE, kMaterialSource},
    {"SpecularMaterialSource", K::Render, D3DRS_SPECULARMATERIALSOURCE, kMaterialSource},
    {"AmbientMaterialSource", K::Render, D3DRS_AMBIENTMATERIALSOURCE, kMaterialSource},
    {"EmissiveMaterialSource", K::Render, D3DRS_EMISSIVEMATERIALSOURCE, kMaterialSource},
    {"VertexBlend", K::Render, D3DRS_VERTEXBLEND, kVertexBlend},
    {"ClipPlaneEnable", K::Render, D3DRS_CLIPPLANEENABLE, nullptr},
    {"PointSize", K::Render, D3DRS_POINTSIZE, nullptr, true},
    {"PointSize_Min", K::Render, D3DRS_POINTSIZE_MIN, nullptr, true},
    {"PointSize_Max", K::Render, D3DRS_POINTSIZE_MAX, nullptr, true},
    {"PointSpriteEnable", K::Render, D3DRS_POINTSPRITEENABLE, kBool},
    {"PointScaleEnable", K::Render, D3DRS_POINTSCALEENABLE, kBool},
    {"PointScale_A", K::Render, D3DRS_POINTSCALE_A, nullptr, true},
    {"PointScale_B", K::Render, D3DRS_POINTSCALE_B, nullptr, true},
    {"PointScale_C", K::Render, D3DRS_POINTSCALE_C, nullptr, true},
    {"MultiSampleAntialias", K::Render, D3DRS_MULTISAMPLEANTIALIAS, kBool},
    {"MultiSampleMask", K::Render, D3DRS_MULTISAMPLEMASK, nullptr},
    {"IndexedVertexBlendEnable", K::Render, D3DRS_INDEXEDVERTEXBLENDENABLE, kBool},
    {"ColorWriteEnable", K::Render, D3DRS_COLORWRITEENABLE, kColorWrite},
    {"ColorWriteEnable1", K::Render, D3DRS_COLORWRITEENABLE1, kColorWrite},
    {"ColorWriteEnable2", K::Render, D3DRS_COLORWRITEENABLE2, kColorWrite},
    {"ColorWriteEnable3", K::Render, D3DRS_COLORWRITEENABLE3, kColorWrite},
    {"TweenFactor", K::Render, D3DRS_TWEENFACTOR, nullptr, true},
    {"BlendOp", K::Render, D3DRS_BLENDOP, kBlendOp},
    {"ScissorTestEnable", K::Render, D3DRS_SCISSORTESTENABLE, kBool},
    {"SlopeScaleDepthBias", K::Render, D3DRS_SLOPESCALEDEPTHBIAS, nullptr, true},
    {"DepthBias", K::Render, D3DRS_DEPTHBIAS, nullptr, true},
    {"AntialiasedLineEnable", K::Render, D3DRS_ANTIALIASEDLINEENABLE, kBool},
    {"TwoSidedStencilMode", K::Render, D3DRS_TWOSIDEDSTENCILMODE, kBool},
    {"CCW_StencilFail", K::Render, D3DRS_CCW_STENCILFAIL, kStencilOp},
    {"CCW_StencilZFail", K::Render, D3DRS_CCW_STENCILZFAIL, kStencilOp},
    {"CCW_StencilPass", K::Render, D3DRS_CCW_STENCILPASS, kStencilOp},
    {"CCW_StencilFunc", K::Render, D3DRS_CCW_STENCILFUNC, kCmp},
    {"BlendFactor", K::Render, D3DRS_BLENDFACTOR, nullptr},
    {"SRGBWriteEnable", K::Render, D3DRS_SRGBWRITEENABLE, kBool},
    {"SeparateAlphaBlendEnable", K::Render, D3DRS_SEPARATEALPHABLENDENABLE, kBool},
    {"SrcBlendAlpha", K::Render, D3DRS_SRCBLENDALPHA, kBlend},
    {"DestBlendAlpha", K::Render, D3DRS_DESTBLENDALPHA, kBlend},
    {"BlendOpAlpha", K::Render, D3DRS_BLENDOPALPHA, kBlendOp},
    {"ColorOp", K::TextureStage, D3DTSS_COLOROP, kTextureOp},
    {"ColorArg0", K::TextureStage, D3DTSS_COLORARG0, kTextureArg},
    {"ColorArg1", K::TextureStage, D3DTSS_COLORARG1, kTextureArg},
    {"ColorArg2", K::TextureStage, D3DTSS_COLORARG2, kTextureArg},
    {"AlphaOp", K::TextureStage, D3DTSS_ALPHAOP, kTextureOp},
    {"AlphaArg0", K::TextureStage, D3DTSS_ALPHAARG0, kTextureArg},
    {"AlphaArg1", K::TextureStage, D3DTSS_ALPHAARG1, kTextureArg},
    {"AlphaArg2", K::TextureStage, D3DTSS_ALPHAARG2, kTextureArg},
    {"ResultArg", K::TextureStage, D3DTSS_RESULTARG, kTextureArg},
    {"BumpEnvMat00", K::TextureStage, D3DTSS_BUMPENVMAT00, nullptr, true},
    {"BumpEnvMat01", K::TextureStage, D3DTSS_BUMPENVMAT01, nullptr, true},
    {"BumpEnvMat10", K::TextureStage, D3DTSS_BUMPENVMAT10, nullptr, true},
    {"BumpEnvMat11", K::TextureStage, D3DTSS_BUMPENVMAT11, nullptr, true},
    {"BumpEnvLScale", K::TextureStage, D3DTSS_BUMPENVLSCALE, nullptr, true},
    {"BumpEnvLOffset", K::TextureStage, D3DTSS_BUMPENVLOFFSET, nullptr, true},
    {"TexCoordIndex", K::TextureStage, D3DTSS_TEXCOORDINDEX, kTexCoordIndex},
    {"TextureTransformFlags", K::TextureStage, D3DTSS_TEXTURETRANSFORMFLAGS, kTransformFlags},
    {"Texture", K::Texture, 0, nullptr},
    {"Sampler", K::SamplerObject, 0, nullptr},
    {"VertexShader", K::VertexShader, 0, nullptr},
    {"PixelShader", K::PixelShader, 0, nullptr},
    {"WorldTransform", K::Transform, D3DTS_WORLD, nullptr},
    {"ViewTransform", K::Transform, D3DTS_VIEW, nullptr},
    {"ProjectionTransform", K::Transform, D3DTS_PROJECTION, nullptr},
    {"TextureTransform", K::Transform, D3DTS_TEXTURE0, nullptr},
    // lights, indexed by the light: LightDiffuse[0] = {1, 1, 1, 1}
    {"LightType", K::Light, kLightType, kLightTypes},
    {"LightDiffuse", K::Light, kLightDiffuse, nullptr, false, 4},
    {"LightSpecular", K::Light, kLightSpecular, nullptr, false, 4},
    {"LightAmbient", K::Light, kLightAmbient, nullptr, false, 4},
    {"LightPosition", K::Light, kLightPosition, nullptr, false, 3},
    {"LightDirection", K::Light, kLightDirection, nullptr, false, 3},
    {"LightRange", K::Light, kLightRange, nullptr, false, 1},
    {"LightFalloff", K::Light, kLightFalloff, nullptr, false, 1},
    {"LightAttenuation0", K::Light, kLightAttenuation0, nullptr, false, 1},
    {"LightAttenuation1", K::Light, kLightAttenuation1, nullptr, false, 1},
    {"LightAttenuation2", K::Light, kLightAttenuation2, nullptr, false, 1},
    {"LightTheta", K::Light, kLightTheta, nullptr, false, 1},
    {"LightPhi", K::Light, kLightPhi, nullptr, false, 1},
    {"LightEnable", K::LightEnable, 0, kBool},
    {"MaterialDiffuse", K::Material, kMaterialDiffuse, nullptr, false, 4},
    {"MaterialAmbient", K::Material, kMaterialAmbient, nullptr, false, 4},
    {"MaterialSpecular", K::Material, kMaterialSpecular, nullptr, false, 4},
    {"MaterialEmissive", K::Material, kMaterialEmissive, nullptr, false, 4},
    {"MaterialPower", K::Material, kMaterialPower, nullptr, false, 1},
    {"FVF", K::FVF, 0, kFVF},
    {"ClipPlane", K::ClipPlane, 0, nullptr, false, 4},
    // shader constants from register [n]: VertexShaderConstant4[0] = <mWorld>
    {"VertexShaderConstant", K::VertexConstant, kConstantF, nullptr, false, 4 * 256},
    {"VertexShaderConstantF", K::VertexConstant, kConstantF, nullptr, false, 4 * 256},
    {"VertexShaderConstant1", K::VertexConstant, kConstantF1, nullptr, false, 4},
    {"VertexShaderConstant2", K::VertexConstant, kConstantF2, nullptr, false, 8},
    {"VertexShaderConstant3", K::VertexConstant, kConstantF3, nullptr, false, 12},
    {"VertexShaderConstant4", K::VertexConstant, kConstantF4, nullptr, false, 16},
    {"VertexShaderConstantI", K::VertexConstant, kConstantI, nullptr, false, 4 * 16},
    {"VertexShaderConstantB", K::VertexConstant, kConstantB, nullptr, false, 16},
    {"PixelShaderConstant", K::PixelConstant, kConstantF, nullptr, false, 4 * 224},
    {"PixelShaderConstantF", K::PixelConstant, kConstantF, nullptr, false, 4 * 224},
    {"PixelShaderConstant1", K::PixelConstant, kConstantF1, nullptr, false, 4},
    {"PixelShaderConstant2", K::PixelConstant, kConstantF2, nullptr, false, 8},
    {"PixelShaderConstant3", K::PixelConstant, kConstantF3, nullptr, false, 12},
    {"PixelShaderConstant4", K::PixelConstant, kConstantF4, nullptr, false, 16},
    {"PixelShaderConstantI", K::PixelConstant, kConstantI, nullptr, false, 4 * 16},
    {"PixelShaderConstantB", K::PixelConstant, kConstantB, nullptr, false, 16},
    // sampler states, in passes indexed by the sampler: MinFilter[0] = Linear
    {"AddressU", K::Sampler, D3DSAMP_ADDRESSU, kAddress},
    {"AddressV", K::Sampler, D3DSAMP_ADDRESSV, kAddress},
    {"AddressW", K::Sampler, D3DSAMP_ADDRESSW, kAddress},
    {"BorderColor", K::Sampler, D3DSAMP_BORDERCOLOR, nullptr},
    {"MagFilter", K::Sampler, D3DSAMP_MAGFILTER, kFilter},
    {"MinFilter", K::Sampler, D3DSAMP_MINFILTER, kFilter},
    {"MipFilter", K::Sampler, D3DSAMP_MIPFILTER, kFilter},
    {"MipMapLodBias", K::Sampler, D3DSAMP_MIPMAPLODBIAS, nullptr, true},
    {"MaxMipLevel", K::Sampler, D3DSAMP_MAXMIPLEVEL, nullptr},
    {"MaxAnisotropy", K::Sampler, D3DSAMP_MAXANISOTROPY, nullptr},
    {"SRGBTexture", K::Sampler, D3DSAMP_SRGBTEXTURE, kBool},
    {"ElementIndex", K::Sampler, D3DSAMP_ELEMENTINDEX, nullptr},
};

} // namespace

// Returns a pointer into the static table, valid for the whole run and not to be freed, or null
// for an unknown name. Callers must test for null before passing the result to findStateValue,
// which dereferences it at once.
const StateInfo* findState(std::string_view name, bool inSampler) {
    // A linear scan in table order, so the first match wins. The table has no terminator row; its
    // length is known here from the array type.
    for (const StateInfo& s : kPassStates) {
        // Inside a sampler_state block only sampler states and Texture are accepted, so "CullMode"
        // there gives null even though the table has it. Texture needs its own test because its
        // kind isn't Sampler. In a pass nothing is filtered, which lets MinFilter be found there
        // as well.
        if (inSampler && s.kind != StateKind::Sampler && s.kind != StateKind::Texture)
            continue;
        // Names match in any letter case, so "zenable" finds the ZEnable row.
        if (same(name, s.name))
            return &s;
    }
    return nullptr;
}

// Resolves a single symbolic name for the given state. On success value is written and true
// returned; on failure value is left as it was, so callers must go by the return value. Numbers
// and expressions such as "RED | BLUE" don't match, as the whole text is compared with one name at
// a time.
bool findStateValue(const StateInfo* state, std::string_view name, DWORD& value) {
    // States without a list, such as AlphaRef, skip straight to the boolean fallback. The loop
    // checks v->name before comparing because the null terminator must not be turned into a string
    // view.
    if (state->values)
        for (const EnumValue* v = state->values; v->name; v++)
            if (same(name, v->name)) {
                // For CullMode "ccw" passes NONE and CW, matches the third entry and stores
                // D3DCULL_CCW (3).
                value = v->value;
                return true;
            }
    // TRUE and FALSE work for every state, with or without a list, giving 1 and 0. The state's own
    // list is searched first, so an entry there, like TRUE in the ZEnable list, takes precedence.
    // FogTableMode = FALSE has no entry and gets 0 here, which equals D3DFOG_NONE.
    if (same(name, "TRUE") || same(name, "FALSE")) {
        value = same(name, "TRUE") ? 1 : 0;
        return true;
    }
    // Reached for a name belonging to another state too: "WRAP" for MinFilter fails, since only
    // the filter list is searched.
    return false;
}

} // namespace rbfx
