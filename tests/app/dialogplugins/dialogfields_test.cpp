// The fields the engine does not write, in every settings dialog run as the program runs it:
// each field of the table (kxdlg/unwritten.h) is shown disabled with its caption, says why
// in its tooltip and shows the value the engine writes where it writes one; the
// multiplexers name the same fields; docs/limits.md lists the table.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QStringList>
#include <QWidget>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "dialogwalk.h"
#include "hostdialog.h"
#include "kxblocks/pcm_a_settings.h"
#include "kxdlg/unwritten.h"
#include "kxdlg/unwrittenwidgets.h"

namespace {

// One run of a dialog: the dialog, the engine module it edits, the case of the rows that
// hold only sometimes (null: the rows that always hold), and how the codec is put in it.
struct DialogRun {
    std::string dialog;
    std::string module;
    const char* when;
    int type;                       // the codec's "type" first (-1: as it comes)
    void (*prepare)(KxCodec*) = {}; // then this, when given
};

// The PCM encoder's block with the stream format `layer` (13 HDMV LPCM, 10 AES3 302M).
template <int layer>
void pcmLayer(KxCodec* codec)
{
    const Any block = codec->getParam("settings");
    ASSERT_EQ(block.type(), Any::Block);
    ASSERT_EQ(block.size(), int(sizeof(pcm_a_settings)));
    pcm_a_settings s;
    std::memcpy(&s, block.data(), sizeof s);
    s.audio_layer = layer;
    ASSERT_EQ(codec->setParam("settings", Any::block(&s, sizeof s)), 0);
}

// The runs of the rows that hold only in a case.
const DialogRun kCaseRuns[] = {
    {"mp2v", "mpegvenc", "VideoCD and SuperVCD", 1},
    {"mp2v", "mpegvenc", "VideoCD and SuperVCD", 3},
    {"pcm", "mpegpcmenc", "HDMV LPCM and AES3", -1, &pcmLayer<13>},
    {"pcm", "mpegpcmenc", "HDMV LPCM and AES3", -1, &pcmLayer<10>},
};

void PrintTo(const DialogRun& r, std::ostream* os)
{
    *os << r.dialog << " on " << r.module << (r.when ? std::string(", ") + r.when : std::string());
}

bool shownIn(const KxUnwrittenField& row, const DialogRun& run);

// Every module of every dialog the program's registry finds, its codec as it comes, where
// a row of the table shows; then the cases above.
std::vector<DialogRun> allRuns()
{
    std::vector<DialogRun> runs;
    for (const std::string& module : dlgwalk::modulesOf()) {
        const DialogRun run{dlgwalk::dialogOf(module), module, nullptr, -1};
        for (const KxUnwrittenField& row : kKxUnwrittenFields)
            if (shownIn(row, run)) {
                runs.push_back(run);
                break;
            }
    }
    runs.insert(runs.end(), std::begin(kCaseRuns), std::end(kCaseRuns));
    return runs;
}

// The rows a run shows: the dialog's encoder rows of the run's case, and its multiplexer
// rows of the run's module. (The rows of fields set on the output page or left by a dialog's
// rule are the dialogs' own locks and rules: dialogdisabled_test.cpp checks them.)
bool shownIn(const KxUnwrittenField& row, const DialogRun& run)
{
    if (run.dialog != row.dialog || !kxUnwrittenByEngine(row))
        return false;
    if (row.by == KxNotWrittenBy::Multiplexer)
        return kxUnwrittenInModule(row, run.module.c_str());
    return (row.when == nullptr) == (run.when == nullptr) && (!row.when || std::strcmp(row.when, run.when) == 0);
}

class UnwrittenFields : public ::testing::TestWithParam<DialogRun> {};

TEST_P(UnwrittenFields, AreDisabledWithTheirCaptionAndSayWhy)
{
    const DialogRun& run = GetParam();
    auto codec = hostdlg::newCodec(run.module.c_str());
    ASSERT_NE(codec, nullptr);
    if (run.type >= 0)
        ASSERT_EQ(codec->setParam("type", Any(run.type)), 0);
    if (run.prepare)
        ASSERT_NO_FATAL_FAILURE(run.prepare(codec.get()));
    bool shown = false;
    int rows = 0;
    hostdlg::edit(
        run.module.c_str(), codec.get(),
        [&](QDialog* d) {
            for (const KxUnwrittenField& row : kKxUnwrittenFields) {
                if (!shownIn(row, run))
                    continue;
                ++rows;
                const QString tip = QString::fromStdString(kxUnwrittenTip(row));
                const QList<QWidget*> controls = kxUnwrittenControls(d, row);
                EXPECT_FALSE(controls.isEmpty()) << row.field << ": no control of that name";
                for (QWidget* w : controls) {
                    EXPECT_FALSE(w->isEnabled()) << row.field << " (" << w->objectName().toStdString() << ")";
                    EXPECT_EQ(w->toolTip(), tip) << row.field << " (" << w->objectName().toStdString() << ")";
                    // A field the engine writes one value of shows that value.
                    if (row.shows && dlgwalk::isControl(w))
                        EXPECT_EQ(dlgwalk::shownValue(w).toStdString(), row.shows)
                            << row.field << " (" << w->objectName().toStdString() << ")";
                    for (QWidget* label : kxunwritten::captionLabels(w))
                        EXPECT_FALSE(label->isEnabled())
                            << row.field << ": its label \"" << qobject_cast<QLabel*>(label)->text().toStdString() << "\"";
                }
            }
            return hostdlg::End::Cancel;
        },
        &shown);
    EXPECT_TRUE(shown);
    if (rows == 0)
        GTEST_SKIP() << "the table has no row for this dialog yet";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, UnwrittenFields, ::testing::ValuesIn(allRuns()),
                         [](const ::testing::TestParamInfo<DialogRun>& i) {
                             return i.param.dialog + "_" + i.param.module + "_" + std::to_string(i.index);
                         });

// Every row of a field the engine does not write is shown by one of the runs above: a row
// of a case gets a run of its case.
TEST(UnwrittenTable, EveryRowIsCheckedInADialog)
{
    const std::vector<DialogRun> runs = allRuns();
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        EXPECT_STRNE(kxUnwrittenDialogTitle(row.dialog), row.dialog) << row.dialog << " has no title";
        if (!kxUnwrittenByEngine(row))
            continue;
        bool checked = false;
        for (const DialogRun& run : runs)
            checked = checked || shownIn(row, run);
        EXPECT_TRUE(checked) << row.dialog << ": " << row.field;
    }
}

// A field the engine writes as another field's value is an encoder's field it never writes
// itself, showing that one value or the other field's, never both. The field it follows is
// one the engine writes; where the dialog's rule leaves that field unused, the same rule
// names the follower (both are unused there).
TEST(UnwrittenTable, FollowingRowsAlwaysHoldAndShowNoValueOfTheirOwn)
{
    int following = 0;
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        if (!row.follows)
            continue;
        ++following;
        EXPECT_TRUE(kxUnwrittenAlways(row)) << row.dialog << ": " << row.field;
        EXPECT_EQ(row.shows, nullptr) << row.dialog << ": " << row.field;
        EXPECT_TRUE(kxEngineWrites(row.dialog, row.follows))
            << row.dialog << ": " << row.field << " follows " << row.follows << ", a field the engine does not write";
        const KxUnwrittenField* other = kxUnwrittenRow(row.dialog, row.follows);
        if (!other)
            continue;
        EXPECT_EQ(other->by, KxNotWrittenBy::Rule)
            << row.dialog << ": " << row.field << " follows " << row.follows << ", a field the dialog does not let the user set";
        const std::string names = "|" + kxUnwrittenControlNames(*other) + "|";
        for (const QString& name : QString::fromStdString(kxUnwrittenControlNames(row)).split(QLatin1Char('|')))
            EXPECT_NE(names.find("|" + name.toStdString() + "|"), std::string::npos)
                << row.dialog << ": the rule " << other->field << " leaves " << row.follows << " unused, not "
                << name.toStdString();
    }
    EXPECT_GT(following, 0);
}

// The AVC sliders the encoder does not follow look disabled as a whole: their captions and
// the labels that show their values are greyed with them.
TEST(UnwrittenTable, AvcAdaptiveQuantisationSlidersLookDisabled)
{
    auto codec = hostdlg::newCodec("h264venc");
    ASSERT_NE(codec, nullptr);
    hostdlg::edit("h264venc", codec.get(), [](QDialog* d) {
        for (const char* name : {"brightnessSlider", "contrastSlider"}) {
            auto* slider = d->findChild<QSlider*>(QString::fromLatin1(name));
            EXPECT_NE(slider, nullptr) << name;
            if (!slider)
                continue;
            EXPECT_FALSE(slider->isEnabled()) << name;
            const QList<QLabel*> labels = slider->parentWidget()->findChildren<QLabel*>();
            for (QLabel* label : labels) {
                const bool about = label->text().contains(name[0] == 'b' ? QLatin1String("Brightness") : QLatin1String("Contrast")) ||
                                   label->objectName() == QLatin1String(name[0] == 'b' ? "brightnessLabel" : "contrastLabel");
                if (about)
                    EXPECT_FALSE(label->isEnabled()) << label->text().toStdString();
            }
        }
        auto* complexity = d->findChild<QSlider*>(QStringLiteral("complexitySlider"));
        EXPECT_TRUE(complexity && complexity->isEnabled());
        return hostdlg::End::Cancel;
    });
}

// What a multiplexer reports in its "unappliedFields" is what the table says of it.
TEST(UnwrittenTable, MultiplexersNameTheTablesFields)
{
    for (const char* module : {"mpegpsmux", "mpegtsmux", "mp4mux", "stdmp4mux"}) {
        SCOPED_TRACE(module);
        auto codec = hostdlg::newCodec(module);
        ASSERT_NE(codec, nullptr);
        std::set<std::string> reported, listed;
        const Any v = codec->getParam("unappliedFields");
        if (v.type() == Any::Vector)
            for (const Any& f : v.asVector())
                reported.insert(f.asString());
        for (const KxUnwrittenField& row : kKxUnwrittenFields)
            if (row.by == KxNotWrittenBy::Multiplexer && kxUnwrittenInModule(row, module))
                listed.insert(row.block ? row.block : "");
        EXPECT_EQ(reported, listed);
    }
}

// The headings and table lines of `in`: of its section "## <section>" (up to the next
// section of that level), or of the whole text when `section` is null.
std::string headingsAndTables(std::istream& in, const char* section)
{
    std::string line, out;
    bool inSection = !section;
    while (std::getline(in, line)) {
        if (section && line.rfind("## ", 0) == 0)
            inSection = line == std::string("## ") + section;
        else if (inSection && (line.rfind("### ", 0) == 0 || line.rfind("|", 0) == 0))
            out += line + "\n";
    }
    return out;
}

// docs/limits.md gives every dialog of the table a section of its own, in the table's order,
// and each section the table's rows of its dialog: the headings and tables of its section
// "Settings dialogs" are those kxUnwrittenMarkdown() prints (the text around them is free).
TEST(UnwrittenTable, TheLimitsPageListsTheTable)
{
    std::ifstream in(std::string(KX_TEST_SOURCE_DIR) + "/docs/limits.md");
    ASSERT_TRUE(in.is_open());
    std::istringstream table(kxUnwrittenMarkdown());
    EXPECT_EQ(headingsAndTables(in, "Settings dialogs"), headingsAndTables(table, nullptr))
        << "docs/limits.md's section \"Settings dialogs\" should give the dialogs these headings and "
           "tables (text between a heading and its table stays):\n"
        << kxUnwrittenMarkdown();
}

} // namespace
