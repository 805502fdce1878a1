/*
 * Shows the state of a FolderProcessor in a form and passes the user's edits back to it. The
 * processor holds the settings: its signals lead to _readSettings(), which refills the fields,
 * while the edit handlers compare a field with the processor's value and hand over only a change.
 * The updating flag keeps a refill from being taken for an edit. Folder edits may first pass a
 * clash check, and a refused one puts the old text back. setProcessor() attaches a processor, or
 * detaches it with null, after which the handlers do nothing.
 */
#include "watchfoldersettings.h"

#include <QFileInfo>
#include <QListWidgetItem>
#include <QStringList>

#include <memory>

#include "folderprocessor.h"
#include "helpers.h"
#include "kxicons.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "ui_watchfoldersettings.h"

namespace {

QString fileNameOf(const Any& path)
{
    return QFileInfo(anyToQString(path)).fileName();
}

// A value that is not text, such as a wildcard or move folder never set, shows as an empty field.
QString qtextOf(const Any& value)
{
    return value.isText() ? anyToQString(value) : QString();
}

// The item is made without a parent; the list it is added to becomes its owner.
QListWidgetItem* coloured(const QString& text, Qt::GlobalColor colour)
{
    auto* item = new QListWidgetItem(text);
    item->setForeground(QColor(colour));
    return item;
}

// The module's display name for a codec of the pipe (its module name when unregistered).
QString displayName(const KxCodec* codec)
{
    const KxModule* m = codec ? kx_registry()->module(codec->name()) : nullptr;
    return QString::fromUtf8(m ? m->displayName() : codec ? codec->name()
                                                          : "")
        .toHtmlEscaped();
}

QString escapedValueText(const Any& value)
{
    return QString::fromStdString(value.toString()).toHtmlEscaped();
}

} // namespace

WatchFolderSettings::WatchFolderSettings(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::WatchFolderSettingsClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    connect(ui->browseInput, &QToolButton::clicked, this, &WatchFolderSettings::onBrowseMove);
    connect(ui->browseFolder, &QToolButton::clicked, this, &WatchFolderSettings::onBrowseFolder);
    connect(ui->browseOutFolder, &QToolButton::clicked, this, &WatchFolderSettings::onBrowseOutFolder);
    // Switching the choice sends two signals, one from the button going off and one from the
    // button going on; onInToggle() applies the setting only for the second.
    for (QRadioButton* b : {ui->deleteFile, ui->moveToFolder, ui->doNothing})
        connect(b, &QRadioButton::toggled, this, &WatchFolderSettings::onInToggle);
    connect(ui->start, &QPushButton::clicked, this, &WatchFolderSettings::onStart);
    connect(ui->pause, &QPushButton::clicked, this, &WatchFolderSettings::onPause);
    connect(ui->stop, &QPushButton::clicked, this, &WatchFolderSettings::onStop);
    // editingFinished also comes when a field merely loses the focus, so each of these handlers
    // first checks for a real change. Without that, tabbing through the watch folder or wildcard
    // field would reset the watch and empty its lists.
    connect(ui->watchFolder, &QLineEdit::editingFinished, this, &WatchFolderSettings::onEditedWatchFolder);
    connect(ui->filenameMatch, &QLineEdit::editingFinished, this, &WatchFolderSettings::onFilenameFinished);
    connect(ui->moveFolder, &QLineEdit::editingFinished, this, &WatchFolderSettings::onEditedMoveFolder);
    connect(ui->outFolder, &QLineEdit::editingFinished, this, &WatchFolderSettings::onEditedOutFolder);
    ui->progress->setRange(0, 100);
    ui->progress->setValue(0);
}

WatchFolderSettings::~WatchFolderSettings() = default;

FolderProcessor* WatchFolderSettings::processor() const
{
    return m_processor;
}

void WatchFolderSettings::setProcessor(FolderProcessor* processor)
{
    // Cuts every connection from the former processor to this widget, so that its late signals
    // cannot refresh the form from the new one.
    if (m_processor)
        disconnect(m_processor, nullptr, this, nullptr);
    m_processor = processor;
    if (!processor)
        return;
    ui->moveFolder->setText(QFileInfo(processor->watchFolder() + QStringLiteral("/Processed")).absoluteFilePath());
    ui->watchFolder->setText(processor->watchFolder());
    ui->outFolder->setText(processor->outFolder());
    ui->filenameMatch->setText(qtextOf(processor->wildcard()));
    ui->outputFormat->setTextFormat(Qt::RichText);
    // The summary is set here and not in _readSettings(), so a template given to the processor
    // later does not show until setProcessor() is called again.
    ui->outputFormat->setText(outputFormatSummary(processor->taskState()));
    _readSettings();
    connect(processor, &FolderProcessor::stateChanged, this, &WatchFolderSettings::_readSettings);
    connect(processor, &FolderProcessor::folderChanged, this, &WatchFolderSettings::_readSettings);
    connect(processor, &FolderProcessor::newJobStarted, this, &WatchFolderSettings::_readSettings);
    connect(processor, &FolderProcessor::progressCurrent, this, &WatchFolderSettings::onProgress);
}

// ------------------------------------------------------------------------------ showing

void WatchFolderSettings::_readSettings()
{
    FolderProcessor* p = m_processor;
    if (!p)
        return;
    // Checking a radio button below emits toggled, which reaches _applySettings(). The flag makes
    // that return at once, so values just read from the processor are not written back to it.
    updating = true;
    ui->watchFolder->setText(p->watchFolder());
    ui->filenameMatch->setText(qtextOf(p->wildcard()));
    ui->outFolder->setText(p->outFolder());
    int pending = 0, done = 0, failed = 0;
    p->counts(&pending, &done, &failed);
    // With three files queued, five done and none failed this reads "3 new files, 5 done 0
    // failed", the last number in black; from one failure on it turns red. The running job is
    // among the new files.
    ui->files->setText(tr("<font color=blue>%1</font> new files, <font color=green>%2</font> done "
                          "<font color=%3>%4</font> failed")
                           .arg(pending)
                           .arg(done)
                           .arg(failed > 0 ? QStringLiteral("red") : QStringLiteral("black"))
                           .arg(failed));
    refreshStatus();
    Any moveFolder;
    const int action = p->afterAction(moveFolder);
    ui->moveFolder->setText(qtextOf(moveFolder));
    // An action other than Leave and Delete shows as the move choice.
    QRadioButton* chosen = action == FolderProcessor::Leave    ? ui->doNothing
                           : action == FolderProcessor::Delete ? ui->deleteFile
                                                               : ui->moveToFolder;
    chosen->setChecked(true);
    const bool move = action == FolderProcessor::Move;
    ui->moveFolder->setEnabled(move);
    ui->browseInput->setEnabled(move);
    updating = false;
}

// Refreshes what depends on the state: status line, enabled widgets, both lists and the buttons.
// It touches no radio button, so setMoveFolder() can call it without the updating flag.
void WatchFolderSettings::refreshStatus()
{
    FolderProcessor* p = m_processor;
    if (!p)
        return;
    const int state = p->state();
    // Empty without a current job, so a pause during waiting shows just PAUSED. The name is
    // escaped because the status text carries markup.
    const QString current = QFileInfo(p->currentFileName()).fileName().toHtmlEscaped();
    switch (state) {
    case FolderProcessor::Processing:
        ui->status->setText(QStringLiteral("<b>PROCESSING</b> ") + current);
        break;
    case FolderProcessor::Waiting:
        ui->status->setText(QStringLiteral("<b>WAITING</b>"));
        break;
    case FolderProcessor::Paused:
        ui->status->setText(QStringLiteral("<b>PAUSED</b> ") + current);
        break;
    default:
        ui->status->setText(QStringLiteral("<b>STOPPED</b>"));
        break;
    }
    ui->status->setToolTip(QString());

    // Taking another folder or wildcard resets the watch and empties its lists, so these fields
    // are open only while processing is off.
    const bool editable = state == FolderProcessor::NoFolder || state == FolderProcessor::Stopped;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->watchFolder, ui->browseFolder, ui->filenameMatch,
                                                      ui->outFolder, ui->browseOutFolder, ui->inputGroup})
        w->setEnabled(editable);

    Any moveFolder;
    if (p->afterAction(moveFolder) == FolderProcessor::Move)
        ui->moveFolder->setText(qtextOf(moveFolder));

    AnyVector records;
    p->queuedFiles(records);
    ui->pendingList->clear();
    for (const Any& r : records)
        ui->pendingList->addItem(coloured(fileNameOf(r.asDict().get("filename")), Qt::blue));
    p->doneFiles(records);
    ui->doneList->clear();
    for (const Any& r : records) {
        const AnyDict& d = r.asDict();
        // A failed job and one that could not start both show as ERROR, and so does a record whose
        // status is not a number.
        const bool ok = d.get("status").isNumber() && d.get("status").asInt() == FolderProcessor::StatusDone;
        ui->doneList->addItem(coloured(fileNameOf(d.get("filename")) + (ok ? QStringLiteral(" OK") : QStringLiteral(" ERROR")),
                                       ok ? Qt::darkGreen : Qt::red));
    }

    // Start also serves as resume, hence enabled when paused. Without a folder all three buttons
    // are off; while waiting, Pause and Stop are on although no job runs.
    ui->start->setEnabled(state == FolderProcessor::Stopped || state == FolderProcessor::Paused);
    ui->pause->setEnabled(state == FolderProcessor::Processing || state == FolderProcessor::Waiting);
    ui->stop->setEnabled(state == FolderProcessor::Processing || state == FolderProcessor::Waiting ||
                         state == FolderProcessor::Paused);
}

void WatchFolderSettings::onProgress(double percent)
{
    // The fraction is cut off, not rounded: 99.9 shows as 99, so the bar is full only at 100.
    ui->progress->setValue(static_cast<int>(percent));
}

// Restores the template's encoder settings into a temporary pipe, just to read them back as rich
// text, one line for each stream. Without an encoder dictionary, without a profile in it, or when
// the restore fails, the result is empty.
QString WatchFolderSettings::outputFormatSummary(const AnyDict& taskState)
{
    const Any& encoder = taskState.get("encoder");
    if (encoder.type() != Any::Dict || !encoder.asDict().isSet("profile"))
        return QString();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    if (!pipe || pipe->restore(encoder.asDict()) != 0)
        return QString();
    QStringList lines;
    const Any profile = pipe->getParam("profile");
    // The built-in preset's name as users read it; the engine's symbol for another profile.
    const int code = profile.isNumber() ? profile.asInt() : 0;
    std::string name = kxBuiltinPresetName(code);
    if (name.empty())
        name = kxProfileToSym(code);
    QString head = QStringLiteral("Profile:<b>%1</b>").arg(QString::fromStdString(name).toHtmlEscaped());
    if (pipe->muxer())
        head += tr(", muxer: <b>%1</b>").arg(displayName(pipe->muxer()));
    lines << head;
    // A stream without an encoder gets no line, but the others keep their own index: with encoders
    // on streams 0 and 2, the lines are numbered 0 and 2.
    for (int i = 0; i < pipe->nrStreams(KX_STREAM_VIDEO); ++i) {
        KxCodec* v = pipe->videoEncoder(i);
        if (!v)
            continue;
        const Any w = v->getParam("width"), h = v->getParam("height");
        // A width or height that is not a number shows as 0. The last two values share one arg()
        // call, which fills both places in one pass, so a percent sign in the frame rate cannot be
        // mistaken for a place marker.
        lines << tr("Video stream %1:<b>%2</b>, %3x%4, %5, %6")
                     .arg(i)
                     .arg(displayName(v))
                     .arg(w.isNumber() ? w.asInt() : 0)
                     .arg(h.isNumber() ? h.asInt() : 0)
                     .arg(escapedValueText(v->getParam("framerate")), escapedValueText(v->getParam("bitrate")));
    }
    for (int i = 0; i < pipe->nrStreams(KX_STREAM_AUDIO); ++i) {
        KxCodec* a = pipe->audioEncoder(i);
        if (!a)
            continue;
        const Any ch = a->getParam("channels"), rate = a->getParam("samplerate"), bits = a->getParam("bitsPerSample");
        // Only an integer is shown as it is; a missing value, and also a floating-point one, shows
        // as 16 bits.
        const bool intBits = bits.type() == Any::Int32 || bits.type() == Any::Int64;
        lines << tr("Audio stream %1:<b>%2</b>, %3 channels, %4Hz, %5 bits/sample, %6")
                     .arg(i)
                     .arg(displayName(a))
                     .arg(ch.isNumber() ? ch.asInt() : 0)
                     .arg(rate.isNumber() ? rate.asInt() : 0)
                     .arg(intBits ? bits.asInt() : 16)
                     .arg(escapedValueText(a->getParam("bitrate")));
    }
    return lines.join(QStringLiteral("<br/>"));
}

// ------------------------------------------------------------------------------ editing

void WatchFolderSettings::_applySettings()
{
    FolderProcessor* p = m_processor;
    if (updating || !p)
        return;
    if (ui->doNothing->isChecked()) {
        // Null keeps the stored move folder, so choosing Leave or Delete does not lose it.
        p->setAfterAction(FolderProcessor::Leave, nullptr);
    } else if (ui->moveToFolder->isChecked()) {
        const Any folder = qStringToAny(ui->moveFolder->text());
        p->setAfterAction(FolderProcessor::Move, &folder);
    } else {
        p->setAfterAction(FolderProcessor::Delete, nullptr);
    }
}

// Also runs while _readSettings() checks a button. The setting is then not applied, but the move
// field and its browse button still follow the choice.
void WatchFolderSettings::onInToggle(bool on)
{
    if (on)
        _applySettings();
    const bool move = ui->moveToFolder->isChecked();
    ui->moveFolder->setEnabled(move);
    ui->browseInput->setEnabled(move);
}

// Stores the folder without changing the action, which is read and passed straight back. It needs
// a processor and makes no clash check; its callers do both beforehand.
void WatchFolderSettings::setMoveFolder(const QString& folder)
{
    FolderProcessor* p = m_processor;
    Any unused;
    const Any moveFolder = qStringToAny(folder);
    p->setAfterAction(p->afterAction(unused), &moveFolder);
    refreshStatus();
}

// Returns true when the move folder is refused, after telling the user. The output folder is
// worked out for the given watch folder, not the current one, because the default lies inside it:
// with no output folder set and a watch of /a, moving to /a or /a/out is refused and /a/done is
// accepted. `named` is the path the message shows, the one the user has just entered.
bool WatchFolderSettings::refuseClash(const QString& moveFolder, const QString& watch, const QString& named)
{
    // Inputs moved into the watched folder would come back as new files for ever.
    const FolderProcessor::FolderClash clash =
        FolderProcessor::moveFolderClash(moveFolder, watch, m_processor->outFolderFor(watch));
    if (clash == FolderProcessor::NoClash)
        return false;
    QString title, text;
    FolderProcessor::clashRefusal(clash, named, title, text);
    KxPrompt::critical(this, title, text);
    return true;
}

bool WatchFolderSettings::acceptMoveFolder(const QString& folder)
{
    return !refuseClash(folder, m_processor->watchFolder(), folder);
}

void WatchFolderSettings::onEditedMoveFolder()
{
    FolderProcessor* p = m_processor;
    if (updating || !p)
        return;
    const QString folder = ui->moveFolder->text();
    Any current;
    p->afterAction(current);
    if (folder == qtextOf(current))
        return;
    // A blank field is taken without the check; a refused folder gives way to the stored one.
    if (!folder.trimmed().isEmpty() && !acceptMoveFolder(folder)) {
        ui->moveFolder->setText(qtextOf(current));
        return;
    }
    setMoveFolder(folder);
}

// Returns whether the folder was taken. A missing folder is refused, and so is one that clashes
// with the move folder, which matters only while inputs are being moved.
bool WatchFolderSettings::setWatchFolder(const QString& path)
{
    FolderProcessor* p = m_processor;
    Any moveFolder;
    const bool moving = p->afterAction(moveFolder) == FolderProcessor::Move;
    bool taken = false;
    if (!isFolder(path)) {
        KxPrompt::critical(this, tr("Can not watch folder"), tr("Folder %1 does not exist").arg(path));
    } else if (!moving || !refuseClash(qtextOf(moveFolder), path, path)) {
        // setFolder() works only in the state without a folder, so the reset has to come first.
        p->reset();
        p->setFolder(path);
        taken = true;
    }
    // Needed either way: after a refusal it puts the old path back into the field, and after a
    // change it shows the emptied lists, since reset() sends no signal.
    _readSettings();
    return taken;
}

void WatchFolderSettings::onEditedWatchFolder()
{
    FolderProcessor* p = m_processor;
    if (updating || !p)
        return;
    const QString text = ui->watchFolder->text().trimmed();
    if (text != p->watchFolder())
        setWatchFolder(text);
}

// A new wildcard restarts the watch, so that files queued or held back under the old one are
// dropped and the folder is matched afresh. The folder is copied before the reset and given back
// last, when the new wildcard is already in place.
void WatchFolderSettings::onFilenameFinished()
{
    FolderProcessor* p = m_processor;
    if (updating || !p)
        return;
    const QString text = ui->filenameMatch->text().trimmed();
    if (text == qtextOf(p->wildcard()).trimmed())
        return;
    const QString folder = p->watchFolder();
    p->reset();
    p->setWildcard(qStringToAny(text));
    p->setFolder(folder);
    _readSettings();
}

void WatchFolderSettings::applyOutFolder(const QString& folder)
{
    FolderProcessor* p = m_processor;
    // Compares with the folder in effect, default included. With a watch of /a the field shows
    // /a/out; leaving it untouched does not store that path, so a later watch of /b still writes
    // to /b/out.
    if (folder == p->outFolder())
        return;
    p->setOutFolder(folder);
    _readSettings();
}

void WatchFolderSettings::onEditedOutFolder()
{
    if (updating || !m_processor)
        return;
    applyOutFolder(ui->outFolder->text());
}

QString WatchFolderSettings::browse(const QString& caption)
{
    return browseForFolder(this, caption, ui->moveFolder->text());
}

void WatchFolderSettings::onBrowseFolder()
{
    if (updating || !m_processor)
        return;
    const QString folder = browse(tr("Select folder to watch"));
    if (!folder.isEmpty())
        setWatchFolder(folder);
}

void WatchFolderSettings::onBrowseOutFolder()
{
    if (!m_processor)
        return;
    const QString folder = browse(tr("Select folder to watch"));
    if (!folder.isEmpty())
        applyOutFolder(folder);
}

void WatchFolderSettings::onBrowseMove()
{
    if (!m_processor)
        return;
    const QString folder = browse(tr("Select folder for output files"));
    // A picked folder goes through the same check as a typed one; an empty result changes nothing.
    if (!folder.isEmpty() && acceptMoveFolder(folder))
        setMoveFolder(folder);
}

// ------------------------------------------------------------------------------ running

void WatchFolderSettings::onStart()
{
    FolderProcessor* p = m_processor;
    if (!p)
        return;
    // A folder typed but not yet taken is taken first: one that is refused starts nothing,
    // and the watch never runs on the folder from before.
    const QString typed = ui->watchFolder->text().trimmed();
    // While paused the field is disabled, so a resume skips this and keeps its folder.
    if (ui->watchFolder->isEnabled() && typed != p->watchFolder() && !setWatchFolder(typed))
        return;
    // Read only now, because taking a new folder above changes the state.
    const int state = p->state();
    if (state == FolderProcessor::Stopped)
        p->start();
    else if (state == FolderProcessor::Paused)
        p->setPaused(false);
}

void WatchFolderSettings::onPause()
{
    FolderProcessor* p = m_processor;
    if (!p)
        return;
    // Pausing applies to waiting as well as to a running job; in other states the click is
    // ignored.
    const int state = p->state();
    if (state == FolderProcessor::Processing || state == FolderProcessor::Waiting)
        p->setPaused(true);
}

void WatchFolderSettings::onStop()
{
    FolderProcessor* p = m_processor;
    if (!p)
        return;
    const int state = p->state();
    // Only a current job brings up the question; a watch that is merely waiting stops at once.
    if (state == FolderProcessor::Processing || state == FolderProcessor::Paused) {
        // The job holds still while the question is open.
        const bool blocked = p->blockSignals(true);
        // With signals blocked, neither this pause nor its end below reaches the form, which would
        // otherwise flicker through PAUSED. _readSettings() catches up after either answer.
        p->setPaused(true);
        const QMessageBox::StandardButton answer = KxPrompt::question(
            this, tr("Stop watching"),
            tr("Are you sure you want to stop watch folder processing. File is currently processed"),
            QMessageBox::Yes | QMessageBox::No);
        p->setPaused(false);
        // Restores the earlier setting rather than plainly unblocking, in case signals were
        // blocked before.
        p->blockSignals(blocked);
        if (answer != QMessageBox::Yes) {
            _readSettings();
            return;
        }
    }
    p->stop();
    _readSettings();
}

#include "moc_watchfoldersettings.cpp"
