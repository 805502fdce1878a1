#pragma once
// The modal dialog of the MPEG-1/2 video encoder's settings. It edits a working copy of
// the settings block through its pages (which see only named fields), checks the
// settings after every change, loads and saves settings files, takes settings files and
// MPEG streams dropped onto its tabs, and on OK writes the working copy back into the
// caller's parameter set.
//
// The change cycle: a page emits stateChanged with the changed fields; slotReceiveState
// applies them and the dependency rules to the working copy (stateToSettings), pushes
// every field with its enabled flag back into the pages (settingsToState) and runs the
// check, which rewrites the Info window.

#include <memory>

#include <QDialog>
#include <QMap>

#include "containerpages.h"
#include "kxdlg/configstate.h"
#include "mp2vsettings.h"

namespace Ui {
class IMPEG2VideoEncoderDlg;
}

class MPEG2VideoEncoderDlg : public QDialog {
    Q_OBJECT
public:
    MPEG2VideoEncoderDlg(mp2v_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPEG2VideoEncoderDlg() override;

    // Builds the full state from the working copy and pushes it to the pages.
    void settingsToState();
    // Applies incoming fields and the dependency rules, then settingsToState.
    void stateToSettings(const ConfigState& state);
    // Runs the settings check on the working copy and shows its messages; true when it
    // passed. Does nothing (false) during the constructor's first refresh.
    bool checkSettings();
    // ":/res_mp2/skins/<name>.qss" as the dialog's style sheet.
    void loadSkin(const QString& name);
    // Loads a settings file or MPEG stream into the working copy; false (nothing
    // changed) when the loader refuses it.
    bool loadFrom(const QString& path);
    // Checks, then writes the working copy to path; false when the file was not written.
    bool saveTo(const QString& path);

    const mpeg_v_settings& workingCopy() const { return settings; }
    // Every field of the three tabs with its value and enabled flag, as the pages show them.
    ConfigState fieldStates() const;
    Ui::IMPEG2VideoEncoderDlg* form() const { return ui.get(); }
    BasicPage* basicPage() const { return m_basicPage; }
    AdvancedPage* advancedPage() const { return m_advancedPage; }
    MiscPage* miscPage() const { return m_miscPage; }
    const QMap<QString, int>& videoTypes() const { return m_videoTypes; }

signals:
    void stateChanged(const ConfigState& state);

public slots:
    void slotAccept();
    void slotReject();
    void slotLoadSettings();
    void slotSaveSettings();
    void slotReceiveState(const ConfigState& state);
    void slotChangePreset(const QString& text);
    void slotRestorePreset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNameMaps();
    void loadDefaults(const QString& typeName, bool pal);
    void applyBitrate(const ConfigState& state);
    void applyMotion(const ConfigState& state);
    void applyMatrices(const ConfigState& state);
    void applyMisc(const ConfigState& state);
    void applyDependencyRules(const ConfigState& state, bool pal);
    ConfigState basicState(bool mpeg2) const;
    ConfigState advancedState(bool mpeg2) const;
    ConfigState miscState(bool mpeg2) const;

    mp2v_param_set* paramSet = nullptr;
    mpeg_v_settings settings{};
    int meAutoAdjust = 0;
    unsigned flags = 0;
    bool inUpdate = false;
    std::unique_ptr<Ui::IMPEG2VideoEncoderDlg> ui;
    QMap<QObject*, QString> fieldNames;
    BasicPage* m_basicPage = nullptr;
    AdvancedPage* m_advancedPage = nullptr;
    MiscPage* m_miscPage = nullptr;
    QMap<QString, int> m_videoTypes;
    QMap<QString, int> m_profiles;
    QMap<QString, int> m_levels;
    QString lastLoadDir;
    QString lastSaveDir;
};

// The suffixes the dialog loads from (settings files and MPEG streams).
const QStringList& mp2vLoadSuffixes();
