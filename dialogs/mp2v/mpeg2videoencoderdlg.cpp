/*
 * Edits a working copy of the caller's encoder settings and copies it back only when OK passes the
 * check. The constructor builds the tabs that the flags ask for, and every page, as well as the
 * dialog's own preset controls, reports through a stateChanged signal to slotReceiveState, so each
 * edit takes one route into the working copy. Files, whether picked or dropped, come in through
 * loadFrom and go out through saveTo, each using a temporary parameter set. Built without a
 * parameter set, the dialog has its names and icons but no pages or connections.
 */
#include "mpeg2videoencoderdlg.h"

#include <cstring>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>

#include "containerpages.h"
#include "kxdlg/dialogsupport.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/titlefit.h"
#include "kxdlg/unwrittenwidgets.h"
#include "kxprompt.h"
#include "mp2vbinding.h"
#include "mp2vimport.h"
#include "mp2vini.h"
#include "mp2vmotion.h"
#include "mp2vresources.h"
#include "ui_mpeg2videoencoderdlg.h"

const QStringList& mp2vLoadSuffixes()
{
    // The order matters: the first two entries are settings files and the rest are streams, which
    // slotLoadSettings separates with mid(2). A new stream suffix belongs after "ini".
    static const QStringList suffixes{"cfg", "ini", "m2p", "m2t", "m2v", "m4p", "mp2", "mp4", "mpeg",
                                      "mpg", "mpv", "mxf", "trp", "ts", "vob", "ifo"};
    return suffixes;
}

MPEG2VideoEncoderDlg::MPEG2VideoEncoderDlg(mp2v_param_set* set, unsigned dialogFlags, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::IMPEG2VideoEncoderDlg>())
{
    ui->setupUi(this);
    // Has to come before loadSkin and the icons, which read from ":/res_mp2". It also runs before
    // the early return below, so the cleanup call in the destructor is matched in both cases.
    mp2vInitResources();
    setWindowTitle(tr("Corvanta MPEG-1/2 Video Encoder Dialog"));
    loadSkin(QStringLiteral("default"));

    ui->presetButton->setIcon(QIcon(QStringLiteral(":/res_mp2/icons/restore.png")));
    ui->buttonLoad->setIcon(QIcon(QStringLiteral(":/res_mp2/icons/load.png")));
    ui->buttonSave->setIcon(QIcon(QStringLiteral(":/res_mp2/icons/save.png")));
    ui->buttonOk->setIcon(QIcon(QStringLiteral(":/res_mp2/icons/ok.png")));
    ui->buttonCancel->setIcon(QIcon(QStringLiteral(":/res_mp2/icons/cancel.png")));

    buildNameMaps();
    fieldNames.insert(ui->presetList, QStringLiteral("Video Type"));
    fieldNames.insert(ui->presetButton, QStringLiteral("Restore Preset"));
    ui->presetList->clear();
    ui->presetList->addItems(m_videoTypes.keys());
    lastLoadDir = lastSaveDir = QStringLiteral("./");
    if (!set)
        return;

    // From here on the dialog has a set to edit. The settings block is copied byte for byte, so
    // Cancel has nothing to undo in the caller's set.
    flags = dialogFlags;
    paramSet = set;
    std::memcpy(&settings, &set->settings, sizeof settings);
    // A type code that buildNameMaps did not list is taken as a host id and converted. This needs
    // the map to be filled already.
    if (!m_videoTypes.values().contains(settings.video_type))
        settings.video_type = videoTypeFromHostId(settings.video_type);
    meAutoAdjust = 0;

    kxSetMessageTitle(mp2vMessageTitle());
    kxSetupInfoWindow(ui->errorLog);
    if (flags & KX_DLG_HIDE_BANNER)
        ui->bannerFrame->hide();

    connect(ui->presetList, &QComboBox::textActivated, this, &MPEG2VideoEncoderDlg::slotChangePreset);
    connect(ui->presetButton, &QPushButton::clicked, this, &MPEG2VideoEncoderDlg::slotRestorePreset);
    connect(this, &MPEG2VideoEncoderDlg::stateChanged, this, &MPEG2VideoEncoderDlg::slotReceiveState);

    // QTabWidget::clear takes the form's own tabs out without deleting their widgets. A page whose
    // flag is missing is not created and its pointer stays null, so users of basicPage,
    // advancedPage and miscPage must allow for that.
    ui->tabWidget->clear();
    if (flags & KX_DLG_TAB_BASIC) {
        m_basicPage = new BasicPage(this);
        ui->tabWidget->addTab(m_basicPage, tr("Basic Settings"));
        connect(m_basicPage, &KxConfigPage::stateChanged, this, &MPEG2VideoEncoderDlg::slotReceiveState);
    }
    if (flags & KX_DLG_TAB_ADVANCED) {
        m_advancedPage = new AdvancedPage(this);
        m_advancedPage->setProfileLevelLists(m_profiles, m_levels);
        ui->tabWidget->addTab(m_advancedPage, tr("Advanced Settings"));
        connect(m_advancedPage, &KxConfigPage::stateChanged, this, &MPEG2VideoEncoderDlg::slotReceiveState);
    }
    if (flags & KX_DLG_TAB_MISC) {
        m_miscPage = new MiscPage(this);
        ui->tabWidget->addTab(m_miscPage, tr("Miscellaneous"));
        connect(m_miscPage, &KxConfigPage::stateChanged, this, &MPEG2VideoEncoderDlg::slotReceiveState);
    }

    // The first check runs only when the load and save buttons are shown and the caller has not
    // switched it off. It must stay ahead of the refresh below, because checkSettings does nothing
    // while inUpdate is set.
    if (!(flags & KX_DLG_LOAD_SAVE_BUTTONS)) {
        ui->buttonLoad->hide();
        ui->buttonSave->hide();
    } else if (!(flags & KX_DLG_NO_INITIAL_CHECK)) {
        checkSettings();
    }
    kxApplyInfoColourRule(flags & KX_DLG_COLOURED_INFO);

    // The height is capped at 95% of the usable screen, cut down to a whole number: 1030 available
    // pixels give 978.5, hence 978.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumHeight(int(0.95 * screen->availableGeometry().height()));

    // Filling the pages can make controls report changes as if the user had made them. The flag
    // keeps checkSettings idle until the pages are filled.
    inUpdate = true;
    settingsToState();
    inUpdate = false;

    ui->tabWidget->setAcceptDrops(true);
    ui->tabWidget->installEventFilter(this);
    installEventFilter(this);
    // Editing the engine's codec, the fields its encoder does not write say why.
    if (flags & KX_DLG_HOST_APPLICATION)
        kxShowUnwritten(this, "mp2v");
    // Wide enough for the whole title in a window manager's title bar (the pages are in).
    kxFitTitle(this);
}

MPEG2VideoEncoderDlg::~MPEG2VideoEncoderDlg()
{
    // The info window is shared through kxSetInfoWindow, so it is reset only if it still points at
    // this dialog's log. Another dialog may have set its own since.
    if (kxInfoWindow() == ui->errorLog)
        kxSetInfoWindow(nullptr);
    mp2vCleanupResources();
}

// Fills the maps from shown name to code. QMap sorts by key, so the preset list follows the
// translated names and not this table: untranslated, "MPEG-1 DVD" (13) comes before "MPEG-1
// VideoCD" (1). Names must stay distinct after translation, or a later insert replaces an earlier
// one. Codes may repeat: 32 has two names, so a code does not always lead back to one name.
void MPEG2VideoEncoderDlg::buildNameMaps()
{
    static const struct {
        const char* name;
        int code;
    } kTypes[] = {
        {QT_TR_NOOP("MPEG-1"), 0},
        {QT_TR_NOOP("MPEG-1 VideoCD"), 1},
        {QT_TR_NOOP("MPEG-2"), 2},
        {QT_TR_NOOP("MPEG-2 SuperVCD"), 3},
        {QT_TR_NOOP("MPEG-2 DVD"), 4},
        {QT_TR_NOOP("MPEG-2 DVB"), 8},
        {QT_TR_NOOP("MPEG-2 MICROMV"), 9},
        {QT_TR_NOOP("MPEG-2 DVHS"), 10},
        {QT_TR_NOOP("MPEG-2 ATSC"), 11},
        {QT_TR_NOOP("MPEG-2 ATSC high"), 12},
        {QT_TR_NOOP("MPEG-1 DVD"), 13},
        {QT_TR_NOOP("MPEG-2 DVD-VR"), 14},
        {QT_TR_NOOP("MPEG-1 DVD-VR"), 15},
        {QT_TR_NOOP("MPEG-2 HDV HD1"), 18},
        {QT_TR_NOOP("MPEG-2 HDV HD2"), 19},
        {QT_TR_NOOP("MPEG-2 D10 30Mbps"), 21},
        {QT_TR_NOOP("MPEG-2 D10 40Mbps"), 22},
        {QT_TR_NOOP("MPEG-2 D10 50Mbps"), 23},
        {QT_TR_NOOP("MPEG-2 CableLabs"), 24},
        {QT_TR_NOOP("MPEG-2 HD DVD"), 25},
        {QT_TR_NOOP("MPEG-2 Blu-ray Disc"), 26},
        {QT_TR_NOOP("MPEG-2 Blu-ray Disc (HDMV)"), 27},
        {QT_TR_NOOP("XDCAM IMX 422P@ML (30Mbps)"), 29},
        {QT_TR_NOOP("XDCAM IMX 422P@ML (40Mbps)"), 30},
        {QT_TR_NOOP("XDCAM IMX 422P@ML (50Mbps)"), 31},
        {QT_TR_NOOP("XDCAM MP@H-14 1080i (25 Mbps)"), 32},
        {QT_TR_NOOP("XDCAM HD MP@H-14 1080i (25 Mbps)"), 32},
        {QT_TR_NOOP("XDCAM MP@HL 1080i (17.5 Mbps)"), 33},
        {QT_TR_NOOP("XDCAM MP@HL 1080i (35 Mbps)"), 34},
        {QT_TR_NOOP("XDCAM MP@H-14 540i (12.5 Mbps)"), 35},
        {QT_TR_NOOP("XDCAM MP@HL 540i (8.75 Mbps)"), 36},
        {QT_TR_NOOP("XDCAM MP@HL 540i (17.5 Mbps)"), 37},
        {QT_TR_NOOP("XDCAM HD MP@HL 720p (25 Mbps)"), 38},
        {QT_TR_NOOP("XDCAM HD 422P@HL 1080i (50 Mbps)"), 39},
        {QT_TR_NOOP("XDCAM HD 422P@HL 720p (50 Mbps)"), 40},
        {QT_TR_NOOP("XDCAM EX MP@HL 1080i (35 Mbps)"), 41},
        {QT_TR_NOOP("XDCAM EX MP@H-14 1080i (25 Mbps)"), 42},
        {QT_TR_NOOP("XDCAM EX MP@HL 720p (35 Mbps)"), 43},
        {QT_TR_NOOP("XDCAM HD 422P@HL 540p (25 Mbps)"), 46},
    };
    for (const auto& t : kTypes)
        m_videoTypes.insert(tr(t.name), t.code);
    // "Main" and "High" occur in both maps with different codes (Main is 4 as a profile and 8 as a
    // level), so the two maps cannot be merged.
    m_profiles = {{tr("Simple"), 5}, {tr("Main"), 4}, {tr("High"), 1}, {tr("4:2:2"), 7}};
    m_levels = {{tr("Low"), 10}, {tr("Main"), 8}, {tr("High 1440"), 6}, {tr("High"), 4}};
}

void MPEG2VideoEncoderDlg::loadSkin(const QString& name)
{
    kxLoadSkin(this, QStringLiteral("res_mp2"), name);
}

// When the check fails, the dialog stays open and the caller's set is untouched. On success only
// the settings block is overwritten; the other members of the set keep their values.
void MPEG2VideoEncoderDlg::slotAccept()
{
    if (!checkSettings())
        return;
    if (paramSet)
        std::memcpy(&paramSet->settings, &settings, sizeof settings);
    accept();
}

void MPEG2VideoEncoderDlg::slotReject()
{
    reject();
}

void MPEG2VideoEncoderDlg::slotReceiveState(const ConfigState& state)
{
    // The check reads the working copy, so the incoming fields must be applied first.
    stateToSettings(state);
    checkSettings();
}

// Wraps the choice as a one-field state, just as a page would send it. It is connected to
// textActivated, which Qt emits for a user's choice and not when code sets the list, so a refresh
// does not come back here.
void MPEG2VideoEncoderDlg::slotChangePreset(const QString& text)
{
    ConfigState state;
    state.insert(fieldNames.value(ui->presetList), text, true);
    emit stateChanged(state);
}

void MPEG2VideoEncoderDlg::slotRestorePreset()
{
    ConfigState state;
    // Sends the type now selected, but under the button's field name, which keeps a restore
    // distinct from a new choice in the list.
    state.insert(fieldNames.value(ui->presetButton), ui->presetList->currentText(), true);
    emit stateChanged(state);
}

bool MPEG2VideoEncoderDlg::loadFrom(const QString& path)
{
    // Loading into a zeroed temporary set means a refused file leaves the working copy as it was.
    auto set = std::make_unique<mp2v_param_set>();
    std::memset(set.get(), 0, sizeof *set);
    if (loadParamSet(set.get(), path.toUtf8().constData()) != 0)
        return false;
    std::memcpy(&settings, &set->settings, sizeof settings);
    // The result is ignored: settings that fail the check are still loaded and shown with their
    // messages, and slotAccept then holds them back.
    checkSettings();
    settingsToState();
    return true;
}

bool MPEG2VideoEncoderDlg::saveTo(const QString& path)
{
    auto set = std::make_unique<mp2v_param_set>();
    std::memset(set.get(), 0, sizeof *set);
    // Refreshes the messages only; settings that fail the check are written all the same.
    checkSettings();
    std::memcpy(&set->settings, &settings, sizeof settings);
    return saveConfigFile(set.get(), path.toUtf8().constData()) == 0;
}

void MPEG2VideoEncoderDlg::slotLoadSettings()
{
    QStringList streams;
    // Skips "cfg" and "ini", which have their own filter entry, and gives "*.m2p *.m2t" and so on
    // up to "*.ifo". Qt separates filter entries by ";;".
    for (const QString& suffix : mp2vLoadSuffixes().mid(2))
        streams << QStringLiteral("*.") + suffix;
    const QString filter = tr("Config Files (*.cfg *.ini)") + QStringLiteral(";;") +
                           tr("MPEG Files") + QStringLiteral(" (") + streams.join(' ') + QStringLiteral(")");
    const QString path = KxPrompt::getOpenFileName(this, tr("Load Config File..."), lastLoadDir, filter);
    if (path.isEmpty())
        return;
    loadFrom(path);
    lastLoadDir = kxFolderOf(path);
}

void MPEG2VideoEncoderDlg::slotSaveSettings()
{
    const QString path = kxAskSaveFileName(this, tr("Save Config File..."), lastSaveDir,
                                           tr("Config Files (*.cfg *.ini)"), mp2vMessageTitle());
    if (path.isEmpty())
        return;
    // A file that could not be written is said so, never passed over silently.
    if (!saveTo(path))
        kxReportSaveFailure(this, mp2vMessageTitle(), path);
    lastSaveDir = kxFolderOf(path);
}

// Sees the events of both the tab widget and the dialog, as the constructor installs it on each.
// Returning false lets every event go on to its receiver after the helper has looked at it.
bool MPEG2VideoEncoderDlg::eventFilter(QObject* watched, QEvent* event)
{
    kxFilterDialogEvent(
        this, ui->tabWidget, watched, event, mp2vLoadSuffixes(),
        [this](const QString& name) { loadSkin(name); },
        [this](const QString& path) { loadFrom(path); });
    return false;
}

#include "moc_mpeg2videoencoderdlg.cpp"
