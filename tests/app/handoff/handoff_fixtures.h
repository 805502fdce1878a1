#pragma once
// Sending hand-off messages the way the capture library does, from another thread, while
// this one serves the receiving socket.

#include <QCoreApplication>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "handoffsend.h"

namespace handofftest {

inline std::vector<uint32_t> send(int32_t window, const std::vector<grabhost::HandoffMessage>& messages,
                                  std::string* error = nullptr)
{
    std::vector<uint32_t> answers;
    std::string err;
    std::atomic<bool> done{false};
    std::thread t([&] {
        answers = grabhost::sendHandoff(window, messages, err);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    QCoreApplication::processEvents();
    if (error)
        *error = err;
    return answers;
}

} // namespace handofftest
