// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/checked_file_stream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wavelorn::tagfiles {

namespace {

// Bytes moved at a time when a tag grows or shrinks and the audio after it has to move.
constexpr long kMoveChunk = 1 << 20;

} // namespace

CheckedFileStream::CheckedFileStream(const QByteArray& path, const QByteArray& name) : m_name(name)
{
    // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link. On
    // failure m_fd stays negative, and every later operation returns early.
    m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0)
        fail(errno);
}

CheckedFileStream::~CheckedFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CheckedFileStream::fail(int err)
{
    // Only the first error number is kept, so later failures that follow from it do not hide the
    // cause.
    if (!m_failed)
        m_errno = err;
    m_failed = true;
}

TagLib::FileName CheckedFileStream::name() const
{
    return m_name.constData();
}

bool CheckedFileStream::readAt(char* data, long size, long offset)
{
    long done = 0;
    while (done < size) {
        // pread takes the offset itself, so no shared file offset moves. Short transfers are
        // continued and EINTR is retried.
        const ssize_t n = ::pread(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done == size;
}

bool CheckedFileStream::writeAt(const char* data, long size, long offset)
{
    long done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a full disk, so the loop cannot spin without progress.
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    return true;
}

TagLib::ByteVector CheckedFileStream::readBlock(unsigned long length)
{
    if (m_fd < 0 || length == 0)
        return {};
    // Reads are clamped to what lies before the end. With a length of 100 and m_pos at 90, a
    // request for 20 returns 10 bytes. Unlike writes, reads are still tried after an earlier
    // failure.
    const long available = std::max(0L, this->length() - m_pos);
    const long size = std::min(long(length), available);
    TagLib::ByteVector data(static_cast<unsigned int>(size), 0);
    long got = 0;
    while (got < size) {
        const ssize_t n = ::pread(m_fd, data.data() + got, size_t(size - got), off_t(m_pos + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        if (n <= 0)
            break;
        got += n;
    }
    // After a read error the bytes got so far are still returned and added to the position.
    data.resize(static_cast<unsigned int>(got));
    m_pos += got;
    return data;
}

void CheckedFileStream::writeBlock(const TagLib::ByteVector& data)
{
    if (m_fd < 0 || m_failed)
        return;
    if (writeAt(data.data(), long(data.size()), m_pos))
        m_pos += long(data.size());
}

void CheckedFileStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (m_fd < 0 || m_failed)
        return;
    const long size = long(data.size());
    const long from = long(start), replaced = long(replace);
    // Shrinking, for example 4 bytes replacing 10 at offset 100: the 4 bytes are written at 100,
    // then removeBlock(104, 6) closes the gap.
    if (size < replaced) {
        if (writeAt(data.data(), size, from))
            removeBlock(static_cast<unsigned long>(from + size), static_cast<unsigned long>(replaced - size));
        m_pos = from + size;
        return;
    }
    if (size > replaced) {
        // Move the tail up from its end, so the first write is the one that grows the file: a disk
        // without room fails it before anything of the file was moved.
        const long grow = size - replaced;
        const long tailStart = from + replaced;
        std::vector<char> buffer(static_cast<size_t>(kMoveChunk));
        // Growing, for example 10 bytes replacing 4 at offset 100 in a 1000-byte file: grow is 6,
        // and bytes 104 to 999 move to 110 to 1005, last chunk first, so no chunk is overwritten
        // before it has been read.
        for (long end = length(); end > tailStart && !m_failed;) {
            const long n = std::min(kMoveChunk, end - tailStart);
            if (!readAt(buffer.data(), n, end - n) || !writeAt(buffer.data(), n, end - n + grow))
                break;
            end -= n;
        }
    }
    // Equal sizes skip both branches and overwrite in place.
    if (!m_failed && writeAt(data.data(), size, from))
        m_pos = from + size;
}

void CheckedFileStream::removeBlock(unsigned long start, unsigned long length)
{
    if (m_fd < 0 || m_failed || length == 0)
        return;
    const long total = this->length();
    // The tail moves down from front to back, because each destination lies below its source. With
    // a total of 1000, start 100 and length 50, bytes 150 to 999 are copied to 100 to 949, then
    // the file is truncated to 950.
    long read = long(start + length), write = long(start);
    std::vector<char> buffer(static_cast<size_t>(kMoveChunk));
    while (read < total && !m_failed) {
        const long n = std::min(kMoveChunk, total - read);
        if (!readAt(buffer.data(), n, read) || !writeAt(buffer.data(), n, write))
            return;
        read += n;
        write += n;
    }
    truncate(write);
    m_pos = long(start);
}

void CheckedFileStream::seek(long offset, Position p)
{
    long base = 0;
    if (p == Current)
        base = m_pos;
    else if (p == End)
        base = length();
    // A position before the start is clamped to 0. A position past the end is kept.
    m_pos = std::max(0L, base + offset);
}

long CheckedFileStream::length()
{
    struct stat st {};
    // fstat is asked each time, so the length reflects writes and truncations at once.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        fail(errno);
        return 0;
    }
    return long(st.st_size);
}

void CheckedFileStream::truncate(long length)
{
    if (m_fd < 0 || m_failed)
        return;
    if (::ftruncate(m_fd, off_t(length)) != 0)
        fail(errno);
}

} // namespace wavelorn::tagfiles
