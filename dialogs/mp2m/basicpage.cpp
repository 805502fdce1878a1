/*
 * Builds the tab from its generated form and five section pages that it parents, and calls the
 * video section's initLists once the sections are in place.
 */
#include "basicpage.h"

#include "kxdlg/ibasicpage.h"

const KxSectionLook kMp2mSections{":/dlg_mp2m/icons/down.png", ":/dlg_mp2m/icons/right.png"};

BasicPage::BasicPage(QWidget* parent)
    : KxContainerPage(parent), ui(std::make_unique<Ui::IBasicPage>())
{
    ui->setupUi(this);
    // QT_TRANSLATE_NOOP only marks the titles and leaves them untranslated, so the context name is
    // passed along with them.
    addSections(ui->collectionFrame, kMp2mSections, "BasicPage",
                {{new GeneralOptionPage(this), QT_TRANSLATE_NOOP("BasicPage", "General Options")},
                 {new DelayOptionPage(this), QT_TRANSLATE_NOOP("BasicPage", "Delay Options")},
                 {new PackOptionPage(this), QT_TRANSLATE_NOOP("BasicPage", "Pack Options")},
                 {new VideoOptionPage(this), QT_TRANSLATE_NOOP("BasicPage", "Video Options")},
                 {new MiscPage(this), QT_TRANSLATE_NOOP("BasicPage", "Miscellaneous Options")}});
    videoPage()->initLists();
}

BasicPage::~BasicPage() = default;

#include "moc_basicpage.cpp"
