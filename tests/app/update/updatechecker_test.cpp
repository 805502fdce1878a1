// The update checker against a local server with canned answers: versions, damaged and
// hostile answers, redirects, size limit, refused and silent servers.

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QUrl>

#include <optional>

#include "fakeupdateserver.h"
#include "kx_app_fixtures.h"
#include "kxplugcore/log.h"
#include "updatechecker.h"

using kxfix::FakeUpdateServer;
using kxfix::versionDocument;

namespace {

// Runs one check and waits for its result; the record is copied during the signal.
std::optional<VersionInfo> runCheck(UpdateChecker& checker, const QString& url, bool interactive = true,
                                    const QString& current = QStringLiteral("2.1.0"))
{
    // Stays empty when no signal arrives, which callers tell apart from a failed check: that one
    // still delivers a record, with status -1.
    std::optional<VersionInfo> got;
    int reports = 0;
    // The lambda refers to locals of this function and has no context object, so the connection
    // must be cut before returning; a later signal would otherwise write to variables that are
    // gone.
    auto c = QObject::connect(&checker, &UpdateChecker::remoteInfoRetrieved, [&](VersionInfo* info) {
        ++reports;
        got = *info;
    });
    // check() returns 0 even for an address it will refuse, and the checker is busy right
    // afterwards. Failures therefore arrive through the signal like any other result, not through
    // the return value.
    EXPECT_EQ(checker.check(url, current, interactive), 0);
    EXPECT_TRUE(checker.isBusy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports > 0; }, 20000)) << url.toStdString();
    // Exactly one report per check, and nothing comes afterwards.
    QTest::qWait(20);
    QObject::disconnect(c);
    EXPECT_EQ(reports, 1) << url.toStdString();
    // Busy has to be cleared once the report is out, because the same checker may be used for
    // another check, as the redirect chain test does.
    EXPECT_FALSE(checker.isBusy());
    return got;
}

// Removes the stored timeout before and after each test. The test with the silent server stores a
// short one, which would otherwise stay in the settings and could cut off the checks of later
// tests.
class Checker : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(QLatin1String(UpdateChecker::TimeoutKey)); }
    void TearDown() override { QSettings().remove(QLatin1String(UpdateChecker::TimeoutKey)); }
};

// Parts are compared from left to right as numbers, and the first difference decides: 2.10.0 is
// newer than 2.9.0 because 10 > 9, although it sorts lower as text. Versions with different
// numbers of parts give false, so 3.0 is not newer than 2.1.0.
TEST(UpdateVersions, NewerOnlyWhenTheFirstDifferingPartIsLarger)
{
    struct Case {
        const char* latest;
        const char* current;
        bool newer;
    };
    // A part that is no number counts as 0 and keeps its place. "2.x.5" against "2.0.4" ties on 2
    // and 0 and wins by 5 > 4, while "2.x.0" against "2.1.0" loses at the second part. The empty
    // part in "2..1" is treated the same way.
    const Case cases[] = {
        {"2.1.1", "2.1.0", true},
        {"2.0.9", "2.1.0", false},
        {"2.1.0", "2.1.0", false},
        {"3.0", "2.1.0", false},
        {"2.01.0", "2.1.0", false},
        {"2.1", "2.1.0", false},
        {"10.0.0", "9.9.9", true},
        {"2.10.0", "2.9.0", true},
        {"2.1.0", "2.1.1", false},
        {"3.0.0", "2.99.99", true},
        {"2.x.5", "2.0.4", true},
        {"2.x.0", "2.1.0", false},
        {"2..1", "2.0.0", true},
        {"", "", false},
        {"1", "0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.latest), QString::fromLatin1(c.current)), c.newer)
            << c.latest << " vs " << c.current;
}

TEST(UpdateAddresses, OnlyWebAddressesAndNoDowngrade)
{
    struct Case {
        const char* text;
        bool web;
    };
    const Case cases[] = {
        {"http://example.org/updates/halvex", true},
        {"HTTPS://example.org/x?y=1", true},
        {"https://127.0.0.1:8080/a", true},
        {"file:///etc/passwd", false},
        {"qrc:/icons/images/video.png", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"data:text/xml,<a/>", false},
        {"/updates/halvex", false},
        {"http:///nohost", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWebAddress(QString::fromLatin1(c.text)), c.web) << c.text;

    // The rule depends on both ends. Going from http to https is allowed, going from https back to
    // http is not, even for the same host and path, and a target that is no web address is refused
    // from either.
    struct Redirect {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Redirect redirects[] = {
        {"http://a.example/x", "http://b.example/y", true},
        {"http://a.example/x", "https://b.example/y", true},
        {"https://a.example/x", "https://b.example/y", true},
        {"https://a.example/x", "http://a.example/x", false},
        {"http://a.example/x", "file:///etc/passwd", false},
        {"http://a.example/x", "ftp://a.example/x", false},
    };
    for (const Redirect& r : redirects)
        EXPECT_EQ(isAllowedRedirect(QUrl(QString::fromLatin1(r.from)), QUrl(QString::fromLatin1(r.to))), r.allowed)
            << r.from << " -> " << r.to;
}

TEST_F(Checker, StartsIdleWithNothingKnown)
{
    QObject owner;
    // Created with new because the parent deletes it when owner goes out of scope. The other tests
    // pass a null parent and keep the checker on the stack or delete it themselves.
    auto* checker = new UpdateChecker(&owner);
    EXPECT_EQ(checker->parent(), &owner);
    EXPECT_FALSE(checker->isBusy());
    const VersionInfo& info = checker->info();
    // -1 is also the status of a failed check, so the status alone does not tell whether a check
    // has run.
    EXPECT_EQ(info.status, -1);
    EXPECT_FALSE(info.interactive);
    for (const QString* text : {&info.latest, &info.whatsnew, &info.uri, &info.url, &info.current})
        EXPECT_TRUE(text->isEmpty());
}

// Each reply is served once to a fresh checker whose current version is 2.1.0, the default of
// runCheck. Status 2 means newer, 3 means a valid answer that is not newer, and -1 means failed;
// with -1 the latest version, the download address and the notes must all stay empty.
TEST_F(Checker, AnswersGiveTheirStatusAndRecord)
{
    struct Case {
        const char* what;
        QByteArray reply;
        int status;
        const char* latest;
        const char* uri;
        const char* whatsnew;
    };
    // The notes come back written out from the parsed document, so the expected text below has
    // line breaks that the reply does not contain.
    const QByteArray notes = "<whatsnew><p>Faster <b>AVC</b></p></whatsnew>";
    // Apart from the document type and the entity it uses, this is a complete answer with version
    // 9.9.9. Without those it would give status 2, so the -1 expected below comes from them.
    const QByteArray billion =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<HalvexCurrentVersion><win32><latest>9.9.9</latest><uri>http://x.example/</uri>"
        "<whatsnew>&b;</whatsnew></win32></HalvexCurrentVersion>";
    // The version is checked before it is compared: isNewerVersion would read the x in "3.0.x" as
    // 0 and call it newer than 2.1.0, yet that answer fails. "3.0" is well formed but has fewer
    // parts, so it gives 3 and keeps its record. A 404 fails even though its body is a valid
    // document.
    const Case cases[] = {
        {"newer", FakeUpdateServer::answer(200, versionDocument("2.1.1", "http://dl.example/halvex")), 2, "2.1.1",
         "http://dl.example/halvex", ""},
        {"newer with notes", FakeUpdateServer::answer(200, versionDocument("2.2.0", "https://dl.example/", notes)), 2,
         "2.2.0", "https://dl.example/", "<whatsnew>\n<p>Faster <b>AVC</b>\n</p>\n</whatsnew>\n"},
        {"same", FakeUpdateServer::answer(200, versionDocument("2.1.0", "http://dl.example/")), 3, "2.1.0",
         "http://dl.example/", ""},
        {"older", FakeUpdateServer::answer(200, versionDocument("2.0.9", "http://dl.example/")), 3, "2.0.9",
         "http://dl.example/", ""},
        {"fewer parts", FakeUpdateServer::answer(200, versionDocument("3.0", "http://dl.example/")), 3, "3.0",
         "http://dl.example/", ""},
        {"blanks around the texts", FakeUpdateServer::answer(200, versionDocument("\n  2.1.1 ", " http://dl.example/\n")),
         2, "2.1.1", "http://dl.example/", ""},
        {"the first of each counts",
         FakeUpdateServer::answer(200,
                                  "<HalvexCurrentVersion><other/><win32><latest>2.1.5</latest><latest>9.0.0</latest>"
                                  "<uri>http://one.example/</uri><uri>http://two.example/</uri></win32>"
                                  "<win32><latest>9.9.9</latest><uri>http://three.example/</uri></win32>"
                                  "</HalvexCurrentVersion>"),
         2, "2.1.5", "http://one.example/", ""},
        {"not found", FakeUpdateServer::answer(404, versionDocument("2.1.1", "http://dl.example/")), -1, "", "", ""},
        {"empty body", FakeUpdateServer::answer(200, ""), -1, "", "", ""},
        {"malformed", FakeUpdateServer::answer(200, "<HalvexCurrentVersion><win32><latest>2.1.1</lat"), -1, "", "", ""},
        {"not xml", FakeUpdateServer::answer(200, "\x01\x02\xff garbage"), -1, "", "", ""},
        {"wrong root", FakeUpdateServer::answer(200, "<Other><win32><latest>2.1.1</latest><uri>http://x.example/</uri>"
                                                     "</win32></Other>"),
         -1, "", "", ""},
        {"no win32", FakeUpdateServer::answer(200, "<HalvexCurrentVersion><latest>2.1.1</latest>"
                                                   "<uri>http://x.example/</uri></HalvexCurrentVersion>"),
         -1, "", "", ""},
        {"no latest", FakeUpdateServer::answer(200, "<HalvexCurrentVersion><win32><uri>http://x.example/</uri>"
                                                    "</win32></HalvexCurrentVersion>"),
         -1, "", "", ""},
        {"no uri", FakeUpdateServer::answer(200, "<HalvexCurrentVersion><win32><latest>2.1.1</latest>"
                                                 "</win32></HalvexCurrentVersion>"),
         -1, "", "", ""},
        {"version not decimal", FakeUpdateServer::answer(200, versionDocument("3.0.x", "http://x.example/")), -1, "", "",
         ""},
        {"version with an empty part", FakeUpdateServer::answer(200, versionDocument("3..0", "http://x.example/")), -1,
         "", "", ""},
        {"version inside markup gives its text",
         FakeUpdateServer::answer(200, versionDocument("<b>3.0.0</b>", "http://x.example/")), 2, "3.0.0",
         "http://x.example/", ""},
        {"download address a local file", FakeUpdateServer::answer(200, versionDocument("3.0.0", "file:///bin/sh")), -1,
         "", "", ""},
        {"download address a script", FakeUpdateServer::answer(200, versionDocument("3.0.0", "javascript:alert(1)")), -1,
         "", "", ""},
        {"document type with entities", FakeUpdateServer::answer(200, billion), -1, "", "", ""},
        {"undeclared entity", FakeUpdateServer::answer(200, versionDocument("3.0.0", "http://x.example/&x;")), -1, "",
         "", ""},
    };
    for (const Case& c : cases) {
        // The handler gives the same reply for every path and keeps a reference to c, which
        // outlives the server within this loop pass. A new server per case also lets the path
        // count below start at zero.
        FakeUpdateServer server([&](const QByteArray&) { return c.reply; });
        // The constructor of the server does not report a failed listen, so it is checked here;
        // otherwise each case would only show a connection error.
        ASSERT_TRUE(server.isListening());
        UpdateChecker checker(nullptr);
        const QString url = server.url("/updates/halvex");
        const auto info = runCheck(checker, url, true);
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->status, c.status) << c.what;
        EXPECT_EQ(info->latest, QString::fromLatin1(c.latest)) << c.what;
        EXPECT_EQ(info->uri, QString::fromLatin1(c.uri)) << c.what;
        EXPECT_EQ(info->whatsnew, QString::fromLatin1(c.whatsnew)) << c.what;
        // The record keeps the address that was asked; after redirects it holds the final one
        // instead, as the redirect test shows.
        EXPECT_EQ(info->url, url) << c.what;
        EXPECT_EQ(info->current, QStringLiteral("2.1.0")) << c.what;
        EXPECT_TRUE(info->interactive) << c.what;
        // One request per check, without a retry after a bad answer. The assertion stops the test
        // before paths()[0] would be read from an empty list.
        ASSERT_EQ(server.paths().size(), 1) << c.what;
        EXPECT_EQ(server.paths()[0], QByteArray("/updates/halvex")) << c.what;
    }
}

// Calls releaseNotesXml directly on a parsed element, without server or checker. Formatting such
// as b, i and p is kept without attributes, a link keeps only an href that is a web address, and
// pictures, links to style sheets and style blocks vanish together with their content.
TEST_F(Checker, ReleaseNotesKeepOnlyPlainFormatting)
{
    struct Case {
        const char* what;
        const char* xml;
        const char* shown;
    };
    // An element that is not known is replaced by its children: <item>one <b>two</b></item> leaves
    // "one " and the bold "two". Text from a CDATA section is escaped on output, so an img written
    // there is shown as characters and does not become a picture.
    const Case cases[] = {
        {"formatting stays", "<whatsnew><b>Bold</b> and <i>it</i></whatsnew>",
         "<whatsnew>\n<b>Bold</b> and <i>it</i>\n</whatsnew>\n"},
        {"pictures and style sheets go with their content",
         "<whatsnew>a<img src=\"/dev/zero\"/>b<link rel=\"stylesheet\" href=\"/etc/passwd\"/>"
         "<style>p { background-image: url(/dev/zero) }</style>c</whatsnew>",
         "<whatsnew>abc</whatsnew>\n"},
        {"attributes go", "<whatsnew><p style=\"background-image: url(/dev/zero)\" class=\"x\">t</p></whatsnew>",
         "<whatsnew>\n<p>t</p>\n</whatsnew>\n"},
        {"web links stay", "<whatsnew><a href=\"https://dl.example/notes\" onclick=\"x\">notes</a></whatsnew>",
         "<whatsnew>\n<a href=\"https://dl.example/notes\">notes</a>\n</whatsnew>\n"},
        {"other links lose their address", "<whatsnew><a href=\"file:///bin/sh\">run</a></whatsnew>",
         "<whatsnew>\n<a>run</a>\n</whatsnew>\n"},
        {"unknown elements give their text", "<whatsnew><item>one <b>two</b></item></whatsnew>",
         "<whatsnew>one <b>two</b>\n</whatsnew>\n"},
        {"comments and instructions go", "<whatsnew>a<!-- c --><?pi x?>b</whatsnew>", "<whatsnew>ab</whatsnew>\n"},
        {"markup in text stays text", "<whatsnew>1 &lt; 2 &amp; <![CDATA[<img src='x'>]]></whatsnew>",
         "<whatsnew>1 &lt; 2 &amp; &lt;img src='x'></whatsnew>\n"},
    };
    for (const Case& c : cases) {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QByteArray(c.xml))) << c.what;
        EXPECT_EQ(releaseNotesXml(doc.documentElement()), QString::fromUtf8(c.shown)) << c.what;
    }
    // A null element, which is what an answer without notes yields, gives an empty string and not
    // an empty whatsnew element.
    EXPECT_EQ(releaseNotesXml(QDomElement()), QString());
}

TEST_F(Checker, RedirectsAreFollowedAndLogged)
{
    // Must exist before chain, whose handler refers to it and asks for its address; the port is
    // known only once this server listens.
    FakeUpdateServer server([](const QByteArray&) {
        return FakeUpdateServer::answer(200, versionDocument("2.1.1", "http://dl.example/"));
    });
    // A relative redirect, then an absolute one to the other server.
    FakeUpdateServer chain([&](const QByteArray& path) {
        if (path == "/updates/halvex")
            return FakeUpdateServer::redirect("/moved/halvex");
        if (path == "/moved/halvex")
            return FakeUpdateServer::redirect(server.url("/final").toLatin1());
        // A path resolved wrongly ends here in a 404 and status -1, so a mistake in following the
        // relative address cannot pass as success.
        return FakeUpdateServer::answer(404, "");
    });
    // Drops entries left by earlier tests, so that the redirect lines collected below belong to
    // this check alone.
    kx_dbg()->clearRecent();
    UpdateChecker checker(nullptr);
    const auto info = runCheck(checker, chain.url("/updates/halvex"), false);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->status, 2);
    EXPECT_EQ(info->latest, QStringLiteral("2.1.1"));
    EXPECT_FALSE(info->interactive);
    // The record names the address that gave the answer, on the second server, and not the one
    // passed to check().
    EXPECT_EQ(info->url, server.url("/final"));
    EXPECT_EQ(chain.paths(), (QList<QByteArray>{"/updates/halvex", "/moved/halvex"}));
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/final"}));

    std::vector<std::string> lines;
    for (const KxLogEntry& e : kx_dbg()->recent()) {
        // Other entries may be logged during the check, so only the redirect lines are picked;
        // they are then compared in order, one line per hop, with the relative target already made
        // absolute.
        if (e.text.find("Check for update redirecting") != std::string::npos)
            lines.push_back(e.text);
    }
    const std::vector<std::string> expected = {
        "Check for update redirecting from " + chain.url("/updates/halvex").toStdString() + " to " + chain.url("/moved/halvex").toStdString() + ".",
        "Check for update redirecting from " + chain.url("/moved/halvex").toStdString() + " to " + server.url("/final").toStdString() + ".",
    };
    EXPECT_EQ(lines, expected);
}

// A check may send ten requests, which means nine followed redirects. Each handler builds one kind
// of chain, and the number of paths the server saw tells where the checker stopped.
TEST_F(Checker, RedirectChainsEndAfterTenRequests)
{
    struct Case {
        const char* what;
        FakeUpdateServer::Handler handler;
        int requests;
        int status;
    };
    // Shared by the handlers that number their hops. They hold a reference to it, so it is
    // declared before the table and set back to 0 for each case.
    int n = 0;
    const Case cases[] = {
        {"endless chain", [&](const QByteArray&) { return FakeUpdateServer::redirect("/hop/" + QByteArray::number(++n)); },
         10, -1},
        {"two addresses in a loop",
         [](const QByteArray& path) { return FakeUpdateServer::redirect(path == "/a" ? "/b" : "/a"); }, 10, -1},
        {"ninth redirect still followed",
         [&](const QByteArray& path) {
             // The first request is /a and is sent to /hop/1, so the tenth request is /hop/9.
             // There mid(5) leaves "9", and the answer comes with the last request allowed; one
             // hop more would give -1.
             if (path.startsWith("/hop/") && path.mid(5).toInt() >= 9)
                 return FakeUpdateServer::answer(200, versionDocument("2.1.1", "http://dl.example/"));
             return FakeUpdateServer::redirect("/hop/" + QByteArray::number(++n));
         },
         10, 2},
        {"redirect to itself is the answer",
         [](const QByteArray& path) {
             // A redirect to the address just asked is not followed. Its body is read as the
             // answer, so this document gives status 2 despite the 302, while the plain "moved"
             // body of the next case fails to parse and gives -1.
             return FakeUpdateServer::answer(302, versionDocument("2.1.1", "http://dl.example/"), "Location: " + path + "\r\n");
         },
         1, 2},
        {"redirect to itself without a document",
         [](const QByteArray& path) { return FakeUpdateServer::redirect(path); }, 1, -1},
        {"redirect to a local file", [](const QByteArray&) { return FakeUpdateServer::redirect("file:///etc/passwd"); },
         1, -1},
        {"redirect to another scheme", [](const QByteArray&) { return FakeUpdateServer::redirect("ftp://127.0.0.1/x"); },
         1, -1},
    };
    for (const Case& c : cases) {
        n = 0;
        FakeUpdateServer server(c.handler);
        UpdateChecker checker(nullptr);
        const auto info = runCheck(checker, server.url("/a"), true);
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->status, c.status) << c.what;
        EXPECT_EQ(server.paths().size(), c.requests) << c.what;
        // The next check starts a fresh chain.
        if (c.status == -1 && c.requests == 10) {
            // Runs again on the same checker and server: the first ten requests plus ten new ones
            // make 20. A hop count carried over from the first check would end the second one
            // early. The handlers of both repeated cases redirect without end, so n needs no reset
            // here.
            const auto again = runCheck(checker, server.url("/a"), true);
            ASSERT_TRUE(again.has_value()) << c.what;
            EXPECT_EQ(server.paths().size(), 20) << c.what;
        }
    }
}

TEST_F(Checker, AnswersAreReadOnlyUpToTheLimit)
{
    // A document of exactly n bytes, padded inside its release notes.
    auto documentOf = [](qint64 n) {
        // Measures the document with empty padding. The size is then frame + (n - frame) = n,
        // which holds only while n is at least frame.
        const qint64 frame = versionDocument("2.1.1", "http://dl.example/", "<whatsnew><p></p></whatsnew>").size();
        return versionDocument("2.1.1", "http://dl.example/",
                               "<whatsnew><p>" + QByteArray(n - frame, 'x') + "</p></whatsnew>");
    };
    struct Case {
        const char* what;
        qint64 size;
        // Without Content-Length the size is not announced, so the limit has to be applied to the
        // bytes as they arrive; with it, an oversized answer could be told from the header. Both
        // ways must give the same result.
        bool withLength;
        int status;
    };
    // The limit is inclusive: exactly MaxAnswerBytes is accepted and one byte more is refused as a
    // whole, not cut short and parsed.
    const Case cases[] = {
        {"at the limit", UpdateChecker::MaxAnswerBytes, true, 2},
        {"at the limit, no length", UpdateChecker::MaxAnswerBytes, false, 2},
        {"one byte over", UpdateChecker::MaxAnswerBytes + 1, true, -1},
        {"one byte over, no length", UpdateChecker::MaxAnswerBytes + 1, false, -1},
        {"far over", 4 * UpdateChecker::MaxAnswerBytes, true, -1},
        {"far over, no length", 4 * UpdateChecker::MaxAnswerBytes, false, -1},
    };
    for (const Case& c : cases) {
        const QByteArray body = documentOf(c.size);
        // Guards the arithmetic of documentOf; a body one byte off would move the boundary cases
        // to the wrong side of the limit.
        ASSERT_EQ(body.size(), c.size) << c.what;
        FakeUpdateServer server([&](const QByteArray&) { return FakeUpdateServer::answer(200, body, {}, c.withLength); });
        UpdateChecker checker(nullptr);
        const auto info = runCheck(checker, server.url("/updates/halvex"), true);
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->status, c.status) << c.what;
        if (c.status == 2) {
            // Shows that the padding really reached the notes. Half the limit is enough, because
            // the surrounding elements are not part of the notes and writing them out changes the
            // length a little.
            EXPECT_GT(info->whatsnew.size(), UpdateChecker::MaxAnswerBytes / 2) << c.what;
        } else {
            EXPECT_TRUE(info->whatsnew.isEmpty()) << c.what;
        }
    }
}

TEST_F(Checker, RefusedSilentAndNonWebAddressesFail)
{
    // A port nobody listens on any more.
    quint16 closedPort = 0;
    {
        // Takes a free port from the system and gives it back when probe is destroyed at the end
        // of the block, so a connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // A server that takes the request and never answers; the short timeout ends it.
    FakeUpdateServer silent([](const QByteArray&) { return QByteArray(); });
    // Stored before the checks start, since without it the wait for the silent server would depend
    // on the default timeout. TearDown removes the value.
    QSettings().setValue(QLatin1String(UpdateChecker::TimeoutKey), 300);

    // The first two are web addresses that fail on the network. The other four are refused for
    // what they are, the last one being empty, but runCheck still expects the same 0 from check()
    // and a single later report.
    const QString urls[] = {
        QStringLiteral("http://127.0.0.1:%1/updates/halvex").arg(closedPort),
        silent.url("/updates/halvex"),
        QStringLiteral("file:///etc/hosts"),
        QStringLiteral("qrc:/icons/images/video.png"),
        QStringLiteral("not an address"),
        QString(),
    };
    for (const QString& url : urls) {
        UpdateChecker checker(nullptr);
        const auto info = runCheck(checker, url, false);
        ASSERT_TRUE(info.has_value()) << url.toStdString();
        EXPECT_EQ(info->status, -1) << url.toStdString();
        // The record repeats the address as it was given, even where it is not a usable one.
        EXPECT_EQ(info->url, url) << url.toStdString();
        EXPECT_FALSE(info->interactive);
    }
    // The timeout ends the check; the request is not sent a second time.
    EXPECT_EQ(silent.paths().size(), 1);
}

TEST_F(Checker, ANewCheckSupersedesOneInFlight)
{
    FakeUpdateServer silent([](const QByteArray&) { return QByteArray(); });
    FakeUpdateServer good([](const QByteArray&) {
        return FakeUpdateServer::answer(200, versionDocument("2.1.0", "http://dl.example/"));
    });
    UpdateChecker checker(nullptr);
    EXPECT_EQ(checker.check(silent.url("/updates/halvex"), QStringLiteral("2.1.0"), false), 0);
    // Waits until the request has arrived, so that the first check is really under way when the
    // second one replaces it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.paths().size() == 1; }, 5000));
    // runCheck counts the reports, so a report for the replaced check would fail there. Status 3
    // and interactive true can only come from the second check: the first server never answers,
    // and its check was not interactive.
    const auto info = runCheck(checker, good.url("/updates/halvex"), true);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->status, 3);
    EXPECT_TRUE(info->interactive);
    // The superseded check never reports, also not after its own end.
    QSignalSpy spy(&checker, &UpdateChecker::remoteInfoRetrieved);
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 0);
}

// Destroys the checker while its request is open. Neither the destructor nor a late event of the
// connection may send a report.
TEST_F(Checker, DeletingTheCheckerWhileARequestRunsIsSafe)
{
    FakeUpdateServer silent([](const QByteArray&) { return QByteArray(); });
    // On the heap, so that the test chooses the moment of destruction, in the middle of the
    // request.
    auto* checker = new UpdateChecker(nullptr);
    int reports = 0;
    QObject::connect(checker, &UpdateChecker::remoteInfoRetrieved, [&](VersionInfo*) { ++reports; });
    checker->check(silent.url("/updates/halvex"), QStringLiteral("2.1.0"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.paths().size() == 1; }, 5000));
    delete checker;
    // Lets the event loop run, so that anything still queued for the aborted request is delivered
    // before the reports are counted.
    QTest::qWait(50);
    EXPECT_EQ(reports, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The tests run inside the callback, while the application object exists: sockets, timers and
    // the waits in the tests need its event handling. The result of RUN_ALL_TESTS is handed back
    // as the callback's value.
    return kxfix::runAppTests(argc, argv, [](KxHalvexApp&) {
        // The local server is reached directly, whatever proxy the environment names.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        return RUN_ALL_TESTS();
    });
}
