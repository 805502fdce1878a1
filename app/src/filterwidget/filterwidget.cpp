/*
 * Gives the panel base neutral answers, so that a subclass overrides just what its filter
 * supports; the one piece of real state is the stream binding, which setInputStream replaces as a
 * whole.
 */
#include "filterwidget.h"

#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"
#include "project/inputfile.h"

FilterWidget::FilterWidget(QWidget* parent)
    : QWidget(parent)
{
}

FilterWidget::~FilterWidget() = default;

QString FilterWidget::displayName()
{
    return QStringLiteral("Set me");
}

bool FilterWidget::isFilterOn()
{
    return false;
}

void FilterWidget::store(AnyDict&) {}

void FilterWidget::restore(const AnyDict&) {}

KxCodec* FilterWidget::codec()
{
    return nullptr;
}

bool FilterWidget::isBuiltin()
{
    return true;
}

void FilterWidget::configure() {}

void FilterWidget::setInputStream(InputStream* stream)
{
    _boundStream = stream;
    // A null stream gives a null pipe and index -1, the same values a new panel starts with.
    _decodePipe = stream ? stream->decodePipe() : nullptr;
    _streamIndex = stream ? stream->number() : -1;
}

void FilterWidget::setFilterOn(bool) {}

void FilterWidget::codecChanged() {}

const char* kxFilterNameOf(KxCodec* codec)
{
    return codec ? codec->name() : "N/A";
}

#include "moc_filterwidget.cpp"
