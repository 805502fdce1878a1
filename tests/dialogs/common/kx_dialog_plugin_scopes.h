#pragma once
// Shared by the settings-dialog plug-in tests: a temporary program folder holding chosen
// libraries, the run's dialog factory replaced for a scope, and the module-information
// answers every plug-in gives.

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "kxdlg/librarybinding.h"
#include "kxdlg/modalrunner.h"

namespace kxdlgtest {

// A temporary program folder (/tmp/<prefix>XXXXXX) holding copies of the given libraries
// (full paths), named as the plug-in's library folder while it lives; `unbind` lets the
// plug-in drop its bound library when it goes.
class ProgramFolder {
public:
    ProgramFolder(const std::vector<std::filesystem::path>& libraries, const std::string& prefix,
                  void (*unbind)())
        : m_unbind(unbind)
    {
        std::string tmpl = "/tmp/" + prefix + "XXXXXX";
        dir = mkdtemp(tmpl.data());
        for (const auto& lib : libraries)
            std::filesystem::copy_file(lib, dir / lib.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        kxSetLibraryFolder(QString::fromStdString(dir.string()));
    }
    ~ProgramFolder()
    {
        m_unbind();
        kxSetLibraryFolder(QString());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::filesystem::path dir;

private:
    void (*m_unbind)();
};

// Installs `factory` as Entry's dialog factory and `record` as the current run's record
// (held in `current`) for its lifetime.
template <class Entry, class Record>
class FactoryScope {
public:
    FactoryScope(Record* record, KxDialogFactory factory, Record*& current)
        : m_current(current)
    {
        m_saved = Entry::dialogFactory();
        Entry::dialogFactory() = factory;
        m_current = record;
    }
    ~FactoryScope()
    {
        Entry::dialogFactory() = m_saved;
        m_current = nullptr;
    }
    FactoryScope(const FactoryScope&) = delete;
    FactoryScope& operator=(const FactoryScope&) = delete;

private:
    Record*& m_current;
    KxDialogFactory m_saved = nullptr;
};

// The module information every plug-in gives through `moduleInfo`: its `name`, the
// version fields, the build's version text and platform, and refusals of an unknown
// question (6) and of a missing answer buffer.
inline void expectModuleInformation(int (*moduleInfo)(int, void*), const char* name)
{
    char out[128];
    auto ask = [&out, moduleInfo](int what) {
        std::memset(out, 0, sizeof out);
        return moduleInfo(what, out);
    };
    ASSERT_EQ(ask(1), 0);
    EXPECT_STREQ(out, name);
    int32_t v = -1;
    ASSERT_EQ(ask(2), 0);
    std::memcpy(&v, out, 4);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(ask(3), 0);
    std::memcpy(&v, out, 4);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(ask(4), 0);
    EXPECT_EQ(std::string(out, 11), std::string("2.1.0.3389\0", 11));
    ASSERT_EQ(ask(5), 0);
    EXPECT_EQ(std::string(out, 16), std::string("KXPLATFORM_IA32\0", 16));
    EXPECT_EQ(ask(6), 1);
    EXPECT_EQ(moduleInfo(1, nullptr), 1);
}

} // namespace kxdlgtest
