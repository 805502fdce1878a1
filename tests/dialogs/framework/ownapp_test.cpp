// A host without Qt: no application object exists before or after the runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "kxdlg/dlgapi.h"
#include "kxdlg/localisation.h"
#include "kxdlg/modalrunner.h"
#include "kxprompt.h"

namespace {

struct Set {
    int value = 0;
};

// Both flags are recorded during the run, since the dialog and its application are gone when the
// test checks them.
bool g_hadApplication = false;
bool g_wasActive = false;

class OwnDialog : public QDialog {
public:
    OwnDialog(Set* set, unsigned, QWidget* parent)
        : QDialog(parent)
    {
        // A widget needs a QApplication before it is constructed, so the constructor is the
        // earliest place to see that the runner made one in time.
        g_hadApplication = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        set->value++;
    }
};

} // namespace

TEST(OwnApplication, MadeForEachRunAndDestroyedAfterIt)
{
    kxSetUiLanguageOverride(9);
    // The second round shows that a new application can be made after the first was destroyed, and
    // that both results come through.
    for (int expected : {KX_SHOW_ACCEPTED, KX_SHOW_CLOSED}) {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        Set set;
        KxPrompt::Script script;
        script.setFallback([expected](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                QDialog* d = r.dialog;
                // Taken before exec(), so the runner must have activated the dialog already.
                g_wasActive = QApplication::activeWindow() == d;
                QTimer::singleShot(0, d, [d, expected]() {
                    if (expected == KX_SHOW_ACCEPTED)
                        d->accept();
                    else
                        d->reject();
                });
                a.result = d->exec();
            }
            return a;
        });
        // Hooks left at their defaults must be accepted: nothing to bind or unbind.
        KxRunnerHooks hooks;
        const int result = kxRunSettingsDialog<OwnDialog, Set>(&set, 0, nullptr, hooks);
        EXPECT_EQ(result, expected);
        EXPECT_TRUE(g_hadApplication);
        EXPECT_TRUE(g_wasActive);
        EXPECT_EQ(set.value, 1);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

namespace {
int g_binds = 0;
int g_unbinds = 0;
int bindCount(void*)
{
    ++g_binds;
    return 0;
}
void unbindCount() { ++g_unbinds; }
} // namespace

TEST(OwnApplication, AConsoleApplicationCannotHostTheDialog)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // QCoreApplication keeps a reference to argc, so both variables are declared outside the block
    // and outlive it.
    int argc = 0;
    char* argv[] = {nullptr};
    {
        QCoreApplication console(argc, argv);
        KxPrompt::Script script;
        Set set;
        KxRunnerHooks hooks{&bindCount, &unbindCount, nullptr, nullptr};
        // A QCoreApplication can't show widgets, and a second application object can't exist
        // beside it, so the run is refused. The set's 0 shows that the dialog was not even
        // constructed, and the bind that came first is undone.
        EXPECT_EQ((kxRunSettingsDialog<OwnDialog, Set>(&set, 0, nullptr, hooks)), KX_SHOW_NOT_SHOWN);
        EXPECT_EQ(set.value, 0);
        EXPECT_EQ(g_binds, 1);
        EXPECT_EQ(g_unbinds, 1);
        EXPECT_TRUE(script.records().isEmpty());
        // The host's application object stays in place; only one the runner made itself is
        // destroyed.
        EXPECT_EQ(QCoreApplication::instance(), &console);
    }
}
