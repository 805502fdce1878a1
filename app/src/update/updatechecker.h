#pragma once
// Asks the update server whether a newer version of the program exists.
//
// One check is an HTTP(S) GET of the update address; the server answers with
//
//     <HalvexCurrentVersion>
//       <win32>
//         <latest>2.1.1</latest>                       newest version, dotted decimal
//         <uri>https://.../download</uri>              where to get it (http or https)
//         <whatsnew>release notes, rich text</whatsnew> optional
//       </win32>
//     </HalvexCurrentVersion>
//
// Redirects are followed by the checker itself (at most MaxRequests requests per check,
// only to http and https addresses, never from https down to http). The answer is read up
// to MaxAnswerBytes; a longer one, a damaged document, a missing element, a version that
// is not dotted decimal or a download address that is not a web address all end the check
// as failed. Nothing the server sends is ever opened or run here.
//
// GUI thread only; the result arrives through remoteInfoRetrieved().

#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QDomElement;
class QUrl;
class QNetworkAccessManager;

// The record a check fills; it lives in the checker and every check overwrites it, so a
// receiver copies what it needs during the signal.
struct VersionInfo {
    QString latest;   // the server's newest version
    QString whatsnew; // the "whatsnew" element as XML (tags included), or empty
    QString uri;      // where the new version can be had
    // -1 failed or not yet known, 2 a newer version exists, 3 the program is up to date
    int status = -1;
    bool interactive = false; // the user asked for this check
    QString url;              // the request in flight
    QString current;          // the version compared against
};

Q_DECLARE_METATYPE(VersionInfo*)

class UpdateChecker : public QObject {
    Q_OBJECT

public:
    // Requests per check: the first and up to nine redirects.
    static constexpr int MaxRequests = 10;
    // The longest answer read; a longer one fails the check.
    static constexpr qint64 MaxAnswerBytes = 256 * 1024;
    // Settings key of the transfer timeout in milliseconds (no bytes for that long ends
    // the request as failed) and its default.
    static constexpr const char* TimeoutKey = "misc/updateTimeout";
    static constexpr int DefaultTimeoutMs = 30000;

    explicit UpdateChecker(QObject* parent);
    ~UpdateChecker() override;

    // Starts one check of url against the version current. Always 0; the result comes
    // through remoteInfoRetrieved().
    int check(const QString& url, const QString& current, bool interactive);
    // A request is in flight.
    bool isBusy() const { return m_busy; }
    const VersionInfo& info() const { return m_info; }

signals:
    // Once per finished check (after its redirects), with the checker's own record.
    void remoteInfoRetrieved(VersionInfo* info);

public slots:
    void replyFinished(QNetworkReply* reply);

private:
    void finish(int status);
    // Fills the record from the answer's body; false when it is not a sound answer.
    bool readAnswer(const QByteArray& body);
    int transferTimeout() const;

    VersionInfo m_info;
    QNetworkAccessManager* m_manager = nullptr;
    // The reply of the request in flight; any other reply that finishes is dropped.
    QPointer<QNetworkReply> m_reply;
    // Counts the checks started, so that a refused address reports only for its own check.
    quint64 m_generation = 0;
    bool m_busy = false;
    // Requests made in the current chain of redirects.
    int m_requests = 0;
    bool m_redirecting = false;
};

// Whether latest is a newer version than current: both split at "." (empty parts kept);
// different numbers of parts are never newer; else the first pair of parts that differs
// as base-10 numbers (a part that is not a number counts as 0) decides.
bool isNewerVersion(const QString& latest, const QString& current);

// The answer's release notes written out as XML (no indentation), made safe to show as
// rich text: plain formatting elements stay; elements that would load or embed something
// (pictures, style sheets, scripts, objects, ...) go with their content; any other element
// gives just its content; attributes go, except the address of a link, which stays only
// when it is an http or https address; comments and processing instructions go. The
// element's own tag stays.
QString releaseNotesXml(const QDomElement& whatsnew);

// Whether text is an absolute http or https address with a host.
bool isWebAddress(const QString& text);
// Whether a redirect from one address to another is followed: only to a web address,
// and never from https to plain http.
bool isAllowedRedirect(const QUrl& from, const QUrl& to);
