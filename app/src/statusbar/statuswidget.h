#pragma once
// The status bar's content: a small icon button that lights up while the engine log holds
// errors or warnings the user has not seen, and one line of message text.

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class StatusWidget;
}

class StatusWidget : public QWidget {
    Q_OBJECT

public:
    // Made without a parent: the status bar adopts it.
    StatusWidget();
    ~StatusWidget() override;

    const Ui::StatusWidget& form() const { return *ui; }

    // Tool tips of the lit icon.
    static const char* const ErrorToolTip;
    static const char* const WarningToolTip;

public slots:
    void setText(const QString& text);
    // 0 hides the icon, 2 shows the error icon, 4 the warning icon; other values change
    // nothing.
    void setStatus(int status);

private:
    std::unique_ptr<Ui::StatusWidget> ui;
};
