#pragma once
// Blocks and widget look-ups shared by the Dolby Digital Plus dialog tests.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <array>
#include <cstring>
#include <functional>

#include "kxblocks/ddplus_a_settings.h"

namespace ddpptest {

using Block = std::array<unsigned char, DDPLUS_A_SETTINGS_SIZE>;

// A 5.1 Dolby Digital Plus block routed by default, with recognisable bytes where the
// dialog edits nothing.
inline Block baseBlock()
{
    ddplus_a_settings s;
    std::memset(&s, 0, sizeof s);
    s.outputType = 0;
    s.acmod = 7;
    s.lfeon = 1;
    s.bitrate = 448;
    s.inputChannels = 6;
    s.routing = 0;
    const uint8_t map[6] = {1, 3, 2, 5, 6, 4};
    std::memcpy(s.channelMap, map, 6);
    s.reserved_14 = 0xAB;
    s.dialnorm = 24;
    s.dcFilter = 1;
    s.lineModeProfile = 1;
    s.rfModeProfile = 2;
    s.lineModeProfile2 = 3;
    s.rfModeProfile2 = 4;
    s.fscod = 1;
    s.bandwidthFilter = 1;
    s.phaseShift90 = 1;
    s.dmixmod = 2;
    s.ltrtcmixlev = 3;
    s.ltrtsurmixlev = 4;
    s.lorocmixlev = 5;
    s.lorosurmixlev = 7;
    s.dsurexmod = 2;
    s.dheadphonmod = 1;
    s.adconvtyp = 1;
    s.origbs = 1;
    s.bsmod = 6;
    s.mixlevel = 20;
    s.roomtyp = 2;
    s.dsurmod = 1;
    for (int i = 0; i < 86; ++i)
        s.reserved_41[i] = uint8_t(i * 7 + 3);
    Block b;
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

inline ddplus_a_settings fields(const Block& b)
{
    ddplus_a_settings s;
    std::memcpy(&s, b.data(), sizeof s);
    return s;
}

inline Block bytes(const ddplus_a_settings& s)
{
    Block b;
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

// Runs `act` on the modal dialog once it shows (from inside its event loop) and counts
// the dialogs it met. Nothing fires after the driver is gone.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QDialog*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            ++m_seen;
            m_act(dlg);
        });
        m_timer.start();
    }
    int seen() const { return m_seen; }

private:
    std::function<void(QDialog*)> m_act;
    QTimer m_timer;
    int m_seen = 0;
};

} // namespace ddpptest
