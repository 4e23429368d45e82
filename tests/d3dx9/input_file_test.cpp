// Reading a loader's input file: regular files are read whole; folders,
// FIFOs, devices, missing and oversized files are refused with a message
// and a code, without blocking and before anything is allocated for them.
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/files/input_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing::HasSubstr;

// A folder of its own holding a file of ten bytes, an empty file, a folder
// and a FIFO. The FIFO is held open for writing, so that a reader that
// opened it blocking would not wait for a writer but fail on it instead.
class InputFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "rb-input-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::FILE* f = std::fopen(Path("ten").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        std::fclose(f);
        f = std::fopen(Path("empty").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
        fifoWriter = open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fifoWriter, 0);
        ASSERT_EQ(write(fifoWriter, "abc", 3), 3);
    }
    void TearDown() override {
        if (fifoWriter >= 0)
            close(fifoWriter);
        for (const char* name : {"ten", "empty", "fifo"})
            unlink(Path(name).c_str());
        rmdir(Path("folder").c_str());
        rmdir(root.c_str());
    }
    std::string Path(const char* name) const { return root + "/" + name; }

    std::string root;
    int fifoWriter = -1;
};

TEST_F(InputFileTest, RegularFilesAreReadWhole) {
    std::vector<uint8_t> bytes;
    std::string problem;
    HRESULT hr = S_OK;
    ASSERT_TRUE(rb::files::ReadInputFile(Path("ten").c_str(), 10, &bytes, &problem, &hr))
        << problem;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    ASSERT_TRUE(rb::files::ReadInputFile(Path("empty").c_str(), 10, &bytes, &problem, &hr));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(rb::files::CheckInputFile(Path("ten").c_str(), 10, &problem, &hr));
}

TEST_F(InputFileTest, EverythingElseIsRefusedWithItsReason) {
    struct Case {
        std::string path;
        uint64_t maxBytes;
        const char* problem;
        HRESULT hr;
    } cases[] = {
        {Path("absent"), 10, "cannot open the file (No such file or directory)",
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {Path("ten/below"), 10, "cannot open the file (Not a directory)",
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"", 10, "cannot open the file (No such file or directory)",
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {Path("folder"), 10, "not a regular file (a folder)", D3DXERR_INVALIDDATA},
        {Path("fifo"), 10, "not a regular file (a FIFO)", D3DXERR_INVALIDDATA},
        {"/dev/zero", 10, "not a regular file (a character device)", D3DXERR_INVALIDDATA},
        {Path("ten"), 9, "file too large (10 bytes; at most 9 bytes)", D3DXERR_INVALIDDATA},
        {Path("ten"), 0, "file too large (10 bytes; at most 0 bytes)", D3DXERR_INVALIDDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes = {1, 2, 3};
        std::string problem;
        HRESULT hr = S_OK;
        EXPECT_FALSE(rb::files::ReadInputFile(c.path.c_str(), c.maxBytes, &bytes, &problem, &hr));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(hr, c.hr);

        problem.clear();
        hr = S_OK;
        EXPECT_FALSE(rb::files::CheckInputFile(c.path.c_str(), c.maxBytes, &problem, &hr));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(hr, c.hr);
    }
}

TEST(InputFileNames, AnEmptyNameIsShownAsSuch) {
    EXPECT_EQ(rb::files::ShownName("map.x"), "map.x");
    EXPECT_EQ(rb::files::ShownName(""), "(no file name)");
    EXPECT_EQ(rb::files::ShownName(nullptr), "(no file name)");
}

} // namespace
