#pragma once
// The advanced tab shared by the video-encoder dialogs: the profile and level combos
// (form IAdvancedPage) above a tool box of sections that the plug-in's subclass adds.
// The combos hold names only; the dialog turns them back into ids. applyState sets
// profile, then level, then every section in the order they were added.

#include <memory>

#include <QMap>
#include <QString>

#include "kxdlg/containerpage.h"

class QComboBox;

namespace Ui {
class IAdvancedPage;
}

class KxAdvancedPage : public KxContainerPage {
    Q_OBJECT
public:
    // comboMinimumWidth: the least width of the profile and level combos.
    explicit KxAdvancedPage(QWidget* parent = nullptr, int comboMinimumWidth = 120);
    ~KxAdvancedPage() override;

    // Replaces the combos' items with the tables' names in key (text) order.
    void setProfileLevelLists(const QMap<QString, int>& profiles, const QMap<QString, int>& levels);
    // The combo rule: the item equal to the field's text (exact, case-sensitive) or none;
    // enabled = the field's flag; emits nothing.
    void applyComboState(QComboBox* combo, const ConfigState& state);

    QComboBox* profileList() const;
    QComboBox* levelList() const;
    Ui::IAdvancedPage* advancedForm() const { return ui.get(); }

public slots:
    void slotChangeProfile(const QString& text);
    void slotChangeLevel(const QString& text);

protected:
    // The form's frame that takes the tool box.
    QFrame* collectionFrame() const;

private:
    std::unique_ptr<Ui::IAdvancedPage> ui;
};
