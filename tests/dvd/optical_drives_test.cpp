// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/optical_drives.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// One case: its label, the kernel text after the heading, and the device paths expected in order.
struct DrivesCase {
    const char* name;
    const char* info;
    QStringList drives;
};

// The kernel's text: a heading, then one line per property with a column per drive, newest first.
const char* kHeader = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n";

} // namespace

TEST(OpticalDrives, FromTheKernelText)
{
    // "number order" puts sr2 before sr10, so numbers are compared by value. "only the name line
    // counts" ignores sr9 on the speed line. "../sda" and ".." are dropped.
    const std::vector<DrivesCase> cases = {
        {"empty file", "", {}},
        {"driver without drives", "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\n", {}},
        {"one drive", "drive name:\t\tsr0\ndrive speed:\t\t24\nCan open tray:\t\t1\n", {"/dev/sr0"}},
        {"two drives, newest first",
         "drive name:\t\tsr1\tsr0\ndrive speed:\t\t48\t24\n",
         {"/dev/sr0", "/dev/sr1"}},
        {"number order", "drive name:\t\tsr10\tsr2\thdc\n", {"/dev/hdc", "/dev/sr2", "/dev/sr10"}},
        {"only the name line counts", "drive speed:\t\tsr9\ndrive name:\t\tsr0\n", {"/dev/sr0"}},
        {"no path escapes /dev", "drive name:\t\t../sda\t..\tsr0\n", {"/dev/sr0"}},
    };
    for (const DrivesCase& c : cases) {
        const QString text = QString::fromLatin1(kHeader) + QString::fromLatin1(c.info);
        // The list starts with "kept" to show that drives are appended, not replaced. The return
        // value counts only the added entries.
        QStringList drives{QStringLiteral("kept")};
        EXPECT_EQ(ListOpticalDrives(text, &drives), c.drives.size()) << c.name;
        EXPECT_EQ(drives, QStringList{QStringLiteral("kept")} + c.drives) << c.name;
        // With a null list, the drives are still counted.
        EXPECT_EQ(ListOpticalDrives(text, nullptr), c.drives.size()) << c.name;
    }
}
