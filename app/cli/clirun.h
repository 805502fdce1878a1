#pragma once
// How a console run ends: stops asked by signals, reasons on standard error, exit codes.
//
// Exit codes: 0 done, 1 failed, 2 stopped by SIGINT, SIGTERM or SIGHUP, 255 (-1) could not
// start. The three signals are taken by one thread of their own (blockStopSignals() must
// run before any other thread starts, and before the engine loads): while a run is going
// they ask it to stop, so that the output is finished properly; outside a run they end the
// program at once with 2, before anything is written.

#include <QString>

#include <functional>

namespace KxCli {

constexpr int kExitFailed = 1;
constexpr int kExitStopped = 2;
constexpr int kExitNotStarted = -1; // 255 to the shell

// Blocks SIGINT, SIGTERM and SIGHUP for every thread and starts the thread that waits for
// them.
void blockStopSignals();
// A run is about to start: from now on a stop signal is kept for it instead of ending the
// program (the run may already be writing before its stop handler is set).
void expectRun();
// What a stop signal does while a run is going. A signal kept since expectRun() calls the
// handler at once. Null: the run is over; a signal kept that no handler took ends the
// program with 2 now. Setting it waits until a stop in progress has returned.
void setStopHandler(std::function<void()> handler);

// One line on standard error ("Error: " + text), written in step with the output.
void errorLine(const QString& text);
void warningLine(const QString& text);

} // namespace KxCli
