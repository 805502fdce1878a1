#pragma once
// The downmix levels a Dolby window shows, kept while it is open, against the levels the
// sync frames of the stream written with its block carry.

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "dolby_sync_frames.h"

namespace dolbytest {

// A list as the window shows it: its items and the text it shows.
struct ShownList {
    QStringList items;
    QString shown;
};

// The four level lists (Lt/Rt and Lo/Ro centre and surround) of the open window.
struct ShownLevels {
    ShownList centreLtRt, centreLoRo, surroundLtRt, surroundLoRo;
};

inline ShownList shownList(const QWidget* window, const char* name)
{
    ShownList l;
    const auto* box = window->findChild<QComboBox*>(QString::fromLatin1(name));
    EXPECT_NE(box, nullptr) << name;
    if (!box)
        return l;
    for (int i = 0; i < box->count(); ++i)
        l.items << box->itemText(i);
    l.shown = box->currentText();
    return l;
}

inline ShownLevels shownLevels(const QWidget* window)
{
    return {shownList(window, "comboBoxCenterT"), shownList(window, "comboBoxCenterO"),
            shownList(window, "comboBoxSurroundT"), shownList(window, "comboBoxSurroundO")};
}

// Every list shows a level, and every frame carries the level each list shows: the item of
// the frame's code (centre levels count from code 0, surround levels from code 3).
inline void expectFramesCarryShownLevels(const ShownLevels& shown, const std::vector<SyncFrame>& frames)
{
    ASSERT_FALSE(frames.empty());
    const struct {
        const char* what;
        const ShownList& list;
        int SyncFrame::*code;
        int first;
    } lists[] = {
        {"Lt/Rt centre", shown.centreLtRt, &SyncFrame::ltrtcmixlev, 0},
        {"Lo/Ro centre", shown.centreLoRo, &SyncFrame::lorocmixlev, 0},
        {"Lt/Rt surround", shown.surroundLtRt, &SyncFrame::ltrtsurmixlev, 3},
        {"Lo/Ro surround", shown.surroundLoRo, &SyncFrame::lorosurmixlev, 3},
    };
    for (const auto& l : lists) {
        EXPECT_FALSE(l.list.shown.isEmpty()) << l.what << " shows no level";
        int wrong = 0;
        QString written;
        for (const SyncFrame& f : frames) {
            const int item = f.*l.code - l.first;
            const QString text = item >= 0 && item < l.list.items.size() ? l.list.items[item] : QString();
            if (text != l.list.shown) {
                ++wrong;
                written = text.isEmpty() ? QStringLiteral("code %1").arg(f.*l.code) : text;
            }
        }
        EXPECT_EQ(wrong, 0) << l.what << ": shown \"" << l.list.shown.toStdString() << "\", written \""
                            << written.toStdString() << "\"";
    }
}

} // namespace dolbytest
