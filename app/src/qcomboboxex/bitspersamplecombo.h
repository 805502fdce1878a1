#pragma once
// The audio encoder's bits per sample, bound to the encoder: the items are the encoder's
// "bitsPerSampleRange" (16 alone when it has none), the selection its "bitsPerSample". A
// choice is written into the encoder at once and announced with valueChanged, on which the
// page re-reads everything. GUI thread only.

#include <QComboBox>

class KxCodec;

class BitsPerSampleCombo : public QComboBox {
    Q_OBJECT
public:
    explicit BitsPerSampleCombo(QWidget* parent = nullptr);

    // Binds the encoder (not owned; null unbinds and disables the combo) and fills the items.
    void setCodec(KxCodec* encoder);
    KxCodec* codec() const { return m_codec; }

public slots:
    void onActivated();

signals:
    void valueChanged();

private:
    KxCodec* m_codec = nullptr;
    bool m_updating = false;
};
