// Programs, streams and PID assignment of the transport-stream multiplexer.

#include "mptsmux_test_util.h"

using namespace mptstest;

namespace {

// Reads program i back into a fresh struct, so a test compares what the multiplexer holds and not
// the struct it passed in.
ProgramInfo prog(KxIProgramSetup* p, int i)
{
    ProgramInfo info;
    p->program(i, &info);
    return info;
}

} // namespace

TEST(MptsMuxPids, PidRangePerMuxType)
{
    // The two ranges agree with each other: 16..8190 less the reserved 16..47 and 8183..8190
    // leaves 48..8182. Type 5 reports the wide range with its reserved parts, while types 8, 11
    // and 12 report the narrow one and no "reserved" entry.
    struct Case {
        int type;
        bool valid;
        std::pair<int, int> range;
        bool reserved;
    } const cases[] = {
        {5, true, {16, 8190}, true},
        {8, true, {48, 8182}, false},
        {11, true, {48, 8182}, false},
        {12, true, {48, 8182}, false},
        {18, false, {}, false},
        {19, false, {}, false},
        {24, false, {}, false},
        {26, false, {}, false},
        {27, false, {}, false},
        {44, false, {}, false},
    };
    for (const Case& tc : cases) {
        auto c = newMux();
        ASSERT_EQ(c->setParam("type", tc.type), 0);
        ASSERT_EQ(c->getParam("type"), Any(tc.type));
        const Any r = c->getParam("streamPIDRange");
        // An invalid value is how a type says that it has no PID information; such a case ends
        // here because there is no dictionary to look into.
        if (!tc.valid) {
            EXPECT_FALSE(r.isValid()) << tc.type;
            continue;
        }
        ASSERT_EQ(r.type(), Any::Dict) << tc.type;
        const AnyDict& d = r.asDict();
        EXPECT_EQ(d.get("range"), Any::pair(tc.range.first, tc.range.second)) << tc.type;
        EXPECT_EQ(d.isSet("reserved"), tc.reserved) << tc.type;
        if (tc.reserved) {
            EXPECT_EQ(d.get("reserved"), Any(AnyVector{Any::pair(16, 47), Any::pair(8183, 8190)}));
        }
        // Program PIDs are always among the used ones.
        EXPECT_EQ(d.get("used"), Any(AnyVector{1000})) << tc.type;
    }
}

TEST(MptsMuxPids, DefaultProgramNumbersAndPids)
{
    auto c = newMux();
    KxIProgramSetup* p = programs(c.get());
    ASSERT_EQ(p->nrPrograms(), 1);
    EXPECT_EQ(prog(p, 0).number, 1);
    EXPECT_EQ(prog(p, 0).pid, 1000);
    ProgramInfo info; // zeroed
    // addProgram() returns the index of the new program and writes the number and PID it chose
    // back into the caller's struct. With program 1 on PID 1000 already there, a zeroed struct
    // comes back as number 2 on PID 1001.
    EXPECT_EQ(p->addProgram(&info), 1);
    EXPECT_EQ(info.number, 2);
    EXPECT_EQ(info.pid, 1001);
    ProgramInfo again;
    EXPECT_EQ(p->addProgram(&again), 2);
    EXPECT_EQ(again.number, 3);
    EXPECT_EQ(again.pid, 1002);
    // A program with its own PID is taken as given.
    ProgramInfo own{7, 0x300, 5};
    EXPECT_EQ(p->addProgram(&own), 3);
    EXPECT_EQ(prog(p, 3).number, 7);
    EXPECT_EQ(prog(p, 3).pid, 0x300);
    // The 5 given as the third field is not kept: it reads back as 0.
    EXPECT_EQ(prog(p, 3).reserved, 0);
    // Streams under default PIDs block nothing.
    KxMuxer* m = asMuxer(c.get());
    m->addStream(KX_STREAM_VIDEO, AnyDict());
    // PID 0 stands for "left to the library" while useDefaultPIDs is on.
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 0);
}

// Programs and streams draw their PIDs from one sequence. The programs hold 1000 and 1001 here, so
// the first stream gets 1002 and the second 1003.
TEST(MptsMuxPids, StreamPidsWithoutDefaults)
{
    auto c = newMux();
    KxIProgramSetup* p = programs(c.get());
    KxMuxer* m = asMuxer(c.get());
    ProgramInfo info;
    p->addProgram(&info); // 1001
    ASSERT_EQ(c->setParam("useDefaultPIDs", 0), 0);
    ASSERT_EQ(c->getParam("useDefaultPIDs"), Any(0));
    ASSERT_NE(m->addStream(KX_STREAM_VIDEO, AnyDict()), nullptr);
    ASSERT_NE(m->addStream(KX_STREAM_AUDIO, AnyDict()), nullptr);
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 1002);
    EXPECT_EQ(streamPid(m, KX_STREAM_AUDIO, 0), 1003);
    AnyDict sp;
    m->getStreamParams(KX_STREAM_AUDIO, 0, sp);
    // A stream added without a program_PID belongs to the first program, whose PID is 1000.
    EXPECT_EQ(sp.get("program_PID"), Any(1000));
    // Back to defaults: every stream PID becomes 0; off again: numbered from 1001 upwards
    // past the program PIDs, video first.
    ASSERT_EQ(c->setParam("useDefaultPIDs", 1), 0);
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 0);
    EXPECT_EQ(streamPid(m, KX_STREAM_AUDIO, 0), 0);
    // The numbers given out before the switch are forgotten, so counting starts afresh and lands
    // on the same 1002 and 1003.
    ASSERT_EQ(c->setParam("useDefaultPIDs", 0), 0);
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 1002);
    EXPECT_EQ(streamPid(m, KX_STREAM_AUDIO, 0), 1003);
}

TEST(MptsMuxPids, TypesWithoutPidInformation)
{
    // useDefaultPIDs cannot be switched off at type 19.
    auto c = newMux();
    ASSERT_EQ(c->setParam("type", 19), 0);
    // The call returns 0 although the value stays 1, so the result alone does not tell whether the
    // switch took effect; it has to be read back.
    ASSERT_EQ(c->setParam("useDefaultPIDs", 0), 0);
    EXPECT_EQ(c->getParam("useDefaultPIDs"), Any(1));

    // Switched off at type 5, then type 19: new streams get the library default and new
    // programs distinct PIDs.
    auto d = newMux();
    // The order matters: the switch goes off while the type still allows it, and the later change
    // to type 19 keeps it off.
    ASSERT_EQ(d->setParam("useDefaultPIDs", 0), 0);
    ASSERT_EQ(d->setParam("type", 19), 0);
    ASSERT_EQ(d->getParam("useDefaultPIDs"), Any(0));
    KxMuxer* m = asMuxer(d.get());
    // Counts from here on, so the final check covers adding streams and programs at a type that
    // has no PID range to choose from.
    AssertCounter asserts;
    ASSERT_NE(m->addStream(KX_STREAM_VIDEO, AnyDict()), nullptr);
    ASSERT_NE(m->addStream(KX_STREAM_AUDIO, AnyDict()), nullptr);
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 0);
    EXPECT_EQ(streamPid(m, KX_STREAM_AUDIO, 0), 0);
    KxIProgramSetup* p = programs(d.get());
    ProgramInfo a, b;
    p->addProgram(&a);
    p->addProgram(&b);
    EXPECT_EQ(a.pid, 1001);
    EXPECT_EQ(b.pid, 1002);
    EXPECT_EQ(asserts.count(), 0);
}

TEST(MptsMuxPids, StreamParameters)
{
    auto c = newMux();
    KxMuxer* m = asMuxer(c.get());
    // Settings of the stream itself go into the nested "stream" dictionary, not beside it.
    ASSERT_NE(m->addStream(KX_STREAM_VIDEO, AnyDict{{"stream", AnyDict{{"PID", 0x211}}}}), nullptr);
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 0x211);
    EXPECT_EQ(m->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 99999), 0); // any integer is kept
    EXPECT_EQ(streamPid(m, KX_STREAM_VIDEO, 0), 99999);
    // A program_PID has to name a program that exists. 4711 names none, so the stream stays in its
    // program and the error text is set.
    EXPECT_EQ(m->setStreamParam(KX_STREAM_VIDEO, 0, "program_PID", 4711), -12);
    EXPECT_STREQ(c->errorDesc(), "Invalid program_PID 4711");
    EXPECT_EQ(m->setStreamParam(KX_STREAM_VIDEO, 0, "language", "en"), -5);
    // The -12 is the one left behind by the refused program_PID above; the -5 in between did not
    // replace it. Moving these calls around changes the expected value.
    EXPECT_EQ(m->setStreamParam(KX_STREAM_VIDEO, 5, "PID", 1), -12); // no such stream: the current error code
    ProgramInfo info{2, 0x300, 0};
    programs(c.get())->addProgram(&info);
    // Changing program_PID moves the stream: it joins the member list of program 1 and leaves that
    // of program 0.
    EXPECT_EQ(m->setStreamParam(KX_STREAM_VIDEO, 0, "program_PID", 0x300), 0);
    AnyVector members;
    programs(c.get())->programStreams(1, members);
    EXPECT_EQ(members, (AnyVector{Any::pair(KX_STREAM_VIDEO, 0)}));
    // The list still holds the video pair from the call before, so finding it empty also shows
    // that programStreams() replaces the contents and does not append.
    programs(c.get())->programStreams(0, members);
    EXPECT_TRUE(members.empty());
    // The junk entry shows that the dictionary is emptied even when the stream asked for does not
    // exist.
    AnyDict out{{"junk", 1}};
    m->getStreamParams(KX_STREAM_AUDIO, 0, out);
    EXPECT_TRUE(out.empty());
}

TEST(MptsMuxPids, RemoveProgramTakesItsStreams)
{
    auto c = newMux();
    KxIProgramSetup* p = programs(c.get());
    KxMuxer* m = asMuxer(c.get());
    m->addStream(KX_STREAM_VIDEO, AnyDict());
    p->removeProgram(0); // the only program stays
    EXPECT_EQ(p->nrPrograms(), 1);
    EXPECT_EQ(m->nrStreams(KX_STREAM_ALL), 1);

    ProgramInfo second{2, 0x300, 9};
    p->addProgram(&second);
    // Of the two audio streams the first goes to the second program and the other falls to the
    // first program, so removing program 0 must take the video and audio 1 but leave audio 0.
    m->addStream(KX_STREAM_AUDIO, AnyDict{{"stream", AnyDict{{"program_PID", 0x300}}}});
    m->addStream(KX_STREAM_AUDIO, AnyDict());
    ASSERT_EQ(m->nrStreams(KX_STREAM_ALL), 3);
    p->removeProgram(0);
    ASSERT_EQ(p->nrPrograms(), 1);
    // Indexes close up after a removal: the program that was number 1 in the list is now found at
    // 0.
    EXPECT_EQ(prog(p, 0).pid, 0x300);
    EXPECT_EQ(m->nrStreams(KX_STREAM_VIDEO), 0);
    ASSERT_EQ(m->nrStreams(KX_STREAM_AUDIO), 1);
    Any v;
    // The PID tells which of the two audio streams survived; the count alone would not.
    m->getStreamParam(KX_STREAM_AUDIO, 0, "program_PID", v);
    EXPECT_EQ(v, Any(0x300));
}

TEST(MptsMuxPids, BadProgramIndexesAreReported)
{
    auto c = newMux();
    KxIProgramSetup* p = programs(c.get());
    AssertCounter asserts;
    ProgramInfo info{5, 0x400, 0};
    // Each of the five calls from here to removeProgram(7) makes one report: a bad index four
    // times and a null target once.
    EXPECT_EQ(p->setProgram(3, &info), -1);
    p->program(3, &info);
    p->program(0, nullptr);
    p->addToProgram(-1, KX_STREAM_VIDEO, 0);
    p->removeProgram(7);
    EXPECT_EQ(asserts.count(), 5);
    EXPECT_EQ(p->nrPrograms(), 1);
    // Filled beforehand so that an empty list proves it was cleared for the unknown program.
    AnyVector out{1};
    p->programStreams(9, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(p->setProgram(0, &info), 0);
    // The PID 0x400 also shows that the refused read of program 3 left the caller's struct as it
    // was.
    EXPECT_EQ(prog(p, 0).pid, 0x400);
}

TEST(MptsMuxPids, StreamTypesAndRemoval)
{
    auto c = newMux();
    KxMuxer* m = asMuxer(c.get());
    AssertCounter asserts;
    EXPECT_EQ(m->addStream(300, AnyDict()), nullptr);
    EXPECT_EQ(asserts.count(), 1);
    ASSERT_NE(m->addStream(3, AnyDict()), nullptr); // filed as video after the report
    // The counter adds up over the test: one report for the refused type 300, one for type 3,
    // which is stored all the same.
    EXPECT_EQ(asserts.count(), 2);
    EXPECT_EQ(m->nrStreams(KX_STREAM_VIDEO), 1);
    m->addStream(KX_STREAM_AUDIO, AnyDict());
    m->addStream(KX_STREAM_SUBPIC, AnyDict());
    m->removeStreams(KX_STREAM_AUDIO); // audio and subpicture
    EXPECT_EQ(m->nrStreams(KX_STREAM_AUDIO), 0);
    EXPECT_EQ(m->nrStreams(KX_STREAM_SUBPIC), 0);
    EXPECT_EQ(m->nrStreams(KX_STREAM_VIDEO), 1);
    m->removeStream(KX_STREAM_VIDEO, 5); // out of range: nothing
    EXPECT_EQ(m->nrStreams(KX_STREAM_VIDEO), 1);
    m->removeStreams(KX_STREAM_VIDEO);
    EXPECT_EQ(m->nrStreams(KX_STREAM_ALL), 0);
}

TEST(MptsMuxPids, DebugOptionsReachTheBufferStreams)
{
    // The registry is shared by the whole process, so the options are cleared again right after
    // use, and before the first ASSERT, which could leave the test early and pass them on to later
    // tests.
    kx_registry()->setDbgOption("mptsmux.mptsmux.bs_log", 1);
    kx_registry()->setDbgOption("mptsmux.bs_global_lock", 1);
    auto c = newMux();
    KxBufStream* bs = asMuxer(c.get())->addStream(KX_STREAM_VIDEO, AnyDict());
    kx_registry()->setDbgOption("mptsmux.mptsmux.bs_log", Any());
    kx_registry()->setDbgOption("mptsmux.bs_global_lock", Any());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->param("log"), Any(1));
    EXPECT_EQ(bs->param("global_lock"), Any(1));
    // The same multiplexer gives a stream without the option once it is cleared, so the options
    // are read when a stream is added, and the earlier stream keeps what it got.
    KxBufStream* plain = asMuxer(c.get())->addStream(KX_STREAM_VIDEO, AnyDict());
    EXPECT_FALSE(plain->param("log").isValid());
}
