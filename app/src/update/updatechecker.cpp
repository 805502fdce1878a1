#include "updatechecker.h"

#include <QDomDocument>
#include <QDomElement>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

#include "kxplugcore/log.h"

namespace {

// Marks a reply whose answer grew past the limit (it is aborted).
constexpr const char* OversizedProperty = "kxUpdateOversized";
// Nesting and element counts beyond anything a version answer needs.
constexpr int MaxDepth = 32;
constexpr int MaxElements = 20000;
constexpr int MaxTimeoutMs = 10 * 60 * 1000;
constexpr int MaxAddressLength = 4096;

// Version texts: dotted decimal numbers of at most nine digits, at most eight parts.
bool isDottedDecimal(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    return re.match(text).hasMatch();
}

// A pass over the answer before it is read as a document: it must be well-formed, without
// a document type (so no entity can expand) and of modest nesting and size.
bool isPlainDocument(const QByteArray& body)
{
    QXmlStreamReader reader(body);
    int depth = 0;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        case QXmlStreamReader::StartElement:
            if (++depth > MaxDepth || ++elements > MaxElements)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError() && elements > 0;
}

// Formatting elements of rich text that neither load nor embed anything.
const QSet<QString>& keptElements()
{
    static const QSet<QString> names = {
        QStringLiteral("a"),
        QStringLiteral("b"),
        QStringLiteral("big"),
        QStringLiteral("blockquote"),
        QStringLiteral("br"),
        QStringLiteral("center"),
        QStringLiteral("cite"),
        QStringLiteral("code"),
        QStringLiteral("dd"),
        QStringLiteral("dfn"),
        QStringLiteral("div"),
        QStringLiteral("dl"),
        QStringLiteral("dt"),
        QStringLiteral("em"),
        QStringLiteral("h1"),
        QStringLiteral("h2"),
        QStringLiteral("h3"),
        QStringLiteral("h4"),
        QStringLiteral("h5"),
        QStringLiteral("h6"),
        QStringLiteral("hr"),
        QStringLiteral("i"),
        QStringLiteral("kbd"),
        QStringLiteral("li"),
        QStringLiteral("nobr"),
        QStringLiteral("ol"),
        QStringLiteral("p"),
        QStringLiteral("pre"),
        QStringLiteral("s"),
        QStringLiteral("samp"),
        QStringLiteral("small"),
        QStringLiteral("span"),
        QStringLiteral("strong"),
        QStringLiteral("sub"),
        QStringLiteral("sup"),
        QStringLiteral("table"),
        QStringLiteral("tbody"),
        QStringLiteral("td"),
        QStringLiteral("tfoot"),
        QStringLiteral("th"),
        QStringLiteral("thead"),
        QStringLiteral("tr"),
        QStringLiteral("tt"),
        QStringLiteral("u"),
        QStringLiteral("ul"),
        QStringLiteral("var"),
    };
    return names;
}

// Elements that load or embed something, or whose text is not meant to be read: they go
// with everything inside them.
const QSet<QString>& droppedElements()
{
    static const QSet<QString> names = {
        QStringLiteral("img"),
        QStringLiteral("link"),
        QStringLiteral("style"),
        QStringLiteral("script"),
        QStringLiteral("meta"),
        QStringLiteral("head"),
        QStringLiteral("title"),
        QStringLiteral("object"),
        QStringLiteral("embed"),
        QStringLiteral("iframe"),
        QStringLiteral("frame"),
        QStringLiteral("frameset"),
        QStringLiteral("applet"),
        QStringLiteral("audio"),
        QStringLiteral("video"),
        QStringLiteral("source"),
        QStringLiteral("svg"),
        QStringLiteral("math"),
        QStringLiteral("form"),
        QStringLiteral("input"),
    };
    return names;
}

void copyNotes(const QDomNode& from, QDomElement& to, QDomDocument& doc)
{
    for (QDomNode n = from.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText() || n.isCDATASection()) {
            to.appendChild(doc.createTextNode(n.nodeValue()));
            continue;
        }
        if (!n.isElement())
            continue; // comments, processing instructions
        const QDomElement e = n.toElement();
        const QString name = e.tagName().toLower();
        if (droppedElements().contains(name))
            continue;
        if (!keptElements().contains(name)) {
            copyNotes(e, to, doc);
            continue;
        }
        QDomElement copy = doc.createElement(name);
        if (name == QLatin1String("a")) {
            const QString href = e.attribute(QStringLiteral("href")).trimmed();
            if (isWebAddress(href))
                copy.setAttribute(QStringLiteral("href"), href);
        }
        copyNotes(e, copy, doc);
        to.appendChild(copy);
    }
}

} // namespace

bool isWebAddress(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxAddressLength)
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    if (!isWebAddress(to.toString(QUrl::FullyEncoded)))
        return false;
    // Never from an encrypted address down to a plain one.
    return from.scheme().toLower() != QLatin1String("https") || to.scheme().toLower() == QLatin1String("https");
}

QString releaseNotesXml(const QDomElement& whatsnew)
{
    if (whatsnew.isNull())
        return QString();
    QDomDocument doc;
    QDomElement root = doc.createElement(whatsnew.tagName());
    doc.appendChild(root);
    copyNotes(whatsnew, root, doc);
    QString out;
    QTextStream stream(&out);
    root.save(stream, 0);
    stream.flush();
    return out;
}

bool isNewerVersion(const QString& latest, const QString& current)
{
    const QStringList l = latest.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList c = current.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (l.size() != c.size())
        return false;
    for (qsizetype i = 0; i < l.size(); ++i) {
        // A part that is not a number counts as 0 (toInt gives 0 when it fails).
        const int lv = l[i].toInt(nullptr, 10);
        const int cv = c[i].toInt(nullptr, 10);
        if (lv != cv)
            return cv < lv;
    }
    return false;
}

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<VersionInfo*>("VersionInfo*");
    m_manager = new QNetworkAccessManager(this);
    // Redirects are followed (and counted) here, not by the network manager.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_manager, &QNetworkAccessManager::finished, this, &UpdateChecker::replyFinished);
}

UpdateChecker::~UpdateChecker()
{
    // The manager (a child) takes its replies with it; none may report into a half-gone
    // checker.
    disconnect(m_manager, nullptr, this, nullptr);
}

int UpdateChecker::transferTimeout() const
{
    QSettings settings;
    bool ok = false;
    const int ms = settings.value(QLatin1String(TimeoutKey)).toInt(&ok);
    if (!ok || ms <= 0)
        return DefaultTimeoutMs;
    return std::min(ms, MaxTimeoutMs);
}

int UpdateChecker::check(const QString& url, const QString& current, bool interactive)
{
    m_info.url = url;
    m_info.current = current;
    m_info.status = -1;
    m_info.latest.clear();
    m_info.whatsnew.clear();
    m_info.uri.clear();
    m_info.interactive = interactive;
    m_busy = true;
    // A check from outside starts a new chain of requests; a redirect continues its own.
    if (!m_redirecting)
        m_requests = 0;
    ++m_requests;
    const quint64 generation = ++m_generation;

    // A request still in flight is superseded: only this check reports.
    if (QNetworkReply* old = m_reply.data()) {
        m_reply = nullptr;
        old->abort();
    }

    if (!isWebAddress(url)) {
        // Only web addresses are asked (no local files, no resources); the check fails
        // as a request would, after check() returned.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation != m_generation || m_reply)
                return;
            m_busy = false;
            m_requests = 0;
            finish(-1);
        });
        return 0;
    }

    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeout());
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    // The answer is read up to the limit: a longer one is cut off and fails the check.
    auto tooLong = [reply] {
        if (reply->property(OversizedProperty).toBool())
            return;
        reply->setProperty(OversizedProperty, true);
        // Not from inside the reply's own signal.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLong] {
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > MaxAnswerBytes)
            tooLong();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [tooLong](qint64 received, qint64) {
        if (received > MaxAnswerBytes)
            tooLong();
    });
    return 0;
}

void UpdateChecker::replyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    // A reply of a superseded request reports nothing.
    if (reply != m_reply.data())
        return;
    m_reply = nullptr;
    m_busy = false;

    if (reply->error() != QNetworkReply::NoError || reply->property(OversizedProperty).toBool()) {
        m_requests = 0;
        finish(-1);
        return;
    }

    const QByteArray location = reply->rawHeader("Location").trimmed();
    if (!location.isEmpty()) {
        const QUrl from(m_info.url);
        const QUrl to = reply->url().resolved(QUrl::fromEncoded(location));
        if (to != from && m_requests < MaxRequests) {
            const QString next = to.toString(QUrl::FullyEncoded);
            if (!isAllowedRedirect(from, to)) {
                m_requests = 0;
                finish(-1);
                return;
            }
            kx_dbg()->info("Check for update redirecting from %s to %s.",
                           from.toString(QUrl::FullyEncoded).toUtf8().constData(), next.toUtf8().constData());
            m_redirecting = true;
            check(next, m_info.current, m_info.interactive);
            m_redirecting = false;
            return;
        }
    }

    m_requests = 0;
    const QByteArray body = reply->read(MaxAnswerBytes + 1);
    if (body.size() > MaxAnswerBytes || !readAnswer(body)) {
        finish(-1);
        return;
    }
    finish(isNewerVersion(m_info.latest, m_info.current) ? 2 : 3);
}

bool UpdateChecker::readAnswer(const QByteArray& body)
{
    if (!isPlainDocument(body))
        return false;
    QDomDocument doc;
    if (!doc.setContent(body))
        return false;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("HalvexCurrentVersion"))
        return false;
    const QDomElement win32 = root.firstChildElement(QStringLiteral("win32"));
    if (win32.isNull())
        return false;
    const QDomElement latest = win32.firstChildElement(QStringLiteral("latest"));
    const QDomElement uri = win32.firstChildElement(QStringLiteral("uri"));
    if (latest.isNull() || uri.isNull())
        return false;
    // A version that is not dotted decimal, or a download address that is not a web
    // address, makes the answer unusable.
    const QString latestText = latest.text().trimmed();
    const QString uriText = uri.text().trimmed();
    if (!isDottedDecimal(latestText) || !isWebAddress(uriText))
        return false;
    m_info.latest = latestText;
    m_info.uri = uriText;
    m_info.whatsnew = releaseNotesXml(win32.firstChildElement(QStringLiteral("whatsnew")));
    return true;
}

void UpdateChecker::finish(int status)
{
    m_info.status = status;
    if (status == -1) {
        // Nothing of a failed answer is kept.
        m_info.latest.clear();
        m_info.whatsnew.clear();
        m_info.uri.clear();
    }
    emit remoteInfoRetrieved(&m_info);
}

#include "moc_updatechecker.cpp"
