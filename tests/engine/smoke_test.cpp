// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/av/error.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

TEST(AvError, FlowControlIsNotAnError)
{
    // EAGAIN and EOF count as flow control, while an ordinary error such as ENOENT does not and
    // still has readable text.
    EXPECT_TRUE(engine::av::isFlowControl(AVERROR(EAGAIN)));
    EXPECT_TRUE(engine::av::isFlowControl(AVERROR_EOF));
    EXPECT_FALSE(engine::av::isFlowControl(AVERROR(ENOENT)));
    EXPECT_FALSE(engine::av::errorText(AVERROR(ENOENT)).empty());
}
