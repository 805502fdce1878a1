#pragma once
// The log window: the engine's user log as rich text, one paragraph per entry, coloured by
// level. It polls the log buffer on a timer. While hidden it reports whether the log holds
// errors or warnings the user has not seen (for the status bar's icon); showing it clears
// that report.
//
// Also the program-wide way of putting a line of text into the main window's status bar.

#include <QDialog>
#include <QString>

#include <memory>

class QTimer;

namespace Ui {
class LogClass;
}

class Log : public QDialog {
    Q_OBJECT

public:
    // Status values of statusChanged.
    enum Status { StatusNone = 0,
                  StatusErrors = 2,
                  StatusWarnings = 4 };

    explicit Log(QWidget* parent);
    ~Log() override;

    // Period of the refresh timer, in milliseconds.
    static constexpr int RefreshInterval = 750;

    // The status last computed (0, 2 or 4).
    int status() const { return m_status; }

    // The markup of one log entry (level as in the engine's user log, text as UTF-8).
    static QString entryHtml(int level, const QString& text);

signals:
    // 0 nothing to report, 2 the log holds errors, 4 warnings (and no errors).
    void statusChanged(int status);

public slots:
    // One refresh: recomputes the status and, when the buffer changed, rebuilds the text.
    void onUpdate();
    // Empties the engine log and refreshes.
    void onClear();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<Ui::LogClass> ui;
    QTimer* m_timer = nullptr;
    // The buffer's write counter at the last rebuild; -1 forces the next refresh to rebuild.
    int m_lastCounter = -1;
    int m_status = StatusNone;
};

// Shows text in the main window's status bar until the next message replaces it.
// Asserts when there is no main window or it has no status bar.
void showStatusMessage(const QString& text);
