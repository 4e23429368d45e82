// Leak-check suppressions built into the scene tests: the font system keeps
// one-time allocations until exit. (Same list as tests/lsan.supp, which the
// test environment does not always reach.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6\nleak:libfontconfig\nleak:libfreetype\nleak:libdbus\nleak:libglib\n"
           "leak:libgobject\nleak:libxcb\nleak:libX11\n";
}
