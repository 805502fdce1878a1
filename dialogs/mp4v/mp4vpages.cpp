#include "mp4vpages.h"

#include "advancedsections.h"
#include "bitratepage.h"
#include "kxdlg/ibasicpage.h"
#include "videoformatpage.h"

namespace {
const char kSectionOpenIcon[] = ":/res_mp4/icons/down.png";
const char kSectionClosedIcon[] = ":/res_mp4/icons/right.png";
constexpr int kComboMinimumWidth = 160;
} // namespace

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    m_videoFormat = new VideoFormatPage(this);
    m_bitrate = new BitratePage(this);
    m_videoFormat->fillLists();
    m_bitrate->fillModeList();
    setupCollection(ui->collectionFrame, kSectionOpenIcon, kSectionClosedIcon);
    addSection(m_videoFormat, tr("Video Format"));
    addSection(m_bitrate, tr("Bitrate"));
}

BasicPage::~BasicPage() = default;

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxAdvancedPage(parent, kComboMinimumWidth)
{
    m_gop = new GOPStructurePage(this);
    m_gop->fillLists();
    m_pictureCoding = new PictureCodingPage(this);
    m_pictureCoding->fillLists();
    m_motion = new MotionEstimationPage(this);
    m_motion->fillLists();
    setupCollection(collectionFrame(), kSectionOpenIcon, kSectionClosedIcon);
    addSection(m_gop, tr("GOP Structure"));
    addSection(m_pictureCoding, tr("Picture Coding Style"));
    addSection(m_motion, tr("Motion Estimation"));
}

AdvancedPage::~AdvancedPage() = default;

#include "moc_mp4vpages.cpp"
