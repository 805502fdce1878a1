#include "mpegsubtitles.h"

MpegSubtitles::MpegSubtitles(QWidget* parent)
    : FilterWidget(parent)
{
    ui.setupUi(this);
}

MpegSubtitles::~MpegSubtitles() = default;

#include "moc_mpegsubtitles.cpp"
