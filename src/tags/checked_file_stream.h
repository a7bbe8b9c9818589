// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <taglib/tiostream.h>

namespace wavelorn::tagfiles {

// A TagLib stream over a file opened for writing in which every read, write, move and truncation is
// checked. TagLib's own file stream ignores failed writes, so a full disk would leave a truncated
// file reported as saved; here the first failure is remembered and the caller fails the save.
//
// `name` is what TagLib sees as the file's name (it tells the format by its extension), so a file
// written under a temporary name is handled as the format it will be named as. Not thread-safe; one
// stream per file and thread.
class CheckedFileStream : public TagLib::IOStream {
public:
    CheckedFileStream(const QByteArray& path, const QByteArray& name);
    ~CheckedFileStream() override;

    // True once any operation on the file failed (or it could not be opened).
    bool failed() const { return m_failed; }
    int error() const { return m_errno; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return m_fd >= 0; }
    void seek(long offset, Position p = Beginning) override;
    void clear() override {}
    long tell() const override { return m_pos; }
    long length() override;
    void truncate(long length) override;

private:
    bool readAt(char* data, long size, long offset);
    bool writeAt(const char* data, long size, long offset);
    void fail(int err);

    int m_fd = -1;
    QByteArray m_name;
    long m_pos = 0;
    bool m_failed = false;
    int m_errno = 0;
};

} // namespace wavelorn::tagfiles
