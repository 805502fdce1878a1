// The dialog entry in a program without a Qt application: it makes its own for the time
// of the dialog and ends with the dialog.

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

#include "kxmj2encsettingsdlg.h"
#include "kxprompt.h"
#include "mj2k_test_helpers.h"
#include "mj2kplugin.h"

using namespace mj2ktest;

namespace {

const char* g_button = nullptr;

void playUser(KXMJ2EncSettingsDlg* d)
{
    QTimer::singleShot(0, d, [d] {
        combo(d, "comboBox_Acceleration")->setCurrentIndex(0);
        button(d, g_button)->click();
    });
}

TEST(Mj2kStandalone, OwnApplicationRunsTheDialogAndGoesAway)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    kxMj2kStandaloneHook = playUser;
    const struct {
        const char* button;
        int result;
        int acceleration;
    } cases[] = {{"pushButton_OK", 0, 0}, {"pushButton_Cancel", 1, 2}};
    for (const auto& c : cases) {
        j2k_v_settings s = validBlock();
        g_button = c.button;
        EXPECT_EQ(showMj2kDialog(&s, 0, 0, 0, nullptr), c.result) << c.button;
        EXPECT_EQ(s.acceleration, c.acceleration) << c.button;
        EXPECT_TRUE(unnamedBytesKept(s));
        EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the entry's application is gone";
    }
    kxMj2kStandaloneHook = nullptr;
}

// The application quits while the dialog is open after an OK its checks refused: the block
// keeps what it had.
TEST(Mj2kStandalone, QuittingAfterARefusedOkWritesNothing)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    kxMj2kStandaloneHook = [](KXMJ2EncSettingsDlg* d) {
        QTimer::singleShot(0, d, [d] {
            KxPrompt::Script script; // answers the error box
            combo(d, "comboBox_Acceleration")->setCurrentIndex(0);
            spin(d, "spinBox_NumLayers")->setValue(2);
            rate(d, 1)->setText("50");
            rate(d, 2)->setText("10");
            button(d, "pushButton_OK")->click();
            EXPECT_EQ(script.records().size(), 1);
            EXPECT_TRUE(d->isVisible());
            QCoreApplication::exit(0); // ends the loop at once, the windows stay
        });
    };
    j2k_v_settings s = validBlock();
    const j2k_v_settings before = s;
    EXPECT_EQ(showMj2kDialog(&s, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    kxMj2kStandaloneHook = nullptr;
}

} // namespace
