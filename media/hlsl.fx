// hlsl.fx: every shader of the radiance baker, in one technique "TShader".
//
// Passes:
//   0  capture: the model rasterised in texture space; target 0 receives
//      the surface position, target 1 the normal (model space)
//   1  gather: the model seen from one texel's surface point, as the central
//      projection of the hemisphere around its normal, every surface in red
//   2  reduction: 8 by 8 texels to one, twice (64 -> 8 -> 1)
//   3  final copy of the radiance map into the display map, texel for texel
//   4  lit view: the model's texture lit by the baked map
//   5  lit view: the baked map alone
//   6  lit view: the model's texture alone
//
// How the gather measures light. Pass 1 looks from the texel's surface point
// along its normal through a central (gnomonic) projection onto the plane
// tangent to the unit hemisphere at the normal: a direction d in the texel
// camera's space (z along the normal) lands at (d.x, d.y) / d.z, scaled so
// that the 64 by 64 target reaches REACH units out. A central projection
// keeps straight edges straight, so every triangle's outline is exact, and
// clipping at w = d.z > 0 is exactly the horizon: triangles crossing it are
// cut where they cross it, and triangles behind the texel vanish. Every
// surface is drawn in red (1, 0, 0) over the program's disc mask, whose
// red, green and blue are 1 inside the disc and 0 outside: red minus green
// is 1 under an occluder and 0 where the mask shows, so the mask plays no
// part. Pass 2's first use weighs each texel by the cosine-weighted solid
// angle of its footprint, (1 + u^2 + v^2)^-2 times its area at tangent-plane
// coordinates (u, v); the outermost texels also stand for the band of
// directions beyond the target's edge down to the horizon (about 2% of the
// weight), which takes the visibility of the outermost ring at the same
// azimuth. It writes each block's weighted sky and its weight, the second use
// divides their sums: the cosine-weighted fraction of the sky that the
// surface point sees, whatever order the triangles are drawn in.
//
// The eye. The program's camera stands 0.05 above the surface, and would
// see past occluders nearer than that. Pass 1 moves the eye back down along
// the view axis to 2e-6 of the coordinates' magnitude above the surface point
// (EyeHeight): the texel's own face stays below it despite rounding, and
// nothing but gaps narrower than that height can hide beneath it. The
// correction is relative, so a model baked at 1000 times its size gives the
// same map; what counts is the size of the coordinates: a model near the
// origin keeps gaps down to about 4e-6 of its size (plus 1e-7 units), a model
// placed far from the origin only gaps above about 4e-6 of that distance.
//
// Sampling. The projection turns the view about the normal by about 21
// degrees, so that edges along the model's axes cross the pixel grid at an
// irrational slope and their sampling errors cancel along the edge instead
// of adding up (without it, a floor under a parallel patch or inside an
// open box is off by up to 0.05, with it by up to 0.013).
//
// Known limits, against a ray cast from the surface point (the accuracy
// tests' scenes): maps are off by RMS 0.002 to 0.009, p99 0.006 to 0.027
// (the gazebo benchmark 0.0072 and 0.027), 8-bit targets included (the final
// map alone rounds by up to 0.002). Texels whose horizon has detail in the
// band below 9.5 degrees of elevation are off more, because the band is
// extrapolated: a floor inside walls that end there all round reads up to
// 0.02 too bright, 0.004 on average. Texels within a texel's footprint of a
// concave edge, and gaps narrower than the eye's height (above), leak. The
// reductions take 64 texture reads per output pixel, a pass that pixel
// shader 2.0 cannot hold (32 reads at most): pass 2 needs shader model 3.0,
// which the software device offers.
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

static const float CAMERA_OFFSET = 0.05;  // the program's texel camera stands this far above the surface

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
// Pass 1: the hemisphere above a texel, occluders in red
// ---------------------------------------------------------------------------

// How far from the view axis the target reaches, in units of the tangent
// plane at distance 1 (the target's edge midpoints look 9.5 degrees above
// the horizon, its corners 6.7). A larger reach leaves less to the band
// below the edge and gives each texel a larger footprint: 6 balances a
// shallow horizon (a floor inside low walls) against sharp outlines.
static const float REACH = 6.0;
// The projection turns the view by this angle about the normal, so that the
// edges of a model built along its axes cross the pixel grid at a slope of
// 2 - phi instead of along a row: their sampling errors alternate in sign
// along the edge and cancel instead of adding up.
static const float2 TURN = float2(0.934172, 0.356822);

// Height above the surface point from which pass 1 looks. The program's
// camera stands 0.05 above it; camera-space coordinates carry rounding errors
// of a few units in the last place of the coordinates' magnitude (about 1e-7
// of it each), so the eye goes back down to 2e-6 of that magnitude: high
// enough that the texel's own face stays below it, low enough that nothing
// hides between the eye and the surface. The view matrix's translation is the
// eye's position turned into camera space, so its largest component (times
// 1.8, a bound of the length without squares that could overflow) gives the
// magnitude.
float EyeHeight()
{
    float3 t = abs(mWVP._41_42_43);
    return 2e-6 * (max(max(t.x, t.y), t.z) * 1.8 + CAMERA_OFFSET);
}

float4 HemisphereVS(float3 pos : POSITION) : POSITION
{
    float h = EyeHeight();
    float3 c = mul(float4(pos, 1.0), mWVP).xyz;
    // A vertex far from the eye carries a rounding error of its own distance's
    // magnitude: each vertex also drops by 2e-6 of its distance (a turn of
    // 2e-6 radians, nothing that shows), so that a large face through the
    // surface point stays below the eye all over, not only near its corners.
    // Along an edge the drop interpolates to at least the points' own.
    float3 a = abs(c);
    float drop = 2e-6 * max(max(a.x, a.y), a.z) * 1.8;
    float3 d = c + float3(0.0, 0.0, CAMERA_OFFSET - h - drop);
    float2 xy = float2(dot(d.xy, TURN), dot(d.xy, float2(-TURN.y, TURN.x))) / REACH;
    // Pixel centres lie at integer screen coordinates: half a pixel of shift
    // centres the target's pixel grid on the view axis, so that texel (i, j)
    // looks along tangent-plane coordinates REACH * ((i, j) + 0.5) / 32 - REACH.
    // z = w / 2 keeps 0 <= z <= w exactly where w > 0: clipping at the near
    // plane is clipping at the horizon. The common factor 1 / h (homogeneous
    // coordinates are scale free) keeps w in units of the eye height.
    return float4(xy + float2(-1.0, 1.0) / 64.0 * d.z, 0.5 * d.z, d.z) / h;
}

float4 OccluderPS() : COLOR0
{
    return float4(1.0, 0.0, 0.0, 1.0);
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

// Sky seen at one texel of the 64 by 64 target: 1 - red + green is 1 where
// the mask shows through (red = green) and 0 under an occluder.
float Sky(float4 texel)
{
    return 1.0 - texel.r + texel.g;
}

// Cosine-weighted solid angle beyond the target's edge, per unit of a
// texel's extent along that edge, at distance `along` from the edge's
// midpoint: the integral of (1 + u^2 + v^2)^-2 over u from REACH on, which is
// (atan(a / REACH) / a - REACH / (a^2 + REACH^2)) / (2 a^2) with
// a^2 = 1 + along^2. A polynomial in (along / REACH)^2 fitted to it (relative
// error below 5e-4, which is 2e-5 of the hemisphere) costs a fraction of the
// arctangent.
float4 BandWeight(float4 along)
{
    float4 s = along * along / (REACH * REACH);
    return 0.00149257406 + s * (-0.00171468727 + s * (0.00155887222 + s * (-0.000956954217 + s * 0.000269769815)));
}

// The same beyond both edges at a corner, for u and v from REACH on.
static const float CORNER_WEIGHT = 0.003929853;

// 1 / (largest weight of a block): keeps the first reduction's output in
// the range of an 8-bit target.
static const float BLOCK_SCALE = 1.0 / 16.47;

// Four texels of a row of the block, from column x0 on, at the tangent-plane
// coordinates uu (squared, per column) and vv (1 + squared, of the row):
// their weights and their weighted occlusion (red minus green).
#define QUAD_OF_ROW(uu, vv, band, x0, y)                                          \
    {                                                                             \
        float4 q = uu + vv;                                                       \
        float4 w = rcp(q * q) + (band);                                           \
        float4 t0 = tex2D(ReductionSampler, uv + float2(x0 + 0.5, y) * texel);    \
        float4 t1 = tex2D(ReductionSampler, uv + float2(x0 + 1.5, y) * texel);    \
        float4 t2 = tex2D(ReductionSampler, uv + float2(x0 + 2.5, y) * texel);    \
        float4 t3 = tex2D(ReductionSampler, uv + float2(x0 + 3.5, y) * texel);    \
        weight += w;                                                              \
        occluded += w * float4(t0.r - t0.g, t1.r - t1.g, t2.r - t2.g, t3.r - t3.g); \
    }

// A row of the block: its west and east halves; the outermost column of a
// border block also stands for the band beyond it (rowBand is that band's
// weight for this row, zero off the border).
#define ROW(vv, rowBand, y)                                                       \
    QUAD_OF_ROW(uuWest, vv, (rowBand) * westEdge, 0.0, y)                         \
    QUAD_OF_ROW(uuEast, vv, (rowBand) * eastEdge, 4.0, y)

// The first and last rows of the block, which on the north or south border
// also stand for the band beyond them (by column).
#define EDGE_ROW(vv, rowBand, edge, y)                                            \
    QUAD_OF_ROW(uuWest, vv, (rowBand) * westEdge + columnBandWest * (edge), 0.0, y) \
    QUAD_OF_ROW(uuEast, vv, (rowBand) * eastEdge + columnBandEast * (edge), 4.0, y)

// First use, 64 -> 8: the output pixel's block of 8 by 8 texels. Each texel
// weighs the cosine-weighted solid angle of its footprint on the tangent
// plane, (1 + u^2 + v^2)^-2 times its area; a texel on the target's edge
// also stands for the directions beyond it, down to the horizon. Writes the
// weighted sky and the weight, scaled alike.
float4 ReduceBlock(float2 uv)
{
    const float pitch = REACH / 32.0;
    float2 texel = float2(1.0 / 64.0, 1.0 / 64.0);
    float2 first = (uv * 2.0 - 1.0) * REACH + 0.5 * pitch;
    float4 steps = float4(0.0, 1.0, 2.0, 3.0) * pitch;
    float4 uWest = first.x + steps;
    float4 uEast = uWest + 4.0 * pitch;
    float4 vNorth = first.y + steps;
    float4 vSouth = vNorth + 4.0 * pitch;
    float4 uuWest = uWest * uWest;
    float4 uuEast = uEast * uEast;
    float4 vvNorth = 1.0 + vNorth * vNorth;
    float4 vvSouth = 1.0 + vSouth * vSouth;

    // The band beyond the target's edges goes to the outermost texels of
    // the border blocks: east and west by row, north and south by column.
    float2 block = uv * 8.0;
    float2 last = step(6.5, block);                            // the last row or column
    float2 border = step(6.5, abs(block * 2.0 - 7.0)) / pitch; // either border
    float4 rowBandNorth = BandWeight(vNorth) * border.x;
    float4 rowBandSouth = BandWeight(vSouth) * border.x;
    float4 columnBandWest = BandWeight(uWest) * border.y;
    float4 columnBandEast = BandWeight(uEast) * border.y;
    float4 westEdge = float4(1.0 - last.x, 0.0, 0.0, 0.0);
    float4 eastEdge = float4(0.0, 0.0, 0.0, last.x);

    float4 weight = float4(0.0, 0.0, 0.0, 0.0);
    float4 occluded = float4(0.0, 0.0, 0.0, 0.0);
    EDGE_ROW(vvNorth.x, rowBandNorth.x, 1.0 - last.y, 0.5)
    ROW(vvNorth.y, rowBandNorth.y, 1.5)
    ROW(vvNorth.z, rowBandNorth.z, 2.5)
    ROW(vvNorth.w, rowBandNorth.w, 3.5)
    ROW(vvSouth.x, rowBandSouth.x, 4.5)
    ROW(vvSouth.y, rowBandSouth.y, 5.5)
    ROW(vvSouth.z, rowBandSouth.z, 6.5)
    EDGE_ROW(vvSouth.w, rowBandSouth.w, last.y, 7.5)

    // The corner texel of a corner block: also the quadrant beyond both edges.
    float corner = border.x * border.y * CORNER_WEIGHT;
    float4 t = tex2D(ReductionSampler, uv + (last * 7.0 + 0.5) * texel);
    float total = dot(weight, 1.0) + corner;
    float seen = total - dot(occluded, 1.0) - corner * (t.r - t.g);
    return float4(seen, seen, seen, total) * BLOCK_SCALE;
}

// Second use, 8 -> 1: weighted sky over weight, alpha 1 for a covered texel.
float4 ReduceMap(float2 uv)
{
    float2 texel = float2(1.0 / 8.0, 1.0 / 8.0);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int j = 0; j < 8; j++) {
        for (int i = 0; i < 8; i++) {
            sum += tex2D(ReductionSampler, uv + (float2(i, j) + 0.5) * texel);
        }
    }
    float covered = TexelIsCovered();
    return float4(sum.rgb / max(sum.a, 1e-4) * covered, covered);
}

// The output pixel's texture coordinate is the corner of its 8 by 8 block
// (pixel centres at integer screen coordinates, the quad's texture
// coordinates 0 to 1 over the whole target): the taps hit texel centres.
float4 ReducePS(float2 uv : TEXCOORD0) : COLOR0
{
    if (MAP_WIDTH > 16.0) {
        return ReduceBlock(uv);
    }
    return ReduceMap(uv);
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
