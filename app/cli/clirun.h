#pragma once
// How a console run ends: stops asked by signals, reasons on standard error, exit codes.
//
// Exit codes of a run that started: 0 done, 1 failed, 2 stopped by SIGINT, SIGTERM or
// SIGHUP. These three are taken by one thread of their own (blockStopSignals() must run
// before any other thread starts); while a run is going they ask it to stop, so that the
// output is finished properly; outside a run they end the program at once.

#include <QString>

#include <functional>

namespace KxCli {

constexpr int kExitFailed = 1;
constexpr int kExitStopped = 2;

// Blocks SIGINT, SIGTERM and SIGHUP for every thread and starts the thread that waits for
// them.
void blockStopSignals();
// What a stop signal does while a run is going (null: nothing is running). Setting it
// waits until a stop in progress has returned.
void setStopHandler(std::function<void()> handler);

// One line on standard error ("Error: " + text), written in step with the output.
void errorLine(const QString& text);
void warningLine(const QString& text);

} // namespace KxCli
