#pragma once
// The "Input file format corrector": a small dialog that overrides one property that a
// stream's decoder reports wrongly (duration, colour format, frame aspect, frame rate or
// the text encoding of subtitles). It shows only the group of its parameter; the caller
// runs it modally and, on OK, sets value() on the stream's decode pipe. An invalid value
// means: back to the decoder's own value.

#include <QDialog>

#include <cstdint>
#include <memory>

#include "kxplugcore/any.h"

class InputStream;
namespace Ui {
class InputConfigurator;
}

class InputConf : public QDialog {
    Q_OBJECT
public:
    InputConf(InputStream* stream, const char* paramName, QWidget* parent = nullptr);
    ~InputConf() override;

    // The corrected value of the parameter; invalid = back to the decoder's own value.
    Any value() const;

    // Durations the "duration" field takes, in seconds.
    static constexpr double MinDuration = 1.0;
    static constexpr double MaxDuration = 14400.0;

private:
    // Fills "colorspace" with the colour formats of the family of `fourcc` (every family
    // when the code belongs to none), makes the entry of the code current and appends
    // "Reset to original".
    void setupFourcc(uint32_t fourcc);
    void setupEncoding(const Any& current);
    void setupDuration(const Any& current);
    void setupAspect(InputStream* stream);

    std::unique_ptr<Ui::InputConfigurator> ui;
    Any m_paramName;
};
