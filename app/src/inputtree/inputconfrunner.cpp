#include "inputconfrunner.h"

#include <utility>

namespace {

InputConfRunner& currentRunner()
{
    static InputConfRunner runner;
    return runner;
}

}  // namespace

bool runInputConf(const char* paramName, InputStream* stream, QWidget* parent)
{
    const InputConfRunner& r = currentRunner();
    if (!r || !paramName || !stream)
        return false;
    return r(paramName, stream, parent);
}

InputConfRunner setInputConfRunner(InputConfRunner runner)
{
    InputConfRunner previous = std::move(currentRunner());
    currentRunner() = std::move(runner);
    return previous;
}
