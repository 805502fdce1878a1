// The product's version comes from the build's project(VERSION ...) alone: the About box
// shows it, the update check sends and reports it, the engine's own plug-in carries it.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include "about.h"
#include "fakeupdateserver.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "kx_app_fixtures.h"
#include "kxplugcore/registry.h"
#include "updatereport.h"

using kxfix::FakeUpdateServer;
using kxfix::versionDocument;

namespace {

// The version given to project() at the top of the build, e.g. "2.1.0.3389".
QString buildVersion()
{
    return QStringLiteral(KX_TEST_PROJECT_VERSION);
}

// Its major, minor and patch numbers.
QString buildVersionThreeParts()
{
    return buildVersion().split(QLatin1Char('.')).mid(0, 3).join(QLatin1Char('.'));
}

TEST(ProductVersion, TheBuildGivesFourNumbers)
{
    EXPECT_EQ(buildVersion().split(QLatin1Char('.')).size(), 4) << buildVersion().toStdString();
}

TEST(ProductVersion, AboutBoxShowsTheBuildsVersion)
{
    EXPECT_TRUE(aboutVersionText().contains(QStringLiteral("</font>   v") + buildVersion() + QStringLiteral("</p>")))
        << aboutVersionText().toStdString();
}

TEST(ProductVersion, UpdateCheckSendsAndReportsTheBuildsVersion)
{
    EXPECT_EQ(QString::fromLatin1(kxProgramVersion), buildVersionThreeParts());

    FakeUpdateServer server([](const QByteArray&) {
        return FakeUpdateServer::answer(200, versionDocument("99.0.0", "http://dl.example/"));
    });
    appSettings()->setValue(QLatin1String(kxUpdateUrlKey), server.url("/updates/halvex"));
    UpdateChecker checker(nullptr);
    QSignalSpy spy(&checker, &UpdateChecker::remoteInfoRetrieved);
    ASSERT_TRUE(checkForUpdateNow(&checker));
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(checker.info().status, 2);
    EXPECT_EQ(checker.info().current, buildVersionThreeParts());

    // Both reports that name the program's version name the build's.
    const QString newer = updateReportFor(checker.info()).text;
    EXPECT_TRUE(newer.contains(QStringLiteral("Your Halvex version is ") + buildVersionThreeParts() + QStringLiteral(".<br/>")))
        << newer.toStdString();
    VersionInfo same = checker.info();
    same.status = 3;
    same.interactive = true;
    const QString latest = updateReportFor(same).text;
    EXPECT_EQ(latest, QStringLiteral("You already have latest Halvex version <b>") + buildVersionThreeParts() + QStringLiteral("</b> installed."));
    appSettings()->remove(QLatin1String(kxUpdateUrlKey));
}

TEST(ProductVersion, EnginesOwnPluginCarriesTheBuildsVersion)
{
    EXPECT_EQ(kx_registry()->builtinPlugin()->getAttr("version"), Any(buildVersion().toStdString()));
}

} // namespace
