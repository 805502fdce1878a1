#include "mpeg2muxerdlg.h"

#include <cstring>

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSignalBlocker>

#include "basicpage.h"
#include "kxdlg/dialogsupport.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"
#include "mp2mplugin.h"
#include "mp2mresources.h"
#include "mp2mstate.h"
#include "ui_impeg2muxerdlg.h"

namespace {

const char kResourcePrefix[] = "dlg_mp2m";

const QStringList& droppedSuffixes()
{
    static const QStringList suffixes = {"cfg", "ini", "m2p", "m2t", "mp2", "mpeg", "mpg", "trp", "ts", "ifo"};
    return suffixes;
}

} // namespace

MPEG2MuxerDlg::MPEG2MuxerDlg(mp2m_param_set* set, unsigned flags, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::IMPEG2MuxerDlg>())
{
    std::memset(static_cast<void*>(&m_settings), 0, sizeof m_settings);
    std::memset(static_cast<void*>(&m_ext), 0, sizeof m_ext);
    // 1. Form, resources, title, skin.
    ui->setupUi(this);
    mp2mInitResources();
    setWindowTitle(tr("Corvanta MPEG-1/2 Multiplexer"));
    loadSkin(QStringLiteral("default"));
    // 2. The buttons' pictures.
    const QString icons = QStringLiteral(":/%1/icons/").arg(QLatin1String(kResourcePrefix));
    ui->presetButton->setIcon(QIcon(icons + QStringLiteral("restore.png")));
    ui->buttonLoad->setIcon(QIcon(icons + QStringLiteral("load.png")));
    ui->buttonSave->setIcon(QIcon(icons + QStringLiteral("save.png")));
    ui->buttonOk->setIcon(QIcon(icons + QStringLiteral("ok.png")));
    ui->buttonCancel->setIcon(QIcon(icons + QStringLiteral("cancel.png")));
    // 3. The type table, the bar's fields, the type list.
    m_types = mp2mMuxerTypes();
    m_widgetFields.insert(ui->presetList, QStringLiteral("Muxer Type"));
    m_widgetFields.insert(ui->presetButton, QStringLiteral("Restore Preset"));
    ui->presetList->clear();
    for (auto it = m_types.cbegin(); it != m_types.cend(); ++it)
        ui->presetList->addItem(QIcon(), it.key());
    // 4. The caller's blocks and the private copies.
    if (!set)
        return;
    m_callerSettings = &set->settings;
    m_callerExt = &set->ext;
    m_flags = flags;
    m_settings = set->settings;
    m_ext = set->ext;
    // 5. A type without a name.
    mp2mOpenBlock(m_settings, m_types, mp2mDefaultsFunction());
    // 6. The Info window.
    kxSetupInfoWindow(ui->errorLog);
    // 7.
    if (m_flags & KX_DLG_HIDE_BANNER)
        ui->bannerFrame->hide();
    // 8.
    connect(ui->presetList, &QComboBox::textActivated, this, &MPEG2MuxerDlg::slotChangePreset);
    connect(ui->presetButton, &QPushButton::clicked, this, &MPEG2MuxerDlg::slotRestorePreset);
    connect(this, &MPEG2MuxerDlg::stateChanged, this, &MPEG2MuxerDlg::slotReceiveState);
    // 9. The tab.
    ui->tabWidget->clear();
    if (m_flags & KX_DLG_TAB_BASIC) {
        m_basic = new BasicPage(this);
        ui->tabWidget->addTab(m_basic, tr("Basic Settings"));
        connect(m_basic, &KxConfigPage::stateChanged, this, &MPEG2MuxerDlg::slotReceiveState);
    }
    // 10.
    if (m_flags & KX_DLG_LOAD_SAVE_BUTTONS) {
        if (!(m_flags & KX_DLG_NO_INITIAL_CHECK))
            checkSettings();
    } else {
        ui->buttonLoad->hide();
        ui->buttonSave->hide();
    }
    // 11.
    kxApplyInfoColourRule(m_flags & KX_DLG_COLOURED_INFO);
    // 12.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumHeight(int(0.95 * screen->availableGeometry().height()));
    // 13.
    m_initialising = true;
    settingsToState();
    m_initialising = false;
    // 14.
    ui->tabWidget->setAcceptDrops(true);
    ui->tabWidget->installEventFilter(this);
    installEventFilter(this);
}

MPEG2MuxerDlg::~MPEG2MuxerDlg()
{
    if (kxInfoWindow() == ui->errorLog)
        kxSetInfoWindow(nullptr);
}

QString MPEG2MuxerDlg::messageTitle() const
{
    return tr("Corvanta MPEG-1/2 Multiplexer");
}

void MPEG2MuxerDlg::loadSkin(const QString& name)
{
    kxLoadSkin(this, QLatin1String(kResourcePrefix), name);
}

void MPEG2MuxerDlg::settingsToState()
{
    const ConfigState state = mp2mStateOf(m_settings, m_ext, m_types, m_flags);
    const ConfigValue type = state.entry(QStringLiteral("Muxer Type"));
    {
        const QSignalBlocker blocker(ui->presetList);
        ui->presetList->setCurrentIndex(
            ui->presetList->findText(type.value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
        ui->presetList->setEnabled(type.enabled);
    }
    if (m_basic)
        m_basic->applyState(state);
}

void MPEG2MuxerDlg::stateToSettings(const ConfigState& state)
{
    mp2mApplyState(m_settings, m_ext, state, m_types, mp2mDefaultsFunction());
    settingsToState();
}

bool MPEG2MuxerDlg::checkSettings()
{
    if (m_initialising)
        return false;
    kxClearMessageTexts();
    const int r = mp2mCheckFunction()(&get_rc, &m_settings, 0, 0);
    kxShowMessageTexts(ui->errorLog);
    return r == 0;
}

void MPEG2MuxerDlg::slotAccept()
{
    if (!checkSettings())
        return;
    if (m_callerSettings)
        *m_callerSettings = m_settings;
    if (m_callerExt)
        *m_callerExt = m_ext;
    accept();
}

void MPEG2MuxerDlg::slotReject()
{
    reject();
}

void MPEG2MuxerDlg::slotReceiveState(const ConfigState& state)
{
    stateToSettings(state);
    checkSettings();
}

void MPEG2MuxerDlg::slotChangePreset(const QString& name)
{
    ConfigState state;
    state.insert(m_widgetFields.value(sender()), name, true);
    emit stateChanged(state);
}

void MPEG2MuxerDlg::slotRestorePreset()
{
    ConfigState state;
    state.insert(m_widgetFields.value(sender()), ui->presetList->currentText(), true);
    emit stateChanged(state);
}

void MPEG2MuxerDlg::loadFromFile(const QString& path)
{
    auto set = std::make_unique<mp2m_param_set>();
    std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
    if (loadParamSet(set.get(), path.toUtf8().constData()) != 0)
        return;
    m_settings = set->settings;
    m_ext = set->ext;
    checkSettings();
    settingsToState();
}

bool MPEG2MuxerDlg::saveToFile(const QString& path)
{
    checkSettings();
    auto set = std::make_unique<mp2m_param_set>();
    std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
    set->settings = m_settings;
    set->ext = m_ext;
    if (saveConfigFile(set.get(), path.toUtf8().constData()) != 0) {
        kxReportSaveFailure(this, messageTitle(), path);
        return false;
    }
    return true;
}

void MPEG2MuxerDlg::slotLoadSettings()
{
    const QString path = KxPrompt::getOpenFileName(
        nullptr, tr("Load Config File..."), m_loadFolder,
        tr("Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.mp2 *.mpeg *.mpg *.trp *.ts *.ifo)"));
    if (path.isEmpty())
        return;
    loadFromFile(path);
    m_loadFolder = kxFolderOf(path);
}

void MPEG2MuxerDlg::slotSaveSettings()
{
    const QString path = kxAskSaveFileName(nullptr, tr("Save Config File..."), m_saveFolder,
                                           tr("Config Files (*.cfg *.ini)"), messageTitle());
    if (path.isEmpty())
        return;
    saveToFile(path);
    m_saveFolder = kxFolderOf(path);
}

bool MPEG2MuxerDlg::eventFilter(QObject* watched, QEvent* event)
{
    kxDialogEvent(this, ui->tabWidget, watched, event, QLatin1String(kResourcePrefix), droppedSuffixes(),
                  [this](const QString& path) { loadFromFile(path); });
    return false;
}
