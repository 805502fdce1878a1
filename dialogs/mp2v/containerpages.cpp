/*
 * Builds the miscellaneous and advanced tabs by setting up each form and then placing the sections
 * in its collection frame. The advanced page also registers two combos of its own as state fields
 * and has their entries supplied from outside.
 */
#include "containerpages.h"

#include <QComboBox>

#include "ui_advancedpage.h"
#include "ui_miscpage.h"

// The extern declaration in the header gives this constant external linkage, which lets it serve
// as a template argument of BasicPage.
const KxSectionLook kMp2vSections{":/res_mp2/icons/down.png", ":/res_mp2/icons/right.png"};

MiscPage::MiscPage(QWidget* parent)
    : KxContainerPage(parent), ui(std::make_unique<Ui::IMiscPage>())
{
    ui->setupUi(this);
    addSections(ui->collectionFrame, kMp2vSections, "MiscPage",
                {{new InputFormatPage(this), QT_TRANSLATE_NOOP("MiscPage", "Input Format")},
                 {new StreamStructurePage(this), QT_TRANSLATE_NOOP("MiscPage", "Stream Structure")}});
}

MiscPage::~MiscPage() = default;

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxContainerPage(parent), ui(std::make_unique<Ui::IAdvancedPage>())
{
    // setupUi has to come first, as it creates the combos and the frame used below.
    ui->setupUi(this);
    addControl(ui->profileList, QStringLiteral("Profile"));
    addControl(ui->levelList, QStringLiteral("Level"));
    addSections(ui->collectionFrame, kMp2vSections, "AdvancedPage",
                {{new GOPStructurePage(this), QT_TRANSLATE_NOOP("AdvancedPage", "GOP Structure")},
                 {new PictureCodingPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Picture Coding Style")},
                 {new MotionEstimationPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Motion Estimation")},
                 {new MatrixCollection(this), QT_TRANSLATE_NOOP("AdvancedPage", "Quantization Matrices")}});
}

AdvancedPage::~AdvancedPage() = default;

// Clearing first keeps a repeated call from doubling the entries. Only names are stored, in key
// order, so a row index is not a profile or level code.
void AdvancedPage::setProfileLevelLists(const QMap<QString, int>& profiles, const QMap<QString, int>& levels)
{
    ui->profileList->clear();
    ui->profileList->addItems(profiles.keys());
    ui->levelList->clear();
    ui->levelList->addItems(levels.keys());
}
