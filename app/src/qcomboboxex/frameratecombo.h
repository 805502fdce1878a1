#pragma once
// A list of frame rates, filled and read by the page; each item's text describes the rate
// at its position. GUI thread only.

#include <QComboBox>

#include "kxplugcore/any.h"
#include "kxplugcore/kxtypes.h"

class FramerateCombo : public QComboBox {
    Q_OBJECT
public:
    explicit FramerateCombo(QWidget* parent = nullptr);

    // Replaces the rates (a vector of KxFramerate values, copied) and the items.
    void setFramerates(const AnyVector& rates);
    // The rate at index; an index outside the list sets ok false and gives the zero rate.
    KxFramerate framerate(int index, bool* ok) const;

private:
    AnyVector m_rates;
};
