/*
 * Collects elementary streams as rows and remuxes the chosen ones into one file through
 * CbFileMuxer. Row i of the list belongs to m_config.streams[i], and onMux() builds a fresh job
 * from the two for each run. The engine thread's reports arrive as queued signals, so the slots
 * that change the widgets run in the dialog's thread. m_running decides whether the button starts
 * or stops, and onMuxerDone() returns the dialog to its idle state.
 */
#include "filemuxer.h"

#include <QFileInfo>
#include <QListWidgetItem>

#include "cbfilemuxer.h"
#include "filemuxitem.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxprompt.h"
#include "ui_filemuxer.h"

namespace {

// The bar's range equals the engine's progress scale, so onMuxerProgress() passes values on
// unscaled.
constexpr int ProgressRange = 1000;
const QString DestinationKey = QStringLiteral("path/elementarymux_dest");

// One spelling of a file's path for comparisons: the real path when the file exists.
QString comparablePath(const QString& path)
{
    // canonicalFilePath() resolves links but is empty for a file that does not exist, as a new
    // output usually is; then the absolute path is compared.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

FileMuxer::FileMuxer(QString muxerText, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::FileMuxerClass>()), m_muxer(std::make_unique<CbFileMuxer>(this))
{
    kxInitIcons();
    ui->setupUi(this);
    ui->progress->setRange(0, ProgressRange);
    ui->progress->setValue(0);
    connect(ui->mux, &QPushButton::clicked, this, &FileMuxer::onMux);
    connect(ui->browse, &QPushButton::clicked, this, &FileMuxer::onBrowse);
    // The queued type is needed because the signals are emitted on the engine's thread, where
    // widgets must not be touched.
    connect(this, &FileMuxer::muxThreadProgress, this, &FileMuxer::onMuxerProgress, Qt::QueuedConnection);
    connect(this, &FileMuxer::muxThreadDone, this, &FileMuxer::onMuxerDone, Qt::QueuedConnection);
    m_running = false;
    ui->muxSettings->setText(muxerText);
}

FileMuxer::~FileMuxer()
{
    // The remux ends before the dialog does; reports still queued die with the dialog.
    m_muxer.reset();
}

void FileMuxer::setMuxerState(const AnyDict& state)
{
    m_config.setMuxerState(state);
}

void FileMuxer::addStream(const KxElementaryStream& stream)
{
    // Both lists must grow together and in the same order, since onMux() pairs them by index.
    m_config.addStream(stream);
    addStreamRow(stream);
}

void FileMuxer::addStreamRow(const KxElementaryStream& stream)
{
    // Constructing the item with the list as parent appends it. The item does not take its size
    // from the widget shown in it, so the hint is copied from the row; setItemWidget() gives the
    // row to the list.
    auto* item = new QListWidgetItem(QStringLiteral("cc"), ui->elementary);
    auto* row = new FileMuxItem(anyToText(stream.text), stream.pid);
    item->setSizeHint(row->sizeHint());
    ui->elementary->setItemWidget(item, row);
}

void FileMuxer::stopRemux()
{
    m_muxer->stop();
    ui->mux->setText(tr("Start"));
    m_running = false;
    // The stopped run still reports its end; until then nothing new may start.
    ui->mux->setEnabled(false);
}

bool FileMuxer::outputIsAnInput(const KxFileMuxConfig& job, const QString& output) const
{
    if (output.isEmpty())
        return false;
    const QString out = comparablePath(output);
    // Only the streams chosen for this run are in the job, so the file of an unticked stream is
    // not compared.
    for (const KxElementaryStream& s : job.streams)
        if (comparablePath(anyToQString(s.name)) == out)
            return true;
    return false;
}

void FileMuxer::onMux()
{
    if (m_running) {
        stopRemux();
        return;
    }
    KxFileMuxConfig job;
    job.setMuxerState(m_config.muxerState);
    for (int i = 0; i < static_cast<int>(m_config.streams.size()); ++i) {
        auto* row = qobject_cast<FileMuxItem*>(ui->elementary->itemWidget(ui->elementary->item(i)));
        if (!row || !row->isOn())
            continue;
        // The user's PID goes into a copy; m_config keeps the stream as it was added.
        KxElementaryStream s = m_config.streams[static_cast<size_t>(i)];
        s.pid = row->pid();
        job.addStream(s);
    }
    if (job.streams.empty()) {
        KxPrompt::critical(this, tr("No streams selected"), tr("Please select at least one stream."), QMessageBox::Ok);
        return;
    }
    const QString output = ui->filename->text();
    if (outputIsAnInput(job, output)) {
        KxPrompt::critical(this, tr("Invalid output file"),
                           tr("The output file must differ from the input files: '%1' is one of them.").arg(output),
                           QMessageBox::Ok);
        return;
    }
    job.setFilename(qStringToAny(output));
    // The state changes only after the checks, so a refused start leaves the dialog idle.
    ui->mux->setText(tr("Stop"));
    m_running = true;
    // A finished run's thread may still be winding down after its report: let it end, so
    // the new run starts for sure (and reports its own end).
    m_muxer->stop();
    m_muxer->remux(job, false);
}

void FileMuxer::onBrowse()
{
    const QString folder = appSettings()->value(DestinationKey).toString();
    QString proposal = folder;
    const QString current = ui->filename->text();
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        QString suffix = info.suffix();
        // A suffix may be a comma-separated list, of which the first entry is kept: "film.mpg,vob"
        // proposes "film.mpg". The folder in the field is replaced by the remembered one.
        const int comma = suffix.indexOf(QLatin1Char(','));
        if (comma >= 0)
            suffix = suffix.left(comma);
        proposal = folder + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + suffix;
    }
    const QString chosen = KxPrompt::getSaveFileName(this, tr("Output file name"), proposal, QString());
    // Cancelling keeps both the name and the remembered folder.
    if (chosen.isEmpty())
        return;
    ui->filename->setText(chosen);
    appSettings()->setValue(DestinationKey, QFileInfo(chosen).absolutePath());
}

void FileMuxer::onMuxerProgress(int progress)
{
    ui->progress->setValue(progress);
}

void FileMuxer::onMuxerDone(int result)
{
    ui->mux->setText(tr("Start"));
    // Reached after a normal end and after a stop alike; following a stop, this is what enables
    // the button again. A result other than 0 empties the bar.
    m_running = false;
    ui->mux->setEnabled(true);
    ui->progress->setValue(result == 0 ? ProgressRange : 0);
}

void FileMuxer::done(int result)
{
    // QDialog's accept and reject both end in done(), so this one place covers the ways of
    // closing.
    if (m_running)
        stopRemux();
    QDialog::done(result);
}

#include "moc_filemuxer.cpp"
