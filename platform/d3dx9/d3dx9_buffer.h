// The utility library's data buffer and its result codes.
//
// Implements: ID3DXBuffer (a reference-counted block of bytes with
// GetBufferPointer/GetBufferSize), D3DXCreateBuffer, and the D3DXERR_* codes.
// Leaves out: QueryInterface.
#pragma once

#include "platform/win/win_types.h"

// Result codes of the utility library (facility 0x876, codes 2900 and up).
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_HRESULT(1, 0x876, 2900)
#define D3DXERR_INVALIDMESH MAKE_HRESULT(1, 0x876, 2901)
#define D3DXERR_CANNOTATTRSORT MAKE_HRESULT(1, 0x876, 2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_HRESULT(1, 0x876, 2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_HRESULT(1, 0x876, 2904)
#define D3DXERR_INVALIDDATA MAKE_HRESULT(1, 0x876, 2905)
#define D3DXERR_LOADEDMESHHASNODATA MAKE_HRESULT(1, 0x876, 2906)
#define D3DXERR_DUPLICATENAMEDFRAGMENT MAKE_HRESULT(1, 0x876, 2907)
#define D3DXERR_CANNOTREMOVELASTITEM MAKE_HRESULT(1, 0x876, 2908)

struct ID3DXBuffer : public IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// A new buffer of NumBytes zeroed bytes with one reference. E_OUTOFMEMORY
// when it cannot be allocated, D3DERR_INVALIDCALL without an output pointer.
HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);
