// A software device without a window, and a scoped change of the current
// directory, for the scene tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/d3d9/d3d9.h"

// Creates the runtime and a 256 by 256 windowed software device with a
// depth buffer; `device` stays null (and the test fails) if that fails.
class TestDevice {
public:
    TestDevice() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d == nullptr) {
            ADD_FAILURE() << "Direct3DCreate9 failed";
            return;
        }
        params = {};
        params.BackBufferWidth = 256;
        params.BackBufferHeight = 256;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D16;
        const HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr,
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device);
        if (FAILED(hr)) {
            device = nullptr;
            ADD_FAILURE() << "CreateDevice failed: " << std::hex << hr;
        }
    }
    ~TestDevice() {
        if (device != nullptr) {
            device->Release();
        }
        if (d3d != nullptr) {
            d3d->Release();
        }
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    HRESULT Reset() { return device->Reset(&params); }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

// Makes `folder` the current directory until the end of the scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& folder) {
        char buffer[4096];
        previous = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~CurrentDirectory() { (void)chdir(previous.c_str()); }

private:
    std::string previous;
};
