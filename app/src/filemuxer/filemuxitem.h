#pragma once
// One stream row of the remux dialog: a check box, the stream's text and its PID.

#include <QWidget>

#include <memory>

namespace Ui {
class FileMuxItemClass;
}

class FileMuxItem : public QWidget {
    Q_OBJECT
public:
    FileMuxItem(const QString& description, int pid, QWidget* parent = nullptr);
    ~FileMuxItem() override;

    bool isOn() const;
    // The PID typed in the row; 0 (the multiplexer's default) when it is no number.
    int pid() const;

private:
    std::unique_ptr<Ui::FileMuxItemClass> ui;
};
