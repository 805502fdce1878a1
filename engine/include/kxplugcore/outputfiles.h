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
// ("clip_1.mp2" for the second audio stream).
//
// KxOutputStage writes every output under a temporary name in the target's own folder;
// only commit() renames the files into place, so a failed run never replaces an earlier
// file. All functions take UTF-8 paths; none throws.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kxplugcore/kxdefs.h"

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

    // The input files a decode pipe reads ("filenames" when the pipe has several).
    static std::vector<std::string> inputsOf(KxDecodePipe* pipe);
    // True when both paths name one file: the same device and inode when both exist (hard
    // and symbolic links count), else the same absolute path.
    static bool sameFile(const std::string& a, const std::string& b);
    // 0 when no output is one of the inputs and no two outputs are one file; otherwise -1
    // with a message naming the files in `err`.
    static int check(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                     std::string& err);
};

class KXCORE_API KxOutputStage {
public:
    KxOutputStage() = default;
    // Whatever was not committed is removed.
    ~KxOutputStage();
    KxOutputStage(const KxOutputStage&) = delete;
    KxOutputStage& operator=(const KxOutputStage&) = delete;

    // Creates a new temporary file beside `target` and opens it for writing; null with
    // `err` set when it cannot be made. The caller closes the stream before commit().
    std::FILE* create(const std::string& target, std::string& err);
    // A write or close of the file for `target` failed: commit() refuses.
    void setFailed(const std::string& target, const std::string& why);
    // Renames every file into place; 0, or -1 with `err` (the files not moved are removed).
    int commit(std::string& err);
    // Removes every temporary file.
    void discard();
    bool empty() const;

private:
    struct Entry {
        std::string temp;
        std::string target;
        std::string failure;
    };
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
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
