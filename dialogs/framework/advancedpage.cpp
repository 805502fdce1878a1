/*
 * Builds the page with the profile and level combo boxes and ties both to named fields of its
 * container page. The lists are filled through setProfileLevelLists and receive field states
 * through applyComboState; a choice made by the user goes the other way, through the two slots
 * into emitChange.
 */
#include "kxdlg/advancedpage.h"

#include <QComboBox>

#include "ui_iadvancedpage.h"

KxAdvancedPage::KxAdvancedPage(QWidget* parent, int comboMinimumWidth)
    : KxContainerPage(parent), ui(std::make_unique<Ui::IAdvancedPage>())
{
    ui->setupUi(this);
    ui->profileList->setMinimumWidth(comboMinimumWidth);
    ui->levelList->setMinimumWidth(comboMinimumWidth);
    registerControl(ui->profileList, QStringLiteral("Profile"));
    registerControl(ui->levelList, QStringLiteral("Level"));
    // textActivated reports only a user's choice, so filling or setting the lists in code sends no
    // change.
    connect(ui->profileList, &QComboBox::textActivated, this, &KxAdvancedPage::slotChangeProfile);
    connect(ui->levelList, &QComboBox::textActivated, this, &KxAdvancedPage::slotChangeLevel);
}

KxAdvancedPage::~KxAdvancedPage() = default;

void KxAdvancedPage::setProfileLevelLists(const QMap<QString, int>& profiles, const QMap<QString, int>& levels)
{
    ui->profileList->clear();
    // QMap returns its keys sorted, so the items appear by name and not by code.
    ui->profileList->addItems(profiles.keys());
    ui->levelList->clear();
    ui->levelList->addItems(levels.keys());
}

void KxAdvancedPage::applyComboState(QComboBox* combo, const ConfigState& state)
{
    applyControl(combo, state.entry(fieldOf(combo)));
}

QComboBox* KxAdvancedPage::profileList() const { return ui->profileList; }
QComboBox* KxAdvancedPage::levelList() const { return ui->levelList; }
QFrame* KxAdvancedPage::collectionFrame() const { return ui->collectionFrame; }

void KxAdvancedPage::slotChangeProfile(const QString& text) { emitChange(ui->profileList, text); }
void KxAdvancedPage::slotChangeLevel(const QString& text) { emitChange(ui->levelList, text); }
