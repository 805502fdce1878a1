/*
 * Runs an encoder settings window from a KxEncoderWindowSpec, whose field rows tie offsets in a
 * settings block to named fields. build copies the caller's set into m_settings, and slotAccept
 * copies the result back. A change on a page or in the preset list arrives as a ConfigState in
 * slotReceiveState, which writes the block, refreshes the controls and runs the check.
 * buildPresetRow finds its widgets by name, so the form must be set up before build. Hooks such as
 * sendField and receiveField decline here, which leaves the rows to the table-driven functions.
 */
#include "kxdlg/encoderdialog.h"

#include <cstring>
#include <memory>

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextEdit>

#include "kxdlg/advancedpage.h"
#include "kxdlg/configpage.h"
#include "kxdlg/dialogsupport.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/titlefit.h"
#include "kxdlg/unwrittenwidgets.h"
#include "kxprompt.h"

namespace {

const QString kRestorePreset = QStringLiteral("Restore Preset");

template <class W>
W* child(QObject* dialog, const char* name)
{
    return dialog->findChild<W*>(QString::fromLatin1(name));
}

} // namespace

KxEncoderDialog::KxEncoderDialog(const KxEncoderWindowSpec& spec, QWidget* parent)
    : QDialog(parent), m_spec(spec), m_settings(spec.settingsSize, '\0')
{
    m_presetField = QLatin1String(spec.presetField);
    m_quietRefusedLoad = !spec.warnRefusedLoad;
}

KxEncoderDialog::~KxEncoderDialog()
{
    // Another dialog may have registered its own window since, and that one must stay.
    if (kxInfoWindow() == m_infoWindow)
        kxSetInfoWindow(nullptr);
}

QString KxEncoderDialog::translated(const char* text) const
{
    return QCoreApplication::translate(m_spec.textContext, text);
}

QString KxEncoderDialog::messageTitle() const
{
    return translated(m_spec.messageTitle);
}

QString KxEncoderDialog::presetField() const
{
    return m_presetField;
}

void KxEncoderDialog::buildPresetRow()
{
    m_banner = child<QLabel>(this, "bannerFrame");
    m_presetList = child<QComboBox>(this, "presetList");
    m_restoreButton = child<QPushButton>(this, m_spec.restoreButton);
    m_loadButton = child<QPushButton>(this, "buttonLoad");
    m_saveButton = child<QPushButton>(this, "buttonSave");
    m_okButton = child<QPushButton>(this, "buttonOk");
    m_cancelButton = child<QPushButton>(this, "buttonCancel");
    m_infoWindow = child<QTextEdit>(this, "errorLog");
    m_tabs = child<QTabWidget>(this, "tabWidget");
    // Q_ASSERT tests in debug builds only, and the code below uses the pointers without a check,
    // so the form must have a widget for each name.
    Q_ASSERT(m_banner && m_presetList && m_restoreButton && m_loadButton && m_saveButton && m_okButton &&
             m_cancelButton && m_infoWindow && m_tabs);

    // 1. Title, skin and the buttons' pictures.
    setWindowTitle(translated(m_spec.windowTitle));
    loadSkin(QStringLiteral("default"));
    const QString icons = QStringLiteral(":/%1/icons/").arg(QLatin1String(m_spec.resourcePrefix));
    m_restoreButton->setIcon(QIcon(icons + QStringLiteral("restore.png")));
    m_loadButton->setIcon(QIcon(icons + QStringLiteral("load.png")));
    m_saveButton->setIcon(QIcon(icons + QStringLiteral("save.png")));
    m_okButton->setIcon(QIcon(icons + QStringLiteral("ok.png")));
    m_cancelButton->setIcon(QIcon(icons + QStringLiteral("cancel.png")));

    // 3. Names, the preset row's fields, the preset list.
    fillNameTables();
    // These entries give the key under which the preset slots put their text into a state.
    m_widgetFields.insert(m_presetList, presetField());
    m_widgetFields.insert(m_restoreButton, kRestorePreset);
    // Takes its names from m_videoTypes, so it has to follow fillNameTables.
    fillPresetList();
}

void KxEncoderDialog::build(void* set, unsigned dialogFlags)
{
    buildPresetRow();

    // 4. The caller's set and the working copy.
    m_callerSet = set;
    m_flags = dialogFlags;
    // m_workOnWholeSet must be decided before build: it makes the working copy paramSetSize bytes
    // long instead of settingsSize, and the copy below then reads that many bytes from the
    // caller's set. A null set leaves the block zeroed.
    if (m_workOnWholeSet)
        m_settings = QByteArray(m_spec.paramSetSize, '\0');
    if (set)
        std::memcpy(m_settings.data(), set, size_t(m_settings.size()));
    adoptSettings();

    // 5. The Info window and the message printers.
    kxSetMessageTitle(messageTitle());
    kxSetupInfoWindow(m_infoWindow);

    // 6.
    if (m_flags & KX_DLG_HIDE_BANNER)
        m_banner->hide();

    // 7.
    connect(m_presetList, &QComboBox::textActivated, this, &KxEncoderDialog::slotChangePreset);
    connect(m_restoreButton, &QPushButton::clicked, this, &KxEncoderDialog::slotRestorePreset);
    // The dialog listens to its own signal, so a preset choice takes the same path as a change on
    // a page.
    connect(this, &KxEncoderDialog::stateChanged, this, &KxEncoderDialog::slotReceiveState);

    // 8. The tabs.
    m_tabs->clear();
    if (m_flags & KX_DLG_TAB_BASIC) {
        m_basic = makeBasicPage();
        if (m_basic) {
            m_tabs->addTab(m_basic, translated("Basic Settings"));
            connect(m_basic, &KxConfigPage::stateChanged, this, &KxEncoderDialog::slotReceiveState);
        }
    }
    if (m_flags & KX_DLG_TAB_ADVANCED) {
        m_advanced = makeAdvancedPage();
        if (m_advanced) {
            m_advanced->setProfileLevelLists(m_profiles, m_levels);
            m_tabs->addTab(m_advanced, translated("Advanced Settings"));
            connect(m_advanced, &KxConfigPage::stateChanged, this, &KxEncoderDialog::slotReceiveState);
        }
    }

    // 9.
    if (!(m_flags & KX_DLG_LOAD_SAVE_BUTTONS)) {
        m_loadButton->hide();
        m_saveButton->hide();
    } else if (!(m_flags & KX_DLG_NO_INITIAL_CHECK)) {
        checkSettings();
    }
    // 10.
    kxApplyInfoColourRule(m_flags & KX_DLG_COLOURED_INFO);
    // 11.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumHeight(int(0.95 * screen->availableGeometry().height()));
    // 12.
    m_busy = true;
    // A page that emits while it is being filled still has its values written to the block, but
    // m_busy makes checkSettings return at once, so no check runs and the collected messages stay
    // as they are.
    settingsToState();
    m_busy = false;
    // 13.
    m_loadFolder = m_saveFolder = QStringLiteral("./");
    m_tabs->setAcceptDrops(true);
    m_tabs->installEventFilter(this);
    installEventFilter(this);
    // 14. Editing the engine's codec, the fields it does not write are disabled and say why.
    if (m_spec.unwrittenKey && (m_flags & KX_DLG_HOST_APPLICATION))
        kxShowUnwritten(this, m_spec.unwrittenKey, unappliedFields());
    // Wide enough for the whole title in a window manager's title bar (the pages are in).
    kxFitTitle(this);
}

void KxEncoderDialog::fillPresetList()
{
    m_presetList->clear();
    for (auto it = m_videoTypes.cbegin(); it != m_videoTypes.cend(); ++it)
        m_presetList->addItem(QIcon(), it.key());
}

void KxEncoderDialog::loadSkin(const QString& name)
{
    kxLoadSkin(this, QLatin1String(m_spec.resourcePrefix), name);
}

KxMappingContext KxEncoderDialog::mappingContext()
{
    KxMappingContext ctx;
    ctx.flags = m_flags;
    ctx.names[KX_NAMES_VIDEO_TYPES] = &m_videoTypes;
    ctx.names[KX_NAMES_PROFILES] = &m_profiles;
    ctx.names[KX_NAMES_LEVELS] = &m_levels;
    ctx.customRate = &m_customRate;
    return ctx;
}

void KxEncoderDialog::adoptSettings()
{
}

void KxEncoderDialog::applyDefaults(int, int)
{
}

int KxEncoderDialog::palFlag() const
{
    return 0;
}

// Returning true tells settingsToState that the row has been dealt with, so kxSendField is
// skipped; false leaves the row to the table.
bool KxEncoderDialog::sendField(const KxFieldRow&, ConfigState&)
{
    return false;
}

void KxEncoderDialog::sendFields(KxFieldBatch, ConfigState&)
{
}

// True marks the row as taken, and stateToSettings then does not call kxReceiveField for it.
bool KxEncoderDialog::receiveField(const KxFieldRow&, const ConfigState&)
{
    return false;
}

void KxEncoderDialog::afterReceive(const ConfigState&)
{
}

void KxEncoderDialog::frameRateOutsideTable(const QString&)
{
}

void KxEncoderDialog::beforeBatch(KxFieldBatch)
{
}

QStringList KxEncoderDialog::unappliedFields() const
{
    return QStringList();
}

void KxEncoderDialog::applyPresetState(const ConfigState& state)
{
    m_widgetFields.insert(m_presetList, presetField());
    const ConfigValue entry = state.entry(presetField());
    // Setting the index from the block is not a user's choice, so the list must not signal it as a
    // change.
    const QSignalBlocker blocker(m_presetList);
    m_presetList->setCurrentIndex(kxFindComboItem(m_presetList, entry.value.toString(), m_presetIgnoresCase));
    m_presetList->setEnabled(entry.enabled);
}

// Fills the controls from the block. Within a batch the rows go in first, then what sendFields
// adds, and the unwritten fields are disabled last, so that this step sees the finished state.
void KxEncoderDialog::settingsToState()
{
    const KxMappingContext ctx = mappingContext();
    const unsigned char* block = workingSettings();
    // Batches in their order: the preset list, then the basic and the advanced page. Each
    // state is built right before it is applied, so a page that emits while it is set
    // (and so changes the block) leaves the later pages a fresh state.
    for (KxFieldBatch batch : {KX_BATCH_DIALOG, KX_BATCH_BASIC, KX_BATCH_ADVANCED}) {
        beforeBatch(batch);
        ConfigState state;
        for (size_t i = 0; i < m_spec.fields.count; ++i) {
            const KxFieldRow& row = m_spec.fields.rows[i];
            if (row.batch != batch || sendField(row, state))
                continue;
            bool outside = false;
            kxSendField(row, block, ctx, state, &outside);
            if (outside)
                frameRateOutsideTable(m_customRate.text);
        }
        sendFields(batch, state);
        // Editing the engine's codec, the fields it does not write come disabled, showing
        // what it writes (see step 14 of the constructor for their controls).
        if (m_spec.unwrittenKey && (m_flags & KX_DLG_HOST_APPLICATION))
            kxDisableUnwrittenFields(state, m_spec.unwrittenKey);
        if (batch == KX_BATCH_DIALOG)
            applyPresetState(state);
        else if (batch == KX_BATCH_BASIC && m_basic)
            m_basic->applyState(state);
        else if (batch == KX_BATCH_ADVANCED && m_advanced)
            m_advanced->applyState(state);
        // Fetched again because a page that emitted during applyState may have changed the block
        // or caused its buffer to move.
        block = workingSettings();
    }
}

// Treats a state as one kind of request: a restore, else a preset choice, else page fields. When a
// preset key is present, other fields in the same state are not read.
void KxEncoderDialog::stateToSettings(const ConfigState& state)
{
    if (state.contains(kRestorePreset)) {
        applyPreset(kRestorePreset, state.fieldValue(kRestorePreset).toString());
    } else if (state.contains(presetField())) {
        applyPreset(presetField(), state.fieldValue(presetField()).toString());
    } else {
        const KxMappingContext ctx = mappingContext();
        for (size_t i = 0; i < m_spec.fields.count; ++i) {
            const KxFieldRow& row = m_spec.fields.rows[i];
            if (row.batch == KX_BATCH_NONE || row.batch == KX_BATCH_DIALOG || receiveField(row, state))
                continue;
            kxReceiveField(row, state, ctx, workingSettings());
        }
        afterReceive(state);
    }
    // Refreshes in each of the cases, since a preset or a dependent field can alter more than the
    // control the user touched.
    settingsToState();
}

// The field name is ignored, so choosing and restoring a preset do the same here. A name that is
// not in m_videoTypes gives id 0.
void KxEncoderDialog::applyPreset(const QString&, const QString& name)
{
    // Read before the type id is written, so the flag comes from the block as it was before the
    // change.
    const int pal = palFlag();
    const int id = m_videoTypes.value(name, 0);
    if (const KxFieldRow* typeRow = m_spec.fields.find(presetField()))
        kxSetBlockInt(workingSettings(), typeRow->offset, id);
    applyDefaults(id, pal);
}

// True only if runCheck returned 0; while m_busy is set the answer is false without a check. The
// texts are cleared first so that the window shows this run alone. settingsToState follows the
// check so that any value it changed reaches the controls, and showMessages comes last to include
// what was printed on the way.
bool KxEncoderDialog::checkSettings()
{
    if (m_busy)
        return false;
    kxClearMessageTexts();
    const int r = runCheck();
    settingsToState();
    showMessages();
    return r == 0;
}

void KxEncoderDialog::showMessages()
{
    kxShowMessageTexts(m_infoWindow);
}

void KxEncoderDialog::slotAccept()
{
    if (!checkSettings())
        return;
    // Reached only after a passed check. The caller gets settingsSize bytes even when the working
    // copy spans the whole set; with a null caller set the dialog still closes as accepted.
    if (m_callerSet)
        std::memcpy(m_callerSet, m_settings.constData(), size_t(m_spec.settingsSize));
    accept();
}

void KxEncoderDialog::slotReject()
{
    reject();
}

void KxEncoderDialog::slotReceiveState(const ConfigState& state)
{
    stateToSettings(state);
    checkSettings();
}

void KxEncoderDialog::slotChangePreset(const QString& text)
{
    ConfigState state;
    state.insert(m_widgetFields.value(m_presetList), text, true);
    emit stateChanged(state);
}

void KxEncoderDialog::slotRestorePreset()
{
    ConfigState state;
    // The text is the preset now shown, so restoring applies its defaults again without changing
    // the choice.
    state.insert(m_widgetFields.value(m_restoreButton), m_presetList->currentText(), true);
    emit stateChanged(state);
}

bool KxEncoderDialog::loadSettingsFile(const QString& path)
{
    // A whole working set takes the file over its own values (keys a file lacks keep
    // them); a load that fails leaves it as it was.
    QByteArray set = m_workOnWholeSet ? m_settings : QByteArray(m_spec.paramSetSize, '\0');
    // Gives the loader a buffer of its own; until here the set may share its data with m_settings.
    set.detach();
    if (loadParamSet(set.data(), path.toUtf8().constData()) != 0) {
        if (!m_quietRefusedLoad)
            KxPrompt::warning(this, messageTitle(),
                              QCoreApplication::translate("KxDialogSupport", "Can not load settings from %1.")
                                  .arg(path));
        return false;
    }
    // Takes the first m_settings.size() bytes of the loaded set, so the settings must lie at its
    // start and be no longer than paramSetSize.
    std::memcpy(m_settings.data(), set.constData(), size_t(m_settings.size()));
    checkSettings();
    settingsToState();
    return true;
}

bool KxEncoderDialog::saveSettingsFile(const QString& path)
{
    // Runs first so that the file gets the values the check left. Its result is not used: a set
    // that fails the check is still written.
    checkSettings();
    // When the working copy is shorter than paramSetSize, the rest of the written set is zero.
    QByteArray set(m_spec.paramSetSize, '\0');
    std::memcpy(set.data(), m_settings.constData(), size_t(m_settings.size()));
    if (saveParamSet(set.data(), path.toUtf8().constData()) != 0) {
        kxReportSaveFailure(this, messageTitle(), path);
        return false;
    }
    return true;
}

void KxEncoderDialog::slotLoadSettings()
{
    const QString path = KxPrompt::getOpenFileName(nullptr, translated("Load Config File..."), m_loadFolder,
                                                   translated(m_spec.loadFilter));
    if (path.isEmpty())
        return;
    loadSettingsFile(path);
    // Updated even when the load failed, so the next prompt opens where the user last was. Saving
    // keeps a folder of its own.
    m_loadFolder = kxFolderOf(path);
}

void KxEncoderDialog::slotSaveSettings()
{
    const QString path = kxAskSaveFileName(nullptr, translated("Save Config File..."), m_saveFolder,
                                           translated("Config Files (*.cfg *.ini)"), messageTitle());
    if (path.isEmpty())
        return;
    saveSettingsFile(path);
    m_saveFolder = kxFolderOf(path);
}

bool KxEncoderDialog::eventFilter(QObject* watched, QEvent* event)
{
    kxFilterDialogEvent(
        this, m_tabs, watched, event, m_spec.dropSuffixes,
        [this](const QString& name) { loadSkin(name); },
        [this](const QString& path) { loadSettingsFile(path); }, !m_spec.dropSuffixExact);
    // False lets Qt go on with the event, so the dialog and the tabs still handle it themselves.
    return false;
}
