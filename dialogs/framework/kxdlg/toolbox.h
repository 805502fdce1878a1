#pragma once
// A vertical stack of collapsible sections in a scroll area: each section has a check
// button (expanded/collapsed picture) and a bold title above it. The box is never narrower
// than its widest section (and the scroll bar beside it): the sections scroll up and down,
// never sideways, so no field is cut off at the side.

#include <QFrame>

class QGridLayout;
class QScrollArea;
class QVBoxLayout;

class ToolBox : public QFrame {
public:
    explicit ToolBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Adds a section in the grid's next row: a checked, checkable tool button (iconOn
    // when checked, iconOff when not) and the title in bold, with the page below across
    // both columns. The button shows and hides the page; a section starts expanded.
    void addItem(QWidget* page, const QString& title, const QString& iconOn,
                 const QString& iconOff);

    // At least as wide as the sections and the vertical scroll bar.
    QSize minimumSizeHint() const override;

    QScrollArea* scrollArea() const { return m_scroll; }
    QFrame* innerFrame() const { return m_inner; }
    QGridLayout* grid() const { return m_grid; }

protected:
    // A section that grows (a row shown) makes the box ask its layout for room again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QFrame* m_inner = nullptr;
    QGridLayout* m_grid = nullptr;
};
