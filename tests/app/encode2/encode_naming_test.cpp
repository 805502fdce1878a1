// The output page's file naming: names derived from the first input, names the user
// typed or browsed for, an output named like an input, P2 base names and folders, and
// playing the output.

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QUrl>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "checkedmsgbox.h"
#include "encode_format_fixtures.h"
#include "kx_transcode_wait.h"
#include "process.h"
#include "qfilenameedit.h"

using namespace enctest;

namespace fs = std::filesystem;

namespace {

// A copy of the page's clip at `relative` below a fresh folder of the test's own.
QString clipAt(const std::string& relative)
{
    // Counts the calls, so the folders are naming1, naming2 and so on, and a derived output name
    // can't meet a file from an earlier call.
    static int serial = 0;
    const fs::path root = fs::path(kxfix::tempDir()) / ("naming" + std::to_string(++serial));
    const fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    fs::copy_file(clipPath(), file, fs::copy_options::overwrite_existing);
    return QString::fromStdString(file.string());
}

class Naming : public FormatTest {
protected:
    // The muxer is set on the page, so the page must exist first. Picking mp4mux is why the
    // derived names below end in .mp4 although the inputs are .mpg files.
    void SetUp() override
    {
        FormatTest::SetUp();
        makePage();
        page->onSetMuxer("mp4mux");
    }
    // The name as the field shows it. The tests compare it with pipeName(), the name stored in the
    // output, because both have to follow a change.
    QString field() const { return ui()->outputFile->filename(); }
    static QString pipeName() { return anyToQString(target()->filename()); }
    InputFile* link(const QString& path) { return linkClip(path.toStdString()); }
};

TEST_F(Naming, DerivedNameBesideTheInputOrInItsOutFolder)
{
    struct Case {
        int outFolder;
        const char* relative;
        const char* expected; // relative to the folder made for the case
    };
    // With outFolder 0 the output lies beside the input and gets "_out"; with 1 it goes into an
    // "out" subfolder and keeps its base name. Only the last suffix is replaced, so a.b.mpg gives
    // a.b_out.mp4. For a clip inside a card's Contents folder, in either letter case, the output
    // goes to the folder that holds Contents.
    const Case cases[] = {
        {0, "clips/a.b.mpg", "clips/a.b_out.mp4"},
        {1, "clips/a.b.mpg", "clips/out/a.b.mp4"},
        {0, "CARD/Contents/Video/0001AB.mpg", "CARD/0001AB_out.mp4"},
        {0, "CARD/CONTENTS/AUDIO/0001AB.mpg", "CARD/0001AB_out.mp4"},
    };
    for (const Case& c : cases) {
        // The name comes from the first input, so the input of the previous case has to go before
        // the next one is linked.
        clearModel();
        page->enableOutNameChange(true);
        // Set before the link, since linking is what derives the name. The fixture's TearDown
        // removes the setting again.
        appSettings()->setOutFolder(c.outFolder);
        output("mp4mux", 1, 1);
        const QString input = clipAt(c.relative);
        // Cuts the relative part off the full path: ".../naming1/clips/a.b.mpg" loses 13
        // characters and leaves ".../naming1/". The slash stays, so the expected name can be
        // appended directly.
        const QString root = input.left(input.size() - int(std::strlen(c.relative)));
        link(input);
        EXPECT_EQ(field(), root + c.expected) << c.relative;
        EXPECT_EQ(pipeName(), root + c.expected) << c.relative;
    }
}

TEST_F(Naming, NoSourceEmptiesTheName)
{
    output("mp4mux", 1, 1);
    link(clipAt("x.mpg"));
    ASSERT_FALSE(field().isEmpty());
    // Removes the sources but keeps the output streams; the signal then makes the page work out
    // the name again, now with no input to derive it from.
    target()->clearSources();
    emit eventMapper()->outputStreamsChanged();
    EXPECT_TRUE(field().isEmpty());
    EXPECT_EQ(target()->filename(), Any(""));
}

TEST_F(Naming, ATypedNameSurvivesUntilTheFieldIsCleared)
{
    output("mp4mux", 1, 1);
    const QString input = clipAt("typed/in.mpg");
    link(input);
    const QString typed = QFileInfo(input).absolutePath() + "/mine.mp4";
    ui()->outputFile->setText(typed);
    // Emitted by hand to stand for the user's typing, which is what makes the text the user's own
    // name and passes it to the output.
    emit ui()->outputFile->textEdited();
    EXPECT_EQ(pipeName(), typed);
    // A derived name would be worked out afresh here; the typed one has to stay.
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(field(), typed);
    // Emptying the field gives up the typed name, so the next stream change derives one from the
    // input again: in.mpg gives in_out.mp4.
    ui()->outputFile->setText(QString());
    emit ui()->outputFile->textEdited();
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(field(), QFileInfo(input).absolutePath() + "/in_out.mp4");
}

TEST_F(Naming, AnOutputNamedLikeAnInputAsksUntilANewNameIsGiven)
{
    output("mp4mux", 1, 1);
    const QString input = QString::fromStdString(kxfix::mp4());
    link(input);
    int asked = 0;
    answerDialogs([&asked](QDialog* d) {
        auto* q = qobject_cast<QInputDialog*>(d);
        if (!q)
            return 0;
        ++asked;
        // Three rounds: the first is cancelled, the second accepts the offered text unchanged, the
        // third gives "renamed". Neither of the first two ends the questions, hence three records
        // below.
        if (asked == 1)
            return 0; // cancelled: an empty answer
        q->setTextValue(asked == 2 ? q->textValue() : QStringLiteral("renamed"));
        return 1;
    });
    page->setFilename(input);
    page->updateView(15);
    const auto questions = recordsTitled("Select new name");
    ASSERT_EQ(questions.size(), 3);
    EXPECT_EQ(asked, 3);
    // The answer was the bare word "renamed"; the folder of the input and the muxer's suffix are
    // added to it.
    const QString expected = QFileInfo(input).absolutePath() + "/renamed.mp4";
    EXPECT_EQ(field(), expected);
    EXPECT_EQ(pipeName(), expected);
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(field(), expected) << "the renamed output is the user's name";
}

TEST_F(Naming, P2BaseNamesAreCorrectedAndTheWarningCanBeSwitchedOff)
{
    output("testp2mux", 1, 0);
    selectTarget();
    ASSERT_FALSE(ui()->folderStructure->isHidden());
    EXPECT_EQ(ui()->folderStructure->text(), "Create P2 folder structure");
    const QString folder = QString::fromStdString(kxfix::tempDir());
    int ticks = 0;
    QStringList texts;
    answerDialogs([&ticks, &texts](QDialog* d) {
        auto* box = dynamic_cast<CheckedMsgBox*>(d);
        if (!box)
            return 0;
        texts << box->text();
        EXPECT_EQ(box->checkBox()->text(), "Do not show this warning again");
        // The first box is only confirmed, so a second rename still warns; ticking the box there
        // silences the third.
        if (++ticks == 2)
            box->checkBox()->setChecked(true);
        return int(QMessageBox::Ok);
    });
    page->setFilename(folder + "/clip.mxf");
    // The name was set while the option was off, so this click alone must cause the first rename,
    // with no updateView() in between.
    ui()->folderStructure->click();
    EXPECT_EQ(pipe()->muxer()->getParam("createFolderStructure"), Any(1));
    EXPECT_EQ(field(), folder + "/000000.mxf");
    EXPECT_EQ(pipeName(), folder + "/000000.mxf");
    EXPECT_TRUE(ui()->outputFile->toolTip().contains("/[CONTENTS]")) << ui()->outputFile->toolTip().toStdString();
    const auto boxes = recordsTitled("P2 file rename");
    ASSERT_EQ(boxes.size(), 1);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith("Output file has be renamed to <b>000000</b>. Valid P2 filename"));

    // Until its check box is ticked, every rename warns.
    page->setFilename(folder + "/12ab.mxf");
    page->updateView(15);
    // A corrected base name has six characters: "12ab" keeps its leading 12 and the rest becomes
    // zeros, while "clip" and "x" keep nothing and give 000000.
    EXPECT_EQ(field(), folder + "/120000.mxf");
    EXPECT_EQ(recordsTitled("P2 file rename").size(), 2);
    EXPECT_EQ(appSettings()->warnRenameP2(), 0);
    page->setFilename(folder + "/x.mxf");
    page->updateView(15);
    EXPECT_EQ(field(), folder + "/000000.mxf");
    // The name was still corrected; only the box is gone, so the count stays at two.
    EXPECT_EQ(recordsTitled("P2 file rename").size(), 2);
    // This setting lives in the application settings, which the fixture's TearDown doesn't reset
    // for it, so it is switched back on for later tests.
    appSettings()->setWarnRenameP2(1);

    // Without the folder structure the name stays.
    ui()->folderStructure->click();
    page->setFilename(folder + "/clip.mxf");
    page->updateView(15);
    EXPECT_EQ(field(), folder + "/clip.mxf");
}

TEST_F(Naming, BrowsingStartsAtTheDestinationAndStoresTheChosenFolder)
{
    output("mp4mux", 1, 0);
    const QString start = QString::fromStdString(kxfix::tempDir()) + "/start";
    appSettings()->setValue("path/destination", start);
    // The folder differs from the stored destination and the name carries a suffix list, so the
    // proposal shows where each part comes from: the folder from the setting, the name cut at the
    // comma, giving start + "/x.mpg".
    page->setFilename("/elsewhere/x.mpg,m2p");
    const QString chosen = QString::fromStdString(kxfix::tempDir()) + "/chosen/new.mp4";
    // One path is queued for two browse calls; the second finds none left and counts as cancelled.
    script->pushPath(chosen);
    page->onBrowseOut();
    ASSERT_FALSE(script->records().isEmpty());
    EXPECT_EQ(script->records().first().kind, KxPrompt::Kind::SaveFile);
    EXPECT_EQ(script->records().first().title, "Output file name");
    EXPECT_EQ(script->records().first().text, start + "/x.mpg");
    EXPECT_EQ(field(), chosen);
    EXPECT_EQ(pipeName(), chosen);
    EXPECT_EQ(appSettings()->value("path/destination").toString(), QFileInfo(chosen).absolutePath());
    // Cancelled: nothing changes.
    page->onBrowseOut();
    EXPECT_EQ(field(), chosen);
    appSettings()->remove("path/destination");
}

TEST_F(Naming, PlayingOpensTheLastExistingFileOfTheName)
{
    QList<QUrl> opened;
    // Records the addresses instead of starting a player. The previous opener is kept because it
    // has to be put back at the end, when the local list goes away.
    const KxDesktopOpener previous = setDesktopOpener([&opened](const QUrl& u) {
        opened << u;
        return true;
    });
    const fs::path dir = fs::path(kxfix::tempDir()) / "play";
    fs::create_directories(dir);
    // One name with two suffixes stands for two candidate files, x.mpg and x.m2p, in that order.
    const QString name = QString::fromStdString((dir / "x.mpg,m2p").string());
    const QString mpg = QString::fromStdString((dir / "x.mpg").string());
    const QString m2p = QString::fromStdString((dir / "x.m2p").string());

    page->setFilename(QString());
    page->onRunPlayer();
    ASSERT_EQ(recordsTitled("Open failed").size(), 1);
    EXPECT_EQ(recordsTitled("Open failed").last().text, "Can not play output file, none set.");

    ui()->outputFile->setText(name);
    page->onRunPlayer();
    ASSERT_EQ(recordsTitled("Open failed").size(), 2);
    EXPECT_EQ(recordsTitled("Open failed").last().text, "Cannot play output file '" + name + "', it does not exist");
    EXPECT_TRUE(opened.isEmpty());

    // With only x.mpg on disk, that one is opened; once x.m2p exists too, the later suffix wins.
    kxfix::writeText("play/x.mpg", "x");
    page->onRunPlayer();
    kxfix::writeText("play/x.m2p", "x");
    page->onRunPlayer();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toLocalFile(), mpg);
    EXPECT_EQ(opened[1].toLocalFile(), m2p);
    EXPECT_EQ(recordsTitled("Open failed").size(), 2);
    setDesktopOpener(previous);
}

} // namespace

namespace {

// How a name reaches the output-name field.
enum class NameRoad {
    Typed,   // typed by the user: valid text
    Stored,  // from a project or batch list: the name's own bytes (anyToQString)
    Browsed, // from the file dialog, which shows a stray byte as U+FFFD
};

// One name, how it arrives and what lies on disk beforehand. With both earlierFile and lookalike
// set, two files share one displayed spelling, and a browsed name can't say which is meant.
struct FieldNameCase {
    const char* label;
    std::string name; // bytes
    NameRoad road;
    bool earlierFile; // a file of that name is there before the run
    bool lookalike;   // a file of the U+FFFD spelling is beside it
    bool written;     // else refused with a box naming it
};

const std::string kFffd = "\xef\xbf\xbd";

// The name with every byte that is no part of UTF-8 spelled U+FFFD, as a dialog shows it.
std::string lossySpelling(const std::string& bytes)
{
    // Decoding replaces each stray byte and encoding writes the replacement as three bytes, so
    // "caf\xe9.mpg" becomes "caf\xef\xbf\xbd.mpg". Valid UTF-8 comes back unchanged.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8().toStdString();
}

// Opens the path by its raw bytes, without passing through QString, which could change the name. A
// failed assertion leaves only this helper, not the calling test.
void putFile(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A set, because directory order is unspecified; comparing whole sets also reveals a file that
// should not be there.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

// Names through the output-name field: the file of exactly those bytes is written and a
// file of the U+FFFD spelling beside it keeps every byte; a name a dialog cannot tell from
// another is refused with a box naming it.
TEST_F(Naming, OutputNamesAreWrittenAsTheirBytes)
{
    // "longest" is 251 + 4 = 255 bytes, the usual limit for a file name on Linux. The two browsed
    // cases differ only in the lookalike, which turns the same name from written into refused.
    const FieldNameCase cases[] = {
        {"utf8", "caf\xc3\xa9.mpg", NameRoad::Typed, false, false, true},
        {"latin1", "caf\xe9.mpg", NameRoad::Stored, false, true, true},
        {"ff", "\xff.mpg", NameRoad::Stored, false, true, true},
        {"continuation", "a\x80z.mpg", NameRoad::Stored, false, true, true},
        {"newline", "two\nlines.mpg", NameRoad::Typed, false, false, true},
        {"longest", std::string(251, 'n') + ".mpg", NameRoad::Typed, false, false, true},
        {"browsedOne", "caf\xe9.mpg", NameRoad::Browsed, true, false, true},
        {"browsedTwo", "caf\xe9.mpg", NameRoad::Browsed, true, true, false},
    };
    page->onSetMuxer("mpegpsmux");
    linkClip(clipPath(1));
    for (const FieldNameCase& c : cases) {
        // A folder per case, so the listing holds only what this case put or wrote there.
        const std::string dir = kxfix::freshDir(std::string("field_") + c.label);
        const std::string path = dir + "/" + c.name;
        const std::string lookalike = dir + "/" + lossySpelling(c.name);
        std::set<std::string> expected;
        if (c.earlierFile) {
            putFile(path, "the earlier output");
            expected.insert(c.name);
        }
        if (c.lookalike) {
            // Without a stray byte in the name both spellings would be the same path, and the
            // lookalike would overwrite the file put there before.
            ASSERT_NE(lookalike, path);
            putFile(lookalike, "not this one");
            expected.insert(lossySpelling(c.name));
        }
        // Drops the records of earlier cases, so the count of two checked below belongs to this
        // case alone.
        script->clear();
        const QString before = field();
        if (c.road == NameRoad::Browsed) {
            // The dialog hands back the displayed spelling, not the real bytes; the page has to
            // find the file on disk that it stands for.
            const QString shown = QString::fromUtf8(lossySpelling(path).c_str());
            script->pushPath(shown);
            page->onBrowseOut();
        } else {
            // A stored name goes through anyToQString(), which keeps stray bytes recoverable;
            // fromStdString() would turn them into U+FFFD, so it serves only typed names, which
            // are valid UTF-8.
            const QString text = c.road == NameRoad::Stored ? anyToQString(Any(path)) : QString::fromStdString(path);
            ui()->outputFile->setText(text);
            emit ui()->outputFile->textEdited();
        }
        if (!c.written) {
            EXPECT_EQ(field(), before) << c.label;
            // The file dialog and the refusal box, in that order.
            ASSERT_EQ(script->records().size(), 2) << c.label;
            EXPECT_EQ(script->records().last().kind, KxPrompt::Kind::Critical) << c.label;
            EXPECT_TRUE(script->records().last().text.contains(QString::fromUtf8(lossySpelling(path).c_str())))
                << script->records().last().text.toStdString();
            EXPECT_EQ(namesIn(dir), expected) << c.label;
            continue;
        }
        EXPECT_EQ(textOf(target()->filename()), path) << c.label;
        Process process(page.get());
        // Attached before start(), so that an early end of the run isn't missed.
        QSignalSpy toggles(&process, &Process::transcodeToggle);
        ASSERT_EQ(process.start(), 0) << c.label;
        ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles)) << c.label;
        // No change when an earlier file had this name: it is then overwritten in place and the
        // folder must not gain a second entry.
        expected.insert(c.name);
        EXPECT_EQ(namesIn(dir), expected) << c.label;
        EXPECT_EQ(kxfix::probe(path, "v:0", "stream=codec_type"), "video") << c.label;
        // The name check alone would pass if the lookalike had been written over, so its content
        // is compared too.
        if (c.lookalike) {
            EXPECT_TRUE(kxfix::contents(lookalike) == "not this one") << c.label;
        }
    }
}
