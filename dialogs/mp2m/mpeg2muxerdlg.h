#pragma once
// The modal dialog that edits one multiplexer parameter set: the muxer type bar (type
// list and restore button), the "Basic Settings" tab, the Info window with the library
// check's messages, load and save buttons, OK and Cancel. It edits private copies of the
// two blocks and writes them into the caller's set only when OK passes the check.
//
// Flags (DialogFlags): 0x1 the "Basic Settings" tab; 0x10 the load and save buttons
// (and, without 0x20, a check at start); 0x40 distinct error and warning colours;
// 0x1000 no banner; 0x2000 the muxer type locked. GUI thread only.

#include <memory>

#include <QDialog>
#include <QMap>
#include <QString>

#include "kxdlg/configstate.h"
#include "mp2msettings.h"

class BasicPage;

namespace Ui {
class IMPEG2MuxerDlg;
}

class MPEG2MuxerDlg : public QDialog {
    Q_OBJECT
public:
    MPEG2MuxerDlg(mp2m_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPEG2MuxerDlg() override;

    // The whole state of the blocks to the type bar and the tab (not emitted).
    void settingsToState();
    // A (partial) state into the blocks, then settingsToState().
    void stateToSettings(const ConfigState& state);
    // The library's check of the settings block into the Info window; true when valid.
    bool checkSettings();
    // A settings file or stream into the blocks (a refused file changes nothing and
    // shows nothing); the blocks into a settings file (a failed write is reported).
    void loadFromFile(const QString& path);
    bool saveToFile(const QString& path);

    const mp2muxer_set_struct& settings() const { return m_settings; }
    const mp2muxer_ext_struct& ext() const { return m_ext; }
    BasicPage* basicPage() const { return m_basic; }
    Ui::IMPEG2MuxerDlg* form() const { return ui.get(); }
    const QMap<QString, int>& muxerTypes() const { return m_types; }
    QString loadFolder() const { return m_loadFolder; }
    QString saveFolder() const { return m_saveFolder; }

signals:
    void stateChanged(const ConfigState& state);

public slots:
    void slotAccept();
    void slotReject();
    void slotLoadSettings();
    void slotSaveSettings();
    void slotReceiveState(const ConfigState& state);
    void slotChangePreset(const QString& name);
    void slotRestorePreset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadSkin(const QString& name);
    QString messageTitle() const;

    mp2muxer_set_struct* m_callerSettings = nullptr;
    mp2muxer_ext_struct* m_callerExt = nullptr;
    mp2muxer_set_struct m_settings;
    mp2muxer_ext_struct m_ext;
    unsigned m_flags = 0;
    bool m_initialising = false;
    std::unique_ptr<Ui::IMPEG2MuxerDlg> ui;
    QMap<QObject*, QString> m_widgetFields;
    BasicPage* m_basic = nullptr;
    QMap<QString, int> m_types;
    QString m_loadFolder = QStringLiteral("./");
    QString m_saveFolder = QStringLiteral("./");
};
