#include "basicpage.h"

#include "kxdlg/ibasicpage.h"
#include "pcmaudiopage.h"

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent)
    , ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    m_page = new PCMAudioPage(this);
    m_page->fillLists();
    setupCollection(ui->collectionFrame, QStringLiteral(":/dlg_pcm/icons/down.png"),
                    QStringLiteral(":/dlg_pcm/icons/right.png"));
    addSection(m_page, tr("Audio Format"));
}

BasicPage::~BasicPage() = default;

#include "moc_basicpage.cpp"
