/*
 * Offers the encoder's sample sizes and writes the user's pick back. setCodec must bind an encoder
 * first, and m_updating stays on until its fill is done, so that onActivated writes nothing
 * meanwhile.
 */
#include "bitspersamplecombo.h"

#include "codecfill.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"

namespace {

constexpr int DefaultBitsPerSample = 16;

} // namespace

BitsPerSampleCombo::BitsPerSampleCombo(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &BitsPerSampleCombo::onActivated);
}

void BitsPerSampleCombo::setCodec(KxCodec* encoder)
{
    if (!beginCodecFill(this, m_codec, encoder, m_updating))
        return;
    AnyVector choices;
    const Any range = m_codec->getParam("bitsPerSampleRange");
    if (range.type() == Any::Vector)
        choices = range.asVector();
    else
        choices.append(Any(DefaultBitsPerSample));
    const Any bits = m_codec->getParam("bitsPerSample");
    const int current = bits.type() == Any::Int32 ? bits.asInt() : DefaultBitsPerSample;

    for (const Any& c : choices) {
        const int value = c.isNumber() ? c.asInt() : 0;
        addItem(QString::asprintf("%d", value), value);
        // When the encoder's value is not among the choices, the first item stays selected and the
        // encoder keeps its own value.
        if (value == current)
            setCurrentIndex(count() - 1);
    }
    // A single choice leaves nothing to pick.
    setEnabled(count() > 1);
    m_updating = false;
}

void BitsPerSampleCombo::onActivated()
{
    if (m_updating || !m_codec)
        return;
    m_codec->setParam("bitsPerSample", Any(currentData().toInt()));
    emit valueChanged();
}

#include "moc_bitspersamplecombo.cpp"
