// Task states and batch lists on hand-written dictionaries (no media).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/readcheck.h"
#include "kxplugcore/task.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;

// Builds small task dictionaries by hand and compares what the task state and batch list classes
// report about them with written-out expectations. The helpers make source and file records, a
// two-segment task is assembled from them, and the tests edit copies of it and read the segments
// back through one shared lookup. The batch tests append such tasks to a list, save it to a
// temporary folder and load it again, whole or damaged. A refused load must return -1 and leave
// the list in memory equal to what it was. The last tests pass states to the batch processor and
// the task builder, which must refuse a malformed one.
AnyDict src(const char* file, int type, int number)
{
    return AnyDict{{"file", file}, {"stream", Any::pair(type, number)}, {"process", AnyDict()}};
}

// The name sits under "filename" here but under "file" in a source. The decoder entry lets a test
// tell a kept record from one made of the name alone.
AnyDict fileRec(const char* file)
{
    return AnyDict{{"filename", file}, {"decoder", AnyDict{{"name", "avdec"}}}};
}

// Video and audio; segment 0 reads a.mpg (video) and a.wav (audio), segment 1 b.mpg for
// both, and segment 1 is switched off.
KxTaskState twoSegmentTask(const char* output = "/tmp/out.mpg")
{
    // Position in a "sources" vector is the segment number, so segment 1 takes the second entry of
    // both streams. Its audio is stream number 1 of b.mpg, which a lookup can tell from the number
    // 0 used everywhere else.
    KxTaskState t(AnyDict{
        {"__version__", "2.0"},
        {"__class__", "TranscodeTask"},
        {"filename", output},
        {"encoder", AnyDict{{"name", "encpipe"},
                            {"streams", AnyVector{AnyDict{{"type", KX_STREAM_VIDEO}}, AnyDict{{"type", KX_STREAM_AUDIO}}}}}},
        {"streams", AnyVector{AnyDict{{"type", KX_STREAM_VIDEO}, {"sources", AnyVector{src("a.mpg", KX_STREAM_VIDEO, 0), src("b.mpg", KX_STREAM_VIDEO, 0)}}},
                              AnyDict{{"type", KX_STREAM_AUDIO}, {"sources", AnyVector{src("a.wav", KX_STREAM_AUDIO, 0), src("b.mpg", KX_STREAM_AUDIO, 1)}}}}},
        {"files", AnyVector{fileRec("a.mpg"), fileRec("a.wav"), fileRec("b.mpg")}},
        {"postProcess", Any()},
    });
    // The dictionary above holds no enable flags, so this call has to work without them, and
    // segment 0 must still count as enabled afterwards.
    t.setSegmentEnabled(1, false);
    return t;
}

// EXPECT is used because ASSERT returns without a value and does not compile in a function that
// returns one. After a failure the caller still gets the list as it stands.
AnyVector filesOf(const KxTaskState& t, int seg)
{
    AnyVector f;
    EXPECT_EQ(t.getFilesForSegment(seg, f), 0);
    return f;
}

TEST(TaskState, CountsSegmentsFilesAndStreams)
{
    const KxTaskState t = twoSegmentTask();
    EXPECT_TRUE(t.isValid());
    EXPECT_EQ(t.nrSegments(), 2);
    KxAVS3plet<int> counts;
    EXPECT_EQ(t.nrStreams(&counts), 2);
    // One video and one audio stream; the third place stays 0 because the task has no stream of
    // another type.
    EXPECT_EQ(counts, KxAVS3plet<int>(1, 1, 0));
    // A caller that wants only the total may pass null for the counts.
    EXPECT_EQ(t.nrValidStreams(nullptr), 2);
    EXPECT_EQ(filesOf(t, 0), (AnyVector{"a.mpg", "a.wav"}));
    // Both streams of segment 1 read b.mpg, and the file is listed once.
    EXPECT_EQ(filesOf(t, 1), (AnyVector{"b.mpg"}));
    AnyVector none;
    // Segments count from 0, so 2 is the first number past the end.
    EXPECT_EQ(t.getFilesForSegment(2, none), -1);
    EXPECT_EQ(t.inputFiles(), (AnyVector{"a.mpg", "a.wav", "b.mpg"}));
    EXPECT_TRUE(t.isSegmentEnabled(0));
    EXPECT_FALSE(t.isSegmentEnabled(1));
    // The last argument is the segment: the first audio stream in segment 1 is b.mpg with number
    // 1, while segment 0 would give a.wav with number 0.
    EXPECT_EQ(t.source(KX_STREAM_AUDIO, 0, 1).number(), 1);
    EXPECT_EQ(t.source(KX_STREAM_AUDIO, 0, 1).file(), Any("b.mpg"));
    // A type the task lacks gives an invalid source, which callers can test for.
    EXPECT_FALSE(t.source(KX_STREAM_SUBPIC, 0, 0).isValid());
    EXPECT_EQ(t.outputFilename(), Any("/tmp/out.mpg"));
}

TEST(TaskState, ActiveSegmentIsAnIntOrZero)
{
    KxTaskState t = twoSegmentTask();
    EXPECT_EQ(t.activeSegment(), 0);
    t.set("#activeSegment", 1);
    EXPECT_EQ(t.activeSegment(), 1);
    // The string "1" is not converted to a number; a value of the wrong type reads as segment 0.
    t.set("#activeSegment", "1");
    EXPECT_EQ(t.activeSegment(), 0);
}

// The files a task reads, as the records a run opens: every segment or one, each file once
// in first-use order, with its "files" record where the task keeps one and by name alone
// where it keeps none (a task written by hand).
TEST(TaskState, SourceFileRecordsNameWhatARunOpens)
{
    KxTaskState kept = twoSegmentTask();
    KxTaskState byName = kept;
    byName.remove("files");
    KxTaskState partly = kept;
    // Only a.wav keeps its record, so one result has to mix a full record with two bare names,
    // still in first-use order.
    partly.set("files", AnyVector{fileRec("a.wav")});
    const AnyDict aMpg{{"filename", "a.mpg"}}, aWav{{"filename", "a.wav"}}, bMpg{{"filename", "b.mpg"}};
    const struct {
        const char* name;
        // A reference, so the three tasks above must outlive the table.
        const KxTaskState& task;
        // -1 asks for all segments. Other negative numbers are out of range and give an empty
        // list, just as 2 does.
        int segment;
        AnyVector records;
    } cases[] = {
        {"all segments, records kept", kept, -1, {fileRec("a.mpg"), fileRec("a.wav"), fileRec("b.mpg")}},
        {"segment 1, records kept", kept, 1, {fileRec("b.mpg")}},
        {"all segments, no records", byName, -1, {aMpg, aWav, bMpg}},
        {"segment 0, no records", byName, 0, {aMpg, aWav}},
        {"one record of three", partly, -1, {aMpg, fileRec("a.wav"), bMpg}},
        {"segment out of range", kept, 2, {}},
        {"negative segment", kept, -2, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.task.sourceFileRecords(c.segment), c.records) << c.name;
    // A task of no sources reads nothing.
    KxTaskState none = kept;
    // The stream has no "sources" key at all, which must read as no files.
    none.set("streams", AnyVector{AnyDict{{"type", KX_STREAM_VIDEO}}});
    EXPECT_TRUE(none.sourceFileRecords(-1).empty());
}

// One row of the table: an edit applied to the two-segment task, and the segments expected
// afterwards.
struct SegmentEdit {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. It returns void, which
    // lets them use ASSERT; a failing ASSERT leaves only the lambda, and the test body goes on.
    void (*edit)(KxTaskState&);
    int result;
    std::vector<std::vector<std::string>> files; // per segment
    // Indexed by segment like the file lists, so both vectors need the same length.
    std::vector<bool> enabled;
};

class SegmentEditTest : public ::testing::TestWithParam<SegmentEdit> {};

TEST_P(SegmentEditTest, SegmentsFollowTheEdit)
{
    KxTaskState t = twoSegmentTask();
    GetParam().edit(t);
    // The loop below indexes the expected vectors by segment, so a wrong count has to end the test
    // here or it would read past their end.
    ASSERT_EQ(t.nrSegments(), static_cast<int>(GetParam().files.size()));
    for (int s = 0; s < t.nrSegments(); ++s) {
        AnyVector expected;
        for (const std::string& f : GetParam().files[s])
            expected.append(Any(f));
        EXPECT_EQ(filesOf(t, s), expected) << "segment " << s;
        EXPECT_EQ(t.isSegmentEnabled(s), GetParam().enabled[s]) << "segment " << s;
    }
    // Every file record still in use, and only those.
    AnyVector recorded;
    for (const Any& f : t.get("files").asVector())
        recorded.append(f.asDict().get("filename"));
    // The two counts are compared: after removeFirst, b.mpg is the only input, so the records of
    // a.mpg and a.wav must be gone and one is left.
    EXPECT_EQ(recorded.size(), t.inputFiles().size());
}

// An enable flag travels with its segment: the task starts as {true, false}, and a swap makes it
// {false, true}. Refused edits must leave the files and flags as they were.
INSTANTIATE_TEST_SUITE_P(
    Table, SegmentEditTest,
    ::testing::Values(
        SegmentEdit{"swap", [](KxTaskState& t) { ASSERT_EQ(t.swapSegments(0, 1), 0); }, 0, {{"b.mpg"}, {"a.mpg", "a.wav"}}, {false, true}},
        SegmentEdit{"swapOutOfRange", [](KxTaskState& t) { ASSERT_EQ(t.swapSegments(1, 2), -1); }, 0, {{"a.mpg", "a.wav"}, {"b.mpg"}}, {true, false}},
        SegmentEdit{"append",
                    [](KxTaskState& t) {
                        // One source per stream, in stream order, plus the record of the new file.
                        // Position -1 puts the segment at the end, and it starts enabled.
                        ASSERT_EQ(t.addSegment(AnyVector{src("c.mpg", KX_STREAM_VIDEO, 0), src("c.mpg", KX_STREAM_AUDIO, 0)},
                                               AnyVector{fileRec("c.mpg")}, -1),
                                  0);
                    },
                    0,
                    {{"a.mpg", "a.wav"}, {"b.mpg"}, {"c.mpg"}},
                    {true, false, true}},
        SegmentEdit{"insertFirst",
                    [](KxTaskState& t) {
                        // Position 0 pushes the old segments up by one, flags included, so the
                        // disabled b.mpg ends up as segment 2.
                        ASSERT_EQ(t.addSegment(AnyVector{src("c.mpg", KX_STREAM_VIDEO, 0), src("c.mpg", KX_STREAM_AUDIO, 0)},
                                               AnyVector{fileRec("c.mpg")}, 0),
                                  0);
                    },
                    0,
                    {{"c.mpg"}, {"a.mpg", "a.wav"}, {"b.mpg"}},
                    {true, true, false}},
        SegmentEdit{"wrongStreamCount",
                    [](KxTaskState& t) {
                        // One source for a task of two streams is refused. No segment is added,
                        // and the record of c.mpg must not stay behind either.
                        ASSERT_EQ(t.addSegment(AnyVector{src("c.mpg", KX_STREAM_VIDEO, 0)}, AnyVector{fileRec("c.mpg")}, -1), -1);
                    },
                    0,
                    {{"a.mpg", "a.wav"}, {"b.mpg"}},
                    {true, false}},
        SegmentEdit{"removeFirst", [](KxTaskState& t) { ASSERT_EQ(t.removeSegment(0), 0); }, 0, {{"b.mpg"}}, {false}},
        SegmentEdit{"removeSecond", [](KxTaskState& t) { ASSERT_EQ(t.removeSegment(1), 0); }, 0, {{"a.mpg", "a.wav"}}, {true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskState, UpdateReplacesOutputAndOneSegment)
{
    KxTaskState t = twoSegmentTask();
    KxTaskState fresh = twoSegmentTask("/tmp/new.mpg");
    // The higher segment goes first; removing segment 0 first would turn segment 1 into 0 and make
    // the second number wrong.
    fresh.removeSegment(1);
    fresh.removeSegment(0);
    ASSERT_EQ(fresh.addSegment(AnyVector{src("n.mpg", KX_STREAM_VIDEO, 0), src("n.mpg", KX_STREAM_AUDIO, 0)}, AnyVector{fileRec("n.mpg")}), 0);
    fresh.set("presetName", "Mine");

    // A copy takes the output update, so t keeps its old state for the comparison of inputs and
    // for the segment update below.
    KxTaskState onlyOutput = t;
    ASSERT_EQ(onlyOutput.updateOutput(fresh), 0);
    EXPECT_EQ(onlyOutput.outputFilename(), Any("/tmp/new.mpg"));
    EXPECT_EQ(onlyOutput.get("presetName"), Any("Mine"));
    EXPECT_EQ(onlyOutput.inputFiles(), t.inputFiles());

    // Segment 1 takes the sources of the only segment in fresh. The record of n.mpg comes along,
    // and that of b.mpg goes because no segment uses it any more.
    ASSERT_EQ(t.update(fresh, 1), 0);
    EXPECT_EQ(filesOf(t, 0), (AnyVector{"a.mpg", "a.wav"}));
    EXPECT_EQ(filesOf(t, 1), (AnyVector{"n.mpg"}));
    EXPECT_FALSE(t.fileRecord(Any("n.mpg")).empty());
    EXPECT_TRUE(t.fileRecord(Any("b.mpg")).empty());
    EXPECT_EQ(t.update(fresh, 5), -1);
}

TEST(BatchList, SavesAndLoadsBackEqual)
{
    KxBatchList list;
    list.append(twoSegmentTask("/tmp/one.mpg"));
    KxTaskState second = twoSegmentTask("/tmp/two.mpg");
    // The two tasks differ in this flag, so the comparison after loading also shows that it was
    // saved.
    second.setEnabled(false);
    list.append(second);
    const std::string path = (fs::temp_directory_path() / "kx_batchlist_test.kbl").string();
    ASSERT_EQ(list.save(Any(path)), 0);

    KxBatchList back;
    ASSERT_EQ(back.load(Any(path)), 0);
    EXPECT_TRUE(back == list);
    EXPECT_FALSE(back.at(1).isEnabled());
    EXPECT_FALSE(back.at(0).isSegmentEnabled(1));
    // The second argument is a task to leave out of the search, and -1 leaves out none. Leaving
    // out task 1, the owner of two.mpg, finds nothing.
    EXPECT_TRUE(back.hasOutputFile(Any("/tmp/two.mpg"), -1));
    EXPECT_FALSE(back.hasOutputFile(Any("/tmp/two.mpg"), 1));
    // A UTF-16 name must match the same name stored as narrow characters.
    EXPECT_TRUE(back.hasOutputFile(Any(u"/tmp/one.mpg"), 1));
    fs::remove(path);
}

TEST(BatchList, DamagedFilesAreRefusedWholeAndTheListStays)
{
    const std::string dir = (fs::temp_directory_path() / "kx_batch_bad").string();
    fs::create_directories(dir);
    KxBatchList good;
    good.append(twoSegmentTask());
    const std::string ok = dir + "/ok.kbl";
    ASSERT_EQ(good.save(Any(ok)), 0);
    const std::string text = kxfix::wholeFile(ok);
    // The damage goes from bytes that are no XML to a well-formed list with the right root whose
    // task has the wrong class.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"garbage", "\x01\x02 this is no batch list"},
        {"truncated", text.substr(0, text.size() / 2)},
        {"otherRoot", "<HalvexProject version=\"3\" vkind=\"int\"><vector k=\"tasks\"/></HalvexProject>"},
        {"notATask", "<HalvexBatchList version=\"2.0\" vkind=\"string\"><vector k=\"tasks\"><dict><string k=\"__class__\">Other</string></dict></vector></HalvexBatchList>"},
    };
    for (const auto& [name, body] : bad) {
        const std::string p = dir + "/" + name + ".kbl";
        // The temporary stream is closed at the end of this statement, so the whole body is on
        // disk before load() opens it.
        std::ofstream(p, std::ios::binary) << body;
        KxBatchList list = good;
        EXPECT_EQ(list.load(Any(p)), -1) << name;
        EXPECT_TRUE(list == good) << name;
    }
    KxBatchList list = good;
    EXPECT_EQ(list.load(Any(dir + "/missing.kbl")), -1);
    EXPECT_TRUE(list == good);
    fs::remove_all(dir);
}

// A list the reader refuses says why: the task, the key and the value, or the line and byte
// where the file stops making sense, or that the name is a folder. The list in memory stays.
TEST(BatchList, ARefusedFileSaysWhereAndWhat)
{
    // The process number keeps test runs going on at the same time out of each other's folder.
    const std::string dir = (fs::temp_directory_path() / ("kx_batch_why_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    KxBatchList good;
    good.append(twoSegmentTask("/tmp/one.mpg"));
    good.append(twoSegmentTask("/tmp/two.mpg"));
    const std::string ok = dir + "/ok.kbl";
    ASSERT_EQ(good.save(Any(ok)), 0);
    const std::string text = kxfix::wholeFile(ok);
    // The second task's first stream type, and the second task's output name.
    const std::string type = "<int k=\"type\">1</int>";
    const std::string name = "<string k=\"filename\">/tmp/two.mpg</string>";
    ASSERT_NE(text.find(name), std::string::npos);
    // The search runs in three steps: the second task's name, the next "streams" vector, then the
    // first type in it. That vector is the encoder's, as the expected message says, so this relies
    // on the order in which save() writes the keys.
    const size_t typeAt = text.find(type, text.find("<vector k=\"streams\">", text.find(name)));
    // replace() throws when it is given npos, so a failed search must stop the test first.
    ASSERT_NE(typeAt, std::string::npos);
    std::string badType = text;
    badType.replace(typeAt, type.size(), "<int k=\"type\">abc</int>");
    std::string badEncoding = text;
    const size_t nameAt = text.find(name);
    badEncoding.replace(nameAt, name.size(), "<string k=\"filename\" enc=\"base65\">L3RtcC90d28ubXBn</string>");
    const auto lineOf = [](const std::string& t, size_t at) {
        return std::to_string(1 + std::count(t.begin(), t.begin() + static_cast<ptrdiff_t>(at), '\n'));
    };
    // A folder with a list's name, for the case that has no body to write.
    fs::create_directories(dir + "/x.kbl");
    struct Case {
        const char* file;
        std::string body; // "": not written
        std::string said;
    };
    // In the messages tasks count from 1 and streams from 0. Both replacements start at the offset
    // found in the good text, so that offset holds in the damaged text too. The cut file is
    // reported at its end, byte 700.
    const std::vector<Case> cases = {
        {"type.kbl", badType,
         "task 2: encoder: streams[0]: \"type\" is an int that holds \"abc\", which is no whole number of 32 bits "
         "(line " +
             lineOf(badType, typeAt) + ", byte " + std::to_string(typeAt) + ")"},
        {"encoding.kbl", badEncoding,
         "task 2: \"filename\" is a string that is marked enc=\"base65\", an encoding no text of this kind has (only "
         "\"base64\") (line " +
             lineOf(badEncoding, nameAt) + ", byte " + std::to_string(nameAt) + ")"},
        {"cut.kbl", text.substr(0, 700),
         "it ends before its elements are closed: it is cut short (line " + lineOf(text, 700) + ", byte 700)"},
        {"x.kbl", "", "it is a folder, not a file"},
        {"other.kbl", "<HalvexProject version=\"3\" vkind=\"int\"><vector k=\"tasks\"/></HalvexProject>",
         "it is no batch list: its root element is <HalvexProject>, not <HalvexBatchList>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string p = dir + "/" + c.file;
        if (!c.body.empty())
            std::ofstream(p, std::ios::binary) << c.body;
        KxBatchList list = good;
        EXPECT_EQ(list.load(Any(p)), -1);
        EXPECT_EQ(KxReadCheck::lastError(), p + ": " + c.said);
        EXPECT_TRUE(list == good);
    }
    KxBatchList back;
    // The undamaged file still loads after all the refusals, so those came from the damage and
    // left nothing behind in the reader.
    EXPECT_EQ(back.load(Any(ok)), 0) << KxReadCheck::lastError();
    EXPECT_TRUE(back == good);
    fs::remove_all(dir);
}

// A task whose enable flag of a segment is no 0 or 1 is no valid task: the batch processor
// and a task built from the state refuse it, naming the flag, before anything reads it as a
// flag. Flags of 0 and 1 are valid.
TEST(TaskState, ASegmentFlagThatIsNot0Or1IsRefusedWhenTheStateIsChecked)
{
    // Each bad value is paired with the way the message must show it, type first. The vector is
    // named by its type alone.
    const std::vector<std::pair<Any, const char*>> flags = {
        {Any("on"), "string \"on\""}, {Any(2), "int 2"}, {Any(0.5), "double 0.5"}, {Any(AnyVector()), "vector"}};
    for (const auto& [flag, shown] : flags) {
        SCOPED_TRACE(shown);
        KxTaskState t = twoSegmentTask();
        // The first flag is good, so the message has to name index 1 and not just the key.
        t.set("#segmentsEnabled", AnyVector{Any(1), flag});
        EXPECT_FALSE(t.isValid());
        KxBatchList list;
        list.append(t);
        KxBatchProcessor bp;
        // append() takes the state as it is; the refusal comes from init().
        EXPECT_EQ(bp.init(list), -1);
        EXPECT_EQ(std::string(bp.errorDesc()),
                  "the batch list: task 1: \"#segmentsEnabled[1]\" is " + std::string(shown) + ", not 0 or 1");
        std::vector<KxDecodePipe*> pipes;
        KxEncodePipe* encoder = nullptr;
        // On refusal the result is null and both output arguments stay empty, so the caller is
        // left with no pipes.
        EXPECT_EQ(KxTask::fromState(t, pipes, encoder, 0, nullptr), nullptr);
        EXPECT_TRUE(pipes.empty());
        EXPECT_EQ(encoder, nullptr);
        EXPECT_EQ(KxTask::lastError(), "the task: \"#segmentsEnabled[1]\" is " + std::string(shown) + ", not 0 or 1");
    }
    KxTaskState t = twoSegmentTask();
    t.set("#segmentsEnabled", AnyVector{Any(1), Any(0)});
    EXPECT_TRUE(t.isValid());
    EXPECT_TRUE(t.isSegmentEnabled(0));
    EXPECT_FALSE(t.isSegmentEnabled(1));
    KxBatchList list;
    list.append(t);
    KxBatchProcessor bp;
    EXPECT_EQ(bp.init(list), 0) << bp.errorDesc();
}

TEST(BatchList, MovesAndEnableFlags)
{
    KxBatchList list;
    for (const char* n : {"/a", "/b", "/c"})
        list.append(twoSegmentTask(n));
    EXPECT_FALSE(list.moveTask(0, -1));
    // /a, /b, /c becomes /b, /c, /a: the tasks between close up. A plain swap would put /c first
    // and fail the check on task 0.
    EXPECT_TRUE(list.moveTask(0, 2));
    EXPECT_EQ(list.at(2).outputFilename(), Any("/a"));
    EXPECT_EQ(list.at(0).outputFilename(), Any("/b"));
    list.setTaskEnabled(1, false);
    EXPECT_FALSE(list.at(1).isEnabled());
    // Task first, then segment. Segment 1 starts switched off, so switching it on is a visible
    // change.
    list.setSegmentEnabled(0, 1, true);
    EXPECT_TRUE(list.at(0).isSegmentEnabled(1));
    EXPECT_EQ(list.removeSegment(0, 0), 0);
    EXPECT_EQ(list.at(0).nrSegments(), 1);
}

TEST(BatchProcessor, InitRefusesAStateThatIsNoTask)
{
    KxBatchList list;
    list.append(twoSegmentTask());
    KxBatchProcessor bp;
    EXPECT_EQ(bp.init(list), 0);
    // The same processor is initialised again with one good and one bad task; a single bad state
    // refuses the whole list.
    list.append(KxTaskState(AnyDict{{"__class__", "Nothing"}}));
    EXPECT_EQ(bp.init(list), -1);
}

} // namespace
