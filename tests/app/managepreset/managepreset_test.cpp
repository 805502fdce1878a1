// The preset manager over user-preset containers: start-up with a missing container, the
// rows, rename and description edits, remove, open, import, export and the commit in
// done(), every box answered by a script and judged by what reaches the files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/helpers.h"
#include "kx_preset_env.h"
#include "kxplugcore/kxhelpers.h"
#include "managepreset.h"
#include "presettree.h"
#include "kxprompt.h"
#include "shortcuts.h"

#include "kx_qt_print.h"

using namespace presettest;
using KxPrompt::Kind;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PresetEnvironment);

// Joins a name to the home folder without creating anything, so a path such as "gone/missing.kps"
// stays nonexistent.
QString homeFile(const QString& name)
{
    return QDir::home().absoluteFilePath(name);
}

// ASSERT_ macros need a void function, and a failed save leaves only this helper: the calling test
// records the failure and goes on.
void writeContainer(const QString& path, const std::vector<KxPreset>& presets)
{
    KxUserPresets c;
    for (const KxPreset& p : presets)
        c.append(p);
    ASSERT_EQ(c.save(Any(path.toStdString())), 0);
}

// Loads the file into a fresh container, so the names come from disk and not from what the dialog
// or application holds in memory. EXPECT_ is used because a function that returns a value cannot
// contain ASSERT_.
std::vector<std::string> namesIn(const QString& path)
{
    KxUserPresets c;
    EXPECT_EQ(c.load(Any(path.toStdString())), 0) << path.toStdString();
    std::vector<std::string> names;
    for (int i = 0; i < c.count(); ++i)
        names.push_back(c.at(i).name());
    return names;
}

std::vector<std::string> namesOf(const KxUserPresets& c)
{
    std::vector<std::string> names;
    for (int i = 0; i < c.count(); ++i)
        names.push_back(c.at(i).name());
    return names;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Box {
    Kind kind;
    QString title;
    QString text;
};

// Reduces the script's records to message boxes. File choices are recorded as well, so an index
// into this result can differ from one into records(): after picking a file, the first box is b[0]
// but records()[1].
std::vector<Box> boxes(const KxPrompt::Script& s)
{
    std::vector<Box> b;
    for (const auto& r : s.records())
        if (r.kind == Kind::Information || r.kind == Kind::Warning || r.kind == Kind::Critical || r.kind == Kind::Question)
            b.push_back({r.kind, r.title, r.text});
    return b;
}

// The active container "active.kps" holds A (described), B (no description) and C.
struct ManagerFixture : ::testing::Test {
    // Order matters: the file is written first, then named as the active container, then loaded.
    // The modified flag is cleared last, so a later change reported by the dialog comes from the
    // test's own steps.
    void SetUp() override
    {
        active = homeFile("active.kps");
        QFile::remove(active);
        writeContainer(active, {kxfix::userPreset("A", "Format: MPEG-1; Video: 352x288"), kxfix::userPreset("B"),
                                kxfix::userPreset("C", "third")});
        app()->setUserPresetFile(active);
        app()->userPresets()->clear();
        ASSERT_EQ(app()->loadUserPresets(), 0);
        app()->userPresets()->setModified(false);
    }
    // The dialog reads the configured container while it is constructed. Changes to the settings
    // and answers to start-up boxes must therefore be in place before this call.
    std::unique_ptr<ManagePreset> open()
    {
        return std::make_unique<ManagePreset>(static_cast<TranscoderMain*>(app()->mainWindow));
    }
    // Returns the first row whose name matches exactly, or null. After a rename the row is found
    // only under its new name.
    static PresetTreeItem* row(ManagePreset& d, const QString& name)
    {
        for (int i = 0; i < d.tree()->topLevelItemCount(); ++i)
            if (d.tree()->topLevelItem(i)->text(0) == name)
                return static_cast<PresetTreeItem*>(d.tree()->topLevelItem(i));
        return nullptr;
    }
    // Replaces the selection. Each name must exist, since row() is dereferenced unchecked.
    static void selectRows(ManagePreset& d, const QStringList& names)
    {
        d.tree()->clearSelection();
        for (const QString& n : names)
            row(d, n)->setSelected(true);
    }

    QString active;
};

TEST_F(ManagerFixture, MissingConfiguredContainerUseDefault)
{
    const QString def = KxHalvexApp::defaultUserPresetFile();
    // Removed first, so that its existence after the dialog opens shows that choosing the default
    // created it.
    QFile::remove(def);
    app()->setUserPresetFile(homeFile("gone/missing.kps"));
    KxPrompt::Script script;
    // Queued before open(), because the question appears inside the constructor. No is the button
    // labelled "Use default", Yes the one labelled "Browse".
    script.pushButton(QMessageBox::No); // "Use default"
    auto d = open();
    const auto b = boxes(script);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].kind, Kind::Question);
    EXPECT_EQ(b[0].title, "Invalid preset file");
    EXPECT_EQ(b[0].text, "Cannot read preset file '" + homeFile("gone/missing.kps") + "', do you want to select other file or use default?");
    ASSERT_EQ(script.records()[0].buttonTexts.size(), 2);
    EXPECT_EQ(script.records()[0].buttonTexts[0].second, "Browse");
    EXPECT_EQ(script.records()[0].buttonTexts[1].second, "Use default");
    EXPECT_TRUE(QFileInfo::exists(def));
    EXPECT_EQ(d->containerPath(), def);
    EXPECT_EQ(d->workingContainer().count(), 0);
    // isVisible() would be false for any child of a dialog that was never shown; isVisibleTo()
    // tells whether the label would appear with it. It does here, as the container is empty.
    EXPECT_TRUE(d->findChild<QLabel*>("errMsg")->isVisibleTo(d.get()));
    // The replaced path reaches the settings only through done(); no preset has been edited, so
    // the new container alone counts as the change.
    d->done(QDialog::Accepted);
    EXPECT_TRUE(d->presetsChanged());
    EXPECT_EQ(appSettings()->userPresetFile(), def);
}

TEST_F(ManagerFixture, MissingConfiguredContainerBrowse)
{
    const QString other = homeFile("other.kps");
    writeContainer(other, {kxfix::userPreset("X")});
    app()->setUserPresetFile(homeFile("gone/missing.kps"));
    KxPrompt::Script script;
    // Two answers are used up in order: the button for the question, then the path for the file
    // choice that "Browse" leads to.
    script.pushButton(QMessageBox::Yes); // "Browse"
    script.pushPath(other);
    auto d = open();
    EXPECT_EQ(d->containerPath(), other);
    EXPECT_EQ(namesOf(d->workingContainer()), std::vector<std::string>{"X"});
    EXPECT_FALSE(d->findChild<QLabel*>("errMsg")->isVisibleTo(d.get()));
}

TEST_F(ManagerFixture, Rows)
{
    // One preset for each kind of row: valid without description, invalid with and without one,
    // based on a known builtin profile, and based on a profile id that has no builtin preset.
    setUserPresets({kxfix::userPreset("plain"), kxfix::invalidUserPreset("broken", "Format: gone"),
                    kxfix::invalidUserPreset("undescribed"),
                    kxfix::userPreset("based", "Video: MPEG-1", kxfix::kMpeg1PresetProfile),
                    kxfix::userPreset("orphan", "x; y", 0x3000777)});
    auto d = open();
    ASSERT_EQ(d->tree()->topLevelItemCount(), 5);
    EXPECT_EQ(d->tree()->headerItem()->text(0), "Preset");
    EXPECT_EQ(d->tree()->headerItem()->text(1), "Description");

    PresetTreeItem* plain = row(*d, "plain");
    EXPECT_EQ(plain->text(1), "No information.");
    EXPECT_FALSE(plain->isDisabled());

    PresetTreeItem* undescribed = row(*d, "undescribed");
    EXPECT_EQ(undescribed->text(1), "No information.");
    // Unlike "broken", an invalid preset without a description keeps an enabled row with the
    // placeholder text.
    EXPECT_FALSE(undescribed->isDisabled());

    PresetTreeItem* broken = row(*d, "broken");
    EXPECT_TRUE(broken->isDisabled());
    // & binds tighter than &&, so this passes as soon as either flag is missing; a disabled row
    // that keeps its selectable flag is accepted.
    EXPECT_FALSE(broken->flags() & Qt::ItemIsSelectable && broken->flags() & Qt::ItemIsEnabled);
    // Column 1 keeps two things: its text is the formatted description alone, while the user role
    // holds a template whose %1 marks the place for it. Warnings and the "Based on" line live in
    // the template, so they stay out of the editable description.
    const QString tmpl = broken->data(1, Qt::UserRole).toString();
    EXPECT_TRUE(tmpl.startsWith("<font color=red>Preset disabled - required module 'nosuchmux' not loaded.</font>"
                                "<font color=gray><br>%1<br>"))
        << tmpl.toStdString();
    EXPECT_EQ(broken->text(1), "<b>Format:</b> gone");
    // Selecting a disabled row from code must have no effect, or a preset that cannot be used
    // could enter a selection.
    broken->setSelected(true);
    EXPECT_TRUE(d->tree()->selectedItems().isEmpty());

    PresetTreeItem* based = row(*d, "based");
    EXPECT_EQ(based->data(1, Qt::UserRole).toString(), "%1<br>Based on builtin preset: MPEG-1 PS");
    EXPECT_EQ(based->text(1), "<b>Video:</b> MPEG-1");

    PresetTreeItem* orphan = row(*d, "orphan");
    // With no builtin preset to name, the line shows the profile's symbol and its decimal id,
    // 0x3000777 being 50333559, followed by "(n/a)".
    EXPECT_EQ(orphan->data(1, Qt::UserRole).toString(),
              "%1<br>Based on builtin preset: " + QString::fromStdString(kxProfileToSym(0x3000777)) + " (" + QString::number(0x3000777) + ") (n/a)");
    // The semicolon separates parts and is dropped from the display, so "x; y" becomes "x y".
    // Neither part has a "Label:" in front, hence no bold.
    EXPECT_EQ(orphan->text(1), "x y");
    EXPECT_NE(orphan->document(), nullptr);
    EXPECT_EQ(orphan->sizeHint(1).height(), 44);
}

struct RenameCase {
    const char* typed;
    const char* message; // null: accepted
};

TEST_F(ManagerFixture, RenameConflictsPutTheOldNameBack)
{
    // Names are trimmed before they are compared: "A " becomes "A" and conflicts with the row's
    // own name, " B" becomes "B". The last two rows show that extended presets such as p1 and true
    // builtin ones are both called builtin in the message.
    const RenameCase cases[] = {
        {"A ", "Custom preset with name 'A' already exists. Name not changed."},
        {" B", "Custom preset with name 'B' already exists. Name not changed."},
        {"p1", "Builtin preset with name 'p1' already exists. Name not changed."},
        {"MPEG-1 PS", "Builtin preset with name 'MPEG-1 PS' already exists. Name not changed."},
    };
    auto d = open();
    for (const RenameCase& c : cases) {
        KxPrompt::Script script;
        // setText() acts as the finished in-place edit, and the box opens within this call.
        // Putting the old name back sets the text again, which must not raise a second box; the
        // count of 1 checks that.
        row(*d, "A")->setText(0, c.typed);
        const auto b = boxes(script);
        ASSERT_EQ(b.size(), 1u) << c.typed;
        EXPECT_EQ(b[0].kind, Kind::Warning);
        EXPECT_EQ(b[0].title, "Preset name conflict...");
        EXPECT_EQ(b[0].text, c.message);
        // The next round depends on this too: it looks up "A" again and would dereference null if
        // the typed name had stayed.
        EXPECT_NE(row(*d, "A"), nullptr) << "old name back";
    }
    // Neither the refused name nor its restoration may mark the container modified, or done()
    // would commit a container with no real change.
    EXPECT_FALSE(d->workingContainer().modified());
    // Nothing changed: closing commits nothing.
    d->done(QDialog::Accepted);
    EXPECT_FALSE(d->presetsChanged());
}

TEST_F(ManagerFixture, EditsCommitOnEscape)
{
    auto d = open();
    {
        KxPrompt::Script script;
        row(*d, "C")->setText(1, "new words");
        // Surrounding blanks are cut before the name is stored, so "  Bee " is saved as "Bee".
        row(*d, "B")->setText(0, "  Bee ");
        EXPECT_TRUE(script.records().isEmpty());
    }
    // The application sees nothing before the dialog closes.
    EXPECT_EQ(namesIn(active), (std::vector<std::string>{"A", "B", "C"}));
    // QDialog turns Escape into reject(), which ends in done(). The edits are kept even so: this
    // dialog commits on every way out, not just on acceptance.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_TRUE(d->presetsChanged());
    KxUserPresets saved;
    ASSERT_EQ(saved.load(Any(active.toStdString())), 0);
    EXPECT_EQ(namesOf(saved), (std::vector<std::string>{"A", "Bee", "C"}));
    EXPECT_EQ(saved.at(2).info(), Any("new words"));
    // The commit updates the application's own container as well as the file, so no reload is
    // needed to see the new name.
    EXPECT_EQ(namesOf(*app()->userPresets()), (std::vector<std::string>{"A", "Bee", "C"}));
}

TEST_F(ManagerFixture, Remove)
{
    auto d = open();
    KxPrompt::Script script;
    // Called before any answer is queued. Boxes take answers from the queue, so a Cancel pushed
    // earlier would be spent on this information box and not on the confirmation.
    d->onRemove();
    script.pushButton(QMessageBox::Cancel);
    selectRows(*d, {"A", "C"});
    d->onRemove();
    EXPECT_EQ(d->workingContainer().count(), 3);
    script.pushButton(QMessageBox::Ok);
    // The selection is set again so that this round does not depend on what the cancelled one left
    // selected.
    selectRows(*d, {"A", "C"});
    d->onRemove();
    const auto b = boxes(script);
    // One notice for the empty selection and two confirmations, the cancelled one and the accepted
    // one.
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].kind, Kind::Information);
    EXPECT_EQ(b[0].title, "No item selected.");
    EXPECT_EQ(b[0].text, "Please select presets to remove from file.");
    EXPECT_EQ(b[1].title, "Confirm remove");
    EXPECT_EQ(b[1].text, "Are you sure you want to delete selected presets?");
    EXPECT_EQ(namesOf(d->workingContainer()), std::vector<std::string>{"B"});
    EXPECT_EQ(d->tree()->topLevelItemCount(), 1);
}

TEST_F(ManagerFixture, OpenOlderFormatIsRefused)
{
    const QString old = homeFile("old.kps");
    AnyVector list;
    // An older file is assembled by hand, with its presets under "profiles", since
    // KxUserPresets::save() is not the way to get that layout.
    list.append(Any(kxfix::userPreset("Old").toDict()));
    AnyDict d1;
    d1.set("profiles", Any(list));
    ASSERT_EQ(XmlParser::storeDict(Any(old.toStdString()), d1, KxUserPresets::rootTag(), Any(1)), 0);
    const QString damaged = homeFile("damaged.kps");
    {
        // The inner scope closes the file, and so flushes it, before the dialog reads it. The XML
        // breaks off inside an open element, so it cannot be parsed.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<KxPresets version=\"2\"><vector k=\"presets\"><dict><int k=\"name\">");
    }
    auto d = open();
    KxPrompt::Script script;
    // Every box takes an answer from the queue too.
    script.pushPath(old);
    script.pushButton(QMessageBox::Ok);
    script.pushPath(damaged);
    script.pushButton(QMessageBox::Ok);
    script.pushPath(homeFile("nowhere.kps"));
    // Three refusals in queue order: older format, damaged, nonexistent. The checks after them
    // confirm that a failed open leaves both the shown path and the presets as they were.
    d->onExistingFile();
    d->onExistingFile();
    d->onExistingFile();
    const auto b = boxes(script);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].kind, Kind::Information);
    EXPECT_EQ(b[0].title, "Incorrect preset file version...");
    EXPECT_EQ(b[0].text, "Preset file " + old + " is from older Halvex version. Please use 'Import...' to convert it to current Halvex "
                                                "preset format.");
    EXPECT_EQ(b[1].kind, Kind::Critical);
    EXPECT_EQ(b[1].title, "File open failed");
    EXPECT_EQ(b[1].text, "Can not open " + damaged + ". Not a valid preset file.");
    EXPECT_EQ(b[2].title, "File open error");
    EXPECT_EQ(d->containerPath(), active);
    EXPECT_EQ(namesOf(d->workingContainer()), (std::vector<std::string>{"A", "B", "C"}));

    // Importing the older file converts it.
    KxPrompt::Script importing;
    // A second script answers from here on, so its boxes count from zero. "Old" clashes with no
    // existing name, which leaves the notice about the older version as the only box.
    importing.pushPath(old);
    d->onImport();
    ASSERT_EQ(boxes(importing).size(), 1u);
    EXPECT_EQ(boxes(importing)[0].title, "Older version preset file detected");
    EXPECT_EQ(namesOf(d->workingContainer()), (std::vector<std::string>{"A", "B", "C", "Old"}));
}

TEST_F(ManagerFixture, ImportOfTheActiveContainerIsRefused)
{
    auto d = open();
    // Also under another spelling of its path, and while another container is shown.
    const QString other = homeFile("other.kps");
    writeContainer(other, {kxfix::userPreset("X")});
    KxPrompt::Script script;
    script.pushPath(other);
    d->onExistingFile();
    // The active file is no longer the one shown, so a check against the dialog's current
    // container alone would let the import through.
    ASSERT_EQ(d->containerPath(), other);
    // The "/./" makes the text differ while the file is the same; comparing the strings would miss
    // it. The message quotes the path as it was chosen.
    const QString spelled = QDir::homePath() + "/./active.kps";
    script.pushPath(spelled);
    d->onImport();
    const auto b = boxes(script);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].kind, Kind::Critical);
    EXPECT_EQ(b[0].title, "Import failed");
    EXPECT_EQ(b[0].text, "Selected file '" + spelled + "' is already the active presets file.");
    EXPECT_EQ(namesOf(d->workingContainer()), std::vector<std::string>{"X"});
}

struct ImportCase {
    QMessageBox::StandardButton answer; // Yes "Rename", No "Skip"
    const char* report;
    std::vector<std::string> names;
};

// Two imported presets named like one of the container, and one like an extended preset:
// one question, one report naming them as they were, and with "Rename" every preset under
// a name of its own (a name stored during the import is taken at once).
TEST_F(ManagerFixture, ImportSettlesNameConflicts)
{
    // With Rename, the first A becomes "A (1)"; the second finds that name taken and becomes "A
    // (2)"; p1 becomes "p1 (1)" because extended presets count as taken too. With Skip, only "New"
    // is added. The report lists the original names, A twice.
    const ImportCase cases[] = {
        {QMessageBox::Yes, "Following presets were renamed because of a name conflict with existing presets:\nA\nA\np1", {"A", "B", "C", "A (1)", "A (2)", "New", "p1 (1)"}},
        {QMessageBox::No, "Following presets were not imported because of a name conflict with existing presets:\nA\nA\np1", {"A", "B", "C", "New"}},
    };
    // Kept in a subfolder so that the remembered import folder can be told from the home folder.
    const QString src = homeFile("incoming/two.kps");
    QDir().mkpath(homeFile("incoming"));
    writeContainer(src, {kxfix::userPreset("A", "first"), kxfix::userPreset("A", "second"), kxfix::userPreset("New"),
                         kxfix::userPreset("p1")});
    for (const ImportCase& c : cases) {
        // A new dialog for each case. The previous one is destroyed without done(), so nothing was
        // committed and the second case starts from A, B and C again.
        auto d = open();
        KxPrompt::Script script;
        script.pushPath(src);
        script.pushButton(c.answer);
        d->onImport();
        const auto b = boxes(script);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].kind, Kind::Question);
        EXPECT_EQ(b[0].title, "Name conflict...");
        // Record 0 is the file choice and record 1 the question.
        EXPECT_EQ(script.records()[1].buttonTexts.at(0).second, "Rename");
        EXPECT_EQ(script.records()[1].buttonTexts.at(1).second, "Skip");
        EXPECT_EQ(b[1].kind, Kind::Warning);
        EXPECT_EQ(b[1].title, "Duplicate names");
        EXPECT_EQ(b[1].text, c.report);
        EXPECT_EQ(namesOf(d->workingContainer()), c.names);
        EXPECT_EQ(d->tree()->topLevelItemCount(), int(c.names.size()));
        EXPECT_EQ(appSettings()->presetImportDir(), homeFile("incoming"));
        const KxUserPresets& w = d->workingContainer();
        EXPECT_EQ(w.at(0).info(), Any("Format: MPEG-1; Video: 352x288")) << "nothing overwritten";
        if (c.answer == QMessageBox::Yes) {
            // The descriptions show which import got which name: the numbers follow the order in
            // the source file.
            EXPECT_EQ(w.at(3).info(), Any("first"));
            EXPECT_EQ(w.at(4).info(), Any("second"));
        }
    }
}

struct ExportCase {
    const char* chosen;
    const char* written;
};

TEST_F(ManagerFixture, ExportSelectedOnlyInReverseOrder)
{
    // A name without an extension gets ".kps"; one that already ends in it, in any case, is kept,
    // so "y.KPS" must not become "y.KPS.kps".
    const ExportCase cases[] = {{"x", "x.kps"}, {"y.KPS", "y.KPS"}};
    auto d = open();
    // Fixes the order of the rows. The selected presets are then written from the bottom up, so A
    // and C arrive in the file as C, A.
    d->tree()->sortItems(0, Qt::AscendingOrder);
    for (const ExportCase& c : cases) {
        KxPrompt::Script script;
        // Selecting rows is what brings up the "Export all?" question; the button queued next
        // answers it, and the path after that goes to the file choice.
        selectRows(*d, {"A", "C"});
        script.pushButton(QMessageBox::No); // "Selected only"
        script.pushPath(homeFile(c.chosen));
        d->onExport();
        ASSERT_EQ(boxes(script).size(), 1u);
        EXPECT_EQ(boxes(script)[0].title, "Export all?");
        EXPECT_EQ(script.records()[0].buttonTexts.at(1).second, "Selected only");
        EXPECT_EQ(namesIn(homeFile(c.written)), (std::vector<std::string>{"C", "A"})) << c.written;
    }
    EXPECT_FALSE(QFileInfo::exists(homeFile("y.KPS.kps")));
    EXPECT_EQ(appSettings()->presetExportDir(), QDir::homePath());

    // Nothing selected: everything, without asking.
    KxPrompt::Script script;
    // The last round left A and C selected. With nothing selected the export asks nothing and
    // writes the container in its own order, not reversed.
    d->tree()->clearSelection();
    script.pushPath(homeFile("all.kps"));
    d->onExport();
    EXPECT_TRUE(boxes(script).empty());
    EXPECT_EQ(namesIn(homeFile("all.kps")), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ManagerFixture, ExportOverAnExtendedFileAsksFirst)
{
    const QString extendedFile = app()->extendedPresetFiles.first();
    const QByteArray before = bytesOf(extendedFile);
    auto d = open();
    KxPrompt::Script script;
    script.pushPath(extendedFile);
    // No row is selected, so the only question is the one about overwriting, which comes after the
    // file was chosen. That is why the path is queued before the button.
    script.pushButton(QMessageBox::No);
    d->onExport();
    const auto b = boxes(script);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].kind, Kind::Warning);
    EXPECT_EQ(b[0].title, "Confirm action");
    EXPECT_EQ(bytesOf(extendedFile), before);
}

TEST_F(ManagerFixture, ExportOntoTheActiveOrShownContainerIsRefused)
{
    auto d = open();
    const QByteArray before = bytesOf(active);
    // The second target leaves the home folder and re-enters it, and lacks the extension: for a
    // home of /h/u it is /h/u/../u/active. It matches the active file only once ".kps" is added
    // and the path is normalised.
    for (const QString& target : {active, QDir::homePath() + "/../" + QDir(QDir::homePath()).dirName() + "/active"}) {
        KxPrompt::Script script;
        selectRows(*d, {"B"});
        script.pushButton(QMessageBox::No);
        script.pushPath(target);
        d->onExport();
        const auto b = boxes(script);
        // The first box is "Export all?", raised by the selection; the refusal follows once the
        // target is known.
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[1].kind, Kind::Critical);
        EXPECT_EQ(b[1].title, "Export failed");
        EXPECT_TRUE(b[1].text.endsWith("' is already the active presets file."));
    }
    EXPECT_EQ(bytesOf(active), before);
}

TEST_F(ManagerFixture, FailedSavesAreReported)
{
    auto d = open();
    // A folder where the file should go: no write succeeds there, not even as root.
    ASSERT_TRUE(QDir().mkpath(homeFile("folder.kps")));
    {
        KxPrompt::Script script;
        script.pushPath(homeFile("folder.kps"));
        d->onExport();
        const auto b = boxes(script);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].kind, Kind::Critical);
        EXPECT_EQ(b[0].title, "Failed to save preset file");
        EXPECT_EQ(b[0].text, "Can not save preset file to " + homeFile("folder.kps") + ", please check that it is writable.");
    }
    // The shown container turns into a folder before the commit.
    row(*d, "A")->setText(1, "changed");
    // The file has to go first, because a folder cannot be created under the name of an existing
    // file.
    ASSERT_TRUE(QFile::remove(active));
    ASSERT_TRUE(QDir().mkpath(active));
    KxPrompt::Script script;
    d->done(QDialog::Accepted);
    const auto b = boxes(script);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].title, "Failed to save preset file");
    EXPECT_EQ(b[0].text, "Can not save preset file to " + active + ", please check that it is writable.");
    // SetUp() of the next test removes "active.kps" as a file, which does not work on a folder,
    // and its own write would then fail.
    QDir(active).removeRecursively();
}

TEST_F(ManagerFixture, SwitchingContainerAloneIsCommitted)
{
    const QString other = homeFile("switch.kps");
    writeContainer(other, {kxfix::userPreset("S")});
    auto d = open();
    KxPrompt::Script script;
    script.pushPath(other);
    d->onExistingFile();
    // The field shows a shortened path, so the full one has to be taken from containerPath().
    EXPECT_EQ(d->findChild<QLineEdit*>("presetFile")->text(), shortenPath(other, 85));
    // The window's close button.
    d->show();
    d->close();
    // No preset was edited; a different container path is enough for the commit, which also moves
    // the application to the new file's presets.
    EXPECT_TRUE(d->presetsChanged());
    EXPECT_EQ(appSettings()->userPresetFile(), other);
    EXPECT_EQ(namesOf(*app()->userPresets()), std::vector<std::string>{"S"});
    EXPECT_EQ(namesIn(other), std::vector<std::string>{"S"});
}

TEST_F(ManagerFixture, NewContainerStartsEmpty)
{
    auto d = open();
    KxPrompt::Script script;
    script.pushPath(app()->extendedPresetFiles.first());
    d->onNewFile();
    ASSERT_EQ(boxes(script).size(), 1u);
    EXPECT_EQ(boxes(script)[0].title, "Read-only file");
    EXPECT_EQ(d->containerPath(), active);
    // Queued only after the refusal, so the box about the read-only file could not use up this
    // answer.
    script.pushPath(homeFile("fresh.kps"));
    d->onNewFile();
    EXPECT_EQ(d->containerPath(), homeFile("fresh.kps"));
    // The empty file is written when it is chosen, without waiting for done().
    EXPECT_TRUE(namesIn(homeFile("fresh.kps")).empty());
    EXPECT_EQ(d->tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(d->findChild<QLabel*>("errMsg")->isVisibleTo(d.get()));
}

// A user preset renamed in the manager loses its shortcut once the main window announces
// the change; shortcuts of extended presets stay.
TEST_F(ManagerFixture, RenamedUserPresetLosesItsShortcut)
{
    // One extended preset and two user presets; only the renamed one may disappear.
    appSettings()->setPresetShortcuts({"p1", "A", "B"});
    Shortcuts bar(app()->mainWindow.widget());
    ASSERT_EQ(bar.shortcuts().size(), 3);
    auto d = open();
    row(*d, "A")->setText(0, "Renamed");
    d->done(QDialog::Accepted);
    ASSERT_TRUE(d->presetsChanged());
    // The test sends the announcement itself, in place of the main window. The shortcut bar then
    // looks up each stored name and finds no "A" any more.
    emit eventMapper()->userPresetsChanged();
    QStringList texts;
    for (const Shortcut* s : bar.shortcuts())
        texts << s->text();
    EXPECT_EQ(texts, (QStringList{"P1", "B"}));
    // The shortened list is written back to the settings. The stored name stays "p1" although the
    // button reads "P1".
    EXPECT_EQ(appSettings()->presetShortcuts(), (QStringList{"p1", "B"}));
}

} // namespace
