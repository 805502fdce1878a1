// The table-built section on a form of its own: what a user's change sends, what a state
// sets and enables, and a table naming a control the form lacks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include "kxdlg/formpage.h"
#include "kxdlg/keepaspect.h"

namespace {

// What uic would make of a small video section: object names are what the table uses.
struct SectionForm {
    QSpinBox* widthSpin;
    QSpinBox* heightSpin;
    QCheckBox* keepCheck;
    // The choice made here is not sent as a field of its own: its table row has no field name, and
    // it takes effect only through the width and height it couples.
    QComboBox* ratioList;
    QComboBox* modeList;
    QSpinBox* targetSpin;
    QSpinBox* maxSpin;
    QLabel* quantLabel;
    QSpinBox* quantSpin;
    QSlider* strengthSlider;
    QLabel* strengthLabel;
    QRadioButton* bytesRadio;
    QRadioButton* bitsRadio;
    QComboBox* pulldownList;
    QCheckBox* unusedCheck;

    // Widget and object name are created together because the table finds a control by its name
    // string; the struct member of the same spelling only gives the tests direct access.
    template <class W>
    W* make(QWidget* page, const char* name)
    {
        auto* w = new W(page);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    void setupUi(QWidget* page)
    {
        widthSpin = make<QSpinBox>(page, "widthSpin");
        heightSpin = make<QSpinBox>(page, "heightSpin");
        // A QSpinBox stops at 99 by default and would clamp a width such as 720. The upper bound
        // of 4096 also matters to the aspect test, where a computed width runs into it.
        for (QSpinBox* s : {widthSpin, heightSpin})
            s->setRange(16, 4096);
        keepCheck = make<QCheckBox>(page, "keepCheck");
        ratioList = make<QComboBox>(page, "ratioList");
        modeList = make<QComboBox>(page, "modeList");
        targetSpin = make<QSpinBox>(page, "targetSpin");
        maxSpin = make<QSpinBox>(page, "maxSpin");
        // Rates such as 5000 need the wider range, since the default maximum of 99 would cut them
        // short without any error.
        for (QSpinBox* s : {targetSpin, maxSpin})
            s->setRange(0, 100000);
        quantLabel = make<QLabel>(page, "quantLabel");
        quantSpin = make<QSpinBox>(page, "quantSpin");
        strengthSlider = make<QSlider>(page, "strengthSlider");
        // The range has to reach below zero, because a QSlider starts at 0 by default and the
        // state's Strength of -3 would be clamped.
        strengthSlider->setRange(-10, 10);
        strengthLabel = make<QLabel>(page, "strengthLabel");
        bytesRadio = make<QRadioButton>(page, "bytesRadio");
        bitsRadio = make<QRadioButton>(page, "bitsRadio");
        pulldownList = make<QComboBox>(page, "pulldownList");
        // This item has to disappear when the page fills its lists; if the table's items were
        // appended to it, the list would count three entries instead of two.
        pulldownList->addItem(QStringLiteral("left from the form"));
        unusedCheck = make<QCheckBox>(page, "unusedCheck");
    }
};

// Mode values in an order other than the list's, as the plug-ins have them.
const KxChoice kSectionModes[] = {{2, "Constant Bitrate"}, {0, "Constant Quantizer"}, {1, "Variable Bitrate"}};
// The null pointer ends the list and makes no item, so this gives two entries.
const char* const kPulldowns[] = {"Off", "2:3", nullptr};

using FormSection = KxFormPageOf<SectionForm>;

// Returns the state carried by emission i, the signal's first argument. The index must be below
// spy.count(), so callers assert the count first.
ConfigState sent(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<ConfigState>();
}

// Builds a state from name and value pairs. The enabled flag applies to all of them alike, so a
// state with both locked and free fields can't be made with one call.
ConfigState stateWith(std::initializer_list<std::pair<const char*, QVariant>> fields, bool enabled = true)
{
    ConfigState s;
    for (const auto& f : fields)
        s.insert(QString::fromLatin1(f.first), f.second, enabled);
    return s;
}

} // namespace

// Each row ties an object name to the state field it reads and sends, with the choices for a list.
// In modeRows, bit n of a mask stands for mode value n, not for the position in the list: 0x6 has
// bits 1 and 2 set and shows the rates for both bitrate modes, while 0x1 shows the quantizer for
// value 0. A new mode needs its bit in every row that should appear with it.
KX_FORM_TABLE(SectionForm) = KxPageTable("FormSection", {
                                                            {"widthSpin", "Width"},
                                                            {"heightSpin", "Height"},
                                                            {"ratioList", nullptr, kKxAspectRatios},
                                                            {"modeList", "Mode", kSectionModes},
                                                            {"targetSpin", "Target"},
                                                            {"maxSpin", "Max"},
                                                            {"quantSpin", "Quantizer"},
                                                            {"strengthSlider", "Strength"},
                                                            kxGroupRow("bytesRadio bitsRadio", "Units"),
                                                            {"pulldownList", "Pulldown", kxItemList(kPulldowns)},
                                                        })
                                 .keepAspect("keepCheck", "ratioList", "widthSpin", "heightSpin", true)
                                 .ratePair("targetSpin", "maxSpin")
                                 .modeRows("Mode", kSectionModes, false, {{"targetSpin maxSpin", 0x6}, {"quantLabel quantSpin", 0x1}})
                                 .valueLabels({{"strengthSlider", "strengthLabel"}})
                                 .alwaysOff("pulldownList")
                                 .hidden("unusedCheck");

TEST(FormPage, RowsSendTheirFieldsAndStatesSetThemSilently)
{
    FormSection page;
    // The lists hold the table's items only after this call, so it comes before any look at their
    // contents and before a state picks an entry by its text.
    page.fillLists();
    SectionForm* ui = page.form();
    EXPECT_TRUE(ui->unusedCheck->isHidden());
    ASSERT_EQ(ui->modeList->count(), 3);
    // Items keep the table's order and are not sorted by value: Constant Quantizer has value 0 but
    // stands second.
    EXPECT_EQ(ui->modeList->itemText(1), "Constant Quantizer");
    EXPECT_EQ(ui->ratioList->count(), 4);
    ASSERT_EQ(ui->pulldownList->count(), 2) << "the form's own item is replaced";
    EXPECT_EQ(ui->pulldownList->itemText(1), "2:3");

    // The spy is attached before the state is applied, so a control that echoed the state back as
    // a user change would show up in the count.
    QSignalSpy spy(&page, &KxConfigPage::stateChanged);
    // A group row's value is the position of the checked button in its name list, so Units 1
    // checks bitsRadio, the second name.
    page.applyState(stateWith({{"Width", 720}, {"Quantizer", 7}, {"Units", 1}, {"Strength", -3}}));
    EXPECT_EQ(ui->widthSpin->value(), 720);
    EXPECT_TRUE(ui->bitsRadio->isChecked());
    EXPECT_EQ(ui->strengthLabel->text(), "-3");
    EXPECT_EQ(spy.count(), 0);

    ui->quantSpin->setValue(9);
    // Checking this button also unchecks bitsRadio, yet one click must send one state and not one
    // for each button that toggled.
    ui->bytesRadio->click();
    // Qt emits textActivated for a user's choice but not when code sets the current item, so the
    // test raises the signal itself. The text it carries becomes the value sent.
    emit ui->modeList->textActivated(QStringLiteral("Variable Bitrate"));
    ui->strengthSlider->setValue(0);
    ASSERT_EQ(spy.count(), 4);
    // Each sent state holds just the field that changed, not a snapshot of the page.
    EXPECT_EQ(sent(spy, 0), stateWith({{"Quantizer", 9}}));
    EXPECT_EQ(sent(spy, 1), stateWith({{"Units", 0}}));
    EXPECT_EQ(sent(spy, 2), stateWith({{"Mode", QStringLiteral("Variable Bitrate")}}));
    EXPECT_EQ(sent(spy, 3), stateWith({{"Strength", 0}}));
    EXPECT_EQ(ui->strengthLabel->text(), "-3") << "the label follows states, not the user";
}

TEST(FormPage, ModeRowsLocksAndTheKeepAspectBoxAfterAState)
{
    FormSection page;
    page.fillLists();
    SectionForm* ui = page.form();
    EXPECT_FALSE(ui->ratioList->isEnabled()) << "the ratio follows the unchecked box";
    // Expected visibility for each mode text. The last entry differs from a real mode only in
    // case, which shows that the match is exact and that an unknown mode hides the rows of both
    // groups.
    const struct {
        const char* mode;
        bool rates, quantizer;
    } cases[] = {
        {"Constant Bitrate", true, false},   // value 2
        {"Variable Bitrate", true, false},   // value 1
        {"Constant Quantizer", false, true}, // value 0
        {"constant bitrate", false, false},  // no mode: every row away
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Pulldown travels with every mode so the list has a value to show while the table keeps
        // it disabled, even though the state marks the field as enabled.
        page.applyState(stateWith({{"Mode", QString::fromLatin1(c.mode)}, {"Pulldown", QStringLiteral("2:3")}}));
        // The page itself is not shown, so isVisible() would be false for all its children;
        // isHidden() tells whether the control itself was hidden.
        EXPECT_EQ(!ui->targetSpin->isHidden(), c.rates);
        EXPECT_EQ(!ui->maxSpin->isHidden(), c.rates);
        EXPECT_EQ(!ui->quantSpin->isHidden(), c.quantizer);
        EXPECT_EQ(!ui->quantLabel->isHidden(), c.quantizer);
        EXPECT_EQ(ui->pulldownList->currentText(), "2:3");
        EXPECT_FALSE(ui->pulldownList->isEnabled()) << "shown, never chosen";
    }

    // Locked width and height also lock the box that couples them; the next state, with both
    // fields enabled, releases it.
    page.applyState(stateWith({{"Width", 720}, {"Height", 576}}, false));
    EXPECT_FALSE(ui->keepCheck->isEnabled());
    page.applyState(stateWith({{"Width", 720}, {"Height", 576}}));
    EXPECT_TRUE(ui->keepCheck->isEnabled());
    ui->keepCheck->setChecked(true);
    EXPECT_TRUE(ui->ratioList->isEnabled());
    // The check mark belongs to the form and is in no state, so applying another state must leave
    // both the box and the ratio list as the user set them.
    page.applyState(stateWith({{"Width", 720}, {"Height", 576}}));
    EXPECT_TRUE(ui->ratioList->isEnabled()) << "still checked";
}

TEST(FormPage, CoupledFieldsLeaveWithTheChange)
{
    FormSection page;
    page.fillLists();
    SectionForm* ui = page.form();
    page.applyState(stateWith({{"Width", 720}, {"Height", 576}, {"Target", 5000}, {"Max", 6000}}));
    QSignalSpy spy(&page, &KxConfigPage::stateChanged);

    // The box is still unchecked here, so the width leaves alone.
    ui->widthSpin->setValue(704);
    // Neither checking the box nor picking the ratio sends a state: the expected list goes
    // straight from 704 to 1920.
    ui->keepCheck->setChecked(true);
    ui->ratioList->setCurrentText(QStringLiteral("16:9"));
    // With 16:9 held, the height follows as 1920 * 9 / 16 = 1080, and both fields leave in one
    // state rather than two.
    ui->widthSpin->setValue(1920);
    // The clamped width does not feed back into the height: 4000 stays although 4096 wide would
    // call for 2304, so the ratio gives way to the range.
    ui->heightSpin->setValue(4000); // 7111 wide: held at the box's maximum
    // The pair keeps target at or below max, and the field just edited wins. Target 7000 passes
    // max 6000 and raises it; max 3000 then pulls target down to 3000; target 2000 fits below 3000
    // and leaves alone.
    ui->targetSpin->setValue(7000);
    ui->maxSpin->setValue(3000);
    ui->targetSpin->setValue(2000);
    const ConfigState expected[] = {
        stateWith({{"Width", 704}}),
        stateWith({{"Width", 1920}, {"Height", 1080}}),
        stateWith({{"Height", 4000}, {"Width", 4096}}),
        stateWith({{"Target", 7000}, {"Max", 7000}}),
        stateWith({{"Max", 3000}, {"Target", 3000}}),
        stateWith({{"Target", 2000}}),
    };
    // Asserting the count first keeps both indexes below in range, and also catches a coupled
    // control sending a second state of its own.
    ASSERT_EQ(spy.count(), int(std::size(expected)));
    for (int i = 0; i < spy.count(); ++i)
        EXPECT_EQ(sent(spy, i), expected[i]) << i;
    EXPECT_EQ(ui->heightSpin->value(), 4000);
    EXPECT_EQ(ui->widthSpin->value(), 4096);
    EXPECT_EQ(ui->maxSpin->value(), 3000);
}

namespace {

// The warnings Qt logs while it lives.
class FormPageWarnings {
public:
    // qInstallMessageHandler returns the handler it replaces, which the destructor puts back so
    // later tests log as before.
    FormPageWarnings() { m_previous = qInstallMessageHandler(&FormPageWarnings::collect); }
    ~FormPageWarnings() { qInstallMessageHandler(m_previous); }
    // The handler is a plain function pointer without an object, so the lines live in a static.
    // They outlast the instance, which is why a test clears them before use.
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    // Messages of other types are dropped while this handler is installed, not passed on to the
    // previous one.
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            lines() << text;
    }
    QtMessageHandler m_previous = nullptr;
};

// A form with one control, paired with a table that names two.
struct MissingForm {
    QSpinBox* valueSpin;
    void setupUi(QWidget* page)
    {
        valueSpin = new QSpinBox(page);
        valueSpin->setObjectName(QStringLiteral("valueSpin"));
    }
};

} // namespace

KX_FORM_TABLE(MissingForm) = KxPageTable("MissingSection", {
                                                               {"valueSpin", "Value"},
                                                               {"renamedSpin", "Renamed"},
                                                           });

TEST(FormPage, AControlTheFormLacksIsPassedOverWithAWarning)
{
    // The collector has to exist before the page, because the warning is logged while the page is
    // being constructed.
    FormPageWarnings warnings;
    FormPageWarnings::lines().clear();
    KxFormPageOf<MissingForm> page;
    EXPECT_EQ(FormPageWarnings::lines(), QStringList{"MissingSection: the form has no object \"renamedSpin\""});
    QSignalSpy spy(&page, &KxConfigPage::stateChanged);
    // The state still carries the field without a control; it must be ignored without stopping
    // Value from being set.
    page.applyState(stateWith({{"Value", 5}, {"Renamed", 6}}));
    EXPECT_EQ(page.form()->valueSpin->value(), 5);
    page.form()->valueSpin->setValue(8);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(sent(spy, 0), stateWith({{"Value", 8}}));
    // The row that was passed over leaves no entry behind, not even a null one, so code walking
    // the controls needs no check for it.
    EXPECT_EQ(page.controls().size(), 1);
}
