// hlsl.fx: every shader of the radiance baker, in one technique "TShader".
//
// Passes:
//   0  capture: the model rasterised in texture space; target 0 receives
//      the surface position, target 1 the normal (model space)
//   1  gather: the model seen from one texel, as the orthographic projection
//      of the hemisphere around its normal, every surface drawn black
//   2  reduction: 8 by 8 texels to one, twice (64 -> 8 -> 1)
//   3  final copy of the radiance map into the display map, texel for texel
//   4  lit view: the model's texture lit by the baked map
//   5  lit view: the baked map alone
//   6  lit view: the model's texture alone
//
// How the gather measures light. The program draws the disc mask (white
// inside a disc of radius 31/32 of the half-width, black outside, in all
// four channels) into the 64 by 64 target, then pass 1 draws every surface
// in black over red, green and blue while alpha keeps the mask. A unit
// direction d in the texel camera's space (z along the normal) lands at
// (d.x, d.y) scaled by 31/32: the hemisphere fills the mask's disc exactly,
// and equal areas of the disc are equal cosine-weighted solid angles. The
// target thus holds colour times weight: weight w (the mask) in alpha and
// w * 1 for open sky, w * 0 for an occluder in red, green and blue. Pass 2
// sums both over the disc; sky / weight is the cosine-weighted fraction of
// the sky that the texel sees (the view factor of the sky), whatever order
// the triangles are drawn in.
//
// The horizon. Straight edges are drawn between projected vertices, so a
// triangle that crosses the horizon would be cut along a chord well inside
// the disc and leave open sky where it stands. A vertex below the horizon
// (d.z < 0) is therefore moved far out along its own azimuth, outside the
// disc, with z = d.z < 0 so that clipping at z = 0 removes triangles that lie
// wholly behind the surface (the texel's own face among them): a triangle
// reaching over the horizon then covers the disc out to its rim. Vertical
// edges seen from a floor texel (and any edge parallel to the normal) project
// to radial lines, so walls standing on the floor keep their true outline.
//
// Texels that no surface covers. Their position and normal are zero and the
// texel camera is degenerate (zero or not a number). The second reduction
// writes them as (0, 0, 0, 0); covered texels get alpha 1. The display
// passes sample the radiance map bilinearly and divide by the sampled alpha,
// which averages only the covered texels of the footprint: with the scene's
// charts on texel boundaries and free texels between charts, the lit view
// never mixes in a texel from outside the fragment's own chart.

// ---------------------------------------------------------------------------
// Parameters set by the program
// ---------------------------------------------------------------------------

float4x4 mWVP;         // pass 1: the texel camera's view; 4-6: world x view x projection
texture SrcTex;        // pass 3: the radiance map; 4-6: the subset's texture
texture ReductionMap;  // pass 2: the image to reduce
texture RadianceTex;   // 4-6: the baked map
float MAP_WIDTH = 64.0;   // pass 2: size of ReductionMap in texels
float MAP_HEIGHT = 64.0;

sampler ReductionSampler = sampler_state {
    Texture = <ReductionMap>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler CopySampler = sampler_state {
    Texture = <SrcTex>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler SurfaceSampler = sampler_state {
    Texture = <SrcTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler RadianceSampler = sampler_state {
    Texture = <RadianceTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

static const float DISC_RADIUS = 31.0 / 32.0;  // radius of the mask's disc, clip units
static const float FAR_OUT = 64.0;             // where vertices below the horizon go

// ---------------------------------------------------------------------------
// Pass 0: surface capture in texture space
// ---------------------------------------------------------------------------

struct CaptureVertex {
    float4 pos : POSITION;
    float3 position : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct CaptureOutput {
    float4 position : COLOR0;
    float4 normal : COLOR1;
};

CaptureVertex CaptureVS(float3 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    CaptureVertex o;
    // Pixel centres lie at integer screen coordinates: half a pixel of
    // shift makes the pixel of texel (c, r) meet the surface at texture
    // coordinates ((c + 0.5) / 256, (r + 0.5) / 256), the texel's centre.
    o.pos = float4(uv.x * 2.0 - 1.0 - 1.0 / 256.0, 1.0 - uv.y * 2.0 + 1.0 / 256.0, 0.5, 1.0);
    o.position = pos;
    o.normal = normal;
    return o;
}

CaptureOutput CapturePS(float3 position : TEXCOORD0, float3 normal : TEXCOORD1)
{
    CaptureOutput o;
    o.position = float4(position, 1.0);
    o.normal = float4(normalize(normal), 1.0);
    return o;
}

// ---------------------------------------------------------------------------
// Pass 1: the hemisphere above a texel, surfaces in black
// ---------------------------------------------------------------------------

float4 HemisphereVS(float3 pos : POSITION) : POSITION
{
    float3 d = normalize(mul(float4(pos, 1.0), mWVP).xyz);
    float2 azimuth = d.xy / max(length(d.xy), 1e-6);
    float below = 1.0 - step(0.0, d.z);
    float2 xy = lerp(d.xy, azimuth * FAR_OUT, below) * DISC_RADIUS;
    return float4(xy, d.z, 1.0);
}

float4 OccluderPS() : COLOR0
{
    return float4(0.0, 0.0, 0.0, 1.0);
}

// ---------------------------------------------------------------------------
// Pass 2: reduction of 8 by 8 texels
// ---------------------------------------------------------------------------

struct QuadVertex {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

QuadVertex QuadVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex o;
    o.pos = float4(pos, 1.0);
    o.uv = uv;
    return o;
}

// 1 while mWVP (still holding this frame's texel camera) is a proper view
// matrix, 0 for the zero or not-a-number matrix of a texel that no surface
// covers. The camera's forward axis, the normal, has unit length, and so has
// the matching row: the test holds whichever way the matrix is read.
float TexelIsCovered()
{
    float3 forward = mul(mWVP, float4(0.0, 0.0, 1.0, 0.0)).xyz;
    float size = dot(forward, forward);
    return step(0.5, size) * step(size, 1.5);
}

// The output pixel's texture coordinate is the corner of its 8 by 8 block
// (pixel centres at integer screen coordinates, the quad's texture
// coordinates 0 to 1 over the whole target): the taps hit texel centres.
float4 ReducePS(float2 uv : TEXCOORD0) : COLOR0
{
    float2 texel = float2(1.0 / MAP_WIDTH, 1.0 / MAP_HEIGHT);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int j = 0; j < 8; j++) {
        for (int i = 0; i < 8; i++) {
            float2 tap = float2(i, j) + 0.5;
            sum += tex2D(ReductionSampler, uv + tap * texel);
        }
    }
    // First use (64 -> 8): the means of sky times weight and of the weight.
    float4 mean = sum / 64.0;
    // Second use (8 -> 1): sky over weight, alpha 1 for a covered texel.
    float covered = TexelIsCovered();
    float4 radiance = float4(sum.rgb / max(sum.a, 1e-4) * covered, covered);
    return lerp(radiance, mean, step(16.0, MAP_WIDTH));
}

// ---------------------------------------------------------------------------
// Pass 3: copy, texel for texel
// ---------------------------------------------------------------------------

float4 CopyPS(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(CopySampler, uv);
}

// ---------------------------------------------------------------------------
// Passes 4 to 6: the lit view
// ---------------------------------------------------------------------------

QuadVertex ViewVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex o;
    o.pos = mul(float4(pos, 1.0), mWVP);
    o.uv = uv;
    return o;
}

// Bilinear over the covered texels of the footprint only (see above).
float3 BakedLight(float2 uv)
{
    float4 r = tex2D(RadianceSampler, uv);
    return r.rgb / max(r.a, 1.0 / 255.0);
}

float4 LitPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(SurfaceSampler, uv).rgb * BakedLight(uv), 1.0);
}

float4 BakedPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(BakedLight(uv), 1.0);
}

float4 TexturePS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(SurfaceSampler, uv).rgb, 1.0);
}

// ---------------------------------------------------------------------------
// The technique
// ---------------------------------------------------------------------------

technique TShader
{
    pass P0
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_2_0 CaptureVS();
        PixelShader = compile ps_2_0 CapturePS();
    }
    pass P1
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_2_0 HemisphereVS();
        PixelShader = compile ps_2_0 OccluderPS();
    }
    pass P2
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = compile vs_3_0 QuadVS();
        PixelShader = compile ps_3_0 ReducePS();
    }
    pass P3
    {
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        VertexShader = NULL;
        PixelShader = compile ps_2_0 CopyPS();
    }
    pass P4
    {
        VertexShader = compile vs_2_0 ViewVS();
        PixelShader = compile ps_2_0 LitPS();
    }
    pass P5
    {
        VertexShader = compile vs_2_0 ViewVS();
        PixelShader = compile ps_2_0 BakedPS();
    }
    pass P6
    {
        VertexShader = compile vs_2_0 ViewVS();
        PixelShader = compile ps_2_0 TexturePS();
    }
}
