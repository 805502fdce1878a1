#include "inputconfrunner.h"

#include <QCoreApplication>
#include <QString>

#include <memory>
#include <utility>

#include "inputconf.h"
#include "inputfile.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"

namespace {

InputConfRunner& currentRunner()
{
    static InputConfRunner runner;
    return runner;
}

// The corrector dialog for one parameter of the stream.
bool runDialog(const char* paramName, InputStream* stream, QWidget* parent)
{
    KxDecodePipe* pipe = stream->decodePipe();
    if (!pipe)
        return false;
    auto dialog = std::make_unique<InputConf>(stream, paramName, parent);
    if (KxPrompt::execDialog(dialog.get()) != QDialog::Accepted)
        return false;
    const Any value = dialog->value();
    dialog.reset();
    // A value the decoder refuses changes nothing; the user learns why instead of seeing
    // the old value come back as if it had been taken.
    if (pipe->setStreamParam(stream->type(), stream->number(), paramName, value) != 0) {
        const std::string why = pipe->errorDesc();
        kx_log()->error("Input file format corrector: %s", why.c_str());
        KxPrompt::warning(parent, QCoreApplication::translate("InputConf", "Input file format corrector"),
                          QCoreApplication::translate("InputConf", "The value could not be set:\n%1")
                              .arg(QString::fromUtf8(why.c_str())));
        return false;
    }
    return true;
}

} // namespace

bool runInputConf(const char* paramName, InputStream* stream, QWidget* parent)
{
    if (!paramName || !stream)
        return false;
    const InputConfRunner& r = currentRunner();
    return r ? r(paramName, stream, parent) : runDialog(paramName, stream, parent);
}

InputConfRunner setInputConfRunner(InputConfRunner runner)
{
    InputConfRunner previous = std::move(currentRunner());
    currentRunner() = std::move(runner);
    return previous;
}
