#pragma once
// Files of the dialog plug-in tests: a folder of one test's own, and whole files read and
// written as bytes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kx_read_file.h"

namespace kxdlgtest {

// A folder below the system's temporary folder: made empty when the test's fixture is made,
// removed with the fixture.
struct TestFolder {
    // `prefix` names the suite; the process and the test name make it unique.
    explicit TestFolder(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TestFolder() { std::filesystem::remove_all(path); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path path;
};

// The bytes of a file ("" when it cannot be read).
inline std::string readText(const std::filesystem::path& p)
{
    return kxfix::wholeFile(p);
}

// Writes `text` as the whole file.
inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace kxdlgtest
