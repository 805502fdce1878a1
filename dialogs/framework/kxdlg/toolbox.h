#pragma once
// A vertical stack of collapsible sections in a scroll area: each section has a check
// button (expanded/collapsed picture) and a bold title above it.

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

    QScrollArea* scrollArea() const { return m_scroll; }
    QFrame* innerFrame() const { return m_inner; }
    QGridLayout* grid() const { return m_grid; }

private:
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QFrame* m_inner = nullptr;
    QGridLayout* m_grid = nullptr;
};
