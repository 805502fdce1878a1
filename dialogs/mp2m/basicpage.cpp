#include "basicpage.h"

#include "kxdlg/ibasicpage.h"
#include "optionpages.h"

const char* const kMp2mSectionOpenIcon = ":/dlg_mp2m/icons/down.png";
const char* const kMp2mSectionClosedIcon = ":/dlg_mp2m/icons/right.png";

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    m_general = new GeneralOptionPage(this);
    m_delay = new DelayOptionPage(this);
    m_pack = new PackOptionPage(this);
    m_video = new VideoOptionPage(this);
    m_misc = new MiscPage(this);
    m_video->initLists();
    setupCollection(ui->collectionFrame, kMp2mSectionOpenIcon, kMp2mSectionClosedIcon);
    addSection(m_general, tr("General Options"));
    addSection(m_delay, tr("Delay Options"));
    addSection(m_pack, tr("Pack Options"));
    addSection(m_video, tr("Video Options"));
    addSection(m_misc, tr("Miscellaneous Options"));
}

BasicPage::~BasicPage() = default;

#include "moc_basicpage.cpp"
