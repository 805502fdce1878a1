#pragma once
// A container page: a tool box of collapsible sections in the form's frameless
// "collectionFrame". The container has no field of its own unless a subclass registers
// some (they are applied before the sections); every state a section emits leaves
// through the container's stateChanged unchanged, and applyState hands the dialog's
// whole state to the sections in the order they were added.

#include <initializer_list>
#include <utility>

#include <QList>
#include <QString>

#include "kxdlg/configpage.h"

class QFrame;
class ToolBox;

// A plug-in's pictures of an expanded and a collapsed section.
struct KxSectionLook {
    const char* iconOn;
    const char* iconOff;
};

class KxContainerPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit KxContainerPage(QWidget* parent = nullptr);

    // The container's own controls first, then each section in order. Emits nothing.
    void applyState(const ConfigState& state) override;

    ToolBox* toolBox() const { return m_toolBox; }
    const QList<KxConfigPage*>& sections() const { return m_sections; }
    // The first section that is a T (null: none).
    template <class T>
    T* section() const
    {
        for (KxConfigPage* s : m_sections) {
            if (auto* t = dynamic_cast<T*>(s))
                return t;
        }
        return nullptr;
    }

protected:
    // Puts the tool box (bold titles) alone into collectionFrame, margin 0. iconOn is
    // the picture of an expanded section's button, iconOff of a collapsed one.
    void setupCollection(QFrame* collectionFrame, const QString& iconOn, const QString& iconOff);
    // Adds a section below the others with a normal font and relays its stateChanged.
    void addSection(KxConfigPage* section, const QString& title);
    // The sections made (children of this page) and their titles, translated in
    // context: fills the lists of those built from a table, puts the tool box into
    // collectionFrame and adds them in order.
    void addSections(QFrame* collectionFrame, const KxSectionLook& look, const char* context,
                     std::initializer_list<std::pair<KxConfigPage*, const char*>> sections);

private:
    ToolBox* m_toolBox = nullptr;
    QString m_iconOn;
    QString m_iconOff;
    QList<KxConfigPage*> m_sections;
};
