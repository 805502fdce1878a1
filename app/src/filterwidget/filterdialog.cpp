/*
 * Holds one runner pointer, null until setRunner stores one; run passes arguments and result
 * through unchanged, or reports the missing runner and returns Unsupported.
 */
#include "filterdialog.h"

#include "kxplugcore/exceptions.h"

namespace {

FilterDialog::Runner g_runner = nullptr;

} // namespace

void FilterDialog::setRunner(Runner runner)
{
    g_runner = runner;
}

int FilterDialog::run(KxCodec* filter, QWidget* parent, KxDecodePipe* pipe, int audio)
{
    if (!g_runner) {
        kxAssertFail("src\\filterwidget(dialog)", "no filter configuration dialog installed");
        return Unsupported;
    }
    return g_runner(filter, parent, pipe, audio);
}
