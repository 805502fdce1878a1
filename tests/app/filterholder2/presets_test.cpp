// Filter presets of the video and audio holders: creating, overwriting, deleting,
// applying and matching, and the preset files, good and damaged.

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include "chain_fixtures.h"
#include "filterholder2/filternamepicker.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "kx_filter_fixtures.h"
#include "kxplugcore/log.h"
#include "kxplugcore/xmlparser.h"
#include "kxprompt.h"

using chaintest::rows;

namespace {

// The holder of one type, filled and bound to the first stream of that type of a clip.
std::unique_ptr<FilterHolder> makeHolder(int type, InputStream* stream)
{
    // The holder must have its filters before it is bound, and its preset list is loaded by the
    // time this function returns. A test that prepares a preset file therefore writes it before
    // calling this.
    std::unique_ptr<FilterHolder> h(type == KX_STREAM_VIDEO ? new FilterHolder : new AudioFilterHolder);
    if (type == KX_STREAM_VIDEO)
        h->createVideoFilters();
    else
        h->createAudioFilters();
    chaintest::bindQuietly(*h, stream);
    return h;
}

std::string presetPath(int type)
{
    // The path is asked for at each call, so it follows the current settings.
    return (type == KX_STREAM_VIDEO ? app()->videoFiltersPresetFile() : app()->audioFiltersPresetFile()).toStdString();
}

// Answers the name dialog with `name` (accepted), every box with `button`.
void answerName(KxPrompt::Script& script, const QString& name, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    // The fallback outlives this call, so the lambda captures the name and the button by value.
    // Calling the function again on the same script replaces the earlier answer.
    script.setFallback([name, button](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind == KxPrompt::Kind::Dialog) {
            // The text is put into the dialog's own field, found by object name, before the dialog
            // is reported as accepted. The code that opened it then reads the name as if it had
            // been typed.
            r.dialog->findChild<QLineEdit*>("presetName")->setText(name);
            a.result = QDialog::Accepted;
        } else {
            a.button = button;
        }
        return a;
    });
}

// Chooses a combo item as the user does.
void choose(FilterHolder& h, const QString& name)
{
    QComboBox* combo = h.form().presets;
    // Changing the index from code does not emit `activated`, which Qt keeps for the user's own
    // choice, so the signal is emitted by hand below. An unknown name gives index -1, which clears
    // the selection.
    combo->setCurrentIndex(combo->findText(name));
    emit combo->activated(combo->currentIndex());
}

QStringList items(const FilterHolder& h)
{
    QStringList out;
    for (int i = 0; i < h.form().presets->count(); ++i)
        out << h.form().presets->itemText(i);
    return out;
}

// A preset file written directly.
void writePresets(int type, const AnyVector& presets)
{
    // The root element depends on the type, and `storeDict` returns 0 on success. A failed
    // assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(XmlParser::storeDict(Any(presetPath(type)), AnyDict{{"presets", Any(presets)}},
                                   type == KX_STREAM_VIDEO ? "videoFilterPresets" : "audioFilterPresets", Any("2.0")),
              0);
}

// Starts each test with no preset files and with two open clips, so that a preset made on a stream
// of one clip can be tried on a stream of the other. The clips are held by plain pointers and are
// not deleted here.
class PresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Preset files outlive the holders that write them, so one left by an earlier test would
        // add items to the lists. Removing a file that does not exist merely returns false.
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
            QFile::remove(QString::fromStdString(presetPath(t)));
        first = chaintest::openClip(chaintest::clip25());
        second = chaintest::openClip(chaintest::clipNtsc());
        // A fatal failure here keeps the test body from running, so the tests can use both
        // pointers without checking them.
        ASSERT_TRUE(first && second);
    }
    InputStream* stream(InputFile* f, int type) { return f->stream(type, 0); }
    // A chain of the holder's type: flip and brightness (video) or the normaliser.
    void buildChain(FilterHolder& h)
    {
        if (h.type() == KX_STREAM_VIDEO) {
            h.onActivateFilter("flipper");
            h.onActivateFilter("brightness");
            // Position 60 stands for a contrast of 0.2 instead of the neutral 0. A preset that
            // kept the filter names but lost their parameters would then be noticed.
            h.findFilter("brightness")->findChild<QSlider*>("contrast")->setValue(60);
        } else {
            h.onActivateFilter("normalizer");
        }
    }

    InputFile* first = nullptr;
    InputFile* second = nullptr;
};

} // namespace

TEST_F(PresetTest, ASavedPresetIsOfferedAndAppliedByAnotherHolder)
{
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        SCOPED_TRACE(type);
        auto a = makeHolder(type, stream(first, type));
        buildChain(*a);
        const std::vector<std::string> chain = rows(*a);
        KxPrompt::Script script;
        answerName(script, QString::fromUtf8("Bright é"));
        // A disabled button ignores `click`, so this also shows that saving is offered for a chain
        // that no preset holds yet.
        a->form().createPreset->click();
        // The name dialog is the only prompt; an error box after saving would make a second
        // record.
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
        EXPECT_EQ(a->form().presets->currentText(), QString::fromUtf8("Bright é"));
        // The chain now equals the selected preset, so there is nothing new to create, but there
        // is something to delete.
        EXPECT_FALSE(a->form().createPreset->isEnabled());
        EXPECT_TRUE(a->form().deletePreset->isEnabled());

        // This holder is made after the save and shares nothing with `a` but the file, so the name
        // it lists must have come from there. The accented letter tests the encoding on the way.
        auto b = makeHolder(type, stream(second, type));
        EXPECT_EQ(items(*b), QStringList{QString::fromUtf8("Bright é")}) << "the name survives the file";
        EXPECT_EQ(b->form().presets->currentIndex(), -1);
        // "<custom>" is a text shown while nothing is selected, not an item: the index is -1 and
        // the list holds just the saved name.
        EXPECT_EQ(b->form().presets->currentText(), "<custom>");
        // The spies start after the binding, so they count only what applying the preset sends.
        // The whole chain must arrive as one notice, not one for each filter.
        chaintest::HubSpies hub;
        choose(*b, QString::fromUtf8("Bright é"));
        EXPECT_EQ(rows(*b), chain);
        FiltersState stored;
        b->getState(stored, true);
        // The stream itself must hold the new chain, not only the rows shown by the holder.
        EXPECT_EQ(AnyDict(stream(second, type)->filters()), AnyDict(stored));
        EXPECT_EQ(hub.filters.count(), 1);
        EXPECT_EQ(b->form().presets->currentText(), QString::fromUtf8("Bright é"));
        if (type == KX_STREAM_VIDEO) {
            EXPECT_EQ(b->findFilter("brightness")->codec()->getParam("contrast"),
                      a->findFilter("brightness")->codec()->getParam("contrast"));
        }
    }
}

TEST_F(PresetTest, TheProposedNameIsTheChainAndNoKeepsTheOldPreset)
{
    auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
    h->onActivateFilter("cropper");
    h->onActivateFilter("deinterlace");
    h->onActivateFilter("logo");
    KxPrompt::Script script;
    // This fallback leaves the name field alone, so the proposal becomes the preset's name: the
    // filter names in the order they were activated, joined by colons.
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        a.result = QDialog::Accepted; // the proposal as it stands
        EXPECT_EQ(r.dialog->findChild<QLineEdit*>("presetName")->text(), "cropper:deinterlace:logo");
        EXPECT_EQ(r.dialog->windowTitle(), "Enter filter preset name");
        return a;
    });
    h->onNewPreset();
    EXPECT_EQ(items(*h), QStringList{"cropper:deinterlace:logo"});
    // The bytes are kept to compare with later. The check that they are not empty stops two failed
    // reads from passing as an unchanged file.
    const std::string before = kxfix::contents(presetPath(KX_STREAM_VIDEO));
    ASSERT_FALSE(before.empty());

    // One more filter makes the chain differ from the saved one, so overwriting must change the
    // file. With the same chain, the files after "No" and after "Yes" could not be told apart.
    h->onActivateFilter("timecode");
    // The newer script receives the prompts while the first is still in scope, so its records
    // begin at zero.
    KxPrompt::Script no;
    answerName(no, "cropper:deinterlace:logo", QMessageBox::No);
    h->onNewPreset();
    // The first record is the accepted name dialog and the second the question about the existing
    // name; the "No" answers only the second.
    ASSERT_EQ(no.records().size(), 2);
    EXPECT_EQ(no.records()[1].title, "Overwrite preset");
    EXPECT_EQ(no.records()[1].text, "Preset with that name already exists. Overwrite?");
    EXPECT_EQ(items(*h), QStringList{"cropper:deinterlace:logo"});
    EXPECT_EQ(kxfix::contents(presetPath(KX_STREAM_VIDEO)), before);

    KxPrompt::Script yes;
    answerName(yes, "cropper:deinterlace:logo", QMessageBox::Yes);
    h->onNewPreset();
    // Overwriting replaces the entry in its place: the name still appears once, while the file
    // differs.
    EXPECT_EQ(items(*h), QStringList{"cropper:deinterlace:logo"});
    EXPECT_NE(kxfix::contents(presetPath(KX_STREAM_VIDEO)), before);
    EXPECT_EQ(h->form().presets->currentIndex(), 0);
}

TEST_F(PresetTest, DeletingShowsCustomAndAnEmptyChainIsRefused)
{
    auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
    KxPrompt::Script script;
    // The chain is empty, so the refusal comes before any name is asked for: there is a single
    // record and no preset. The script needs no prepared answer for this box.
    h->onNewPreset();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].title, "No filters active");
    EXPECT_EQ(script.records()[0].text, "Please add filters to be a part of the preset.");
    EXPECT_EQ(h->form().presets->count(), 0);

    buildChain(*h);
    answerName(script, "one");
    h->onNewPreset();
    ASSERT_EQ(items(*h), QStringList{"one"});
    h->form().deletePreset->click();
    EXPECT_EQ(h->form().presets->count(), 0);
    EXPECT_EQ(h->form().presets->currentText(), "<custom>");
    // Deleting the preset leaves the chain in the holder, so it can be saved again, and with no
    // preset selected there is nothing to delete.
    EXPECT_TRUE(h->form().createPreset->isEnabled());
    EXPECT_FALSE(h->form().deletePreset->isEnabled());
    auto fresh = makeHolder(KX_STREAM_VIDEO, stream(second, KX_STREAM_VIDEO));
    EXPECT_EQ(fresh->form().presets->count(), 0) << "the file lost it too";
}

TEST_F(PresetTest, APresetWithAnUnknownFilterAppliesTheRest)
{
    AnyDict flip = kxfix::filterState("flipper", {{"_on", Any(1)}});
    AnyDict unknown{{"name", Any("nosuchfilter")}, {"_on", Any(1)}};
    // This shows the layout of a stored preset: a name and a "preset" dictionary. A built-in
    // filter such as the flipper is stored under its own name, the others as elements of the
    // "customFilters" vector.
    writePresets(KX_STREAM_VIDEO, {Any(AnyDict{{"name", Any("odd")},
                                               {"preset", Any(AnyDict{{"flipper", Any(flip)},
                                                                      {"customFilters", Any(AnyVector{Any(unknown)})}})}})});
    auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
    KxPrompt::Script script;
    choose(*h, "odd");
    // The single warning belongs to the choice made above; the missing filter does not stop the
    // preset from being offered.
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(script.records()[0].title, "Missing filters");
    EXPECT_EQ(script.records()[0].text,
              "Some of the filters listed in preset are not loaded: <b>nosuchfilter</b>. Preset will be incomplete");
    // The unknown filter gets no row, and the check below shows that the known one also reached
    // the stream, switched on.
    EXPECT_EQ(rows(*h), std::vector<std::string>{"flipper"});
    EXPECT_TRUE(FiltersState(stream(first, KX_STREAM_VIDEO)->filters()).findFilter("flipper").get("_on").asBool());
}

TEST_F(PresetTest, BindingShowsTheLastEqualPreset)
{
    auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
    buildChain(*h);
    FiltersState chain;
    h->getState(chain, false);
    // "a" and "b" hold the same chain, so the order alone decides between them. "c" stands last
    // but holds another state, so simply taking the last entry would fail.
    writePresets(KX_STREAM_VIDEO, {Any(AnyDict{{"name", Any("a")}, {"preset", Any(AnyDict(chain))}}),
                                   Any(AnyDict{{"name", Any("b")}, {"preset", Any(AnyDict(chain))}}),
                                   Any(AnyDict{{"name", Any("c")}, {"preset", Any(AnyDict())}})});
    auto fresh = makeHolder(KX_STREAM_VIDEO, stream(second, KX_STREAM_VIDEO));
    // Preset "c" has an empty dictionary and still must not be shown as the match for this stream.
    EXPECT_EQ(fresh->form().presets->currentText(), "<custom>") << "the second stream has another chain";
    // Binding the same holder again repeats the search. The first stream carries the chain that
    // `buildChain` gave it through `h`, so now "a" and "b" both match and the later one is shown.
    chaintest::bindQuietly(*fresh, stream(first, KX_STREAM_VIDEO));
    EXPECT_EQ(fresh->form().presets->currentText(), "b");
}

TEST_F(PresetTest, DamagedFilesLoadEmpty)
{
    // Each text fails at a different depth: a wrong type under the right key, XML that breaks off,
    // and a proper vector whose element is not a dictionary.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"presets not a vector",
         "<videoFilterPresets version=\"2.0\" vkind=\"string\"><int k=\"presets\">3</int></videoFilterPresets>"},
        {"truncated", "<videoFilterPresets version=\"2.0\" vkind=\"string\"><vector k=\"presets\"><dict>"},
        {"elements of another kind",
         "<videoFilterPresets version=\"2.0\" vkind=\"string\"><vector k=\"presets\"><int>1</int></vector>"
         "</videoFilterPresets>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(QString::fromStdString(presetPath(KX_STREAM_VIDEO)));
        // Opening for writing alone empties the file first, so nothing of the previous case
        // remains.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text.data(), qint64(c.text.size()));
        f.close();
        // The script stands before the holder is made, so a box opened while loading would be
        // recorded. Loading damaged files must stay silent.
        KxPrompt::Script script;
        auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
        EXPECT_EQ(h->form().presets->count(), 0);
        EXPECT_TRUE(script.records().isEmpty());
    }
}

// A file that could not be read is not overwritten by the first save: it is kept beside
// under a new name, and the user log says where.
TEST_F(PresetTest, ADamagedFileIsKeptAsideBeforeTheFirstSave)
{
    const struct {
        const char* name;
        int type;
        std::string text;
        bool takenAside; // "<file>.damaged" exists already
    } cases[] = {
        {"not XML", KX_STREAM_VIDEO, "this is no preset file", false},
        {"truncated", KX_STREAM_VIDEO, "<videoFilterPresets version=\"2.0\" vkind=\"string\"><vector k=\"presets\"><dict>", false},
        {"presets not a vector", KX_STREAM_AUDIO,
         "<audioFilterPresets version=\"2.0\" vkind=\"string\"><int k=\"presets\">3</int></audioFilterPresets>", false},
        {"an element of another kind", KX_STREAM_VIDEO,
         "<videoFilterPresets version=\"2.0\" vkind=\"string\"><vector k=\"presets\"><int>1</int></vector>"
         "</videoFilterPresets>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(presetPath(c.type));
        // Cases of the same type share a path, so copies left by an earlier one would shift the
        // name expected here. `QFile::copy` also refuses to replace an existing file.
        for (const QString& f : {path, path + ".damaged", path + ".damaged2"})
            QFile::remove(f);
        if (c.takenAside) {
            ASSERT_TRUE(QFile::copy(QString::fromStdString(kxfix::writeText("other.txt", "other")), path + ".damaged"));
        }
        {
            // The inner scope closes the file, and so flushes it, before the holder below reads
            // it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text.data(), qint64(c.text.size()));
        }
        // An occupied name is never reused: with "x.damaged" present, the file "x" goes to
        // "x.damaged2".
        const QString aside = path + (c.takenAside ? ".damaged2" : ".damaged");
        auto h = makeHolder(c.type, stream(first, c.type));
        buildChain(*h);
        KxPrompt::Script script;
        answerName(script, "new");
        // The log position is taken after loading and just before the save, so the entries read
        // below come from the save.
        const size_t logged = kx_log()->size();
        h->onNewPreset();
        // Setting the file aside is not a reason for a box: the name dialog is the only prompt.
        ASSERT_EQ(script.records().size(), 1) << script.records().last().title.toStdString();
        // The copy must match the damaged text byte for byte, and a copy that was there earlier
        // must keep its own content.
        EXPECT_EQ(kxfix::contents(aside.toStdString()), c.text);
        if (c.takenAside) {
            EXPECT_EQ(kxfix::contents((path + ".damaged").toStdString()), "other");
        }
        std::string said;
        for (const KxLogEntry& e : kx_log()->readFrom(logged))
            said += e.text + "\n";
        // The log must name both the original path and the place of the copy, so that the user can
        // find it.
        EXPECT_NE(said.find(path.toStdString()), std::string::npos) << said;
        EXPECT_NE(said.find(aside.toStdString()), std::string::npos) << said;
        // The new file holds the new preset, and later saves keep no more copies.
        auto again = makeHolder(c.type, stream(second, c.type));
        EXPECT_EQ(items(*again), QStringList{"new"});
        answerName(script, "newer");
        // The chain has not changed and still equals "new". The selection is dropped first, and
        // the same chain is then saved under a second name.
        h->form().presets->setCurrentIndex(-1);
        h->onNewPreset();
        // A newly made holder reads both names from the file in the order they were saved, so the
        // second save kept the first entry.
        EXPECT_EQ(items(*makeHolder(c.type, stream(second, c.type))), (QStringList{"new", "newer"}));
        // By the second save the file on disk is a good one, so the next free name must still be
        // unused.
        EXPECT_FALSE(QFile::exists(path + (c.takenAside ? ".damaged3" : ".damaged2")));
    }
    // A missing file is no damage: nothing is kept aside or said.
    const QString path = QString::fromStdString(presetPath(KX_STREAM_VIDEO));
    // The video cases above left a ".damaged" copy behind, which would make the check below fail.
    for (const QString& f : {path, path + ".damaged"})
        QFile::remove(f);
    auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
    buildChain(*h);
    KxPrompt::Script script;
    answerName(script, "fresh");
    const size_t logged = kx_log()->size();
    h->onNewPreset();
    EXPECT_FALSE(QFile::exists(path + ".damaged"));
    // The log must not have grown at all: an ordinary first save adds no entry.
    EXPECT_EQ(kx_log()->size(), logged);
}

TEST_F(PresetTest, AnUnwritableFileIsReportedAndThePresetKept)
{
    // The settings belong to the application and are shared with the other tests, so the old path
    // is kept and put back at the end.
    const QString old = app()->videoFiltersPresetFile();
    // The folder does not exist, so the file cannot be created. The path is set before the holder
    // is made, so loading and saving both use it.
    app()->settings()->setVideoFiltersPresetFile(QString::fromStdString(kxfix::path("no/such/folder/v.kfs")));
    auto h = makeHolder(KX_STREAM_VIDEO, stream(first, KX_STREAM_VIDEO));
    buildChain(*h);
    KxPrompt::Script script;
    answerName(script, "kept");
    h->onNewPreset();
    // The first record is the name dialog and the second the error box, which is read by index
    // below.
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[1].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[1].title, "Failed to save preset file");
    EXPECT_TRUE(script.records()[1].text.startsWith("Can not save filter preset file to "));
    // The failed save does not take the preset out of the list, so it can still be used in this
    // holder.
    EXPECT_EQ(items(*h), QStringList{"kept"});
    app()->settings()->setVideoFiltersPresetFile(old);
}
