#pragma once
// The window of a video encoder's settings dialog, shared by the plug-ins: banner, preset
// row (preset list, restore, load and save buttons), Info window, the tabs of pages, OK
// and Cancel. Its form is the framework's template configured per plug-in at build time
// (kx_encoder_dialog_form in dialogs/framework/CMakeLists.txt: form class, restore
// button name, resource prefix); the plug-in's dialog derives from this class, sets up
// its form and calls build().
//
// The dialog edits a working copy of the first settingsSize bytes of the caller's set.
// Its pages see named fields only: settingsToState sends every field of the plug-in's
// table (with the enabled flag the dialog flags give) and those the plug-in sends itself,
// stateToSettings stores what a page sends (a preset choice or the restore button go to
// applyPreset, by default the encoder's defaults of the preset) and answers with
// settingsToState, and checkSettings runs the encoder's check into the Info window. OK
// copies the working block into the caller's set only when the check passes. Editing the
// engine's codec (the host's flag), the fields the engine does not write are shown disabled
// with their reason (the window spec's rows of kxdlg/unwritten.h).
//
// Applying a state may make a page emit (a spin box cut by a new maximum); the nested
// change is handled at once, also while the constructor fills the pages. GUI thread only.

#include <QByteArray>
#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include "kxdlg/configstate.h"
#include "kxdlg/statemapping.h"

class KxAdvancedPage;
class KxConfigPage;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

// What tells one plug-in's window from another's.
struct KxEncoderWindowSpec {
    const char* resourcePrefix; // e.g. "res_avc": icons, skins under ":/<prefix>/"
    const char* restoreButton;  // the restore button's object name in the form
    const char* textContext;    // translation context of the dialog's own texts
    const char* windowTitle;
    const char* messageTitle; // title of the dialog's boxes
    int settingsSize;         // bytes of the settings block at the start of a set
    int paramSetSize;         // bytes of a whole parameter set
    KxFieldTable fields;
    QStringList dropSuffixes;               // suffixes a drop onto the tabs may carry
    const char* loadFilter;                 // the Load dialog's filter
    const char* presetField = "Video Type"; // the preset list's field
    bool warnRefusedLoad = true;            // a file the load function refuses gives a warning
    bool dropSuffixExact = false;           // the drop's suffix in the case of dropSuffixes only
    // The dialog's rows in the table of the fields the engine does not write
    // (kxdlg/unwritten.h); null: none.
    const char* unwrittenKey = nullptr;
};

class KxEncoderDialog : public QDialog {
    Q_OBJECT
public:
    ~KxEncoderDialog() override;

    // The plug-in may map the working set and the state by rules of its own.
    virtual void settingsToState();
    virtual void stateToSettings(const ConfigState& state);
    bool checkSettings();
    // Sets ":/<prefix>/skins/<name>.qss" as the style sheet.
    void loadSkin(const QString& name);
    // Loads a settings file into the working block (check, then every page); false when
    // the plug-in's load function refuses it (with a warning unless the window's spec
    // keeps a refused load silent).
    bool loadSettingsFile(const QString& path);
    // Checks, then writes the working block; false and a warning when nothing was written.
    bool saveSettingsFile(const QString& path);

    const unsigned char* workingSettings() const { return reinterpret_cast<const unsigned char*>(m_settings.constData()); }
    unsigned char* workingSettings() { return reinterpret_cast<unsigned char*>(m_settings.data()); }
    unsigned flags() const { return m_flags; }
    bool busy() const { return m_busy; }
    KxConfigPage* basicPage() const { return m_basic; }
    KxAdvancedPage* advancedPage() const { return m_advanced; }
    const QMap<QString, int>& videoTypes() const { return m_videoTypes; }
    const QMap<QString, int>& profiles() const { return m_profiles; }
    const QMap<QString, int>& levels() const { return m_levels; }
    const KxCustomRate& customRate() const { return m_customRate; }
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
    void slotChangePreset(const QString& text);
    void slotRestorePreset();

protected:
    KxEncoderDialog(const KxEncoderWindowSpec& spec, QWidget* parent);

    // The construction after the form is set up (ui->setupUi(this)): steps in order,
    // calling the hooks below. set is the caller's parameter set.
    void build(void* set, unsigned flags);
    // Its first steps alone: title, skin, the buttons' pictures, the name tables and the
    // preset list. A window built only so far has no tabs, no connections and no
    // settings.
    void buildPresetRow();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Plug-in hooks.
    // Fills the name tables; m_videoTypes names the preset list's entries.
    virtual void fillNameTables() = 0;
    // The pages of the tabs (null: none); called only for the flags that ask for them.
    virtual KxConfigPage* makeBasicPage() = 0;
    virtual KxAdvancedPage* makeAdvancedPage() = 0;
    // The working block was just copied from the caller's set, before the first check
    // and the first state: the plug-in's rule for a block it cannot show as it is.
    virtual void adoptSettings();
    // A preset chosen in the preset list (field: the preset field) or the restore button
    // pressed (field "Restore Preset"; name: the list's current text). By default both
    // make the whole block the encoder's defaults of the preset's id, whatever the locks
    // (applyDefaults with the palFlag of the block as it was).
    virtual void applyPreset(const QString& field, const QString& name);
    // The encoder's defaults for a preset id and frame-rate family into the working
    // block; the pal argument for the block as it is. Used by applyPreset.
    virtual void applyDefaults(int videoType, int pal);
    virtual int palFlag() const;
    // The encoder's check on the working block; 0 valid.
    virtual int runCheck() = 0;
    // The plug-in's load and save functions on a whole parameter set; 0 done.
    virtual int loadParamSet(void* set, const char* path) = 0;
    virtual int saveParamSet(void* set, const char* path) = 0;
    // A field sent by the plug-in's own rule instead of the table's: true when handled.
    virtual bool sendField(const KxFieldRow& row, ConfigState& state);
    // Fields of a batch the plug-in sends itself, after those of its table.
    virtual void sendFields(KxFieldBatch batch, ConfigState& state);
    // A field stored by the plug-in's own rule: true when handled (also when skipped).
    virtual bool receiveField(const KxFieldRow& row, const ConfigState& state);
    // After the table's fields have been stored from a received state.
    virtual void afterReceive(const ConfigState& state);
    // A frame rate outside the table is about to be sent to the basic page.
    virtual void frameRateOutsideTable(const QString& text);
    // Right before the fields of a batch are sent (e.g. name tables that follow the
    // block: a level table per profile).
    virtual void beforeBatch(KxFieldBatch batch);
    // A multiplexer's block fields it does not write (its "unappliedFields"); none by default.
    virtual QStringList unappliedFields() const;

    KxMappingContext mappingContext();
    // Selects the preset list's item named by the state's preset field (no item when
    // none is) and enables the list by the field's flag, with its signals blocked.
    void applyPresetState(const ConfigState& state);
    void fillPresetList();

    // Rules a plug-in sets before build():
    // the field name of the preset list and of its restore button's state;
    QString m_presetField = QStringLiteral("Video Type");
    // whether the preset list takes a state's name without regard to letter case;
    bool m_presetIgnoresCase = false;
    // whether the working copy is the whole parameter set (loads and saves work on it,
    // OK still hands back the settings block only) instead of the settings block;
    bool m_workOnWholeSet = false;
    // whether a file the load function refuses is passed over without a warning.
    bool m_quietRefusedLoad = false;

    QMap<QString, int> m_videoTypes;
    QMap<QString, int> m_profiles;
    QMap<QString, int> m_levels;

private:
    QString translated(const char* text) const;
    QString messageTitle() const;
    QString presetField() const;
    void showMessages();

    KxEncoderWindowSpec m_spec;
    void* m_callerSet = nullptr;
    QByteArray m_settings;
    unsigned m_flags = 0;
    bool m_busy = false;
    QMap<QObject*, QString> m_widgetFields;
    KxConfigPage* m_basic = nullptr;
    KxAdvancedPage* m_advanced = nullptr;
    QString m_loadFolder = QStringLiteral("./");
    QString m_saveFolder = QStringLiteral("./");
    KxCustomRate m_customRate;

    QLabel* m_banner = nullptr;
    QComboBox* m_presetList = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QTextEdit* m_infoWindow = nullptr;
    QTabWidget* m_tabs = nullptr;
};
