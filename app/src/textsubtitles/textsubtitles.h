#pragma once
// The text subtitle panel of the output page: font file, font size, character encoding,
// delay (ms) and relative speed of the subtitles the video stream's "subtitle" filter
// renders.
//
// The panel owns no filter: setFilter attaches it, once, to the video holder's hidden
// "subtitle" panel, and every edit writes that panel's engine filter and is told as that
// panel's filterChanged, so the holder stores and announces it as a change of its own
// filter. Which subtitle file is rendered, its frame rate and the on state are the
// project model's (InputStream::setTextSubtitle). readFilterParams shows the filter's
// values and sends nothing. Every edit handler does nothing while the panel's signals are
// blocked. GUI thread only.

#include <memory>

#include "filterwidget/filterwidget.h"

namespace Ui {
class TextSubtitles;
}

class TextSubtitles : public FilterWidget {
    Q_OBJECT

public:
    explicit TextSubtitles(QWidget* parent = nullptr);
    ~TextSubtitles() override;

    const char* filterName() override { return "subtitle"; }

    // Attaches the panel to the holder's "subtitle" panel (not owned): relays this panel's
    // filterChanged as that panel's, gives the speed edit the range of the filter's
    // "speed" descriptor and fills the encoding list from "encodingRange".
    void setFilter(FilterWidget* subtitle);
    // Shows the filter's values; sends nothing.
    void readFilterParams();

    const Ui::TextSubtitles& form() const { return *ui; }

public slots:
    void _onLoadFont();
    void _onFontSize(int size);
    void _onSpeed();
    void _onDelay();
    void _onEncoding(int index);

private:
    // Writes one parameter of the filter, then tells the change as the attached panel's.
    void write(const char* name, const Any& value);

    std::unique_ptr<Ui::TextSubtitles> ui;
    FilterWidget* _subtitleFilter = nullptr;
    KxCodec* _codec = nullptr;
};
