#pragma once
// Shows one encoder's rate control in a set of the page's widgets and writes every change
// back as the encoder's "bitrate" (a KxBitrate).
//
// The encoder describes what it offers in "bitrateRange": one {"type", "range"} dictionary
// per mode (0 Constant, 1 Variable, 2 Constant quantizer, 3 Strict CQT, 4 Constant
// quality); a range is a vector of rates in bit/s (a combo of rates), a pair of minimum
// and maximum rates in bit/s (spin boxes in kbit/s) or a vector of {"val", "name"}
// entries (a combo of named entries). Switching modes keeps the setting left behind (one
// for Constant, one for Variable, one shared by the quality modes) until the next
// setCodec, so switching back restores it.
//
// The widgets are the page's (not owned); a controller without spin boxes or maximum
// label leaves those parts alone. Until the first setCodec, and after one whose encoder
// it cannot read, the controller is inert. GUI thread only.

#include <QObject>

#include "kxplugcore/any.h"
#include "kxplugcore/kxtypes.h"

class DiscreteSpinbox;
class KxCodec;
class QComboBox;
class QLabel;

// Kinds of a mode's range: 1 a vector of rates, 2 a pair (minimum, maximum), 3 a vector of
// named entries (or any other vector); 0 for anything else.
int rangeKind(const Any& range);
// The "range" of the first entry of "bitrateRange" whose "type" is `mode`; without one an
// engine assertion is reported and an empty dictionary returned.
Any rangeForMode(const AnyVector& bitrateRange, int mode);

class BitrateController : public QObject {
    Q_OBJECT

public:
    BitrateController(QComboBox* modeCombo, QLabel* valueLabel, QComboBox* valueCombo,
                      DiscreteSpinbox* targetSpin, QLabel* maxLabel, DiscreteSpinbox* maxSpin,
                      QObject* parent = nullptr);

    // Binds the controller to an encoder (null allowed) and shows its setting; forgets
    // the settings kept from earlier mode switches.
    void setCodec(KxCodec* encoder);
    KxCodec* codec() const { return m_encoder; }
    // Shows the encoder's current "bitrate".
    void updateView();
    // The setting the widgets show.
    KxBitrate current() const;

signals:
    // A change was written into the encoder.
    void valueChanged();

public slots:
    void onType();
    void onValueCb();
    void onValueS();
    void onMaxS();

private:
    enum Saved { SavedConstant,
                 SavedVariable,
                 SavedQuality,
                 SavedCount };
    static int savedSlot(int mode);
    KxBitrate encoderBitrate(bool* ok = nullptr) const;
    KxBitrate switchedSetting(int mode, const Any& range, const KxBitrate& old) const;
    // Writes `b` as the encoder's "bitrate"; a refused value is shown as the encoder kept it.
    void write(const KxBitrate& b);

    void showRateList(const KxBitrate& b);
    void showTargetSpin(const KxBitrate& b);
    void showRateSpin(const KxBitrate& b);
    void showNamedEntries(const KxBitrate& b, const char* label);
    void showVariableSpins(const KxBitrate& b);
    void showMax(bool shown);
    void setLabel(const char* text);

    QComboBox* m_modeCombo;
    QLabel* m_valueLabel;
    QComboBox* m_valueCombo;
    QLabel* m_maxLabel;
    DiscreteSpinbox* m_targetSpin;
    DiscreteSpinbox* m_maxSpin;
    bool m_busy = false;
    KxCodec* m_encoder = nullptr;
    Any m_range;
    KxBitrate m_saved[SavedCount];
};
