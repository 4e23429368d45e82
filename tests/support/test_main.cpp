// The main function of every test program.
//
// It gives each test process the environment it needs on its own, whether
// CTest or a developer starts it: Qt's offscreen platform (no display
// needed), a private runtime folder, and the sanitizer options, among them
// the suppressions for the one-time allocations of the system libraries
// under the windowing layer (tests/lsan.supp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char* __lsan_default_options() {
    return "suppressions=" RB_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

namespace {

void PrepareEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string dir = "/tmp/rb-test-runtime-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        chmod(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareEnvironment();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
