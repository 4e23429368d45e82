// The effect runtime: ID3DXEffect over a compiled effect description.
//
// Implements: creation from a file or from memory (messages into an
// ID3DXBuffer), handles (pointers to our parameter/technique/pass records, or
// names), parameter values, techniques, Begin/End saving and restoring the
// device state that a technique's passes change, Pass/BeginPass applying
// states, shaders, constants and textures, statics computed from the parameters
// (worked out again when a parameter they read changes), parameter changes applied at
// once while a pass is applied, OnLostDevice (drops texture parameters that live in
// the default pool, which a device reset cannot keep), OnResetDevice (the
// shaders survive a reset, so it has nothing to do), reference counting.
// Struct members and array elements have handles of their own (GetParameter with a
// parent, GetParameterElement, names such as "light.color" and "lights[1]").
// Effect pools share the parameters declared `shared` among the effects made with them.
// Leaves out: cloning, state managers.
//
// Sections:
//   1. The effect object
//   2. Handles
//   3. Parameter values
//   4. Applying passes
//   5. Begin/End state saving
//   6. Creation
#include "platform/d3dx9/d3dx9_effect.h"

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/effect/effect_compile.h"
#include "platform/d3dx9/effect/include_files.h"
#include "platform/d3dx9/effect/layout.h"
#include "platform/d3dx9/effect/sema.h"
#include "platform/d3dx9/effect/static_values.h"
#include "platform/d3dx9/files/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>

using namespace rbfx;

namespace {

// ---------------------------------------------------------------------------
// 1. The effect object
// ---------------------------------------------------------------------------

struct ParamRecord {
    // Set for parameters, members and elements and null for annotations, where `annotation` is set
    // instead. This is how writable tells them apart.
    const FxParameter* fx = nullptr;
    const FxAnnotation* annotation = nullptr; // annotation handles are read-only
    // The flat components, with ints and bools held as floats too. setFlat keeps them whole for
    // integer types.
    std::vector<float> value;
    // Holds a reference, taken in SetTexture, JoinPool or receiveShared and released on
    // replacement, on a lost device or with the effect.
    IDirect3DBaseTexture9* texture = nullptr;
    std::vector<ParamRecord*> annotations;
    // A struct member or array element is a record of its own whose value is a copy of
    // its components of the top-level parameter's value, from `offset` on.
    ParamRecord* root = nullptr; // the top-level parameter (itself for one)
    size_t offset = 0;
    bool childrenMade = false;
    std::vector<ParamRecord*> children; // members or elements, made when first asked for
};

struct PassRecord {
    // Indices into the description, so that a pass handle finds its FxPass without knowing which
    // technique is current.
    int technique;
    int pass;
    std::vector<ParamRecord*> annotations;
};

struct TechniqueRecord {
    // Points into desc_, which the effect owns and keeps for its whole life.
    const FxTechnique* fx;
    std::vector<PassRecord*> passes;
    std::vector<ParamRecord*> annotations;
};

// A state Begin saved; End puts it back.
struct SavedState {
    StateKind kind;
    DWORD id;
    DWORD index;
    // The state's value, or for shader constants the number of registers saved, which restoreFixed
    // reads back.
    DWORD value = 0;
    bool valid = true;       // false: there was nothing to save (a light never set)
    std::vector<float> data; // clip planes and shader constants (ints and bools as numbers)
    D3DLIGHT9 light{};
    D3DMATERIAL9 material{};
    // The Get calls of the device hand over a reference with each of these objects. End releases
    // it after putting the object back, and the destructor does so if End was not reached.
    IDirect3DBaseTexture9* texture = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    // An index and not a pointer, because savedMatrices_ may move its contents as it grows.
    uint32_t matrix = 0; // Transform: index into the saved matrices
};

// What a compiled shader reads, resolved once when the effect is created:
// each constant binding with its parameter and the register component of
// every flat value, and each sampler with its parameter and device stage.
struct ConstantUpload {
    // Index into params_, or -1 for a computed static.
    int param;
    DWORD first;
    UINT count;
    std::vector<uint32_t> dest; // flat component i -> float index in the upload
    int computed = -1;          // a computed static (index into EffectDesc::statics), param -1
};

struct ShaderUse {
    bool pixel = false;
    std::vector<ConstantUpload> constants;
    std::vector<std::pair<int, DWORD>> samplers; // sampler parameter, stage
};

// A state that Begin saves, in the order the technique's passes name it.
struct TouchedState {
    StateKind kind;
    DWORD id;
    DWORD index;
    // The largest count that the technique's passes use from this index, so one save covers them
    // all.
    UINT count = 0; // shader constants: the registers the passes set from `index` on
};

UINT constantRegisters(const FxState& s, size_t values);

// A handle that is the address of one of the effect's records.
enum class HandleKind : uint8_t { Param, Annotation, Technique, Pass };
struct HandleEntry {
    // Sort key of Effect::handles_, which is searched by halving.
    uintptr_t address;
    // Checked before `record` is cast, so a technique's handle passed where a parameter is
    // expected gives null and not a wrong cast.
    HandleKind kind;
    void* record;
};

class Effect;

// The values of the parameters declared `shared` in the effects made with one pool: a
// value set in one of them is set in every other that declares a shared parameter of the
// same name and size. The pool keeps the last value (and a reference to a texture).
struct EffectPool final : public ID3DXEffectPool {
    struct Shared {
        std::vector<float> value;
        IDirect3DBaseTexture9* texture = nullptr;
    };
    ULONG refs = 1;
    std::map<std::string, Shared> values;
    // Plain pointers without references. An effect adds itself in JoinPool and removes itself in
    // its destructor; it holds a reference to the pool in between, so the pool outlives its
    // members.
    std::vector<Effect*> members;

    ~EffectPool() {
        // The pool has references of its own to the textures, apart from those that the effects
        // hold.
        for (auto& [name, v] : values)
            if (v.texture)
                v.texture->Release();
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    void publish(const std::string& name, const std::vector<float>& value,
                 IDirect3DBaseTexture9* texture, bool isTexture, Effect* from);
};

class Effect final : public ID3DXEffect {
public:
    // Takes a reference to the device, since the destructor and every applied state need it. The
    // object is not usable until Init has succeeded: there are no parameters, techniques or
    // handles before that.
    Effect(IDirect3DDevice9* device, std::unique_ptr<EffectDesc> desc)
        : device_(device), desc_(std::move(desc)) {
        device_->AddRef();
    }
    HRESULT Init();

    ULONG AddRef() override { return ++refs_; }
    // Reference counts are plain integers, so AddRef and Release need outside ordering when
    // several threads share an effect.
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) override;
    HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* pDesc) override;
    HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* pDesc) override;
    HRESULT GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* pDesc) override;
    D3DXHANDLE GetParameter(D3DXHANDLE hParent, UINT Index) override;
    D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, LPCSTR pName) override;
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, LPCSTR pSemantic) override;
    D3DXHANDLE GetParameterElement(D3DXHANDLE hParameter, UINT Index) override;
    D3DXHANDLE GetTechnique(UINT Index) override;
    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override;
    D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT Index) override;
    D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) override;
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) override;

    HRESULT SetValue(D3DXHANDLE h, LPCVOID pData, UINT Bytes) override;
    HRESULT GetValue(D3DXHANDLE h, LPVOID pData, UINT Bytes) override;
    HRESULT SetBool(D3DXHANDLE h, BOOL b) override { return setScalar(h, b ? 1.0f : 0.0f, true); }
    HRESULT GetBool(D3DXHANDLE h, BOOL* pb) override;
    HRESULT SetInt(D3DXHANDLE h, INT n) override { return setScalar(h, float(n), true); }
    HRESULT GetInt(D3DXHANDLE h, INT* pn) override;
    HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override { return setScalar(h, f, false); }
    HRESULT GetFloat(D3DXHANDLE h, FLOAT* pf) override;
    HRESULT SetFloatArray(D3DXHANDLE h, const FLOAT* pf, UINT Count) override;
    HRESULT GetFloatArray(D3DXHANDLE h, FLOAT* pf, UINT Count) override;
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* pVector) override;
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* pVector) override;
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* pMatrix) override;
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* pMatrix) override;
    HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* pMatrix) override;
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** ppTexture) override;

    HRESULT SetTechnique(D3DXHANDLE h) override;
    D3DXHANDLE GetCurrentTechnique() override;
    HRESULT ValidateTechnique(D3DXHANDLE h) override {
        return technique(h) ? S_OK : D3DERR_INVALIDCALL;
    }
    HRESULT Begin(UINT* pPasses, DWORD Flags) override;
    HRESULT Pass(UINT iPass) override;
    HRESULT BeginPass(UINT iPass) override;
    HRESULT CommitChanges() override { return S_OK; } // changes are applied at once
    HRESULT EndPass() override;
    HRESULT End() override;

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        // The caller receives a reference of its own and has to release it.
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        device_->AddRef();
        *ppDevice = device_;
        return S_OK;
    }
    HRESULT OnLostDevice() override;
    HRESULT OnResetDevice() override { return S_OK; }

    void JoinPool(EffectPool* pool);
    // A shared parameter's new value from another effect of the pool.
    void receiveShared(const std::string& name, const std::vector<float>& value,
                       IDirect3DBaseTexture9* texture, bool isTexture);

private:
    // Private, so that an effect ends through Release and cannot be deleted directly or placed on
    // the stack.
    ~Effect() override;

    ParamRecord* param(D3DXHANDLE h);
    // Annotations have no fx and come out as null here. The setters can therefore use p->fx
    // without a further test.
    ParamRecord* writable(D3DXHANDLE h) {
        ParamRecord* p = param(h);
        return p && p->fx ? p : nullptr;
    }
    const std::vector<ParamRecord*>& children(ParamRecord* p);
    ParamRecord* member(ParamRecord* parent, std::string_view name);
    ParamRecord* byPath(std::string_view path);
    TechniqueRecord* technique(D3DXHANDLE h);
    PassRecord* passRecord(D3DXHANDLE h);
    // Valid only for records inside params_. A member or element lives in memberStore_, so callers
    // must pass its root.
    int paramIndex(const ParamRecord* p) const { return int(p - params_.data()); }
    HRESULT setScalar(D3DXHANDLE h, float v, bool integer);
    HRESULT setFlat(ParamRecord* p, const float* v, size_t n);
    void changed(ParamRecord* p);
    std::vector<ParamRecord*> annotationRecords(const std::vector<FxAnnotation>& list);

    void applyState(const FxState& s);
    void applyFixedState(const FxState& s);
    const std::vector<float>& vectorValue(const FxState& s);
    void applySampler(const FxParameter& sampler, DWORD stage);
    void applyShader(int shader);
    void uploadConstants(const ShaderUse& use, int onlyParam);
    void uploadComputed(const ShaderUse& use, const ConstantUpload& c, const ComputedStatic& s);
    DWORD stateValue(const FxState& s);
    void prepareShaderUses();
    void prepareTouched();
    void prepareHandles();
    const HandleEntry* handleEntry(D3DXHANDLE h) const;
    void save(const TouchedState& t);
    void restoreFixed(const SavedState& s);

    ULONG refs_ = 1;
    IDirect3DDevice9* device_;
    std::unique_ptr<EffectDesc> desc_;
    // Sized once in Init and never resized afterwards, because handles, root pointers and handles_
    // contain the addresses of its elements.
    std::vector<ParamRecord> params_;
    // Deques are used where records are appended one at a time and pointed to: growing at the end
    // does not move the existing elements.
    std::deque<ParamRecord> annotationStore_;
    std::deque<ParamRecord> memberStore_; // struct members and array elements
    std::deque<FxParameter> memberFx_;
    std::vector<TechniqueRecord> techniques_;
    std::deque<PassRecord> passes_;
    std::vector<IUnknown*> shaderObjects_; // per compiled shader (vertex or pixel)
    // Index of the technique that Begin, Pass and changed work on. SetTechnique refuses to alter
    // it between Begin and End, so saved states and applied passes belong to the same technique.
    int current_ = 0;
    bool begun_ = false;
    // The pass whose states are on the device, or -1. While it is set, changed sends new parameter
    // values to the device.
    int activePass_ = -1;
    // Filled by Begin in the order of touched_ and emptied by End; stays empty when Begin was told
    // not to save.
    std::vector<SavedState> saved_;
    std::vector<D3DMATRIX> savedMatrices_;
    // Resolved at creation (they depend only on the compiled description):
    std::vector<ShaderUse> shaderUses_;                          // per compiled shader
    std::vector<std::vector<TouchedState>> touched_;             // per technique
    std::vector<HandleEntry> handles_;                           // sorted by address
    // The keys are views of the names inside desc_, so the parameter list there must stay as it is
    // after Init.
    std::unordered_map<std::string_view, int> paramByName_;      // the first parameter of a name
    // Scratch space for uploadConstants and uploadComputed, kept to reuse its memory. Its contents
    // mean nothing between uploads.
    std::vector<float> upload_;                                  // constants being uploaded
    EffectPool* pool_ = nullptr;                                 // shares the `shared` parameters
    std::unique_ptr<rb::shader::Interpreter> staticInterpreter_; // computes static values
};

Effect::~Effect() {
    if (pool_) {
        // Leaving the member list comes before Release, which may delete the pool, and stops later
        // publish calls from reaching a dead effect.
        pool_->members.erase(std::find(pool_->members.begin(), pool_->members.end(), this));
        pool_->Release();
    }
    for (ParamRecord& p : params_)
        if (p.texture)
            p.texture->Release();
    // Non-empty only if the effect goes away between Begin and End. The references are dropped,
    // but the states are not put back on the device.
    for (SavedState& s : saved_) {
        if (s.texture)
            s.texture->Release();
        if (s.vs)
            s.vs->Release();
        if (s.ps)
            s.ps->Release();
    }
    for (IUnknown* o : shaderObjects_)
        if (o)
            o->Release();
    device_->Release();
}

static void refreshChildren(ParamRecord* p);

static bool isShared(const ParamRecord& p) {
    // Members and elements carry their parameter's declaration, so this holds for them too.
    // Publishing is nevertheless done with the root, as the pool stores whole parameters.
    return p.fx && p.fx->decl && (p.fx->decl->qualifiers & kShared);
}

// The effect's shared parameters take the pool's values where the pool has one of their
// name and size, and give the pool theirs where it has none.
void Effect::JoinPool(EffectPool* pool) {
    pool_ = pool;
    pool_->AddRef();
    pool_->members.push_back(this);
    for (ParamRecord& p : params_) {
        if (!isShared(p))
            continue;
        auto it = pool_->values.find(p.fx->name);
        // The first effect to bring a name supplies its starting value. At creation, where this is
        // called, no texture has been set yet, so the value alone is enough.
        if (it == pool_->values.end()) {
            EffectPool::Shared& v = pool_->values[p.fx->name];
            v.value = p.value;
            continue;
        }
        // The same name with a different number of components is left alone: this effect keeps its
        // own value.
        if (it->second.value.size() != p.value.size())
            continue;
        // Called right after Init, before any member record was made or any pass applied, so
        // neither refreshChildren nor changed is needed here.
        p.value = it->second.value;
        if (it->second.texture) {
            it->second.texture->AddRef();
            p.texture = it->second.texture;
        }
    }
}

void EffectPool::publish(const std::string& name, const std::vector<float>& value,
                         IDirect3DBaseTexture9* texture, bool isTexture, Effect* from) {
    // Creates the entry if the name is new, then passes the value on to the other members.
    // Receivers do not publish again, so one set does not travel round in circles.
    Shared& v = values[name];
    v.value = value;
    // Numeric sets arrive with isTexture false and leave the stored texture alone; a null texture
    // with isTexture true clears it. The new reference is taken before the old one is released, in
    // case both are the same texture.
    if (isTexture) {
        if (texture)
            texture->AddRef();
        if (v.texture)
            v.texture->Release();
        v.texture = texture;
    }
    for (Effect* e : members)
        if (e != from)
            e->receiveShared(name, value, texture, isTexture);
}

void Effect::receiveShared(const std::string& name, const std::vector<float>& value,
                           IDirect3DBaseTexture9* texture, bool isTexture) {
    auto it = paramByName_.find(name);
    if (it == paramByName_.end())
        return;
    ParamRecord& p = params_[it->second];
    // The pool keys values by name alone, so each effect checks for itself that its parameter is
    // shared and has as many components as the value.
    if (!isShared(p) || p.value.size() != value.size())
        return;
    p.value = value;
    if (isTexture && p.fx->type->isTexture()) {
        if (texture)
            texture->AddRef();
        if (p.texture)
            p.texture->Release();
        p.texture = texture;
    }
    // Member records hold copies, so they are refreshed before changed sends the value to a pass
    // that may be applied in this effect.
    refreshChildren(&p);
    changed(&p);
}

// Makes one record per annotation, pointing into the description. The records live in
// annotationStore_, a deque, so the pointers returned stay valid as more are added.
std::vector<ParamRecord*> Effect::annotationRecords(const std::vector<FxAnnotation>& list) {
    std::vector<ParamRecord*> out;
    for (const FxAnnotation& a : list) {
        annotationStore_.push_back(ParamRecord{});
        ParamRecord& r = annotationStore_.back();
        r.annotation = &a;
        r.value = a.value;
        out.push_back(&r);
    }
    return out;
}

HRESULT Effect::Init() {
    // Device shaders are made in the order of desc_->shaders, so a pass's shader number also
    // indexes shaderObjects_. On a failure the objects made so far stay in the list, and the
    // destructor releases them.
    for (const CompiledShader& cs : desc_->shaders) {
        IUnknown* obj = nullptr;
        HRESULT hr;
        if (cs.pixel) {
            IDirect3DPixelShader9* ps = nullptr;
            hr = device_->CreatePixelShader(reinterpret_cast<const DWORD*>(cs.tokens.data()), &ps);
            obj = ps;
        } else {
            IDirect3DVertexShader9* vs = nullptr;
            hr = device_->CreateVertexShader(reinterpret_cast<const DWORD*>(cs.tokens.data()), &vs);
            obj = vs;
        }
        if (FAILED(hr))
            return hr;
        shaderObjects_.push_back(obj);
    }
    // Full size at once: the root pointers set below are addresses inside this vector.
    params_.resize(desc_->params.size());
    for (size_t i = 0; i < params_.size(); i++) {
        params_[i].fx = &desc_->params[i];
        params_[i].root = &params_[i];
        params_[i].value = desc_->params[i].value;
        params_[i].annotations = annotationRecords(desc_->params[i].annotations);
    }
    for (size_t t = 0; t < desc_->techniques.size(); t++) {
        TechniqueRecord r{
            &desc_->techniques[t], {}, annotationRecords(desc_->techniques[t].annotations)};
        for (size_t p = 0; p < r.fx->passes.size(); p++) {
            passes_.push_back(
                PassRecord{int(t), int(p), annotationRecords(r.fx->passes[p].annotations)});
            // A PassRecord may be pointed to at once because passes_ is a deque. TechniqueRecords
            // are still being moved while techniques_ grows, so their addresses are first taken in
            // prepareHandles.
            r.passes.push_back(&passes_.back());
        }
        techniques_.push_back(r);
    }
    // emplace does not replace an existing key, so of several parameters with one name the first
    // is found.
    for (size_t i = 0; i < desc_->params.size(); i++)
        paramByName_.emplace(desc_->params[i].name, int(i));
    // The order matters: prepareTouched reads the sampler lists that prepareShaderUses builds, and
    // prepareHandles needs all records in their final places.
    prepareShaderUses();
    prepareTouched();
    prepareHandles();
    return S_OK;
}

void Effect::prepareShaderUses() {
    shaderUses_.resize(desc_->shaders.size());
    for (size_t sh = 0; sh < desc_->shaders.size(); sh++) {
        const CompiledShader& cs = desc_->shaders[sh];
        ShaderUse& use = shaderUses_[sh];
        use.pixel = cs.pixel;
        for (const ConstantBinding& b : cs.constants) {
            // Computed statics have no parameter and no slot list; uploadComputed works out their
            // registers when they are uploaded.
            if (b.computed >= 0) {
                use.constants.push_back(ConstantUpload{-1, b.first, b.count, {}, b.computed});
                continue;
            }
            int idx = desc_->findParam(b.param->name);
            if (idx < 0)
                continue;
            std::vector<Slot> slots;
            // Lays the type out with the packing the compiler chose for this binding, so row-major
            // and column-major matrices need no separate upload code.
            layoutSlots(b.param->type, b.rowMajor, 0, slots);
            ConstantUpload up{idx, b.first, b.count, {}};
            up.dest.reserve(slots.size());
            // Turns register and component into an index in a flat float array: register 2,
            // component 1 goes to 2 * 4 + 1 = 9. Registers count from the start of the binding,
            // not from c0.
            for (const Slot& sl : slots)
                up.dest.push_back(uint32_t(sl.reg) * 4 + sl.comp);
            use.constants.push_back(std::move(up));
        }
        for (const SamplerUse& u : cs.samplers) {
            int sp = desc_->findParam(u.sampler->name);
            // Direct3D 9 numbers vertex texture samplers from D3DVERTEXTEXTURESAMPLER0, apart from
            // the pixel stages. Slot 1 of a vertex shader is therefore stage
            // D3DVERTEXTEXTURESAMPLER0 + 1, while slot 1 of a pixel shader is stage 1.
            if (sp >= 0)
                use.samplers.emplace_back(sp,
                                          cs.pixel ? u.slot : D3DVERTEXTEXTURESAMPLER0 + u.slot);
        }
    }
}

// The states a technique's passes change, each once, in the order the
// passes name them: Begin saves these and End restores them in reverse.
void Effect::prepareTouched() {
    touched_.resize(techniques_.size());
    for (size_t ti = 0; ti < techniques_.size(); ti++) {
        std::vector<TouchedState>& list = touched_[ti];
        // Adds a state unless it is listed already. For shader constants from the same index the
        // larger count wins: if one pass sets 2 registers from c10 and another 4, the single entry
        // covers 4.
        auto touch = [&](StateKind kind, DWORD id, DWORD index, UINT count = 0) {
            for (TouchedState& t : list)
                if (t.kind == kind && t.id == id && t.index == index) {
                    t.count = std::max(t.count, count);
                    return;
                }
            list.push_back(TouchedState{kind, id, index, count});
        };
        // A sampler object stands for several device states, so its sampler states and its texture
        // are listed one by one. This mirrors what applySampler sets.
        auto samplerStates = [&](const FxParameter& sp, DWORD stage) {
            for (const FxState& st : sp.samplerStates)
                touch(StateKind::Sampler, st.id, stage);
            if (sp.textureParam >= 0)
                touch(StateKind::Texture, 0, stage);
        };
        for (const FxPass& p : techniques_[ti].fx->passes) {
            for (const FxState& s : p.states) {
                if (s.kind == StateKind::SamplerObject) {
                    if (s.param >= 0)
                        samplerStates(desc_->params[s.param], s.index);
                    continue;
                }
                switch (s.kind) {
                case StateKind::Texture:
                case StateKind::Light: // the whole light, the whole material
                case StateKind::Material:
                    // Lights and the material are read and written as a whole, so all their fields
                    // fall under id 0. Two states that set different fields of light 0 make one
                    // entry.
                    touch(s.kind, 0, s.kind == StateKind::Material ? 0 : s.index);
                    break;
                case StateKind::VertexConstant:
                case StateKind::PixelConstant: {
                    // ints and bools are saved in their own register files
                    DWORD file = s.id == kConstantI   ? kConstantI
                                 : s.id == kConstantB ? kConstantB
                                                      : kConstantF;
                    // The count comes from the parameter's size or the literal's, which do not
                    // change after creation, so it can be fixed here.
                    touch(s.kind, file, s.index, constantRegisters(s, vectorValue(s).size()));
                    break;
                }
                default:
                    touch(s.kind, s.id, s.index);
                    break;
                }
            }
            // -2 means that the pass does not mention this shader and leaves the device's alone.
            // -1 sets a null shader, which still has to be saved and restored.
            if (p.vertexShader != -2)
                touch(StateKind::VertexShader, 0, 0);
            if (p.pixelShader != -2)
                touch(StateKind::PixelShader, 0, 0);
            // Samplers used by the shaders are set by applyShader although no pass state names
            // them, so they have to be listed as well.
            for (int sh : {p.vertexShader, p.pixelShader}) {
                if (sh < 0)
                    continue;
                for (const auto& [sp, stage] : shaderUses_[sh].samplers)
                    samplerStates(desc_->params[sp], stage);
            }
        }
    }
}

void Effect::prepareHandles() {
    // Stores the address both as a number to sort by and as a pointer to cast back, together with
    // its kind.
    auto add = [this](const void* record, HandleKind kind) {
        handles_.push_back(
            HandleEntry{reinterpret_cast<uintptr_t>(record), kind, const_cast<void*>(record)});
    };
    for (ParamRecord& p : params_)
        add(&p, HandleKind::Param);
    for (ParamRecord& a : annotationStore_)
        add(&a, HandleKind::Annotation);
    for (TechniqueRecord& t : techniques_)
        add(&t, HandleKind::Technique);
    for (PassRecord& p : passes_)
        add(&p, HandleKind::Pass);
    // handleEntry needs ascending order. Records that children makes later are inserted at their
    // sorted place.
    std::sort(handles_.begin(), handles_.end(),
              [](const HandleEntry& a, const HandleEntry& b) { return a.address < b.address; });
}

// ---------------------------------------------------------------------------
// 2. Handles
// ---------------------------------------------------------------------------

// The record whose address the handle is, or null for any other handle.
const HandleEntry* Effect::handleEntry(D3DXHANDLE h) const {
    const uintptr_t address = reinterpret_cast<uintptr_t>(h);
    auto it = std::lower_bound(handles_.begin(), handles_.end(), address,
                               [](const HandleEntry& e, uintptr_t a) { return e.address < a; });
    return it != handles_.end() && it->address == address ? &*it : nullptr;
}

ParamRecord* Effect::param(D3DXHANDLE h) {
    if (!h)
        return nullptr;
    // Addresses are tried before names. A handle that matches a record of another kind gives null
    // at once and is not read as text; one that matches no record is read as a null-terminated
    // name.
    if (const HandleEntry* e = handleEntry(h))
        return e->kind == HandleKind::Param || e->kind == HandleKind::Annotation
                   ? static_cast<ParamRecord*>(e->record)
                   : nullptr;
    // A handle may also be the parameter's name, or the path of a member or element.
    return byPath(std::string_view(h));
}

TechniqueRecord* Effect::technique(D3DXHANDLE h) {
    if (!h)
        return nullptr;
    // The same rule as in param: address first, then the technique's name.
    if (const HandleEntry* e = handleEntry(h))
        return e->kind == HandleKind::Technique ? static_cast<TechniqueRecord*>(e->record)
                                                : nullptr;
    for (TechniqueRecord& t : techniques_)
        if (t.fx->name == h)
            return &t;
    return nullptr;
}

PassRecord* Effect::passRecord(D3DXHANDLE h) {
    if (!h)
        return nullptr;
    // Passes are found by address only, because a pass name alone would not say which technique it
    // belongs to.
    const HandleEntry* e = handleEntry(h);
    return e && e->kind == HandleKind::Pass ? static_cast<PassRecord*>(e->record) : nullptr;
}

HRESULT Effect::GetDesc(D3DXEFFECT_DESC* d) {
    if (!d)
        return D3DERR_INVALIDCALL;
    d->Creator = "Radiance Baker effect compiler";
    d->Parameters = UINT(params_.size());
    d->Techniques = UINT(techniques_.size());
    d->Functions = 0;
    // Adds 1 for each function item of the program and 0 for the others.
    for (const TopLevel& item : desc_->program.items)
        d->Functions += item.kind == TopLevel::Func;
    return S_OK;
}

static D3DXPARAMETER_TYPE parameterType(const Type* t) {
    // Steps through nested arrays to the element type, since the description reports an array's
    // type as that of its elements.
    while (t->shape == Shape::Array)
        t = t->elem;
    switch (t->base) {
    case Base::Void:
        return D3DXPT_VOID;
    case Base::Bool:
        return D3DXPT_BOOL;
    case Base::Int:
    case Base::Uint:
        return D3DXPT_INT;
    case Base::Float:
        return D3DXPT_FLOAT;
    case Base::String:
        return D3DXPT_STRING;
    // Untyped textures and samplers, whose dimension matches none of the four, fall through to the
    // general type.
    case Base::Texture:
        return t->dim == SamplerDim::Dim1D   ? D3DXPT_TEXTURE1D
               : t->dim == SamplerDim::Dim2D ? D3DXPT_TEXTURE2D
               : t->dim == SamplerDim::Dim3D ? D3DXPT_TEXTURE3D
               : t->dim == SamplerDim::Cube  ? D3DXPT_TEXTURECUBE
                                             : D3DXPT_TEXTURE;
    case Base::Sampler:
        return t->dim == SamplerDim::Dim1D   ? D3DXPT_SAMPLER1D
               : t->dim == SamplerDim::Dim2D ? D3DXPT_SAMPLER2D
               : t->dim == SamplerDim::Dim3D ? D3DXPT_SAMPLER3D
               : t->dim == SamplerDim::Cube  ? D3DXPT_SAMPLERCUBE
                                             : D3DXPT_SAMPLER;
    case Base::Struct:
        return D3DXPT_VOID;
    case Base::VertexShader:
        return D3DXPT_VERTEXSHADER;
    case Base::PixelShader:
        return D3DXPT_PIXELSHADER;
    }
    return D3DXPT_VOID;
}

HRESULT Effect::GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) {
    ParamRecord* p = param(h);
    if (!p || !d)
        return D3DERR_INVALIDCALL;
    // An annotation's handle is accepted here as well, so each use of fx below has an annotation
    // counterpart or a default.
    const Type* t = p->fx ? p->fx->type : p->annotation->type;
    memset(d, 0, sizeof(*d));
    d->Name = p->fx ? p->fx->name.c_str() : p->annotation->name.c_str();
    d->Semantic = p->fx && !p->fx->semantic.empty() ? p->fx->semantic.c_str() : nullptr;
    // Class, rows, columns and members describe one element, while Bytes covers the whole value:
    // float4 x[3] reports 1 row, 4 columns, 3 elements and 48 bytes.
    const Type* e = t;
    if (t->shape == Shape::Array) {
        d->Elements = t->arraySize;
        e = t->elem;
    }
    d->Type = parameterType(t);
    d->Class = e->isScalar()   ? D3DXPC_SCALAR
               : e->isVector() ? D3DXPC_VECTOR
               : e->isMatrix()
                   ? (p->fx && p->fx->rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS)
               : e->shape == Shape::Struct ? D3DXPC_STRUCT
                                           : D3DXPC_OBJECT;
    d->Rows = e->isNumeric() ? e->rows : 0;
    d->Columns = e->isNumeric() ? e->cols : 0;
    d->Annotations = UINT(p->annotations.size());
    d->StructMembers = e->shape == Shape::Struct ? UINT(e->decl->fields.size()) : 0;
    d->Bytes = UINT(p->value.size() * 4);
    return S_OK;
}

HRESULT Effect::GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) {
    TechniqueRecord* t = technique(h);
    if (!t || !d)
        return D3DERR_INVALIDCALL;
    d->Name = t->fx->name.c_str();
    d->Passes = UINT(t->passes.size());
    d->Annotations = UINT(t->annotations.size());
    return S_OK;
}

HRESULT Effect::GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) {
    PassRecord* p = passRecord(h);
    if (!p || !d)
        return D3DERR_INVALIDCALL;
    // Goes through the pass's own technique number, so the handle works whichever technique is
    // current.
    const FxPass& fp = desc_->techniques[p->technique].passes[p->pass];
    d->Name = fp.name.c_str();
    d->Annotations = UINT(p->annotations.size());
    // Points at the tokens held in the description: they are not copied and last as long as the
    // effect. -1 and -2 both give null.
    d->pVertexShaderFunction =
        fp.vertexShader >= 0
            ? reinterpret_cast<const DWORD*>(desc_->shaders[fp.vertexShader].tokens.data())
            : nullptr;
    d->pPixelShaderFunction =
        fp.pixelShader >= 0
            ? reinterpret_cast<const DWORD*>(desc_->shaders[fp.pixelShader].tokens.data())
            : nullptr;
    return S_OK;
}

// The members of a struct parameter or the elements of an array, each a record with
// its own handle.
const std::vector<ParamRecord*>& Effect::children(ParamRecord* p) {
    // Annotations have no fx and therefore no children; their list stays empty.
    if (p->childrenMade || !p->fx)
        return p->children;
    // Records are made once and kept, so asking again returns the same handles.
    p->childrenMade = true;
    const Type* t = p->fx->type;
    // The FxParameter made for a child takes declaration and packing from its parent. Both stores
    // are deques, so the addresses kept in r.fx, p->children and handles_ survive later additions.
    auto add = [&](std::string name, std::string semantic, const Type* type, size_t offset) {
        FxParameter& fx = memberFx_.emplace_back();
        fx.name = std::move(name);
        fx.semantic = std::move(semantic);
        fx.decl = p->fx->decl;
        fx.type = type;
        fx.rowMajor = p->fx->rowMajor;
        ParamRecord& r = memberStore_.emplace_back();
        r.fx = &fx;
        r.root = p->root;
        // Offsets add up from the root. With elements of float4 color and float3 dir, 7 components
        // each, lights[1] starts at 7 and lights[1].dir at 7 + 4 = 11.
        r.offset = p->offset + offset;
        r.value.assign(p->value.begin() + offset, p->value.begin() + offset + flatCount(type));
        p->children.push_back(&r);
        const uintptr_t address = reinterpret_cast<uintptr_t>(&r);
        // Inserting at the lower bound keeps handles_ sorted, which lets handleEntry find the new
        // record straight away.
        auto at = std::lower_bound(handles_.begin(), handles_.end(), address,
                                   [](const HandleEntry& e, uintptr_t a) { return e.address < a; });
        handles_.insert(at, HandleEntry{address, HandleKind::Param, &r});
    };
    if (t->shape == Shape::Struct) {
        size_t offset = 0;
        for (const StructField& f : t->decl->fields) {
            if (!f.type->isObject())
                add(f.name, f.semantic, f.type, offset);
            // Object fields get no record, but the offset still moves by their flat count, so that
            // the fields after them point at their own components.
            offset += flatCount(f.type);
        }
    } else if (t->shape == Shape::Array && !t->elem->isObject()) {
        const size_t n = flatCount(t->elem);
        // Elements share the array's name and semantic; the index shows only in their offset, i
        // times the element size.
        for (int i = 0; i < t->arraySize; i++)
            add(p->fx->name, p->fx->semantic, t->elem, size_t(i) * n);
    }
    return p->children;
}

ParamRecord* Effect::member(ParamRecord* parent, std::string_view name) {
    // Null for a missing parent, an annotation or anything but a struct, so callers can pass the
    // result of param unchecked.
    if (!parent || !parent->fx || parent->fx->type->shape != Shape::Struct)
        return nullptr;
    for (ParamRecord* c : children(parent))
        if (c->fx->name == name)
            return c;
    return nullptr;
}

// "light.color", "lights[2].dir": a parameter, then members and elements.
ParamRecord* Effect::byPath(std::string_view path) {
    // `end` is the position of the separator being handled. For "lights[2].dir" it is 6; the
    // bracket closes at 8 and gives index 2, `end` moves to 9, and the member name is read from 10
    // on.
    size_t end = path.find_first_of(".[");
    auto it = paramByName_.find(path.substr(0, end));
    ParamRecord* p = it != paramByName_.end() ? &params_[it->second] : nullptr;
    while (p && end != std::string_view::npos) {
        if (path[end] == '.') {
            size_t next = path.find_first_of(".[", end + 1);
            p = member(p,
                       path.substr(end + 1, next == std::string_view::npos ? std::string_view::npos
                                                                           : next - end - 1));
            end = next;
            continue;
        }
        size_t close = path.find(']', end);
        // A missing bracket and empty brackets are both refused.
        if (close == std::string_view::npos || close == end + 1)
            return nullptr;
        UINT index = 0;
        for (size_t i = end + 1; i < close; i++) {
            // The bound is tested before each further digit, so the largest value reached is 65536
            // * 10 + 9 = 655369 and the multiplication cannot overflow.
            if (path[i] < '0' || path[i] > '9' || index > 65536)
                return nullptr;
            index = index * 10 + UINT(path[i] - '0');
        }
        // The record's address serves as its handle. This works for elements too, because children
        // enters them in handles_. An index past the end gives null, which param passes on and
        // which ends the loop.
        p = param(GetParameterElement(reinterpret_cast<D3DXHANDLE>(p), index));
        end = close + 1 < path.size() ? close + 1 : std::string_view::npos;
        // After a closing bracket only another separator may follow, so "lights[1]x" names
        // nothing.
        if (end != std::string_view::npos && path[end] != '.' && path[end] != '[')
            return nullptr;
    }
    return p;
}

D3DXHANDLE Effect::GetParameter(D3DXHANDLE hParent, UINT Index) {
    if (hParent) {
        ParamRecord* p = param(hParent);
        // With a parent, the index counts the member records of a struct. Array elements have a
        // function of their own, GetParameterElement.
        if (!p || !p->fx || p->fx->type->shape != Shape::Struct)
            return nullptr;
        const std::vector<ParamRecord*>& members = children(p);
        return Index < members.size() ? reinterpret_cast<D3DXHANDLE>(members[Index]) : nullptr;
    }
    if (Index >= params_.size())
        return nullptr;
    return reinterpret_cast<D3DXHANDLE>(&params_[Index]);
}

D3DXHANDLE Effect::GetParameterElement(D3DXHANDLE hParameter, UINT Index) {
    ParamRecord* p = param(hParameter);
    if (!p || !p->fx || p->fx->type->shape != Shape::Array)
        return nullptr;
    const std::vector<ParamRecord*>& elements = children(p);
    return Index < elements.size() ? reinterpret_cast<D3DXHANDLE>(elements[Index]) : nullptr;
}

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE hParent, LPCSTR pName) {
    if (!pName)
        return nullptr;
    if (hParent)
        return reinterpret_cast<D3DXHANDLE>(member(param(hParent), pName));
    return reinterpret_cast<D3DXHANDLE>(byPath(pName));
}

D3DXHANDLE Effect::GetParameterBySemantic(D3DXHANDLE hParent, LPCSTR pSemantic) {
    if (!pSemantic)
        return nullptr;
    if (hParent) {
        ParamRecord* p = param(hParent);
        if (!p || !p->fx || p->fx->type->shape != Shape::Struct)
            return nullptr;
        // Semantics are compared without regard to case, unlike names.
        for (ParamRecord* c : children(p))
            if (strcasecmp(c->fx->semantic.c_str(), pSemantic) == 0)
                return reinterpret_cast<D3DXHANDLE>(c);
        return nullptr;
    }
    for (ParamRecord& p : params_)
        if (strcasecmp(p.fx->semantic.c_str(), pSemantic) == 0)
            return reinterpret_cast<D3DXHANDLE>(&p);
    return nullptr;
}

D3DXHANDLE Effect::GetTechnique(UINT Index) {
    return Index < techniques_.size() ? reinterpret_cast<D3DXHANDLE>(&techniques_[Index]) : nullptr;
}

D3DXHANDLE Effect::GetTechniqueByName(LPCSTR pName) {
    if (!pName)
        return nullptr;
    for (TechniqueRecord& t : techniques_)
        if (t.fx->name == pName)
            return reinterpret_cast<D3DXHANDLE>(&t);
    return nullptr;
}

D3DXHANDLE Effect::GetPass(D3DXHANDLE hTechnique, UINT Index) {
    TechniqueRecord* t = technique(hTechnique);
    if (!t || Index >= t->passes.size())
        return nullptr;
    return reinterpret_cast<D3DXHANDLE>(t->passes[Index]);
}

D3DXHANDLE Effect::GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) {
    TechniqueRecord* t = technique(hTechnique);
    if (!t || !pName)
        return nullptr;
    for (PassRecord* p : t->passes)
        if (desc_->techniques[p->technique].passes[p->pass].name == pName)
            return reinterpret_cast<D3DXHANDLE>(p);
    return nullptr;
}

D3DXHANDLE Effect::GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) {
    if (!pName)
        return nullptr;
    const std::vector<ParamRecord*>* list = nullptr;
    // param is asked first, so a text handle that names both a parameter and a technique means the
    // parameter. A technique's or pass's address gives null there and reaches its own branch.
    if (ParamRecord* p = param(hObject))
        list = &p->annotations;
    else if (TechniqueRecord* t = technique(hObject))
        list = &t->annotations;
    else if (PassRecord* pr = passRecord(hObject))
        list = &pr->annotations;
    if (!list)
        return nullptr;
    for (ParamRecord* a : *list)
        if (a->annotation->name == pName)
            return reinterpret_cast<D3DXHANDLE>(a);
    return nullptr;
}

// ---------------------------------------------------------------------------
// 3. Parameter values
// ---------------------------------------------------------------------------

static bool numericParam(const ParamRecord* p) {
    // Textures and other objects without components have an empty value. The accessors test this
    // first, as they read value[0] or copy from it.
    return !p->value.empty();
}

static bool integerBase(const ParamRecord* p) {
    // The base of the innermost element decides, so an array of ints counts as integer.
    const Type* t = p->fx ? p->fx->type : p->annotation->type;
    while (t->shape == Shape::Array)
        t = t->elem;
    return t->base == Base::Int || t->base == Base::Uint || t->base == Base::Bool;
}

// The member and element records made so far take their components again.
static void refreshChildren(ParamRecord* p) {
    for (ParamRecord* c : p->children) {
        // Offsets count from the root, not from the parent, so each level copies directly from the
        // root's value and nested members need no special care.
        std::copy_n(p->root->value.begin() + c->offset, c->value.size(), c->value.begin());
        refreshChildren(c);
    }
}

HRESULT Effect::setFlat(ParamRecord* p, const float* v, size_t n) {
    // Extra input is ignored, and with too little the remaining components keep their old values.
    n = std::min(n, p->value.size());
    bool ints = integerBase(p);
    // Integer and bool parameters drop the fraction, so SetFloat with 2.7 on an int stores 2.
    for (size_t i = 0; i < n; i++)
        p->value[i] = ints ? std::trunc(v[i]) : v[i];
    ParamRecord* root = p->root;
    // The top-level value is what uploads read, so a write through a member goes there first: an
    // element at offset 7 with 4 components replaces entries 7 to 10.
    if (root != p)
        std::copy(p->value.begin(), p->value.end(), root->value.begin() + p->offset);
    // Starts at the root and not at p, because the record written may overlap others made earlier,
    // such as the struct that contains it.
    refreshChildren(root);
    // Root, because changed computes an index into params_. The pool also gets the complete root
    // value, not just the part that was written.
    changed(root);
    if (pool_ && isShared(*root))
        pool_->publish(root->fx->name, root->value, nullptr, false, this);
    return S_OK;
}

HRESULT Effect::setScalar(D3DXHANDLE h, float v, bool) {
    ParamRecord* p = writable(h);
    if (!p || !numericParam(p))
        return D3DERR_INVALIDCALL;
    // Writes the first component only; for a vector or matrix the others stay as they are.
    return setFlat(p, &v, 1);
}

HRESULT Effect::SetValue(D3DXHANDLE h, LPCVOID pData, UINT Bytes) {
    ParamRecord* p = writable(h);
    if (!p || !pData)
        return D3DERR_INVALIDCALL;
    // For a texture the data is the interface pointer itself. It is copied out with memcpy, as the
    // caller's buffer need not be aligned.
    if (p->fx->type->isTexture()) {
        if (Bytes < sizeof(void*))
            return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9* t;
        memcpy(&t, pData, sizeof(t));
        return SetTexture(h, t);
    }
    if (!numericParam(p) || Bytes % 4 != 0)
        return D3DERR_INVALIDCALL;
    // Clamped before the copies below, so no more than the parameter's own size is read from
    // pData.
    size_t n = std::min<size_t>(Bytes / 4, p->value.size());
    std::vector<float> v(n);
    // The bytes are 32-bit integers for int and bool parameters and are converted by value: the
    // integer 3 is stored as 3.0f.
    if (integerBase(p)) {
        std::vector<int32_t> ints(n);
        memcpy(ints.data(), pData, n * 4);
        for (size_t i = 0; i < n; i++)
            v[i] = float(ints[i]);
    } else {
        memcpy(v.data(), pData, n * 4);
    }
    return setFlat(p, v.data(), n);
}

HRESULT Effect::GetValue(D3DXHANDLE h, LPVOID pData, UINT Bytes) {
    ParamRecord* p = param(h);
    if (!p || !pData)
        return D3DERR_INVALIDCALL;
    if (p->fx && p->fx->type->isTexture()) {
        if (Bytes < sizeof(void*))
            return D3DERR_INVALIDCALL;
        // The pointer written out carries a reference that the caller must release, as with
        // GetTexture.
        if (p->texture)
            p->texture->AddRef();
        memcpy(pData, &p->texture, sizeof(void*));
        return S_OK;
    }
    // Unlike SetValue, this wants room for the whole value and does not return a part.
    if (!numericParam(p) || Bytes < p->value.size() * 4)
        return D3DERR_INVALIDCALL;
    if (integerBase(p)) {
        // Converts back to the 32-bit integers that SetValue takes. memcpy is used because pData
        // may be unaligned.
        for (size_t i = 0; i < p->value.size(); i++) {
            int32_t x = int32_t(p->value[i]);
            memcpy(static_cast<char*>(pData) + 4 * i, &x, 4);
        }
    } else {
        memcpy(pData, p->value.data(), p->value.size() * 4);
    }
    return S_OK;
}

HRESULT Effect::GetBool(D3DXHANDLE h, BOOL* pb) {
    ParamRecord* p = param(h);
    if (!p || !pb || !numericParam(p))
        return D3DERR_INVALIDCALL;
    *pb = p->value[0] != 0;
    return S_OK;
}

HRESULT Effect::GetInt(D3DXHANDLE h, INT* pn) {
    ParamRecord* p = param(h);
    if (!p || !pn || !numericParam(p))
        return D3DERR_INVALIDCALL;
    *pn = INT(p->value[0]);
    return S_OK;
}

HRESULT Effect::GetFloat(D3DXHANDLE h, FLOAT* pf) {
    ParamRecord* p = param(h);
    if (!p || !pf || !numericParam(p))
        return D3DERR_INVALIDCALL;
    *pf = p->value[0];
    return S_OK;
}

HRESULT Effect::SetFloatArray(D3DXHANDLE h, const FLOAT* pf, UINT Count) {
    ParamRecord* p = writable(h);
    if (!p || !pf || !numericParam(p))
        return D3DERR_INVALIDCALL;
    return setFlat(p, pf, Count);
}

HRESULT Effect::GetFloatArray(D3DXHANDLE h, FLOAT* pf, UINT Count) {
    ParamRecord* p = param(h);
    if (!p || !pf || !numericParam(p))
        return D3DERR_INVALIDCALL;
    // Stops at the shorter of the two sizes. Entries of pf past the parameter's components are not
    // written.
    for (UINT i = 0; i < Count && i < p->value.size(); i++)
        pf[i] = p->value[i];
    return S_OK;
}

HRESULT Effect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) {
    ParamRecord* p = writable(h);
    // Matrices are refused here, whereas SetFloatArray and SetValue take them as flat components.
    if (!p || !v || !numericParam(p) || p->fx->type->isMatrix())
        return D3DERR_INVALIDCALL;
    // setFlat clamps to the parameter's size, so a float3 takes x, y and z and ignores w.
    const float f[4] = {v->x, v->y, v->z, v->w};
    return setFlat(p, f, 4);
}

HRESULT Effect::GetVector(D3DXHANDLE h, D3DXVECTOR4* v) {
    ParamRecord* p = param(h);
    if (!p || !v || !numericParam(p))
        return D3DERR_INVALIDCALL;
    // Components that the parameter lacks are returned as 0.
    float f[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < p->value.size(); i++)
        f[i] = p->value[i];
    *v = D3DXVECTOR4(f[0], f[1], f[2], f[3]);
    return S_OK;
}

// Matrices arrive as 16 floats in rows; a smaller matrix parameter takes the
// top-left rows x columns.
HRESULT Effect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) {
    ParamRecord* p = writable(h);
    if (!p || !m || !p->fx->type->isMatrix())
        return D3DERR_INVALIDCALL;
    const Type* t = p->fx->type;
    float v[16];
    // Packed without gaps: a 3x3 parameter takes m[0][0..2], m[1][0..2] and m[2][0..2] as
    // components 0 to 8. Packing for the registers happens later, through ConstantUpload::dest.
    size_t n = 0;
    for (int r = 0; r < t->rows && r < 4; r++)
        for (int c = 0; c < t->cols && c < 4; c++)
            v[n++] = m->m[r][c];
    return setFlat(p, v, n);
}

HRESULT Effect::SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) {
    if (!m)
        return D3DERR_INVALIDCALL;
    // Works on a copy, so the caller's matrix is unchanged, and then follows the same path as
    // SetMatrix.
    D3DXMATRIX t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            t.m[r][c] = m->m[c][r];
    return SetMatrix(h, &t);
}

HRESULT Effect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) {
    ParamRecord* p = param(h);
    if (!p || !m || !p->fx || !p->fx->type->isMatrix())
        return D3DERR_INVALIDCALL;
    const Type* t = p->fx->type;
    // The reverse of SetMatrix: component r * cols + c goes to row r, column c, and places outside
    // a smaller matrix become 0. In a 3x3 parameter, row 1, column 2 is component 5.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m->m[r][c] = (r < t->rows && c < t->cols) ? p->value[r * t->cols + c] : 0.0f;
    return S_OK;
}

HRESULT Effect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* tex) {
    ParamRecord* p = writable(h);
    if (!p || !p->fx->type->isTexture())
        return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is released, so setting the texture that is
    // already there cannot destroy it.
    if (tex)
        tex->AddRef();
    if (p->texture)
        p->texture->Release();
    p->texture = tex;
    // Texture parameters are top-level, because children makes no records for objects, so p can be
    // passed without going to its root.
    changed(p);
    if (pool_ && isShared(*p))
        pool_->publish(p->fx->name, p->value, tex, true, this);
    return S_OK;
}

// A texture parameter holds a reference to its texture. Default-pool textures
// must all be released before the device can be reset, and the application
// re-creates them afterwards, so the effect lets go of those it holds; a
// parameter that held one is unset until the application sets it again.
HRESULT Effect::OnLostDevice() {
    for (ParamRecord& p : params_) {
        if (p.texture == nullptr || p.texture->GetType() != D3DRTYPE_TEXTURE) {
            continue;
        }
        D3DSURFACE_DESC desc;
        auto* texture = static_cast<IDirect3DTexture9*>(p.texture);
        // The pool a texture lives in is read from the description of its level 0.
        if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Pool == D3DPOOL_DEFAULT) {
            if (pool_ && isShared(p)) {
                // the pool lets go of it too
                auto it = pool_->values.find(p.fx->name);
                // The pool's reference is dropped once: another effect of the pool then finds null
                // here and releases only its own.
                if (it != pool_->values.end() && it->second.texture == p.texture) {
                    it->second.texture->Release();
                    it->second.texture = nullptr;
                }
            }
            p.texture->Release();
            p.texture = nullptr;
        }
    }
    return S_OK;
}

HRESULT Effect::GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** pp) {
    ParamRecord* p = param(h);
    if (!p || !pp || !p->fx || !p->fx->type->isTexture())
        return D3DERR_INVALIDCALL;
    // The caller gets its own reference; an unset texture is returned as null with S_OK.
    if (p->texture)
        p->texture->AddRef();
    *pp = p->texture;
    return S_OK;
}

// A value set while a pass is applied reaches the draws that follow at once.
void Effect::changed(ParamRecord* p) {
    // With no pass applied nothing is sent; the next Pass reads the new value anyway.
    if (activePass_ < 0)
        return;
    // p must be a top-level record, as the index is computed from its place in params_.
    int idx = paramIndex(p);
    const FxPass& pass = desc_->techniques[current_].passes[activePass_];
    // Applies again the states that read the parameter directly and the sampler objects whose
    // texture it is.
    for (const FxState& s : pass.states)
        if (s.param == idx || (s.kind == StateKind::SamplerObject && s.param >= 0 &&
                               desc_->params[s.param].textureParam == idx))
            applyState(s);
    for (int sh : {pass.vertexShader, pass.pixelShader}) {
        if (sh < 0)
            continue;
        const ShaderUse& use = shaderUses_[sh];
        // Re-uploads only the bindings fed by this parameter, including computed statics that read
        // it.
        uploadConstants(use, idx);
        for (const auto& [sp, stage] : use.samplers)
            if (desc_->params[sp].textureParam == idx)
                device_->SetTexture(stage, p->texture);
    }
}

// ---------------------------------------------------------------------------
// 4. Applying passes
// ---------------------------------------------------------------------------

DWORD Effect::stateValue(const FxState& s) {
    // A state without a parameter carries its final value already.
    if (s.param < 0)
        return s.value;
    const ParamRecord& p = params_[s.param];
    if (p.value.empty())
        return 0;
    // Float render states travel through the device's DWORD argument as raw bits: 1.0f is passed
    // as 0x3F800000, not as 1.
    if (s.isFloat) {
        DWORD bits;
        memcpy(&bits, &p.value[0], 4);
        return bits;
    }
    // Goes through a 64-bit integer because converting a negative float directly to an unsigned
    // type is undefined. -1.0f becomes 0xFFFFFFFF, and 2147483648.0f still fits.
    return DWORD(int64_t(p.value[0]));
}

void Effect::applySampler(const FxParameter& sampler, DWORD stage) {
    for (const FxState& st : sampler.samplerStates)
        device_->SetSamplerState(stage, D3DSAMPLERSTATETYPE(st.id), stateValue(st));
    // A sampler with no texture parameter leaves the stage's texture as it is, which matches what
    // prepareTouched lists for it.
    if (sampler.textureParam >= 0)
        device_->SetTexture(stage, params_[sampler.textureParam].texture);
}

void Effect::applyState(const FxState& s) {
    // Called for each state by Pass and again by changed for those that read a changed parameter,
    // so applying a state twice must give the same result.
    switch (s.kind) {
    case StateKind::Render:
        device_->SetRenderState(D3DRENDERSTATETYPE(s.id), stateValue(s));
        break;
    case StateKind::TextureStage:
        device_->SetTextureStageState(s.index, D3DTEXTURESTAGESTATETYPE(s.id), stateValue(s));
        break;
    case StateKind::Sampler:
        device_->SetSamplerState(s.index, D3DSAMPLERSTATETYPE(s.id), stateValue(s));
        break;
    case StateKind::Texture:
        device_->SetTexture(s.index, s.param >= 0 ? params_[s.param].texture : nullptr);
        break;
    case StateKind::SamplerObject:
        if (s.param >= 0)
            applySampler(desc_->params[s.param], s.index);
        break;
    case StateKind::Transform:
        if (s.param >= 0) {
            D3DMATRIX m;
            // Component i goes to row i / 4, column i % 4: component 6 is row 1, column 2.
            for (int i = 0; i < 16; i++)
                m.m[i / 4][i % 4] = params_[s.param].value[i];
            // The transform's number is id plus index; save and End add them in the same way.
            device_->SetTransform(D3DTRANSFORMSTATETYPE(s.id + s.index), &m);
        }
        break;
    case StateKind::Light:
    case StateKind::LightEnable:
    case StateKind::Material:
    case StateKind::FVF:
    case StateKind::ClipPlane:
    case StateKind::VertexConstant:
    case StateKind::PixelConstant:
        applyFixedState(s);
        break;
    case StateKind::VertexShader:
    // Shaders are set by Pass from the pass's shader numbers, together with their constants.
    case StateKind::PixelShader:
        break;
    }
}

// The value of a state of float vectors: its numbers, or its parameter's components.
const std::vector<float>& Effect::vectorValue(const FxState& s) {
    return s.param >= 0 ? params_[s.param].value : s.vector;
}

// The number of registers a shader constant state sets.
UINT constantRegisters(const FxState& s, size_t values) {
    switch (s.id) {
    case kConstantF1:
    case kConstantF2:
    case kConstantF3:
    case kConstantF4:
        // Relies on the four ids being consecutive: kConstantF3 gives 3 registers, however many
        // values there are.
        return UINT(s.id - kConstantF1 + 1);
    case kConstantB:
        // A bool register holds a single value, so there is one register per value.
        return UINT(std::max<size_t>(values, 1));
    default:
        // Four values per register, rounded up: 5 values need (5 + 3) / 4 = 2. At least one
        // register is set even without values.
        return UINT(std::max<size_t>((values + 3) / 4, 1));
    }
}

// Lights, the material, the vertex format, clip planes and shader constants.
void Effect::applyFixedState(const FxState& s) {
    // Reads past the end give `otherwise`, so a float3 used as a colour gets 0 for its fourth
    // component.
    auto at = [](const std::vector<float>& v, size_t i, float otherwise = 0) {
        return i < v.size() ? v[i] : otherwise;
    };
    auto color = [&](const std::vector<float>& v) {
        return D3DCOLORVALUE{at(v, 0), at(v, 1), at(v, 2), at(v, 3)};
    };
    auto vec3 = [&](const std::vector<float>& v) {
        return D3DVECTOR{at(v, 0), at(v, 1), at(v, 2)};
    };
    switch (s.kind) {
    case StateKind::Light: {
        // A light the pass changes field by field starts as the device's default light.
        D3DLIGHT9 l{};
        if (FAILED(device_->GetLight(s.index, &l))) {
            l.Type = D3DLIGHT_DIRECTIONAL;
            l.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
            l.Direction = D3DVECTOR{0, 0, 1};
        }
        // The type is an enumeration and goes through stateValue; the other fields are floats and
        // come from vectorValue.
        if (s.id == kLightType) {
            l.Type = D3DLIGHTTYPE(stateValue(s));
        } else {
            const std::vector<float>& v = vectorValue(s);
            switch (s.id) {
            case kLightDiffuse:
                l.Diffuse = color(v);
                break;
            case kLightSpecular:
                l.Specular = color(v);
                break;
            case kLightAmbient:
                l.Ambient = color(v);
                break;
            case kLightPosition:
                l.Position = vec3(v);
                break;
            case kLightDirection:
                l.Direction = vec3(v);
                break;
            case kLightRange:
                l.Range = at(v, 0);
                break;
            case kLightFalloff:
                l.Falloff = at(v, 0);
                break;
            case kLightAttenuation0:
                l.Attenuation0 = at(v, 0);
                break;
            case kLightAttenuation1:
                l.Attenuation1 = at(v, 0);
                break;
            case kLightAttenuation2:
                l.Attenuation2 = at(v, 0);
                break;
            case kLightTheta:
                l.Theta = at(v, 0);
                break;
            case kLightPhi:
                l.Phi = at(v, 0);
                break;
            }
        }
        // The whole light is written back, so fields set by earlier states of the pass are kept:
        // each state reads the light, changes one field and stores it.
        device_->SetLight(s.index, &l);
        break;
    }
    case StateKind::LightEnable:
        device_->LightEnable(s.index, stateValue(s) != 0);
        break;
    case StateKind::Material: {
        D3DMATERIAL9 m{};
        // Read, change one field, write back, as for lights, so that several material states in a
        // pass add up.
        device_->GetMaterial(&m);
        const std::vector<float>& v = vectorValue(s);
        switch (s.id) {
        case kMaterialDiffuse:
            m.Diffuse = color(v);
            break;
        case kMaterialAmbient:
            m.Ambient = color(v);
            break;
        case kMaterialSpecular:
            m.Specular = color(v);
            break;
        case kMaterialEmissive:
            m.Emissive = color(v);
            break;
        case kMaterialPower:
            m.Power = at(v, 0);
            break;
        }
        device_->SetMaterial(&m);
        break;
    }
    case StateKind::FVF:
        device_->SetFVF(stateValue(s));
        break;
    case StateKind::ClipPlane: {
        const std::vector<float>& v = vectorValue(s);
        const float plane[4] = {at(v, 0), at(v, 1), at(v, 2), at(v, 3)};
        device_->SetClipPlane(s.index, plane);
        break;
    }
    case StateKind::VertexConstant:
    case StateKind::PixelConstant: {
        const bool vertex = s.kind == StateKind::VertexConstant;
        const std::vector<float>& v = vectorValue(s);
        // Calculated in the same way as in prepareTouched, so the registers written here are those
        // that Begin saved.
        const UINT regs = constantRegisters(s, v.size());
        if (s.id == kConstantB) {
            // The device takes BOOLs one per register, but ints and floats four per register,
            // hence the different buffer sizes below. Missing values are FALSE or 0.
            std::vector<BOOL> b(regs, FALSE);
            for (UINT i = 0; i < regs; i++)
                b[i] = at(v, i) != 0;
            vertex ? device_->SetVertexShaderConstantB(s.index, b.data(), regs)
                   : device_->SetPixelShaderConstantB(s.index, b.data(), regs);
        } else if (s.id == kConstantI) {
            std::vector<int> n(size_t(regs) * 4, 0);
            for (size_t i = 0; i < n.size(); i++)
                n[i] = int(at(v, i));
            vertex ? device_->SetVertexShaderConstantI(s.index, n.data(), regs)
                   : device_->SetPixelShaderConstantI(s.index, n.data(), regs);
        } else {
            std::vector<float> f(size_t(regs) * 4, 0.0f);
            for (size_t i = 0; i < f.size(); i++)
                f[i] = at(v, i);
            vertex ? device_->SetVertexShaderConstantF(s.index, f.data(), regs)
                   : device_->SetPixelShaderConstantF(s.index, f.data(), regs);
        }
        break;
    }
    default:
        break;
    }
}

// Uploads the parameters a shader reads (only `onlyParam` when >= 0) in the
// register layout the compiler gave them.
// Components that would fall past the binding's registers are left out.
void Effect::uploadConstants(const ShaderUse& use, int onlyParam) {
    for (const ConstantUpload& c : use.constants) {
        if (c.computed >= 0) {
            const ComputedStatic& s = desc_->statics[c.computed];
            // A static depends on all the parameters it was computed from, so a change to one of
            // them is enough to work it out again.
            if (onlyParam >= 0 &&
                std::find(s.params.begin(), s.params.end(), onlyParam) == s.params.end())
                continue;
            uploadComputed(use, c, s);
            continue;
        }
        if (onlyParam >= 0 && c.param != onlyParam)
            continue;
        const size_t size = size_t(c.count) * 4;
        // Cleared for each binding, so components that no slot maps to, such as the fourth of a
        // float3, go up as 0.
        upload_.assign(size, 0.0f);
        const std::vector<float>& v = params_[c.param].value;
        const size_t n = std::min(c.dest.size(), v.size());
        for (size_t i = 0; i < n; i++)
            if (c.dest[i] < size)
                upload_[c.dest[i]] = v[i];
        if (use.pixel)
            device_->SetPixelShaderConstantF(c.first, upload_.data(), c.count);
        else
            device_->SetVertexShaderConstantF(c.first, upload_.data(), c.count);
    }
}

// A static computed outside the shader: its value from the parameters as they are now.
void Effect::uploadComputed(const ShaderUse& use, const ConstantUpload& c,
                            const ComputedStatic& s) {
    // Made at the first computed static and kept, so effects without any never create an
    // interpreter.
    if (!staticInterpreter_)
        staticInterpreter_ = std::make_unique<rb::shader::Interpreter>();
    // Hands out parameter values by index at the moment of the call and receives the result in
    // upload_.
    evaluateStatic(
        *desc_, s, [this](int i) { return &params_[i].value; }, *staticInterpreter_, upload_);
    // The device reads count * 4 floats, so the result is brought to exactly that length, with
    // zeros for missing ones.
    upload_.resize(size_t(c.count) * 4, 0.0f);
    if (use.pixel)
        device_->SetPixelShaderConstantF(c.first, upload_.data(), c.count);
    else
        device_->SetVertexShaderConstantF(c.first, upload_.data(), c.count);
}

void Effect::applyShader(int shader) {
    // The shader object itself is already set by Pass; this adds the constants and samplers it
    // reads.
    const ShaderUse& use = shaderUses_[shader];
    uploadConstants(use, -1);
    for (const auto& [sp, stage] : use.samplers)
        applySampler(desc_->params[sp], stage);
}

HRESULT Effect::SetTechnique(D3DXHANDLE h) {
    TechniqueRecord* t = technique(h);
    // Refused between Begin and End, since End must restore the states saved for the technique
    // that was begun.
    if (!t || begun_)
        return D3DERR_INVALIDCALL;
    current_ = int(t - techniques_.data());
    return S_OK;
}

D3DXHANDLE Effect::GetCurrentTechnique() {
    return techniques_.empty() ? nullptr : reinterpret_cast<D3DXHANDLE>(&techniques_[current_]);
}

HRESULT Effect::Pass(UINT iPass) {
    // Only valid after Begin, which has saved the states that are about to change.
    if (!begun_ || techniques_.empty())
        return D3DERR_INVALIDCALL;
    const FxTechnique& t = *techniques_[current_].fx;
    if (iPass >= t.passes.size())
        return D3DERR_INVALIDCALL;
    const FxPass& p = t.passes[iPass];
    // The pass's own states come first and shader constants and samplers last. Where both set the
    // same sampler stage or register, the value that belongs to the shader stays.
    for (const FxState& s : p.states)
        applyState(s);
    // -2 leaves the current shader, -1 sets none, and 0 or more picks the object made in Init.
    if (p.vertexShader != -2)
        device_->SetVertexShader(p.vertexShader >= 0 ? static_cast<IDirect3DVertexShader9*>(
                                                           shaderObjects_[p.vertexShader])
                                                     : nullptr);
    if (p.pixelShader != -2)
        device_->SetPixelShader(
            p.pixelShader >= 0 ? static_cast<IDirect3DPixelShader9*>(shaderObjects_[p.pixelShader])
                               : nullptr);
    if (p.vertexShader >= 0)
        applyShader(p.vertexShader);
    if (p.pixelShader >= 0)
        applyShader(p.pixelShader);
    // Set last: from here on changed sends new values for this pass. A later Pass simply replaces
    // the number, so EndPass in between is not required.
    activePass_ = int(iPass);
    return S_OK;
}

HRESULT Effect::BeginPass(UINT iPass) {
    return Pass(iPass);
}

HRESULT Effect::EndPass() {
    if (activePass_ < 0)
        return D3DERR_INVALIDCALL;
    // States stay on the device until End; from now on parameter changes are just stored.
    activePass_ = -1;
    return S_OK;
}

// ---------------------------------------------------------------------------
// 5. Begin/End state saving
// ---------------------------------------------------------------------------

void Effect::save(const TouchedState& t) {
    // The entry is added first and filled in place; `s` refers to the last element and is valid as
    // long as saved_ does not grow.
    SavedState& s = saved_.emplace_back();
    s.kind = t.kind;
    s.id = t.id;
    s.index = t.index;
    switch (t.kind) {
    case StateKind::Render:
        device_->GetRenderState(D3DRENDERSTATETYPE(t.id), &s.value);
        break;
    case StateKind::TextureStage:
        device_->GetTextureStageState(t.index, D3DTEXTURESTAGESTATETYPE(t.id), &s.value);
        break;
    case StateKind::Sampler:
        device_->GetSamplerState(t.index, D3DSAMPLERSTATETYPE(t.id), &s.value);
        break;
    case StateKind::Texture:
        device_->GetTexture(t.index, &s.texture);
        break;
    case StateKind::VertexShader:
        device_->GetVertexShader(&s.vs);
        break;
    case StateKind::PixelShader:
        device_->GetPixelShader(&s.ps);
        break;
    case StateKind::Transform:
        // The size before the append is the index of the matrix added by the next statement.
        s.matrix = uint32_t(savedMatrices_.size());
        device_->GetTransform(D3DTRANSFORMSTATETYPE(t.id + t.index),
                              &savedMatrices_.emplace_back(D3DMATRIX{}));
        break;
    case StateKind::SamplerObject:
        // Nothing to save: the sampler's individual states and texture have entries of their own
        // from prepareTouched.
        saved_.pop_back();
        break;
    case StateKind::Light:
        // GetLight fails for a light that was never set. `valid` then keeps restoreFixed from
        // writing an empty light.
        s.valid = SUCCEEDED(device_->GetLight(t.index, &s.light));
        break;
    case StateKind::LightEnable: {
        BOOL on = FALSE;
        s.valid = SUCCEEDED(device_->GetLightEnable(t.index, &on));
        s.value = on;
        break;
    }
    case StateKind::Material:
        device_->GetMaterial(&s.material);
        break;
    case StateKind::FVF:
        device_->GetFVF(&s.value);
        break;
    case StateKind::ClipPlane:
        s.data.assign(4, 0.0f);
        device_->GetClipPlane(t.index, s.data.data());
        break;
    case StateKind::VertexConstant:
    case StateKind::PixelConstant: {
        const bool vertex = t.kind == StateKind::VertexConstant;
        // Keeps the register count for restoreFixed, as a bool file has one value per register and
        // the others four.
        s.value = t.count;
        if (t.id == kConstantB) {
            std::vector<BOOL> b(t.count);
            vertex ? device_->GetVertexShaderConstantB(t.index, b.data(), t.count)
                   : device_->GetPixelShaderConstantB(t.index, b.data(), t.count);
            // Bools and ints are kept as floats so that one vector serves the three register
            // files; restoreFixed converts them back.
            s.data.assign(b.begin(), b.end());
        } else if (t.id == kConstantI) {
            std::vector<int> n(size_t(t.count) * 4);
            vertex ? device_->GetVertexShaderConstantI(t.index, n.data(), t.count)
                   : device_->GetPixelShaderConstantI(t.index, n.data(), t.count);
            s.data.assign(n.begin(), n.end());
        } else {
            s.data.assign(size_t(t.count) * 4, 0.0f);
            vertex ? device_->GetVertexShaderConstantF(t.index, s.data.data(), t.count)
                   : device_->GetPixelShaderConstantF(t.index, s.data.data(), t.count);
        }
        break;
    }
    }
}

// Puts back a light, the material, the vertex format, a clip plane or shader constants.
void Effect::restoreFixed(const SavedState& s) {
    switch (s.kind) {
    case StateKind::Light:
        if (s.valid)
            device_->SetLight(s.index, &s.light);
        break;
    case StateKind::LightEnable:
        if (s.valid)
            device_->LightEnable(s.index, s.value != 0);
        break;
    case StateKind::Material:
        device_->SetMaterial(&s.material);
        break;
    case StateKind::FVF:
        device_->SetFVF(s.value);
        break;
    case StateKind::ClipPlane:
        device_->SetClipPlane(s.index, s.data.data());
        break;
    case StateKind::VertexConstant:
    case StateKind::PixelConstant: {
        const bool vertex = s.kind == StateKind::VertexConstant;
        // The number of registers, not of values: save stored it in `value`.
        const UINT count = s.value;
        if (s.id == kConstantB) {
            std::vector<BOOL> b(s.data.begin(), s.data.end());
            vertex ? device_->SetVertexShaderConstantB(s.index, b.data(), count)
                   : device_->SetPixelShaderConstantB(s.index, b.data(), count);
        } else if (s.id == kConstantI) {
            std::vector<int> n(s.data.begin(), s.data.end());
            vertex ? device_->SetVertexShaderConstantI(s.index, n.data(), count)
                   : device_->SetPixelShaderConstantI(s.index, n.data(), count);
        } else {
            // Floats go back directly from the saved vector, which holds count * 4 of them.
            vertex ? device_->SetVertexShaderConstantF(s.index, s.data.data(), count)
                   : device_->SetPixelShaderConstantF(s.index, s.data.data(), count);
        }
        break;
    }
    default:
        break;
    }
}

HRESULT Effect::Begin(UINT* pPasses, DWORD Flags) {
    if (begun_ || techniques_.empty())
        return D3DERR_INVALIDCALL;
    const FxTechnique& t = *techniques_[current_].fx;
    // With D3DXFX_DONOTSAVESTATE saved_ stays empty, so End restores nothing and the pass's states
    // remain on the device.
    if (!(Flags & D3DXFX_DONOTSAVESTATE)) {
        const std::vector<TouchedState>& touched = touched_[current_];
        saved_.reserve(touched.size());
        // Saves the states of all passes up front, before the first of them is applied, so that
        // End brings back what was there before the technique.
        for (const TouchedState& ts : touched)
            save(ts);
    }
    if (pPasses)
        *pPasses = UINT(t.passes.size());
    begun_ = true;
    return S_OK;
}

HRESULT Effect::End() {
    if (!begun_)
        return D3DERR_INVALIDCALL;
    // Runs from the last entry to the first. The form `i-- > 0` tests before decreasing, so an
    // empty list is skipped and the unsigned index does not wrap inside the loop.
    for (size_t i = saved_.size(); i-- > 0;) {
        SavedState& s = saved_[i];
        switch (s.kind) {
        case StateKind::Render:
            device_->SetRenderState(D3DRENDERSTATETYPE(s.id), s.value);
            break;
        case StateKind::TextureStage:
            device_->SetTextureStageState(s.index, D3DTEXTURESTAGESTATETYPE(s.id), s.value);
            break;
        case StateKind::Sampler:
            device_->SetSamplerState(s.index, D3DSAMPLERSTATETYPE(s.id), s.value);
            break;
        case StateKind::Texture:
            device_->SetTexture(s.index, s.texture);
            // Releases the reference that GetTexture gave to save; the device holds its own while
            // the texture is set. The shaders below are treated alike.
            if (s.texture)
                s.texture->Release();
            break;
        case StateKind::VertexShader:
            device_->SetVertexShader(s.vs);
            if (s.vs)
                s.vs->Release();
            break;
        case StateKind::PixelShader:
            device_->SetPixelShader(s.ps);
            if (s.ps)
                s.ps->Release();
            break;
        case StateKind::Transform:
            // The matrices are still all present here: savedMatrices_ is cleared after the loop.
            device_->SetTransform(D3DTRANSFORMSTATETYPE(s.id + s.index), &savedMatrices_[s.matrix]);
            break;
        case StateKind::SamplerObject:
            break;
        default:
            restoreFixed(s);
            break;
        }
    }
    saved_.clear();
    savedMatrices_.clear();
    begun_ = false;
    // Ends the pass too, so End without EndPass leaves no pass that changed would still update.
    activePass_ = -1;
    return S_OK;
}

// ---------------------------------------------------------------------------
// 6. Creation
// ---------------------------------------------------------------------------

HRESULT messagesBuffer(const std::string& text, LPD3DXBUFFER* out) {
    // A caller that does not want messages passes null, which counts as success.
    if (!out)
        return S_OK;
    *out = nullptr;
    // Without messages the caller sees a null buffer rather than an empty one.
    if (text.empty())
        return S_OK;
    // One byte more than the text, for the terminating null that c_str supplies.
    HRESULT hr = D3DXCreateBuffer(DWORD(text.size() + 1), out);
    if (FAILED(hr))
        return hr;
    memcpy((*out)->GetBufferPointer(), text.c_str(), text.size() + 1);
    return S_OK;
}

// Reads includes through the caller's handler.
IncludeReader handlerReader(LPD3DXINCLUDE include) {
    return
        [include](const std::string& name, bool angled, const SourceFile* from, IncludedFile& out) {
            // Captures the bare pointer, so the reader may be used only while the caller's handler
            // exists. createEffect uses it during compilation alone.
            LPCVOID data = nullptr;
            UINT bytes = 0;
            // The handler is given the text of the including file, by which it can tell where a
            // nested include comes from. A failed Open or null data is reported as not found.
            if (FAILED(include->Open(angled ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name.c_str(),
                                     from ? from->text.data() : nullptr, &data, &bytes)) ||
                !data)
                return false;
            out.name = name;
            out.dir = "";
            // The bytes are copied before Close, after which the handler may free them.
            out.text.assign(static_cast<const char*>(data), bytes);
            include->Close(data);
            return true;
        };
}

HRESULT createEffect(IDirect3DDevice9* device, const std::string& text, const std::string& name,
                     const std::string& dir, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                     DWORD flags, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* ppEffect,
                     LPD3DXBUFFER* ppErrors) {
    CompileOptions opts;
    opts.name = name;
    opts.dir = dir;
    if (!dir.empty())
        opts.includePath.push_back(dir); // nested includes find files beside the effect too
    opts.rowMajor = (flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) != 0;
    // The macro list ends at an entry with a null name; a null definition counts as empty text.
    for (const D3DXMACRO* m = defines; m && m->Name; m++)
        opts.defines.push_back(MacroDefinition{m->Name, m->Definition ? m->Definition : ""});
    if (include)
        opts.reader = handlerReader(include);
    auto desc = std::make_unique<EffectDesc>();
    Diagnostics diag;
    // No effect object exists yet on failure, so handing over the messages is all there is to do.
    if (!compileEffect(text, opts, *desc, diag)) {
        messagesBuffer(diag.text(), ppErrors);
        return E_FAIL;
    }
    Effect* e = new Effect(device, std::move(desc));
    HRESULT hr = e->Init();
    if (FAILED(hr)) {
        // Drops the only reference, which deletes the effect with the shaders made so far.
        e->Release();
        messagesBuffer(diag.text() + format("%s: error: the device rejected a compiled shader "
                                            "(hr=0x%08x)\n",
                                            name.c_str(), unsigned(hr)),
                       ppErrors);
        return hr;
    }
    // After Init, because joining compares and fills the parameter records that Init makes.
    if (pool)
        e->JoinPool(static_cast<EffectPool*>(pool));
    // Passed on in case of success too, so that warnings reach the caller.
    messagesBuffer(diag.text(), ppErrors);
    *ppEffect = e;
    return S_OK;
}

} // namespace

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile,
                                  const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                  LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                  LPD3DXBUFFER* ppCompilationErrors) {
    // Both outputs are cleared before the other arguments are checked, so after an early return
    // they hold null and no leftover pointer.
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!ppEffect)
        return D3DERR_INVALIDCALL;
    *ppEffect = nullptr;
    if (!pDevice || !pSrcFile)
        return D3DERR_INVALIDCALL;
    // Read through the loaders' reader: a FIFO or a device is refused at once
    // instead of blocking or filling memory, and so is a file beyond any size
    // an effect's source has.
    std::vector<uint8_t> bytes;
    std::string problem;
    HRESULT hr = S_OK;
    // problem and hr are filled by the reader; its result code is returned unchanged.
    if (!rb::files::ReadInputFile(pSrcFile, kMaxEffectSourceBytes, &bytes, &problem, &hr)) {
        messagesBuffer(
            format("%s: error: %s\n", rb::files::ShownName(pSrcFile).c_str(), problem.c_str()),
            ppCompilationErrors);
        return hr;
    }
    const std::string text(bytes.begin(), bytes.end());
    std::string path = pSrcFile;
    size_t slash = path.find_last_of('/');
    // "fx/water.fx" gives the folder "fx", and a bare "water.fx" gives "". createEffect uses the
    // folder for relative includes.
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    return createEffect(pDevice, text, path, dir, pDefines, pInclude, Flags, pPool, ppEffect,
                        ppCompilationErrors);
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                         const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                         LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors) {
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!ppEffect)
        return D3DERR_INVALIDCALL;
    *ppEffect = nullptr;
    if (!pDevice || !pSrcData)
        return D3DERR_INVALIDCALL;
    std::string text(static_cast<const char*>(pSrcData), SrcDataLen);
    // Nulls at the end are not source text, so however many the length includes, they are removed
    // before compiling.
    while (!text.empty() && text.back() == '\0') // a length that counts the terminator
        text.pop_back();
    // There is no file, so messages show the name "memory", and the empty folder adds nothing to
    // the include path.
    return createEffect(pDevice, text, "memory", "", pDefines, pInclude, Flags, pPool, ppEffect,
                        ppCompilationErrors);
}

HRESULT D3DXCreateEffectPool(LPD3DXEFFECTPOOL* ppPool) {
    if (!ppPool)
        return D3DERR_INVALIDCALL;
    *ppPool = new EffectPool();
    return S_OK;
}
