/*
 * Runs the settings dialog runner inside a Qt widget application and checks what it binds, shows,
 * returns and cleans up. A run calls the bind hook, creates the dialog over a suitable parent,
 * executes it through the prompt layer, then unbinds and deletes it. The tests stand on both sides
 * of that path: hooks and dialog count their calls in globals, while a prompt script either
 * records requests or answers them with a real modal loop. The fixture resets the shared counters
 * and settings around each test and checks that no dialog is left alive.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/localisation.h"
#include "kxdlg/modalrunner.h"
#include "kxdlg/qwinwidget.h"
#include "kxprompt.h"

namespace {

struct TestParamSet {
    int value = 0;
};

int g_binds = 0;
int g_unbinds = 0;
int g_bindResult = 0;
// Dialogs alive now, raised by the constructor and lowered by the destructor. SetUp does not reset
// it, so a leaked dialog also fails the tests that follow.
int g_live = 0;

// The constructor takes set, flags and parent in the order the runner passes them. The fixed size
// of 200 by 100 matters to the placement test.
class TestDialog : public QDialog {
public:
    TestDialog(TestParamSet* set, unsigned flags, QWidget* parent)
        : QDialog(parent), set(set), flags(flags)
    {
        ++g_live;
        resize(200, 100);
        setWindowTitle("Test Encoder Settings");
        last = this;
    }
    ~TestDialog() override { --g_live; }
    void accept() override
    {
        set->value = 77; // a dialog writes the set only when accepted
        QDialog::accept();
    }
    TestParamSet* set;
    unsigned flags;
    // Stays set after the runner has deleted the dialog, so afterwards it may be compared but not
    // dereferenced.
    static inline TestDialog* last = nullptr;
};

// Zero means the libraries are bound, anything else that a required one is missing. Failed
// attempts are counted too.
int bindOk(void*)
{
    ++g_binds;
    return g_bindResult;
}
void unbind() { ++g_unbinds; }

const KxRunnerHooks kHooks{&bindOk, &unbind, "kxdlgtest_tr_", "kxdlgtest_lang"};

int run(TestParamSet* set, unsigned flags, void* arg)
{
    return kxRunSettingsDialog<TestDialog, TestParamSet>(set, flags, arg, kHooks);
}

// With KX_DLG_HOST_APPLICATION the runner's argument must be the running application object
// itself.
void* app() { return QCoreApplication::instance(); }

// Answers the runner's exec with a real modal run, ended by `end` once it is up.
class RealRun {
public:
    // The script's fallback keeps a pointer to this object, so it must stay in place until the run
    // is over.
    explicit RealRun(std::function<void(QDialog*)> end)
    {
        m_script.setFallback([end, this](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            // Message boxes and other requests get a default answer; only a dialog is really
            // executed.
            if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
                return a;
            QDialog* d = r.dialog;
            parent = d->parentWidget();
            // For an ordinary parent widget the cast gives null and nativeHost stays 0.
            if (auto* w = dynamic_cast<QWinWidget*>(parent))
                nativeHost = w->parentWindow();
            // Read before exec, so it shows what the runner itself made active and not what the
            // modal loop activated.
            activeBefore = QApplication::activeWindow();
            title = r.title;
            // exec() blocks, so the ending is queued beforehand and runs from the dialog's own
            // loop. The position is read there too, once the dialog is up and before it closes.
            // With d as context the timer is dropped if the dialog dies first.
            QTimer::singleShot(0, d, [d, end, this]() {
                pos = d->pos();
                end(d);
            });
            a.result = d->exec();
            return a;
        });
    }
    QWidget* parent = nullptr; // compared only: it may be gone after the run
    WId nativeHost = 0;
    QWidget* activeBefore = nullptr;
    QString title;
    QPoint pos;

private:
    KxPrompt::Script m_script;
};

class Runner : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_binds = g_unbinds = g_bindResult = 0;
        kxSetUiLanguageOverride(9);
    }
    void TearDown() override
    {
        kxSetUiLanguageOverride(-1);
        // One test installs a query that knows only its own window handle; it must not stay in
        // force for others.
        kxSetNativeRectQuery(nullptr);
        EXPECT_EQ(g_live, 0) << "the runner deletes its dialog";
    }
};

} // namespace

TEST_F(Runner, NotShownCases)
{
    KxPrompt::Script script;
    TestParamSet set;
    // No parameter set: nothing bound.
    EXPECT_EQ(run(nullptr, KX_DLG_HOST_APPLICATION, app()), KX_SHOW_NOT_SHOWN);
    EXPECT_EQ(g_binds, 0);
    // A required library missing.
    g_bindResult = 1;
    EXPECT_EQ(run(&set, KX_DLG_HOST_APPLICATION, app()), KX_SHOW_NOT_SHOWN);
    EXPECT_EQ(g_binds, 1);
    g_bindResult = 0;
    // Host application flag without the application, or with something else.
    int notAnApplication = 0;
    // Both a null pointer and a pointer to something else must be refused. Binding has already
    // happened by then, so this exit has to unbind as well.
    for (void* arg : {static_cast<void*>(nullptr), static_cast<void*>(&notAnApplication)}) {
        g_binds = g_unbinds = 0;
        EXPECT_EQ(run(&set, KX_DLG_HOST_APPLICATION, arg), KX_SHOW_NOT_SHOWN);
        EXPECT_EQ(g_binds, 1);
        EXPECT_EQ(g_unbinds, 1) << "the library is not left bound";
    }
    // A missing library also stays silent here, because kHooks has no bindFailure; the next test
    // adds one and gets a message.
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(set.value, 0);
}

TEST_F(Runner, MissingRequiredLibraryIsExplained)
{
    KxPrompt::Script script;
    // The title is global and appears on the message box, so the test empties it again at the end.
    kxSetMessageTitle("Corvanta Test Encoder");
    g_bindResult = 1;
    // Works on a copy, as kHooks is shared by the other tests.
    KxRunnerHooks hooks = kHooks;
    hooks.bindFailure = []() { return QStringLiteral("The encoder library is not available; tried: libkx_enc_test.so"); };
    TestParamSet set;
    EXPECT_EQ((kxRunSettingsDialog<TestDialog, TestParamSet>(&set, KX_DLG_HOST_APPLICATION, app(), hooks)),
              KX_SHOW_NOT_SHOWN);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, "Corvanta Test Encoder");
    EXPECT_TRUE(script.records()[0].text.contains("libkx_enc_test.so"));
    EXPECT_EQ(g_live, 0);
    kxSetMessageTitle(QString());
}

TEST_F(Runner, ResultOfTheModalRun)
{
    struct Case {
        const char* name;
        std::function<void(QDialog*)> end;
        int expected;
    };
    // Only accept() gives KX_SHOW_ACCEPTED. The close button and Escape end in the same result as
    // cancel, so the caller can't tell these three apart.
    const Case cases[] = {
        {"ok", [](QDialog* d) { d->accept(); }, KX_SHOW_ACCEPTED},
        {"cancel", [](QDialog* d) { d->reject(); }, KX_SHOW_CLOSED},
        {"close button", [](QDialog* d) { d->close(); }, KX_SHOW_CLOSED},
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, KX_SHOW_CLOSED},
    };
    for (const Case& c : cases) {
        g_binds = g_unbinds = 0;
        TestParamSet set;
        RealRun real(c.end);
        const unsigned flags = KX_DLG_HOST_APPLICATION | KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS;
        EXPECT_EQ(run(&set, flags, app()), c.expected) << c.name;
        // The set changes only through accept(): 77 after ok, and the initial 0 after every other
        // ending.
        EXPECT_EQ(set.value, c.expected == KX_SHOW_ACCEPTED ? 77 : 0) << c.name;
        EXPECT_EQ(g_binds, 1) << c.name;
        EXPECT_EQ(g_unbinds, 1) << c.name;
        EXPECT_EQ(real.title, "Test Encoder Settings") << c.name;
        EXPECT_EQ(g_live, 0) << c.name;
    }
}

TEST_F(Runner, DialogGetsFlagsAndTheActiveWindowAsParent)
{
    QMainWindow host;
    host.show();
    host.activateWindow();
    QApplication::setActiveWindow(&host);
    // The runner takes its parent from the active window, so the run must not start before the
    // host is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    TestParamSet set;
    unsigned seenFlags = 0;
    RealRun real([&](QDialog* d) {
        // The flags are copied out during the run, because the dialog is deleted by the time run()
        // returns.
        seenFlags = static_cast<TestDialog*>(d)->flags;
        d->accept();
    });
    const unsigned flags = KX_DLG_HOST_APPLICATION | KX_DLG_TAB_ADVANCED | KX_DLG_LOCK_TYPE;
    EXPECT_EQ(run(&set, flags, app()), KX_SHOW_ACCEPTED);
    EXPECT_EQ(real.parent, &host);
    EXPECT_EQ(seenFlags, flags);
}

TEST_F(Runner, WithoutActiveWindowTheDialogBecomesIt)
{
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    TestParamSet set;
    RealRun real([](QDialog* d) { d->reject(); });
    EXPECT_EQ(run(&set, KX_DLG_HOST_APPLICATION, app()), KX_SHOW_CLOSED);
    EXPECT_EQ(real.parent, nullptr);
    // The runner must activate the dialog itself before executing it. TestDialog::last points to a
    // deleted object here, so only the addresses are compared.
    EXPECT_EQ(real.activeBefore, TestDialog::last);
}

TEST_F(Runner, RepeatedRunsLeaveTheApplicationUsable)
{
    // The host's application must survive many runs; every run ends its own loop only.
    for (int i = 0; i < 3; ++i) {
        TestParamSet set;
        RealRun real([](QDialog* d) { d->accept(); });
        EXPECT_EQ(run(&set, KX_DLG_HOST_APPLICATION, app()), KX_SHOW_ACCEPTED);
    }
    // The runs tied the application's end to its last window, once however many runs.
    QObject* a = QCoreApplication::instance();
    // disconnect() returns true only if such a connection existed. It also removes it, so the
    // application is left without it.
    EXPECT_TRUE(QObject::disconnect(a, SIGNAL(lastWindowClosed()), a, SLOT(quit())));
    EXPECT_FALSE(QObject::disconnect(a, SIGNAL(lastWindowClosed()), a, SLOT(quit())));
    // The application is still usable: a timer still fires in a fresh loop.
    bool fired = false;
    QTimer::singleShot(0, [&]() { fired = true; });
    // qWaitFor processes events until the timer has fired and returns false if it times out, so an
    // event loop that no longer works fails the test instead of hanging it.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return fired; }));
}

TEST(RunnerPlacement, CentredAndKeptInsideTheDesktop)
{
    const QRect desktop(0, 0, 1920, 1080);
    const QSize dlg(400, 300);
    struct Case {
        const char* name;
        int l, t, r, b;
        QPoint expected;
    };
    // The dialog is centred on the window's rectangle, then pushed back inside the desktop. The
    // first case has its centre at (500, 400), less half of 400 by 300, giving (300, 250). Near
    // the right edge the centre 1800 gives x = 1600, held at 1920 - 400 = 1520. Below the bottom,
    // y = 950 is held at 1080 - 300 = 780.
    const Case cases[] = {
        {"centred", 100, 100, 900, 700, QPoint(300, 250)},
        {"near the right edge", 1700, 100, 1900, 500, QPoint(1520, 150)},
        {"negative coordinates", -500, -400, -100, -100, QPoint(0, 0)},
        {"below the bottom", 100, 1000, 300, 1200, QPoint(0, 780)},
        {"odd sizes truncate", 0, 0, 401, 301, QPoint(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxPlaceOverNativeWindow(c.l, c.t, c.r, c.b, dlg, desktop), c.expected) << c.name;
    // Pins the rounding for negative coordinates: half of -3 becomes -1, toward zero, and half of
    // a one-pixel dialog is 0. The desktop starts at -10, so no clamping hides the result.
    EXPECT_EQ(kxPlaceOverNativeWindow(-3, -3, 0, 0, QSize(1, 1), QRect(-10, -10, 100, 100)), QPoint(-1, -1));
}

TEST_F(Runner, NativeHostWindowParentsAndPlacesTheDialog)
{
    // Inside a process that already runs a widget application, that application serves.
    kxSetNativeRectQuery([](WId w, int* l, int* t, int* r, int* b) {
        if (w != 0x1234)
            return false;
        *l = 10;
        *t = 20;
        *r = 410;
        *b = 320;
        return true;
    });
    TestParamSet set;
    RealRun real([](QDialog* d) { d->accept(); });
    // Without the host application flag the argument is a native window handle. The query gives a
    // rectangle with its centre at (210, 170); less half of 200 by 100, the dialog lands at (110,
    // 120).
    EXPECT_EQ(run(&set, 0, reinterpret_cast<void*>(0x1234)), KX_SHOW_ACCEPTED);
    EXPECT_NE(real.parent, nullptr);
    EXPECT_EQ(real.nativeHost, WId(0x1234));
    EXPECT_EQ(real.pos, QPoint(110, 120));
    EXPECT_NE(QCoreApplication::instance(), nullptr);
}
