#include "preview.h"

Preview::Preview(QWidget* parent)
    : QWidget(parent)
{
}

Preview::~Preview() = default;

void Preview::setFilterHolder(FilterHolder* holder)
{
    m_filterHolder = holder;
}

void Preview::setPreviewInputAction(QAction* action)
{
    m_previewInputAction = action;
}

void Preview::setPreviewOutputAction(QAction* action)
{
    m_previewOutputAction = action;
}

void Preview::onPreviewInput(bool on)
{
    m_previewInput = on;
}

void Preview::onPreviewOut(bool on)
{
    m_previewOut = on;
}

void Preview::takeScreenshot() {}

void Preview::zoomIn()
{
    ++m_zoomSteps;
}

void Preview::zoomOut()
{
    --m_zoomSteps;
}

void Preview::onSetPosition() {}
void Preview::onSeekDeltaPlus1() {}
void Preview::onSeekDeltaMinus1() {}
void Preview::onSeekDeltaPlus25() {}
void Preview::onSeekDeltaMinus25() {}
void Preview::onSeekToStart() {}
void Preview::onSeekToStop() {}

void Preview::transcodingToggle(bool running)
{
    m_transcoding = running;
}

void Preview::onOutputFrameUpdated(QTranscoder*) {}

void Preview::onInputStreamChecked(InputStream*, bool) {}

void Preview::onInputStreamParamOverriden(InputStream*, int, void*) {}
