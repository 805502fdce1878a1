#pragma once
// The output streams box of the output settings page: the output streams tree, a status
// line under it (drag feedback) and a column of tool buttons: "+V", "+A" (shown after a
// double click in the tree, when temporary drag slots are off), "+P" (add a program) and
// "-" (remove the current row). The output page calls updateView after every change of
// the output format and reaches the tree through the box.

#include <QFrame>

#include <memory>

class OutputTree;
class QButtonGroup;

namespace Ui {
class OutputStreamsBox;
}

class OutputStreamsBox : public QFrame {
    Q_OBJECT

public:
    explicit OutputStreamsBox(QWidget* parent = nullptr);
    ~OutputStreamsBox() override;

    OutputTree* tree() const;
    QButtonGroup* buttons() const { return _buttons; }
    Ui::OutputStreamsBox* form() const { return ui.get(); }

public slots:
    void updateView();
    void enableStreamButtons(bool on);
    void markSources(bool on);
    void _onButton(int id);
    void _onOutputStreamsChanged();

private:
    std::unique_ptr<Ui::OutputStreamsBox> ui;
    QButtonGroup* _buttons = nullptr;
};
