#include "basicpage.h"

#include "kxdlg/ibasicpage.h"
#include "mpegaudiopage.h"

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    m_page = new MPEGAudioPage(this);
    setupCollection(ui->collectionFrame, QStringLiteral(":/dlg_mpa/icons/down.png"),
                    QStringLiteral(":/dlg_mpa/icons/right.png"));
    addSection(m_page, tr("Audio Format"));
}

BasicPage::~BasicPage() = default;

#include "moc_basicpage.cpp"
