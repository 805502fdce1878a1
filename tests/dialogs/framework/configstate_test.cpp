/*
 * Checks the map from field name to value and enabled flag that pages exchange, including what it
 * answers for absent fields.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "kxdlg/configstate.h"

// An absent field reads as an invalid value that is enabled, and asking for it does not add it.
// The fallback passed to value() is used only in that case.
TEST(ConfigState, DefaultEntryIsInvalidAndEnabled)
{
    const ConfigValue v;
    EXPECT_FALSE(v.value.isValid());
    EXPECT_TRUE(v.enabled);

    const ConfigState s;
    EXPECT_FALSE(s.fieldValue("Profile").isValid());
    EXPECT_TRUE(s.isEnabled("Profile"));
    EXPECT_EQ(s.entry("Profile"), ConfigValue());
    EXPECT_EQ(s.value("Profile", QVariant(7)).toInt(), 7);
    EXPECT_FALSE(s.contains("Profile"));
}

TEST(ConfigState, InsertReplacesValueAndFlag)
{
    ConfigState s;
    s.insert("Horizontal Size", 720, true);
    s.insert("Horizontal Size", 352, false);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s.fieldValue("Horizontal Size").toInt(), 352);
    EXPECT_FALSE(s.isEnabled("Horizontal Size"));
    EXPECT_EQ(s.value("Horizontal Size", QVariant(1)).toInt(), 352);
}

TEST(ConfigState, CarriesEveryKindOfValueAndCopiesByValue)
{
    ConfigState s;
    const QByteArray matrix(64, char(16));
    s.insert("Write Sequence End Code", true, true);
    s.insert("Bitrate Mode", QStringLiteral("CBR"), true);
    s.insert("Quantiser Matrix", matrix, true);
    // Changing the copy must leave the original alone, flag included.
    ConfigState copy = s;
    copy.insert("Bitrate Mode", QStringLiteral("VBR"), false);
    EXPECT_EQ(s.fieldValue("Bitrate Mode").toString(), "CBR");
    EXPECT_TRUE(s.isEnabled("Bitrate Mode"));
    EXPECT_EQ(copy.fieldValue("Bitrate Mode").toString(), "VBR");
    EXPECT_TRUE(s.fieldValue("Write Sequence End Code").toBool());
    EXPECT_EQ(s.fieldValue("Quantiser Matrix").toByteArray(), matrix);
    // Ordered by field name.
    EXPECT_EQ(s.firstKey(), "Bitrate Mode");
}
