// The frame status line: frame rate once a second, render size, formats.
#include "display/value_names.h"
#include "framework/bounded_text.h"
#include "framework/frame_timer.h"
#include "framework/render_app.h"

namespace {

// Frames counted since the last refresh and the time of that refresh.
UINT framesSinceRefresh = 0;
float lastRefreshTime = 0.0f;

constexpr int kFormatTextLength = 100;

// " (Nx Multisample)" for 2 to 16 samples, " (Nonmaskable Multisample)" for 1,
// empty otherwise.
void MultisampleText(D3DMULTISAMPLE_TYPE type, char* text, size_t size) {
    const UINT samples = (UINT)type;
    if (samples == 1) {
        FormatBounded(text, size, " (Nonmaskable Multisample)");
    } else if (samples >= 2 && samples <= 16) {
        FormatBounded(text, size, " (%ux Multisample)", samples);
    } else {
        text[0] = '\0';
    }
}

} // namespace

void ResetStatusLineStatisticsForTesting() {
    framesSinceRefresh = 0;
    lastRefreshTime = 0.0f;
}

void RenderApp::RefreshStatusLines() {
    // 1-3. Count the frame; refresh once more than a second has passed.
    const float t = FrameTimer(TimerCommand::AbsoluteTime);
    framesSinceRefresh++;
    if (!(t - lastRefreshTime > 1.0f)) {
        return;
    }
    framesPerSecond = (float)framesSinceRefresh / (t - lastRefreshTime);
    lastRefreshTime = t;
    framesSinceRefresh = 0;

    // 4. The formats: one name when back buffer and adapter agree.
    char strFmt[kFormatTextLength];
    const D3DFORMAT adapterFormat = selection.CurrentDisplayMode().Format;
    if (adapterFormat == backBufferDesc.Format) {
        CopyBounded(strFmt, kFormatTextLength, FormatName(adapterFormat, false));
    } else {
        FormatBounded(strFmt, kFormatTextLength, "backbuf %s, adapter %s",
                      FormatName(backBufferDesc.Format, false), FormatName(adapterFormat, false));
    }
    strFmt[kFormatTextLength - 1] = '\0';

    // 5. The depth-stencil format, when one is used.
    char strDepthFmt[kFormatTextLength] = "";
    if (enumeration.needDepthBuffer) {
        FormatBounded(strDepthFmt, kFormatTextLength, " (%s)",
                      FormatName(selection.CurrentDepthStencilFormat(), false));
    }

    // 6. Multisampling.
    char strMultisample[32];
    MultisampleText(selection.CurrentMultisampleType(), strMultisample, sizeof(strMultisample));

    // 7. The line, cut to 89 characters.
    FormatBounded(frameStatusLine, kStatusLineLength, "%.02f fps (%dx%d), %s%s%s", framesPerSecond,
                  (int)backBufferDesc.Width, (int)backBufferDesc.Height, strFmt, strDepthFmt,
                  strMultisample);
    frameStatusLine[kStatusLineLength - 1] = '\0';
}
