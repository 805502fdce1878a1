#pragma once
// The DVD sub-picture panel of the output page: a palette choice that no filter reads.

#include <memory>

#include "filterwidget/filterwidget.h"

namespace Ui {
class MpegSubtitles;
}

class MpegSubtitles : public FilterWidget {
    Q_OBJECT

public:
    explicit MpegSubtitles(QWidget* parent = nullptr);
    ~MpegSubtitles() override;

    const char* filterName() override { return "dummy"; }
    // Nothing to show: the palette is not kept anywhere.
    void readFilterParams() {}

    const Ui::MpegSubtitles& form() const { return *ui; }

private:
    std::unique_ptr<Ui::MpegSubtitles> ui;
};
