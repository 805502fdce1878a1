#pragma once
// What the import-module dialog tests share: a clean start with the real and the test
// modules loaded, no module overrides and no overrides file, and the reading of that file.

#include <QDir>

#include <gtest/gtest.h>

#include "halvexapp.h"
#include "kx_app_fixtures.h"
#include "kxtest_modules.h"

namespace kxtest {

// The module overrides file as stored now; reading it must succeed.
inline AnyDict stored()
{
    AnyDict d;
    EXPECT_EQ(KxHalvexApp::loadModuleSettings(d), 0);
    return d;
}

class ModuleSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPlugins();
        registerTestModules();
        kx_registry()->setModuleOverrides(AnyDict());
        QDir dir(KxHalvexApp::userSettingsDir());
        for (const QString& f : dir.entryList({QStringLiteral("modulesettings.kms*")}, QDir::Files))
            dir.remove(f);
    }
    void TearDown() override { kx_registry()->setModuleOverrides(AnyDict()); }
};

} // namespace kxtest
