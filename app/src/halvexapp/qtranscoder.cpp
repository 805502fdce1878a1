#include "qtranscoder.h"

#include <QMetaType>
#include <QMutexLocker>

#include "helpers.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"

void QTranscoder::registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<QTranscoder*>("QTranscoder*");
        return true;
    }();
    (void)done;
}

QTranscoder::QTranscoder(KxTask* task, QObject* parent)
    : QObject(parent), KxTranscoder(task)
{
    registerTypes();
}

QTranscoder::QTranscoder(QObject* parent)
    : QObject(parent), KxTranscoder()
{
    registerTypes();
}

QTranscoder::~QTranscoder()
{
    // The worker must not call into a half-destroyed object, and a queued signal must not
    // carry this pointer to a receiver after it is gone.
    // A frame still held by a reader is released first, so that the worker is not left
    // waiting for it in cbProgress while stop() waits for the worker.
    blockSignals(true);
    unlockFrame();
    stop();
}

int QTranscoder::cbFinished(int result)
{
    QString text;
    if (result < 0) {
        text = QString::fromUtf8(errorDesc());
        if (text.isEmpty())
            text = QStringLiteral("Processing error");
    } else if (result == 1 && errorCode() == 1) {
        text = QString::fromUtf8(errorDesc()); // a stop that left nothing to keep says so
    }
    {
        QMutexLocker l(&m_errorMutex);
        m_errorText = text;
    }
    emit transcodeDone(this, result, text);
    return 0;
}

int QTranscoder::cbProgress(double fraction)
{
    KxEncodePipe* pipe = encoder();
    KxCodec* v = pipe ? pipe->videoEncoder(0) : nullptr;
    bool wanted = false;
    if (v) {
        try {
            const Any g = v->getParam("getOut");
            wanted = g.isValid() && g.asBool();
        } catch (const std::exception&) {
            wanted = false;
        }
    }
    if (wanted) {
        KxFrame frame;
        if (outputFrame(frame) == 0) {
            {
                QMutexLocker l(&m_frameMutex);
                m_lastFrame = frame;
            }
            emit outputFrameUpdated(this);
        }
    }
    emit transcodeProgress(fraction * 100.0);
    return 0;
}

int QTranscoder::cbPaused(bool paused)
{
    emit transcodePaused(paused);
    return 0;
}

int QTranscoder::cbPostprocess(const Any& command)
{
    emit transcodePostprocess(anyToQString(command));
    return 0;
}

KxFrame* QTranscoder::lockFrame()
{
    m_frameMutex.lock();
    if (m_lastFrame.isValid()) {
        m_frameLocked = true;
        return &m_lastFrame;
    }
    m_frameMutex.unlock();
    return nullptr;
}

void QTranscoder::unlockFrame()
{
    if (!m_frameLocked)
        return;
    m_frameLocked = false;
    m_frameMutex.unlock();
}

QString QTranscoder::errorText() const
{
    QMutexLocker l(&m_errorMutex);
    return m_errorText;
}

#include "moc_qtranscoder.cpp"
