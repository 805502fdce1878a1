// The codec base: declarative parameters, in/out reads, ranges, store and restore, and a
// settings block kept consistent with its named fields.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "../../plugins/testplugin/testmux_settings.h"

namespace {

// A codec with one parameter of each way of keeping it.
class SampleCodec : public KxCodec {
public:
    // The settings bytes are cleared before the declarations because the array has no initialiser
    // of its own: tests read a fresh codec's block and its fields, and expect zeros. Order matters
    // below too, since fields can only be declared on a block that is already declared.
    explicit SampleCodec(std::string name = "samplecodec") : m_name(std::move(name))
    {
        std::memset(m_settings, 0, sizeof m_settings);
        // A pair is a lower and an upper bound. With 0 to 80000000, setting 80000001 or -1 returns
        // -2 and leaves the 6000000 default.
        declareParam("bitrate", Any::Int32, Any(6000000), Any::pair(0, 80000000));
        // The same kind of bounds, given as a dictionary with "min" and "max".
        declareParam("gain", Any::Double, Any(0.5), Any(AnyDict{{"min", Any(-1.0)}, {"max", Any(1.0)}}));
        declareParam("title", Any::String, Any("untitled"));
        declareParam("wtitle", Any::WString, Any(u"untitled"));
        // A list allows just its members: 2 is taken, while 3 is refused although it lies between
        // 2 and 4.
        declareParam("mode", Any::Int32, Any(1), Any(AnyVector{Any(1), Any(2), Any(4)}));
        declareParam("duration", Any::Int64, Any(0LL));
        // With RangeIsHint the range can be read and is stored, but it does not limit what is set:
        // 99 is accepted here.
        declareParam("hint", Any::Int32, Any(3), Any::pair(0, 10), KxParamDesc::RangeIsHint);
        // Declared as Invalid, the parameter takes values of different kinds, such as a pair or a
        // frame rate, and reads as invalid until it is set.
        declareParam("anything", Any::Invalid);
        declareParam("transient", Any::Int32, Any(9), Any(), KxParamDesc::NoStore);
        // A read-only parameter refuses setParam with -1, is left out of store, and is passed over
        // when a restored dictionary carries it.
        declareParam("serial", Any::Int32, Any(17), Any(), KxParamDesc::ReadOnly);
        // The block lives in this object's own array, so a named field, the whole block and
        // m_settings are three views of the same bytes.
        declareBlockParam("settings", m_settings, sizeof m_settings);
        declareBlockFields("settings", kTestMuxSettingsTable);
        // A field under a name of its own, and a double field.
        declareBlockField("muxRate", "settings", kTestMuxSettingsTable[7]);
        // The double takes bytes 96 to 103 of the block, which is where DoubleFieldOfTheBlock
        // looks for it.
        declareBlockField("frameRate", "settings", ParamSpec{"frame_rate", KX_PS_DOUBLE, 96, 0, 0});
    }
    // This name is written by store under "name", and restore refuses a dictionary whose "name"
    // differs from it.
    const char* name() const override { return m_name.c_str(); }

    // What onGetParam was handed, for the in/out checks.
    Any seenByGet;
    // Names passed to paramChanged, in order. An accepted setParam adds one entry and a refused
    // one adds none.
    std::vector<std::string> changed;
    // Public so that tests can compare and overwrite the raw bytes without going through setParam.
    unsigned char m_settings[kTestMuxSettingsSize];

protected:
    // Returning true means the hook has answered and value is the result; returning false leaves
    // the answer to the declared parameters. "correctEstimate" is not declared, so its answer
    // comes from here alone.
    bool onGetParam(const char* name, Any& value) override
    {
        if (std::strcmp(name, "correctEstimate") == 0) {
            seenByGet = value;
            // Adds a fiftieth by integer division: 1000 becomes 1000 + 20 = 1020. A value of
            // another kind goes back as it came.
            if (value.type() == Any::Int32)
                value = Any(value.asInt() + value.asInt() / 50);
            return true;
        }
        if (std::strcmp(name, "title") == 0)
            seenByGet = value; // observe only; the base answers
        return false;
    }
    // Returning true makes rc the result of setParam, with no declaration needed; returning false
    // passes the name on to the declared parameters.
    bool onSetParam(const char* name, const Any& value, int& rc) override
    {
        if (std::strcmp(name, "reset") == 0) {
            rc = 0;
            return true;
        }
        return false;
    }
    void paramChanged(const char* name) override { changed.push_back(name); }

private:
    std::string m_name;
};

// Plain-value parameters of SampleCodec with a value of the right kind each.
std::vector<std::pair<std::string, Any>> changedValues()
{
    // Each value differs from its default, so a restore that did nothing would show. The strings
    // carry markup characters, quotes and a character that needs two UTF-16 units, to show that
    // text survives unchanged.
    return {
        {"bitrate", Any(4000000)},
        {"gain", Any(-0.25)},
        {"title", Any("<b>&\"x'</b>")},
        {"wtitle", Any(u"caf\u00e9 \U0001F600")},
        {"mode", Any(4)},
        {"duration", Any(52920000LL)},
        {"hint", Any(10)},
        {"anything", Any(KxFramerate(30000, 1001, KxFramerate::TopFirst, true))},
    };
}

TEST(Codec, UnknownSetParamThrowsParamException)
{
    SampleCodec c;
    EXPECT_THROW(c.setParam("noSuchParameter", Any(1)), KxParamException);
    try {
        c.setParam("noSuchParameter", Any(1));
        FAIL() << "no exception";
    } catch (const KxException& e) { // also catchable as the base class
        EXPECT_NE(std::string(e.what()).find("noSuchParameter"), std::string::npos);
    }
    // A parameter's name with "Range" added is for reading; setting it is treated like an unknown
    // name.
    EXPECT_THROW(c.setParam("settingsRange", Any(1)), KxParamException);
}

TEST(Codec, UnknownGetParamIsInvalidAndDoesNotThrow)
{
    SampleCodec c;
    // Starts out valid, so that an invalid result shows the call cleared it rather than left it
    // alone.
    Any v(42);
    EXPECT_NO_THROW(c.getParam("noSuchParameter", v));
    EXPECT_FALSE(v.isValid());
    EXPECT_FALSE(c.getParam("noSuchParameter").isValid());
    EXPECT_FALSE(c.getParam("noSuchParameterRange").isValid());
    EXPECT_FALSE(c.getParam("titleRange").isValid()) << "a parameter without a range";
    Any n(1);
    // A null name is handled like an unknown one: the value is cleared and nothing is thrown.
    c.getParam(nullptr, n);
    EXPECT_FALSE(n.isValid());
}

TEST(Codec, GetParamHandsTheCallersValueInUnchanged)
{
    SampleCodec c;
    Any v(1000);
    c.getParam("correctEstimate", v);
    EXPECT_EQ(c.seenByGet, Any(1000));
    EXPECT_EQ(v, Any(1020));

    // A wide string goes in for a narrow parameter. The hook sees it as given and returns false,
    // then the base replaces it with the stored "untitled".
    Any t(u"in");
    c.getParam("title", t);
    EXPECT_EQ(c.seenByGet, Any(u"in"));
    EXPECT_EQ(t, Any("untitled"));
}

TEST(Codec, DefaultsAndRanges)
{
    SampleCodec c;
    EXPECT_EQ(c.getParam("bitrate"), Any(6000000));
    EXPECT_EQ(c.getParam("bitrateRange"), Any::pair(0, 80000000));
    EXPECT_EQ(c.getParam("modeRange"), Any(AnyVector{Any(1), Any(2), Any(4)}));
    EXPECT_EQ(c.getParam("serial"), Any(17));
    EXPECT_EQ(c.getParam("duration").type(), Any::Int64);
    EXPECT_FALSE(c.getParam("anything").isValid());
}

TEST(Codec, SetParamAcceptsOrRefusesByKindRangeAndAccess)
{
    // A refusal is -1 for a value of the wrong kind or size and for a read-only name, and -2 for
    // one outside the range. 3000000000 exceeds a 32-bit integer, so it gives -1 even though it is
    // also above the bitrate range. 256000.0 is a whole number and converts; 1.5 does not.
    struct Case {
        const char* name;
        Any value;
        int rc;       // 0 accepted, <0 refused
        Any expected; // the value read back afterwards
    };
    const Case cases[] = {
        {"bitrate", Any(128000), 0, Any(128000)},
        {"bitrate", Any(256000.0), 0, Any(256000)},
        {"bitrate", Any(3000000000LL), -1, Any(6000000)},
        {"bitrate", Any(1.5), -1, Any(6000000)},
        {"bitrate", Any("128000"), -1, Any(6000000)},
        {"bitrate", Any(80000001), -2, Any(6000000)},
        {"bitrate", Any(-1), -2, Any(6000000)},
        {"gain", Any(1), 0, Any(1.0)},
        {"gain", Any(1.01), -2, Any(0.5)},
        {"mode", Any(2), 0, Any(2)},
        {"mode", Any(3), -2, Any(1)},
        {"title", Any(u"wide \u00e9"), 0, Any("wide \u00e9")},
        {"title", Any(5), -1, Any("untitled")},
        {"wtitle", Any("narrow"), 0, Any(u"narrow")},
        {"duration", Any(7), 0, Any(7LL)},
        {"hint", Any(99), 0, Any(99)},
        {"anything", Any::pair(1, 2), 0, Any::pair(1, 2)},
        {"serial", Any(18), -1, Any(17)},
        {"ts_write_PSI_only_once", Any(256), -2, Any(0)},
        {"settings", Any(1), -1, Any::block(nullptr, kTestMuxSettingsSize)},
        {"settings", Any::block(nullptr, kTestMuxSettingsSize - 1), -1,
         Any::block(nullptr, kTestMuxSettingsSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value.toString());
        // A new codec for each case, so a refused value must read back as the default and not as
        // something an earlier case set.
        SampleCodec codec;
        codec.clearError();
        const int rc = codec.setParam(c.name, c.value);
        if (c.rc == 0) {
            EXPECT_EQ(rc, 0);
            // One accepted call gives exactly one notification, under the name the caller used.
            ASSERT_EQ(codec.changed.size(), 1u);
            EXPECT_EQ(codec.changed[0], c.name);
        } else {
            EXPECT_EQ(rc, c.rc);
            EXPECT_STRNE(codec.errorDesc(), "");
            EXPECT_EQ(codec.errorCode(), rc);
            EXPECT_TRUE(codec.changed.empty());
        }
        EXPECT_EQ(codec.getParam(c.name), c.expected);
    }
}

TEST(Codec, HandledNamesNeedNoDeclaration)
{
    SampleCodec c;
    EXPECT_EQ(c.setParam("reset", Any(1)), 0);
    EXPECT_FALSE(c.hasParam("reset"));
}

TEST(Codec, SettingsBlockAndItsNamedFieldsAgree)
{
    SampleCodec c;
    ASSERT_EQ(c.setParam("mplex_type", Any(8)), 0);
    ASSERT_EQ(c.setParam("video_delay_ms", Any(-40LL)), 0);
    // "muxRate" is a second name for entry 7 of the table, so the value is also read back as
    // "user_mux_rate_bps" below.
    ASSERT_EQ(c.setParam("muxRate", Any(10080000)), 0);
    const Any block = c.getParam("settings");
    ASSERT_EQ(block.type(), Any::Block);
    ASSERT_EQ(block.size(), kTestMuxSettingsSize);
    int32_t type;
    int64_t delay;
    int32_t rate;
    // The fields are copied out with memcpy because the block is packed bytes: the 8-byte delay
    // starts at offset 12, which is not a multiple of 8.
    std::memcpy(&type, block.data(), 4);
    std::memcpy(&delay, block.data() + 12, 8);
    std::memcpy(&rate, block.data() + 40, 4);
    EXPECT_EQ(type, 8);
    EXPECT_EQ(delay, -40);
    EXPECT_EQ(rate, 10080000);
    EXPECT_EQ(c.getParam("user_mux_rate_bps"), Any(10080000));

    // A block edited in place (as the settings dialogs do) and set back.
    Any edited = block;
    unsigned char* p = static_cast<unsigned char*>(edited.asGeneric());
    const int32_t ts = 5;
    std::memcpy(p, &ts, 4);
    p[94] = 1;
    // The last byte of the block, checked through m_settings to show that the whole length is
    // copied in.
    p[219] = 0x5A;
    ASSERT_EQ(c.setParam("settings", edited), 0);
    EXPECT_EQ(c.getParam("mplex_type"), Any(5));
    EXPECT_EQ(c.getParam("deny_missing_streams"), Any(1));
    EXPECT_EQ(c.m_settings[219], 0x5A);
    EXPECT_EQ(std::memcmp(c.m_settings, edited.data(), kTestMuxSettingsSize), 0);

    // The copy handed out is the caller's own.
    std::memset(edited.asGeneric(), 0, kTestMuxSettingsSize);
    // Still 5 after the caller's block was wiped, so setParam copied the bytes and kept no
    // reference to them.
    EXPECT_EQ(c.getParam("mplex_type"), Any(5));
}

TEST(Codec, DoubleFieldOfTheBlock)
{
    SampleCodec c;
    EXPECT_EQ(c.getParam("frameRate"), Any(0.0));
    ASSERT_EQ(c.setParam("frameRate", Any(30000.0 / 1001)), 0);
    double fr;
    std::memcpy(&fr, c.m_settings + 96, sizeof fr);
    EXPECT_EQ(fr, 30000.0 / 1001);
    // An integer is converted for a double field: 25 reads back as 25.0. The string "25" is not
    // parsed, and its refusal keeps the earlier value.
    ASSERT_EQ(c.setParam("frameRate", Any(25)), 0);
    EXPECT_EQ(c.getParam("frameRate"), Any(25.0));
    EXPECT_EQ(c.setParam("frameRate", Any("25")), -1);
    EXPECT_EQ(c.getParam("frameRate"), Any(25.0));
}

TEST(Codec, WrongSizeBlockIsRefusedWithoutWriting)
{
    SampleCodec c;
    // The block is filled with 0x33 and the offered data with 0xEE, so even a partly copied block
    // would differ from the saved bytes.
    std::memset(c.m_settings, 0x33, sizeof c.m_settings);
    unsigned char before[kTestMuxSettingsSize];
    std::memcpy(before, c.m_settings, sizeof before);
    for (int size : {0, 1, kTestMuxSettingsSize - 1, kTestMuxSettingsSize + 1, 4316}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> big(size, 0xEE);
        EXPECT_EQ(c.setParam("settings", Any::block(big.data(), size)), -1);
        EXPECT_NE(std::string(c.errorDesc()).find("220"), std::string::npos) << c.errorDesc();
        EXPECT_EQ(std::memcmp(c.m_settings, before, sizeof before), 0);
    }
}

TEST(Codec, FieldTableThatDoesNotFitItsBlockIsAProgrammingError)
{
    // The table has a field at byte 94, past the end of this 90-byte block, so the declaration
    // throws from the constructor.
    struct Short : KxCodec {
        unsigned char block[90];
        Short()
        {
            declareBlockParam("settings", block, sizeof block);
            declareBlockFields("settings", kTestMuxSettingsTable);
        }
    };
    EXPECT_THROW(Short s, KxException);
    // Here the fields name a block that was not declared first.
    struct NoBlock : KxCodec {
        NoBlock() { declareBlockFields("settings", kTestMuxSettingsTable); }
    };
    EXPECT_THROW(NoBlock n, KxException);
}

TEST(Codec, BlockKeptByTheCodecStartsZeroed)
{
    struct Own : KxCodec {
        // With a null pointer the codec provides the 80 bytes itself, and blockData gives access
        // to them.
        Own() { declareBlockParam("settingsExt", nullptr, 80); }
        void* ext() { return blockData("settingsExt"); }
    } c;
    const Any ext = c.getParam("settingsExt");
    ASSERT_EQ(ext.size(), 80);
    EXPECT_EQ(ext.data()[0], 0);
    std::vector<unsigned char> bytes(80, 7);
    ASSERT_EQ(c.setParam("settingsExt", Any::block(bytes.data(), 80)), 0);
    EXPECT_EQ(static_cast<unsigned char*>(c.ext())[79], 7);
}

TEST(Codec, StoreWritesNameStorableParametersAndRanges)
{
    SampleCodec c;
    // The leftover entry must be gone afterwards: store replaces what the dictionary held instead
    // of adding to it.
    AnyDict d{{"stale", Any(1)}};
    ASSERT_EQ(c.store(d), 0);
    // Keys follow the order of declaration, each range right after its parameter. "transient" and
    // "serial" are missing by their flags, and the block's fields are missing because "settings"
    // already carries their bytes.
    std::vector<std::string> expected = {"name", "bitrate", "bitrateRange", "gain", "gainRange", "title",
                                         "wtitle", "mode", "modeRange", "duration", "hint", "hintRange",
                                         "anything", "settings"};
    EXPECT_EQ(d.keys(), expected);
    EXPECT_EQ(d.get("name"), Any("samplecodec"));
    EXPECT_EQ(d.get("settings").size(), kTestMuxSettingsSize);
}

TEST(Codec, StoreThenRestoreOnANewObjectReproducesEveryParameter)
{
    SampleCodec a;
    for (const auto& [name, v] : changedValues())
        ASSERT_EQ(a.setParam(name.c_str(), v), 0) << name << ": " << a.errorDesc();
    // Since 7 is odd, the pattern gives every byte of the block a different value even after
    // wrapping (i = 36 gives 253, i = 37 gives 4), so a shifted or swapped byte cannot go
    // unnoticed.
    for (int i = 0; i < kTestMuxSettingsSize; ++i)
        a.m_settings[i] = static_cast<unsigned char>(i * 7 + 1);
    AnyDict state;
    ASSERT_EQ(a.store(state), 0);

    SampleCodec b;
    ASSERT_EQ(b.restore(state), 0) << b.errorDesc();
    // Covers the parameters that are not stored as well: both objects still hold the defaults of
    // those.
    for (const KxParamDesc& d : a.paramDescs()) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(b.getParam(d.name.c_str()), a.getParam(d.name.c_str()));
    }
    EXPECT_EQ(std::memcmp(a.m_settings, b.m_settings, kTestMuxSettingsSize), 0);
    AnyDict again;
    b.store(again);
    // Storing the restored object gives an equal dictionary, so nothing is lost or altered on the
    // way round.
    EXPECT_EQ(again, state);
}

TEST(Codec, RestoreOfAnotherModulesDictionaryFailsAndChangesNothing)
{
    SampleCodec other("othercodec");
    other.setParam("bitrate", Any(1000));
    AnyDict foreign;
    other.store(foreign);

    SampleCodec c;
    AnyDict before;
    c.store(before);
    EXPECT_EQ(c.restore(foreign), -1);
    EXPECT_STRNE(c.errorDesc(), "");
    AnyDict after;
    c.store(after);
    EXPECT_EQ(after, before);

    // A missing name or one that is not a string is refused just like a different module's name.
    AnyDict noName = foreign;
    noName.remove("name");
    EXPECT_EQ(c.restore(noName), -1);
    AnyDict numberName = foreign;
    numberName.set("name", Any(5));
    EXPECT_EQ(c.restore(numberName), -1);
}

TEST(Codec, RestoreWithARefusedValueChangesNothing)
{
    SampleCodec c;
    AnyDict state;
    c.store(state);
    // A restore that applied values as it went could set this one before it met the bad "mode".
    // The unchanged bitrate below shows that a failure leaves no partial result.
    state.set("bitrate", Any(123)); // fine on its own
    state.set("mode", Any(3));      // outside its list
    EXPECT_EQ(c.restore(state), -1);
    EXPECT_EQ(c.getParam("bitrate"), Any(6000000));

    AnyDict shortBlock;
    c.store(shortBlock);
    // The same rule for a block of the wrong size: the good bitrate beside it is not applied
    // either.
    shortBlock.set("settings", Any::block(nullptr, 10));
    shortBlock.set("bitrate", Any(123));
    EXPECT_EQ(c.restore(shortBlock), -1);
    EXPECT_EQ(c.getParam("bitrate"), Any(6000000));

    // Entries it does not know, ranges and read-only values are ignored.
    AnyDict extra{{"name", Any("samplecodec")}, {"unknownKey", Any(1)}, {"bitrateRange", Any(5)}, {"serial", Any(99)}, {"gain", Any(0.75)}};
    EXPECT_EQ(c.restore(extra), 0);
    EXPECT_EQ(c.getParam("gain"), Any(0.75));
    EXPECT_EQ(c.getParam("serial"), Any(17));
}

TEST(Codec, SetParamDictSkipsUnknownNamesAndReturnsTheFirstFailure)
{
    SampleCodec c;
    const AnyDict params{{"nope", Any(1)}, {"bitrate", Any(1000)}, {"mode", Any(3)}, {"title", Any(5)}, {"gain", Any(0.125)}};
    // "mode" fails first with -2, and the later -1 from "title" does not replace it. The failures
    // do not stop the run: "gain", which comes last, is still set. Unknown names are skipped here,
    // where setParam would throw.
    EXPECT_EQ(c.setParamDict(params), -2);
    EXPECT_EQ(c.getParam("bitrate"), Any(1000));
    EXPECT_EQ(c.getParam("gain"), Any(0.125));
    EXPECT_EQ(c.getParam("mode"), Any(1));
    EXPECT_EQ(c.setParamDict(AnyDict{{"nope", Any(1)}}), 0);
}

TEST(Codec, StateMovesCreatedInitialisedOpen)
{
    SampleCodec c;
    EXPECT_EQ(c.state(), KxCodec::Created);
    // open needs init first, and each step is refused when repeated: a second init and a second
    // close both return a negative code.
    EXPECT_LT(c.open(), 0);
    EXPECT_EQ(c.init(), 0);
    EXPECT_EQ(c.state(), KxCodec::Initialised);
    EXPECT_LT(c.init(), 0);
    EXPECT_EQ(c.open(), 0);
    EXPECT_EQ(c.state(), KxCodec::Open);
    // Closing goes back to Initialised, not to Created.
    EXPECT_EQ(c.close(), 0);
    EXPECT_EQ(c.state(), KxCodec::Initialised);
    EXPECT_LT(c.close(), 0);
}

TEST(Codec, ResourceCallbackAnswersMemoryAndMessageFunctions)
{
    using Alloc = void* (*)(size_t);
    using Free = void (*)(void*);
    using Print = void (*)(const char*, ...);
    auto alloc = reinterpret_cast<Alloc>(KxCodec::get_rc("malloc"));
    auto release = reinterpret_cast<Free>(KxCodec::get_rc("free"));
    ASSERT_NE(alloc, nullptr);
    ASSERT_NE(release, nullptr);
    // Memory from the "malloc" entry is given back through the "free" entry, so the two are used
    // as a matching pair.
    release(alloc(16));
    for (const char* n : {"err_printf", "wrn_printf", "inf_printf", "prg_printf"})
        EXPECT_NE(KxCodec::get_rc(n), nullptr) << n;
    EXPECT_EQ(KxCodec::get_rc("nothing"), nullptr);
    EXPECT_EQ(KxCodec::get_rc(nullptr), nullptr);

    // Earlier messages are dropped first, so that the text found below must come from this call.
    kx_dbg()->clearRecent();
    auto err = reinterpret_cast<Print>(KxCodec::get_rc("err_printf"));
    err("library says %d", 42);
    bool found = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.level == KX_DBG_ERROR && e.text.find("library says 42") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
}

} // namespace

namespace {

// A codec whose "reset" sets another parameter itself.
class NestingCodec : public SampleCodec {
protected:
    // rc takes the result of the inner setParam, which runs while the outer call is still in
    // progress. That is the nesting the parameter log has to tell apart from calls made by the
    // caller.
    bool onSetParam(const char* name, const Any& value, int& rc) override
    {
        if (std::strcmp(name, "reset") == 0) {
            rc = setParam("bitrate", Any(1000));
            return true;
        }
        return SampleCodec::onSetParam(name, value, rc);
    }
};

} // namespace

TEST(Codec, TheParameterLogKeepsTheCallsFromOutsideInOrder)
{
    NestingCodec c;
    AnyDict state;
    // Taken before any change, so restoring it later puts the bitrate back to 6000000 without
    // adding to the log.
    c.store(state);
    KxCodec::ParamLog log;
    c.setParamLog(&log);
    EXPECT_EQ(c.setParam("gain", Any(0.25)), 0);
    EXPECT_LT(c.setParam("bitrate", Any(-5)), 0);
    EXPECT_THROW(c.setParam("noSuchParameter", Any(1)), KxParamException);
    EXPECT_EQ(c.setParam("reset", Any(1)), 0);
    EXPECT_EQ(c.getParam("bitrate"), Any(1000)) << "the nested call took effect";
    EXPECT_EQ(c.restore(state), 0);
    EXPECT_EQ(log, (KxCodec::ParamLog{{"gain", Any(0.25)}, {"bitrate", Any(-5)}, {"noSuchParameter", Any(1)}, {"reset", Any(1)}}))
        << "refused and unknown names are calls too; nested ones and a restore's are not";
    // Detaching the log ends the recording: the next setParam leaves it at four entries.
    c.setParamLog(nullptr);
    c.setParam("gain", Any(0.5));
    EXPECT_EQ(log.size(), 4u);
}
