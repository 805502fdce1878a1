// The filter panel base: what a new panel reports, binding to a stream, the slots that
// reach a subclass, and a panel whose engine module is missing.

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterwidget/filterwidget.h"
#include "filterwidget/panelfilter.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "project/inputfile.h"

namespace {

// A panel that keeps the base's operations but the name, and records the calls of the two
// slot operations.
class BarePanel : public FilterWidget {
public:
    using FilterWidget::FilterWidget;
    const char* filterName() override { return "bare"; }
    // Both overrides only note the call, so a test can read from the list which calls arrived and
    // in what order.
    void setFilterOn(bool on) override { calls.push_back(on ? "on" : "off"); }
    void codecChanged() override { calls.push_back("codecChanged"); }
    std::vector<std::string> calls;
};

// A panel over an engine filter module, as the fixed panels are made.
class ModulePanel : public FilterWidget {
public:
    // The filter gets the panel itself as well as the module name; when the module cannot be
    // found, the panel ends up disabled, as the last test checks.
    explicit ModulePanel(const char* module) : filter(module, this) {}
    const char* filterName() override { return filter.name(); }
    bool isFilterOn() override { return filter.isOn(); }
    void store(AnyDict& state) override { filter.store(state); }
    KxCodec* codec() override { return filter.get(); }
    PanelFilter filter;
};

// Two video streams (and one audio stream between them in the file).
std::string twoVideoStreams()
{
    // The maps put the streams in the order video, audio, video. The second video stream is
    // therefore number 2 in the file but number 1 among the video streams. The different picture
    // sizes tell the two apart.
    return kxfix::make("two-video.mkv", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=0.4", "-f", "lavfi", "-i",
                                         "sine=d=0.4", "-f", "lavfi", "-i", "testsrc2=s=32x24:r=25:d=0.4", "-map",
                                         "0", "-map", "1", "-map", "2", "-c:v", "ffv1", "-c:a", "pcm_s16le"});
}

} // namespace

TEST(FilterWidget, ANewPanelIsOffUnboundAndWithoutState)
{
    BarePanel panel;
    EXPECT_FALSE(panel.isFilterOn());
    EXPECT_EQ(panel.displayName(), QStringLiteral("Set me"));
    EXPECT_EQ(panel.codec(), nullptr);
    EXPECT_TRUE(panel.isBuiltin());
    AnyDict state;
    panel.store(state);
    EXPECT_EQ(state.size(), 0);
    EXPECT_EQ(panel.decodePipe(), nullptr);
    // -1 stands for no stream, since 0 is a valid index.
    EXPECT_EQ(panel.streamIndex(), -1);
    EXPECT_EQ(panel.boundStream(), nullptr);
    QWidget parent;
    BarePanel child(&parent);
    EXPECT_EQ(child.parentWidget(), &parent);
    EXPECT_EQ(child.windowType(), Qt::Widget) << "no window flags of its own";
    EXPECT_FALSE(child.isWindow());
    // BarePanel has no meta-object of its own, so metaObject() gives that of FilterWidget, and the
    // superclass seen here is the base of FilterWidget.
    EXPECT_STREQ(panel.metaObject()->superClass()->className(), "QWidget");
}

TEST(FilterWidget, BindingToTheSecondVideoStreamSendsNothing)
{
    const std::string file = twoVideoStreams();
    ASSERT_FALSE(file.empty());
    InputFile input(KxDecFactory::decodePipe(Any(file)));
    ASSERT_NE(input.decodePipe(), nullptr);
    ASSERT_EQ(input.nrStreams(KX_STREAM_VIDEO), 2);
    InputStream* second = input.stream(KX_STREAM_VIDEO, 1);
    ASSERT_NE(second, nullptr);

    ModulePanel panel("brightness");
    ASSERT_NE(panel.codec(), nullptr);
    // The log takes down parameter writes to the filter, so an empty log shows that binding left
    // the filter's parameters alone.
    KxCodec::ParamLog writes;
    panel.codec()->setParamLog(&writes);
    // The spies are set up before the binding so that a signal sent during it would be counted.
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged),
        params(&panel, &FilterWidget::filterParamsChanged);
    panel.setInputStream(second);
    EXPECT_EQ(panel.boundStream(), second);
    EXPECT_EQ(panel.decodePipe(), input.decodePipe());
    // The index counts within the stream's own kind, so it is 1 here although the audio stream
    // makes this the file's stream 2.
    EXPECT_EQ(panel.streamIndex(), 1);
    EXPECT_EQ(on.count() + changed.count() + params.count(), 0);
    EXPECT_TRUE(writes.empty());
    // The log is destroyed before the panel, being declared later, so the filter must let go of
    // its pointer first.
    panel.codec()->setParamLog(nullptr);
}

TEST(FilterWidget, TheBaseSlotsReachTheSubclass)
{
    BarePanel panel;
    // Calling by name goes through the meta-object of the base, and the virtual call then lands in
    // the override.
    ASSERT_TRUE(QMetaObject::invokeMethod(&panel, "setFilterOn", Q_ARG(bool, true)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&panel, "codecChanged"));
    // A connection by signature reaches the override as well.
    BarePanel sender;
    // A slot may take fewer arguments than the signal, so both filterOn arguments are dropped.
    // This gives the second "codecChanged" in the list below.
    QObject::connect(&sender, SIGNAL(filterOn(FilterWidget*, bool)), &panel, SLOT(codecChanged()));
    emit sender.filterOn(&sender, false);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"on", "codecChanged", "codecChanged"}));

    // Signals and slots in their order.
    const QMetaObject& mo = FilterWidget::staticMetaObject;
    std::vector<std::string> own;
    // Starting at methodOffset() leaves out what QWidget and QObject declare. The list is compared
    // in order, so adding, renaming or moving a signal or slot fails here.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        own.push_back(mo.method(i).methodSignature().toStdString());
    EXPECT_EQ(own, (std::vector<std::string>{"filterOn(FilterWidget*,bool)", "filterChanged(FilterWidget*)",
                                             "filterParamsChanged(FilterWidget*,AnyDict)", "setFilterOn(bool)",
                                             "codecChanged()"}));
}

TEST(FilterWidget, AnEngineFilterStartsOffAndGoesWithThePanel)
{
    auto panel = std::make_unique<ModulePanel>("flipper");
    ASSERT_NE(panel->codec(), nullptr);
    EXPECT_STREQ(panel->filterName(), "flipper");
    EXPECT_EQ(panel->codec()->getParam("_on"), Any(0));
    EXPECT_FALSE(panel->isFilterOn());
    // The state is kept in the filter's "_on" parameter as an int, so the stored dictionary below
    // holds 1 and not a bool.
    panel->filter.setOn(true);
    EXPECT_TRUE(panel->isFilterOn());
    AnyDict state;
    panel->store(state);
    EXPECT_EQ(state.get("name"), Any("flipper"));
    EXPECT_EQ(state.get("_on"), Any(1));
    EXPECT_TRUE(panel->isEnabled());
}

TEST(FilterWidget, APanelWhoseModuleIsMissingKeepsNoFilter)
{
    ModulePanel panel("no-such-filter-module");
    EXPECT_EQ(panel.codec(), nullptr);
    EXPECT_STREQ(panel.filterName(), "N/A");
    EXPECT_FALSE(panel.isFilterOn());
    // Without a filter each operation has a harmless answer: switching on has no effect, set()
    // gives -1 and get() gives an invalid value.
    panel.filter.setOn(true);
    EXPECT_FALSE(panel.isFilterOn());
    EXPECT_EQ(panel.filter.set("xpos", Any(3)), -1);
    EXPECT_FALSE(panel.filter.get("_on").isValid());
    AnyDict state;
    panel.store(state);
    EXPECT_EQ(state.size(), 0) << "no state: a holder leaves the panel out";
    EXPECT_FALSE(panel.isEnabled()) << "its controls are disabled";
}
