#pragma once
// The sending side of the capture hand-off (see kxhandoff/handoff.h).

#include <cstdint>
#include <string>
#include <vector>

#include "kxhandoff/handoff.h"

namespace grabhost {

struct HandoffMessage {
    uint32_t dwData = 0;
    std::vector<uint8_t> payload;
};

// A path message: the short form when it fits (255 characters), else a record of kind 1.
HandoffMessage pathMessage(const std::string& utf8Path);
HandoffMessage recordMessage(const CaptureHandoff& record);

// Sends the messages to the window's socket; the receiver's answers in order. Empty with
// `error` set when the socket is not there, not ours, or the connection failed.
std::vector<uint32_t> sendHandoff(int32_t window, const std::vector<HandoffMessage>& messages,
                                  std::string& error);

} // namespace grabhost
