#pragma once
// The files a transcode writes, and the rules that keep them safe. Every caller that asks
// "which files does this output name stand for?" (overwrite questions, existence checks,
// the transcoder's own checks, batch lists, watch folders, the console) asks here.
//
// An output name is taken literally, except where the multiplexer writes one file per
// stream (elementary streams) and the part after the last dot is a comma list with one
// extension per stream ("clip.m2v,mp2"): then the list names each stream's extension.
// Such a multiplexer writes the first stream to the main file and every other stream to
// "<base>.<ext>", with "_<n>" after the base for the n-th (n > 0) stream of one type
// ("clip_1.mp2" for the second audio stream). A stream it writes as numbered pictures (its
// "numberedStreams") is a series instead: one file per picture, "<base>_00000.<ext>",
// "<base>_00001.<ext>" and on (at least five digits, counted from 0; "<base>_<n>_00000.<ext>"
// for the n-th stream of its type), and the name of that stream's file is not written.
//
// KxOutputStage writes every output that is (or will be) a regular file under a temporary
// name in that file's own folder; only commit() renames the files into place, so a failed
// run never replaces an earlier file. A symbolic link is written through: the temporary
// name goes beside the file it names, which the rename replaces (the link stays). A
// character device or a FIFO is written directly, never replaced (a FIFO needs a reader).
// Folders, sockets, block devices and other special files are refused. Where the folder
// takes no new file, or will not let the file be replaced (a sticky folder where neither
// it nor the file belongs to the process, an append-only folder), but the file itself may
// be written, the file is written in place (truncated with the first byte written, after
// the run has started) and the user log says so; a run that then fails or is stopped says
// that the file is incomplete. A temporary file is readable by its writer only while it is written; before
// the rename it gets the earlier file's permission bits, and its owner and group where the
// process may set them (a new file: the bits the umask leaves of 0666). An earlier file
// with more than one hard link is not renamed over: the finished output is copied into it,
// so that every name sees the new content; two runs copy into one such file one after the
// other (commit()); a copy its file system has no room for is not begun (the file keeps its
// content), and a copy that fails once begun keeps the finished output under its temporary
// name, which the error names. A folder moved away during the run keeps the finished
// output under its temporary name, which the error names with the folder's new place. An
// existing file the user may not write (access(W_OK)) is refused before the run, as are an
// append-only file (chattr +a: it takes new bytes at its end only) and a new file in an
// append-only folder. Paths are bytes (UTF-8 or not); none of the functions throws.
#include <climits>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/kxdefs.h"

class AnyDict;
class KxEncodePipe;
class KxDecodePipe;

class KXCORE_API KxOutputFiles {
public:
    // Every file written for `name` by `pipe` (null: the name alone): the main file first,
    // then one per further stream when the multiplexer writes a file per stream. Empty for
    // an empty name.
    static std::vector<std::string> files(const std::string& name, KxEncodePipe* pipe);
    // The same for the pipe's own "filename".
    static std::vector<std::string> files(KxEncodePipe* pipe);
    // The main file of `name` (the first of files()).
    static std::string mainFile(const std::string& name, KxEncodePipe* pipe);
    // Those of files() that exist now.
    static std::vector<std::string> existing(const std::vector<std::string>& files);

    // The series of `name` stream by stream, in the order of the multiplexer's streams
    // (video, then audio): for a stream written as numbered pictures the pattern of its files
    // as FFmpeg's image writer takes it ("clip_%05d.j2k", a "%" of the name written "%%"),
    // "" for any other stream. Empty when no stream is a series.
    static std::vector<std::string> series(const std::string& name, KxEncodePipe* pipe);
    // The files of a series pattern that exist now, in number order.
    static std::vector<std::string> seriesFiles(const std::string& pattern);
    // One file that exists, or the files of one series that exist (the first and the last
    // in number order and their count), as a question about replacing them names them.
    struct Present {
        std::string first;
        std::string last;
        int count = 1;
    };
    // What a run of `name` would replace, in stream order: each file of files() that a
    // stream is written to and that exists now, and each series with files that exist.
    static std::vector<Present> present(const std::string& name, KxEncodePipe* pipe);
    // The files of present(), one by one.
    static std::vector<std::string> existing(const std::string& name, KxEncodePipe* pipe);
    // The files the checks before a run look at (check, checkReadFiles, checkProgramFiles,
    // checkTargets): files(), and every file of a series that exists now.
    static std::vector<std::string> targets(const std::string& name, KxEncodePipe* pipe);
    // The same for the pipe's own "filename".
    static std::vector<std::string> targets(KxEncodePipe* pipe);

    // The input files a decode pipe reads ("filenames" when the pipe has several).
    static std::vector<std::string> inputsOf(KxDecodePipe* pipe);
    // True when both paths name one file: the same device and inode when both exist (hard
    // and symbolic links count), else the same absolute path once every symbolic link on
    // the way is followed, a link that leads nowhere yet included, with the parts that do
    // not exist yet (a folder a run makes) taken as written.
    static bool sameFile(const std::string& a, const std::string& b);
    // A text two paths share exactly when sameFile() holds for them (the device and inode of
    // an existing file, else the absolute path), so that many names are compared by
    // looking each one up once.
    static std::string fileKey(const std::string& path);
    // 0 when no output is one of the inputs and no two outputs are one file; otherwise -1
    // with a message naming the files in `err`.
    static int check(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                     std::string& err);
    // 0 when no output is one of the other files the run reads (its preset file, project or
    // batch list, a subtitle or a logo), by file identity as sameFile() sees it; otherwise
    // -1 with a message naming both.
    static int checkReadFiles(const std::vector<std::string>& outputs, const std::vector<std::string>& reads,
                              std::string& err);
    // The files the program itself reads (its settings store, module settings, debug
    // options, user and filter presets, the decoder filters' settings): no run writes one,
    // under any of its names. Programs add theirs at start-up (kxStartEngine); the list
    // only grows.
    static void addProgramFiles(const std::vector<std::string>& files);
    static std::vector<std::string> programFiles();
    // 0 when no output is one of programFiles(), by file identity; otherwise -1 with
    // programFileRefusal() in `err`.
    static int checkProgramFiles(const std::vector<std::string>& outputs, std::string& err);
    static std::string programFileRefusal(const std::string& output, const std::string& programFile);
    // The files the filters of a link's processing read: every non-empty text of a key that
    // ends in "filename" (a logo, a logo movie, a subtitle file, a font), at any depth.
    static std::vector<std::string> filterFiles(const AnyDict& process);
    // 0 when a run may write every one of `outputs` (see KxOutputStage); otherwise -1 with the
    // reason in `err`: a folder or another special file of that name, a folder that does not
    // exist, a name the file system refuses. A missing "out" folder whose parent exists is
    // no reason: makeOutFolders() makes it.
    static int checkTargets(const std::vector<std::string>& outputs, std::string& err);
    // The log file a run writes beside `output` when asked to ("<output>.log"); empty where
    // there is none: no name, or an output that is a device or a FIFO, beside which nothing
    // is put.
    static std::string logfileOf(const std::string& output);
    // 0 when a run that writes `outputs`, reads `inputs` and the other files `reads` may
    // write the log file `log`: it is none of those files, none of programFiles(), and
    // neither a symbolic link nor a file of several names (hard links), as a log is never
    // written into another file; otherwise -1 with the reason in `err`.
    static int checkLogfile(const std::string& log, const std::vector<std::string>& outputs,
                            const std::vector<std::string>& inputs, const std::vector<std::string>& reads,
                            std::string& err);
    // Makes the missing "out" folders (one level, beside existing ones) that `outputs` are
    // named into: the sub-folder of the output-folder preference. 0, with the folders made
    // in `made`; -1 with the reason in `err` (nothing of another name is touched).
    static int makeOutFolders(const std::vector<std::string>& outputs, std::vector<std::string>& made,
                              std::string& err);
};

class KXCORE_API KxOutputStage {
public:
    KxOutputStage() = default;
    // Whatever was not committed is removed.
    ~KxOutputStage();
    KxOutputStage(const KxOutputStage&) = delete;
    KxOutputStage& operator=(const KxOutputStage&) = delete;

    // What a link at the target is: written through to the file it names, as for every
    // output (Follow), or refused with a file of several names (Refuse: the log file, which
    // never reaches another file; the temporary name then replaces the name itself).
    enum class Links { Follow,
                       Refuse };
    // Opens the file for `target` for writing (see the top of this file): a new temporary
    // file, the device or FIFO itself, or the file in place. Null with the reason in `err`
    // when it cannot be written. The caller calls beginWriting() before its first byte and
    // closes the stream before commit().
    std::FILE* create(const std::string& target, std::string& err, Links links = Links::Follow);
    // The first byte for `target` is about to be written: a file written in place loses its
    // earlier content now.
    void beginWriting(const std::string& target);
    // A write or close of the file for `target` failed: commit() refuses.
    void setFailed(const std::string& target, const std::string& why);
    // Renames every file into place; 0, or -1 with `err` (the files not moved are removed).
    // A file of several names is copied into under its copy lock (flock), so that two runs
    // never copy into one file at once: a run that finds another copying says so in the
    // user log and waits for it, unless `stopped` (asked while it waits) says the run was
    // stopped, which leaves the file as it was.
    int commit(std::string& err, const std::function<bool()>& stopped = {});
    // Removes every temporary file.
    void discard();
    bool empty() const;
    // Output that is thrown away (a first pass): a device or FIFO target is not written,
    // the null device takes its bytes instead.
    void setScratch(bool on) { m_scratch = on; }
    // How many audio and video streams of the closed files have a frame a decoder reads,
    // counted up to `enough` (a series of pictures is many files); -1 when that cannot be
    // told (a device or FIFO was written).
    int streamsWithFrames(int enough = INT_MAX) const;
    // True when a file written in place has lost its earlier content.
    bool replacedInPlace() const;

    // Makes the process take care of the stage's files on the signals that would end it
    // where it stands: a write beyond the file-size limit (SIGXFSZ) or to a FIFO whose reader
    // has gone (SIGPIPE) fails with its reason instead of ending the process, and on a signal
    // that ends the process (termination, hang-up, interrupt, a crash) the temporary files of
    // every stage are removed first. Only signals left at their default are taken; run once
    // at start-up, before other threads exist.
    static void guardProcess();

private:
    enum Mode { Temporary,
                Direct,
                InPlace };
    struct Entry {
        std::string temp;   // Temporary: the file written
        std::string target; // the name as given
        std::string file;   // the file that gets the output (a link's destination)
        std::string failure;
        Mode mode = Temporary;
        bool replaced = false; // InPlace: the earlier content is gone
        int slot = -1;         // in the process-wide list of temporary files
        int folder = -1;       // Temporary: the temporary file's folder (m_folders), to find it when moved
        // Temporary: what the finished file gets (the earlier file's, when there was one).
        unsigned mode_bits = 0600;
        unsigned uid = 0, gid = 0;
        bool hadFile = false;
        bool copyBack = false; // the earlier file has several names: it gets the content
    };
    // Removes a temporary file, where its folder is now.
    static void removeTemporary(const Entry& e);
    // Why a temporary file cannot be put into place when its folder is no longer where it
    // was (moved or removed during the run), naming where the finished output is kept; ""
    // when the folder is where it was. `kept`: the file is kept (its folder was moved).
    static std::string folderGone(const Entry& e, bool& kept);
    // The folder `dir` held open (O_PATH), once for all its files.
    int folderFd(const std::string& dir);
    void closeFolders();
    std::FILE* openDirect(const std::string& target, std::string& err);
    std::FILE* openInPlace(const std::string& target, const std::string& file, const std::string& folderWhy,
                           std::string& err);
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::vector<std::pair<std::string, int>> m_folders; // the temporary files' folders, open
    bool m_scratch = false;
};

// A private folder for two-pass statistics, removed with its contents on destruction.
class KXCORE_API KxTempFolder {
public:
    KxTempFolder() = default;
    ~KxTempFolder() { remove(); }
    KxTempFolder(const KxTempFolder&) = delete;
    KxTempFolder& operator=(const KxTempFolder&) = delete;
    // The folder (made on first use, in $TMPDIR or /tmp); empty when it cannot be made.
    const std::string& path();
    void remove();

private:
    std::string m_path;
};
