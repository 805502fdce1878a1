/*
 * Keeps a copy of the rates beside the combo's items, so that an index chosen by the page leads
 * back to the full rate.
 */
#include "frameratecombo.h"

#include "halvexapp/helpers.h"

FramerateCombo::FramerateCombo(QWidget* parent) : QComboBox(parent)
{
}

void FramerateCombo::setFramerates(const AnyVector& rates)
{
    m_rates = rates;
    clear();
    for (const Any& r : m_rates) {
        const std::string desc = r.type() == Any::Framerate ? r.asFramerate().desc(true, true) : std::string();
        // An entry of another type still gets an item, which keeps positions equal in both lists.
        addItem(anyToText(Any(desc)));
    }
}

KxFramerate FramerateCombo::framerate(int index, bool* ok) const
{
    const bool valid = index >= 0 && index < m_rates.size() && m_rates[index].type() == Any::Framerate;
    if (ok)
        *ok = valid;
    return valid ? m_rates[index].asFramerate() : KxFramerate(0.0, 0, false, 0);
}

#include "moc_frameratecombo.cpp"
