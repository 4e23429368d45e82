// Files written all or nothing, and the check made before a long bake.
#include "app/bake/staged_file.h"

#include "tests/bake/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing::HasSubstr;

// Exercises StagedFile, which writes beside its target in Stage and puts the file in place in
// Commit, and CheckOutputWritable, which tells beforehand whether a path can be written. The tests
// work in temporary folders and mostly compare the full list of names, so a forgotten staged file
// shows up as well as a wrong target. These bytes include a zero, 0xFF and a newline, so a write
// that stops at a zero or translates text would not compare equal.
const std::vector<uint8_t> kBytes = {'n', 'e', 'w', 0, 0xFF, '\n'};

TEST(StagedFile, TargetAppearsOnlyAtCommit) {
    TempFolder folder;
    const std::string target = folder / "map.png";
    std::string error;
    StagedFile file;
    ASSERT_TRUE(file.Stage(target, kBytes, &error)) << error;

    // Staged beside the target under a hidden name; the target is not there yet.
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_EQ(folder.Names().size(), 1u);
    EXPECT_THAT(*folder.Names().begin(), testing::StartsWith(".map.png."));
    EXPECT_EQ(ReadBytes(file.TemporaryPath()), kBytes);

    ASSERT_TRUE(file.Commit(false, &error)) << error;
    EXPECT_EQ(ReadBytes(target), kBytes);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"map.png"});
}

TEST(StagedFile, CommittedFileHasTheUsualPermissions) {
    TempFolder folder;
    // The umask is fixed so that the expected mode does not depend on who runs the test: 0666
    // without 022 is 0644. A staged file left private to its owner (0600) would fail below.
    const mode_t old = umask(022);
    std::string error;
    StagedFile file;
    ASSERT_TRUE(file.Stage(folder / "a.pfm", kBytes, &error)) << error;
    ASSERT_TRUE(file.Commit(false, &error)) << error;
    umask(old);
    struct stat info;
    ASSERT_EQ(stat((folder / "a.pfm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(StagedFile, UncommittedFileLeavesNothing) {
    TempFolder folder;
    WriteText(folder / "kept.png", "old");
    std::string error;
    {
        StagedFile file;
        ASSERT_TRUE(file.Stage(folder / "kept.png", kBytes, &error)) << error;
        // The move hands the staged file over: the moved-from object must neither delete it nor
        // keep a claim to it.
        StagedFile moved = std::move(file);
        StagedFile other;
        ASSERT_TRUE(other.Stage(folder / "new.png", kBytes, &error)) << error;
        other.Discard();
        EXPECT_EQ(folder.Names().size(), 2u); // kept.png and moved's staged file
    }
    // The destructors have run by now, and moved's staged file went with them without touching the
    // target it was meant for.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"kept.png"});
    EXPECT_EQ(ReadText(folder / "kept.png"), "old");
}

TEST(StagedFile, ExistingTargetIsReplacedOnlyWhenAllowed) {
    TempFolder folder;
    const std::string target = folder / "map.png";
    WriteText(target, "old");
    std::string error;

    StagedFile refused;
    ASSERT_TRUE(refused.Stage(target, kBytes, &error)) << error;
    // Staging over an existing target is allowed; the refusal comes at Commit. The staged file
    // must go at once, since refused is still alive when the names are compared.
    EXPECT_FALSE(refused.Commit(false, &error));
    EXPECT_THAT(error, HasSubstr("exists (use --force to overwrite it)"));
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"map.png"});

    StagedFile allowed;
    ASSERT_TRUE(allowed.Stage(target, kBytes, &error)) << error;
    ASSERT_TRUE(allowed.Commit(true, &error)) << error;
    EXPECT_EQ(ReadBytes(target), kBytes);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"map.png"});
}

TEST(StagedFile, FailuresSayWhatAndLeaveNothing) {
    TempFolder folder;
    std::string error;
    StagedFile file;
    EXPECT_FALSE(file.Stage(folder / "missing/map.png", kBytes, &error));
    EXPECT_THAT(error, HasSubstr("missing/map.png"));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
    // With nothing staged, Commit has to fail even when overwriting is allowed.
    EXPECT_FALSE(file.Commit(true, &error));
    EXPECT_TRUE(folder.Names().empty());
}

TEST(CheckOutputWritable, TellsWhyBeforeTheBake) {
    TempFolder folder;
    WriteText(folder / "old.png", "old");
    WriteText(folder / "plain", "not a folder");
    std::filesystem::create_directory(folder / "sub");

    struct Case {
        std::string path;
        bool overwrite;
        const char* problem; // null: writable
    };
    // Both folder cases allow overwriting, to show that it covers files only. The relative name
    // has no folder part, so the current folder is the one that counts, and "plain/new.png" passes
    // through a file as if it were a folder.
    const Case cases[] = {
        {folder / "new.png", false, nullptr},
        {folder / "old.png", true, nullptr},
        {folder / "sub/new.png", false, nullptr},
        {"relative-name-in-current-folder.png", false, nullptr},
        {folder / "old.png", false, "exists (use --force to overwrite it)"},
        {folder / "sub", true, "is a folder"},
        {folder / "sub/", true, "names a folder, not a file"},
        {folder / "none/new.png", false, "No such file or directory"},
        {folder / "plain/new.png", false, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        const bool ok = CheckOutputWritable(c.path, c.overwrite, &error);
        if (c.problem == nullptr) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_THAT(error, HasSubstr(c.problem));
        }
    }
    // The check must only look: old.png was tried with and without overwriting and still has its
    // contents.
    EXPECT_EQ(ReadText(folder / "old.png"), "old");
}

// CheckOutputWritable run in a child process that first gives up the
// superuser's rights when this process has them (the superuser may write
// into any folder, whatever its mode), as an ordinary user running the tool
// would meet a folder closed to writing. "+" for writable, else "-" and the
// message.
std::string CheckAsAnOrdinaryUser(const std::string& path) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "!no pipe";
    }
    // Giving up the superuser's rights cannot be undone, so a child does it and the test process
    // keeps its own.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string reply;
        constexpr uid_t kNobody = 65534;
        // The order matters: once setuid has succeeded, the process may no longer change its
        // groups. A failure gives a reply starting with "!", which matches no expected answer.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            reply = std::string("!cannot give up the superuser's rights: ") + std::strerror(errno);
        } else {
            std::string error;
            reply = CheckOutputWritable(path, false, &error) ? "+" : "-" + error;
        }
        const ssize_t written = write(pipeEnds[1], reply.data(), reply.size());
        // _exit ends the child here, without running the rest of the test or flushing output
        // buffers copied from the parent.
        _exit(written == (ssize_t)reply.size() ? 0 : 1);
    }
    // While the parent held its own copy of the write end, read would never report the end of the
    // data and the loop below would hang.
    close(pipeEnds[1]);
    std::string reply;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        reply.append(buffer, (size_t)got);
    }
    close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot be stuck writing to it, and
    // leaves no zombie behind.
    waitpid(child, &status, 0);
    return reply;
}

TEST(CheckOutputWritable, ReadOnlyFolder) {
    TempFolder folder;
    // Open to everyone down to the locked folder, which nobody may write to.
    chmod(folder.Path().c_str(), 0755);
    std::filesystem::create_directory(folder / "open");
    std::filesystem::create_directory(folder / "locked");
    // The modes are set by chmod because the umask would cut down those given at creation.
    chmod((folder / "open").c_str(), 0777);
    // 0555 still lets the folder be entered and listed, so the refusal concerns writing alone.
    chmod((folder / "locked").c_str(), 0555);
    EXPECT_EQ(CheckAsAnOrdinaryUser(folder / "open/map.png"), "+");
    EXPECT_EQ(CheckAsAnOrdinaryUser(folder / "locked/map.png"),
              "-cannot write to folder '" + folder / "locked" + "': Permission denied");
    chmod((folder / "locked").c_str(), 0755);
}

} // namespace
