// The folder a test runs the program in: made afresh, private to the test
// process, the current directory while the object lives, with the
// framework's process-wide state reset and message boxes sent to `hook`.
// The destructor undoes it all and removes the folder.
#pragma once

#include "analytic_scene.h"
#include "framework/render_app.h"
#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace program_folder {

// A message box in a test that expects none.
inline int FailOnMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
    ADD_FAILURE() << "message box " << (caption ? caption : "") << ": " << (text ? text : "");
    return IDOK;
}

class ProgramFolder {
public:
    using Hook = int (*)(HWND, LPCSTR, LPCSTR, UINT);

    ProgramFolder(const std::string& name, Hook hook = FailOnMessageBox)
        : dir_(std::filesystem::temp_directory_path() /
               ("rb-" + name + "-" + std::to_string(::getpid()))),
          previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
        ResetFrameworkStateForTesting();
        RbSetMessageBoxHook(hook);
    }
    ~ProgramFolder() {
        RbSetMessageBoxHook(nullptr);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }

    // The analytic floor-and-wall scene as map.x and the shipped effect as
    // hlsl.fx: what the program opens.
    void WriteAnalyticScene() const {
        std::ofstream(dir_ / "map.x") << analytic::SceneText();
        CopyIn(std::filesystem::path(RB_SOURCE_DIR) / "media" / "hlsl.fx", "hlsl.fx");
    }
    void CopyIn(const std::filesystem::path& from, const std::string& as) const {
        std::filesystem::copy_file(from, dir_ / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::filesystem::path dir_, previous_;
};

} // namespace program_folder
