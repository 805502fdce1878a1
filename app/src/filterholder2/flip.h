#pragma once
// The flip panel of the video filter chain: the engine "flipper" filter turns the picture
// upside down exactly while it is on; the panel has nothing to set but "_on".

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class Flip;
}

class Flip : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit Flip(QWidget* parent = nullptr);
    ~Flip() override;

    QString displayName() override { return QStringLiteral("Flip Image"); }

public slots:
    void onChange() { emit filterChanged(this); }

private:
    std::unique_ptr<Ui::Flip> ui;
};
