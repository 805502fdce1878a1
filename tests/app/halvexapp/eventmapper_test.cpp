// The signal hub: the global keys, subscriptions by signature text, delivery order, and
// the signals' signatures as subscribers name them.

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "eventmapper.h"

namespace {

// The hub connects by signature text, so the slots must be in a meta-object. As the class is
// declared in a source file, the moc output has to be included at the end of that file.
class Receiver : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    InputStream* lastStream = nullptr;
    bool lastFlag = false;
    QString lastText;
    AnyDict lastDict;

public slots:
    // The object name goes into the entry so that the calls of several receivers can be told
    // apart.
    void onOutputStreamsChanged() { calls << objectName() + ":outputStreamsChanged"; }
    void onInputStreamChecked(InputStream* s, bool on)
    {
        lastStream = s;
        lastFlag = on;
        calls << "inputStreamChecked";
    }
    void onPreset(QString name) { lastText = name; }
    void onParams(InputStream* s, AnyDict d)
    {
        lastStream = s;
        lastDict = d;
    }

signals:
    // Serves as the target of a connection, to show that a signal can be passed on as another
    // signal.
    void relayed();
};

TEST(EventMapper, GlobalKeys)
{
    EventMapper hub;
    QSignalSpy batch(&hub, &EventMapper::toggleBatchWindow);
    QSignalSpy log(&hub, &EventMapper::toggleLogWindow);
    QSignalSpy arrange(&hub, &EventMapper::arrangeWindows);
    struct Case {
        int key;
        bool handled;
        int batch, log, arrange;
    };
    // The counts are running totals, so the rows depend on their order: the F3 row still expects
    // the batch count of 1 left by F2, and the last row raises it to 2. A row put in between
    // changes the numbers of those after it.
    const Case cases[] = {
        {Qt::Key_F2, true, 1, 0, 0},
        {Qt::Key_F3, true, 1, 1, 0},
        {Qt::Key_F7, true, 1, 1, 1},
        {Qt::Key_F1, false, 1, 1, 1},
        {Qt::Key_F4, false, 1, 1, 1},
        {Qt::Key_F8, false, 1, 1, 1},
        {Qt::Key_Escape, false, 1, 1, 1},
        {Qt::Key_A, false, 1, 1, 1},
        {0, false, 1, 1, 1},
        {Qt::Key_F2, true, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(hub.handleGlobalKey(c.key), c.handled);
        EXPECT_EQ(batch.count(), c.batch);
        EXPECT_EQ(log.count(), c.log);
        EXPECT_EQ(arrange.count(), c.arrange);
    }
}

TEST(EventMapper, NoParentAndNoSubscribersIsHarmless)
{
    EventMapper hub;
    EXPECT_EQ(hub.parent(), nullptr);
    // Emitting without a connection does nothing, so the hub can be used before anyone has
    // subscribed.
    emit hub.outputStreamsChanged();
    emit hub.aboutToRemoveInputFile(nullptr);
    emit hub.transcodePostProcess("cmd");
}

TEST(EventMapper, ConnectToDeliversInSubscriptionOrder)
{
    EventMapper hub;
    Receiver a, b, relay;
    a.setObjectName("a");
    b.setObjectName("b");
    // The SIGNAL and SLOT macros put a "2" or a "1" in front of the signature. The plain texts
    // below spell out the same form, so both ways of writing reach the same signal.
    EXPECT_TRUE(hub.connectTo(SIGNAL(outputStreamsChanged()), &b, SLOT(onOutputStreamsChanged())));
    EXPECT_TRUE(hub.connectTo("2outputStreamsChanged()", &a, "1onOutputStreamsChanged()"));
    // A signal can be relayed to another signal.
    EXPECT_TRUE(hub.connectTo("2outputStreamsChanged()", &relay, "2relayed()"));
    QSignalSpy relayed(&relay, &Receiver::relayed);
    emit hub.outputStreamsChanged();
    EXPECT_EQ(b.calls + a.calls, (QStringList{"b:outputStreamsChanged", "a:outputStreamsChanged"}));
    EXPECT_EQ(relayed.count(), 1);
    // Unknown signals or slots are refused.
    EXPECT_FALSE(hub.connectTo("2noSuchSignal()", &a, "1onOutputStreamsChanged()"));
    // Either half of the pair can cause the refusal, and the caller learns of it from the returned
    // false.
    EXPECT_FALSE(hub.connectTo("2outputStreamsChanged()", &a, "1noSuchSlot()"));
}

TEST(EventMapper, PointerAndValueArgumentsReachTheReceiver)
{
    EventMapper hub;
    Receiver r;
    ASSERT_TRUE(hub.connectTo("2inputStreamChecked(InputStream*,bool)", &r,
                              "1onInputStreamChecked(InputStream*,bool)"));
    ASSERT_TRUE(hub.connectTo("2changeOutputPreset(QString)", &r, "1onPreset(QString)"));
    ASSERT_TRUE(hub.connectTo("2streamFilterParamsChanged(InputStream*,AnyDict)", &r,
                              "1onParams(InputStream*,AnyDict)"));
    int dummy = 0;
    // The hub only hands the pointer on and the receiver only compares it, so any distinct address
    // will do. It must not be dereferenced, as there is no InputStream behind it.
    auto* stream = reinterpret_cast<InputStream*>(&dummy);
    emit hub.inputStreamChecked(stream, true);
    EXPECT_EQ(r.lastStream, stream);
    EXPECT_TRUE(r.lastFlag);
    emit hub.changeOutputPreset("DVD PAL");
    EXPECT_EQ(r.lastText, "DVD PAL");
    // The receiver still holds the pointer from the first signal, so finding null afterwards shows
    // that the null argument was delivered too.
    emit hub.streamFilterParamsChanged(nullptr, AnyDict{{"gain", Any(3)}});
    EXPECT_EQ(r.lastStream, nullptr);
    EXPECT_EQ(r.lastDict.get("gain"), Any(3));
}

TEST(EventMapper, SignalsInDeclarationOrder)
{
    // These texts are what subscribers pass to connectTo() behind the "2". A changed argument type
    // or name would make their connections fail at run time and not when compiling.
    const char* expected[] = {
        "inputStreamChecked(InputStream*,bool)",
        "aboutToRemoveInputFile(InputFile*)",
        "inputFileRemoved()",
        "outputStreamsChanged()",
        "outputStreamInputsChanged(const OutputStreamList*)",
        "outputStreamSelected(OutputStream*)",
        "outputStreamChecked(OutputStream*,bool)",
        "outputFormatChanged(OutputStream*)",
        "streamFiltersChanged(InputStream*,void*)",
        "streamFilterParamsChanged(InputStream*,AnyDict)",
        "inOutPointsChanged(InputStream*,void*)",
        "inputStreamChanged(InputStream*,int,void*)",
        "aboutToLoadProject()",
        "projectLoaded()",
        "addOutputStream(InputStream*)",
        "addOutputStreamsFromFile(InputFile*)",
        "cropViewToggled(bool)",
        "toggleLogWindow()",
        "toggleBatchWindow()",
        "arrangeWindows()",
        "windowToggled(QWidget*,bool)",
        "changeOutputPreset(QString)",
        "outputPresetChanged()",
        "userPresetsChanged()",
        "transcodePostProcess(QString)",
        "exportOutputSettings(bool,OutputStream*)",
    };
    const QMetaObject& mo = EventMapper::staticMetaObject;
    QStringList signalsFound;
    // The loop starts behind the methods inherited from QObject, so that just the hub's own are
    // listed.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        // The hub declares no slots. A method of another kind, such as an invokable one, would
        // pass this check and be left out of the list.
        EXPECT_NE(m.methodType(), QMetaMethod::Slot) << m.methodSignature().constData();
        if (m.methodType() == QMetaMethod::Signal)
            signalsFound << QString::fromLatin1(m.methodSignature());
    }
    QStringList want;
    for (const char* s : expected)
        want << s;
    // The whole list is compared, so a new signal needs a line in the table above at the place
    // where it is declared.
    EXPECT_EQ(signalsFound, want);
}

} // namespace

#include "eventmapper_test.moc"
