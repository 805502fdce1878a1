// The quantiser-matrix section: editing weights through the table as a user does, the
// check boxes, applied states and paging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include "mp2v_page_helpers.h"
#include "quantmatrices.h"
#include "ui_quantmatpage.h"
#include "../common/kx_qt_warnings.h"

using mp2vtest::Emitted;
using mp2vtest::stateOf;

namespace {

// 64 different weights counting up from start, so a byte that is lost or moved changes the result.
// Entry 19 of ramp(16), for example, is 35.
QByteArray ramp(int start)
{
    QByteArray m;
    for (int i = 0; i < 64; ++i)
        m.append(char(start + i));
    return m;
}

// Pages 0 to 3 are intra, inter, chroma intra and chroma inter. Each test starts with the first
// two switched on and the chroma pair off.
class Matrices : public ::testing::Test {
protected:
    void SetUp() override
    {
        collection.show();
        // Applying can emit on these pages, so this runs before a test creates its Emitted and
        // stays out of the counts.
        collection.applyState(stateOf({{"Use Intra Matrix", true}, {"Intra Matrix", ramp(8)}, {"Use Inter Matrix", true}, {"Inter Matrix", ramp(16)}, {"Use Chroma Intra Matrix", false}, {"Chroma Intra Matrix", ramp(8)}, {"Use Chroma Inter Matrix", false}, {"Chroma Inter Matrix", ramp(16)}}));
    }
    QuantMatPage* page(int i) { return collection.page(i); }

    // Opens the cell's editor, types the value and presses Enter; false when the cell
    // gives no editor.
    bool typeInto(QuantMatPage* p, int row, int column, const char* text)
    {
        // A QStackedWidget shows just its current page, so the cell's page has to come to the
        // front before a user could type into it.
        collection.stack()->setCurrentWidget(p);
        QTableView* view = p->form()->matrixTable;
        const QModelIndex index = p->model()->index(row, column);
        view->setCurrentIndex(index);
        view->edit(index);
        // Qt makes a cell's editor a child of the viewport. Finding none means that the cell
        // refused to be edited.
        auto* editor = view->viewport()->findChild<QSpinBox*>();
        if (!editor)
            return false;
        // Selects the present weight so that the typed digits replace it instead of being added to
        // it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Enter);
        // The delegate commits through a queued call.
        QCoreApplication::sendPostedEvents();
        return true;
    }

    MatrixCollection collection;
};

} // namespace

// MPEG fixes the first intra weight at 8, so the two intra pages lock cell (0, 0) while the inter
// pages leave it open.
TEST_F(Matrices, IntraDcWeightIsNeverEdited)
{
    struct Case {
        int page;
        bool editable;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
        const Qt::ItemFlags flags = page(c.page)->model()->flags(page(c.page)->model()->index(0, 0));
        EXPECT_EQ(flags.testFlag(Qt::ItemIsEditable), c.editable) << c.page;
        // The neighbouring cell is editable on all four pages, so the lock covers one cell only.
        // The flags come from the model and hold even where the table is switched off.
        EXPECT_TRUE(page(c.page)->model()->flags(page(c.page)->model()->index(0, 1)).testFlag(Qt::ItemIsEditable));
    }
    Emitted emitted(&collection);
    {
        // The view itself says that the cell takes no editor.
        kxdlgtest::ExpectedQtWarning refused(QStringLiteral("edit: editing failed"));
        EXPECT_FALSE(typeInto(page(0), 0, 0, "99"));
    }
    EXPECT_EQ(emitted.count(), 0);
}

TEST_F(Matrices, AnEditedWeightSendsTheWholeMatrix)
{
    Emitted emitted(&collection);
    ASSERT_TRUE(typeInto(page(1), 2, 3, "255"));
    QByteArray expected = ramp(16);
    // Row 2, column 3 is entry 2 * 8 + 3 = 19. The weight 255 is stored as the byte 0xFF, which is
    // why weights are read back through uint8_t.
    expected[19] = char(0xFF);
    // Three digits were typed but one state went out: the matrix is sent on commit, not on each
    // key.
    ASSERT_EQ(emitted.count(), 1);
    const ConfigState sent = emitted.at(0);
    // The matrix travels alone, without the field of its check box.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.fieldValue("Inter Matrix").toByteArray(), expected);
    EXPECT_EQ(sent.fieldValue("Inter Matrix").toByteArray().size(), 64);

    // The editor keeps weights within 1 to 255.
    emitted.clear();
    ASSERT_TRUE(typeInto(page(1), 0, 0, "0"));
    ASSERT_TRUE(typeInto(page(1), 0, 1, "999"));
    // How many states these two edits send is left open; the limits apply to whichever are sent.
    for (int i = 0; i < emitted.count(); ++i) {
        const QByteArray m = emitted.at(i).fieldValue("Inter Matrix").toByteArray();
        EXPECT_NE(uint8_t(m[0]), 0);
        EXPECT_LE(uint8_t(m[1]), 255);
    }
    // The intra page sends its DC weight exactly as shown.
    emitted.clear();
    ASSERT_TRUE(typeInto(page(0), 7, 7, "42"));
    ASSERT_EQ(emitted.count(), 1);
    // 8 is the first weight of the ramp(8) from SetUp, and cell (7, 7) is entry 63.
    EXPECT_EQ(uint8_t(emitted.at(0).fieldValue("Intra Matrix").toByteArray()[0]), 8);
    EXPECT_EQ(uint8_t(emitted.at(0).fieldValue("Intra Matrix").toByteArray()[63]), 42);
}

TEST_F(Matrices, CheckBoxesSwitchTablesAndAppliedStatesEmitChanges)
{
    QuantMatPage* inter = page(1);
    ASSERT_TRUE(inter->form()->matrixTable->isEnabled());
    Emitted emitted(&collection);
    inter->form()->matrixCheck->click();
    EXPECT_FALSE(inter->form()->matrixTable->isEnabled());
    EXPECT_EQ(emitted.only(), stateOf({{"Use Inter Matrix", false}}));
    // Switching a matrix off only disables its table; the weights stay for when it is switched on
    // again.
    EXPECT_EQ(inter->matrix(), ramp(16));

    // Applying turns the check box like a click: it emits, once.
    emitted.clear();
    const ConfigState on = stateOf({{"Use Chroma Intra Matrix", true}});
    collection.applyState(on);
    EXPECT_EQ(emitted.only(), on);
    EXPECT_TRUE(page(2)->form()->matrixTable->isEnabled());
    emitted.clear();
    // The box is already ticked, so nothing changes and nothing is emitted. Without this, a page
    // and a dialog that answer each other's states could go round endlessly.
    collection.applyState(on);
    EXPECT_EQ(emitted.count(), 0);

    // The table's own flag decides last.
    collection.applyState(stateOf({{"Use Chroma Intra Matrix", true}, {"Chroma Intra Matrix", ramp(1), false}}));
    // The ticked box alone would enable the table, but the matrix field arrives with enabled set
    // to false and has the last word. Its weights are loaded all the same.
    EXPECT_FALSE(page(2)->form()->matrixTable->isEnabled());
    EXPECT_EQ(page(2)->matrix(), ramp(1));
}

TEST_F(Matrices, MissingFieldsAndShortValuesChangeNothingElse)
{
    Emitted emitted(&collection);
    // This field belongs to another page. A matrix page has to ignore it and keep its boxes,
    // weights and enabled state.
    collection.applyState(stateOf({{"Bitrate Mode", "Constant Bitrate"}}));
    EXPECT_EQ(emitted.count(), 0);
    EXPECT_TRUE(page(0)->form()->matrixCheck->isChecked());
    EXPECT_EQ(page(0)->matrix(), ramp(8));
    EXPECT_TRUE(page(0)->form()->matrixTable->isEnabled());

    // A value shorter than 64 bytes overwrites as many entries as it has; entries 3 to 63 keep
    // their old weights.
    collection.applyState(stateOf({{"Inter Matrix", QByteArray("\x01\x02\x03", 3)}}));
    QByteArray expected = ramp(16);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(page(1)->matrix(), expected);
}

// Going back from page 0 leads to page 3, and forward from page 3 to page 0.
TEST_F(Matrices, PagingWrapsAround)
{
    QStackedWidget* stack = collection.stack();
    EXPECT_EQ(stack->currentWidget(), page(0));
    collection.prevButton()->click();
    EXPECT_EQ(stack->currentWidget(), page(3));
    collection.nextButton()->click();
    EXPECT_EQ(stack->currentWidget(), page(0));
    collection.nextButton()->click();
    EXPECT_EQ(stack->currentWidget(), page(1));
    EXPECT_EQ(page(3)->form()->matrixCheck->text(), "Use Chroma Inter Matrix");
    EXPECT_FALSE(collection.prevButton()->icon().isNull());
}
