#pragma once
// A local HTTP server with canned answers for the update check: each request's path goes
// to a handler that gives the whole raw answer (status line, headers, body); an empty
// answer leaves the connection open without a word (a server that never answers).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <utility>

#include <ostream>

#include "kx_qt_print.h"

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace kxfix {

class FakeUpdateServer : public QObject {
public:
    using Handler = std::function<QByteArray(const QByteArray& path)>;

    explicit FakeUpdateServer(Handler handler) : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
    }
    // The paths asked, in order.
    const QList<QByteArray>& paths() const { return m_paths; }

    // A complete answer with the given status, extra header lines and body; withLength
    // false leaves out Content-Length (the body then ends with the connection).
    static QByteArray answer(int status, const QByteArray& body, const QByteArray& extraHeaders = {},
                             bool withLength = true)
    {
        QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found"
                                                                 : "Found";
        QByteArray a = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
        a += "Content-Type: text/xml\r\nConnection: close\r\n";
        if (withLength)
            a += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        a += extraHeaders;
        a += "\r\n";
        return a + body;
    }
    static QByteArray redirect(const QByteArray& location)
    {
        return answer(302, "moved", "Location: " + location + "\r\n");
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() >= 2 ? first[1] : QByteArray();
        buffer.clear();
        m_paths.append(path);
        const QByteArray reply = m_handler(path);
        if (reply.isEmpty())
            return;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<QByteArray> m_paths;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// An answer document.
inline QByteArray versionDocument(const QByteArray& latest, const QByteArray& uri,
                                  const QByteArray& whatsnew = {})
{
    return "<?xml version=\"1.0\"?>\n<HalvexCurrentVersion><win32><latest>" + latest + "</latest><uri>" + uri + "</uri>" + whatsnew + "</win32></HalvexCurrentVersion>\n";
}

} // namespace kxfix
