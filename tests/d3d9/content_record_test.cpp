// Fills that skip what a surface is known to hold give the same bytes as
// fills that write everything: the record alone against a model of the
// texels, and whole devices driven by random sequences of every call that
// writes a surface, once with the record followed and once with the switch
// off, compared after every call.

#include "platform/d3d9/content_record.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/resources.h"
#include "platform/win/window.h"

#include "device_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace d3d9_test {
namespace {

using rb::d3d9::ContentRecord;

// ---------------------------------------------------------------------------
// The record against a model of the texels
// ---------------------------------------------------------------------------

// The texels a record describes, as they really are.
struct TexelModel {
    uint32_t width, height;
    // Row-major, one 32-bit entry per texel whatever texel size the record is told, so texel (x,
    // y) is at y * width + x and a 2-byte shape still gets full 32-bit comparisons.
    std::vector<uint32_t> texels;

    TexelModel(uint32_t w, uint32_t h, uint32_t value)
        : width(w), height(h), texels(w * h, value) {}
    // Clips the rectangle to the storage, since the random test passes ones that reach past it.
    // The limits are compared as LONG so that a negative edge stays negative: a left of -2 starts
    // at column 0 instead of turning into a huge unsigned number.
    void Write(const RECT& r, uint32_t value) {
        for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, height); ++y)
            for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, width); ++x)
                texels[y * width + x] = value;
    }
};

// Points into `v` itself, so the argument must outlive the use of the pointer. Values compared as
// 2-byte texels have to differ within the bytes that are read, which the palettes here ensure by
// staying below 0x10000.
const uint8_t* Bytes(const uint32_t& v) {
    return reinterpret_cast<const uint8_t*>(&v);
}

// Every texel the record claims to know holds what it claims.
::testing::AssertionResult ClaimsHold(const ContentRecord& record, const TexelModel& model,
                                      const std::vector<uint32_t>& values, uint32_t bytes) {
    // Checks one direction: a claim must be true, but a texel the record does not know passes
    // whatever it holds. A record that knew nothing would pass here; the table of plans below is
    // what catches one that forgets too much.
    for (uint32_t y = 0; y < model.height; ++y)
        for (uint32_t x = 0; x < model.width; ++x)
            for (uint32_t v : values)
                if (record.KnowsTexel(x, y, Bytes(v), bytes) &&
                    model.texels[y * model.width + x] != v)
                    return ::testing::AssertionFailure()
                           << "texel (" << x << ", " << y << ") is known to hold " << v
                           << " but holds " << model.texels[y * model.width + x];
    return ::testing::AssertionSuccess();
}

TEST(ContentRecordModel, RandomFillsAndWritesNeverLeaveAStaleTexel) {
    // Odd sizes, a single column where each rectangle spans its whole row, a single row, and a
    // larger surface of 2-byte texels. The edge shapes stress the handling of whole rows against
    // partial ones.
    struct Shape {
        uint32_t width, height, bytes;
    } shapes[] = {{37, 11, 4}, {1, 9, 2}, {16, 1, 4}, {64, 40, 2}};
    // Each value fits in 16 bits, so the three stay distinct when a shape has 2-byte texels.
    const std::vector<uint32_t> palette = {0, 0x11, 0x2222};
    for (const Shape& shape : shapes) {
        for (uint32_t seed = 0; seed < 40; ++seed) {
            std::mt19937 rng(seed);
            // `n` must not be zero. The callers pass a constant or a remaining extent of at least
            // 1.
            auto below = [&](uint32_t n) { return static_cast<LONG>(rng() % n); };
            // A rectangle inside the storage, often spanning whole rows.
            auto inside = [&] {
                RECT r;
                r.left = below(shape.width);
                // The right edge is exclusive and at least one past the left. With a width of 37
                // and a left of 30, below(7) gives 0 to 6, so right falls in 31 to 37 and the
                // rectangle is neither empty nor too wide.
                r.right = r.left + 1 + below(shape.width - r.left);
                r.top = below(shape.height);
                r.bottom = r.top + 1 + below(shape.height - r.top);
                // A third of the rectangles are stretched to whole rows and, after that, a fifth
                // to the whole surface. Independent edges would rarely produce either, and these
                // are the cases where a row's old contents stop mattering.
                if (rng() % 3 == 0) {
                    r.left = 0;
                    r.right = shape.width;
                }
                if (rng() % 5 == 0)
                    r = {0, 0, static_cast<LONG>(shape.width), static_cast<LONG>(shape.height)};
                return r;
            };
            ContentRecord record;
            TexelModel model(shape.width, shape.height, palette[0]);
            // The record and the model must start from the same contents, or the first claim would
            // already be false.
            record.SetUniform(shape.width, shape.height, Bytes(palette[0]), shape.bytes);
            for (int step = 0; step < 200; ++step) {
                SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " seed "
                                                  << seed << " step " << step);
                // Half of the steps are fills, three in eight are foreign writes, and one in eight
                // is left for forgetting, which happens in a quarter of those cases.
                uint32_t what = rng() % 8;
                if (what < 4) {
                    RECT r = inside();
                    uint32_t value = palette[rng() % palette.size()];
                    std::vector<RECT> plan;
                    // Planning also updates the record as if the plan had been carried out, so the
                    // model has to be given each planned rectangle before ClaimsHold looks at the
                    // two again.
                    record.PlanFill(r, Bytes(value), shape.bytes, plan);
                    for (const RECT& p : plan) {
                        // The plan may be smaller than the fill but must not touch a texel outside
                        // it, and an empty rectangle is refused too.
                        ASSERT_TRUE(p.left >= r.left && p.right <= r.right && p.top >= r.top &&
                                    p.bottom <= r.bottom && p.left < p.right && p.top < p.bottom)
                            << "a planned rectangle outside the fill";
                        model.Write(p, value);
                    }
                    // Covers the texels the plan left out as well: skipping one is right only if
                    // it already held the value. Together with the bounds check above, this makes
                    // the planned fill equal to a full one.
                    for (LONG y = r.top; y < r.bottom; ++y)
                        for (LONG x = r.left; x < r.right; ++x)
                            ASSERT_EQ(model.texels[y * shape.width + x], value)
                                << "texel (" << x << ", " << y << ") left unfilled";
                } else if (what < 7) {
                    // Any other write, possibly reaching past the storage.
                    RECT r = inside();
                    // Moves the left edge out by up to 2, the right by up to 2 and the bottom by
                    // up to 1, so left can be negative and the others can pass the storage. The
                    // record gets the unclipped rectangle and must cope with it.
                    r.left -= below(3);
                    r.right += below(3);
                    r.bottom += below(2);
                    record.MarkWritten(r);
                    // The high half makes this differ from each palette value, even when the step
                    // number in the low half equals one, as 0x11 does at step 17. A claim that
                    // survives the write is therefore caught.
                    model.Write(r, 0xDEAD0000u + static_cast<uint32_t>(step));
                } else if (rng() % 4 == 0) {
                    // The model is left alone, because forgetting changes what is known and not
                    // what is stored.
                    record.Forget();
                }
                // Checked after each step, so a failure names the step that caused the false claim
                // and not a later fill that relied on it.
                ASSERT_TRUE(ClaimsHold(record, model, palette, shape.bytes));
            }
        }
    }
}

// What a fill plans to write after a few steps: the point of the record.
TEST(ContentRecordModel, FillsPlanOnlyWhatIsNotKnownToHoldTheValue) {
    constexpr uint32_t W = 20, H = 10;
    const RECT whole = {0, 0, W, H};
    // Fill goes through PlanFill and Mark through MarkWritten. A Mark has no known value, so the
    // value given with it in the table is not used.
    enum Kind { Fill, Mark };
    struct Step {
        Kind kind;
        RECT rect;
        uint32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps; // on new storage of zeros
        RECT fill;
        uint32_t value;
        // The rectangles expected, in this order. A row is followed as one interval: writes to
        // columns 2 to 4 and 9 to 11 of row 1 give the single rectangle {2, 1, 11, 2}, which also
        // rewrites columns 4 to 9 that already held the value. Neighbouring rows with equal
        // intervals are joined into one rectangle.
        std::vector<RECT> plan;
    } cases[] = {
        {"new storage filled with what it holds", {}, whole, 0, {}},
        {"new storage filled with another value", {}, whole, 5, {whole}},
        {"a refill after one write",
         {{Fill, whole, 5}, {Mark, {3, 2, 7, 4}, 0}},
         whole,
         5,
         {{3, 2, 7, 4}}},
        {"two writes in one row widen its interval",
         {{Fill, whole, 5}, {Mark, {2, 1, 4, 2}, 0}, {Mark, {9, 1, 11, 2}, 0}},
         whole,
         5,
         {{2, 1, 11, 2}}},
        {"rows with different intervals",
         {{Fill, whole, 5}, {Mark, {2, 1, 4, 3}, 0}, {Mark, {6, 3, 8, 4}, 0}},
         whole,
         5,
         {{2, 1, 4, 3}, {6, 3, 8, 4}}},
        {"a partial fill of another value",
         {{Fill, whole, 5}, {Fill, {4, 0, 8, H}, 6}},
         whole,
         5,
         {{4, 0, 8, H}}},
        {"whole rows of another value",
         {{Fill, whole, 5}, {Fill, {0, 2, W, 5}, 6}},
         whole,
         5,
         {{0, 2, W, 5}}},
        {"a partial refill within the known part",
         {{Fill, whole, 5}, {Mark, {10, 0, 12, H}, 0}},
         {0, 0, 8, H},
         5,
         {}},
        {"a partial refill over the interval",
         {{Fill, whole, 5}, {Mark, {10, 0, 12, H}, 0}},
         {9, 0, 11, H},
         5,
         {{10, 0, 11, H}}},
        {"a write over whole rows forgets them",
         {{Fill, whole, 5}, {Mark, {0, 3, W, 4}, 0}},
         whole,
         5,
         {{0, 3, W, 4}}},
        {"a write over everything forgets it",
         {{Fill, whole, 5}, {Mark, whole, 0}},
         {0, 0, 4, 4},
         5,
         {{0, 0, 4, 4}}},
        {"a second refill plans nothing",
         {{Fill, whole, 5}, {Mark, {3, 2, 7, 4}, 0}, {Fill, whole, 5}},
         whole,
         5,
         {}},
    };
    for (const Case& c : cases) {
        ContentRecord record;
        const uint32_t zero = 0;
        record.SetUniform(W, H, Bytes(zero), 4);
        std::vector<RECT> plan;
        for (const Step& s : c.steps) {
            // The setup fills need no real texels. Planning one is enough for the record to take
            // its value as stored.
            if (s.kind == Fill)
                record.PlanFill(s.rect, Bytes(s.value), 4, plan);
            else
                record.MarkWritten(s.rect);
        }
        // Drops the rectangles planned during the setup, so that just the final fill is compared.
        plan.clear();
        record.PlanFill(c.fill, Bytes(c.value), 4, plan);
        // Fatal, because the loop below indexes the expected list by the length of the actual one.
        ASSERT_EQ(plan.size(), c.plan.size()) << c.what;
        for (size_t i = 0; i < plan.size(); ++i)
            EXPECT_TRUE(plan[i].left == c.plan[i].left && plan[i].top == c.plan[i].top &&
                        plan[i].right == c.plan[i].right && plan[i].bottom == c.plan[i].bottom)
                << c.what << ": rectangle " << i << " is {" << plan[i].left << ", " << plan[i].top
                << ", " << plan[i].right << ", " << plan[i].bottom << "}";
    }
}

TEST(ContentRecordModel, StorageOfAnotherShapeKnowsNothing) {
    ContentRecord record;
    const uint32_t value = 7;
    record.SetUniform(8, 8, Bytes(value), 4);
    EXPECT_TRUE(record.KnowsTexel(3, 3, Bytes(value), 4));
    // Fit with an unchanged shape must keep what is known. If it did not, a caller that fits
    // before each fill would gain nothing from the record.
    record.Fit(8, 8, 4);
    EXPECT_TRUE(record.KnowsTexel(3, 3, Bytes(value), 4)) << "same shape: kept";
    record.Fit(8, 9, 4);
    EXPECT_FALSE(record.KnowsTexel(3, 3, Bytes(value), 4)) << "another height";
    // The previous Fit dropped the contents, so they are set again; otherwise the check of the
    // texel size would pass without testing anything.
    record.SetUniform(8, 8, Bytes(value), 4);
    record.Fit(8, 8, 2);
    EXPECT_FALSE(record.KnowsTexel(3, 3, Bytes(value), 2)) << "another texel size";
    // Texels too wide to follow are never known, and their fills write everything.
    const uint8_t wide[16] = {};
    // SetUniform accepts the 16-byte texel but records nothing, so the fill of the whole 8 by 8
    // surface that follows must plan one rectangle even though it repeats the same value.
    record.SetUniform(8, 8, wide, 16);
    EXPECT_FALSE(record.KnowsAnything());
    std::vector<RECT> plan;
    record.PlanFill({0, 0, 8, 8}, wide, 16, plan);
    EXPECT_EQ(plan.size(), 1u);
}

// ---------------------------------------------------------------------------
// Whole devices, the record followed or not
// ---------------------------------------------------------------------------

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Called once for each world and cursor run. Registering the class again fails, which does no harm
// as the class from the first call is still there, so that result is not checked and the window
// handle is what callers test.
HWND MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ContentRecordTest";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "ContentRecordTest", "test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           120, 120, nullptr, nullptr, wc.hInstance, nullptr);
}

// The size of each surface in a World, which lets one rectangle from Rect fit any of them and lets
// whole surfaces be copied to each other.
constexpr UINT kW = 48, kH = 40;

// The calls a world can make.
enum Op {
    // The order must match kOpNames, which is indexed by these values, and kOpCount must stay
    // last: it sizes that array and ends the loop over writers.
    kClear,
    kDraw,
    kLock,
    kColorFill,
    kStretchRect,
    kUpdate,
    kPresent,
    kTargets,
    kReset,
    kDepthLock,
    kOpCount
};
const char* const kOpNames[kOpCount] = {"clear",  "draw",    "lock",    "colorfill", "stretchrect",
                                        "update", "present", "targets", "reset",     "depthlock"};
using Numbers = std::array<uint32_t, 24>;

struct Config {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    D3DFORMAT backBuffer;
    D3DFORMAT depth;
    D3DSWAPEFFECT swap;
};

// A device and a surface of every kind that a call may write.
class World {
public:
    explicit World(const Config& config) : config_(config) {}
    ~World() { Release(); }

    // A failed assertion leaves the function early with the remaining pointers null, which Release
    // accepts. Callers have to check for a fatal failure before using the world.
    void Create() {
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        params_ = d3d9_test::WindowedParameters(kW, kH, config_.backBuffer, config_.depth, window_,
                                                config_.swap, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
        // CreateDevice takes the parameters by a writable pointer and may fill some in. Passing a
        // copy keeps params_ as requested, ready for Reset.
        D3DPRESENT_PARAMETERS p = params_;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_REF, window_,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_),
                  D3D_OK);
        // System-memory objects survive a Reset, so these two are made once here, apart from the
        // default-pool objects that must be made again each time.
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(kW, kH, config_.backBuffer,
                                                       D3DPOOL_SYSTEMMEM, &system_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateTexture(kW, kH, 1, 0, config_.backBuffer, D3DPOOL_SYSTEMMEM,
                                         &systemTexture_, nullptr),
                  D3D_OK);
        CreateDefaultPool();
    }

    void CreateDefaultPool() {
        // Lockable, because the lock operation writes this surface directly.
        ASSERT_EQ(device_->CreateRenderTarget(kW, kH, config_.backBuffer, D3DMULTISAMPLE_NONE, 0,
                                              TRUE, &target_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, config_.backBuffer,
                                         D3DPOOL_DEFAULT, &targetTexture_, nullptr),
                  D3D_OK);
        // Takes a reference of its own on the texture's level, which must be released as well as
        // the texture.
        ASSERT_EQ(targetTexture_->GetSurfaceLevel(0, &targetLevel_), D3D_OK);
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(kW, kH, config_.backBuffer, D3DPOOL_DEFAULT,
                                                       &plain_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateDepthStencilSurface(kW, kH, config_.depth, D3DMULTISAMPLE_NONE, 0,
                                                     FALSE, &depth_, nullptr),
                  D3D_OK);
        // Held until Reset, which needs it let go.
        ASSERT_EQ(device_->GetDepthStencilSurface(&autoDepth_), D3D_OK);
    }

    // Reset fails while default-pool objects are still referenced, so each reference is dropped
    // here. Pointers are nulled as they go, which lets the destructor run this again, or run it on
    // a world whose creation stopped halfway.
    void ReleaseDefaultPool() {
        for (IUnknown** o :
             {reinterpret_cast<IUnknown**>(&target_), reinterpret_cast<IUnknown**>(&targetLevel_),
              reinterpret_cast<IUnknown**>(&targetTexture_), reinterpret_cast<IUnknown**>(&plain_),
              reinterpret_cast<IUnknown**>(&depth_), reinterpret_cast<IUnknown**>(&autoDepth_)})
            if (*o) {
                (*o)->Release();
                *o = nullptr;
            }
    }

    // The order matters: resources first, so that the device's own count can reach zero and the
    // leak check means something, then the Direct3D object, and last the window the device was
    // presenting to.
    void Release() {
        ReleaseDefaultPool();
        for (IUnknown** o : {reinterpret_cast<IUnknown**>(&system_),
                             reinterpret_cast<IUnknown**>(&systemTexture_)})
            if (*o) {
                (*o)->Release();
                *o = nullptr;
            }
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u) << "objects leaked";
        }
        device_ = nullptr;
        if (d3d_)
            d3d_->Release();
        d3d_ = nullptr;
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }

    // Every surface's texels, as stored, one after another; `names` says
    // which surface each byte range is.
    std::vector<uint8_t> Snapshot(std::vector<std::pair<std::string, size_t>>* names) {
        // Reads the storage through the implementation's own Surface and not through LockRect,
        // since depth formats such as D24S8 refuse a lock and could not be compared otherwise.
        std::vector<uint8_t> bytes;
        std::pair<const char*, IDirect3DSurface9*> surfaces[] = {
            {"back buffer", backBuffer()}, {"automatic depth-stencil", autoDepth_},
            {"render target", target_},    {"render-target texture", targetLevel_},
            {"plain surface", plain_},     {"depth-stencil surface", depth_},
            {"system surface", system_}};
        for (auto [name, s] : surfaces) {
            if (!s)
                continue;
            rb::d3d9::Surface* surface = rb::d3d9::AsSurface(s);
            const size_t rowBytes = surface->Pitch(); // padding is never written either
            for (UINT y = 0; y < surface->Height(); ++y)
                bytes.insert(bytes.end(), surface->Row(y), surface->Row(y) + rowBytes);
            // Stores the end offset of the surface's bytes, exclusive. With a pitch of 192 and 40
            // rows the first entry would be 7680, and the next surface starts there.
            if (names)
                names->push_back({name, bytes.size()});
        }
        return bytes;
    }

    // One call chosen by `r` (random numbers, the same for every world).
    // Returns what it did, for messages.
    std::string Apply(Op op, const Numbers& r);

private:
    RECT Rect(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t shape) const;
    // Picks among the surfaces that can be render targets. The plain surface is left out, and
    // operations that accept it choose it themselves.
    IDirect3DSurface9* ColorSurface(uint32_t which) const {
        IDirect3DSurface9* s[] = {backBuffer(), target_, targetLevel_};
        return s[which % 3];
    }
    // Asked of the device on each use and not kept, so World holds no reference that would block
    // Reset, and the surface made by a Reset is picked up without further work.
    IDirect3DSurface9* backBuffer() const {
        IDirect3DSurface9* bb = nullptr;
        device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        bb->Release(); // the device keeps it
        return bb;
    }
    bool HasStencil() const { return config_.depth == D3DFMT_D24S8; }

    Config config_;
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
    IDirect3DSurface9* target_ = nullptr;
    IDirect3DTexture9* targetTexture_ = nullptr;
    IDirect3DSurface9* targetLevel_ = nullptr;
    IDirect3DSurface9* plain_ = nullptr;
    IDirect3DSurface9* depth_ = nullptr;
    IDirect3DSurface9* autoDepth_ = nullptr;
    IDirect3DSurface9* system_ = nullptr;
    IDirect3DTexture9* systemTexture_ = nullptr;
};

// A rectangle inside the back buffer: often whole rows or everything, as
// the clears that gain from the record are.
RECT World::Rect(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t shape) const {
    // With a = 100 and b = 50, left is 100 % 48 = 4 and right is 4 + 1 + 50 % 44 = 11. The divisor
    // is at least 1 because left is at most 47, and right cannot pass 48.
    RECT rect;
    rect.left = static_cast<LONG>(a % kW);
    rect.right = rect.left + 1 + static_cast<LONG>(b % (kW - rect.left));
    rect.top = static_cast<LONG>(c % kH);
    rect.bottom = rect.top + 1 + static_cast<LONG>(d % (kH - rect.top));
    // One shape in four keeps its rows but spans the full width, one in four is the whole surface,
    // and the other half stay as they are.
    if (shape % 4 == 0) {
        rect.left = 0;
        rect.right = kW;
    } else if (shape % 4 == 1) {
        rect = {0, 0, static_cast<LONG>(kW), static_cast<LONG>(kH)};
    }
    return rect;
}

// Results of most calls are deliberately not checked: a combination Direct3D refuses is still a
// fair step, as long as both worlds refuse it alike and end with the same bytes. What is done must
// depend on `op`, `r` and the world's own state alone, or the two worlds would diverge for reasons
// unrelated to the record.
std::string World::Apply(Op op, const Numbers& r) {
    static const D3DCOLOR kColors[] = {0xFF102030, 0x80FFFFFF, 0x00000000};
    static const float kDepths[] = {1.0f, 0.0f, 0.5f};
    IDirect3DDevice9* d = device_;
    switch (op) {
    case kClear: { // Clear: any parts, rectangle lists, viewports, scissor
        DWORD flags = 0;
        // Gives 1 to 7, a non-empty set of three bits. Stencil is dropped when the format has
        // none, so a value of 4 with a D16 buffer would leave no flags, and the colour target is
        // cleared instead.
        uint32_t parts = 1 + r[1] % 7;
        if (parts & 1)
            flags |= D3DCLEAR_TARGET;
        if (parts & 2)
            flags |= D3DCLEAR_ZBUFFER;
        if ((parts & 4) && HasStencil())
            flags |= D3DCLEAR_STENCIL;
        if (!flags)
            flags = D3DCLEAR_TARGET;
        D3DRECT rects[3];
        // A quarter of the clears pass one to three rectangles. The count is zero otherwise, and
        // the pointer must then be null.
        DWORD count = r[2] % 4 == 0 ? 1 + r[3] % 3 : 0;
        for (DWORD i = 0; i < count; ++i) {
            RECT x = Rect(r[4 + i], r[7 + i], r[10 + i], r[13 + i], r[16 + i]);
            // The left edge may go up to 2 below zero, so that the clear has to clip it before the
            // record sees it.
            rects[i] = {x.left - static_cast<LONG>(r[19] % 3), x.top, x.right, x.bottom};
        }
        D3DVIEWPORT9 vp = {0, 0, kW, kH, 0.0f, 1.0f};
        if (r[20] % 4 == 0) {
            // Takes the upper bits of numbers whose low bits were used above, which gives further
            // choices without more than the 24 numbers.
            RECT v = Rect(r[21], r[22], r[23], r[1] >> 8, r[2] >> 8);
            vp = {static_cast<DWORD>(v.left),
                  static_cast<DWORD>(v.top),
                  static_cast<DWORD>(v.right - v.left),
                  static_cast<DWORD>(v.bottom - v.top),
                  0.0f,
                  1.0f};
        }
        d->SetViewport(&vp);
        // Independent of the viewport choice, so both can limit one clear: r[20] = 16 gives 16 % 4
        // = 0 and 16 % 5 = 1.
        bool scissor = r[20] % 5 == 1;
        RECT sr = Rect(r[3] >> 8, r[4] >> 8, r[5] >> 8, r[6] >> 8, r[7] >> 8);
        d->SetScissorRect(&sr);
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
        d->Clear(count, count ? rects : nullptr, flags, kColors[r[17] % 3], kDepths[r[18] % 3],
                 r[18] % 2 ? 0x5A : 0);
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        // The draw operation does not set a viewport, so a small one left from here would clip
        // later draws.
        D3DVIEWPORT9 full = {0, 0, kW, kH, 0.0f, 1.0f};
        d->SetViewport(&full);
        return "Clear flags " + std::to_string(flags) + " rects " + std::to_string(count) +
               (scissor ? " scissor" : "");
    }
    case kDraw: { // a draw, with or without depth and stencil writes
        struct V {
            float x, y, z, rhw;
            DWORD color;
        };
        // The left edge runs from -10 to 57.75 on a surface 48 wide, so quads can cross any border
        // or miss the surface. The quarter steps place edges off the whole pixels, where the rule
        // for covered pixels matters.
        float x0 = static_cast<float>(r[1] % (kW + 20)) - 10.0f + 0.25f * (r[5] % 4);
        float y0 = static_cast<float>(r[2] % (kH + 20)) - 10.0f;
        float x1 = x0 + 1.0f + static_cast<float>(r[3] % kW);
        float y1 = y0 + 1.0f + static_cast<float>(r[4] % kH);
        // Steps of a quarter from 0 to 1 include the three depths that Clear uses, so equal depths
        // occur and LESSEQUAL is tested at its boundary.
        float z = 0.25f * (r[6] % 5);
        DWORD color = 0xFF000000u | (r[7] & 0xFFFFFF);
        V quad[4] = {{x0, y0, z, 1, color},
                     {x1, y0, z, 1, color},
                     {x1, y1, z, 1, color},
                     {x0, y1, z, 1, color}};
        // The vertices are already in pixels, so no transform is needed, and the stage states
        // below take colour and alpha from the vertex, so no texture is needed either.
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Depth test and depth write are chosen apart, so some draws change the colour and leave
        // the depth buffer alone. The record of each surface must follow its own writes.
        d->SetRenderState(D3DRS_ZENABLE, r[8] % 3 != 0);
        d->SetRenderState(D3DRS_ZWRITEENABLE, r[9] % 3 != 0);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        bool stencil = HasStencil() && r[10] % 3 == 0;
        d->SetRenderState(D3DRS_STENCILENABLE, stencil);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        d->SetRenderState(D3DRS_STENCILREF, r[11] & 0xFF);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, r[12] % 4 == 0);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        bool scissor = r[13] % 4 == 0;
        RECT sr = Rect(r[14], r[15], r[16], r[17], r[18]);
        d->SetScissorRect(&sr);
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
        d->BeginScene();
        // The four corners go round the quad, so a fan of two triangles covers it.
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
        d->EndScene();
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        return std::string("draw") + (stencil ? " stencil" : "") + (scissor ? " scissor" : "");
    }
    case kLock: { // an application's writable lock
        IDirect3DSurface9* s = r[1] % 3 == 0 ? backBuffer() : r[1] % 3 == 1 ? target_ : plain_;
        RECT rect = Rect(r[2], r[3], r[4], r[5], r[6]);
        D3DLOCKED_RECT lr;
        // A null rectangle locks the whole surface. The flags are 0 and not read-only, so the
        // surface must be treated as written even if the caller then writes nothing.
        if (s->LockRect(&lr, r[7] % 3 ? &rect : nullptr, 0) != D3D_OK)
            return "lock refused";
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        UINT bytes = desc.Format == D3DFMT_R5G6B5 ? 2 : 4;
        // Must follow the same r[7] test as the lock above, since pBits points at the corner of
        // the locked rectangle. Using the full width with a partial lock would run past it.
        LONG w = r[7] % 3 ? rect.right - rect.left : kW, h = r[7] % 3 ? rect.bottom - rect.top : kH;
        // Writes some of the locked rows, or (rarely) none of them.
        if (r[8] % 5 != 0)
            for (LONG y = 0; y < h; y += 1 + static_cast<LONG>(r[9] % 3))
                std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 0x40 + (r[10] & 0x3F),
                            static_cast<size_t>(w) * bytes);
        s->UnlockRect();
        return "lock";
    }
    case kColorFill: { // ColorFill
        IDirect3DSurface9* s = r[1] % 2 ? plain_ : ColorSurface(r[2]);
        RECT rect = Rect(r[3], r[4], r[5], r[6], r[7]);
        d->ColorFill(s, r[8] % 3 ? &rect : nullptr, kColors[r[9] % 3]);
        return "ColorFill";
    }
    case kStretchRect: { // StretchRect between colour surfaces, and of the depth-stencil surface
        // Depth surfaces can be copied only whole and unfiltered, hence the null rectangles. Both
        // have the same size and format, and the copy goes in either direction.
        if (r[1] % 4 == 0) {
            bool forth = r[2] % 2;
            d->StretchRect(forth ? depth_ : autoDepth_, nullptr, forth ? autoDepth_ : depth_,
                           nullptr, D3DTEXF_NONE);
            return "StretchRect depth";
        }
        IDirect3DSurface9* src = r[2] % 2 ? plain_ : ColorSurface(r[3]);
        IDirect3DSurface9* dst = ColorSurface(r[4]);
        RECT sr = Rect(r[5], r[6], r[7], r[8], r[9]), dr = Rect(r[10], r[11], r[12], r[13], r[14]);
        d->StretchRect(src, &sr, dst, r[15] % 3 ? &dr : nullptr,
                       r[16] % 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        return "StretchRect";
    }
    case kUpdate: { // UpdateSurface, UpdateTexture, GetRenderTargetData
        if (r[1] % 3 == 0) {
            // Also gives system_ new contents, which a later UpdateSurface copies back into the
            // other surfaces.
            d->GetRenderTargetData(ColorSurface(r[2]), system_);
            return "GetRenderTargetData";
        }
        if (r[1] % 3 == 1) {
            // Locking without a rectangle marks the whole level dirty, so the UpdateTexture that
            // follows copies all of it.
            D3DLOCKED_RECT lr;
            if (systemTexture_->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
                std::memset(lr.pBits, 0x30 + (r[2] & 0x3F), static_cast<size_t>(lr.Pitch) * kH);
                systemTexture_->UnlockRect(0);
            }
            d->UpdateTexture(systemTexture_, targetTexture_);
            return "UpdateTexture";
        }
        RECT sr = Rect(r[2], r[3], r[4], r[5], r[6]);
        // Keeps the copy inside the destination: for a source 10 wide, x is 0 to 38, and 38 + 10
        // is the full 48. The added 1 also keeps the divisor above zero for a full-width source.
        POINT at = {static_cast<LONG>(r[7] % (kW - (sr.right - sr.left) + 1)),
                    static_cast<LONG>(r[8] % (kH - (sr.bottom - sr.top) + 1))};
        d->UpdateSurface(system_, &sr, r[9] % 2 ? plain_ : ColorSurface(r[10]), &at);
        return "UpdateSurface";
    }
    case kPresent: // Present: the back buffer may change storage
        d->Present(nullptr, nullptr, nullptr, nullptr);
        return "Present";
    case kTargets: { // other render targets and depth-stencil surfaces
        d->SetRenderTarget(0, ColorSurface(r[1]));
        // The null entry unbinds the depth-stencil surface, so later clears and draws also run
        // without one.
        IDirect3DSurface9* depths[] = {autoDepth_, depth_, nullptr};
        d->SetDepthStencilSurface(depths[r[2] % 3]);
        return "SetRenderTarget";
    }
    case kReset: {
        // Reset: new back buffer and depth-stencil storage.
        ReleaseDefaultPool();
        // A copy again, since Reset may write to it and a later Reset needs the original request.
        D3DPRESENT_PARAMETERS p = params_;
        EXPECT_EQ(d->Reset(&p), D3D_OK);
        CreateDefaultPool();
        return "Reset";
    }
    case kDepthLock: { // the depth buffer written by a lock, where its format allows
        // Formats that cannot be locked refuse and nothing is written, so this has an effect just
        // with D16_LOCKABLE. That is why a texel counts as 2 bytes below.
        IDirect3DSurface9* ds = r[7] % 2 ? autoDepth_ : depth_;
        D3DLOCKED_RECT lr;
        RECT rect = Rect(r[1], r[2], r[3], r[4], r[5]);
        if (ds->LockRect(&lr, &rect, 0) == D3D_OK) {
            for (LONG y = 0; y < rect.bottom - rect.top; ++y)
                std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, r[6] & 0xFF,
                            static_cast<size_t>(rect.right - rect.left) * 2);
            ds->UnlockRect();
        }
        return "depth lock";
    }
    case kOpCount:
        break;
    }
    return "nothing";
}

void PrintTo(const Config& config, std::ostream* os) {
    *os << config.name;
}

class TrackedDevices : public ::testing::TestWithParam<Config> {
protected:
    // The switch is shared by the whole process and Compare leaves it off, so it is turned on
    // again for the tests that follow, also after a failure.
    void TearDown() override { rb::d3d9::SetContentTrackingEnabled(true); }

    // Runs `next` (the call of each step) in two worlds, the record followed
    // in one and not in the other, and compares every surface after each
    // step.
    template <typename Next>
    void Compare(uint32_t seed, int steps, Next next) {
        // Both live on the stack, so their destructors release the devices when an assertion
        // leaves the function early.
        World tracked(GetParam()), full(GetParam());
        ASSERT_NO_FATAL_FAILURE(tracked.Create());
        ASSERT_NO_FATAL_FAILURE(full.Create());
        std::mt19937 rng(seed);
        std::vector<std::string> history;
        for (int step = 0; step < steps; ++step) {
            Numbers r;
            // All 24 numbers are drawn at each step whatever the call uses, so the sequence for a
            // seed does not shift when an operation starts to use more or fewer of them.
            for (uint32_t& v : r)
                v = rng();
            // Runs once for both worlds and before either call, since `next` may change the
            // numbers.
            Op op = next(step, r);
            // Set around each single call, as the two devices share the switch and take turns.
            rb::d3d9::SetContentTrackingEnabled(true);
            history.push_back(tracked.Apply(op, r));
            rb::d3d9::SetContentTrackingEnabled(false);
            full.Apply(op, r);
            std::vector<std::pair<std::string, size_t>> names;
            // Names are needed from one world alone, because both lay their surfaces out in the
            // same order and with equal sizes.
            std::vector<uint8_t> a = tracked.Snapshot(&names), b = full.Snapshot(nullptr);
            ASSERT_EQ(a.size(), b.size());
            const SnapshotDifference diff = FirstDifference(a, b, names);
            // A position equal to the size means that no byte differs.
            if (diff.byte == a.size())
                continue;
            std::string calls;
            // Starts at the eighth call from the end, so with 10 calls at index 2. The size is
            // tested before subtracting because it is unsigned and would wrap in a short history.
            for (size_t i = history.size() > 8 ? history.size() - 8 : 0; i < history.size(); ++i)
                calls += "\n  " + history[i];
            FAIL() << "seed " << seed << " step " << step << ": the " << diff.part
                   << " differs at byte " << diff.byte << "; the last calls:" << calls;
        }
    }
};

// Any mix of calls.
TEST_P(TrackedDevices, RandomCallsGiveTheSameBytesAsFullFills) {
    // Clears and draws most often, Reset rarely.
    const Op weighted[] = {kClear,   kClear,   kClear,     kClear,       kDraw,   kDraw,
                           kDraw,    kLock,    kColorFill, kStretchRect, kUpdate, kPresent,
                           kPresent, kTargets, kDepthLock, kClear};
    // A fresh pair of devices for each seed, so a failure can be repeated from its seed alone.
    for (uint32_t seed = 0; seed < 12; ++seed)
        ASSERT_NO_FATAL_FAILURE(Compare(seed, 200, [&](int step, const Numbers& r) {
            // Resets at steps 96 and 193, twice in a run of 200, which leaves long stretches for
            // contents to build up in between.
            if (step % 97 == 96)
                return kReset;
            return weighted[r[0] % (sizeof(weighted) / sizeof(weighted[0]))];
        }));
}

// Each call between clears of one value: whatever it wrote the next clear
// must write again.
TEST_P(TrackedDevices, EachWriterBetweenClearsOfOneValue) {
    for (int writer = 0; writer < kOpCount; ++writer) {
        SCOPED_TRACE(kOpNames[writer]);
        for (uint32_t seed = 0; seed < 6; ++seed)
            ASSERT_NO_FATAL_FAILURE(Compare(seed, 60, [&](int step, Numbers& r) {
                // A cycle of five: change targets or present, clear, writer, clear, writer. The
                // clear at position 3 directly follows a writer and repeats the value of the clear
                // before it, which is when a wrongly remembered texel would be skipped.
                switch (step % 5) {
                case 0:
                    return r[1] % 2 ? kTargets : kPresent;
                case 1:
                // These numbers are read back by the clear operation: r[1] = 6 gives parts 7, r[2]
                // = 1 is not a multiple of 4, zeros pick the first colour, depth 1.0 and stencil
                // 0, and r[20] = 2 fails both the viewport and the scissor test. Changing how that
                // operation uses its numbers means changing these too.
                case 3:
                    // Whole clears of every part, of the first value.
                    r[1] = 6; // target, depth and stencil where there is one
                    r[2] = 1; // no rectangles
                    r[17] = r[18] = 0;
                    r[20] = 2; // whole viewport, no scissor
                    return kClear;
                default:
                    return static_cast<Op>(writer);
                }
            }));
    }
}

// A fullscreen frame with the cursor is composed into storage of the
// device's own, which changes place with the shown frame's; a later frame
// without the cursor hands that storage to the back buffer again. It holds
// a composed frame then, so the next clear must write it.
TEST(TrackedCursorFrames, ComposedStorageComingBackIsFilledAgain) {
    // The back buffer's texels after each clear and each Present, hashed.
    auto run = [](std::vector<uint64_t>& hashes) {
        // The assertions need a function returning void, which is why the hashes leave through a
        // parameter.
        HWND window = MakeWindow();
        ASSERT_NE(window, nullptr);
        MSG m;
        // Handles the messages already waiting for the new window before it goes fullscreen. The
        // limit keeps a steady stream of messages from holding the test here.
        for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&m);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DDISPLAYMODE mode{};
        // A fullscreen back buffer must match a display mode, so the adapter's first one is used
        // and no size is assumed.
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = mode.Width;
        p.BackBufferHeight = mode.Height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = FALSE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &p, &device),
                  D3D_OK);
        IDirect3DSurface9* image = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                      &image, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(image->LockRect(&lr, nullptr, 0), D3D_OK);
        // Opaque throughout, so the cursor shows in a frame it is composed into. Rows are stepped
        // by the pitch, which may exceed 32 texels.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                    0xFFFFFF00;
        image->UnlockRect();
        ASSERT_EQ(device->SetCursorProperties(0, 0, image), D3D_OK);
        image->Release();
        device->SetCursorPosition(40, 30, 0);
        IDirect3DSurface9* backBuffer = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        // The surface object is kept for the whole run while Present may change the storage behind
        // it. The hash asks for each row anew, so it reads the storage the back buffer has at that
        // moment.
        rb::d3d9::Surface* bb = rb::d3d9::AsSurface(backBuffer);
        // Mixes in each byte up to the pitch, padding included, and the multiplication makes the
        // order count. Hashes stand in for full copies of display-sized frames.
        auto hash = [&] {
            uint64_t h = 1469598103934665603ull;
            for (UINT y = 0; y < bb->Height(); ++y)
                for (UINT x = 0; x < bb->Pitch(); ++x)
                    h = (h ^ bb->Row(y)[x]) * 1099511628211ull;
            return h;
        };
        // Covers turning the cursor on and off, staying on for two and three frames, and staying
        // off for two, so composed storage has several chances to return to the back buffer.
        const bool cursor[] = {false, true, true, false, false, true, true, true, false, false};
        for (bool on : cursor) {
            device->ShowCursor(on);
            // The same colour on each frame, since a clear to a new colour would write everything
            // and hide a stale record.
            EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
            hashes.push_back(hash());
            EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            hashes.push_back(hash());
        }
        // This reference has to go before the device, or the device's count would not reach zero.
        backBuffer->Release();
        EXPECT_EQ(device->Release(), 0u);
        d3d->Release();
        DestroyWindow(window);
    };
    std::vector<uint64_t> tracked, full;
    // The runs follow one another, each closing its fullscreen device before the next opens one,
    // and differ just in the switch.
    rb::d3d9::SetContentTrackingEnabled(true);
    ASSERT_NO_FATAL_FAILURE(run(tracked));
    rb::d3d9::SetContentTrackingEnabled(false);
    ASSERT_NO_FATAL_FAILURE(run(full));
    // There is no fixture here to turn the switch on again for later tests.
    rb::d3d9::SetContentTrackingEnabled(true);
    ASSERT_EQ(tracked.size(), full.size());
    // Two hashes per frame, the even one after Clear and the odd one after Present: index 5 is
    // frame 2, after Present.
    for (size_t i = 0; i < tracked.size(); ++i)
        EXPECT_EQ(tracked[i], full[i]) << "frame " << i / 2 << (i % 2 ? ", after Present" : "");
}

// Between them the configurations cover 2-byte and 4-byte colour, depth with and without stencil,
// a depth buffer that can be locked, and the three swap effects, which differ in what Present does
// with the back buffer.
INSTANTIATE_TEST_SUITE_P(
    Configs, TrackedDevices,
    ::testing::Values(
        Config{"X8R8G8B8_D16L_discard", D3DFMT_X8R8G8B8, D3DFMT_D16_LOCKABLE,
               D3DSWAPEFFECT_DISCARD},
        Config{"A8R8G8B8_D24S8_flip", D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DSWAPEFFECT_FLIP},
        Config{"X8R8G8B8_D24S8_copy", D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DSWAPEFFECT_COPY},
        Config{"R5G6B5_D16_discard", D3DFMT_R5G6B5, D3DFMT_D16, D3DSWAPEFFECT_DISCARD}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

} // namespace
} // namespace d3d9_test
