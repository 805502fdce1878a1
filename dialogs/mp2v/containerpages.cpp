#include "containerpages.h"

#include <QComboBox>

#include "bitratepage.h"
#include "gopstructurepage.h"
#include "miscsections.h"
#include "motionestimationpage.h"
#include "picturecodingpage.h"
#include "quantmatrices.h"
#include "ui_advancedpage.h"
#include "kxdlg/ibasicpage.h"
#include "ui_miscpage.h"
#include "videoformatpage.h"

const char* const kMp2vSectionOpenIcon = ":/res_mp2/icons/down.png";
const char* const kMp2vSectionClosedIcon = ":/res_mp2/icons/right.png";

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    m_videoFormat = new VideoFormatPage(this);
    m_bitrate = new BitratePage(this);
    m_videoFormat->fillLists();
    m_bitrate->fillLists();
    setupCollection(ui->collectionFrame, kMp2vSectionOpenIcon, kMp2vSectionClosedIcon);
    addSection(m_videoFormat, tr("Video Format"));
    addSection(m_bitrate, tr("Bitrate"));
}

BasicPage::~BasicPage() = default;

MiscPage::MiscPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IMiscPage>())
{
    ui->setupUi(this);
    m_inputFormat = new InputFormatPage(this);
    m_inputFormat->fillLists();
    m_streamStructure = new StreamStructurePage(this);
    m_streamStructure->fillLists();
    setupCollection(ui->collectionFrame, kMp2vSectionOpenIcon, kMp2vSectionClosedIcon);
    addSection(m_inputFormat, tr("Input Format"));
    addSection(m_streamStructure, tr("Stream Structure"));
}

MiscPage::~MiscPage() = default;

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IAdvancedPage>())
{
    ui->setupUi(this);
    registerControl(ui->profileList, "Profile");
    registerControl(ui->levelList, "Level");

    m_gop = new GOPStructurePage(this);
    m_gop->fillLists();
    m_pictureCoding = new PictureCodingPage(this);
    m_pictureCoding->fillLists();
    m_motion = new MotionEstimationPage(this);
    m_motion->fillLists();
    m_matrices = new MatrixCollection(this);

    setupCollection(ui->collectionFrame, kMp2vSectionOpenIcon, kMp2vSectionClosedIcon);
    connect(ui->profileList, &QComboBox::textActivated, this, &AdvancedPage::slotChangeProfile);
    connect(ui->levelList, &QComboBox::textActivated, this, &AdvancedPage::slotChangeLevel);
    addSection(m_gop, tr("GOP Structure"));
    addSection(m_pictureCoding, tr("Picture Coding Style"));
    addSection(m_motion, tr("Motion Estimation"));
    addSection(m_matrices, tr("Quantization Matrices"));
}

AdvancedPage::~AdvancedPage() = default;

void AdvancedPage::setProfileLevelLists(const QMap<QString, int>& profiles, const QMap<QString, int>& levels)
{
    ui->profileList->clear();
    ui->profileList->addItems(profiles.keys());
    ui->levelList->clear();
    ui->levelList->addItems(levels.keys());
}

void AdvancedPage::slotChangeProfile(const QString& text) { emitChange(ui->profileList, text); }
void AdvancedPage::slotChangeLevel(const QString& text) { emitChange(ui->levelList, text); }

#include "moc_containerpages.cpp"
