// The capture library's own dialog.

#include "capturedialog.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "grabhost.h"
#include "handoffsend.h"
#include "kxutil/kxutf.h"

namespace grabhost {

namespace {

// A null text gives an empty string, so the entry still gets its row and rows keep matching menu
// indexes.
QString menuText(const KxPresetMenu* m, int i)
{
    return m->text[i] ? QString::fromUtf16(m->text[i]) : QString();
}

// The dialog for the library's entry point; the block stays the caller's.
int showDialog(KxCaptureSettings* block)
{
    // A script runs its whole capture inside runScript(), so exec() below serves the interactive
    // case. The result is 0 either way, also after a failed start.
    CaptureDialog dlg(block);
    if (dlg.runScript())
        return 0;
    dlg.exec();
    return 0;
}

// The constructor of this static object installs showDialog during static initialisation, so no
// other call is needed.
struct Registration {
    Registration() { setDialog(&showDialog); }
} registration;

} // namespace

// The dialog keeps the block pointer and reads it again in onStart() and handOff(), so the block
// must outlive it.
CaptureDialog::CaptureDialog(KxCaptureSettings* block, QWidget* parent) : QDialog(parent), m_block(block)
{
    setWindowTitle(tr("Capture"));
    m_video = new QComboBox(this);
    m_audio = new QComboBox(this);
    m_preset = new QComboBox(this);
    m_folder = new QLineEdit(QDir::homePath(), this);
    m_name = new QLineEdit(QStringLiteral("capture"), this);
    m_seconds = new QSpinBox(this);
    // The lowest value, 0, is the one shown as "unlimited"; the highest is 86400 seconds, one day.
    m_seconds->setRange(0, 24 * 3600);
    m_seconds->setSpecialValueText(tr("unlimited"));
    m_seconds->setSuffix(tr(" s"));
    m_start = new QPushButton(tr("Start"), this);
    m_stop = new QPushButton(tr("Stop"), this);
    m_stop->setEnabled(false);
    m_elapsed = new QLabel(QStringLiteral("0:00"), this);

    // Row 0 carries -1 and device i sits in row i + 1 with i as its data. Two cameras give rows
    // with -1, 0 and 1, and row 1 is preselected below.
    m_video->addItem(tr("(none)"), -1);
    const auto videos = videoDevices();
    for (size_t i = 0; i < videos.size(); ++i)
        m_video->addItem(QString::fromStdString(videos[i].name), static_cast<int>(i));
    m_audio->addItem(tr("(none)"), -1);
    const auto audios = audioDevices();
    for (size_t i = 0; i < audios.size(); ++i)
        m_audio->addItem(QString::fromStdString(audios[i].name), static_cast<int>(i));
    m_video->setCurrentIndex(videos.empty() ? 0 : 1);
    m_audio->setCurrentIndex(audios.empty() ? 0 : 1);

    // The program's menu: headings as titles, "None" (entry 0) for recording without encoder.
    if (const KxPresetMenu* m = block->presetMenu) {
        auto* model = qobject_cast<QStandardItemModel*>(m_preset->model());
        for (int i = 0; i < m->count && i < KX_MENU_ENTRIES; ++i) {
            m_preset->addItem(menuText(m, i), i);
            // A heading keeps its row but cannot be picked. Entry 0 is exempt whatever its kind,
            // so recording without a preset stays available.
            if (i > 0 && m->kind[i] == 1) {
                QStandardItem* item = model->item(m_preset->count() - 1);
                item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
        }
    }

    auto* form = new QFormLayout;
    form->addRow(tr("Video device:"), m_video);
    form->addRow(tr("Audio device:"), m_audio);
    form->addRow(tr("Preset:"), m_preset);
    form->addRow(tr("Output folder:"), m_folder);
    form->addRow(tr("File name:"), m_name);
    form->addRow(tr("Duration:"), m_seconds);
    form->addRow(tr("Elapsed:"), m_elapsed);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &CaptureDialog::onStart);
    connect(m_stop, &QPushButton::clicked, this, &CaptureDialog::onStop);
    connect(&m_timer, &QTimer::timeout, this, &CaptureDialog::onTick);
}

// Closing the window during a capture ends here: the thread is joined and the raw files are
// closed, but nothing is handed off.
CaptureDialog::~CaptureDialog()
{
    if (m_run)
        m_run->stop();
}

bool CaptureDialog::choose(QComboBox* box, const QString& text)
{
    if (text == QLatin1String("none")) {
        box->setCurrentIndex(0);
        return true;
    }
    // A number is matched against the item data, so "1" means device 1 or menu entry 1, not row 1.
    // Other text must equal a row's text. If nothing matches, the selection stays unchanged.
    bool number = false;
    const int n = text.toInt(&number);
    const int i = number ? box->findData(n) : box->findText(text);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
}

// True means that a script was present, not that it worked, so showDialog() does not open the
// interactive dialog after a bad script.
bool CaptureDialog::runScript()
{
    const QByteArray script = qgetenv("KX_GRABHOST_DIALOG_SCRIPT");
    if (script.isEmpty())
        return false;
    m_scripted = true;
    bool ok = true;
    for (const QString& part : QString::fromLocal8Bit(script).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
        // Everything after the first '=' is the value, so "folder=/tmp/a=b" gives "/tmp/a=b". The
        // key is trimmed, the value is not, and unknown keys are ignored.
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("video"))
            ok = choose(m_video, value) && ok;
        else if (key == QLatin1String("audio"))
            ok = choose(m_audio, value) && ok;
        else if (key == QLatin1String("preset"))
            ok = choose(m_preset, value) && ok;
        else if (key == QLatin1String("folder"))
            m_folder->setText(value);
        else if (key == QLatin1String("name"))
            m_name->setText(value);
        else if (key == QLatin1String("seconds"))
            m_seconds->setValue(value.toInt());
    }
    if (!ok) {
        qCritical("GrabHost: the dialog script names a choice that is not offered");
        return true;
    }
    onStart();
    // After a failed start m_run is empty and no timer tick would close the dialog, so exec() is
    // skipped. Otherwise its event loop drives m_timer until onStop() calls accept().
    if (m_run)
        exec();
    return true;
}

void CaptureDialog::onStart()
{
    if (m_run)
        return;
    const int entry = m_preset->currentData().toInt();
    const KxPresetMenu* menu = m_block->presetMenu;
    CaptureRun::Config cfg;
    cfg.selection.videoDevice = m_video->currentData().toInt();
    cfg.selection.audioDevice = m_audio->currentData().toInt();
    // 0 becomes -1, which the capture thread takes as no limit; a 0 passed on would mean a limit
    // of zero seconds.
    cfg.selection.captureTime = m_seconds->value() > 0 ? m_seconds->value() : -1;
    const std::string base = QFile::encodeName(QDir(m_folder->text()).absoluteFilePath(m_name->text())).toStdString();
    // An empty preset box also lands here, since its missing item data converts to 0.
    if (entry <= 0 || !menu || menu->kind[entry] == 1) {
        cfg.raw = true;
        cfg.rawBase = base;
        m_raw = true;
    } else {
        cfg.selection.preset = menu->number[entry];
        cfg.outputBase = base;
        m_raw = false;
    }
    m_run = std::make_unique<CaptureRun>(m_block, cfg);
    // start() returns once the capture thread has reported, so a refusal is known here. The error
    // text is copied before the run is destroyed, and the emptied m_run lets Start be pressed
    // again.
    if (m_run->start() != 0) {
        const QString text = tr("The capture could not be started: %1").arg(QString::fromStdString(m_run->error()));
        m_run->stop();
        m_run.reset();
        qCritical("GrabHost: %s", qPrintable(text));
        if (!m_scripted)
            QMessageBox::critical(this, tr("Capture"), text);
        return;
    }
    m_start->setEnabled(false);
    m_stop->setEnabled(true);
    m_timer.start(100);
}

void CaptureDialog::onTick()
{
    if (!m_run)
        return;
    // Minutes are not split into hours: 125 seconds show as 2:05 and 3700 as 61:40.
    const int s = static_cast<int>(m_run->mediaSeconds());
    m_elapsed->setText(QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')));
    if (m_run->finished())
        onStop();
}

void CaptureDialog::onStop()
{
    if (!m_run)
        return;
    m_timer.stop();
    // The run must stop before the hand-off: stop() joins the thread and closes the raw files, so
    // files() sees their final sizes. handOff() still needs m_run, so the reset comes last.
    m_run->stop();
    handOff();
    m_run.reset();
    m_start->setEnabled(true);
    m_stop->setEnabled(false);
    if (m_scripted)
        accept();
}

void CaptureDialog::handOff()
{
    const std::vector<std::string> files = m_run->files();
    if (files.empty())
        return;
    std::vector<HandoffMessage> messages;
    const VideoFormat& vf = m_run->videoFormat();
    if (m_raw && m_run->hasVideo()) {
        // The raw picture with its description; the receiver opens the .wav beside it.
        CaptureHandoff rec{};
        rec.kind = 2;
        const std::u16string path = kxutf::utf8ToUtf16(files.front());
        // At most 511 units are copied into the zeroed record, so the units after a shorter path
        // stay zero.
        std::copy_n(path.begin(), std::min<size_t>(path.size(), 511), rec.path);
        rec.fourcc = static_cast<int32_t>(vf.fourcc);
        rec.width = vf.width;
        rec.height = vf.height;
        // A rate of 30000/1001 becomes about 29.97.
        rec.frameRate = static_cast<double>(vf.rateNum) / vf.rateDen;
        rec.fieldOrder = 0;
        messages.push_back(recordMessage(rec));
    } else {
        for (const std::string& f : files)
            messages.push_back(pathMessage(f));
    }
    if (messages.empty())
        return;
    std::string error;
    const std::vector<uint32_t> answers = sendHandoff(m_block->parentWindow, messages, error);
    // Fewer answers than messages count as not taken, as does a single answer other than consumed.
    // The files stay on disk in either case.
    bool taken = answers.size() == messages.size();
    for (uint32_t a : answers)
        taken = taken && a == KX_HANDOFF_ANSWER_CONSUMED;
    if (!taken)
        qInfo("GrabHost: the captured files were not handed over (%s); they stay",
              error.empty() ? "the window did not take them" : error.c_str());
}

} // namespace grabhost

#include "moc_capturedialog.cpp"
