// The dynamics panel on the engine's "dynamics" filter: what its dialog shows, what it
// writes into the filter (names, kinds, order) after Ok and after Cancel, and how the
// settings record follows a restored filter.

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterholder2/dynamicsdialog.h"
#include "filterholder2/dynamicswidget.h"
#include "kx_filter_fixtures.h"
#include "kxprompt.h"
#include "ui_dynamicsdialog.h"
#include "ui_dynamicswidget.h"

namespace {

using Writes = KxCodec::ParamLog;
using kxfix::ParamRecorder;

// The parameters in the order the panel writes them, and the spin box of each value.
struct Param {
    const char* name;
    const char* box; // null for a stage's switch
    double fresh;    // what a new panel offers
};
const Param kParams[] = {
    {"limiterActive", nullptr, 0},
    {"limiterLevel", "spinLimiterThreshold", -5},
    {"limiterAttack", "spinLimiterAttack", 1},
    {"limiterRelease", "spinLimiterRelease", 1000},
    {"compressorActive", nullptr, 0},
    {"compressorLevel", "spinCompressorThreshold", -10},
    {"compressorRatio", "spinCompressorRatio", 3},
    {"compressorAttack", "spinCompressorAttack", 1},
    {"compressorRelease", "spinCompressorRelease", 1000},
    {"expanderActive", nullptr, 0},
    {"expanderLevel", "spinExpanderThreshold", -20},
    {"expanderRatio", "spinExpanderRatio", 3},
    {"expanderAttack", "spinExpanderAttack", 1},
    {"expanderRelease", "spinExpanderRelease", 1000},
    {"noisegateActive", nullptr, 0},
    {"noisegateLevel", "spinNoisegateThreshold", -35},
    {"noisegateAttack", "spinNoisegateAttack", 1},
    {"noisegateRelease", "spinNoisegateRelease", 1000},
};

// The four switches by parameter name.
const std::pair<const char*, const char*> kSwitches[] = {
    {"limiterActive", "checkUseLimiter"},
    {"compressorActive", "checkUseCompressor"},
    {"expanderActive", "checkUseExpander"},
    {"noisegateActive", "checkUseNoisegate"},
};

QSpinBox* spin(QDialog* d, const char* name) { return d->findChild<QSpinBox*>(QLatin1String(name)); }
QCheckBox* check(QDialog* d, const char* name) { return d->findChild<QCheckBox*>(QLatin1String(name)); }

// The writes of a whole record: switches as int32, everything else as double.
Writes recordWrites(const std::function<double(const Param&)>& valueOf)
{
    Writes w;
    for (const Param& p : kParams) {
        const double v = valueOf(p);
        w.emplace_back(p.name, p.box ? Any(v) : Any(static_cast<int>(v)));
    }
    return w;
}

// What the dialog shows, by parameter name, in the kinds the panel writes.
Writes shown(QDialog* d)
{
    Writes w;
    for (const Param& p : kParams) {
        if (p.box) {
            w.emplace_back(p.name, Any(static_cast<double>(spin(d, p.box)->value())));
            continue;
        }
        for (const auto& [param, box] : kSwitches)
            if (std::string(param) == p.name)
                w.emplace_back(p.name, Any(check(d, box)->isChecked() ? 1 : 0));
    }
    return w;
}

// Answers the panel's dialog: records what it shows, lets `edit` act on it, then gives
// `result` (1 Ok, 0 Cancel).
class DialogAnswer {
public:
    explicit DialogAnswer(int result, std::function<void(QDialog*)> edit = {})
    {
        script.setFallback([this, result, edit](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                seen = shown(r.dialog);
                title = r.dialog->windowTitle();
                if (edit)
                    edit(r.dialog);
                a.result = result;
            }
            return a;
        });
    }
    KxPrompt::Script script;
    Writes seen;
    QString title;
};

const Writes kFresh = recordWrites([](const Param& p) { return p.fresh; });

} // namespace

TEST(DynamicsPanel, ANewPanelIsOffAndLeavesTheFilterAlone)
{
    DynamicsWidget panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.displayName(), QStringLiteral("Dynamics Processing"));
    EXPECT_STREQ(panel.filterName(), "dynamics");
    EXPECT_FALSE(panel.isBuiltin());
    EXPECT_FALSE(panel.isFilterOn());
    EXPECT_EQ(panel.codec()->getParam("_on"), Any(0));
    EXPECT_EQ(panel.form().buttonAdvanced->text(), QStringLiteral("Settings"));
    QSignalSpy changed(&panel, &FilterWidget::filterChanged), on(&panel, &FilterWidget::filterOn);
    ParamRecorder rec(panel);
    panel.setFilterOn(true);
    EXPECT_EQ(rec.writes, (Writes{{"_on", Any(1)}}));
    EXPECT_TRUE(panel.isFilterOn());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(on.count(), 0);
}

// Ok takes the dialog's whole numbers, Cancel the record as it was; either way the filter
// gets all eighteen parameters in order and one filterChanged follows.
TEST(DynamicsPanel, ClosingTheDialogWritesTheWholeRecord)
{
    const auto edit = [](QDialog* d) {
        check(d, "checkUseLimiter")->setChecked(true);
        check(d, "checkUseExpander")->setChecked(true);
        spin(d, "spinLimiterThreshold")->setValue(-12);
        spin(d, "spinCompressorRatio")->setValue(7);
        spin(d, "spinCompressorAttack")->setValue(25000);
        spin(d, "spinExpanderThreshold")->setValue(-44);
        spin(d, "spinNoisegateRelease")->setValue(4321);
    };
    Writes edited = kFresh;
    for (auto& [name, value] : edited) {
        if (name == "limiterActive" || name == "expanderActive")
            value = Any(1);
        const struct {
            const char* n;
            double v;
        } set[] = {{"limiterLevel", -12}, {"compressorRatio", 7}, {"compressorAttack", 25000}, {"expanderLevel", -44}, {"noisegateRelease", 4321}};
        for (const auto& s : set)
            if (name == s.n)
                value = Any(s.v);
    }
    const struct {
        int result;
        const Writes& written;
    } cases[] = {{1, edited}, {0, kFresh}};
    for (const auto& c : cases) {
        DynamicsWidget panel;
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        ParamRecorder rec(panel);
        {
            DialogAnswer answer(c.result, edit);
            QTest::mouseClick(panel.form().buttonAdvanced, Qt::LeftButton);
            ASSERT_EQ(answer.script.records().size(), 1);
            EXPECT_EQ(answer.script.records().at(0).kind, KxPrompt::Kind::Dialog);
            EXPECT_EQ(answer.title, QStringLiteral("Dynamics Processing Dialog"));
            EXPECT_EQ(answer.seen, kFresh) << "a new panel offers the defaults, every stage off";
        }
        EXPECT_EQ(rec.writes, c.written) << c.result;
        EXPECT_EQ(changed.count(), 1);
        AnyDict state;
        panel.store(state);
        for (const auto& [name, value] : c.written)
            EXPECT_EQ(state.get(name), value) << name;
        // The record keeps what the dialog closed with: opening again shows it.
        DialogAnswer again(0);
        panel.configure();
        EXPECT_EQ(again.seen, c.written);
    }
}

// A restored filter is what the dialog shows next, and Cancel keeps it in the filter.
TEST(DynamicsPanel, TheDialogFollowsARestoredFilter)
{
    DynamicsWidget panel;
    AnyDict restored = kxfix::filterState("dynamics", {{"_on", Any(1)}, {"limiterActive", Any(1)}, {"limiterLevel", Any(-12.0)}, {"compressorRatio", Any(7.0)}, {"noisegateAttack", Any(350.0)}});
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    panel.restore(restored);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(panel.isFilterOn());
    Writes expected = recordWrites([&](const Param& p) { return restored.get(p.name).asDouble(); });
    {
        DialogAnswer answer(0);
        panel.configure();
        EXPECT_EQ(answer.seen, expected);
    }
    AnyDict after;
    panel.store(after);
    EXPECT_EQ(after, restored) << "Cancel leaves the restored chain as it was";
    EXPECT_EQ(changed.count(), 2);

    // A second restore replaces the record again, also after the dialog has written it.
    restored.set("limiterLevel", Any(-30.0));
    restored.set("limiterActive", Any(0));
    panel.restore(restored);
    expected = recordWrites([&](const Param& p) { return restored.get(p.name).asDouble(); });
    DialogAnswer answer(0);
    panel.configure();
    EXPECT_EQ(answer.seen, expected);
    panel.store(after);
    EXPECT_EQ(after, restored);
}

// The dialog shows each value truncated toward zero within its spin box's range; values
// that fit no int (or are no number) neither crash nor wrap.
TEST(DynamicsDialogTest, ValuesAreTruncatedAndKeptInRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int shown;  // in "spinLimiterThreshold" (-50..0)
        int attack; // in "spinCompressorAttack" (1..100000)
    } cases[] = {
        {-12.9f, -12, 1},
        {-0.5f, 0, 1},
        {-70.0f, -50, 1},
        {2.7f, 0, 2},
        {99999.9f, 0, 99999},
        {1e30f, 0, 100000},
        {-1e30f, -50, 1},
        {std::nanf(""), -50, 1},
        {inf, 0, 100000},
        {-inf, -50, 1},
    };
    for (const auto& c : cases) {
        DynamicsSettings s;
        s.limiterLevel = c.value;
        s.compressorAttack = c.value;
        DynamicsDialog d;
        d.setSettings(s);
        EXPECT_EQ(d.form().spinLimiterThreshold->value(), c.shown) << c.value;
        EXPECT_EQ(d.form().spinCompressorAttack->value(), c.attack) << c.value;
        DynamicsSettings back;
        d.getSettings(back);
        EXPECT_EQ(back.limiterLevel, static_cast<float>(c.shown));
        EXPECT_EQ(back.compressorAttack, static_cast<float>(c.attack));
    }
}

// The record takes numbers of either kind from a state and leaves what is missing or no
// number.
TEST(DynamicsDialogTest, TheRecordLoadsOnlyNumbers)
{
    DynamicsSettings s;
    AnyDict params{{"limiterActive", Any(1)}, {"limiterLevel", Any(-7)}, {"compressorRatio", Any("9")}, {"expanderAttack", Any(12.5)}, {"noisegateActive", Any()}};
    s.load(params);
    EXPECT_TRUE(s.limiterActive);
    EXPECT_EQ(s.limiterLevel, -7.0f);
    EXPECT_EQ(s.compressorRatio, 3.0f);
    EXPECT_EQ(s.expanderAttack, 12.5f);
    EXPECT_FALSE(s.noisegateActive);
    const AnyDict written = s.toParams();
    ASSERT_EQ(written.size(), 18);
    EXPECT_EQ(written.get("limiterActive"), Any(1));
    EXPECT_EQ(written.get("limiterLevel"), Any(-7.0));
    EXPECT_EQ(written.get("noisegateActive"), Any(0));
}
