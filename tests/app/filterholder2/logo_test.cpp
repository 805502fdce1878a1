// The logo and animated logo panels on the engine's own filters, with their file choices
// answered by a script; the eliding label of the animated logo panel.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterholder2/animlogoconfig.h"
#include "filterholder2/filterlogo.h"
#include "filterholder2/qelidedlabel.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kx_filter_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxprompt.h"
#include "ui_animlogoconfig.h"
#include "ui_filterlogo.h"

namespace {

using Writes = KxCodec::ParamLog;
using Recorder = kxfix::ParamRecorder;
using kxfix::paramNames;

// A 120x40 PNG "a.png" in a temporary folder.
class LogoFolder {
public:
    LogoFolder()
    {
        QImage img(120, 40, QImage::Format_ARGB32);
        img.fill(QColor(255, 0, 0, 200));
        img.save(dir.filePath(QStringLiteral("a.png")));
        // b.png carries a picture's name but holds text, so it can be chosen like a logo and then
        // fail to load.
        QFile text(dir.filePath(QStringLiteral("b.png")));
        if (text.open(QIODevice::WriteOnly))
            text.write("this is no picture\n");
    }
    // The tests compare this string with the folder the panel stores, so it has to be the absolute
    // path.
    QString folder() const { return QDir(dir.path()).absolutePath(); }
    QString file(const char* name) const { return folder() + QLatin1Char('/') + QLatin1String(name); }

private:
    // QTemporaryDir deletes the folder when it goes, so a LogoFolder must live as long as its
    // files are needed.
    QTemporaryDir dir;
};

// The settings outlive a single panel, so a test sets or removes this key before it relies on its
// value.
const char* const kLogoKey = "path/logopng";

} // namespace

// ------------------------------------------------------------------ logo

TEST(LogoPanel, TypedOffsetsAreNumbersOrZero)
{
    FilterLogo panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.displayName(), QStringLiteral("Logo"));
    EXPECT_FALSE(panel.isBuiltin());
    EXPECT_EQ(panel.form().right->count(), 2);
    Recorder rec(panel);
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    // clear() is a change by the program and writes nothing, though the recorder is already
    // running. The three keys then give the texts "1", "12" and "12a", so 3 x 4 = 12 writes.
    panel.form().x->clear();
    QTest::keyClicks(panel.form().x, QStringLiteral("12a"));
    ASSERT_EQ(rec.writes.size(), 12u) << "four writes per keystroke";
    EXPECT_EQ(paramNames(Writes(rec.writes.end() - 4, rec.writes.end())),
              (std::vector<std::string>{"xpos", "ypos", "right", "bottom"}));
    // Each keystroke starts its group with xpos, so index 4 belongs to the text "12" and index 8
    // to "12a". The latter gives 0 and not the leading 12.
    EXPECT_EQ(rec.writes[4].second, Any(12));
    EXPECT_EQ(rec.writes[8].second, Any(0)) << "12a is no number";
    // The signal comes once per keystroke, after a group of four writes, not once per write.
    EXPECT_EQ(changed.count(), 3);
    // The edge lists send their index.
    rec.writes.clear();
    // Unlike a line edit's textEdited, a combo box's currentIndexChanged also follows a change
    // made by the program, so no signal has to be emitted by hand. "bottom" is the last of the
    // four writes.
    panel.form().bottom->setCurrentIndex(1);
    EXPECT_EQ(rec.writes.back(), (std::pair<std::string, Any>("bottom", Any(1))));
    // A text set by the program is no edit.
    rec.writes.clear();
    panel.form().y->setText(QStringLiteral("5"));
    EXPECT_TRUE(rec.writes.empty());
}

TEST(LogoPanel, ChoosingAPictureStoresItsFolderAndSendsThePosition)
{
    LogoFolder pics;
    // With the key removed, the folder found after the click can only have been stored by this
    // choice.
    appSettings()->remove(QLatin1String(kLogoKey));
    FilterLogo panel;
    Recorder rec(panel);
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    {
        // The script lives only in this block, so each later click gets a script of its own and
        // finds exactly one record in it.
        KxPrompt::Script script;
        script.pushPath(pics.file("a.png"));
        QTest::mouseClick(panel.form().browse, Qt::LeftButton);
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Select png file to be used as logo"));
    }
    EXPECT_EQ(appSettings()->value(QLatin1String(kLogoKey)).toString(), pics.folder());
    EXPECT_EQ(panel.form().filename->text(), QStringLiteral("a.png"));
    EXPECT_EQ(panel.form().filename->toolTip(), pics.file("a.png") + QStringLiteral("(120x40)"));
    // The file name goes first and the position follows it; the five writes together give a single
    // filterChanged.
    EXPECT_EQ(paramNames(rec.writes), (std::vector<std::string>{"filename", "xpos", "ypos", "right", "bottom"}));
    EXPECT_EQ(changed.count(), 1);

    // The next dialog starts in that folder; a text file named b.png is refused.
    rec.writes.clear();
    changed.clear();
    {
        KxPrompt::Script script;
        script.pushPath(pics.file("b.png"));
        QTest::mouseClick(panel.form().browse, Qt::LeftButton);
        ASSERT_EQ(script.records().size(), 1);
        // The request's text is the place where the dialog opens, here the folder stored by the
        // first choice.
        EXPECT_EQ(script.records()[0].text, pics.folder());
    }
    // The panel does offer the file to the filter, so one write is recorded. When the filter
    // refuses it, neither the position nor filterChanged follows.
    EXPECT_EQ(paramNames(rec.writes), (std::vector<std::string>{"filename"}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(panel.codec()->getParam("filename"), Any(pics.file("a.png").toStdString())) << "the filter kept its logo";

    // Cancel changes neither the setting nor the filter.
    appSettings()->setValue(QLatin1String(kLogoKey), QStringLiteral("/elsewhere"));
    rec.writes.clear();
    {
        KxPrompt::Script script;
        // An empty path stands for Cancel. "/elsewhere" is not the folder of any picture here, so
        // a setting written by mistake would show.
        script.pushPath(QString());
        QTest::mouseClick(panel.form().browse, Qt::LeftButton);
    }
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(appSettings()->value(QLatin1String(kLogoKey)).toString(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(changed.count(), 0);
}

TEST(LogoPanel, SwitchingOnTwiceWritesOnceAndResetRestoresThePosition)
{
    FilterLogo panel;
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged);
    // The spies are already connected and count this first switch; the recorder is made afterwards
    // and sees only the second one.
    panel.setFilterOn(true);
    Recorder rec(panel);
    panel.setFilterOn(true);
    EXPECT_TRUE(rec.writes.empty());
    // filterOn is emitted for the repeated switch too, although nothing is written to the filter.
    // Its arguments are the panel and the new state.
    ASSERT_EQ(on.count(), 2);
    EXPECT_EQ(on.at(1).at(0).value<FilterWidget*>(), &panel);
    EXPECT_TRUE(on.at(1).at(1).toBool());
    EXPECT_EQ(changed.count(), 0);

    // 300 differs from the filter's own 16, so the reset below has something to undo.
    panel.form().x->setText(QStringLiteral("300"));
    emit panel.form().x->textEdited(QStringLiteral("300"));
    EXPECT_EQ(panel.codec()->getParam("xpos"), Any(300));
    rec.writes.clear();
    changed.clear();
    QTest::mouseClick(panel.form().reset, Qt::LeftButton);
    // Only "reset" is sent. The field then shows 16 without that number being written back as an
    // edit.
    EXPECT_EQ(rec.writes, (Writes{{"reset", Any(0)}}));
    EXPECT_EQ(panel.form().x->text(), QStringLiteral("16")) << "the filter's own position";
    EXPECT_EQ(changed.count(), 1);
}

// ------------------------------------------------------------------ animated logo

TEST(AnimatedLogoPanel, ValuesShownAndSent)
{
    AnimLogoConfig panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.displayName(), QStringLiteral("Animated Logo"));
    EXPECT_FALSE(panel.isBuiltin());
    const auto& f = panel.form();
    EXPECT_EQ(f.filenameLabel->fullText(), QStringLiteral("Please select logo movie file..."));
    EXPECT_TRUE(f.filenameLabel->toolTip().isEmpty());

    // Restored opacity 0.333: 33 and "33%", with one change and no live parameters.
    QSignalSpy changed(&panel, &FilterWidget::filterChanged), params(&panel, &FilterWidget::filterParamsChanged);
    // store() supplies a complete state, so alpha is the only value that differs when it is
    // restored.
    AnyDict state;
    panel.store(state);
    state.set("alpha", Any(0.333));
    panel.restore(state);
    // 0.333 is 33.3 percent, and the slider holds whole numbers.
    EXPECT_EQ(f.opacity->value(), 33);
    EXPECT_EQ(f.opacityText->text(), QStringLiteral("33%"));
    EXPECT_EQ(changed.count(), 1);
    // Moving the sliders during a restore must not count as an edit, or the restored values would
    // be sent out again.
    EXPECT_EQ(params.count(), 0);

    // A slider step sends all four and announces exactly them.
    Recorder rec(panel);
    // The slider stands at 33, so 0 is a real change and is signalled. Alpha is the second write
    // and goes out as a fraction, a double, not as the slider's percent.
    f.opacity->setValue(0);
    EXPECT_EQ(paramNames(rec.writes), (std::vector<std::string>{"scale", "alpha", "xpos", "ypos"}));
    EXPECT_EQ(rec.writes[1].second, Any(0.0));
    ASSERT_EQ(params.count(), 1);
    // Collecting the keys in a set makes the comparison independent of their order. "_filterName_"
    // is only part of the announcement and is not among the writes.
    std::set<std::string> keys;
    for (const auto& [k, v] : params.at(0).at(1).value<AnyDict>())
        keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"xpos", "ypos", "alpha", "scale", "_filterName_"}));
    EXPECT_EQ(params.at(0).at(1).value<AnyDict>().get("_filterName_"), Any("animatedlogo"));

    // The scale slider stops at 25.
    rec.writes.clear();
    // The slider clamps 10 to its minimum before it signals, so the filter receives 25 and never
    // sees the 10.
    f.scale->setValue(10);
    EXPECT_EQ(f.scale->value(), 25);
    EXPECT_EQ(rec.writes.front(), (std::pair<std::string, Any>("scale", Any(25))));
    EXPECT_EQ(f.scaleText->text(), QStringLiteral("25%"));

    // Clearing Offset X sends 0; the validator admits 0..4096 only.
    rec.writes.clear();
    // Here a change by the program is sent as well, unlike in the logo panel, where clear() writes
    // nothing. xpos is the third write of a group, hence index 2.
    f.offsetX->clear();
    ASSERT_GE(rec.writes.size(), 3u);
    EXPECT_EQ(rec.writes[2], (std::pair<std::string, Any>("xpos", Any(0))));
    int pos = 0;
    QString big = QStringLiteral("5000");
    // A validator may call a number that is too large Intermediate instead of Invalid, so the test
    // asks only that it is not Acceptable. validate() takes its arguments by reference and needs
    // the two variables.
    EXPECT_NE(f.offsetX->validator()->validate(big, pos), QValidator::Acceptable);
    EXPECT_EQ(f.offsetX->validator(), f.offsetY->validator()) << "one validator for both";

    // Loop before any movie: an empty file name, then the loop switch.
    rec.writes.clear();
    changed.clear();
    // toggle() changes the box whatever its default is, and the expected value is read from the
    // box afterwards. The file name goes along with the switch even when it is empty.
    f.loop->toggle();
    ASSERT_EQ(paramNames(rec.writes), (std::vector<std::string>{"filename", "loop"}));
    EXPECT_EQ(anyToQString(rec.writes[0].second), QString());
    EXPECT_EQ(rec.writes[1].second, Any(f.loop->isChecked() ? 1 : 0));
    EXPECT_EQ(changed.count(), 1);
}

TEST(AnimatedLogoPanel, AChosenMovieIsRememberedAndSent)
{
    // The movie is tiny, 0.2 seconds at 25 frames per second, so five frames of 32x24. An empty
    // result means that it could not be made.
    const std::string movie = kxfix::make("anim-logo.mkv", {"-f", "lavfi", "-i", "testsrc=s=32x24:r=25:d=0.2",
                                                            "-c:v", "ffv1"});
    ASSERT_FALSE(movie.empty());
    const QString moviePath = QString::fromStdString(movie);
    // The remembered file is emptied before the panel exists, so what is read after the click
    // comes from this choice.
    appSettings()->setAnimatedLogoFile(QString());
    AnimLogoConfig panel;
    Recorder rec(panel);
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    QString filterText;
    // The handler keeps the request's filter text and answers with the movie. It refers to locals
    // of this test, so the previous handler is put back right after the click.
    KxPrompt::Handler previous = KxPrompt::setHandler([&](const KxPrompt::Request& r) {
        filterText = r.filter;
        KxPrompt::Answer a;
        a.paths << moviePath;
        return a;
    });
    QTest::mouseClick(panel.form().browse, Qt::LeftButton);
    KxPrompt::setHandler(previous);
    EXPECT_EQ(appSettings()->animatedLogoFile(), moviePath);
    EXPECT_EQ(panel.form().filenameLabel->fullText(), moviePath);
    EXPECT_EQ(panel.form().filenameLabel->toolTip(), moviePath);
    ASSERT_EQ(paramNames(rec.writes), (std::vector<std::string>{"filename", "loop"}));
    EXPECT_EQ(anyToQString(panel.codec()->getParam("filename")), moviePath);
    EXPECT_EQ(changed.count(), 1);
    // The filter text holds one entry per line: the known movie patterns, then any file.
    const QStringList entries = filterText.split(QLatin1Char('\n'));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral("Movies  *."))) << entries[0].toStdString();
    EXPECT_TRUE(entries[0].contains(QStringLiteral(" *.mpg"))) << entries[0].toStdString();
    EXPECT_EQ(entries[1], QStringLiteral("Any file (*)"));

    // A file that does not exist (and Cancel) changes nothing.
    rec.writes.clear();
    // Both answers are tried in turn, a path without a file and the empty path of Cancel. The
    // start path is checked each time, so the first refusal must not have replaced the remembered
    // movie.
    for (const QString& answer : {moviePath + QStringLiteral(".gone"), QString()}) {
        KxPrompt::Script script;
        script.pushPath(answer);
        QTest::mouseClick(panel.form().browse, Qt::LeftButton);
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].text, QFileInfo(moviePath).absoluteFilePath()) << "starts at the last movie";
    }
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(appSettings()->animatedLogoFile(), moviePath);
}

TEST(ElidedLabel, ALongPathIsElidedInTheMiddle)
{
    QElidedLabel label;
    const QString path = QStringLiteral("/very/long/folder/name/with/many/parts/and/a/movie-file-name.mkv");
    label.setText(path);
    label.resize(100, 20);
    // Qt holds back the resize event of a hidden widget until it is shown, so the label has to be
    // visible before its elided text is read; later resizes take effect at once.
    label.show();
    const QString narrow = label.text();
    EXPECT_NE(narrow, path);
    // U+2026 is the ellipsis character. Eliding in the middle keeps the path's first "/" and the
    // last letter of "mkv".
    EXPECT_TRUE(narrow.contains(QChar(0x2026))) << narrow.toStdString();
    EXPECT_TRUE(narrow.startsWith(QStringLiteral("/"))) << narrow.toStdString();
    EXPECT_TRUE(narrow.endsWith(QStringLiteral("v"))) << narrow.toStdString();
    EXPECT_EQ(label.fullText(), path);
    EXPECT_EQ(label.textElideMode(), Qt::ElideMiddle);
    label.resize(250, 20);
    EXPECT_GT(label.text().size(), narrow.size());
    label.resize(2000, 20);
    // The whole path comes back once there is room, so the label elides from the full text and not
    // from what it last showed.
    EXPECT_EQ(label.text(), path);
    // The small minimum width lets a layout shrink the label below the length of its path.
    EXPECT_EQ(label.minimumSizeHint().width(), 10);
    // The label is made narrow again first, because at 2000 pixels nothing is elided and the new
    // mode would not show. No resize follows the property change, so setting it must elide the
    // text anew.
    label.resize(100, 20);
    label.setProperty("textElideMode", QVariant::fromValue(Qt::ElideLeft));
    EXPECT_TRUE(label.text().startsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}
