#pragma once
// Shared by the multiplexer plug-in tests: a multiplexer codec that records its writes, a
// program folder holding chosen libraries, and the run's dialog factory replaced by one
// that acts on the parameter set as a user's dialog would.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "kx_dialog_plugin_scopes.h"
#include "kx_settings_codec.h"
#include "kxdlg/librarybinding.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "mp2mplugin.h"
#include "muxdefaults.h"

namespace mp2mtest {

namespace fs = std::filesystem;

template <class S>
S zeroed()
{
    S s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    return s;
}

inline mp2muxer_set_struct defaultsOf(int type)
{
    mp2muxer_set_struct s = zeroed<mp2muxer_set_struct>();
    muxTypeDefaults(&s, type);
    return s;
}

template <class S>
S blockOf(const Any& v)
{
    S s = zeroed<S>();
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(static_cast<void*>(&s), v.data(), sizeof s);
    return s;
}

// "mptsmux" as the dialog sees it: two blocks; every setParam is kept in order.
class MuxCodec : public kxdlgtest::MemberCodec {
public:
    explicit MuxCodec(const mp2muxer_set_struct& s, const mp2muxer_ext_struct& e = zeroed<mp2muxer_ext_struct>())
        : settings(Any::block(&s, sizeof s)), ext(Any::block(&e, sizeof e))
    {
        expose({{"settings", &settings, true}, {"settingsExt", &ext, true}});
    }
    const char* name() const override { return "mptsmux"; }

    Any settings;
    Any ext;
};

inline fs::path binDir() { return KX_TEST_BIN_DIR; }
inline fs::path muxLibrary() { return binDir() / "libkx_mux_mp2.so"; }
inline fs::path importLibrary() { return binDir() / "libkx_mfimport.so"; }

// A temporary program folder holding copies of the given libraries, named as the
// plug-in's library folder while it lives.
struct ProgramFolder : kxdlgtest::ProgramFolder {
    explicit ProgramFolder(const std::vector<fs::path>& libraries)
        : kxdlgtest::ProgramFolder(libraries, "kxmp2m_prog", &unbindEncoderLibrary) {}
};

// What the run's dialog saw and did: `act` edits the parameter set; the run then ends as
// the prompt script answers.
struct RunRecord {
    int runs = 0;
    bool libraryBound = false;
    mp2m_param_set seen = zeroed<mp2m_param_set>();
    std::function<void(mp2m_param_set&)> act;
};

inline RunRecord*& currentRun()
{
    static RunRecord* r = nullptr;
    return r;
}

inline QDialog* recordingFactory(void* set, unsigned, QWidget* parent)
{
    auto* s = static_cast<mp2m_param_set*>(set);
    if (RunRecord* r = currentRun()) {
        ++r->runs;
        r->libraryBound = mp2mLibraryBound();
        r->seen = *s;
        if (r->act)
            r->act(*s);
    }
    return new QDialog(parent);
}

// Drags `file` onto `target` (the dialog's tabs) as a file manager would, and drops it
// when the target takes the drag. Gives whether it took the drag.
inline bool dropFile(QWidget* target, const QString& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::IgnoreAction);
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return true;
}

// Installs recordingFactory as the run's dialog factory for its lifetime.
struct FactoryScope : kxdlgtest::FactoryScope<Mp2mEntry, RunRecord> {
    explicit FactoryScope(RunRecord* r)
        : kxdlgtest::FactoryScope<Mp2mEntry, RunRecord>(r, &recordingFactory, currentRun()) {}
};

} // namespace mp2mtest
