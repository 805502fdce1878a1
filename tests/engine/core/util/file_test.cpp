// KxFile: path texts and file-system checks.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kxplugcore/kxhelpers.h"

namespace {

struct PathCase {
    const char* path;
    const char* fileName;
    const char* baseName;
    const char* extension;
    const char* dirName;
};

// The extension starts after the last dot of the file name: "c.x.mpg" gives "mpg", a dot in a
// folder name does not count, and a leading dot, as in ".KXHalvex2", starts no extension. A
// trailing slash means an empty file name, and a path without a folder has "." as dirName.
const PathCase kPathCases[] = {
    {"/a/b/c.mpg", "c.mpg", "c", "mpg", "/a/b"},
    {"/a/b/c.x.mpg", "c.x.mpg", "c.x", "mpg", "/a/b"},
    {"c.mpg", "c.mpg", "c", "mpg", "."},
    {"/c", "c", "c", "", "/"},
    {"/a.d/c", "c", "c", "", "/a.d"},
    {"/home/u/.KXHalvex2", ".KXHalvex2", ".KXHalvex2", "", "/home/u"},
    {"rel/dir/", "", "", "", "rel/dir"},
    {"", "", "", "", "."},
};

class PathTest : public ::testing::TestWithParam<PathCase> {};

} // namespace

TEST_P(PathTest, Parts)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(KxFile::fileName(c.path), c.fileName);
    EXPECT_EQ(KxFile::baseName(c.path), c.baseName);
    EXPECT_EQ(KxFile::extension(c.path), c.extension);
    EXPECT_EQ(KxFile::dirName(c.path), c.dirName);
}

INSTANTIATE_TEST_SUITE_P(Table, PathTest, ::testing::ValuesIn(kPathCases));

// An absolute second part replaces the first, an empty part leaves the other as it is, and one
// slash is put between them unless the first already ends in one.
TEST(PathTest, JoinPath)
{
    struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"/home/u", "kxhvxint.ini", "/home/u/kxhvxint.ini"},
        {"/home/u/", "kxhvxint.ini", "/home/u/kxhvxint.ini"},
        {"", "kxhvxint.ini", "kxhvxint.ini"},
        {"/home/u", "", "/home/u"},
        {"/home/u", "/etc/x", "/etc/x"},
        {"/", "x", "/x"},
        {"a", "b/c", "a/b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KxFile::joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

// One extension at most is replaced: "/v/cap.x.avi" with "log" gives "/v/cap.x.log". The new one
// may come with or without its dot, an empty one removes the old, and a hidden file keeps its name
// and gains the extension.
TEST(PathTest, ChangeExt)
{
    struct {
        const char* path;
        const char* ext;
        const char* out;
    } cases[] = {
        {"/v/cap.avi", "wav", "/v/cap.wav"},
        {"/v/cap.avi", ".wav", "/v/cap.wav"},
        {"/v/cap", "wav", "/v/cap.wav"},
        {"/v/cap.x.avi", "log", "/v/cap.x.log"},
        {"/v.d/cap", "wav", "/v.d/cap.wav"},
        {"/v/cap.avi", "", "/v/cap"},
        {"/v/.hidden", "ini", "/v/.hidden.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KxFile::changeExt(c.path, c.ext), c.out) << c.path << " " << c.ext;
}

TEST(HomeDirTest, FollowsHome)
{
    const char* old = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer; afterwards old just tells whether
    // HOME was set.
    const std::string saved = old ? old : "";
    setenv("HOME", "/tmp/kx-home-test", 1);
    EXPECT_EQ(KxFile::homeDir(), "/tmp/kx-home-test");
    EXPECT_EQ(KxFile::joinPath(KxFile::homeDir(), "kxhvxint.ini"), "/tmp/kx-home-test/kxhvxint.ini");
    unsetenv("HOME");
    EXPECT_FALSE(KxFile::homeDir().empty()); // the password entry's folder
    if (old)
        setenv("HOME", saved.c_str(), 1);
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a string
        // literal.
        char tmpl[] = "/tmp/kxfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    // rmdir takes empty folders alone, so the contents go first. Results are ignored, because a
    // test may not have created, or may have removed, some of the entries.
    void TearDown() override
    {
        std::remove(KxFile::joinPath(m_dir, "data.bin").c_str());
        std::remove(KxFile::joinPath(m_dir, "empty").c_str());
        rmdir(KxFile::joinPath(m_dir, "sub").c_str());
        rmdir(m_dir.c_str());
    }
    std::string m_dir;
};

TEST_F(FileSystemTest, Checks)
{
    const std::string data = KxFile::joinPath(m_dir, "data.bin");
    const std::string empty = KxFile::joinPath(m_dir, "empty");
    const std::string sub = KxFile::joinPath(m_dir, "sub");
    const std::string missing = KxFile::joinPath(m_dir, "missing");
    std::FILE* f = std::fopen(data.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("0123456789", 1, 10, f);
    // Closing flushes the ten bytes; before that fileSize might still see 0.
    std::fclose(f);
    f = std::fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);

    struct {
        std::string path;
        bool exists, isFile, isDir;
        // -1 stands for no size, for a folder or a missing path, which keeps 0 for an empty file.
        int64_t size;
    } cases[] = {
        {data, true, true, false, 10},
        {empty, true, true, false, 0},
        {sub, true, false, true, -1},
        {missing, false, false, false, -1},
        {"", false, false, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxFile::exists(c.path), c.exists) << c.path;
        EXPECT_EQ(KxFile::isFile(c.path), c.isFile) << c.path;
        EXPECT_EQ(KxFile::isDir(c.path), c.isDir) << c.path;
        EXPECT_EQ(KxFile::fileSize(c.path), c.size) << c.path;
    }

    EXPECT_TRUE(KxFile::removeFile(data));
    EXPECT_FALSE(KxFile::exists(data));
    EXPECT_TRUE(KxFile::removeFile(missing)); // already gone
    EXPECT_FALSE(KxFile::removeFile(sub));    // a folder is not a file
    EXPECT_TRUE(KxFile::isDir(sub));
}
