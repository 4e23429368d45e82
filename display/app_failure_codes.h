// The application framework's own failure codes (HRESULT values with the
// customer bit set). `RenderApp::ReportError` knows a message for each; they
// live at this level because the initial device selection raises one of them.
#pragma once

#include "platform/win/win_types.h"

constexpr HRESULT AppFailRuntime = (HRESULT)0x82000001;
constexpr HRESULT AppFailNoUsableDevice = (HRESULT)0x82000003;
constexpr HRESULT AppFailDesktopFormat = (HRESULT)0x82000004;
constexpr HRESULT AppFailNoAcceleration = (HRESULT)0x82000005;
constexpr HRESULT AppFailHardwareFeatures = (HRESULT)0x82000006;
constexpr HRESULT AppFailWindowedRendering = (HRESULT)0x82000007;
constexpr HRESULT AppFailWindowedInDesktopMode = (HRESULT)0x82000008;
constexpr HRESULT AppFailFeaturesInDesktopMode = (HRESULT)0x82000009;
constexpr HRESULT AppFailObjectsLeaked = (HRESULT)0x8200000A;
constexpr HRESULT AppFailMediaMissing = (HRESULT)0x8200000B;
constexpr HRESULT AppFailReset = (HRESULT)0x8200000C;
constexpr HRESULT AppFailNullReference = (HRESULT)0x8200000D;
