/*
 * Wraps one engine filter so that panel code can call it without first checking whether the module
 * could be made: each access tests the pointer and falls back to a fixed answer.
 */
#include "panelfilter.h"

#include <QWidget>

#include "filterwidget.h"
#include "kxplugcore/registry.h"

PanelFilter::PanelFilter(const char* module, QWidget* panel)
    : m_codec(kx_registry()->newCodec(module))
{
    if (m_codec) {
        // init comes before the first parameter write; the int32 0 then replaces whatever \"on\"
        // state the filter starts with.
        m_codec->init();
        m_codec->setParam("_on", Any(0));
    } else if (panel) {
        panel->setEnabled(false);
    }
}

PanelFilter::~PanelFilter() = default;

const char* PanelFilter::name() const
{
    return kxFilterNameOf(m_codec.get());
}

bool PanelFilter::isOn() const
{
    return m_codec && m_codec->getParam("_on").asBool();
}

void PanelFilter::setOn(bool on)
{
    set("_on", Any(on ? 1 : 0));
}

int PanelFilter::set(const char* name, const Any& value)
{
    return m_codec ? m_codec->setParam(name, value) : -1;
}

Any PanelFilter::get(const char* name) const
{
    return m_codec ? m_codec->getParam(name) : Any();
}

void PanelFilter::store(AnyDict& state) const
{
    if (m_codec)
        m_codec->store(state);
}

int PanelFilter::restore(const AnyDict& state)
{
    return m_codec ? m_codec->restore(state) : -1;
}
