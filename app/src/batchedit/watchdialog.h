#pragma once
// The watch-folder window: watches one folder and transcodes each new file with the
// output settings of a task template ("TranscodeTask" dictionary).
//
// This first form carries only what the main window drives: it is made with the folder
// and the template, shown, marked to delete itself when closed, and reports its end with
// imDone(this). Destroying it ends the watching of its folder. GUI thread only.

#include <QDialog>
#include <QString>

#include "kxplugcore/any.h"

class WatchDialog : public QDialog {
    Q_OBJECT

public:
    WatchDialog(const QString& folder, const AnyDict& taskTemplate, QWidget* parent);
    ~WatchDialog() override;

    const QString& folder() const { return m_folder; }
    const AnyDict& taskTemplate() const { return m_template; }

signals:
    // The window finished (it is closing).
    void imDone(WatchDialog* dialog);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_folder;
    AnyDict m_template;
};
