#pragma once
// The surroundings of the preset tests: the application with a main window and the engine
// plug-ins, and two extended preset files loaded at start: group "G1" with p1 (short name
// "P1", a description) and p2 (short name "INVALID"), and p3 at the menu's top level.

#include <QDir>
#include <QString>

#include <string>
#include <vector>

#include "halvexapp/halvexapp.h"
#include "kx_app_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/presets.h"
#include "transcodermain.h"

namespace presettest {

// A profile code that no built-in preset has, shared by p1 and the tests' user presets.
constexpr int kSharedProfile = 0x3000001;

class PresetEnvironment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override
    {
        QDir().mkpath(KxHalvexApp::userSettingsDir());
        const std::string dir = home->path().toStdString();
        addExtendedFile(dir + "/g1.kps", "G1",
                        {kxfix::extendedPreset("p1", kSharedProfile, "P1", "Format: X; Video: Y"),
                         kxfix::extendedPreset("p2", kxfix::kMpeg1PresetProfile, "INVALID")});
        addExtendedFile(dir + "/root.kps", "_root_", {kxfix::extendedPreset("p3", kxfix::kMpeg1PresetProfile)});
    }

    void addExtendedFile(const std::string& path, const std::string& group, const std::vector<KxPreset>& presets)
    {
        ASSERT_EQ(kxfix::writeExtendedFile(path, group, presets), 0);
        ASSERT_EQ(kxPresetMgr()->loadOemPresets(Any(path)), 0);
        app->extendedPresetFiles << QString::fromStdString(path);
    }
};

// Replaces the application's user presets.
inline void setUserPresets(const std::vector<KxPreset>& presets)
{
    KxUserPresets* live = app()->userPresets();
    live->clear();
    for (const KxPreset& p : presets)
        live->append(p);
    live->setModified(false);
}

// Assertion reports of the code under test, recorded while an instance lives.
class AssertRecorder {
public:
    AssertRecorder()
    {
        positions().clear();
        kxSetAssertHook(&record);
    }
    ~AssertRecorder() { kxSetAssertHook(nullptr); }
    const std::vector<std::string>& seen() const { return positions(); }

private:
    static std::vector<std::string>& positions()
    {
        static std::vector<std::string> p;
        return p;
    }
    static void record(const char* position, const char*) { positions().push_back(position ? position : ""); }
};

} // namespace presettest
