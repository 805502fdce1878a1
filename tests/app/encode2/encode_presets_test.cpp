// Presets on the output page: applying built-in and user presets, the delete button,
// applying by name, new and deleted presets with their user-preset file, the re-sync
// after changes made elsewhere, added presets, the presets of another container and a
// first preset that cannot be applied.

#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <string>

#include "encode_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kx_program_run.h"

using namespace enctest;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

using kxfix::derivedPreset;

class Presets : public EncodeTest {
protected:
    void SetUp() override
    {
        EncodeTest::SetUp();
        userFile = app()->userPresetFile();
        presettestUsers({derivedPreset("mine", kDvd)});
    }
    static void presettestUsers(const std::vector<KxPreset>& presets)
    {
        KxUserPresets* live = app()->userPresets();
        live->clear();
        for (const KxPreset& p : presets)
            live->append(p);
        ASSERT_EQ(app()->saveUserPresets(), 0);
    }
    static int firstVideoPal()
    {
        const Any v = target()->stream(KX_STREAM_VIDEO, 0)->encoder()->getParam("pal");
        return v.isNumber() ? v.asInt() : -1;
    }
    // Answers the create-preset dialog with a name and a name conflict with `conflict`.
    void answerCreate(const QString& name, QMessageBox::StandardButton conflict = QMessageBox::Ok)
    {
        script->setFallback([name, conflict](const KxPrompt::Request& r) {
            if (r.kind == KxPrompt::Kind::Warning) {
                KxPrompt::Answer a;
                a.button = conflict;
                return a;
            }
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                if (auto* edit = r.dialog->findChild<QLineEdit*>(QStringLiteral("presetName")))
                    edit->setText(name);
                KxPrompt::Answer a;
                a.result = 1;
                return a;
            }
            return KxPrompt::defaultAnswer(r);
        });
    }
    QString userFile;
};

TEST_F(Presets, BuiltInPresetsTakeTheModeUserPresetsKeepTheirOwn)
{
    for (int mode : {1, 0}) {
        appSettings()->setMode(mode);
        makePage();
        choosePreset(kDvd);
        EXPECT_EQ(firstVideoPal(), mode) << "mode " << mode;
        EXPECT_FALSE(ui()->deletePreset->isEnabled());
        page.reset();
    }
    // "mine" was made for PAL; the mode setting does not reach it, by name or from the menu.
    appSettings()->setMode(0);
    makePage();
    page->onPreset(QStringLiteral("mine"));
    EXPECT_EQ(target()->preset()->name(), "mine");
    EXPECT_EQ(firstVideoPal(), 1);
    EXPECT_TRUE(ui()->deletePreset->isEnabled());
    choosePreset(kDvd);
    EXPECT_FALSE(ui()->deletePreset->isEnabled());
    KxPreset* mine = menu()->presetAt(menu()->presetNames().indexOf(QStringLiteral("mine")));
    ASSERT_NE(mine, nullptr);
    emit menu()->presetSelected(mine);
    EXPECT_EQ(target()->preset()->name(), "mine");
    EXPECT_EQ(firstVideoPal(), 1);
    EXPECT_TRUE(ui()->deletePreset->isEnabled());
}

TEST_F(Presets, ApplyingByNameIgnoresUnknownNamesAndItsOwnEcho)
{
    makePage();
    choosePreset(kDvd);
    const std::string before = target()->preset()->name();
    page->onPreset(QStringLiteral("no such preset"));
    EXPECT_EQ(target()->preset()->name(), before);
    bool seen = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        seen = seen || e.text.find("Encode.onOutputPresetSelected: preset no such preset not found") != std::string::npos;
    EXPECT_TRUE(seen);

    // While the page announces its own preset change, a request by name is not followed.
    std::string tsName;
    for (int i = 0; i < menu()->count(); ++i)
        if (!menu()->presetAt(i)->isCustom() && menu()->presetAt(i)->profile() == kMpeg2Ts)
            tsName = menu()->presetAt(i)->name();
    ASSERT_FALSE(tsName.empty());
    QObject::connect(eventMapper(), &EventMapper::outputPresetChanged, page.get(),
                     [tsName] { emit eventMapper()->changeOutputPreset(QString::fromStdString(tsName)); });
    page->onPreset(QStringLiteral("mine"));
    ASSERT_EQ(target()->preset()->name(), "mine");
    script->pushButton(QMessageBox::Ok);
    page->onDeletePreset();
    EXPECT_EQ(target()->preset()->profile(), kDvd);
    EXPECT_FALSE(target()->preset()->isCustom());
}

TEST_F(Presets, ANewPresetIsSavedAndCarriedByTheOutput)
{
    makePage();
    choosePreset(kDvd);
    const QString suggested = QString::fromStdString(target()->preset()->name()) + QStringLiteral("_custom");
    QString offered;
    script->setFallback([&offered](const KxPrompt::Request& r) {
        if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
            if (auto* edit = r.dialog->findChild<QLineEdit*>(QStringLiteral("presetName")))
                offered = edit->text();
            KxPrompt::Answer a;
            a.result = 1;
            return a;
        }
        return KxPrompt::defaultAnswer(r);
    });
    QSignalSpy users(eventMapper(), &EventMapper::userPresetsChanged);
    QSignalSpy presets(eventMapper(), &EventMapper::outputPresetChanged);
    page->onNewPreset();
    EXPECT_EQ(offered, suggested);
    EXPECT_EQ(target()->preset()->name(), suggested.toStdString());
    EXPECT_TRUE(ui()->deletePreset->isEnabled());
    EXPECT_EQ(menu()->currentPreset()->name(), suggested.toStdString());
    EXPECT_EQ(users.count(), 1);
    EXPECT_EQ(presets.count(), 1);
    KxUserPresets reloaded;
    ASSERT_EQ(reloaded.load(qStringToAny(userFile)), 0);
    EXPECT_TRUE(reloaded.contains(qStringToAny(suggested)));
}

// The create-preset dialog run for real: a new user types "mine1" into it as it opens and
// presses Enter. The proposal (the preset's name and "_custom") was selected, so the name
// is "mine1", and the console transcoder finds the preset of that name in the file the page
// stored and transcodes with it.
TEST_F(Presets, ANameTypedIntoTheNewPresetDialogIsTheNameTheConsoleFinds)
{
    makePage();
    choosePreset(kDvd);
    const std::string proposal = target()->preset()->name() + "_custom";
    QString offered;
    script->setFallback([&offered](const KxPrompt::Request& r) {
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return KxPrompt::defaultAnswer(r);
        QDialog* dialog = r.dialog;
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("presetName")))
            offered = edit->text();
        // The keys come once the dialog runs and is the active window.
        QTimer::singleShot(0, dialog, [dialog] {
            if (!QTest::qWaitForWindowActive(dialog)) {
                ADD_FAILURE() << "the dialog did not become active";
                dialog->reject();
                return;
            }
            for (char c : std::string("mine1"))
                QTest::keyClick(dialog->windowHandle(), c);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        });
        KxPrompt::Answer a;
        a.result = dialog->exec();
        return a;
    });
    page->onNewPreset();
    EXPECT_EQ(offered.toStdString(), proposal);
    EXPECT_EQ(target()->preset()->name(), "mine1");
    EXPECT_FALSE(app()->userPresets()->contains(Any(proposal + "mine1")));

    // The console's road: the stored file, the preset by the typed name, a transcode.
    kxfix::ProgramRun run;
    const std::string output = kxfix::path("mine1_console.mpg");
    std::filesystem::remove(output);
    const kxfix::ProgramResult r = run.run(QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhalvex_cli"),
                                           {userFile, QStringLiteral("mine1"), QString::fromStdString(clipPath(1)),
                                            QString::fromStdString(output)});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(kxfix::probe(output, "v:0", "stream=codec_name"), "mpeg2video") << r.describe();
}

TEST_F(Presets, AConflictingNameAsksAndCancelKeepsTheFile)
{
    makePage();
    choosePreset(kDvd);
    const QByteArray before = fileBytes(userFile);
    answerCreate(QStringLiteral("mine"), QMessageBox::Cancel);
    page->onNewPreset();
    ASSERT_EQ(boxTitles().size(), 2);
    EXPECT_EQ(boxTitles().at(1), QStringLiteral("Preset name conflict..."));
    EXPECT_EQ(fileBytes(userFile), before);
    EXPECT_NE(target()->preset()->name(), "mine");

    answerCreate(QStringLiteral("mine"), QMessageBox::Ok);
    page->onNewPreset();
    EXPECT_EQ(target()->preset()->name(), "mine");
    EXPECT_EQ(app()->userPresets()->count(), 1);
}

TEST_F(Presets, DeletingTheCurrentUserPresetReturnsToItsBuiltInPreset)
{
    makePage();
    page->onPreset(QStringLiteral("mine"));
    ASSERT_TRUE(ui()->deletePreset->isEnabled());
    script->pushButton(QMessageBox::Ok);
    page->onDeletePreset();
    EXPECT_EQ(script->records().first().title, QStringLiteral("Confirm delete..."));
    EXPECT_FALSE(app()->userPresets()->contains(Any("mine")));
    EXPECT_EQ(target()->preset()->profile(), kDvd);
    EXPECT_FALSE(target()->preset()->isCustom());
    ASSERT_NE(menu()->currentPreset(), nullptr);
    EXPECT_EQ(menu()->currentPreset()->profile(), kDvd);
    EXPECT_FALSE(ui()->deletePreset->isEnabled());
    KxUserPresets reloaded;
    ASSERT_EQ(reloaded.load(qStringToAny(userFile)), 0);
    EXPECT_EQ(reloaded.count(), 0);
}

TEST_F(Presets, ChangesMadeElsewhereResyncTheOutput)
{
    app()->userPresets()->append(derivedPreset("other", kMpeg2Ts));
    makePage();
    page->onPreset(QStringLiteral("mine"));
    // Another user preset goes: only "My Presets" changes.
    app()->userPresets()->remove(Any("other"));
    emit eventMapper()->userPresetsChanged();
    EXPECT_EQ(target()->preset()->name(), "mine");
    EXPECT_FALSE(menu()->presetNames().contains(QStringLiteral("other")));
    EXPECT_TRUE(ui()->deletePreset->isEnabled());
    // The output's own goes: the built-in preset of its profile.
    app()->userPresets()->remove(Any("mine"));
    emit eventMapper()->userPresetsChanged();
    EXPECT_FALSE(target()->preset()->isCustom());
    EXPECT_EQ(target()->preset()->profile(), kDvd);
    EXPECT_EQ(menu()->currentPreset()->profile(), kDvd);
    EXPECT_FALSE(ui()->deletePreset->isEnabled());
}

TEST_F(Presets, AddingRefusesTakenNames)
{
    makePage();
    const QByteArray before = fileBytes(userFile);
    QSignalSpy users(eventMapper(), &EventMapper::userPresetsChanged);
    EXPECT_EQ(page->addUserPreset(derivedPreset("mine", kDvd)), -1);
    EXPECT_EQ(page->addUserPreset(derivedPreset(kxPresetMgr()->extendedPresets().at(0).name(), kDvd)), -1);
    EXPECT_EQ(page->addUserPreset(kxfix::invalidUserPreset("broken")), -1);
    EXPECT_EQ(fileBytes(userFile), before);
    EXPECT_EQ(users.count(), 0);
    EXPECT_EQ(page->addUserPreset(derivedPreset("added", kDvd)), 0);
    EXPECT_EQ(users.count(), 1);
    EXPECT_TRUE(menu()->presetNames().contains(QStringLiteral("added")));
    KxUserPresets reloaded;
    ASSERT_EQ(reloaded.load(qStringToAny(userFile)), 0);
    EXPECT_TRUE(reloaded.contains(Any("added")));
}

TEST_F(Presets, AFailedSaveIsReported)
{
    makePage();
    choosePreset(kDvd);
    // The user-preset file's place is a folder: it cannot be written.
    const QString blocked = QString::fromStdString(kxfix::path("blocked.kps"));
    QDir().mkpath(blocked);
    app()->setUserPresetFile(blocked);
    EXPECT_EQ(page->addUserPreset(derivedPreset("added", kDvd)), 0);
    EXPECT_EQ(boxTitles(), QStringList{QStringLiteral("Failed to save preset file")});
    EXPECT_EQ(script->records().first().text,
              QStringLiteral("Can not save preset file to %1, please check that it is writable.").arg(blocked));
    app()->setUserPresetFile(userFile);
}

// ---- another container ------------------------------------------------------------------------

TEST_F(Presets, AnotherContainersPresetsAreOfferedReadOnly)
{
    KxUserPresets container;
    container.append(derivedPreset("Other", kMpeg2Ts));
    const QString file = QString::fromStdString(kxfix::path("cmdline.kps"));
    ASSERT_EQ(container.save(qStringToAny(file)), 0);
    makePage();
    const QByteArray before = fileBytes(userFile);

    page->setCustomPresetfile(file);
    EXPECT_TRUE(boxTitles().isEmpty());
    EXPECT_EQ(menu()->presetNames().last(), QStringLiteral("Other"));
    QAction* group = menu()->actions().last();
    ASSERT_NE(group->menu(), nullptr);
    EXPECT_TRUE(group->menu()->title().contains(QStringLiteral("cmdline.kps")));

    page->onPreset(QStringLiteral("Other"));
    EXPECT_EQ(target()->preset()->name(), "Other");
    EXPECT_EQ(muxerName(), "mptsmux");
    EXPECT_FALSE(ui()->deletePreset->isEnabled());
    page->onDeletePreset();
    EXPECT_TRUE(script->records().isEmpty());

    // A change of the user presets keeps it; rebuilding "My Presets" keeps the group last.
    ASSERT_EQ(page->addUserPreset(derivedPreset("more", kDvd)), 0);
    emit eventMapper()->userPresetsChanged();
    EXPECT_EQ(target()->preset()->name(), "Other");
    EXPECT_EQ(menu()->presetNames().last(), QStringLiteral("Other"));
    EXPECT_EQ(menu()->actions().last()->menu()->title(), group->menu()->title());
    app()->setUserPresetFile(userFile);
    EXPECT_FALSE(app()->userPresets()->contains(Any("Other")));
}

TEST_F(Presets, ADamagedContainerIsReportedAndOffersNothing)
{
    KxUserPresets container;
    container.append(derivedPreset("Other", kMpeg2Ts));
    const QString file = QString::fromStdString(kxfix::path("damaged.kps"));
    ASSERT_EQ(container.save(qStringToAny(file)), 0);
    QByteArray bytes = fileBytes(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.left(bytes.size() / 2));
    f.close();
    makePage();
    const QStringList names = menu()->presetNames();
    page->setCustomPresetfile(file);
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records().first().kind, KxPrompt::Kind::Critical);
    EXPECT_TRUE(script->records().first().text.contains(file));
    EXPECT_EQ(menu()->presetNames(), names);
}

// ---- a preset that cannot be applied ---------------------------------------------------------

TEST_F(Presets, APresetThatCannotBeAppliedKeepsTheOutputAndNamesWhatIsMissing)
{
    // An extended preset of a profile the engine does not have.
    const std::string file = kxfix::path("broken.kps");
    ASSERT_EQ(kxfix::writeExtendedFile(file, "Broken", {kxfix::extendedPreset("unusable", 0x3000077)}), 0);
    ASSERT_EQ(kxPresetMgr()->loadOemPresets(Any(file)), 0);
    struct Case {
        const char* preset;
        const char* missing;  // in the box's text
        const char* internal; // never in it: the engine's own name of what is missing
    };
    const Case cases[] = {
        // The profile by its number, not the engine's code for it.
        {"unusable", "the profile 50331767", "0x3000077"},
        {"Blu-ray VC-1", "VC-1 video encoder", "vc1venc"},
        {"Blu-ray VC-1 (HDMV)", "VC-1 video encoder", "vc1venc"},
    };
    constexpr int kMpeg4Mp4 = 0x1000031;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        script.reset(); // one script at a time
        script = std::make_unique<KxPrompt::Script>();
        makePage();
        // The user's work: MPEG-4 in MP4 with a bitrate of its own.
        choosePreset(kMpeg4Mp4);
        ASSERT_EQ(target()->preset()->profile(), kMpeg4Mp4);
        KxCodec* video = pipe()->videoEncoder(0);
        ASSERT_NE(video, nullptr);
        const KxBitrate mine(KxBitrate::Constant, 0, 0, 1234000, 1234000);
        ASSERT_EQ(video->setParam("bitrate", Any(mine)), 0);
        const std::string name = target()->preset()->name();
        const std::string extension = target()->extension().toString();

        page->onPreset(QString::fromUtf8(c.preset));
        EXPECT_EQ(boxTitles(), QStringList{QStringLiteral("Can not apply preset")});
        ASSERT_FALSE(script->records().isEmpty());
        const QString text = script->records().first().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Can not apply preset '%1', some of the necessary codecs are missing")
                                        .arg(QString::fromUtf8(c.preset))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.missing))) << text.toStdString();
        if (c.internal)
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.internal))) << text.toStdString();
        // Nothing of the output changed, and the menu shows what it carries.
        EXPECT_EQ(target()->preset()->name(), name);
        EXPECT_EQ(muxerName(), "mp4mux");
        ASSERT_NE(pipe()->videoEncoder(0), nullptr);
        EXPECT_EQ(std::string(pipe()->videoEncoder(0)->name()), "mpeg4venc");
        EXPECT_EQ(pipe()->videoEncoder(0)->getParam("bitrate").asBitrate().target, 1234000);
        EXPECT_EQ(target()->extension().toString(), extension);
        EXPECT_EQ(menu()->currentPreset()->name(), name);
        page.reset();
    }
}

} // namespace

namespace {

// ---- activating a preset by name for an unattended start -----------------------------------

TEST_F(Presets, ActivatingByNamePrefersTheNamedContainerAndReportsWhatItCannotApply)
{
    // "Name" in the user presets (DVD) and in another container (transport stream);
    // "Mine" only in the user presets.
    presettestUsers({derivedPreset("Name", kDvd), derivedPreset("Mine", kDvd)});
    KxUserPresets container;
    container.append(derivedPreset("Name", kMpeg2Ts));
    const QString file = QString::fromStdString(kxfix::path("activate.kps"));
    ASSERT_EQ(container.save(qStringToAny(file)), 0);
    makePage();
    page->setCustomPresetfile(file);
    choosePreset(kDvd);
    const std::string before = muxerName();

    struct Case {
        const char* name;
        bool containerOnly;
        int result;
        std::string muxer; // empty: unchanged
        QStringList boxes;
    };
    const std::vector<Case> cases = {
        {"no such preset", false, -1, {}, {}},
        // Only the named container counts: a user preset of the name is not taken.
        {"Mine", true, -1, {}, {}},
        {"Name", true, 0, "mptsmux", {}},
        {"Name", false, 0, "mptsmux", {}},
    };
    for (const Case& c : cases) {
        script->clear();
        EXPECT_EQ(page->activatePreset(QString::fromLatin1(c.name), c.containerOnly), c.result) << c.name;
        EXPECT_EQ(muxerName(), c.muxer.empty() ? before : c.muxer) << c.name;
        EXPECT_EQ(boxTitles(), c.boxes) << c.name;
    }
    EXPECT_EQ(target()->preset()->name(), "Name");

    // A preset whose codecs are missing: the page's box, the first preset instead, and -1.
    const std::string broken = kxfix::path("broken-activate.kps");
    ASSERT_EQ(kxfix::writeExtendedFile(broken, "Broken", {kxfix::extendedPreset("unusable", 0x3000077)}), 0);
    ASSERT_EQ(kxPresetMgr()->loadOemPresets(Any(broken)), 0);
    makePage();
    script->clear();
    EXPECT_EQ(page->activatePreset(QStringLiteral("unusable")), -1);
    EXPECT_EQ(boxTitles(), QStringList{QStringLiteral("Can not apply preset")});
}

// A container that holds two presets of one name lists both, and the log says that a pick
// by the name takes the first; a pick by that name uses the first and says so; a name held
// once is picked without a word.
TEST_F(Presets, TwoPresetsOfOneNameAreSaidWhenListedAndWhenPicked)
{
    presettestUsers({derivedPreset("Mine", kDvd)});
    KxUserPresets container;
    container.append(derivedPreset("Twin", kMpeg2Ts));
    container.append(derivedPreset("Twin", kDvd));
    container.append(derivedPreset("Single", kDvd));
    const QString file = QString::fromStdString(kxfix::path("twins.kps"));
    ASSERT_EQ(container.save(qStringToAny(file)), 0);
    makePage();
    kx_log()->clear();
    page->setCustomPresetfile(file);
    const auto said = [](const std::string& text) {
        int n = 0;
        for (const KxLogEntry& e : kx_log()->readAll())
            n += e.level == KX_LOG_WARNING && e.text.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    menu()->count(); // the menu lists the container
    EXPECT_GE(said("holds 2 presets named 'Twin': a pick by that name takes the first of them"), 1);
    EXPECT_EQ(said("named 'Single'"), 0);

    kx_log()->clear();
    choosePreset(kDvd);
    EXPECT_EQ(page->activatePreset(QStringLiteral("Twin"), true), 0);
    EXPECT_EQ(muxerName(), "mptsmux"); // the first of the two
    EXPECT_EQ(said("2 presets are named 'Twin': the first of them is used"), 1);
    kx_log()->clear();
    EXPECT_EQ(page->activatePreset(QStringLiteral("Single"), true), 0);
    EXPECT_EQ(said("presets are named"), 0);
}

} // namespace
