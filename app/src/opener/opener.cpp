#include "opener.h"

#include <exception>
#include <utility>

#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "qprogress.h"

namespace {

QThread::Priority oneStepBelow(QThread::Priority p)
{
    switch (p) {
    case QThread::TimeCriticalPriority: return QThread::HighestPriority;
    case QThread::HighestPriority: return QThread::HighPriority;
    case QThread::HighPriority: return QThread::NormalPriority;
    case QThread::LowPriority: return QThread::LowestPriority;
    case QThread::LowestPriority:
    case QThread::IdlePriority: return QThread::IdlePriority;
    case QThread::NormalPriority:
    case QThread::InheritPriority:
    default: return QThread::LowPriority;
    }
}

} // namespace

QWidget* Opener::mainWindowHost()
{
    return kxMainWindowWidget();
}

Opener::Opener(QObject* parent, BusyWindowHost busyWindowHost)
    : QThread(parent), m_busyWindowHost(std::move(busyWindowHost))
{
    connect(this, &QThread::finished, this, &Opener::onFinished);
}

Opener::~Opener()
{
    // The worker reads our members: let it end first.
    if (isRunning())
        wait();
    // A run whose result never reached the owner leaves its pipe with nobody else.
    if (m_busy && m_pipe) {
        delete m_pipe;
        m_pipe = nullptr;
    }
    delete m_savedState;
    m_savedState = nullptr;
    if (m_progress) {
        m_progress->stop();
        delete m_progress;
        m_progress = nullptr;
    }
}

QProgress* Opener::busyWindow() const
{
    return m_progress.data();
}

void Opener::open(const QString& fileName, const AnyDict* savedDecoderState, const char* decoderHint)
{
    // An open counts as running until its result has been handed over: a new run before
    // that would overwrite the pipe that the owner has not taken yet.
    if (isRunning() || m_busy) {
        KxPrompt::warning(nullptr, tr("Thread running"), tr("Thread is running!"), QMessageBox::Ok);
        return;
    }
    m_fileName = fileName;
    m_pipe = nullptr;
    if (m_savedState) {
        kxAssertFail("src\\opener(61)", "Opener.open: saved decoder state still held");
        delete m_savedState;
        m_savedState = nullptr;
    }
    if (savedDecoderState)
        m_savedState = new AnyDict(*savedDecoderState);
    m_hint = decoderHint ? Any(decoderHint) : Any();

    m_progress = new QProgress(m_busyWindowHost ? m_busyWindowHost() : nullptr);
    m_progress->setText(fileName);
    m_progress->delayedShow(200);

    m_callerPriority = QThread::currentThread()->priority();
    m_busy = true;
    start(QThread::InheritPriority);
}

void Opener::run()
{
    if (m_pipe)
        kxAssertFail("src\\opener(85)", "Opener.run: decode pipe already set");
    setPriority(oneStepBelow(m_callerPriority));

    const Any file = qStringToAny(m_fileName);
    try {
        if (m_savedState)
            m_pipe = KxDecFactory::restoreDecoder(file, *m_savedState, nullptr);
        if (!m_pipe) {
            if (m_hint.isText()) {
                AnyVector modules;
                modules.append(m_hint);
                m_pipe = KxDecFactory::decodePipeUsing(file, modules, Any(), nullptr);
            } else {
                m_pipe = KxDecFactory::decodePipe(file, Any(), nullptr);
            }
        }
    } catch (const KxException& e) {
        // An engine failure is a failed open; the owner reports it.
        kx_dbg()->log(KX_DBG_ERROR, "Opener: engine exception: %s", e.message().c_str());
        m_pipe = nullptr;
    } catch (const std::exception& e) {
        kx_dbg()->log(KX_DBG_ERROR, "Opener: exception: %s", e.what());
        m_pipe = nullptr;
    }

    delete m_savedState;
    m_savedState = nullptr;
}

void Opener::onFinished()
{
    if (m_progress) {
        m_progress->stop();
        delete m_progress;
        m_progress = nullptr;
    }
    // From here on the pipe belongs to whoever takes it.
    m_busy = false;
    emit opened(m_pipe == nullptr);
}

#include "moc_opener.cpp"
