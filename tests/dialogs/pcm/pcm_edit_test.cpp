// edit() on a PCM codec: what the run is given, what goes back and in which order.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include "kxprompt.h"
#include "pcm_test_helpers.h"
#include "pcmencoderdlg.h"

using namespace pcmtest;
using kxdlgtest::ThrowingCodec;

// Runs edit() against a codec that records its writes, with a scripted prompt in place of the
// user. The fallback handler receives the window edit() opens, works on it and returns its result,
// which decides whether anything is written. Accepting writes the rate first and the settings
// second, cancelling writes nothing, and a block of the wrong size ends with -1 before a window
// appears.
TEST(PcmEdit, WhatTheRunSeesAndWhatGoesBack)
{
    ProgramFolder folder{{encoderLibrary()}};
    QTemporaryDir dir;
    const std::string ini = dir.filePath("other.ini").toStdString();
    // Type, rate and channels all differ from what the codec gives, so it can be seen which of
    // them reach the codec after the drop.
    std::ofstream(ini) << "[PCM Settings]\naudio_type = 27\naudio_frequency = 192000\npcm_channels = 3\n";
    const pcm_a_settings dvd = setOf(4, 48000).settings;
    unsigned char small[4095] = {};
    enum Act { Accept,
               Cancel,
               DropThenAccept };
    struct Case {
        const char* name;
        Any settings;
        // Names of the parameters the codec throws on when asked, used to test the fallback value.
        std::set<std::string> throwing;
        Any rate;
        Act act;
        int edit;
        int rateBack;
        // A vector and not a set, because the order of the writes is part of the check.
        std::vector<std::string> writes;
        int channelsBack;
    } const cases[] = {
        {"settings of 4,095 bytes", Any::block(small, sizeof small), {}, Any(48000), Accept, -1, 0, {}, 1},
        {"samplerate throws", Any::block(&dvd, sizeof dvd), {"samplerate"}, Any(44100), Accept, 0, 48000, {"samplerate", "settings"}, 1},
        {"96 kHz with a dropped file of another type", Any::block(&dvd, sizeof dvd), {}, Any(96000), DropThenAccept, 0, 96000, {"samplerate", "settings"}, 3},
        {"cancelled", Any::block(&dvd, sizeof dvd), {}, Any(48000), Cancel, 0, 48000, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxPrompt::Script script;
        int runs = 0;
        int openedRate = 0;
        script.setFallback([&](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            auto* d = qobject_cast<PCMEncoderDlg*>(r.dialog);
            // Any other prompt gets the default answer and is not counted as a run.
            if (!d)
                return a;
            ++runs;
            // Taken before the window is worked, as a dropped file replaces the working rate.
            openedRate = d->working().sample_rate;
            if (c.act == Cancel) {
                d->slotReject();
            } else {
                if (c.act == DropThenAccept) {
                    QMimeData data;
                    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(ini))});
                    auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
                    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                    // A drag enter comes before the drop, as Qt would deliver them.
                    QApplication::sendEvent(tabs, &enter);
                    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(tabs, &drop);
                    EXPECT_EQ(d->working().audio_type, 27);
                    EXPECT_EQ(d->working().sample_rate, 192000);
                    // HDMV at 192 kHz: the check of type 27 wants HDMV LPCM.
                    kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")),
                                      QStringLiteral("HDMV (LPCM)"));
                }
                d->slotAccept();
            }
            a.result = d->result();
            return a;
        });
        ThrowingCodec codec(c.settings, "mpegpcmenc");
        codec.throwing = c.throwing;
        codec.answers["type"] = Any(4);
        codec.answers["samplerate"] = c.rate;
        PCMSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), c.edit);
        EXPECT_EQ(codec.writes, c.writes);
        EXPECT_EQ(runs, c.edit == 0 ? 1 : 0);
        // The block of 4,095 bytes cannot be read back as pcm_a_settings, so the checks below are
        // left out for it.
        if (c.edit != 0)
            continue;
        EXPECT_EQ(openedRate, c.throwing.count("samplerate") ? 48000 : c.rate.asInt());
        if (!c.writes.empty()) {
            // The rate written is the one the window opened with: 96,000 in spite of the file's
            // 192,000, and 48,000 where reading threw, replacing the codec's 44,100.
            EXPECT_EQ(codec.answers["samplerate"].asInt(), c.rateBack);
        }
        EXPECT_EQ(codec.answers["type"].asInt(), 4) << "type is never written";
        // The dropped file's channel code 3 does go back, unlike its type and rate.
        EXPECT_EQ(kxdlgtest::blockAs<pcm_a_settings>(codec.settings).pcm_channels, c.channelsBack);
    }
}
