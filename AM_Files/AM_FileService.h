#pragma once
// Virtual files: the open-file interface of the file layer, and the named data files.
//
// Whatever a file system opens comes back as a shared AM_VirtualFile, never empty: a file that could
// not be opened is an AM_VirtualErrorFile (or a file whose error flag is set). Callers test hasError()
// first; an error file answers false, 0 or nothing to every operation.
// A virtual file is used by one thread at a time; there is no explicit close: releasing the last
// shared reference closes it.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_String.h"
#include "foundation/AM_STD_Format.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

class AM_VirtualFile {
public:
    virtual ~AM_VirtualFile() = default;

    virtual bool isWritable() = 0;
    virtual bool isReadable() = 0;
    virtual bool hasError() = 0;
    virtual int64_t getSize() = 0;
    // which = 0: last-write date packed as (year << 16) | (month << 8) | day; 0 otherwise.
    virtual int getDate(int which) = 0;
    // origin 0 start, 1 end, 2 current; 0 on success, non-zero on failure.
    virtual int seek(int64_t offset, int origin) = 0;
    virtual int64_t tell() = 0;
    // Writes at the current position; returns the number of bytes written.
    virtual int64_t write(const void* data, int64_t count) = 0;
    // The whole content, zero-terminated, owned by the file; NULL on error.
    virtual char* getContentBuffer() = 0;

    // The byte at position (the size gives the terminating zero); negative positions count from the
    // end (-1 is the last byte). 0 on error and for positions outside -size .. size.
    virtual char getByte(int64_t position);
    // Formats with the framework formatter and writes the text. maxLen is the caller's bound for one
    // call's text: a text of maxLen or more characters is logged, and still written whole.
    virtual void fprintv(int maxLen, const char* format, AM_ArgList args);
    virtual void fprintf(int maxLen, const char* format, ...);
};

using AM_VirtualFilePtr = boost::shared_ptr<AM_VirtualFile>;

// The null object returned when nothing could be opened.
class AM_VirtualErrorFile : public AM_VirtualFile {
public:
    bool isWritable() override { return false; }
    bool isReadable() override { return false; }
    bool hasError() override { return true; }
    // Calling these on the error file is a programming error: they log it and answer 0 / NULL.
    int64_t getSize() override;
    int getDate(int which) override;
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    int64_t write(const void* data, int64_t count) override;
    char* getContentBuffer() override;
    char getByte(int64_t) override { return 0; }
    void fprintv(int, const char*, AM_ArgList) override {}
};

// A virtual file over a disk file (AM_File). The file is opened by the constructor and closed by the
// destructor. The error flag is sticky: once a system call failed, every operation answers 0/NULL.
class AM_VirtualFile_AMFile : public virtual AM_VirtualFile {
public:
    // How writes reach the disk file.
    enum Writing {
        kInPlace,          // into the file as they happen
        kReplaceKeeping,   // into a copy of the file, which replaces it whole when the virtual file is released
        kReplaceFromEmpty, // the same, the copy starting empty
    };
    // Keeps its own copy of file and opens it with access. With failed set, nothing is opened and the
    // file is in error from the start. With a replacing writing and an access that writes, the disk file is never
    // written in place: released without an error, the copy replaces it whole (a link stays, its target is
    // replaced); a file that may not be replaced (read-only, another user's) opens in error.
    AM_VirtualFile_AMFile(const AM_File& file, AM_FileAccessMode access, bool failed, Writing writing = kInPlace);
    ~AM_VirtualFile_AMFile() override;
    AM_VirtualFile_AMFile(const AM_VirtualFile_AMFile&) = delete;
    AM_VirtualFile_AMFile& operator=(const AM_VirtualFile_AMFile&) = delete;

    // Writes the whole content back in place; true when that worked and the size is unchanged.
    bool isWritable() override;
    bool isReadable() override;
    bool hasError() override { return error_; }
    int64_t getSize() override;
    int getDate(int which) override;
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    // Drops the cached content buffer: the next getContentBuffer reads the file again.
    int64_t write(const void* data, int64_t count) override;
    char* getContentBuffer() override;

private:
    AM_File file_;
    AM_FileAccessMode access_;
    bool staged_ = false;
    std::unique_ptr<char[]> content_;
    bool error_;
};

// Product names as the engine's plug-in information gives them (zero-terminated UTF-8).
struct AM_ProductNames {
    char productName[32];
    char variantName[32];
    char makerName[32];
};

enum AM_DataFileKind {
    AM_DataFile_MidiBankCache = 1,
    AM_DataFile_MidiAssignments = 2,
    AM_DataFile_StateDump = 5,
    AM_DataFile_Desktop = 6,
};

// The folder of a data-file kind, with a trailing separator; empty for unknown kinds.
boost::shared_ptr<AM_String> getDataFileFolder(const AM_ProductNames& names, int kind);
// The file name of a data-file kind; empty for unknown kinds.
boost::shared_ptr<AM_String> getDataFileName(const AM_ProductNames& names, int kind);
// Opens a data file by kind (read and write when write is set, else read); with create a missing
// file is created empty. Never empty: a failure shows as hasError().
AM_VirtualFilePtr openDataFile(const AM_ProductNames& names, int kind, bool write, bool create);
