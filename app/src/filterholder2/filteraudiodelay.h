#pragma once
// The audio delay panel of the audio filter chain: the engine "adelay" filter shifts the
// stream by a whole number of milliseconds ("delay", int32). A positive delay starts the
// audio later (leading silence), a negative one skips the beginning of the track. Its
// state goes among the custom filters of a FiltersState.
//
// The field accepts -60000..60000 while typing; a committed value within -10000..10000 is
// written into the filter, anything else resets the field and the filter to 0. Either
// way filterChanged follows, so the stream's stored chain always matches the panel. A new
// panel shows an empty field and leaves the filter's own delay until the first edit or
// restore. GUI thread only.

#include <QIntValidator>

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class FilterAudioDelayClass;
}

class FilterAudioDelay : public EngineFilterWidget {
    Q_OBJECT

public:
    // The delays the panel applies, in milliseconds.
    static constexpr int kMaxDelay = 10000;

    explicit FilterAudioDelay(QWidget* parent = nullptr);
    ~FilterAudioDelay() override;

    QString displayName() override { return QStringLiteral("Audio delay"); }
    bool isBuiltin() override { return false; }
    // Applies the state, shows its delay and commits it as an edit would (a delay out of
    // range becomes 0).
    void restore(const AnyDict& state) override;

    const Ui::FilterAudioDelayClass& form() const { return *ui; }

public slots:
    // Commits the field (on editingFinished and after a restore); a field that holds no
    // number is not committed.
    void onChange();

private:
    QIntValidator _validator;
    bool _updating = false;
    std::unique_ptr<Ui::FilterAudioDelayClass> ui;
};
