// The per-user registry store: one INI file under the config folder, shared by processes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kx_read_file.h"
#include "kxreg/winreg.h"

namespace {

// Runs the registry calls against a real INI file in a temporary config folder made anew for each
// test. The tests write through setDword or raw handles, then check the result through getDword,
// further registry calls or the bytes of the file itself. SetUp must point XDG_CONFIG_HOME at the
// folder before the first registry call, and TearDown deletes the folder with its contents.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kxreg-XXXXXX";
        m_dir = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string file() const { return m_dir + "/Corvanta/registry.ini"; }

    std::string m_dir;
};

// Returns the first failing code unchanged, so a test can tell which error a refused write gave.
LONG setDword(const char* path, const char* name, DWORD v)
{
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
    return rc;
}

// Opens the key without creating it, so a missing key gives false, as does a value of another
// type.
bool getDword(const char* path, const char* name, DWORD& v)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 4;
    const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
}

TEST_F(RegistryTest, ValueWrittenByOneProcessIsReadByAnother)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit so that it never returns into the test body or TearDown,
    // which would delete the folder the parent still has to read.
    if (pid == 0)
        _exit(setDword("Software\\Test\\Key", "Answer", 42) == ERROR_SUCCESS ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DWORD v = 0;
    ASSERT_TRUE(getDword("Software\\Test\\Key", "Answer", v));
    EXPECT_EQ(v, 42u);
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase)
{
    ASSERT_EQ(setDword("Software\\Test\\Key", "Value", 7), ERROR_SUCCESS);
    DWORD v = 0;
    ASSERT_TRUE(getDword("software\\TEST\\key", "VALUE", v));
    EXPECT_EQ(v, 7u);
    ASSERT_EQ(setDword("SOFTWARE\\test\\KEY", "value", 9), ERROR_SUCCESS);
    ASSERT_TRUE(getDword("Software\\Test\\Key", "Value", v));
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(kxfix::wholeFile(file()).find("[SOFTWARE"), std::string::npos); // one key, as first written
}

TEST_F(RegistryTest, TextsAndBinaryKeepTheirBytes)
{
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const char text[] = "quote \" and back\\slash=[x]";
    ASSERT_EQ(RegSetValueExA(k, "T", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    const BYTE bin[] = {0, 1, 0xFF, 0x80};
    ASSERT_EQ(RegSetValueExA(k, "B", 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
    char out[64] = {};
    DWORD type = 0, size = sizeof out;
    ASSERT_EQ(RegQueryValueExA(k, "T", nullptr, &type, reinterpret_cast<BYTE*>(out), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(out, text);
    BYTE small[2];
    // The query for T stored its own length here, so the capacity is set again; the failed call
    // must then report the 4 bytes needed, not the 2 offered.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(k, "B", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_ACCESS_DENIED); // still has a subkey
    EXPECT_EQ(RegDeleteValueA(k, "T"), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    // A was only ever created as the parent of A\B, so it must vanish once that last subkey is
    // deleted.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DamagedFileIsRefusedWholeAndKept)
{
    ASSERT_EQ(setDword("Software\\Test\\Key", "Value", 7), ERROR_SUCCESS);
    // The bad line follows a valid value, so the checks below show that one unparsable entry makes
    // even the good ones unreadable.
    const std::string damaged = kxfix::wholeFile(file()) + "\"Broken\"=dword:zz\n";
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    DWORD v = 0;
    EXPECT_FALSE(getDword("Software\\Test\\Key", "Value", v));
    EXPECT_EQ(setDword("Software\\Test\\Key", "Other", 1), ERROR_BADDB);
    // The refused write must leave the file byte for byte as it was.
    EXPECT_EQ(kxfix::wholeFile(file()), damaged);
}

} // namespace
