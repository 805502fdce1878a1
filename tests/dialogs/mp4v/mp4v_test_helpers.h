#pragma once
// Shared by the MPEG-4 plug-in tests: a codec holding an MPEG-4 block, a program folder
// holding the encoder library, and the run's dialog factory replaced by one that acts on
// the parameter set like a user's dialog would.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <QDialog>

#include "kx_dialog_plugin_scopes.h"
#include "kx_dialog_test_helpers.h"
#include "mp4vplugin.h"
#include "mp4vpresets.h"

namespace mp4vtest {

namespace fs = std::filesystem;

inline m4_v_settings presetBlock(int type = 100, int pal = 1)
{
    m4_v_settings s;
    kxmp4v::presetDefaults(&s, type, pal);
    return s;
}

inline Any blockAny(const m4_v_settings& s)
{
    return Any::block(&s, sizeof s);
}

inline m4_v_settings blockOf(const Any& v)
{
    return kxdlgtest::blockAs<m4_v_settings>(v);
}

// An "mpeg4venc" codec whose "settings" the test gives; records every write.
struct Mp4vCodec : kxdlgtest::SettingsOnlyCodec {
    explicit Mp4vCodec(const Any& settings) : SettingsOnlyCodec(settings, "mpeg4venc") {}
    explicit Mp4vCodec(const m4_v_settings& s = presetBlock()) : Mp4vCodec(blockAny(s)) {}
};

inline fs::path encoderLibrary() { return fs::path(KX_TEST_BIN_DIR) / "libkx_enc_mp4v.so"; }
inline fs::path importLibrary() { return fs::path(KX_TEST_BIN_DIR) / "libkx_mfimport.so"; }

// A temporary program folder holding copies of the given libraries.
struct ProgramFolder : kxdlgtest::ProgramFolder {
    explicit ProgramFolder(const std::vector<fs::path>& libraries = {encoderLibrary()})
        : kxdlgtest::ProgramFolder(libraries, "kxmp4v_prog", &unbindEncoderLibrary) {}
};

// What the run's dialog saw, and what it does: `act` edits the parameter set; the dialog
// then answers as the prompt script says.
struct RunRecord {
    int runs = 0;
    unsigned flags = 0;
    bool tailZero = true; // the set's bytes after the block were all zero
    std::function<void(mp4v_param_set&)> act;
};

inline RunRecord*& currentRun()
{
    static RunRecord* r = nullptr;
    return r;
}

inline QDialog* recordingFactory(void* set, unsigned flags, QWidget* parent)
{
    auto* s = static_cast<mp4v_param_set*>(set);
    if (RunRecord* r = currentRun()) {
        ++r->runs;
        r->flags = flags;
        for (unsigned char b : s->reserved)
            r->tailZero &= b == 0;
        if (r->act)
            r->act(*s);
    }
    return new QDialog(parent);
}

struct FactoryScope : kxdlgtest::FactoryScope<Mp4vEntry, RunRecord> {
    explicit FactoryScope(RunRecord* r)
        : kxdlgtest::FactoryScope<Mp4vEntry, RunRecord>(r, &recordingFactory, currentRun()) {}
};

} // namespace mp4vtest
