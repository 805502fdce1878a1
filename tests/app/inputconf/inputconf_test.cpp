// The input format corrector on generated clips: the dialog for each overridable
// parameter, and the road from a link of the input tree through the dialog to the decode
// pipe and back into the tree.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputconf.h"
#include "inputconfrunner.h"
#include "inputfile.h"
#include "inputframerate.h"
#include "inputlinklabel.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtext.h"
#include "kxplugcore/log.h"
#include "outputfile.h"
#include "project.h"
#include "kxprompt.h"
#include "qinaspectratio.h"
#include "qinputtreewidget.h"
#include "transcodermain.h"

namespace {

// Drives the corrector dialog and the link labels of the input tree against decode pipes opened
// from small media files. In the tree tests open() registers a file with the project and the tree,
// link() finds a property label, and emitting its linkActivated starts the dialog, which a
// KxPrompt::Script answers while it is up. The outcome is then read back from the stream
// parameter, the label text and the change signals gathered by ChangeLog. The later tests build
// InputConf directly on a stream and compare its widgets and value(). Project, event mapper and
// runner hook are global, so TearDown has to put them back between tests.
class ConfEnvironment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    // Pointer types must be registered with Qt before they can travel by name through queued
    // signals. mkpath creates missing parent directories too and succeeds when the path already
    // exists.
    void prepare() override
    {
        qRegisterMetaType<InputStream*>();
        qRegisterMetaType<InputFile*>();
        QDir().mkpath(KxHalvexApp::userSettingsDir());
    }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ConfEnvironment);

// 160x120 (frame aspect 4:3), 25 fps progressive MPEG-4 part 2 in 4:2:0 with PCM audio, 1 s.
std::string clip()
{
    // Later checks lean on these numbers: 160x120 must come back from the aspect selector as 4:3,
    // and the length of one second must differ from the 90 seconds used as an earlier correction.
    return kxfix::make("conf160.avi", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v",
                                       "mpeg4", "-q:v", "5", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2"});
}

// A null list gives an empty result, so a failed lookup shows up as a mismatch in the comparison.
QStringList itemTexts(const QComboBox* list)
{
    QStringList l;
    for (int i = 0; list && i < list->count(); ++i)
        l << list->itemText(i);
    return l;
}

// Searches by object name and type through the whole widget subtree. A miss is recorded with
// EXPECT_NE because the ASSERT macros return void and cannot be used in a function that returns a
// value.
template <class W>
W* child(QWidget* parent, const char* name)
{
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Picks an entry of a combo box the way the user does (current entry, then activated).
void pick(QComboBox* list, const QString& text)
{
    // setCurrentIndex alone does not emit activated, which Qt reserves for user action, so the
    // signal is sent by hand after the index is in place. A failed ASSERT here leaves this helper
    // but not the calling test.
    const int i = list->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    list->setCurrentIndex(i);
    emit list->activated(i);
}

// Same steps as pick(), but finds the entry by its item data, for lists whose visible text is not
// the point, such as encodings and field orders.
void pickData(QComboBox* list, const QVariant& data)
{
    const int i = list->findData(data);
    ASSERT_GE(i, 0);
    list->setCurrentIndex(i);
    emit list->activated(i);
}

QString linkValue(const InputLinkLabel* label)
{
    // "<a ...>value</a>"
    const QString t = label->text();
    // Starts looking for '>' at the anchor, so markup before it is skipped. For <a
    // href="x">16:9</a> the '>' is at 11, from becomes 12, the closing tag is at 16, and four
    // characters are taken: 16:9.
    const int from = t.indexOf(QLatin1Char('>'), t.indexOf(QStringLiteral("<a "))) + 1;
    return t.mid(from, t.indexOf(QStringLiteral("</a>")) - from);
}

// Records inputStreamChanged of the hub.
struct ChangeLog {
    // The connection is bound to ctx, so it ends when the log goes out of scope and the lambda
    // cannot run with a dangling this.
    ChangeLog()
    {
        QObject::connect(eventMapper(), &EventMapper::inputStreamChanged, &ctx,
                         [this](InputStream* s, int what, void* key) {
                             // The signal carries the parameter name as an untyped pointer to a C
                             // string. It is copied into a QString at once, so the record does not
                             // depend on how long the sender keeps it.
                             keys.push_back(QString::fromLatin1(static_cast<const char*>(key)));
                             (void)s;
                             (void)what;
                         });
    }
    // Being a QObject it also makes the log non-copyable, which keeps the captured this valid.
    QObject ctx;
    std::vector<QString> keys;
};

class InputConfTest : public ::testing::Test {
protected:
    void SetUp() override { tree = std::make_unique<QInputTreeWidget>(); }
    // Order matters: the target may hold streams of an input file and the tree displays them, so
    // both let go before the files are cleared. The runner is a global hook and would otherwise
    // answer the dialogs of the next test.
    void TearDown() override
    {
        setInputConfRunner(nullptr);
        project()->target()->clearStreams();
        tree.reset();
        project()->inputFiles()->clearAll();
    }

    // What the input panel does for an opened file.
    InputFile* open(const std::string& path)
    {
        // A null pipe is reported together with the factory's last error, and the caller gets
        // null, which the tests check with ASSERT_NE before going on.
        KxDecodePipe* pipe = KxDecFactory::decodePipe(Any(path));
        EXPECT_NE(pipe, nullptr) << path << ": " << KxDecFactory::lastError();
        if (!pipe)
            return nullptr;
        auto* f = new InputFile(pipe);
        project()->inputFiles()->append(f);
        // The tree receives the same pipe pointer that f wraps, so a correction made through a
        // link is visible in the InputStream the test holds.
        tree->addFile(AnyDict{{"filename", Any(path)}, {"decoder", Any::pointer(pipe)}}, true);
        return f;
    }

    // The link label of a property row of the (only) file's stream row.
    InputLinkLabel* link(int streamRow, const char* rowLabel)
    {
        // An empty tree, an unknown stream row, an unknown label or a cell widget of another type
        // all end in null. The label text sits in column 0 and the link widget in column 1 of the
        // property row.
        QTreeWidgetItem* s = tree->topLevelItem(0) ? tree->topLevelItem(0)->child(streamRow) : nullptr;
        for (int i = 0; s && i < s->childCount(); ++i)
            if (s->child(i)->text(0) == QLatin1String(rowLabel))
                return qobject_cast<InputLinkLabel*>(tree->itemWidget(s->child(i), 1));
        return nullptr;
    }

    std::unique_ptr<QInputTreeWidget> tree;
};

// One overridable parameter: where it is shown, what the user does in the dialog, and
// what the decoder reports afterwards.
struct Case {
    // Serves as the key for InputStream::param() and is also the name expected in the
    // inputStreamChanged record.
    const char* param;
    bool subtitles;    // a SubRip file, else the video clip
    const char* row;   // property row label in the tree
    const char* group; // the only visible group
    // Runs inside the script's answer, while the dialog is still open.
    std::function<void(InputConf*)> edit;
    // A callable and not a plain value: the table is built before main() runs, and a lambda puts
    // off the work until a test asks for it.
    std::function<Any()> expected;  // the value the pipe then reports
    // Deferred for the same reason; the encoding name, for instance, comes from KxText and is
    // asked for after the application has been set up.
    std::function<QString()> shows; // the link label's value text then
};

// One entry per overridable parameter, used by both the accept and the cancel test. For duration,
// 5400 typed as seconds is stored as 5400.0 and displayed as 1:30:00, since 5400 = 1 * 3600 + 30 *
// 60.
const Case kCases[] = {
    {"duration", false, "Duration", "durationGroup",
     [](InputConf* d) { child<QLineEdit>(d, "duration")->setText(QStringLiteral("5400")); },
     [] { return Any(5400.0); }, [] { return QStringLiteral("1:30:00"); }},
    {"FOURCC", false, "FourCC", "colorspaceGroup",
     [](InputConf* d) { pick(child<QComboBox>(d, "colorspace"), QStringLiteral("YV12")); },
     [] { return Any(static_cast<int>(KX_FOURCC_YV12)); }, [] { return QStringLiteral("YV12"); }},
    {"frameAspect", false, "Frame Aspect", "aspectGroup",
     [](InputConf* d) { child<QInAspectRatio>(d, "frameAspect")->on16_9(); },
     [] { return Any(QInAspectRatio::Ratio16_9); }, [] { return QStringLiteral("16:9"); }},
    {"framerate", false, "Framerate", "framerateGroup",
     [](InputConf* d) {
         // Rate, drop frame and field order are three separate widgets that come back as one
         // KxFramerate. The entry 29.97 must yield the exact fraction 30000/1001, and the field
         // order data 2 stands for BottomFirst.
         auto* fr = child<InputFramerate>(d, "framerate");
         pick(child<QComboBox>(fr, "fps"), QStringLiteral("29.97"));
         child<QCheckBox>(fr, "df")->setChecked(true);
         pickData(child<QComboBox>(fr, "interlaced"), QVariant(2));
     },
     [] { return Any(KxFramerate(30000, 1001, KxFramerate::BottomFirst, true)); },
     [] { return QString::fromStdString(KxFramerate(30000, 1001, KxFramerate::BottomFirst, true).desc(true, true)); }},
    {"encoding", true, "Encoding", "encodingGroup",
     [](InputConf* d) { pickData(child<QComboBox>(d, "encoding"), QVariant(7)); },
     [] { return Any(7); }, [] { return QString::fromStdString(KxText::encodingName(7)); }},
};

// The visibility checks loop over this list, so a group missing from it would go unnoticed when it
// is wrongly shown.
const char* const kGroups[] = {"durationGroup", "colorspaceGroup", "aspectGroup", "framerateGroup", "encodingGroup"};

// ---- through the tree ----------------------------------------------------------------

TEST_F(InputConfTest, OkSetsTheCorrectedValueOnThePipeAndTheTreeShowsIt)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.param);
        // Each round opens its own file, so a correction from one case cannot leak into the next.
        InputFile* f = open(c.subtitles ? kxfix::srt() : clip());
        ASSERT_NE(f, nullptr);
        InputStream* s = f->stream(c.subtitles ? KX_STREAM_SUBPIC : KX_STREAM_VIDEO, 0);
        ASSERT_NE(s, nullptr);
        InputLinkLabel* label = link(0, c.row);
        ASSERT_NE(label, nullptr);

        KxPrompt::Script script;
        QStringList visible;
        // The fallback is called while the prompt is up, which is the moment to inspect and edit
        // its widgets. A request that is not an InputConf gets the default answer.
        script.setFallback([&](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            auto* d = qobject_cast<InputConf*>(r.dialog);
            if (!d)
                return a;
            EXPECT_EQ(d->parentWidget(), tree.get());
            // isHidden() tells whether the group itself was hidden. isVisible() would also be
            // false when an ancestor is not on screen, and so could not tell the groups apart.
            for (const char* g : kGroups)
                if (!child<QGroupBox>(d, g)->isHidden())
                    visible << QString::fromLatin1(g);
            c.edit(d);
            a.result = QDialog::Accepted;
            return a;
        });
        // Connected after the file was opened, so just the signals caused by the click are
        // recorded.
        ChangeLog hub;
        // The link text is arbitrary: the same x is sent for every case, and the label itself
        // knows which parameter it stands for.
        emit label->linkActivated(QStringLiteral("x"));

        // Exactly one prompt means that the dialog came up and no warning followed it.
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Input file format corrector"));
        EXPECT_EQ(visible, QStringList{QString::fromLatin1(c.group)});
        EXPECT_EQ(s->param(c.param), c.expected());
        EXPECT_EQ(linkValue(label), c.shows());
        // Subtitle corrections are announced only for the preview's text subtitle.
        EXPECT_EQ(hub.keys, c.subtitles ? std::vector<QString>{} : std::vector<QString>{QString::fromLatin1(c.param)});

        // link() looks at the first top-level item, so this row must be gone before the next file
        // is added.
        tree->removeFile(0, false);
        project()->inputFiles()->clearAll();
    }
}

// The edits are really made before the dialog is rejected, so there is something to discard.
// Stream value, link label, the file row's summary and the change signals are then compared with
// their state before the click.
TEST_F(InputConfTest, CancelChangesNothing)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.param);
        InputFile* f = open(c.subtitles ? kxfix::srt() : clip());
        ASSERT_NE(f, nullptr);
        InputStream* s = f->stream(c.subtitles ? KX_STREAM_SUBPIC : KX_STREAM_VIDEO, 0);
        InputLinkLabel* label = link(0, c.row);
        ASSERT_NE(label, nullptr);
        const Any before = s->param(c.param);
        // The full label markup is kept, not just the value, so a change in the link itself would
        // be noticed as well.
        const QString text = label->text();
        const QString summary = tree->topLevelItem(0)->text(1);

        KxPrompt::Script script;
        script.setFallback([&](const KxPrompt::Request& r) {
            if (auto* d = qobject_cast<InputConf*>(r.dialog))
                c.edit(d);
            return KxPrompt::Answer{}; // rejected
        });
        ChangeLog hub;
        emit label->linkActivated(QStringLiteral("x"));

        EXPECT_EQ(script.records().size(), 1);
        EXPECT_EQ(s->param(c.param), before);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(tree->topLevelItem(0)->text(1), summary);
        EXPECT_TRUE(hub.keys.empty());

        tree->removeFile(0, false);
        project()->inputFiles()->clearAll();
    }
}

// An invalid value sends the stream back to what the decoder itself reports: an earlier
// correction is undone.
TEST_F(InputConfTest, InvalidValueReturnsToTheDecodersOwnValue)
{
    // Each case first corrects the stream directly and then confirms the dialog with an input that
    // yields no value.
    struct Invalid {
        const char* param;
        bool subtitles;
        const char* row;
        Any earlier; // a correction made before
        std::function<void(InputConf*)> edit;
    };
    // The returned closure keeps the bare pointer, which is fine for the string literals passed
    // below because they live as long as the program.
    auto durationText = [](const char* text) {
        return [text](InputConf* d) { child<QLineEdit>(d, "duration")->setText(QString::fromLatin1(text)); };
    };
    // The duration cases cover text that is no number, empty text, a value under the lower limit,
    // and 14400.5, just above the upper limit of 14400 seconds.
    const Invalid cases[] = {
        {"duration", false, "Duration", Any(90.0), durationText("abc")},
        {"duration", false, "Duration", Any(90.0), durationText("")},
        {"duration", false, "Duration", Any(90.0), durationText("0")},
        {"duration", false, "Duration", Any(90.0), durationText("14400.5")},
        {"FOURCC", false, "FourCC", Any(static_cast<int>(KX_FOURCC_YV12)),
         [](InputConf* d) { pick(child<QComboBox>(d, "colorspace"), QStringLiteral("Reset to original")); }},
        {"frameAspect", false, "Frame Aspect", Any(QInAspectRatio::Ratio16_9),
         [](InputConf* d) { child<QInAspectRatio>(d, "frameAspect")->onOriginal(); }},
        {"framerate", false, "Framerate", Any(KxFramerate(50, 1)),
         [](InputConf* d) {
             pick(child<QComboBox>(child<InputFramerate>(d, "framerate"), "fps"), QStringLiteral("Reset to original"));
         }},
        {"framerate", false, "Framerate", Any(KxFramerate(50, 1)),
         [](InputConf* d) {
             auto* fr = child<InputFramerate>(d, "framerate");
             pick(child<QComboBox>(fr, "fps"), QStringLiteral("Custom"));
             child<QLineEdit>(fr, "fpsCustom")->setText(QStringLiteral("-3"));
         }},
        // An encoding the engine does not list: nothing is current, so nothing is chosen.
        {"encoding", true, "Encoding", Any(999), [](InputConf*) {}},
        {"framerate", true, "Framerate", Any(KxFramerate(24, 1)),
         [](InputConf* d) {
             pick(child<QComboBox>(child<InputFramerate>(d, "framerate"), "fps"), QStringLiteral("Reset to original"));
         }},
    };
    for (const Invalid& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.earlier.toString());
        InputFile* f = open(c.subtitles ? kxfix::srt() : clip());
        ASSERT_NE(f, nullptr);
        InputStream* s = f->stream(c.subtitles ? KX_STREAM_SUBPIC : KX_STREAM_VIDEO, 0);
        // Must be read before the earlier correction is applied, as it is the value the stream has
        // to return to.
        const Any own = s->param(c.param);
        ASSERT_EQ(s->setParam(c.param, c.earlier), 0);
        // Guards the test itself: if the correction equalled the decoder's own value, the final
        // comparison would hold even without a reset.
        ASSERT_NE(s->param(c.param), own);
        InputLinkLabel* label = link(0, c.row);
        ASSERT_NE(label, nullptr);

        KxPrompt::Script script;
        script.setFallback([&](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (auto* d = qobject_cast<InputConf*>(r.dialog)) {
                c.edit(d);
                // An accepted dialog with an invalid Any is the request to drop the correction, as
                // opposed to a rejected dialog, which leaves the correction in place.
                EXPECT_FALSE(d->value().isValid());
                a.result = QDialog::Accepted;
            }
            return a;
        });
        emit label->linkActivated(QStringLiteral("x"));

        EXPECT_EQ(s->param(c.param), own);
        // The expected text is formatted from the value read earlier, so the test does not have to
        // know what the decoder reports for the clip.
        EXPECT_EQ(linkValue(label), InputLinkLabel::valueText(c.param, own));

        tree->removeFile(0, false);
        project()->inputFiles()->clearAll();
    }
}

// A value the decoder refuses is reported, and the stream and the tree stay as they were.
TEST_F(InputConfTest, ValueTheDecoderRefusesIsReportedAndChangesNothing)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    InputLinkLabel* label = link(0, "Framerate");
    ASSERT_NE(label, nullptr);
    const Any before = v->param("framerate");
    const QString text = label->text();

    KxPrompt::Script script;
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (auto* d = qobject_cast<InputConf*>(r.dialog)) {
            // A positive number, but far too small to be a frame rate.
            auto* fr = child<InputFramerate>(d, "framerate");
            pick(child<QComboBox>(fr, "fps"), QStringLiteral("Custom"));
            // Greater than zero, so the dialog lets it through and value() is valid; the refusal
            // comes afterwards.
            child<QLineEdit>(fr, "fpsCustom")->setText(QStringLiteral("1e-300"));
            EXPECT_TRUE(d->value().isValid());
            a.result = QDialog::Accepted;
        }
        return a;
    });
    ChangeLog hub;
    // The size is remembered because the log is shared and may already hold entries; the check
    // below asks for growth, not for a count.
    const size_t logged = kx_log()->size();
    emit label->linkActivated(QStringLiteral("x"));

    // Record 0 is the dialog and record 1 the warning. The same fallback serves both; for the
    // warning the cast gives null and the default answer is returned.
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[1].kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(script.records()[1].title, QStringLiteral("Input file format corrector"));
    // Just the fixed beginning is compared, which leaves the rest of the message free to vary.
    EXPECT_TRUE(script.records()[1].text.startsWith(QStringLiteral("The value could not be set:")));
    EXPECT_GT(kx_log()->size(), logged);
    EXPECT_EQ(v->param("framerate"), before);
    EXPECT_EQ(label->text(), text);
    EXPECT_TRUE(hub.keys.empty());
}

TEST_F(InputConfTest, StreamUsedByTheTargetIsRefusedWithoutOpeningTheDialog)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    // Adding the stream to the target is what makes it count as used; this has to happen before
    // the click.
    ASSERT_NE(project()->target()->addStream(v), nullptr);
    InputLinkLabel* label = link(0, "Framerate");
    ASSERT_NE(label, nullptr);
    const Any before = v->param("framerate");
    const QString text = label->text();

    KxPrompt::Script script;
    // The fallback is ready to edit and accept, so if the dialog did open, the rate would become
    // 50 and the comparisons below would fail.
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (auto* d = qobject_cast<InputConf*>(r.dialog)) {
            pick(child<QComboBox>(child<InputFramerate>(d, "framerate"), "fps"), QStringLiteral("50"));
            a.result = QDialog::Accepted;
        }
        return a;
    });
    ChangeLog hub;
    emit label->linkActivated(QStringLiteral("x"));

    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Information);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Configure stream"));
    EXPECT_EQ(v->param("framerate"), before);
    EXPECT_EQ(label->text(), text);
    EXPECT_TRUE(hub.keys.empty());
}

TEST_F(InputConfTest, InstalledRunnerAnswersInsteadOfTheDialog)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    std::vector<std::string> asked;
    // The runner captures a local vector by reference, so it has to be removed before the test
    // body ends, which the reset below does.
    setInputConfRunner([&](const char* key, InputStream*, QWidget*) {
        asked.push_back(key);
        return false;
    });
    KxPrompt::Script script;
    emit link(0, "Duration")->linkActivated(QStringLiteral("x"));
    EXPECT_EQ(asked, std::vector<std::string>{"duration"});
    // The script was in place during the click and recorded nothing, so the runner replaced the
    // dialog completely.
    EXPECT_TRUE(script.records().isEmpty());

    // Without a runner the dialog comes back.
    setInputConfRunner(nullptr);
    // No fallback is set here, so the script's default answer closes the dialog and the test just
    // checks that it was asked for.
    emit link(0, "Duration")->linkActivated(QStringLiteral("x"));
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].text, QStringLiteral("InputConf"));
}

// ---- the dialog on its own -----------------------------------------------------------

TEST_F(InputConfTest, ColourListShowsTheFamilyOfTheCurrentCode)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    // The full list in display order. A family is a run of neighbours in it: three RGB layouts,
    // two packed YUV ones, two planar ones, each followed by the reset entry.
    const QStringList all{"BGRA", "ARGB", "BGR4", "UYVY", "YUYV(YUY2)", "YV12", "I420", "Reset to original"};
    struct Row {
        uint32_t code;
        QStringList entries;
        QString current;
    };
    const Row rows[] = {
        {KX_FOURCC_I420, {"YV12", "I420", "Reset to original"}, "I420"},
        {KX_FOURCC_YV12, {"YV12", "I420", "Reset to original"}, "YV12"},
        {KX_FOURCC_UYVY, {"UYVY", "YUYV(YUY2)", "Reset to original"}, "UYVY"},
        {kxFourcc('Y', 'U', 'Y', 'V'), {"UYVY", "YUYV(YUY2)", "Reset to original"}, "YUYV(YUY2)"},
        // Decoders call the same layout YUY2.
        {KX_FOURCC_YUY2, {"UYVY", "YUYV(YUY2)", "Reset to original"}, "YUYV(YUY2)"},
        {kxFourcc('A', 'R', 'G', 'B'), {"BGRA", "ARGB", "BGR4", "Reset to original"}, "ARGB"},
        {KX_FOURCC_BGR4, {"BGRA", "ARGB", "BGR4", "Reset to original"}, "BGR4"},
        // A code of no family: every format is offered, the decoder's own stays current.
        {kxFourcc('N', 'V', '1', '2'), all, "Reset to original"},
        {0, all, "Reset to original"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(InputLinkLabel::valueText("FOURCC", Any(static_cast<int>(r.code))).toStdString());
        // The code has to be set before the dialog is built, because the entries offered depend on
        // the stream's value at that time.
        ASSERT_EQ(v->setParam("FOURCC", Any(static_cast<int>(r.code))), 0);
        InputConf d(v, "FOURCC");
        auto* list = child<QComboBox>(&d, "colorspace");
        EXPECT_EQ(itemTexts(list), r.entries);
        EXPECT_EQ(list->currentText(), r.current);
        // Entries carry their code, lowest byte first; the reset entry carries 0.
        for (int i = 0; i + 1 < list->count(); ++i)
            EXPECT_EQ(InputLinkLabel::valueText("FOURCC", Any(list->itemData(i).toInt())), list->itemText(i).left(4));
        EXPECT_EQ(list->itemData(list->count() - 1).toInt(), 0);
    }
    // I420 chosen for a stream said to be YV12.
    ASSERT_EQ(v->setParam("FOURCC", Any(static_cast<int>(KX_FOURCC_YV12))), 0);
    // The planar family offers both entries, so the user can swap one for the other, and value()
    // must return the code of the pick, not that of the stream.
    InputConf d(v, "FOURCC");
    pick(child<QComboBox>(&d, "colorspace"), QStringLiteral("I420"));
    EXPECT_EQ(d.value(), Any(static_cast<int>(KX_FOURCC_I420)));
}

TEST_F(InputConfTest, DurationFieldShowsSecondsAndReadsNumbersInItsRange)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    struct Shown {
        Any duration;
        QString text;
    };
    // The text has six significant digits and no trailing zeros: 1234.5678 becomes 1234.57 and
    // 5400.0 becomes 5400. A duration may also arrive as a MediaTime and is shown in seconds as
    // well.
    const Shown shown[] = {
        {Any(5400.0), "5400"},
        {Any(1234.5678), "1234.57"},
        {Any(MediaTime::fromSeconds(90.5)), "90.5"},
    };
    for (const Shown& s : shown) {
        ASSERT_EQ(v->setParam("duration", s.duration), 0);
        InputConf d(v, "duration");
        auto* edit = child<QLineEdit>(&d, "duration");
        EXPECT_EQ(edit->text(), s.text);
        EXPECT_EQ(edit->maxLength(), 10);
        ASSERT_NE(edit->validator(), nullptr);
    }
    struct Typed {
        const char* text;
        Any value;
    };
    // The accepted range is 1 to 14400 with the upper end included, and surrounding blanks are
    // ignored. nan needs its own case because it compares false with both limits.
    const Typed typed[] = {
        {"90.5", Any(90.5)},
        {" 1 ", Any(1.0)},
        {"14400", Any(14400.0)},
        {"0.5", Any()},
        {"-20", Any()},
        {"14401", Any()},
        {"abc", Any()},
        {"", Any()},
        {"nan", Any()},
    };
    InputConf d(v, "duration");
    for (const Typed& t : typed) {
        // setText bypasses the line edit's validator, so these cases exercise the check in value()
        // itself. One dialog is reused, which also shows that the field is read anew on each call.
        child<QLineEdit>(&d, "duration")->setText(QString::fromLatin1(t.text));
        EXPECT_EQ(d.value(), t.value) << t.text;
    }
}

TEST_F(InputConfTest, EncodingListFollowsTheEnginesOrderWithTheCurrentOneChosen)
{
    InputFile* f = open(kxfix::srt());
    ASSERT_NE(f, nullptr);
    InputStream* s = f->stream(KX_STREAM_SUBPIC, 0);
    // Set before the dialog is built, so that the list has a known entry to preselect.
    ASSERT_EQ(s->setParam("encoding", Any(7)), 0);
    InputConf d(s, "encoding");
    auto* list = child<QComboBox>(&d, "encoding");
    const AnyVector encodings = KxText::availableEncodings();
    ASSERT_EQ(list->count(), encodings.size());
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->itemText(i), anyToQString(encodings[i].asDict().get("name")));
        // The item data is the engine's identifier and not the row number, so the choice survives
        // any order of the list.
        EXPECT_EQ(list->itemData(i).toInt(), encodings[i].asDict().get("identifier").asInt());
    }
    EXPECT_EQ(list->currentData().toInt(), 7);
    EXPECT_EQ(d.value(), Any(7));
}

TEST_F(InputConfTest, AspectAndFramerateStartFromTheStreamsValues)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    {
        InputConf d(v, "frameAspect");
        auto* sel = child<QInAspectRatio>(&d, "frameAspect");
        // The label of this button is derived from the clip: 160/120 reduces to 4:3, while
        // aspect() below returns the unreduced 160 and 120.
        EXPECT_EQ(child<QToolButton>(sel, "tool_2")->text(), QStringLiteral("4:3"));
        double r = 0;
        int w = 0, h = 0;
        sel->aspect(r, w, h);
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        // Confirming unchanged gives back the decoder's ratio.
        EXPECT_EQ(d.value(), v->param("frameAspect"));
    }
    {
        // A non-default field order together with drop frame is used, so that a part lost on the
        // way into the widgets or back would be noticed.
        ASSERT_EQ(v->setParam("framerate", Any(KxFramerate(30000, 1001, KxFramerate::TopFirst, true))), 0);
        InputConf d(v, "framerate");
        auto* fr = child<InputFramerate>(&d, "framerate");
        EXPECT_EQ(child<QComboBox>(fr, "fps")->currentText(), QStringLiteral("29.97"));
        EXPECT_TRUE(child<QCheckBox>(fr, "df")->isChecked());
        EXPECT_EQ(d.value(), Any(KxFramerate(30000, 1001, KxFramerate::TopFirst, true)));
    }
}

TEST_F(InputConfTest, FormShowsOnlyTheGroupOfItsParameter)
{
    InputFile* f = open(clip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    // The width row names a parameter the dialog has no group for: all groups stay hidden and
    // value() is invalid.
    const struct {
        const char* param;
        const char* group;
        const char* title;
    } rows[] = {
        {"duration", "durationGroup", "Duration"},
        {"FOURCC", "colorspaceGroup", "Colorspace"},
        {"frameAspect", "aspectGroup", "Frame Aspect"},
        {"framerate", "framerateGroup", "Framerate"},
        {"encoding", "encodingGroup", "Encoding"},
        {"width", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        InputConf d(v, r.param);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Input file format corrector"));
        for (const char* g : kGroups) {
            // The null test comes first because comparing a std::string with a null pointer is
            // undefined.
            const bool mine = r.group && std::string(g) == r.group;
            EXPECT_EQ(!child<QGroupBox>(&d, g)->isHidden(), mine) << r.param << " " << g;
            if (mine) {
                EXPECT_EQ(child<QGroupBox>(&d, g)->title(), QString::fromLatin1(r.title));
            }
        }
        if (!r.group) {
            EXPECT_FALSE(d.value().isValid());
        }
    }
}

} // namespace
