/*
 * Accepts capture-program connections on a local socket in a private folder and turns their
 * messages into signals. onNewConnection checks the peer's uid and gives each accepted socket a
 * byte buffer; onReadyRead cuts complete messages out of that buffer, passes each payload to
 * handle and writes back its four-byte little-endian answer. A socket counts as live only while it
 * has an entry in m_buffers, so removing the entry is enough to have its later bytes ignored.
 */
#include "capturehandoffserver.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

#include "kxplugcore/log.h"

namespace {

// Asks the kernel for the peer's credentials. The -1 of a failed lookup can never equal a real uid
// once widened to 64 bits, so onNewConnection refuses that peer too.
qint64 socketPeerUid(qintptr fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return cred.uid;
}

// The UTF-16 text of `units` units at most, up to its first zero unit.
QString textOf(const char16_t* p, int units)
{
    int n = 0;
    while (n < units && p[n])
        ++n;
    return QString::fromUtf16(p, n);
}

} // namespace

CaptureHandoffServer::CaptureHandoffServer(QObject* parent) : QObject(parent), m_peerUid(&socketPeerUid)
{
    qRegisterMetaType<CaptureHandoff>("CaptureHandoff");
    connect(&m_server, &QLocalServer::newConnection, this, &CaptureHandoffServer::onNewConnection);
}

CaptureHandoffServer::~CaptureHandoffServer() { close(); }

bool CaptureHandoffServer::listen(qint32 window)
{
    // Lets listen be called again, for another window for instance: QLocalServer refuses to listen
    // while it is already listening.
    close();
    // Qt makes the runtime folder (0700) when it is asked for it.
    QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray folder = QFile::encodeName(QString::fromStdString(kxhandoff::socketFolder()));
    ::mkdir(folder.constData(), 0700);
    struct stat st {};
    // The mkdir result is ignored because the folder may already exist; these tests decide. lstat
    // does not follow links, so a symbolic link in the folder's place fails S_ISDIR, and chmod
    // narrows an older folder's wider mode.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        ::chmod(folder.constData(), 0700) != 0) {
        kx_dbg()->log(KX_DBG_ERROR, "Capture hand-off: %s is not a private folder", folder.constData());
        return false;
    }
    const QString path = QString::fromStdString(kxhandoff::socketPath(window));
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        kx_dbg()->log(KX_DBG_ERROR, "Capture hand-off: cannot listen at %s: %s", qPrintable(path),
                      qPrintable(m_server.errorString()));
        return false;
    }
    return true;
}

QString CaptureHandoffServer::socketPath() const { return m_server.fullServerName(); }

void CaptureHandoffServer::close()
{
    // keys() is a copy, and deleteLater keeps a socket alive until control is back in the event
    // loop, in case close is reached from one of its own signals.
    for (QLocalSocket* s : m_buffers.keys())
        s->deleteLater();
    m_buffers.clear();
    m_server.close();
}

void CaptureHandoffServer::onNewConnection()
{
    while (QLocalSocket* s = m_server.nextPendingConnection()) {
        const qint64 uid = m_peerUid(s->socketDescriptor());
        if (uid != static_cast<qint64>(::getuid())) {
            kx_dbg()->log(KX_DBG_WARNING, "Capture hand-off: refused a peer of uid %lld", static_cast<long long>(uid));
            s->abort();
            s->deleteLater();
            continue;
        }
        m_buffers.insert(s, QByteArray());
        connect(s, &QLocalSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] {
            m_buffers.remove(s);
            s->deleteLater();
        });
        // Bytes that came in before readyRead was connected raise no further signal for
        // themselves, so they are read here.
        if (s->bytesAvailable() > 0)
            onReadyRead(s);
    }
}

void CaptureHandoffServer::onReadyRead(QLocalSocket* s)
{
    auto it = m_buffers.find(s);
    if (it == m_buffers.end())
        return;
    QByteArray& buf = it.value();
    buf.append(s->readAll());
    // A message is an 8-byte header, with the payload length in bytes 4 to 7, and then the
    // payload. One read may hold several messages or part of one: with a length of 10 and 12 bytes
    // buffered, the loop returns and waits until 18 are there.
    while (buf.size() >= 8) {
        const quint32 size = qFromLittleEndian<quint32>(buf.constData() + 4);
        // Checked before the payload is waited for; the bound also keeps 8 + size below from
        // wrapping. The stream cannot be resynchronised after a bad length, so the connection ends
        // once the refusal is written.
        if (size > KX_HANDOFF_RECORD_BYTES) {
            const quint32 no = qToLittleEndian<quint32>(KX_HANDOFF_ANSWER_REFUSED);
            s->write(reinterpret_cast<const char*>(&no), 4);
            s->flush();
            m_buffers.remove(s);
            s->disconnectFromServer();
            return;
        }
        if (static_cast<quint32>(buf.size()) < 8 + size)
            return;
        const QByteArray payload = buf.mid(8, static_cast<int>(size));
        buf.remove(0, 8 + static_cast<int>(size));
        const quint32 answer = qToLittleEndian<quint32>(handle(payload));
        s->write(reinterpret_cast<const char*>(&answer), 4);
        s->flush();
    }
}

quint32 CaptureHandoffServer::handle(const QByteArray& payload)
{
    const quint32 size = static_cast<quint32>(payload.size());
    // The length alone tells the two forms apart, so the full record has to be tested before the
    // path limit.
    if (size == KX_HANDOFF_RECORD_BYTES) {
        CaptureHandoff rec;
        std::memcpy(&rec, payload.constData(), sizeof rec);
        if (rec.kind == 1)
            emit pathReceived(textOf(rec.path, 512));
        else if (rec.kind == 2)
            emit rawVideoReceived(rec);
        return KX_HANDOFF_ANSWER_CONSUMED;
    }
    if (size > KX_HANDOFF_PATH_BYTES)
        return KX_HANDOFF_ANSWER_REFUSED;
    // The copy gives aligned units and one extra zero unit at the end. An odd last byte is
    // dropped: 7 bytes give 4 units, of which 3 are filled from 6 bytes.
    std::vector<char16_t> units(size / 2 + 1, 0);
    std::memcpy(units.data(), payload.constData(), size / 2 * 2);
    emit pathReceived(textOf(units.data(), static_cast<int>(size / 2)));
    return KX_HANDOFF_ANSWER_CONSUMED;
}

#include "moc_capturehandoffserver.cpp"
