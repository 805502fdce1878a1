#include "vc1pages.h"

#include "bitratepage.h"
#include "kxdlg/ibasicpage.h"
#include "vc1sections.h"
#include "videoformatpage.h"

namespace {
const char kSectionOpenIcon[] = ":/res_vc1/icons/down.png";
const char kSectionClosedIcon[] = ":/res_vc1/icons/right.png";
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
    setupCollection(ui->collectionFrame, QString::fromLatin1(kSectionOpenIcon), QString::fromLatin1(kSectionClosedIcon));
    addSection(m_videoFormat, tr("Video Format"));
    addSection(m_bitrate, tr("Bitrate"));
}

BasicPage::~BasicPage() = default;

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxAdvancedPage(parent, 120)
{
    m_picture = new PictureCodingPage(this);
    m_picture->fillLists();
    m_gop = new GOPStructurePage(this);
    m_gop->fillLists();
    m_motion = new MotionEstimationPage(this);
    m_motion->fillLists();
    setupCollection(collectionFrame(), QString::fromLatin1(kSectionOpenIcon), QString::fromLatin1(kSectionClosedIcon));
    addSection(m_picture, tr("Picture Coding Style"));
    addSection(m_gop, tr("GOP Structure"));
    addSection(m_motion, tr("Motion Estimation"));
}

AdvancedPage::~AdvancedPage() = default;

void AdvancedPage::applyState(const ConfigState& state)
{
    applyComboState(profileList(), state);
    applyComboState(levelList(), state);
    m_gop->applyState(state);
    m_picture->applyState(state);
    m_motion->applyState(state);
}

#include "moc_vc1pages.cpp"
