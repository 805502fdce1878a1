#include "cbfilemuxer.h"

#include "filemuxer.h"

CbFileMuxer::~CbFileMuxer()
{
    // Before this object's callbacks go: the base would stop too, but too late for them.
    stop();
}

int CbFileMuxer::cbMuxProgress(int progress)
{
    emit m_dialog->muxThreadProgress(progress);
    return 0;
}

int CbFileMuxer::cbMuxDone(int result)
{
    emit m_dialog->muxThreadDone(result);
    return 0;
}
