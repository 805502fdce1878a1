/*
 * Builds the panel's form; the destructor is defined here, where Ui::MpegSubtitles is complete.
 */
#include "mpegsubtitles.h"
#include "ui_mpegsubtitles.h"

MpegSubtitles::MpegSubtitles(QWidget* parent)
    : FilterWidget(parent), ui(std::make_unique<Ui::MpegSubtitles>())
{
    ui->setupUi(this);
}

MpegSubtitles::~MpegSubtitles() = default;

#include "moc_mpegsubtitles.cpp"
