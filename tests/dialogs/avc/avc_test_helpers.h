#pragma once
// Shared by the AVC plug-in tests: an AVC codec that records its writes, a program
// folder holding chosen encoder libraries, and the run's dialog factory replaced by one
// that acts on the parameter set like a user's dialog would.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "avcplugin.h"
#include "kx_dialog_plugin_scopes.h"
#include "kx_settings_codec.h"
#include "kxdlg/librarybinding.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/kxtypes.h"

namespace avctest {

namespace fs = std::filesystem;

inline h264_v_settings zeroBlock()
{
    h264_v_settings s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    return s;
}

inline Any blockAny(const void* data, int size)
{
    return Any::block(data, size);
}

inline h264_v_settings blockOf(const Any& v)
{
    h264_v_settings s = zeroBlock();
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(static_cast<void*>(&s), v.data(), sizeof s);
    return s;
}

// An AVC codec: "settings", "framerate" and "framerateRange" (read only); every setParam
// is kept.
class AvcCodec : public kxdlgtest::MemberCodec {
public:
    explicit AvcCodec(const char* name, const h264_v_settings& s = zeroBlock())
        : settings(blockAny(&s, sizeof s)), m_name(name)
    {
        expose({{"settings", &settings, true}, {"framerate", &framerate, true}, {"framerateRange", &framerateRange, false}});
    }
    const char* name() const override { return m_name; }

    Any settings;
    Any framerate;
    Any framerateRange;

private:
    const char* m_name;
};

// The folder of the built stand-in libraries and of the test-only ones.
inline fs::path binDir() { return KX_TEST_BIN_DIR; }
inline fs::path testLibs() { return KX_AVC_TEST_LIBS; }

// A temporary program folder holding copies of the given libraries (full paths),
// named as the plug-in's library folder while it lives.
struct ProgramFolder : kxdlgtest::ProgramFolder {
    explicit ProgramFolder(const std::vector<fs::path>& libraries)
        : kxdlgtest::ProgramFolder(libraries, "kxavc_prog", &unbindEncoderLibrary) {}
};

inline fs::path standardLibrary() { return binDir() / "libkx_enc_avc.so"; }
inline fs::path broadcastLibrary() { return binDir() / "libkx_bc_enc_avc.so"; }
inline fs::path libraryWithoutCheck() { return testLibs() / "nocheck" / "libkx_enc_avc.so"; }

// What the run's dialog saw, and what it does: `act` edits the parameter set; the
// dialog then answers as the prompt script says.
struct RunRecord {
    int runs = 0;
    std::string libraryName;
    std::function<void(avc_param_set&)> act;
};

inline RunRecord*& currentRun()
{
    static RunRecord* r = nullptr;
    return r;
}

inline QDialog* recordingFactory(void* set, unsigned, QWidget* parent)
{
    auto* s = static_cast<avc_param_set*>(set);
    RunRecord* r = currentRun();
    if (r) {
        ++r->runs;
        r->libraryName.assign(s->library_name, strnlen(s->library_name, sizeof s->library_name));
        if (r->act)
            r->act(*s);
    }
    return new QDialog(parent);
}

// Installs recordingFactory as the run's dialog factory for its lifetime.
struct FactoryScope : kxdlgtest::FactoryScope<AvcEntry, RunRecord> {
    explicit FactoryScope(RunRecord* r)
        : kxdlgtest::FactoryScope<AvcEntry, RunRecord>(r, &recordingFactory, currentRun()) {}
};

} // namespace avctest
