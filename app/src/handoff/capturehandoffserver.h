#pragma once
// The receiving side of the capture hand-off (kxhandoff/handoff.h): a local server named
// after the main window's number that takes paths and raw-video descriptions from the
// capture program.
//
// Every connection's peer must run under our own uid (checked before any byte is read);
// a record is used only from its own copy, a path only up to its first zero unit and
// never beyond its message. Signals come in the GUI thread.

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QMetaType>
#include <QString>

#include <functional>

#include "kxhandoff/handoff.h"

class QLocalSocket;

Q_DECLARE_METATYPE(CaptureHandoff)

class CaptureHandoffServer : public QObject {
    Q_OBJECT
public:
    explicit CaptureHandoffServer(QObject* parent = nullptr);
    ~CaptureHandoffServer() override;

    // Listens at the socket of `window` (folder made 0700, a stale socket removed first).
    bool listen(qint32 window);
    QString socketPath() const;
    void close();

    // The uid of a connected peer (SO_PEERCRED); tests replace it.
    using PeerUid = std::function<qint64(qintptr socketDescriptor)>;
    void setPeerUid(PeerUid f) { m_peerUid = std::move(f); }

signals:
    // A file to open (the short form, or a record of kind 1).
    void pathReceived(const QString& path);
    // A raw video file described by a record of kind 2.
    void rawVideoReceived(const CaptureHandoff& record);

private slots:
    void onNewConnection();

private:
    void onReadyRead(QLocalSocket* s);
    // The answer to one message.
    quint32 handle(const QByteArray& payload);

    QLocalServer m_server;
    QHash<QLocalSocket*, QByteArray> m_buffers;
    PeerUid m_peerUid;
};
