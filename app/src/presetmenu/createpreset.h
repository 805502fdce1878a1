#pragma once
// The "Create new preset" dialog: the user names a new user preset and describes it.
// While the name is edited it is compared with the caller's lists: a reserved name (one
// the new preset may not take) turns red and disables OK; a user preset's name (one it
// would overwrite) turns dark yellow and keeps OK enabled. Only edits are checked, never
// the proposed name, which the dialog opens with selected in the focused name box, so that
// typing replaces it. The dialog only collects the texts; exec() gives 1 for OK.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class CreatePreset;
}

class CreatePreset : public QDialog {
    Q_OBJECT

public:
    // The lists may be null; they belong to the caller and outlive the dialog.
    CreatePreset(const QString& name, const QString& description, const QStringList* reservedNames,
                 const QStringList* userNames, QWidget* parent = nullptr);
    ~CreatePreset() override;

    // The name as typed (not trimmed).
    QString name() const;
    // The description as plain text.
    QString description() const;

private slots:
    void _onPresetName(const QString& text);

private:
    std::unique_ptr<Ui::CreatePreset> ui;
    const QStringList* m_reservedNames = nullptr;
    const QStringList* m_userNames = nullptr;
};
