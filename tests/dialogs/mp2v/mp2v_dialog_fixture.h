#pragma once
// A dialog built directly on a parameter set, and a program folder of chosen stand-ins.

#include <cstring>
#include <initializer_list>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kxdlg/dlgapi.h"
#include "kxdlg/librarybinding.h"
#include "mp2vdefaults.h"
#include "mp2vsettings.h"

namespace mp2vtest {

// Every page of the dialog.
constexpr unsigned kAllTabs = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED | KX_DLG_TAB_MISC;

// A program folder holding copies of the chosen stand-ins ("full", "nocheck", "mpgvout",
// "mpegin"), set as the plug-in's library folder while it lives.
class ProgramFolder {
public:
    explicit ProgramFolder(std::initializer_list<const char*> variants)
    {
        for (const char* v : variants) {
            const QDir from(QString::fromUtf8(KX_MP2V_LIBS) + QLatin1Char('/') + v);
            for (const QString& name : from.entryList({"*.so"}, QDir::Files))
                EXPECT_TRUE(QFile::copy(from.filePath(name), m_dir.filePath(name))) << v;
        }
        kxSetLibraryFolder(m_dir.path());
    }
    ~ProgramFolder() { kxSetLibraryFolder(QString()); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A zero-filled parameter set holding the built-in defaults of a type.
inline std::unique_ptr<mp2v_param_set> paramSetOf(int type, bool pal)
{
    auto set = std::make_unique<mp2v_param_set>();
    std::memset(set.get(), 0, sizeof *set);
    builtinVideoDefaults(&set->settings, type, pal ? 1 : 0);
    return set;
}

} // namespace mp2vtest
