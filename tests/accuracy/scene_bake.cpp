// One whole bake of a model, in this process (see scene_bake.h).
#include "tests/accuracy/scene_bake.h"

#include "app/bake/batch_baker.h"
#include "platform/win/windows.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string boxMessages;

// Stands in for the message box: answers OK at once, so no bake waits for a user, and joins
// several texts as "first; second".
int KeepMessage(HWND, LPCSTR text, LPCSTR, UINT) {
    boxMessages += std::string(boxMessages.empty() ? "" : "; ") + (text != nullptr ? text : "");
    return IDOK;
}

} // namespace

bool BakeScene(const std::string& xText, const std::string& effectPath, BakeResult* result,
               double* seconds, std::string* error) {
    namespace fs = std::filesystem;
    // Resolved before the working directory changes below; a relative path would otherwise be
    // looked up in the temporary folder.
    const fs::path effect = fs::absolute(effectPath);
    static int serial = 0;
    // The process id keeps tests running side by side apart, the serial number successive bakes
    // within one process.
    const fs::path folder = fs::temp_directory_path() / ("rb-accuracy-" + std::to_string(getpid()) +
                                                         "-" + std::to_string(serial++));
    fs::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the model is fully written before
    // the baker opens it.
    std::ofstream(folder / "scene.x", std::ios::binary) << xText;
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    boxMessages.clear();
    RbSetMessageBoxHook(KeepMessage);
    ResetFrameworkStateForTesting(); // before the constructor opens its pause
    bool ok = false;
    {
        // The inner scope destroys the baker while the message hook and the working directory are
        // still in place.
        BatchBaker baker(false, nullptr);
        baker.SetSceneFiles("scene.x", effect.c_str());
        if (FAILED(baker.Create(GetModuleHandleA(nullptr)))) {
            *error = "the baker did not start: " + boxMessages;
        } else {
            baker.Run();
            // The final state decides success, not what Run returns; the outputs are written only
            // when it is Done.
            if (baker.GetState() == BatchBaker::State::Done) {
                *result = baker.Result();
                *seconds = baker.BakeSeconds();
                ok = true;
            } else {
                *error = baker.GetState() == BatchBaker::State::Failed
                             ? baker.Error()
                             : "the bake stopped before it finished: " + boxMessages;
            }
        }
    }
    RbSetMessageBoxHook(nullptr);
    // Leave the folder before deleting it, so the process never stands in a removed directory.
    fs::current_path(previous);
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, so leftovers cannot change the
    // bake's outcome.
    fs::remove_all(folder, ignored);
    return ok;
}
