// The import-module configuration dialog on the engine's real import modules and on test
// modules with every import option.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

#include "decoderconfig.h"
#include "halvexapp.h"
#include "kx_app_fixtures.h"
#include "kxprompt.h"
#include "kxtest_module_settings.h"
#include "kxtest_modules.h"
#include "ui_decoderconfig.h"

namespace {

// Takes a snapshot of a module's attributes, which tests compare as a whole before and after a
// dialog. An unknown module gives an empty dictionary and no failure.
AnyDict attrsOf(const char* name)
{
    AnyDict d;
    if (KxModule* m = kx_registry()->module(name))
        m->getAttrs(d);
    return d;
}

using kxtest::stored;

QString settingsFile()
{
    return KxHalvexApp::moduleSettingsFile();
}

// A failed ASSERT leaves just this helper and the calling test goes on. The file is flushed and
// closed when f goes out of scope, so the bytes are on disk on return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, just like one with no bytes, so a caller that cares
// must check that the file exists as well.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds a message script to the shared clean start. It is a member, so it is in place before SetUp
// and each test begins with its own records.
class DecoderConfigTest : public kxtest::ModuleSettingsTest {
protected:
    KxPrompt::Script script;
};

// ---- preparing ------------------------------------------------------------------------

TEST_F(DecoderConfigTest, InitRefusesWhatIsNoStreamDecoder)
{
    // The names cover an unknown module, a type number that is no import type, the right number
    // given as text ("2" where import modules carry the integer 2), a filter, and a null name.
    const char* const refused[] = {"no such module", "kxt_type15", "kxt_texttype", "cropper", nullptr};
    for (const char* name : refused) {
        DecoderConfig dlg(nullptr);
        EXPECT_FALSE(dlg.init(name)) << (name ? name : "(null)");
    }
    ASSERT_NE(kx_registry()->module("cropper"), nullptr) << "the refusal above must be for the type";
    EXPECT_TRUE(script.records().isEmpty()) << "a refused module brings no message";
}

TEST_F(DecoderConfigTest, InitTitlesTheDialogAndRelabelsTheEstimateButton)
{
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("avimport"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Configure import module avimport"));
    // The form's own name for the button is gammaMac; the user reads "Estimate".
    EXPECT_EQ(dlg.form()->gammaMac->text(), QStringLiteral("Estimate"));
    EXPECT_EQ(dlg.form()->priority->minimum(), 1);
    EXPECT_EQ(dlg.form()->priority->maximum(), 100);
    EXPECT_EQ(dlg.form()->gamma->minimum(), -100);
    // The slider counts hundredths, so -100 to 100 covers a gamma of -1.00 to 1.00.
    EXPECT_EQ(dlg.form()->gamma->maximum(), 100);
    const QStringList formats = {QStringLiteral("Default"), QStringLiteral("16-bit"), QStringLiteral("24-bit")};
    ASSERT_EQ(dlg.form()->sampleFormat->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dlg.form()->sampleFormat->itemText(i), formats[i]);
    // The engine value for each list index: 0 is stored as 0, 1 as 3 and 2 as 7. The tests below
    // that choose an index or set an attribute rely on this mapping.
    EXPECT_EQ(DecoderConfig::sampleFormatValues(), (QList<int>{0, 3, 7}));
}

// An option is shown when the module has the attribute for it, whatever its value, and a group is
// shown when at least one of its options is. So avimport shows the video group for blanking alone,
// and kxt_video shows it for gamma alone.
TEST_F(DecoderConfigTest, OptionsFollowTheModulesAttributes)
{
    struct Case {
        const char* module;
        bool video, blanking, gamma, audio, joinMono, sampleFormat;
    };
    const Case cases[] = {
        {"kxt_full", true, true, true, true, true, true},
        {"kxt_plain", false, false, false, false, false, false},
        {"kxt_video", true, false, true, false, false, false},
        {"kxt_audio", false, false, false, true, false, true},
        {"avimport", true, true, false, true, true, true},
        {"p2import", false, false, false, true, true, false},
        {"rawdec", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init(c.module));
        Ui::DecoderConfigClass* ui = dlg.form();
        // isHidden tells whether the widget itself was hidden. isVisible would be false for all of
        // them, as the dialog is never shown here.
        EXPECT_EQ(!ui->videoOptions->isHidden(), c.video);
        EXPECT_EQ(!ui->removeBlanking->isHidden(), c.blanking);
        // The casts give the list one element type, which a braced list in a range-for needs.
        for (QWidget* w : {static_cast<QWidget*>(ui->gamma), static_cast<QWidget*>(ui->gammaLabel),
                           static_cast<QWidget*>(ui->gammaText), static_cast<QWidget*>(ui->gammaReset),
                           static_cast<QWidget*>(ui->gammaMac)})
            EXPECT_EQ(!w->isHidden(), c.gamma) << w->objectName().toStdString();
        EXPECT_EQ(!ui->audioOptions->isHidden(), c.audio);
        EXPECT_EQ(!ui->joinMono->isHidden(), c.joinMono);
        EXPECT_EQ(!ui->preferredSampleFormat->isHidden(), c.sampleFormat);
    }
}

TEST_F(DecoderConfigTest, ShowsTheModulesCurrentValues)
{
    KxModule* m = kx_registry()->module("kxt_full");
    m->setAttr("priority", Any(0)); // not above 0: shown as 1
    m->setAttr("joinMonoStreams", Any(1));
    m->setAttr("removeIMXTopBlanking", Any(1));
    // 7 is the third of the sample format values, hence index 2 below.
    m->setAttr("preferredSampleFormat", Any(7));
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("kxt_full"));
    EXPECT_EQ(dlg.form()->extensions->toPlainText(), QStringLiteral("kxt,kxu"));
    EXPECT_EQ(dlg.form()->priority->value(), 1);
    EXPECT_TRUE(dlg.form()->joinMono->isChecked());
    EXPECT_TRUE(dlg.form()->removeBlanking->isChecked());
    EXPECT_EQ(dlg.form()->sampleFormat->currentIndex(), 2);

    DecoderConfig real(nullptr);
    ASSERT_TRUE(real.init("mj2kdec"));
    EXPECT_EQ(real.form()->extensions->toPlainText(), QStringLiteral("mj2,mjp2"));
    EXPECT_EQ(real.form()->priority->value(), 40);
}

// ---- gamma ----------------------------------------------------------------------------

TEST_F(DecoderConfigTest, GammaSliderAndText)
{
    // An attribute is cut towards zero to hundredths: 0.257 gives 25 and -0.257 gives -25. 0.29
    // and -0.57 guard that cut, because 0.29 * 100 is slightly under 29 in a double and plain
    // truncation would show 28. Values beyond 1 stop at the slider's end and a NaN shows as 0. The
    // text keeps a leading space where a minus sign would stand.
    struct Case {
        double attr;
        int slider;
        const char* text;
    };
    const Case cases[] = {
        {0.257, 25, " 0.25"},
        {-0.257, -25, "-0.25"},
        {0.29, 29, " 0.29"},
        {-0.57, -57, "-0.57"},
        {1.0, 100, " 1.00"},
        {3.0, 100, " 1.00"},
        {0.0, 0, " 0.00"},
        {std::nan(""), 0, " 0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        // The attribute must be set before init, which is where the dialog reads it.
        kx_registry()->module("kxt_full")->setAttr("gammaCorrection", Any(c.attr));
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_full"));
        EXPECT_EQ(dlg.form()->gamma->value(), c.slider);
        EXPECT_EQ(dlg.form()->gammaText->text(), QString::fromLatin1(c.text));
    }
}

// The slider is not touched, yet OK replaces 0.257 by 0.25: what is stored is the value on the
// slider, in the engine and in the file alike.
TEST_F(DecoderConfigTest, OkStoresTheGammaShown)
{
    KxModule* m = kx_registry()->module("kxt_full");
    m->setAttr("gammaCorrection", Any(0.257));
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("kxt_full"));
    dlg.form()->ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(m->getAttr("gammaCorrection").asDouble(), 0.25);
    EXPECT_DOUBLE_EQ(stored().get("kxt_full").asDict().get("gammaCorrection").asDouble(), 0.25);
}

TEST_F(DecoderConfigTest, EstimateRoundsHalfAwayFromZeroAndResetGoesToZero)
{
    // The estimate is rounded, whereas opening the dialog cuts: -0.125 is -12.5 hundredths and
    // becomes -13, where opening shows -12. 0.125 is exact in binary, so these are true ties. -2.0
    // would be -200 and stops at -100.
    const std::pair<double, int> cases[] = {{-0.125, -13}, {0.125, 13}, {0.334, 33}, {-2.0, -100}};
    for (const auto& [estimate, slider] : cases) {
        SCOPED_TRACE(estimate);
        // The engine's estimate for a module is its calibrated gamma.
        kx_registry()->module("kxt_video")->setAttr("gammaCorrection", Any(estimate));
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_video"));
        // Moves the slider away from what init showed, so that the value checked next can come
        // from the click alone.
        dlg.form()->gamma->setValue(50);
        dlg.form()->gammaMac->click();
        EXPECT_EQ(dlg.form()->gamma->value(), slider);
        dlg.form()->gammaReset->click();
        EXPECT_EQ(dlg.form()->gamma->value(), 0);
        EXPECT_EQ(dlg.form()->gammaText->text(), QStringLiteral(" 0.00"));
    }
}

// ---- writing --------------------------------------------------------------------------

TEST_F(DecoderConfigTest, ExtensionsAreCleanedOnOk)
{
    // Entries are trimmed, put in lower case and dropped when empty or already seen, with the
    // first one keeping its place: " MOV,mp4,,mov ,*" becomes mov, mp4, *. When nothing is left,
    // the module keeps the extensions it had.
    struct Case {
        const char* text;
        std::vector<const char*> exts; // empty: unchanged
    };
    const Case cases[] = {
        {" MOV,mp4,,mov ,*", {"mov", "mp4", "*"}},
        {"MKV", {"mkv"}},
        {"a,b,a,B, c ", {"a", "b", "c"}},
        {"", {}},
        {" , ,,", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the module back to its defaults. Without this, a case that expects no change would
        // find the list of the case before it and not "kxp".
        kx_registry()->setModuleOverrides(AnyDict());
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_plain"));
        dlg.form()->extensions->setPlainText(QString::fromLatin1(c.text));
        dlg.accept();
        // An empty expectation stands for kxt_plain's registered list; otherwise the lambda builds
        // the engine vector on the spot.
        const AnyVector expected = c.exts.empty() ? kxtest::texts({"kxp"}) : [&] {
            AnyVector v;
            for (const char* e : c.exts)
                v.append(Any(e));
            return v;
        }();
        EXPECT_EQ(kx_registry()->module("kxt_plain")->getAttr("exts"), Any(expected));
    }
}

TEST_F(DecoderConfigTest, PriorityTextIsTakenOnlyWhenItIsAPriority)
{
    // The module starts at 60, so 60 in a row means that the text was refused. 0 and 101 lie just
    // outside the range 1 to 100.
    struct Case {
        const char* text;
        int priority;
    };
    const Case cases[] = {{"10", 10}, {"100", 100}, {"1", 1}, {"0", 60}, {"", 60}, {"x7", 60}, {"101", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kx_registry()->setModuleOverrides(AnyDict());
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_plain"));
        // The text goes into the spin box's inner line edit because setValue would clamp it to the
        // range, while QLineEdit::setText does not validate and so leaves text such as "x7" for
        // accept to deal with.
        QLineEdit* edit = dlg.form()->priority->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromLatin1(c.text));
        dlg.accept();
        EXPECT_EQ(kx_registry()->module("kxt_plain")->getAttr("priority"), Any(c.priority));
    }
}

// Follows one set of edits all the way: widgets to engine attributes on OK, attributes to the
// overrides file, and the file back to the engine. Each edit differs from the default of kxt_full,
// so each has to turn up as an override.
TEST_F(DecoderConfigTest, OkWritesTheOptionsToTheEngineAndTheOverridesFile)
{
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("kxt_full"));
    dlg.form()->priority->setValue(12);
    dlg.form()->extensions->setPlainText(QStringLiteral("kxt, KXW"));
    dlg.form()->joinMono->setChecked(true);
    dlg.form()->removeBlanking->setChecked(true);
    dlg.form()->sampleFormat->setCurrentIndex(1);
    dlg.form()->gamma->setValue(-40);
    dlg.form()->ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    const AnyDict now = attrsOf("kxt_full");
    EXPECT_EQ(now.get("priority"), Any(12));
    // The typed "kxt, KXW" went through the same cleaning as above.
    EXPECT_EQ(now.get("exts"), Any(kxtest::texts({"kxt", "kxw"})));
    EXPECT_EQ(now.get("joinMonoStreams"), Any(1));
    EXPECT_EQ(now.get("removeIMXTopBlanking"), Any(1));
    // List index 1 is written as the engine value 3, not as 1.
    EXPECT_EQ(now.get("preferredSampleFormat"), Any(3));
    // -40 hundredths on the slider.
    EXPECT_DOUBLE_EQ(now.get("gammaCorrection").asDouble(), -0.4);

    const AnyDict file = stored();
    ASSERT_TRUE(file.isSet("kxt_full"));
    const AnyDict& o = file.get("kxt_full").asDict();
    EXPECT_EQ(o.get("priority"), Any(12));
    EXPECT_EQ(o.get("exts"), Any(kxtest::texts({"kxt", "kxw"})));
    EXPECT_EQ(o.get("joinMonoStreams"), Any(1));
    EXPECT_EQ(o.get("removeIMXTopBlanking"), Any(1));
    EXPECT_EQ(o.get("preferredSampleFormat"), Any(3));
    EXPECT_FALSE(o.isSet("disabled")) << "only what differs from the defaults is an override";

    // The next start: the overrides file brings the same attributes back.
    kx_registry()->setModuleOverrides(AnyDict());
    // Shows that the registry really went back to the default of 50, so the match below can only
    // come from the file.
    EXPECT_EQ(attrsOf("kxt_full").get("priority"), Any(50));
    kx_registry()->setModuleOverrides(stored());
    // The whole dictionary is compared, so the gamma must also survive being written to the file
    // and read back.
    EXPECT_EQ(attrsOf("kxt_full"), now);
    EXPECT_TRUE(script.records().isEmpty());
}

TEST_F(DecoderConfigTest, ASampleFormatOutsideTheListStaysUnchanged)
{
    // 5 is none of 0, 3 and 7, so the list has no selection. OK must then leave the attribute
    // alone and not write the value of some listed format.
    kx_registry()->module("kxt_audio")->setAttr("preferredSampleFormat", Any(5));
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("kxt_audio"));
    EXPECT_EQ(dlg.form()->sampleFormat->currentIndex(), -1);
    dlg.accept();
    EXPECT_EQ(kx_registry()->module("kxt_audio")->getAttr("preferredSampleFormat"), Any(5));
}

TEST_F(DecoderConfigTest, CancelChangesNothing)
{
    // 33 is itself an override of the default 50. Cancel therefore has to return to the state at
    // opening, which differs from the defaults.
    kx_registry()->module("kxt_full")->setAttr("priority", Any(33));
    const AnyDict before = attrsOf("kxt_full");
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("kxt_full"));
    dlg.form()->priority->setValue(3);
    dlg.form()->extensions->setPlainText(QStringLiteral("zzz"));
    dlg.form()->joinMono->setChecked(true);
    dlg.form()->removeBlanking->setChecked(true);
    dlg.form()->sampleFormat->setCurrentIndex(2);
    dlg.form()->gamma->setValue(70);
    dlg.form()->defaults->click(); // reaches the engine at once
    // Proves that the engine did change while the dialog was open, so the comparison after the
    // cancel tests a real restore.
    EXPECT_EQ(attrsOf("kxt_full").get("priority"), Any(50));
    dlg.form()->cancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(attrsOf("kxt_full"), before);
    // The fixture removed any earlier overrides file, so one found here would come from this
    // dialog.
    EXPECT_FALSE(QFile::exists(settingsFile())) << "cancel writes no overrides file";
}

TEST_F(DecoderConfigTest, CancelAfterDefaultsBringsBackAnAttributeAddedAfterStartUp)
{
    // A calibrated gamma is set after the module's defaults were taken.
    KxModule* m = kx_registry()->module("kxt_plain");
    m->setAttr("gammaCorrection", Any(0.2));
    // kxt_plain has no gammaCorrection among its defaults, so going back to them removes the
    // attribute. Cancel must add it again, which restoring just the attributes still present would
    // miss.
    const AnyDict before = attrsOf("kxt_plain");
    {
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_plain"));
        EXPECT_TRUE(dlg.form()->defaults->isEnabled());
        dlg.onDefaults();
        // An attribute that is not there reads as an invalid Any.
        EXPECT_FALSE(m->getAttr("gammaCorrection").isValid());
        EXPECT_FALSE(dlg.form()->defaults->isEnabled());
        dlg.reject();
        EXPECT_EQ(attrsOf("kxt_plain"), before);
    }
    // The test modules live until the program ends, so the added attribute is taken out again by
    // setting an invalid Any.
    m->setAttr("gammaCorrection", Any());
}

TEST_F(DecoderConfigTest, DefaultsButtonFollowsTheOverrides)
{
    struct Case {
        const char* attr;
        Any value;
        bool enabled;
    };
    // Each enabled row moves one attribute off its default in kxt_full, down to the smallest gamma
    // step of 0.01. The row without an attribute is the untouched module, and "disabled" is an
    // override that this dialog's button has to ignore.
    const Case cases[] = {
        {nullptr, Any(), false},
        {"priority", Any(51), true},
        {"exts", Any(kxtest::texts({"kxt"})), true},
        {"joinMonoStreams", Any(1), true},
        {"preferredSampleFormat", Any(7), true},
        {"removeIMXTopBlanking", Any(1), true},
        {"gammaCorrection", Any(0.01), true},
        {"disabled", Any(1), false}, // not a setting of this dialog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr ? c.attr : "no override");
        kx_registry()->setModuleOverrides(AnyDict());
        if (c.attr)
            kx_registry()->module("kxt_full")->setAttr(c.attr, c.value);
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_full"));
        EXPECT_EQ(dlg.form()->defaults->isEnabled(), c.enabled);
        if (c.enabled) {
            dlg.form()->defaults->click();
            EXPECT_FALSE(dlg.form()->defaults->isEnabled());
            // c.attr is not null here, because the one row without an attribute expects a disabled
            // button.
            EXPECT_EQ(attrsOf("kxt_full").get(c.attr), kx_registry()->moduleDefaults("kxt_full").get(c.attr));
        }
    }
}

TEST_F(DecoderConfigTest, DefaultsThenOkLeavesNoOverride)
{
    kx_registry()->module("kxt_full")->setAttr("priority", Any(7));
    // Stores the override straight from the registry, so that the file has an entry for the dialog
    // to remove. The lambda collects the overrides in force, and 0 is the result for success.
    ASSERT_EQ(KxHalvexApp::storeModuleSettings([] {
                  AnyDict o;
                  kx_registry()->getModuleOverrides(o);
                  return o;
              }()),
              0);
    ASSERT_TRUE(stored().isSet("kxt_full"));
    DecoderConfig dlg(nullptr);
    ASSERT_TRUE(dlg.init("kxt_full"));
    dlg.form()->defaults->click();
    dlg.form()->ok->click();
    // OK writes the file again without the module; an entry holding default values would fail
    // here.
    EXPECT_FALSE(stored().isSet("kxt_full"));
}

// ---- a damaged overrides file ------------------------------------------------------------

TEST_F(DecoderConfigTest, ADamagedOverridesFileIsKeptAsideAndTold)
{
    // Three kinds of damage: XML cut off in the middle, well-formed XML with a root that is not
    // the settings one, and a file with no bytes.
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not XML", QByteArray("<ModuleSettings version=\"1\"><dict k=\"avimport\"><int k=\"priority\">3")},
        {"another root", QByteArray("<?xml version=\"1.0\"?>\n<HalvexProject version=\"2.0\"/>\n")},
        {"empty", QByteArray()},
    };
    // Counts across the cases, because the copies set aside earlier stay in place and push the
    // next name on: ".damaged", then ".damaged2", then ".damaged3".
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the message of the case before, so that exactly one record is expected each time.
        script.clear();
        writeFile(settingsFile(), c.bytes);
        DecoderConfig dlg(nullptr);
        ASSERT_TRUE(dlg.init("kxt_plain"));
        // The overrides are not reset between cases, so from the second one on the engine already
        // has 9. OK must write the file even then.
        dlg.form()->priority->setValue(9);
        dlg.accept();

        const QString aside = settingsFile() + (n == 0 ? QStringLiteral(".damaged")
                                                       : QStringLiteral(".damaged%1").arg(n + 1));
        ++n;
        // Checked apart from the bytes, since readFile returns the same empty array for a missing
        // file as for the empty case.
        EXPECT_TRUE(QFile::exists(aside));
        EXPECT_EQ(readFile(aside), c.bytes) << "the damaged file is kept as it was";
        EXPECT_EQ(stored().get("kxt_plain").asDict().get("priority"), Any(9)) << "the new settings are written";
        // Must stop the test on failure: first() on an empty list is not allowed.
        ASSERT_EQ(script.records().size(), 1);
        const KxPrompt::Script::Record& r = script.records().first();
        EXPECT_EQ(r.kind, KxPrompt::Kind::Warning);
        EXPECT_TRUE(r.text.contains(settingsFile())) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(aside)) << r.text.toStdString();
    }
}

TEST_F(DecoderConfigTest, AReadableOverridesFileIsReplacedWithoutAMessage)
{
    // An override of another module, made outside the dialog. Saving kxt_plain twice must carry it
    // along, as the file holds the overrides of all modules and not just the one being edited.
    kx_registry()->module("mj2kdec")->setAttr("priority", Any(20));
    DecoderConfig first(nullptr);
    ASSERT_TRUE(first.init("kxt_plain"));
    first.form()->priority->setValue(9);
    first.accept();
    // The first dialog created the file; this one finds it readable and replaces it, so there is
    // nothing to set aside or to tell the user.
    DecoderConfig second(nullptr);
    ASSERT_TRUE(second.init("kxt_plain"));
    second.form()->priority->setValue(8);
    second.accept();
    const AnyDict file = stored();
    EXPECT_EQ(file.get("kxt_plain").asDict().get("priority"), Any(8));
    EXPECT_EQ(file.get("mj2kdec").asDict().get("priority"), Any(20));
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_FALSE(QFile::exists(settingsFile() + QStringLiteral(".damaged")));
}

} // namespace
