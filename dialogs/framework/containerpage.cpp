/*
 * Hosts several config pages as titled items of one tool box. addSections runs the whole setup: it
 * fills the lists of form pages, builds the tool box, then adds the pages. From then on applyState
 * hands one state to the container and to its sections in the order they were added.
 */
#include "kxdlg/containerpage.h"

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QVBoxLayout>

#include "kxdlg/formpage.h"
#include "kxdlg/toolbox.h"
#include "kxdlg/ibasicpage.h"

KxContainerPage::KxContainerPage(QWidget* parent)
    : KxConfigPage(parent)
{
}

void KxContainerPage::setupCollection(QFrame* collectionFrame, const QString& iconOn,
                                      const QString& iconOff)
{
    m_iconOn = iconOn;
    m_iconOff = iconOff;
    m_toolBox = new ToolBox(this);
    auto* layout = new QVBoxLayout(collectionFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolBox);
    QFont bold = m_toolBox->font();
    bold.setWeight(QFont::Bold);
    m_toolBox->setFont(bold);
}

void KxContainerPage::addSection(KxConfigPage* section, const QString& title)
{
    // Needs setupCollection first: without a tool box, as with a null section, nothing is added.
    if (!section || !m_toolBox)
        return;
    m_toolBox->addItem(section, title, m_iconOn, m_iconOff);
    // The tool box font is bold for its headings and child widgets inherit it, so the section is
    // set back to normal weight.
    QFont normal = section->font();
    normal.setWeight(QFont::Normal);
    section->setFont(normal);
    m_sections.append(section);
    relay(section);
}

void KxContainerPage::addSections(QFrame* collectionFrame, const KxSectionLook& look, const char* context,
                                  std::initializer_list<std::pair<KxConfigPage*, const char*>> sections)
{
    for (const auto& s : sections) {
        // Pages of another type give a null cast and are passed over.
        if (auto* page = qobject_cast<KxFormPage*>(s.first))
            page->fillLists();
    }
    setupCollection(collectionFrame, QString::fromLatin1(look.iconOn), QString::fromLatin1(look.iconOff));
    for (const auto& s : sections)
        addSection(s.first, QCoreApplication::translate(context, s.second));
}

void KxContainerPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    for (KxConfigPage* section : std::as_const(m_sections))
        section->applyState(state);
}
