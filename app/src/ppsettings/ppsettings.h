#pragma once
// The output page's "Post process." tab: the command line to run after the output file
// has been written ("%o" the output file name, "%i" the input file name). Every change of
// the text is stored at once, trimmed, as the post-process command of the project's
// output; the stored command is shown again when the output streams change. The text is
// neither checked nor expanded here. GUI thread only.

#include <QWidget>

#include <memory>

namespace Ui {
class PpSettingsClass;
}

class PpSettings : public QWidget {
    Q_OBJECT
public:
    explicit PpSettings(QWidget* parent = nullptr);
    ~PpSettings() override;

public slots:
    // Shows the output's command; an output without one leaves the text as it is.
    void onFmtChanged();
    // Stores the edited command.
    void _onEditingFinished();

private:
    std::unique_ptr<Ui::PpSettingsClass> ui;
    bool m_updating = false;
};
