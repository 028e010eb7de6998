/*
 * The constructor makes the folder and keeps its resolved path, the helpers put that path before
 * the names they are given, and the destructor deletes the tree below it. Parent folders are not
 * created on the way, so makeFolder has to come before a writeFile inside it. A failed ASSERT in a
 * helper marks the test as failed but returns from the helper alone.
 */
#pragma once
// A fresh scratch folder under /tmp for tests that touch the disk, removed with everything in it afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/qdx2-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made)
        {
            // Resolves links, so the path still equals what tested code reports if /tmp is itself
            // a link.
            char* real = ::realpath(made, nullptr);
            path_ = real ? real : made;
            std::free(real);
        }
    }
    ~ScratchFolder()
    {
        // FTW_DEPTH visits the contents before their folder, which must be empty to be removed;
        // FTW_PHYS removes links without following them to targets outside.
        if (!path_.empty())
            ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's absolute path without a trailing '/'.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void writeFile(const std::string& name, const std::string& content) const
    {
        const int fd = ::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    std::string readFile(const std::string& name) const
    {
        std::string content;
        const int fd = ::open((*this / name).c_str(), O_RDONLY | O_CLOEXEC);
        // The marker tells a file that cannot be opened from an empty one, which gives "".
        if (fd < 0)
            return "<missing>";
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        return content;
    }
    void makeFolder(const std::string& name) const { ASSERT_EQ(::mkdir((*this / name).c_str(), 0755), 0) << name; }
    void makeLink(const std::string& target, const std::string& name) const
    {
        ASSERT_EQ(::symlink(target.c_str(), (*this / name).c_str()), 0) << name;
    }
    bool exists(const std::string& name) const
    {
        // lstat looks at the link itself, so a dangling link counts as existing.
        struct stat st;
        return ::lstat((*this / name).c_str(), &st) == 0;
    }

private:
    static int removeEntry(const char* p, const struct stat*, int, FTW*) { return ::remove(p); }
    std::string path_;
};
