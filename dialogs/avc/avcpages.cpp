#include "avcpages.h"

#include "advancedsections.h"
#include "bitratepage.h"
#include "kxdlg/ibasicpage.h"
#include "videoformatpage.h"

const char* const kAvcSectionOpenIcon = ":/res_avc/icons/down.png";
const char* const kAvcSectionClosedIcon = ":/res_avc/icons/right.png";

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    m_videoFormat = new VideoFormatPage(this);
    m_bitrate = new BitratePage(this);
    m_videoFormat->fillLists();
    m_bitrate->fillModeList();
    setupCollection(ui->collectionFrame, kAvcSectionOpenIcon, kAvcSectionClosedIcon);
    addSection(m_videoFormat, tr("Video Format"));
    addSection(m_bitrate, tr("Bitrate"));
}

BasicPage::~BasicPage() = default;

void BasicPage::addFrameRateItem(const QString& text)
{
    m_videoFormat->addFrameRateItem(text);
}

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxAdvancedPage(parent, 120)
{
    m_gop = new GOPStructurePage(this);
    m_motion = new MotionEstimationPage(this);
    m_motion->fillLists();
    m_rd = new RateDistortionPage(this);
    m_misc = new MiscPage(this);
    m_misc->fillLists();
    setupCollection(collectionFrame(), kAvcSectionOpenIcon, kAvcSectionClosedIcon);
    addSection(m_gop, tr("GOP Structure"));
    addSection(m_motion, tr("Motion Estimation"));
    addSection(m_rd, tr("Rate Distortion"));
    addSection(m_misc, tr("Miscellaneous"));
}

AdvancedPage::~AdvancedPage() = default;

#include "moc_avcpages.cpp"
